// New files that take their name only once they are whole, without ever
// replacing a file that holds the name.
#pragma once

// Opens a new file without a name in `folder` for reading and writing.
// Answers its descriptor, or -1 where the folder's file system has no such
// files.
int platform_open_unnamed(const char *folder);

// Creates `path` for reading and writing, failing when it exists. Answers
// its descriptor, or -1 with errno set (EEXIST when the name is taken).
int platform_create_new(const char *path);

// Gives the unnamed file open at `fd` the name `path`. Answers 0, EEXIST
// when the name is taken, or another error number.
int platform_link_unnamed(int fd, const char *path);

// Renames `from` to `to` unless `to` exists. Answers 0, EEXIST when it
// does, EINVAL or ENOSYS where the file system cannot refuse atomically, or
// another error number.
int platform_rename_noreplace(const char *from, const char *to);

// Marks the file open at `fd` as being written by this process, for as long
// as the descriptor is open; false where the file system keeps no marks.
bool platform_mark_in_use(int fd);

// Removes `path` when it is a regular file that no process marks as in use
// (see above) and that is not one just made and still empty, which its
// maker may not have marked yet. Answers whether it was removed.
bool platform_remove_abandoned(const char *path);
