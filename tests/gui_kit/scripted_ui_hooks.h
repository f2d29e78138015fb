// Hooks that answer from a script and record every call, so no test waits
// on a modal box, a file chooser or the desktop.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include "gui/interaction_hooks.h"

enum class UiCallKind { Note, Warning, Error, Question, Plain, Dialog, OpenFile, SaveFile, Folder, Url, Alert };

struct UiCall {
  UiCallKind kind = UiCallKind::Note;
  QString title;
  QString text;         // a box's main text; a chooser's caption
  QString informative;  // a box's informative text; a chooser's folder or proposed name
  QString detail;       // a box's detailed text; a chooser's filter
  int buttons = 0;      // a box's standard buttons
  int defaultButton = 0;
  int escapeButton = 0;
  QUrl url;
  QString selectedFilter;  // the file type a chooser opened on
};

class ScriptedUiHooks : public RdkUiHooks {
public:
  ScriptedUiHooks();
  ~ScriptedUiHooks() override;

  // Answers given in order to the next boxes and dialogs; Ok (or Accepted) once they run out.
  QList<int> answers;
  // Answers given in order to the next choosers; empty (the user cancelled) once they run out.
  QStringList paths;
  // The file types the user leaves the next open choosers on; none: as they opened.
  QStringList fileTypes;
  // Called while a box or dialog is "up", before it answers.
  std::function<void(const UiCall &)> whileShown;
  // Makes the managers the GUI asks for; null gives an empty fake manager.
  std::function<VolumeManagerWin32 *()> volumeManagers;

  QList<UiCall> calls;
  // The recorded calls of one kind.
  QList<UiCall> callsOf(UiCallKind kind) const;
  // The informative texts of every message box, in order.
  QStringList boxTexts() const;

  int execMessageBox(QMessageBox &box, UiBoxKind kind) override;
  int execDialog(QDialog &dialog) override;
  QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                       const QString &filter, QString *selectedFilter = nullptr) override;
  QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                       const QString &filter) override;
  QString existingFolder(QWidget *parent, const QString &caption, const QString &folder) override;
  bool openUrl(const QUrl &url) override;
  void alert(QWidget *widget, int milliseconds) override;
  VolumeManagerWin32 *newVolumeManager() override;
  // `engines` when set (empty: the real kinds), else the creator of the
  // FakeEngineFactory alive, if any.
  RecoveryEngineCreator engineCreator() override;
  std::optional<RecoveryEngineCreator> engines;

private:
  int nextAnswer(int fallback);
  QString nextPath(UiCallKind kind, const QString &caption, const QString &folder, const QString &filter);
};
