// The results page over a scripted worker (fake engines that find named
// files at a set pace) and over the real worker on a FAT image.
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QReadLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "gui/check_box_header.h"
#include "gui/recovery_wizard.h"
#include "gui/select_disk_page.h"
#include "gui/select_files_page.h"
#include "gui/task_pages.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/support/queued_spy.h"

// GoogleTest finds this by argument-dependent lookup, and QString lives in the global namespace,
// so the function has to stay outside the unnamed namespace below. Without it a failed comparison
// would not print the text readably.
static void PrintTo(const QString &text, std::ostream *out)
{
  *out << '"' << text.toStdString() << '"';
}

namespace {

using scanfixture::filesBelow;

// The index is padded to four digits so that sorting by name gives the order of the indexes:
// ("doc", 60) yields doc0000.jpg up to doc0059.jpg. The tests that sort the table rely on this.
QStringList numberedNames(const QString &stem, int count)
{
  QStringList names;
  for (int index = 0; index < count; index++)
    names << QStringLiteral("%1%2.jpg").arg(stem).arg(index, 4, 10, QLatin1Char('0'));
  return names;
}

// What each engine of the next scans finds, by slot (0 listing, 1 carving).
struct Script {
  QStringList names[2];
  QString folder[2];
  int delayMs = 0;
  bool endless = false;
};

// Drives one wizard at a time through the fixture's hooks: a test fills the script, opens the
// wizard, and then acts on the page directly or through mouse and key events. Answers for message
// boxes have to be queued before the call that raises the box.
class ResultsPageTest : public GuiTest {
protected:
  // The body runs before the members are destroyed, so the wizard is gone while the script, the
  // engine factory and ownedVolume still exist.
  ~ResultsPageTest() override { close(); }

  // A wizard of `mode` holding only the results page, shown, so the scan
  // starts at once on the volume given (the mounted partition by default).
  RdkPageSelectFiles *open(int mode, quint8 deep = 0, Volume *volume = nullptr)
  {
    wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnFilesRec.png"), QStringLiteral("Files Recovery"));
    // Mode, depth and volume have to be set before show(), because the scan that show() starts
    // takes its settings from the wizard.
    wizard->setMode(mode);
    wizard->setDeepScan(deep);
    wizard->setSelectedVolume(volume ? volume : wizard->volumes()->diskAt(0)->partitionAt(0));
    page = new RdkPageSelectFiles(wizard);
    wizard->addPage(page);
    wizard->resize(900, 520);
    wizard->show();
    return page;
  }
  void close()
  {
    // The pointer is null when no wizard was opened or when it has already deleted itself after a
    // confirmed leave, so close() may be called again at no cost.
    if (wizard.isNull())
      return;
    // Answers a test left unused must not decide a question raised by reject() here.
    hooks.answers.clear();
    wizard->reject();
    // The short wait lets a deletion the wizard has posted for itself run. The QPointer is null
    // after that, and deleting null does nothing; otherwise the wizard is deleted here.
    QTest::qWait(5);
    delete wizard.data();
  }
  RdkRecoveryThread *worker() const { return wizard->recoveryThread(); }
  // With no box shown yet the index is -1, for which value() returns an empty string instead of
  // failing.
  QString lastBox() const { return hooks.boxTexts().value(hooks.boxTexts().size() - 1); }
  bool waitForFinish(int timeoutMs = 20000)
  {
    // The thread can end before the page has handled the queued end of the scan. The second wait,
    // for the Stop button to go grey, makes sure that labels, boxes and buttons are final when
    // this returns true.
    return QTest::qWaitFor([&] { return !worker()->isRunning(); }, timeoutMs) &&
           QTest::qWaitFor([&] { return !page->ui.m_stop->isEnabled(); }, 2000);
  }
  QAbstractButton *deepScanButton() const { return wizard->button(QWizard::CustomButton2); }
  RdkFolderTreeWidget *tree() const { return page->ui.m_dirList; }
  RdkFastTableWidget *table() const { return page->ui.m_fileListWidget; }
  // Shows the folder's files as a click on its name does.
  void clickFolder(QTreeWidgetItem *item)
  {
    // The item has to be scrolled into view first, since a click outside the viewport reaches
    // nothing. The rectangle is in viewport coordinates, and 40 pixels from its left edge the
    // click is meant for the name, not for the check box.
    tree()->scrollToItem(item);
    const QRect rect = tree()->visualItemRect(item);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
  }
  // Item texts carry a suffix after the name, so the " (" is part of the match: "docs" finds "docs
  // (…" but not "docs2 (…". Only direct children are searched, and the result is null when none
  // fits.
  QTreeWidgetItem *childNamed(QTreeWidgetItem *item, const QString &name) const
  {
    for (int index = 0; index < item->childCount(); index++)
      if (item->child(index)->text(0).startsWith(name + QStringLiteral(" (")))
        return item->child(index);
    return nullptr;
  }
  // The timer events are sent straight to the page and handled before sendEvent() returns, so the
  // clock can be driven without waiting for real time to pass.
  void tick(int times)
  {
    for (int i = 0; i < times; i++) {
      QTimerEvent event(page->clockTimerId());
      QCoreApplication::sendEvent(page, &event);
    }
  }
  // These are the records of the job's tree, not copies. Comparing two such lists therefore checks
  // identity and order, and the pointers are good only until the tree is released.
  QList<VFSFileNode *> rowRecords() const
  {
    QList<VFSFileNode *> records;
    for (int row = 0; row < table()->rowCount(); row++)
      records << table()->fileAt(row);
    return records;
  }
  QStringList rowNames() const
  {
    QStringList names;
    for (int row = 0; row < table()->rowCount(); row++)
      names << table()->item(row, RdkFastTableWidget::NameColumn)->text();
    return names;
  }

