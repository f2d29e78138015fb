// A disk-image file the user opens to scan, as the one image volume a
// volume manager offers beside its disks.
#pragma once

#include <QString>
#include <QtGlobal>

class Volume;
class VolumeManager;

// Why the file at `path` cannot be scanned as a disk image, for the user;
// empty when it can. A folder, a device, a file shorter than a sector and an
// EWF evidence file are refused.
QString imageRefusal(const QString &path);

// The image at `path`: the manager's image when it was opened from that path
// already, else a new image volume that takes the place (and frees) the one
// opened before. Null, leaving the manager as it was, for a file that cannot
// be scanned as an image; `refusal`, when given, then says why.
Volume *openImageVolume(VolumeManager *volumes, const QString &path, QString *refusal = nullptr);

// The file-system code an opened image is shown and saved with, for the type
// the listing engine's probe found (a TSK_FS_TYPE_ENUM value).
quint16 imageFsCode(quint32 fileSystemType);
