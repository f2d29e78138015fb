// A disk-image file the user opens to scan, as the one image volume a
// volume manager offers beside its disks.
#pragma once

#include <QtGlobal>

class QString;
class Volume;
class VolumeManager;

// The image at `path`: the manager's image when it was opened from that path
// already, else a new image volume that takes the place (and frees) the one
// opened before. Null, leaving the manager as it was, for a file that cannot
// be opened or is not a regular file.
Volume *openImageVolume(VolumeManager *volumes, const QString &path);

// The file-system code an opened image is shown and saved with, for the type
// the listing engine's probe found (a TSK_FS_TYPE_ENUM value).
quint16 imageFsCode(quint32 fileSystemType);