  Script script;
  // The factory applies the script to an engine as it is made, so a change of the script shapes
  // the engines of the next scan and leaves those already running alone. Any slot other than 0
  // takes the carving entry.
  FakeEngineFactory engines{[this](FakeRecoveryEngine *engine) {
    const int slot = engine->slot() == 0 ? 0 : 1;
    engine->namesToFind = script.names[slot];
    engine->findFolder = script.folder[slot];
    engine->findDelayMs = script.delayMs;
    engine->workUntilCancelled = script.endless;
  }};
  // A volume a test made; it outlives the wizard that points at it.
  std::unique_ptr<Volume> ownedVolume;
  // Turns null by itself when the wizard is deleted, which tests use to see that a confirmed leave
  // has gone through.
  QPointer<RdkDataRecoveryWizard> wizard;
  // Owned by the wizard once added to it, so this pointer must not be used after the wizard has
  // gone, until a new page is assigned.
  RdkPageSelectFiles *page = nullptr;
};

TEST_F(ResultsPageTest, ProgressRulesAndTheClock)
{
  script.endless = true;
  open(WizardModeFiles);
  ASSERT_TRUE(worker()->isRunning());
  EXPECT_EQ(page->ui.progressBar->maximum(), 10000);
  EXPECT_EQ(page->ui.progressBar->format(), "%v/%m");
  EXPECT_FALSE(page->ui.m_filterLineEdit->isEnabled());
  EXPECT_TRUE(wizard->button(QWizard::CustomButton1)->isVisible());
  EXPECT_EQ(tree()->headerItem()->text(0), "(sdz1:/)[DATA]");

  // An absolute value moves the bar forward only, except 0, which resets it: after 300 a 7 changes
  // nothing. A relative step of value 0 adds one while the bar is low, so 300 becomes 301, but
  // leaves 7000 where it is.
  const struct {
    int value;
    bool absolute;
    int shown;
  } steps[] = {
      {0, true, 0},     {0, false, 1},      {0, false, 2},      {300, true, 300}, {7, true, 300},
      {0, false, 301},  {7000, true, 7000}, {6000, true, 7000}, {0, false, 7000}, {0, true, 0},
  };
  for (const auto &step : steps) {
    page->updateProgressBarInUI(step.value, step.absolute);
    EXPECT_EQ(page->ui.progressBar->value(), step.shown) << step.value << " " << step.absolute;
  }
  // Relative updates creep up to 5 % and stop there.
  for (int i = 0; i < 700; i++)
    page->updateProgressBarInUI(1, false);
  // The last row of the table put the bar back to 0, so 700 steps would reach 700 without a cap.
  // On a scale of 10000 the cap of 500 is the 5 %.
  EXPECT_EQ(page->ui.progressBar->value(), 500);

  // 3725 seconds are one hour (3600), two minutes (120) and five seconds.
  page->updateRestTimeInUI(3725);
  EXPECT_EQ(page->ui.m_restTime->text(), "01:02:05");
  // The last row shows that a kind without a text of its own clears the label and does not leave
  // the previous text standing.
  const struct {
    int kind;
    const char *text;
  } labels[] = {{0, "Scanning partitions in Disk 1."}, {1, "Scanning files in Disk 1."}, {7, ""}};
  for (const auto &label : labels) {
    page->updateProgressStepsDesLabelInUI(label.kind, "Disk 1");
    EXPECT_EQ(page->ui.ProgressStepsDes->text(), label.text);
  }

  // The clock shows wall time less the pauses, however few ticks the window
  // could take.
  ASSERT_NE(page->clockTimerId(), 0);
  // Shared, not a local: the page and the hooks keep their copies past the
  // test's end, while the wizard closes.
  const auto nowMs = std::make_shared<qint64>(0);
  page->setClock([nowMs] { return *nowMs; });
  // Starting after the clock has been replaced makes 0 the start time, so the 3400 ms set next
  // read as three whole seconds; the fraction is dropped.
  page->SetUIAnimationMode(UIAnimationStart);
  *nowMs = 3400;
  tick(1);
  EXPECT_EQ(page->ui.m_usedTime->text(), "00:00:03");
  // The same handler pauses and resumes. The filter field follows it: usable while the scan is
  // held, locked while it runs.
  page->OnPauseBtn();
  EXPECT_TRUE(page->isPaused());
  EXPECT_TRUE(worker()->isPaused());
  EXPECT_TRUE(page->ui.m_filterLineEdit->isEnabled());
  *nowMs += 5000;
  tick(5);
  EXPECT_EQ(page->ui.m_usedTime->text(), "00:00:03");
  page->OnPauseBtn();
  EXPECT_FALSE(worker()->isPaused());
  EXPECT_FALSE(page->ui.m_applyFilter->isEnabled());
  *nowMs += 61000;
  // The fake clock now stands at 3400 + 5000 + 61000 = 69400 ms. Less the 5000 ms pause that
  // leaves 64400 ms, shown as one minute and four seconds.
  tick(1);
  EXPECT_EQ(page->ui.m_usedTime->text(), "00:01:04");

  // A question that holds the scan holds the clock: ten seconds of a box
  // declined, then accepted, count nothing.
  hooks.whileShown = [nowMs](const UiCall &) { *nowMs += 10000; };
  const struct {
    const char *question;
    std::function<void()> ask;
  } questions[] = {
      {"stop", [this] { page->OnStopBtn(); }},
      {"leave", [this] { wizard->reject(); }},
  };
  // Each way of asking has its own path to the same rule: after a declined question the worker
  // runs on, and a tick shows the time from before the box.
  for (const auto &question : questions) {
    SCOPED_TRACE(question.question);
    hooks.answers = {QMessageBox::Cancel};
    question.ask();
    ASSERT_TRUE(worker()->isRunning());
    EXPECT_FALSE(worker()->isPaused());
    tick(1);
    EXPECT_EQ(page->ui.m_usedTime->text(), "00:01:04");
  }
  *nowMs += 4000;
  hooks.answers = {QMessageBox::Ok};
  EXPECT_TRUE(page->OnStopBtn());
  // The ten seconds of this box are left out as well: 64400 + 4000 = 68400 ms, hence 68 seconds.
  // No tick is sent here, so stopping has to bring the label up to date itself.
  EXPECT_EQ(page->ui.m_usedTime->text(), "00:01:08");
}

TEST_F(ResultsPageTest, StopAsksAndKeepsAUserPauseWhenDeclined)
{
  script.endless = true;
  open(WizardModeFiles);
  QList<bool> heldWhileAsking;
  // Samples the worker while the box is up, the only moment when the temporary hold of the scan
  // can be observed.
  hooks.whileShown = [&](const UiCall &) { heldWhileAsking << worker()->isPaused(); };

  hooks.answers = {QMessageBox::Cancel};
  EXPECT_FALSE(page->OnStopBtn());
  EXPECT_EQ(hooks.boxTexts(), QStringList("It's scanning deleted files.  Are you sure to stop?"));
  EXPECT_FALSE(worker()->isPaused());
  EXPECT_TRUE(worker()->isRunning());

  // Now the user has paused before the question comes. Declining has to restore the state from
  // before the box, so the worker must stay paused here, while it ran on after the first refusal.
  page->OnPauseBtn();
  hooks.answers = {QMessageBox::Cancel};
  EXPECT_FALSE(page->OnStopBtn());
  EXPECT_TRUE(worker()->isPaused());
  EXPECT_TRUE(page->isPaused());
  EXPECT_EQ(heldWhileAsking, QList<bool>({true, true}));

  // An accepted stop also lifts the user's pause, since a held worker could not run on to its end.
  // The clock's timer is gone as soon as the call returns, before the thread has finished.
  hooks.answers = {QMessageBox::Ok};
  EXPECT_TRUE(page->OnStopBtn());
  EXPECT_FALSE(worker()->isPaused());
  EXPECT_EQ(page->clockTimerId(), 0);
  ASSERT_TRUE(waitForFinish());
  // A stopped scan says so: no "Finish scanning!", no full bar.
  EXPECT_EQ(lastBox(), "It's scanning deleted files.  Are you sure to stop?");
  EXPECT_FALSE(page->ui.m_pause->isEnabled());
  EXPECT_TRUE(page->ui.m_filterLineEdit->isEnabled());
  EXPECT_LT(page->ui.progressBar->value(), 10000);
  EXPECT_EQ(wizard->buttonText(QWizard::CancelButton), "&Finish");
  EXPECT_EQ(page->ui.ProgressStepsDes->text(), "Scanning was stopped. 0 files were found, totally 0.00 bytes.");
}

TEST_F(ResultsPageTest, RowsOfTheShownFolderArriveInOrderAndOnce)
{
  script.names[0] = numberedNames("doc", 60);
  script.folder[0] = "docs";
  script.names[1] = numberedNames("raw", 3);
  script.delayMs = 2;
  open(WizardModeFiles);
  QTreeWidgetItem *docs = nullptr;
  // The tree is filled by queued signals, so it can still be empty here. qWaitFor() runs the event
  // loop between its checks, and that is what lets the items appear.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    docs = tree()->topLevelItemCount() > 0 ? childNamed(tree()->topLevelItem(0), "docs") : nullptr;
    return docs != nullptr;
  }));
  // Shown while the folder fills: the listing and the queued signals meet.
  clickFolder(docs);
  ASSERT_EQ(tree()->currentFolderItem(), docs);
  ASSERT_TRUE(waitForFinish());

  VFSDirNode *folder = tree()->folderOf(docs);
  ASSERT_EQ(folder->fileCount(), 60);
  QList<VFSFileNode *> expected;
  for (int index = 0; index < folder->fileCount(); index++)
    expected << folder->fileAt(index);
  // Sorted by name, the padded names follow the order of the folder's files, so both lists must be
  // equal. A row added once by the listing and again by a signal would make the row list longer
  // than 60.
  table()->sortItems(RdkFastTableWidget::NameColumn);
  EXPECT_EQ(rowRecords(), expected);
  EXPECT_EQ(rowNames(), script.names[0]);
  // The summary counts both engines, 60 files in the folder and 3 carved ones, although the table
  // shows only the folder's 60.
  EXPECT_EQ(page->ui.ProgressStepsDes->text(),
            "Scanning is finished. 63 files were found, totally 1.75 MB.");
}

