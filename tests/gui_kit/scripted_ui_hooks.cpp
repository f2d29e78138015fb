/*
 * Stands in for the user: each interaction is recorded as a UiCall and answered from the queues a
 * test filled, without showing anything. Boxes and dialogs take from `answers`, choosers from
 * `paths`, and an entry is used once. The object registers itself on construction and clears the
 * registration on destruction, so it must outlive the GUI calls it is to answer.
 */
#include "tests/gui_kit/scripted_ui_hooks.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "tests/gui_kit/fake_engine.h"
#include "tests/gui_kit/fake_volumes.h"

namespace {

UiCall makeCall(UiCallKind kind, const QString &title = QString(), const QString &text = QString(),
                const QString &informative = QString(), const QString &detail = QString())
{
  UiCall call;
  call.kind = kind;
  call.title = title;
  call.text = text;
  call.informative = informative;
  call.detail = detail;
  return call;
}

}  // namespace

ScriptedUiHooks::ScriptedUiHooks()
{
  setUiHooks(this);
}

ScriptedUiHooks::~ScriptedUiHooks()
{
  setUiHooks(nullptr);
}

QList<UiCall> ScriptedUiHooks::callsOf(UiCallKind kind) const
{
  QList<UiCall> found;
  for (const UiCall &call : calls)
    if (call.kind == kind)
      found.append(call);
  return found;
}

QStringList ScriptedUiHooks::boxTexts() const
{
  QStringList texts;
  // Relies on the order of UiCallKind: the box kinds come first and end with Plain, so a new box
  // kind must go before it. A plain box is listed by its main text.
  for (const UiCall &call : calls)
    if (call.kind <= UiCallKind::Plain)
      texts.append(call.kind == UiCallKind::Plain ? call.text : call.informative);
  return texts;
}

int ScriptedUiHooks::nextAnswer(int fallback)
{
  return answers.isEmpty() ? fallback : answers.takeFirst();
}

int ScriptedUiHooks::execMessageBox(QMessageBox &box, UiBoxKind kind)
{
  // The cast keeps the number, so UiBoxKind must number its kinds as the first UiCallKind values
  // do.
  UiCall call = makeCall(static_cast<UiCallKind>(kind), box.windowTitle(), box.text(), box.informativeText(),
                         box.detailedText());
  call.buttons = int(box.standardButtons());
  call.defaultButton = box.defaultButton() != nullptr ? int(box.standardButton(box.defaultButton())) : 0;
  call.escapeButton = box.escapeButton() != nullptr ? int(box.standardButton(box.escapeButton())) : 0;
  // Recorded before whileShown runs, so the callback finds this call in `calls`; the answer is
  // taken afterwards, so the callback can still add one.
  calls.append(call);
  if (whileShown)
    whileShown(call);
  return nextAnswer(QMessageBox::Ok);
}

int ScriptedUiHooks::execDialog(QDialog &dialog)
{
  const UiCall call = makeCall(UiCallKind::Dialog, dialog.windowTitle(), dialog.objectName());
  calls.append(call);
  if (whileShown)
    whileShown(call);
  return nextAnswer(QDialog::Accepted);
}

QString ScriptedUiHooks::nextPath(UiCallKind kind, const QString &caption, const QString &folder,
                                  const QString &filter)
{
  calls.append(makeCall(kind, QString(), caption, folder, filter));
  return paths.isEmpty() ? QString() : paths.takeFirst();
}

QString ScriptedUiHooks::openFileName(QWidget *, const QString &caption, const QString &folder,
                                      const QString &filter, QString *selectedFilter)
{
  // Must run first: it appends the entry that calls.last() changes below.
  const QString path = nextPath(UiCallKind::OpenFile, caption, folder, filter);
  if (selectedFilter != nullptr) {
    // Keeps the type the chooser opened on before the script overwrites it.
    calls.last().selectedFilter = *selectedFilter;
    if (!fileTypes.isEmpty())
      *selectedFilter = fileTypes.takeFirst();
  }
  return path;
}

QString ScriptedUiHooks::saveFileName(QWidget *, const QString &caption, const QString &proposed,
                                      const QString &filter)
{
  return nextPath(UiCallKind::SaveFile, caption, proposed, filter);
}

QString ScriptedUiHooks::existingFolder(QWidget *, const QString &caption, const QString &folder)
{
  return nextPath(UiCallKind::Folder, caption, folder, QString());
}

bool ScriptedUiHooks::openUrl(const QUrl &url)
{
  UiCall call = makeCall(UiCallKind::Url);
  call.url = url;
  call.text = url.toString();
  calls.append(call);
  return true;
}

void ScriptedUiHooks::alert(QWidget *, int milliseconds)
{
  UiCall call = makeCall(UiCallKind::Alert);
  call.text = QString::number(milliseconds);
  calls.append(call);
}

VolumeManagerWin32 *ScriptedUiHooks::newVolumeManager()
{
  // Unscripted, the caller gets a manager without disks, not the standard() set.
  return volumeManagers ? volumeManagers() : new FakeVolumeManager();
}

RecoveryEngineCreator ScriptedUiHooks::engineCreator()
{
  // The factory is looked up at each call, so one made after these hooks counts.
  return engines ? *engines : FakeEngineFactory::active();
}
