// The message boxes every window shares, and the texts for sizes, durations,
// file-system codes and volume rows. The boxes run on the GUI thread only;
// the text helpers are also called from the worker.
#pragma once

#include <QObject>
#include <QString>

class QWidget;
class RdkVolumeViewItem;

class RdkDRMessageHelper : public QObject {
  Q_OBJECT

public:
  RdkDRMessageHelper() = delete;

  // Each answers the button chosen: QMessageBox::Ok (1024) or Cancel (4194304).
  static int showNote(const QString &text, QWidget *parent = nullptr);
  static int showWarning(const QString &text, QWidget *parent = nullptr);
  static int showError(const QString &text, const QString &detail, QWidget *parent = nullptr);
  static int askQuestion(const QString &text, QWidget *parent = nullptr);

  static QString fileSystemName(int code);
  static QString sizeToText(quint64 bytes, int precision);
  static QString secondsToText(uint seconds);
  static QString volumeDisplayName(const RdkVolumeViewItem *item);
  // A partition's label and root text as shown: the engine names an
  // unlabelled or unmounted one in English, the user reads their language.
  static QString shownLabel(const QString &label);
  static QString shownRootText(const QString &rootText);

  // Where session files, lists and "Setting.ini" live.
  static QString appDirPath();
  // The system folder; on this platform the file-system root.
  static QString windowsDirPath();
  // Hands the address to the desktop; a failure of the desktop is not passed on.
  static bool openUrl(const QString &url);
};
