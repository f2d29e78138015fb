#include "gui/resource_bundle.h"

#include <QFont>
#include <QFontDatabase>

const char *const kInterfaceFontFamily = "Microsoft YaHei";

void initResourceBundle()
{
  Q_INIT_RESOURCE(pictures);
  Q_INIT_RESOURCE(translations);
  // The interface font is rarely installed here; a CJK font of the same
  // style keeps Japanese readable.
  const QString family = QString::fromLatin1(kInterfaceFontFamily);
  if (!QFontDatabase().families().contains(family))
    QFont::insertSubstitutions(family, {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
}
