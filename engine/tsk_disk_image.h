// The image layer the listing engine reads its volume through: the project's
// own disk reader under The Sleuth Kit, so that a large read that fails is
// read again sector by sector, every failed sector is reported to a watcher,
// and the library gets zeros where the disk could not be read instead of a
// failed read that would drop a whole file.
#pragma once
#include <tsk/libtsk.h>

class UnreadableSectors;

// Opens `path` (a device or an image file) read-only; null when it cannot be
// opened. `watcher` may be null. Close with tsk_img_close.
TSK_IMG_INFO *tsk_img_open_disk(const char *path, unsigned int sector_size, UnreadableSectors *watcher);