TEST_F(ResultsPageTest, FilterFindsNamesAnywhereIgnoringCaseAndClears)
{
  script.names[0] = QStringList{"photo.jpg", "xxabcx.doc", "holiday.JPG", "notes.txt", "abc", "Photo.png"};
  script.folder[0] = "mixed";
  open(WizardModeFiles);
  ASSERT_TRUE(waitForFinish());
  QTreeWidgetItem *mixed = childNamed(tree()->topLevelItem(0), "mixed");
  ASSERT_NE(mixed, nullptr);
  clickFolder(mixed);
  ASSERT_EQ(table()->rowCount(), 6);
  // Taken before the first filter: an active filter shrinks the splitter's first pane to 0, and
  // clearing the filter has to bring these sizes back.
  const QList<int> sizesBefore = page->ui.splitter->sizes();

  // The patterns are wildcards tried at any place in the name. "[xz]abc" finds xxabcx.doc from its
  // second letter on but not plain "abc", which has nothing in front. "[hn]o*.?x?" meets the "ho"
  // of photo.jpg and then fails, as the second letter after the dot is no x.
  const struct {
    const char *filter;
    std::set<QString> names;
  } cases[] = {
      {"*.JPG", {"photo.jpg", "holiday.JPG"}},
      {"abc", {"xxabcx.doc", "abc"}},
      {"?otes*", {"notes.txt"}},
      {"[xz]abc", {"xxabcx.doc"}},
      {"[hn]o*.?x?", {"notes.txt"}},
      {"PHOTO", {"photo.jpg", "Photo.png"}},
      {"zzz", {}},
  };
  for (const auto &c : cases) {
    page->ui.m_filterLineEdit->setText(c.filter);
    page->OnFilterApplyBtn();
    const QStringList shown = rowNames();
    EXPECT_EQ(std::set<QString>(shown.begin(), shown.end()), c.names) << c.filter;
    EXPECT_EQ(page->filterResults().size(), int(c.names.size())) << c.filter;
    EXPECT_TRUE(page->isFilterActive());
    EXPECT_EQ(page->ui.splitter->sizes().first(), 0);
  }
  EXPECT_EQ(page->waitDialog(), nullptr);

  // The same text in another case, or no text, does nothing.
  page->ui.m_filterLineEdit->setText("*.jpg");
  page->OnFilterApplyBtn();
  // Emptying the table by hand makes a repeated search visible: if the page filtered again for the
  // same text in another case, the two matches would come back as rows.
  table()->setRowCount(0);
  page->ui.m_filterLineEdit->setText("*.JpG");
  page->OnFilterApplyBtn();
  EXPECT_EQ(table()->rowCount(), 0);
  page->ui.m_filterLineEdit->clear();
  page->OnFilterApplyBtn();
  EXPECT_EQ(table()->rowCount(), 0);

  // The select-all box shows checked only when every match is ticked.
  page->ui.m_filterLineEdit->setText("holiday");
  page->OnFilterApplyBtn();
  EXPECT_FALSE(table()->checkBoxHeader()->isChecked());
  // The tick is set on the record itself, not through the table. "*.JPG" then matches this ticked
  // file and the unticked photo.jpg, so the header box stays clear, while "hol*" matches the
  // ticked one alone.
  page->filterResults().first()->checked = 1;
  page->ui.m_filterLineEdit->setText("*.JPG");
  page->OnFilterApplyBtn();
  EXPECT_FALSE(table()->checkBoxHeader()->isChecked());
  page->ui.m_filterLineEdit->setText("hol*");
  page->OnFilterApplyBtn();
  EXPECT_TRUE(table()->checkBoxHeader()->isChecked());

  page->OnClearFilterBtn();
  EXPECT_FALSE(page->isFilterActive());
  EXPECT_EQ(page->ui.splitter->sizes(), sizesBefore);
  EXPECT_TRUE(page->ui.m_filterLineEdit->text().isEmpty());
  EXPECT_EQ(table()->rowCount(), 6);
  // Clearing twice is harmless; with no folder chosen the table stays empty.
  page->OnClearFilterBtn();
  EXPECT_EQ(table()->rowCount(), 6);
}

