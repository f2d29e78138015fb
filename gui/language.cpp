#include "gui/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "engine/app_folder.h"
#include "gui/product_info.h"

QString translationPath(const QString &code)
{
  return QStringLiteral(":/gui_datarecovery_%1.qm").arg(code);
}

QString savedLanguageCode()
{
  const QString path = applicationFilePath(QStringLiteral("Setting.ini"));
  if (!QFile::exists(path))
    return QStringLiteral("en");
  const QSettings settings(path, QSettings::IniFormat);
  return settings.value(QStringLiteral("Language"), kLanguageEnglish).toInt() == kLanguageJapanese
             ? QStringLiteral("ja")
             : QStringLiteral("en");
}

QTranslator *installSavedTranslation(QObject *parent)
{
  auto *translator = new QTranslator(parent);
  if (!translator->load(translationPath(savedLanguageCode()))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  installQtTranslation(savedLanguageCode(), parent);
  return translator;
}

QTranslator *installQtTranslation(const QString &code, QObject *parent)
{
  if (code == QLatin1String("en"))
    return nullptr;
  auto *translator = new QTranslator(parent);
  if (!translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}
