// Names of the folders the engines make themselves (the two top folders of a
// scan and the carved kinds' folders). The records keep the English names,
// which recovered files are written under; the window shows them in the
// user's language.
#pragma once

#include <QString>

class VFSDirNode;

extern const char kFileSystemFolder[];
extern const char kRawFilesFolder[];

// The folder a carved file of this extension goes to ("Pictures (jpg)"), or
// the extension itself for kinds without a group.
QString kindFolderName(const QString &extension);
// A folder's name as the window shows it: translated where an engine made
// it, as read off the disk otherwise.
QString shownFolderName(const VFSDirNode *folder);