TEST_F(ResultsPageTest, ResumingClearsTheFilterAndTheTableShowsNoFolderWithoutOne)
{
  script.names[0] = numberedNames("raw", 5);
  script.endless = true;
  open(WizardModeFiles);
  // Waiting for all five files keeps the results still while the filter is tested. The endless
  // script keeps the worker alive, so that there is a scan to pause and resume.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->job().foundFiles.size() == 5; }));
  page->OnPauseBtn();
  page->ui.m_filterLineEdit->setText("raw0001");
  page->OnFilterApplyBtn();
  EXPECT_EQ(rowNames(), QStringList("raw0001.jpg"));
  // The second press resumes the scan, which drops the filter and locks its field. No folder was
  // ever clicked, so the table has nothing to return to and must be empty instead of keeping the
  // filtered row.
  page->OnPauseBtn();
  EXPECT_FALSE(page->isFilterActive());
  EXPECT_EQ(table()->rowCount(), 0);
  EXPECT_FALSE(page->ui.m_filterLineEdit->isEnabled());
}

TEST_F(ResultsPageTest, AfterAScanTheFirstFolderIsShownAndRowsComeAShareAtATime)
{
  script.names[1] = numberedNames("many", 450);
  script.folder[1] = "many";
  open(WizardModeFiles);
  ASSERT_TRUE(waitForFinish());
  // No click needed: the first folder holding files is on show.
  QTreeWidgetItem *many = childNamed(tree()->topLevelItem(1), "many");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(tree()->currentFolderItem(), many);
  EXPECT_EQ(table()->rowCount(), 450);

  // A folder that grew by many files at once gets its rows over several
  // turns of the event loop, each a bounded share, all of them in the end.
  table()->setRowCount(0);
  // Called directly, this adds one share before it returns and leaves the remaining rows to later
  // turns of the event loop. That is why the count is compared with kRowsPerPass at once and with
  // 450 only after waiting.
  page->updateFileListInUI(QString(), 0, RdkFolderTreeWidget::folderIdOf(many));
  EXPECT_EQ(table()->rowCount(), RdkPageSelectFiles::kRowsPerPass);
  ASSERT_TRUE(QTest::qWaitFor([&] { return table()->rowCount() == 450; }));
  // The last row being the folder's last file shows that the shares were appended in folder order.
  EXPECT_EQ(rowRecords().last(), tree()->folderOf(many)->fileAt(449));
}

TEST_F(ResultsPageTest, LeavingAPageWithResultsAsksFirst)
{
  script.names[0] = numberedNames("kept", 3);
  open(WizardModeFiles);
  ASSERT_TRUE(waitForFinish());
  // The finished scan has already shown a box, so the question is recognised by one more than this
  // count.
  const int boxes = hooks.boxTexts().size();
  hooks.answers = {QMessageBox::Cancel};
  QTest::keyClick(wizard, Qt::Key_Escape);
  ASSERT_EQ(hooks.boxTexts().size(), boxes + 1);
  EXPECT_EQ(lastBox(), "The files found and your selection will be lost.\nAre you sure to leave?");
  ASSERT_FALSE(wizard.isNull());
  EXPECT_EQ(wizard->job().foundFiles.size(), 3);

  hooks.answers = {QMessageBox::Ok};
  QTest::keyClick(wizard, Qt::Key_Escape);
  // The wizard deletes itself some time after the leave is accepted, so its pointer turning null
  // has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, 10000));
}

TEST_F(ResultsPageTest, DeepScanIsOfferedOnlyAfterAFastFilesScan)
{
  // Each row after the first changes one condition of it: a deep scan already made, a saved result
  // loaded, another mode. Any one of them is enough to hide the button.
  const struct {
    int mode;
    quint8 deep;
    quint8 loaded;
    bool offered;
  } cases[] = {
      {WizardModeFiles, 0, 0, true},
      {WizardModeFiles, 1, 0, false},
      {WizardModeFiles, 0, 1, false},
      {WizardModePhotos, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << int(c.deep) << " " << int(c.loaded));
    wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnFilesRec.png"), QStringLiteral("Files Recovery"));
    wizard->setMode(c.mode);
    wizard->setDeepScan(c.deep);
    // Set by hand here because open() has no parameter for it, and it has to be known before the
    // page is shown.
    wizard->setLoadSavedResult(c.loaded);
    wizard->setSelectedVolume(wizard->volumes()->diskAt(0)->partitionAt(0));
    page = new RdkPageSelectFiles(wizard);
    wizard->addPage(page);
    wizard->show();
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(deepScanButton()->isVisible(), c.offered);
    close();
  }
}

