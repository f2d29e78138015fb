/*
 * Turns names from outside into one path below a target folder; the string form splits at "/" and
 * hands its parts to the list form, which cleans and joins them.
 */
#include "engine/safe_path.h"

QString safePathComponent(const QString &name)
{
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return QLatin1Char('_') + name;
  QString safe = name;
  for (QChar &c : safe)
    if (c == QLatin1Char('/') || c == QChar(0))
      c = QLatin1Char('_');
  return safe;
}

QString safeOutputPath(const QString &targetFolder, const QStringList &components)
{
  QString path = targetFolder;
  // Trailing slashes go first, but "/" itself stays: "/out//" with "a" gives "/out/a", and "/"
  // with "a" gives "/a".
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  bool any = false;
  for (const QString &component : components) {
    if (component.isEmpty())
      continue;
    if (any)
      path += QLatin1Char('/');
    path += safePathComponent(component);
    any = true;
  }
  // A path of nothing but empty names would name the target itself.
  if (!any)
    path += QLatin1Char('_');
  return path;
}

QString safeOutputPath(const QString &targetFolder, const QString &relativePath)
{
  return safeOutputPath(targetFolder, relativePath.split(QLatin1Char('/')));
}
