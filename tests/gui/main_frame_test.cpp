/*
 * Checks the main window from start to close: language choice, task hints, dragging, the lock
 * against a second program, the task wizards and the shutdown of a running job. A test builds a
 * MainFrame, in most cases calls init() to get the form, and then sends events or calls slots
 * directly. Message boxes, links and dialogs end in the fixture's hooks, which hand out the queued
 * answers and record the calls for later checks. Settings and the lock file are shared through the
 * disk, so they must be in place before the frame that reads them is made or initialised.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include <atomic>

#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "gui/about_dialog.h"
#include "gui/main_frame.h"
#include "gui/product_info.h"
#include "gui/recovery_wizard.h"
#include "gui/single_instance.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

// Each test has a runtime folder of its own, so the program's lock is its own too.
class MainFrameTest : public GuiTest {
protected:
  // The old value is saved before it is replaced, for the destructor to put back. Mode 0700
  // matters because Qt expects a runtime folder that its owner alone can enter.
  MainFrameTest() : runtime(appFolder() + QStringLiteral("/runtime"))
  {
    QDir().mkpath(runtime);
    chmod(runtime.toLocal8Bit().constData(), 0700);
    previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  }
  ~MainFrameTest() override { qputenv("XDG_RUNTIME_DIR", previousRuntime); }

  // Call this before the MainFrame is constructed, since the constructor already picks the
  // language. The text reaches the disk when the local QFile is destroyed on return. A failed
  // ASSERT leaves this helper but not the calling test.
  void writeSettings(const QByteArray &text)
  {
    QFile file(MainFrame::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Reads through a QSettings of its own rather than asking the frame, so it shows what was stored
  // and not what the window believes. A missing key gives -1.
  int storedLanguage() const
  {
    return QSettings(MainFrame::settingsPath(), QSettings::IniFormat).value("Language", -1).toInt();
  }

  QString runtime;
  QByteArray previousRuntime;
};

TEST_F(MainFrameTest, SettingsChooseTheLanguage)
{
  struct Case {
    const char *file;  // null: no Setting.ini
    int language;
    const char *code;
    int row;
    int stored;  // what the file holds afterwards (-1: no key)
  };
  // With no file the default 31 is also written back. 37 is kept as the number although its texts
  // are English, so number and language code are separate facts. A file without the key gives
  // language 0 and stays without it, hence -1.
  const Case cases[] = {
      {nullptr, 31, "en", 0, 31},
      {"Language=31", 31, "en", 0, 31},
      {"Language=59", 59, "ja", 1, 59},
      {"Language=37", 37, "en", 0, 37},
      {"Other=5", 0, "en", 0, -1},
  };
  int folder = 0;
  for (const Case &c : cases) {
    // A folder per case: QSettings keeps what it read of a path, and two
    // files of one size written in the same second look alike to it.
    setApplicationFolder(appFolder() + QStringLiteral("/case%1").arg(folder++));
    // The frame below is constructed without init(), so the results, including the stored 31 of
    // the first case, come from the constructor alone.
    if (c.file != nullptr)
      writeSettings(c.file);
    MainFrame frame;
    EXPECT_EQ(frame.language(), c.language) << (c.file ? c.file : "none");
    EXPECT_EQ(frame.languageCode(), c.code) << (c.file ? c.file : "none");
    EXPECT_EQ(frame.languageIndex(), c.row) << (c.file ? c.file : "none");
    EXPECT_EQ(storedLanguage(), c.stored) << (c.file ? c.file : "none");
    // Row 1, the Japanese one, has a home page of its own; the numbers 31, 37 and 0 share the
    // other.
    const QString home = c.row == 1 ? kHomePageUrlJapanese : kHomePageUrl;
    EXPECT_EQ(frame.homePageUrl(), home);
  }
}

TEST_F(MainFrameTest, ChoosingALanguageSwitchesTextsAndStoresIt)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  Ui::GUI_DataRecoveryClass &ui = frame.form();
  ASSERT_EQ(ui.m_langs->count(), 2);
  EXPECT_EQ(ui.m_langs->itemText(1), QStringLiteral("日本語"));
  const QString english = ui.m_RecoverFiles->text();
  EXPECT_EQ(english, "Files\nRecovery");

  // The argument is the row in the list, not the language number: row 1 stores 59.
  frame.onChangeLang(1);
  EXPECT_EQ(storedLanguage(), 59);
  EXPECT_NE(ui.m_RecoverFiles->text(), english);
  EXPECT_EQ(frame.homePageUrl(), "https://www.tarnbrook.example/ja/");
  EXPECT_TRUE(ui.m_companylabel->text().contains("https://www.tarnbrook.example/ja/"));
  const QString japanese = ui.m_RecoverFiles->text();

  // A language whose translation does not load changes only the stored number.
  ui.m_langs->addItem("broken", "xx");
  // Row 2 has no usable translation. The stored number goes from 59 to 31, while the texts and the
  // home page stay Japanese, so the two can differ until a language that loads is chosen.
  frame.onChangeLang(2);
  EXPECT_EQ(storedLanguage(), 31);
  EXPECT_EQ(ui.m_RecoverFiles->text(), japanese);
  EXPECT_EQ(frame.homePageUrl(), "https://www.tarnbrook.example/ja/");

  // Going back to row 0 must bring back the very text read at the start, which shows that the
  // Japanese translation is really removed.
  frame.onChangeLang(0);
  EXPECT_EQ(storedLanguage(), 31);
  EXPECT_EQ(ui.m_RecoverFiles->text(), english);
  EXPECT_EQ(frame.languageCode(), "en");
}

TEST_F(MainFrameTest, HoveringATaskShowsItsTips)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  Ui::GUI_DataRecoveryClass &ui = frame.form();
  QPushButton *tasks[] = {ui.m_RecoverFiles, ui.m_RecoverPhotos, ui.m_RecoverPartition, ui.m_ImageCreation};
  QPushButton *tips[] = {ui.m_recycelbinBtn, ui.m_andriodBtn, ui.m_deletedBtn, ui.m_mcardBtn,
                         ui.m_formattedBtn,  ui.m_photoBtn,   ui.m_harddriveBtn, ui.m_notesBtn};
  // One string for each task and one letter for each entry of tips, in the same order: S is shown,
  // h is hidden. The first string shows the recycle bin, andriod, deleted and mcard buttons; the
  // last shows nothing but the note.
  const char *shown[] = {"SSSShhhh", "hShShShh", "hhhhShSS", "hhhhhhhS"};
  // Empty where the last letter above is h, as the note is hidden then and its text is not
  // checked.
  const char *notes[] = {"", "", "A Deep Scan may take\n3+ hours or more.", "Create Drive Image - for backup purposes."};
  EXPECT_TRUE(ui.m_icontipsframe->isHidden());
  for (int task = 0; task < 4; task++) {
    QEvent enter(QEvent::HoverEnter);
    // The call goes through QObject, where eventFilter is public, and still reaches the frame's
    // override. False means that the event is not swallowed, so the button can react to the hover
    // itself.
    EXPECT_FALSE(static_cast<QObject &>(frame).eventFilter(tasks[task], &enter));
    EXPECT_FALSE(ui.m_icontipsframe->isHidden());
    // The frame is never shown here, so isVisible() would be false for all the tips. isHidden()
    // tells whether the tip itself was hidden.
    for (int tip = 0; tip < 8; tip++)
      EXPECT_EQ(!tips[tip]->isHidden(), shown[task][tip] == 'S') << task << " " << tip;
    if (notes[task][0] != '\0') {
      EXPECT_EQ(ui.m_notesBtn->text(), notes[task]);
    }
    QEvent leave(QEvent::HoverLeave);
    EXPECT_FALSE(static_cast<QObject &>(frame).eventFilter(tasks[task], &leave));
    EXPECT_TRUE(ui.m_icontipsframe->isHidden());
  }
}

// Showing the tips moves nothing: a pointer resting on a task button's edge
// stays on it, so the tips do not come and go for ever. A maximised window
// keeps its dark ground under the white texts.
TEST_F(MainFrameTest, TheTipsMoveNoButtonAndAMaximisedWindowKeepsItsGround)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  Ui::GUI_DataRecoveryClass &ui = frame.form();
  frame.show();
  QApplication::processEvents();
  // Taken after the events are processed, when the layout has given the button its place in the
  // shown window.
  const QRect before = ui.m_RecoverFiles->geometry();
  QEvent enter(QEvent::HoverEnter);
  static_cast<QObject &>(frame).eventFilter(ui.m_RecoverFiles, &enter);
  ASSERT_FALSE(ui.m_icontipsframe->isHidden());
  // Layouts are redone through posted events. Without this call the geometry would be compared
  // before a shift could happen, and the check would prove nothing.
  QApplication::processEvents();
  EXPECT_EQ(ui.m_RecoverFiles->geometry(), before);

  // Growing the window stands for maximising it. The sampled pixel lies 5 pixels from the right
  // edge at half height, in the strip that the extra 600 pixels added; lightness runs from 0 to
  // 255, so a white ground would fail.
  frame.resize(frame.width() + 600, frame.height() + 400);
  const QImage shot = frame.grab().toImage();
  const QColor corner = shot.pixelColor(shot.width() - 5, shot.height() / 2);
  EXPECT_LT(corner.lightness(), 200) << corner.name().toStdString();
}

TEST_F(MainFrameTest, TheWindowFollowsALeftButtonDragOnly)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  frame.move(100, 100);
  const QPoint start = frame.pos();
  // The local position is worked out anew for each event, because the window may have moved since
  // the last one. button is the one that caused the event, held the set that is down during it; a
  // move has no causing button.
  const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, frame.mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(&frame, &event);
  };
  const QPoint grip = start + QPoint(40, 30);
  // A right-button press starts nothing.
  send(QEvent::MouseButtonPress, grip, Qt::RightButton, Qt::RightButton);
  // The move claims a held left button although the press was a right one, so the window may not
  // rely on the held buttons alone: a left press must have come first.
  send(QEvent::MouseMove, grip + QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(frame.pos(), start);
  send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  // The window moves by as much as the pointer does: from the grip by (30, 20), so from start by
  // (30, 20).
  send(QEvent::MouseMove, grip + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));
  // Moving without the button held, or after the release, moves nothing.
  send(QEvent::MouseMove, grip + QPoint(60, 60), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));
  send(QEvent::MouseButtonRelease, grip + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
  // Again the left button is reported as held, but the release has ended the drag.
  send(QEvent::MouseMove, grip + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));
}

TEST_F(MainFrameTest, ASecondProgramSaysSoAndStops)
{
  // The name must be the one that the frame locks, or the two would not collide. The lock lives
  // until the end of the test, so it is still held when init() runs.
  SingleInstanceLock first(QStringLiteral("Vorlen DataRecovery"));
  ASSERT_TRUE(first.acquire());
  MainFrame frame;
  EXPECT_FALSE(frame.init());
  EXPECT_EQ(hooks.boxTexts(), QStringList("The program is running!"));
  ASSERT_EQ(hooks.callsOf(UiCallKind::Plain).size(), 1);
  // Nothing was started: no form, no wizard (which would own the volumes).
  EXPECT_EQ(frame.centralWidget(), nullptr);
  EXPECT_EQ(frame.currentWizard(), nullptr);
}

TEST_F(MainFrameTest, ALockLeftByADeadProgramIsTakenOver)
{
  QProcess gone;
  gone.start("/bin/true", QStringList());
  ASSERT_TRUE(gone.waitForFinished());
  // QProcess reports 0 once its process is no longer running; the number 999999 is then written in
  // its place.
  const qint64 deadPid = gone.processId();
  QFile lock(SingleInstanceLock::lockPath("Vorlen DataRecovery"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  // The lines follow the layout of a QLockFile: process number, program name, host name. The host
  // must be this one, since a process on another machine cannot be looked up and its lock would
  // not count as left behind.
  lock.write(QByteArray::number(deadPid == 0 ? 999999 : deadPid) + "\n" +
             QCoreApplication::applicationName().toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  lock.close();
  MainFrame frame;
  EXPECT_TRUE(frame.init());
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
}

TEST_F(MainFrameTest, CloseAsksFirstHelpAndAboutGoThroughTheDesktop)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  // The answers are used up in order: the first close gets Cancel and is refused, the second gets
  // Ok and is accepted.
  hooks.answers = QList<int>({QMessageBox::Cancel, QMessageBox::Ok});
  QCloseEvent refused;
  QApplication::sendEvent(&frame, &refused);
  EXPECT_FALSE(refused.isAccepted());
  QCloseEvent accepted;
  QApplication::sendEvent(&frame, &accepted);
  EXPECT_TRUE(accepted.isAccepted());
  EXPECT_EQ(hooks.boxTexts(), QStringList({"Are you sure to exit Tarnbrook Data Recovery?",
                                           "Are you sure to exit Tarnbrook Data Recovery?"}));

  frame.onHelpBtn();
  const QList<UiCall> urls = hooks.callsOf(UiCallKind::Url);
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(urls[0].url, QUrl::fromLocalFile(appFolder() + "/help/RdkDataRecHelp.chm"));

  frame.onAboutBtn();
  EXPECT_EQ(hooks.callsOf(UiCallKind::Dialog).size(), 1);
  // The dialog takes the language number, not the row: 59 gives the Japanese address, while 31 and
  // the unset 0 give the other.
  EXPECT_TRUE(RdkAboutDlg(nullptr, 59).ui.label->text().contains(kHomePageUrlJapanese));
  EXPECT_TRUE(RdkAboutDlg(nullptr, 31).ui.label->text().contains(kHomePageUrl));
  EXPECT_TRUE(RdkAboutDlg(nullptr, 0).ui.label->text().contains(kHomePageUrl));
}

TEST_F(MainFrameTest, TaskButtonsOpenTheirWizardInPlaceOfTheMenu)
{
  MainFrame frame;
  ASSERT_TRUE(frame.init());
  frame.show();
  Ui::GUI_DataRecoveryClass &ui = frame.form();
  struct Task {
    void (MainFrame::*slot)();
    int mode;
    int pages;
  };
  // The volume page, in Files Recovery the scan-mode page, and the results
  // page of every task but Image Creation.
  const Task tasks[] = {{&MainFrame::onStartRecoverFiles, 0, 3},
                        {&MainFrame::onStartRecoverPhotos, 2, 2},
                        {&MainFrame::onStartRecoverPartition, 3, 2},
                        {&MainFrame::onStartImageCreation, 4, 1}};
  // The tasks are started one after another without going back to the menu, so from the second on,
  // a wizard has to replace the one before it at the same place in the layout.
  for (const Task &task : tasks) {
    (frame.*task.slot)();
    RdkDataRecoveryWizard *wizard = frame.currentWizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->mode(), task.mode);
    EXPECT_EQ(wizard->pageIds().size(), task.pages) << task.mode;
    EXPECT_TRUE(ui.m_mainMenuFrame->isHidden());
    EXPECT_EQ(ui.m_wholeWidgetLayout->indexOf(wizard), 1);
    EXPECT_NE(wizard->volumes(), nullptr);
  }
  // Leaving the last wizard brings the menu back.
  QPointer<RdkDataRecoveryWizard> last = frame.currentWizard();
  // reject() gives up the volumes at once, but the wizard object outlives the call, as the check
  // of volumes() needs. It is deleted later from the event loop; the QPointer turns null then.
  last->reject();
  EXPECT_EQ(frame.currentWizard(), nullptr);
  EXPECT_FALSE(ui.m_mainMenuFrame->isHidden());
  EXPECT_EQ(last->volumes(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return last.isNull(); }, 10000));
  EXPECT_EQ(frame.size(), QSize(862, 592));
}

TEST_F(MainFrameTest, ClosingWhileAJobRunsStopsItFirst)
{
  // Atomic because the engine may be set from the worker's thread while this one polls it. It is
  // declared before the factory, whose callback refers to it.
  std::atomic<FakeRecoveryEngine *> scanning{nullptr};
  FakeEngineFactory engines([&](FakeRecoveryEngine *engine) {
    // The fake engine would work on without end, so the job can stop only because closing cancels
    // it.
    engine->workUntilCancelled = true;
    scanning = engine;
  });
  auto *frame = new MainFrame();
  ASSERT_TRUE(frame->init());
  frame->onStartRecoverPhotos();
  RdkDataRecoveryWizard *wizard = frame->currentWizard();
  ASSERT_NE(wizard, nullptr);
  wizard->setSelectedVolume(wizard->volumes()->diskAt(0)->partitionAt(1));
  RdkRecoveryThread *worker = wizard->recoveryThread();
  worker->setMode(RecoveryThreadScan);
  worker->start();
  // The user paused it as well, once it was scanning.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scanning.load() != nullptr && scanning.load()->working; }, 10000));
  // The harder case: a worker held at the pause does not get on to notice a cancel, so closing has
  // to lift the pause as well.
  worker->Pause(true);
  ASSERT_TRUE(worker->isRunning());

  hooks.answers = QList<int>({QMessageBox::Ok});
  QCloseEvent close;
  QApplication::sendEvent(frame, &close);
  EXPECT_TRUE(close.isAccepted());
  // Checked straight after the event with no waiting in between: the close handler itself must
  // wait for the thread to end.
  EXPECT_TRUE(worker->isFinished());
  EXPECT_FALSE(worker->isPaused());
  // Qt aborts the process when a running thread is destroyed: this must not.
  delete frame;
}

}  // namespace