TEST_F(ResultsPageTest, DeepScanRestartStartsFromNothing)
{
  script.names[0] = numberedNames("fast", 4);
  script.folder[0] = "found";
  script.names[1] = numberedNames("raw", 2);
  open(WizardModeFiles);
  ASSERT_TRUE(waitForFinish());
  ASSERT_TRUE(deepScanButton()->isVisible());
  QTreeWidgetItem *found = childNamed(tree()->topLevelItem(0), "found");
  clickFolder(found);
  tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // The tree's handler is called directly so that the tick spreads to the files below. Only the 4
  // files of the first engine lie under this item, so the 2 carved ones stay unticked.
  tree()->DirectotyChanged(tree()->topLevelItem(0), 0);
  ASSERT_EQ(wizard->job().checkedFiles.size(), 4);
  page->ui.m_filterLineEdit->setText("fast*");
  page->OnFilterApplyBtn();
  tick(7);

  // Declined: nothing changes.
  hooks.answers = {QDialog::Rejected};
  EXPECT_FALSE(page->OnPerformDeepScanBtn());
  EXPECT_EQ(wizard->deepScan(), 0);
  EXPECT_EQ(wizard->job().foundFiles.size(), 6);
  EXPECT_TRUE(page->isFilterActive());

  // The new names have to be in place before the restart, because it creates new engines and the
  // factory reads the script at that point. Different counts tell the second scan's files from the
  // first's.
  script.names[0] = numberedNames("deep", 3);
  script.names[1] = numberedNames("carved", 9);
  hooks.answers = {QDialog::Accepted};
  EXPECT_TRUE(page->OnPerformDeepScanBtn());
  EXPECT_EQ(wizard->deepScan(), 1);
  EXPECT_FALSE(deepScanButton()->isVisible());
  EXPECT_FALSE(page->isFilterActive());
  EXPECT_EQ(page->ui.m_usedTime->text(), "00:00:00");
  EXPECT_EQ(wizard->buttonText(QWizard::CancelButton), "&Cancel");
  EXPECT_TRUE(wizard->job().checkedFiles.isEmpty());
  EXPECT_EQ(tree()->currentFolderItem(), nullptr);
  EXPECT_TRUE(page->ui.m_stop->isEnabled());
  ASSERT_TRUE(waitForFinish());

  // 3 + 9 files of the new scan; had the 6 of the first stayed, this would be 18. The totals are
  // kept apart from the list, so they are checked separately.
  EXPECT_EQ(wizard->job().foundFiles.size(), 12);
  EXPECT_EQ(wizard->scanTotals().filesFound, 12u);
  ASSERT_EQ(tree()->topLevelItemCount(), 2);
  // The restart replaced the tree, so the item found earlier must not be used again. The folder
  // has the same name because only the file names in the script were changed.
  QTreeWidgetItem *again = childNamed(tree()->topLevelItem(0), "found");
  ASSERT_NE(again, nullptr);
  clickFolder(again);
  table()->sortItems(RdkFastTableWidget::NameColumn);
  EXPECT_EQ(rowNames(), numberedNames("deep", 3));
  EXPECT_FALSE(deepScanButton()->isVisible());
}

// Under the sanitizers: the tree is replaced while the worker is still
// appending rows to the table in thumbnail mode.
TEST_F(ResultsPageTest, RestartWhileRowsAreLoadingIsClean)
{
  script.names[0] = numberedNames("busy", 400);
  script.folder[0] = "busy";
  script.delayMs = 1;
  script.endless = true;
  open(WizardModeFiles);
  QTreeWidgetItem *busy = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    busy = tree()->topLevelItemCount() > 0 ? childNamed(tree()->topLevelItem(0), "busy") : nullptr;
    return busy != nullptr;
  }));
  page->ChangeFileListViewMode(1);
  clickFolder(busy);
  // Twenty rows out of 400 mean the table is filling but far from done, which is the moment the
  // restart has to survive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return table()->rowCount() >= 20; }));
  hooks.answers = {QDialog::Accepted};
  ASSERT_TRUE(page->OnPerformDeepScanBtn());
  EXPECT_EQ(table()->rowCount(), 0);
  // Lets the second scan get well under way, so that signals of both scans had the chance to meet
  // in the event queue.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->job().foundFiles.size() >= 30; }));
  // Pending signals of the first scan never reach the new tree.
  ASSERT_TRUE(deliverPostedEvents());
  // A late signal of the first scan would add an item whose folder belongs to the released tree.
  // Each top item's folder must therefore hang from the root the wizard holds now.
  for (int top = 0; top < tree()->topLevelItemCount(); top++)
    EXPECT_EQ(tree()->folderOf(tree()->topLevelItem(top))->parent, wizard->rootFolder());
  // The end of the scan the restart stopped stays with that scan: the new
  // one runs on without "Finish scanning!" and without a full bar.
  EXPECT_FALSE(hooks.boxTexts().contains("Finish scanning!"));
  EXPECT_LT(page->ui.progressBar->value(), page->ui.progressBar->maximum());
  EXPECT_TRUE(page->ui.m_stop->isEnabled());
}

TEST_F(ResultsPageTest, LeavingEmptiesTheViewBeforeTheTreeGoes)
{
  script.names[0] = numberedNames("kept", 5);
  script.folder[0] = "kept";
  open(WizardModeFiles);
  ASSERT_TRUE(waitForFinish());
  clickFolder(childNamed(tree()->topLevelItem(0), "kept"));
  page->ui.m_filterLineEdit->setText("kept*");
  page->OnFilterApplyBtn();
  ASSERT_EQ(table()->rowCount(), 5);
  bool viewEmptyWhileTreeAlive = false;
  // The wizard outlives this test's body and releases its job again as it
  // goes: the receiver goes with the body.
  QObject receiver;
  // The slot runs inside reject(), at the moment the signal is sent, and so sees the state between
  // the two steps: the root still exists, while rows, items and matches are gone. Rows and matches
  // hold plain pointers into the tree, so releasing the tree first would leave them dangling.
  QObject::connect(wizard, &RdkDataRecoveryWizard::jobReleasing, &receiver, [&] {
    viewEmptyWhileTreeAlive = wizard->rootFolder() != nullptr && table()->rowCount() == 0 &&
                              tree()->topLevelItemCount() == 0 && page->filterResults().isEmpty();
  });
  wizard->reject();
  EXPECT_TRUE(viewEmptyWhileTreeAlive);
  EXPECT_EQ(wizard->rootFolder(), nullptr);
}

