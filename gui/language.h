// The language of the window's texts: the one the user chose last is kept in
// the settings file of the application folder.
#pragma once

#include <QString>

class QObject;
class QTranslator;

// The bundled translation of a language code ("en", "ja").
QString translationPath(const QString &code);
// The code of the language saved in the settings; "en" when none is saved.
QString savedLanguageCode();
// Loads and installs the saved language's translation, owned by `parent`;
// null when it could not be loaded.
// Qt's own windows (file choosers, the buttons of message boxes) are
// translated too, by a second translator with the same owner.
QTranslator *installSavedTranslation(QObject *parent);
// Installs the translation of Qt's own texts for a language code, owned by
// `parent`; null for English or when the system has none.
QTranslator *installQtTranslation(const QString &code, QObject *parent);
