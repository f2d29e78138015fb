/*
 * A fixed table of extension groups is the source both for naming a carved file's folder and for
 * recognising that name again. The first step fills the group's English pattern with the
 * extension; the way back takes a folder's name apart, rebuilds the pattern from it and translates
 * only on an exact match. Before that, the folder's place in the tree is checked through its
 * parents, so a folder that merely has the same name keeps it.
 */
#include "engine/folder_names.h"

#include <QCoreApplication>
#include <QLatin1String>

#include "engine/vfs_tree.h"

namespace {

const char kContext[] = "FolderNames";

struct KindGroup {
  const char *pattern;  // "%1" is the extension
  // Unfilled places are null, which groupOf skips; the longest list here has ten.
  const char *extensions[11];
};

const KindGroup kKindGroups[] = {
    {QT_TRANSLATE_NOOP("FolderNames", "Pictures (%1)"), {"jpg", "gif", "png", "bmp", "wmf", "ico"}},
    {QT_TRANSLATE_NOOP("FolderNames", "Videos (%1)"), {"rm", "rmvb", "mpeg", "mpg", "mp4", "avi", "wmv", "mov", "flv", "mkv"}},
    {QT_TRANSLATE_NOOP("FolderNames", "Audios (%1)"), {"mp3", "wma", "ogg", "ape"}},
    {QT_TRANSLATE_NOOP("FolderNames", "Microsoft Office Files (%1)"), {"doc", "docx", "xls", "xlsx", "ppt", "pptx"}},
    {QT_TRANSLATE_NOOP("FolderNames", "Executable Files (%1)"), {"exe", "dll"}},
};

// The comparison is exact and case-sensitive: "jpg" finds the pictures, "JPG" finds nothing and
// becomes a folder name as it is.
const KindGroup *groupOf(const QString &extension)
{
  for (const KindGroup &group : kKindGroups)
    for (const char *known : group.extensions)
      if (known != nullptr && extension == QLatin1String(known))
        return &group;
  return nullptr;
}

bool isTopFolder(const VFSDirNode *folder)
{
  return folder->parent != nullptr && folder->parent->parent == nullptr;
}

// One of the two folders a scan makes, right below the root or below a
// partition's folder (never a folder of that name on the disk, which lies
// below "File System").
bool isScanFolder(const VFSDirNode *folder, const char *name)
{
  // The parent must be known before the next test looks at the parent's own place.
  if (folder->name != QLatin1String(name) || folder->parent == nullptr)
    return false;
  return isTopFolder(folder) ||
         (isTopFolder(folder->parent) && folder->parent->name != QLatin1String(kFileSystemFolder));
}

// A kind's folder is "<kind>" or a continuation "<kind>-0001".
QString shownKindFolderName(const QString &name)
{
  // For "Pictures (jpg)-0001", open is 8 and close 13, so three characters from 10 give "jpg".
  const int open = name.lastIndexOf(QLatin1String(" ("));
  const int close = name.indexOf(QLatin1Char(')'), open);
  if (open < 0 || close < 0)
    return name;
  const QString extension = name.mid(open + 2, close - open - 2);
  const KindGroup *group = groupOf(extension);
  // Rebuilding the English name refuses a mismatch such as "Videos (jpg)"; what follows the
  // bracket, such as "-0001", is carried over untranslated.
  if (group == nullptr || name.left(close + 1) != QString::fromLatin1(group->pattern).arg(extension))
    return name;
  return QCoreApplication::translate(kContext, group->pattern).arg(extension) + name.mid(close + 1);
}

}  // namespace

const char kFileSystemFolder[] = QT_TRANSLATE_NOOP("FolderNames", "File System");
const char kRawFilesFolder[] = QT_TRANSLATE_NOOP("FolderNames", "Raw Files");

QString kindFolderName(const QString &extension)
{
  const KindGroup *group = groupOf(extension);
  return group != nullptr ? QString::fromLatin1(group->pattern).arg(extension) : extension;
}

QString shownFolderName(const VFSDirNode *folder)
{
  for (const char *name : {kFileSystemFolder, kRawFilesFolder})
    if (isScanFolder(folder, name))
      return QCoreApplication::translate(kContext, name);
  if (folder->parent != nullptr && isScanFolder(folder->parent, kRawFilesFolder))
    return shownKindFolderName(folder->name);
  return folder->name;
}