TEST_F(ResultsPageTest, RecoverWantsTicksAndStopsARunningScanFirst)
{
  script.names[0] = numberedNames("raw", 3);
  script.endless = true;
  open(WizardModeFiles);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->job().foundFiles.size() == 3; }));

  hooks.answers = {QMessageBox::Cancel};
  // Declining the stop ends the recovery request too: no second box appears and the scan goes on.
  page->OnRecoverBtn();
  EXPECT_EQ(hooks.boxTexts(), QStringList("It's scanning deleted files.  Are you sure to stop?"));
  EXPECT_TRUE(worker()->isRunning());

  hooks.answers = {QMessageBox::Ok};
  page->OnRecoverBtn();
  // There is no wait in between: the handler returns only after the worker has ended, because the
  // ticked files are looked at after the scan is over.
  EXPECT_FALSE(worker()->isRunning());
  // The scan the user stopped says so on the page, not with "Finish scanning!".
  EXPECT_EQ(hooks.boxTexts().mid(1), QStringList({"It's scanning deleted files.  Are you sure to stop?",
                                                  "Please select the files or directories you want to recover."}));
  EXPECT_TRUE(page->ui.ProgressStepsDes->text().startsWith("Scanning was stopped.")) << page->ui.ProgressStepsDes->text().toStdString();
  EXPECT_TRUE(hooks.callsOf(UiCallKind::Dialog).isEmpty());

  // With a tick, the recovery dialog takes over.
  QTreeWidgetItem *raw = tree()->topLevelItem(0);
  // The script names no folder, so the three files lie directly under this top item, and ticking
  // it ticks all of them.
  raw->setCheckState(0, Qt::Checked);
  tree()->DirectotyChanged(raw, 0);
  ASSERT_EQ(wizard->job().checkedFiles.size(), 3);
  // The scan is over by now, so no question comes first and the dialog opens at once.
  page->OnRecoverBtn();
  ASSERT_EQ(hooks.callsOf(UiCallKind::Dialog).size(), 1);
  EXPECT_TRUE(hooks.callsOf(UiCallKind::Dialog).first().text.startsWith("RdkRecoveredResultDlg"));
}

TEST_F(ResultsPageTest, WaitDialogIsShownNotRunAndClosedByTheWorker)
{
  script.endless = true;
  open(WizardModeFiles);
  page->displayInitProgressDlg("Please wait while calculating sector size...", true);
  // Watches the dialog itself, so the test can tell a destroyed dialog from one that the page has
  // merely let go of.
  QPointer<QProgressDialog> dialog = page->waitDialog();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->labelText(), "Please wait while calculating sector size...");
  // A progress dialog with a maximum of 0 shows a busy indicator, as the length of the work is not
  // known.
  EXPECT_EQ(dialog->maximum(), 0);
  // A second request while the dialog is up keeps the existing one and does not stack another on
  // top.
  page->displayInitProgressDlg("again", true);
  EXPECT_EQ(page->waitDialog(), dialog.data());
  // The close comes queued, as from the worker.
  QMetaObject::invokeMethod(page, "displayInitProgressDlg", Qt::QueuedConnection, Q_ARG(QString, QString()),
                            Q_ARG(bool, false));
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
  EXPECT_EQ(page->waitDialog(), nullptr);
}

TEST_F(ResultsPageTest, PartitionSplashStaysUntilTheSearchEnds)
{
  // The first round searches, with nothing scripted to be found; the second pretends to load a
  // saved result, where there is no search and so no splash.
  for (quint8 loaded : {0, 1}) {
    SCOPED_TRACE(int(loaded));
    wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnPartLayoutRec.png"),
                                       QStringLiteral("Partition Recovery"));
    wizard->setMode(WizardModePartition);
    wizard->setLoadSavedResult(loaded);
    // Partition Recovery works on the whole disk, so the disk is selected here and not one of its
    // partitions.
    wizard->setSelectedVolume(wizard->volumes()->diskAt(0));
    page = new RdkPageSelectFiles(wizard);
    wizard->addPage(page);
    // The search's end comes queued: the splash is up until it is seen.
    wizard->show();
    EXPECT_EQ(page->partitionSplash() != nullptr, loaded == 0);
    if (page->partitionSplash() != nullptr) {
      EXPECT_TRUE(page->partitionSplash()->isVisible());
    }
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(page->partitionSplash(), nullptr);
    EXPECT_EQ(tree()->headerItem()->text(0), "Fake Disk");
    if (!loaded) {
      EXPECT_EQ(lastBox(), "Sorry!\nCould not find any lost partitions!");
    }
    close();
  }
}

class ResultsPageRealScanTest : public ResultsPageTest {
protected:
  // The base class and its fake engine factory are already built when this body runs. Replacing
  // the creator with an empty one is what makes the scans of these tests use the real engines.
  ResultsPageRealScanTest() { hooks.engines = RecoveryEngineCreator(); }
  // Files Recovery again, choosing the saved result's row of the volume page:
  // the page that shows it, once the worker has read it back.
  void reopenSavedResult()
  {
    hooks.volumeManagers = [] { return new FakeVolumeManager(); };
    wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnFilesRec.png"), QStringLiteral("Files Recovery"));
    wizard->setMode(WizardModeFiles);
    // All pages of the task are needed here, because the choice of the saved result is made on the
    // volume page and only next() leads from there to the results page.
    addTaskPages(wizard, nullptr);
    wizard->show();
    auto *volumes = static_cast<RdkPageSelectDiskAndPart *>(wizard->currentPage());
    ASSERT_EQ(volumes->ui.m_volumesTable->savedResultRow(), 0);
    volumes->ui.m_volumesTable->selectRow(0);
    wizard->next();
    page = qobject_cast<RdkPageSelectFiles *>(wizard->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitForFinish(120000));
    EXPECT_EQ(wizard->loadSavedResult(), 1);
  }
  // A fast Files Recovery scan of a small FAT image, run to its end.
  void scanFatImage(std::unique_ptr<ImageVolume> *image)
  {
    tskfixture::require_fixture_tools();
    const QString imagePath = QString::fromStdString(tskfixture::make_fat(scratch));
    *image = std::make_unique<ImageVolume>("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
    // The volume is handed back to the caller, because the wizard only points at it and the caller
    // has to close the wizard before releasing it.
    open(WizardModeFiles, 0, image->get());
    ASSERT_TRUE(waitForFinish(120000));
  }
  // The number of files below each top-level item of the tree.
  QList<int> filesPerTopItem() const
  {
    QList<int> counts;
    for (int top = 0; top < tree()->topLevelItemCount(); top++)
      counts << filesBelow(tree()->folderOf(tree()->topLevelItem(top)));
    return counts;
  }
};

TEST_F(ResultsPageRealScanTest, FastScanFillsThePageAndReopeningLoadsTheSavedResult)
{
  std::unique_ptr<ImageVolume> image;
  // A fatal failure inside the helper returns from the helper alone. This wrapper ends the test as
  // well, before it uses a page or an image that was never set up.
  ASSERT_NO_FATAL_FAILURE(scanFatImage(&image));
  EXPECT_EQ(lastBox(), "Finish scanning!");
  ASSERT_EQ(tree()->topLevelItemCount(), 2);
  EXPECT_TRUE(tree()->topLevelItem(0)->text(0).startsWith("File System"));
  QTreeWidgetItem *docs = childNamed(tree()->topLevelItem(0), "docs");
  ASSERT_NE(docs, nullptr);
  clickFolder(docs);
  table()->sortItems(RdkFastTableWidget::NameColumn);
  // FAT overwrites the first character of a deleted file's short name, so that character is lost
  // and "_" stands in its place.
  EXPECT_EQ(rowNames(), QStringList({"_.bin", "c.bin"}));
  const QList<int> scanned = filesPerTopItem();
  const quint64 found = wizard->scanTotals().filesFound;
  // The wizard's total has to agree with the files really present in the tree, counted below both
  // top items.
  EXPECT_EQ(found, quint64(scanned[0] + scanned[1]));
  EXPECT_GE(scanned[0], 5);
  EXPECT_TRUE(deepScanButton()->isVisible());
  const QString summary = page->ui.ProgressStepsDes->text();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("Scanning is finished. %1 files were found").arg(found)))
      << summary.toStdString();
  // The wizard goes first because it points at the image. With the image released as well, what
  // the page shows next can come only from the session file.
  close();
  image.reset();

  // The task again: the saved result comes back without a scan.
  reopenSavedResult();
  EXPECT_EQ(filesPerTopItem(), scanned);
  EXPECT_EQ(lastBox(), "Finish scanning!");
  // The saved totals must give the very same sentence, including the size, although no file was
  // looked for this time.
  EXPECT_EQ(page->ui.ProgressStepsDes->text(), summary);
  EXPECT_FALSE(deepScanButton()->isVisible());
  QTreeWidgetItem *reloaded = childNamed(tree()->topLevelItem(0), "docs");
  ASSERT_NE(reloaded, nullptr);
  clickFolder(reloaded);
  table()->sortItems(RdkFastTableWidget::NameColumn);
  EXPECT_EQ(rowNames(), QStringList({"_.bin", "c.bin"}));
}

