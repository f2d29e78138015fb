/*
 * Tests each registered file's name against one case-insensitive wildcard pattern, collecting
 * matches and reporting progress along the way.
 */
#include "engine/file_name_search.h"

#include <QRegExp>

#include "engine/found_file_registry.h"
#include "engine/vfs_tree.h"

QVector<VFSFileNode *> findFilesByName(const FoundFileRegistry &registry, const QString &wildcard,
                                     const std::function<void(int percent)> &progress)
{
  const QRegExp pattern(wildcard, Qt::CaseInsensitive, QRegExp::Wildcard);
  const QList<VFSFileNode *> files = registry.files();
  QVector<VFSFileNode *> found;
  int shownPercent = 0;
  for (int index = 0; index < files.size(); index++) {
    VFSFileNode *file = files[index];
    if (pattern.indexIn(file->name) >= 0)
      found.append(file);
    // With 200 files the first gives 0, which isn't reported; the last always gives 100. The
    // qint64 keeps the product from overflowing.
    const int percent = int(qint64(index + 1) * 100 / files.size());
    if (percent != shownPercent && progress) {
      shownPercent = percent;
      progress(percent);
    }
  }
  return found;
}
