// What the worker reads of volumes and writes beside a scan, in one place:
// the volume's names and file-system name, the session file's place and
// reload, the found partitions and the list of created images.
#pragma once

#include <QString>

class FoundFileRegistry;
class JobChannel;
class VFSDirNode;
class Volume;
struct SavedResultLoad;
struct part_list_node;

// The session file of a wizard mode (0 files, 2 photos, 3 partition), in the
// application folder.
QString sessionFilePath(int wizardMode);

// A partition: its root text; anything else: its name, as one path component.
QString volumeRootFolderName(const Volume *volume);
QString volumeName(const Volume *volume);
QString volumeDevicePath(const Volume *volume);
// "sdb1:" for a partition whose root text is "sdb1:/", else empty: what a
// relative recovery path drops from the front of a folder's full path.
QString volumeRootTextPrefix(const Volume *volume);
// Known for a mounted partition, and for an image unless its list record says
// it was made from a partition without a mount. Empty when unknown.
QString volumeFileSystemName(const Volume *volume);

// Rebuilds the saved tree below `root` into `registry`, announcing each file
// through `channel`; `outcome` says how much of it came back.
bool loadSessionResults(const QString &sessionPath, VFSDirNode *root, FoundFileRegistry &registry,
                        JobChannel *channel, SavedResultLoad *outcome);

// The disk of the found FAT, exFAT and NTFS partitions, and its partitions.
Volume *newFoundPartitionsDisk(const Volume *disk, const part_list_node *found);
Volume *foundPartitionVolume(const Volume *foundDisk, int index);

// Adds the image's record to the list of created images.
bool recordCreatedImage(const Volume *source, const QString &imagePath);