// A saved result that lost part of its records is never shown as a finished
// scan of all it counts: the page says it is damaged and how much came back.
TEST_F(ResultsPageRealScanTest, ADamagedSavedResultSaysSo)
{
  std::unique_ptr<ImageVolume> image;
  ASSERT_NO_FATAL_FAILURE(scanFatImage(&image));
  const quint64 saved = wizard->scanTotals().filesFound;
  ASSERT_GE(saved, 5u);
  close();
  image.reset();
  const QString session = applicationFilePath(kFilesSessionFile);
  QFile file(session);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  file.close();
  // The second record's fields, from its path's terminating zero on.
  const int firstZero = whole.indexOf('\0', kSessionHeaderSize);
  // A record is a path, a zero, fixed fields and then a list of 8-byte entries, whose number
  // stands 37 bytes after the zero. The binary fields can contain zeros themselves, so the search
  // for the second path's end has to start behind the whole first record.
  const quint64 firstRuns = qFromLittleEndian<quint64>(whole.constData() + firstZero + 37);
  const int secondZero = whole.indexOf('\0', firstZero + kFoundFileFixedSize + static_cast<int>(firstRuns * 8));
  ASSERT_GT(secondZero, 0);

  // Both cases keep the header, and with it the number of files saved, so the loss can be noticed.
  // The second keeps the length too: secondZero + 1 bytes, then kFoundFileFixedSize - 9
  // overwritten ones, reach exactly the offset where the untouched rest begins.
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {
      {"cut in half", whole.left(kSessionHeaderSize + (whole.size() - kSessionHeaderSize) / 2)},
      {"random bytes over a record",
       whole.left(secondZero + 1) + QByteArray(kFoundFileFixedSize - 9, char(0xA7)) + whole.mid(secondZero + kFoundFileFixedSize - 8)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each round writes a full damaged copy made from the bytes read at the start, so the damage
    // of one case does not carry over into the next.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(c.bytes), c.bytes.size());
    file.close();
    // Forgets the boxes of the scan and of the previous round, so that exactly one warning can be
    // expected below.
    hooks.calls.clear();
    reopenSavedResult();
    const quint64 read = wizard->job().savedResult.filesRead;
    EXPECT_LT(read, saved);
    // The number the page reports has to match the files that can be found in the tree, not just a
    // counter of the reader.
    EXPECT_EQ(quint64(filesBelow(wizard->job().rootFolder.get())), read);
    const QString said = QStringLiteral("The saved result is damaged: only %1 of its %2 files could be read back.\n"
                                        "Scan the drive again to find them all.")
                             .arg(read)
                             .arg(saved);
    EXPECT_EQ(page->ui.ProgressStepsDes->text(), said);
    EXPECT_TRUE(hooks.callsOf(UiCallKind::Note).isEmpty()) << lastBox().toStdString();
    ASSERT_EQ(hooks.callsOf(UiCallKind::Warning).size(), 1);
    EXPECT_EQ(hooks.callsOf(UiCallKind::Warning).first().informative, said);
    EXPECT_NE(page->ui.progressBar->value(), page->ui.progressBar->maximum());
    close();
  }
}

TEST_F(ResultsPageRealScanTest, AStopKeepsWhatWasFound)
{
  tskfixture::require_fixture_tools();
  const std::string fat = tskfixture::make_fat(scratch);
  // Room behind the file system, so carving is still going when it is stopped.
  tskfixture::must_run("/usr/bin/truncate -s 256M " + fat);
  const QString imagePath = QString::fromStdString(fat);
  // The size is read after the file has been extended, so the volume spans the full 256 MB and not
  // only the file system at its start.
  ImageVolume image("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
  // The listing's first found file holds the worker (outside any read)
  // until the page has paused: it then stops at its next read, with the
  // carving of the whole image still ahead, however fast the machine.
  struct FirstFind {
    // The two semaphores form a handshake: the worker releases the first and waits on the second,
    // while the test waits on the first, pauses the page and then releases the second.
    QSemaphore found, paused;
    std::atomic<bool> seen{false};
  };
  // Shared because the lambdas in the hooks and on the engine keep a copy, which can outlive this
  // test's body.
  auto first = std::make_shared<FirstFind>();
  // The real engines are made as usual and only the listing one gets an extra slot, so the scan
  // differs from a normal one in timing alone.
  hooks.engines = RecoveryEngineCreator([first](int kind, Volume *volume, int slot) {
    const RecoveryEngineRoles made = newRecoveryEngineOfKind(kind, volume, slot);
    RecoveryEngine *engine = made.engine;
    // With a direct connection the slot runs in the thread that sends the signal, so acquire()
    // holds the scan itself. A queued one would let the scan run on.
    if (kind == RecoveryEngineKindListing)
      QObject::connect(
          engine, &RecoveryEngine::updateDirTree, engine,
          [first] {
            // exchange() returns the earlier value, so only the first signal waits. The second
            // semaphore is released just once, and a later wait on it would never end.
            if (first->seen.exchange(true))
              return;
            first->found.release();
            first->paused.acquire();
          },
          Qt::DirectConnection);
    return made;
  });
  open(WizardModeFiles, 0, &image);
  const bool found = first->found.tryAcquire(1, 60000);
  page->OnPauseBtn();
  // The worker is released before the assertion on found. If that assertion returned first, a
  // worker arriving late would block on the semaphore for good and the wizard could not be closed.
  first->paused.release();
  ASSERT_TRUE(found);
  ASSERT_GT(wizard->job().foundFiles.size(), 0);
  ASSERT_TRUE(worker()->isRunning());
  hooks.answers = {QMessageBox::Ok};
  ASSERT_TRUE(page->OnStopBtn());
  ASSERT_TRUE(waitForFinish(120000));
  EXPECT_NE(lastBox(), "Finish scanning!");
  EXPECT_TRUE(page->ui.ProgressStepsDes->text().startsWith("Scanning was stopped.")) << page->ui.ProgressStepsDes->text().toStdString();
  const int kept = wizard->job().foundFiles.size();
  EXPECT_EQ(wizard->scanTotals().filesFound, quint64(kept));
  // value() gives 0 for a top item that does not exist, so the sum also holds when the scan was
  // stopped before the second one appeared.
  EXPECT_EQ(filesPerTopItem().value(0) + filesPerTopItem().value(1), kept);

  // The session holds what was found when the scan stopped.
  VolumeDescriptor saved;
  ASSERT_TRUE(readVolumeDescriptor(applicationFilePath(kFilesSessionFile), &saved));
  EXPECT_EQ(saved.totals.filesFound, wizard->scanTotals().filesFound);
  EXPECT_TRUE(saved.totals.stopped);
  // A fresh root and registry take the records from the file, so the count below owes nothing to
  // the job still in memory.
  VFSDirNode root("fat.img", nullptr);
  FoundFileRegistry registry;
  ASSERT_TRUE(loadScanResults(applicationFilePath(kFilesSessionFile), &root, registry, {}));
  EXPECT_EQ(quint64(filesBelow(&root)), saved.totals.filesFound);
}

}  // namespace

// Partition Recovery of a disk whose table is gone, holding a FAT partition
// (read by its directory reader) and an ext2 one (listed by The Sleuth Kit):
// each partition's "File System" item shows that partition's own files,
// whatever engine listed them and in whatever order the items came.
TEST_F(ResultsPageRealScanTest, EachFoundPartitionShowsItsOwnFiles)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mke2fs");
  testsupport::TempDir fatDir, extDir, diskDir;
  const std::string fat = tskfixture::make_fat(fatDir);
  const std::string files = extDir.file("tree");
  tskfixture::must_run("/usr/bin/mkdir -p " + files + "/notes");
  testsupport::write_file(files + "/own.txt", std::string("a file of the ext2 partition\n"));
  testsupport::write_file(files + "/notes/n.bin", testsupport::random_bytes(6000, 9));
  const std::string ext = extDir.file("ext.img");
  // The -d option fills the new file system from a directory, so the image needs no mounting.
  tskfixture::must_run("/usr/sbin/mke2fs -q -t ext2 -b 1024 -d " + files + " " + ext + " 8M >/dev/null 2>&1");
  const std::string disk = tskfixture::make_disk(diskDir, {{fat, 0x0e}, {ext, 0x83}});
  // Zeroing the first 512 bytes wipes the partition table, so both partitions can be found only by
  // searching the disk for them.
  tskfixture::patch(disk, 0, std::vector<uint8_t>(512, 0));
  const QString diskPath = QString::fromStdString(disk);
  ownedVolume = std::make_unique<ImageVolume>("disk.img", diskPath, QFileInfo(diskPath).size(), 0, 512, 0, 1);

  wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnPartLayoutRec.png"),
                                     QStringLiteral("Partition Recovery"));
  wizard->setMode(WizardModePartition);
  wizard->setSelectedVolume(ownedVolume.get());
  page = new RdkPageSelectFiles(wizard);
  wizard->addPage(page);
  wizard->resize(900, 520);
  wizard->show();
  ASSERT_TRUE(waitForFinish(180000));

  // The rows follow the order of the top items. A file of one partition must be missing from the
  // other, which shows up a listing attached to the wrong partition even when both lists are
  // filled.
  const struct {
    const char *partition;
    QStringList own;
    QStringList other;
  } cases[] = {
      {"0 FAT16", {"b.txt"}, {"own.txt"}},
      {"1 ext2", {"own.txt"}, {"b.txt", "_.bin"}},
  };
  ASSERT_EQ(tree()->topLevelItemCount(), 2);
  for (int index = 0; index < 2; index++) {
    const auto &expected = cases[index];
    SCOPED_TRACE(expected.partition);
    QTreeWidgetItem *top = tree()->topLevelItem(index);
    EXPECT_TRUE(top->text(0).startsWith(expected.partition)) << top->text(0).toStdString();
    QTreeWidgetItem *listed = childNamed(top, "File System");
    ASSERT_NE(listed, nullptr);
    // The item names the folder of its own partition in the job's tree.
    {
      // The lock guards the tree while its folders are read. The inner block ends it before the
      // click, so it is not held while the page handles that event.
      QReadLocker lock(&wizard->job().tree.lock());
      const VFSDirNode *folder = tree()->folderOf(listed);
      ASSERT_NE(folder, nullptr);
      EXPECT_EQ(folder->parent, tree()->folderOf(top));
    }
    clickFolder(listed);
    const QStringList rows = rowNames();
    for (const QString &name : expected.own)
      EXPECT_TRUE(rows.contains(name)) << rows.join(",").toStdString();
    for (const QString &name : expected.other)
      EXPECT_FALSE(rows.contains(name)) << rows.join(",").toStdString();
  }
  // The ext2 partition's folder below its listed root is there too.
  EXPECT_NE(childNamed(childNamed(tree()->topLevelItem(1), "File System"), "notes"), nullptr);
}
