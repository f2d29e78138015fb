#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "engine/recovery_engine_table.h"
#include "engine/recovery_thread.h"
#include "engine/target_drive.h"
#include "engine/volume.h"
#include "gui/message_helper.h"
#include "gui/recovered_result_dialog.h"
#include "gui/recovery_wizard.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

constexpr int kOk = QMessageBox::Ok;
constexpr int kCancel = QMessageBox::Cancel;

class RecoveredResultDialogTest : public GuiTest {
protected:
  RecoveredResultDialogTest()
  {
    wizard = new RdkDataRecoveryWizard(":/Resources/BtnFilesRec.png", "Files Recovery");
    wizard->setMode(WizardModeFiles);
    source = wizard->volumes()->diskAt(0)->partitionAt(0);
    wizard->setSelectedVolume(source);
    job().rootFolder = std::make_unique<VFSDirNode>("sdz1:/", nullptr);
    docs = job().rootFolder->appendFolder("File System")->appendFolder("docs");
  }
  ~RecoveredResultDialogTest() override
  {
    wizard->cancelJobAndWait();
    delete wizard;
  }

  RecoveryJobContext &job() { return wizard->job(); }
  FakeVolumeManager *volumes() { return static_cast<FakeVolumeManager *>(wizard->volumes()); }
  FakeRecoveryEngine *engine(int slot) { return static_cast<FakeRecoveryEngine *>(job().engines.at(slot)); }

  void tick(const QString &name, quint64 size, int slot)
  {
    VFSFileNode *file = docs->appendFile(
        VFSFileNode(name, docs, 100, QDateTime(), size, 4096 * (docs->fileCount() + 1), quint8(slot), 0, nullptr, 0));
    job().checkedFiles.insert(file, file);
  }
  // Fakes of the factory made last.
  void makeEngines()
  {
    job().engines.setCreator(FakeEngineFactory::active());
    job().engines.create(RecoveryEngineKindListing, source, 0);
    job().engines.create(RecoveryEngineKindCarving, source, 1);
  }
  // A folder of the scratch space that exists.
  QString folder(const QString &name)
  {
    const QString path = appFile(name);
    QDir().mkpath(path);
    return path;
  }
  bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

  FakeEngineFactory engines;
  RdkDataRecoveryWizard *wizard = nullptr;
  Volume *source = nullptr;
  VFSDirNode *docs = nullptr;
};

TEST_F(RecoveredResultDialogTest, StartsChoosingWithTheTickedFilesCounted)
{
  tick("a.doc", 3ULL << 30, 0);
  tick("b.doc", 3ULL << 30, 1);
  RdkRecoveredResultDlg dialog(wizard);
  EXPECT_EQ(dialog.windowTitle(), "Recovery Session");
  EXPECT_EQ(dialog.width(), 520);
  EXPECT_EQ(dialog.ui.m_selectedFiles->text(), "2");
  // Summed in 64 bits: two files of 3 GiB.
  EXPECT_EQ(dialog.selectedTotalSize(), 6ULL << 30);
  EXPECT_EQ(dialog.ui.progressBar->maximum(), 10000);
  EXPECT_EQ(dialog.ui.progressBar->format(), "%v/%m");
  EXPECT_FALSE(dialog.ui.RecoverAndStopButton->isEnabled());
  EXPECT_FALSE(dialog.ui.BrowseFilesButton->isEnabled());
  EXPECT_FALSE(dialog.ui.Return2MenuButton->isEnabled());

  dialog.ui.DirectoryEdit->setText("x");
  EXPECT_TRUE(dialog.ui.RecoverAndStopButton->isEnabled());
  dialog.ui.DirectoryEdit->clear();
  EXPECT_FALSE(dialog.ui.RecoverAndStopButton->isEnabled());
}

TEST_F(RecoveredResultDialogTest, ProgressAddsEachFilesShareOfTheTotal)
{
  tick("a", 1000, 0);
  tick("b", 1000, 0);
  tick("c", 2000, 0);
  RdkRecoveredResultDlg dialog(wizard);
  dialog.updateRecProgressBar(1000, true);
  EXPECT_EQ(dialog.ui.progressBar->value(), 2500);
  // A piece of the next file moves the bar, and the finished file sets it
  // back to the exact sum.
  dialog.updateRecProgressBar(500, false);
  EXPECT_EQ(dialog.ui.progressBar->value(), 3750);
  dialog.updateRecProgressBar(1000, true);
  EXPECT_EQ(dialog.ui.progressBar->value(), 5000);
  dialog.updateRecProgressBar(2000, true);
  EXPECT_EQ(dialog.ui.progressBar->value(), 10000);
  EXPECT_EQ(dialog.ui.m_recoveredFiles->text(), "3");
  EXPECT_EQ(dialog.ui.m_recoveredSize->text(), RdkDRMessageHelper::sizeToText(4000, 2));

  // Files of 5 GiB: no wrap past 32 bits.
  job().checkedFiles.clear();
  tick("big1", 5ULL << 30, 0);
  tick("big2", 5ULL << 30, 0);
  RdkRecoveredResultDlg big(wizard);
  big.updateRecProgressBar(5ULL << 30, true);
  EXPECT_EQ(big.ui.progressBar->value(), 5000);
  EXPECT_EQ(big.ui.m_recoveredSize->text(), RdkDRMessageHelper::sizeToText(5ULL << 30, 2));

  // Only empty files ticked: the files themselves are counted.
  job().checkedFiles.clear();
  tick("empty1", 0, 0);
  tick("empty2", 0, 0);
  RdkRecoveredResultDlg empty(wizard);
  empty.updateRecProgressBar(0, true);
  EXPECT_EQ(empty.ui.progressBar->value(), 5000);
  empty.updateRecProgressBar(0, true);
  EXPECT_EQ(empty.ui.progressBar->value(), 10000);
}

// The worker's steps reach the dialog gathered: what it shows is what the
// same steps one by one would show.
TEST_F(RecoveredResultDialogTest, GatheredProgressShowsAsItsStepsWould)
{
  tick("a", 1000, 0);
  tick("b", 3000, 0);
  tick("c", 4000, 0);
  RdkRecoveredResultDlg single(wizard);
  RdkRecoveredResultDlg gathered(wizard);
  single.updateRecProgressBar(200, false);
  single.updateRecProgressBar(1000, true);
  single.updateRecProgressBar(3000, true);
  single.updateRecProgressBar(500, false);
  single.updateRecProgressBar(700, false);
  gathered.addRecoveryProgress(0, 0, 200);
  gathered.addRecoveryProgress(2, 4000, 500);
  gathered.addRecoveryProgress(0, 0, 700);
  for (RdkRecoveredResultDlg *dialog : {&single, &gathered}) {
    EXPECT_EQ(dialog->ui.progressBar->value(), 6500);
    EXPECT_EQ(dialog->ui.m_recoveredFiles->text(), "2");
    EXPECT_EQ(dialog->ui.m_recoveredSize->text(), RdkDRMessageHelper::sizeToText(4000, 2));
  }
}

// Shares are taken of the bytes written so far, never summed rounded down:
// files under a ten-thousandth of the whole each still move the bar.
TEST_F(RecoveredResultDialogTest, ManySmallFilesMoveTheBarWithoutLosingRemainders)
{
  const struct {
    const char *label;
    int files;
    int checkAfter;
    int expected;
  } cases[] = {
      {"three bytes, one each", 3, 3, 10000},
      {"three bytes, two written", 3, 2, 6666},
      {"more files than steps", 20000, 10000, 5000},
      {"more files than steps, all written", 20000, 20000, 10000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    job().checkedFiles.clear();
    for (int i = 0; i < c.files; i++)
      tick(QString("p%1.jpg").arg(i), 1, 1);
    RdkRecoveredResultDlg dialog(wizard);
    for (int i = 0; i < c.checkAfter; i++)
      dialog.updateRecProgressBar(1, true);
    EXPECT_EQ(dialog.ui.progressBar->value(), c.expected);
  }
}

TEST_F(RecoveredResultDialogTest, ARunGoesFromRecoverToStopToSelectOtherFiles)
{
  makeEngines();
  tick("a.doc", 1000, 0);
  tick("b.jpg", 3000, 1);
  // Permits a former recovery left must not carry over into this one.
  wizard->recoveryThread()->grantTargetPermits(2);
  RdkRecoveredResultDlg dialog(wizard);
  const QString typed = folder("out");
  dialog.ui.DirectoryEdit->setText(typed);
  QTest::mouseClick(dialog.ui.RecoverAndStopButton, Qt::LeftButton);
  EXPECT_EQ(dialog.targetFolder(), typed + "/");
  EXPECT_EQ(engine(0)->targetFolder(), typed + "/");
  EXPECT_EQ(engine(1)->targetFolder(), typed + "/");
  EXPECT_GT(wizard->recoveryThread()->targetFreeSpace(), 0u);
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));
  EXPECT_EQ(dialog.ui.progressBar->value(), 10000);
  EXPECT_EQ(dialog.ui.m_recoveredFiles->text(), "2");
  EXPECT_EQ(dialog.ui.RecoverAndStopButton->text(), "Select\nOther Files");
  EXPECT_TRUE(dialog.ui.BrowseFilesButton->isEnabled());
  EXPECT_EQ(engine(0)->recoveries + engine(1)->recoveries, 2);
  EXPECT_EQ(wizard->recoveryThread()->targetPermitsLeft(), 0);
  EXPECT_TRUE(hooks.boxTexts().isEmpty()) << hooks.boxTexts().join("|").toStdString();

  QTest::mouseClick(dialog.ui.BrowseFilesButton, Qt::LeftButton);
  ASSERT_EQ(hooks.callsOf(UiCallKind::Url).size(), 1);
  EXPECT_EQ(hooks.callsOf(UiCallKind::Url).at(0).url, QUrl::fromLocalFile(typed + "/DqRecoveredFiles"));

  // A second recovery of the same wizard starts again from the dialog.
  RdkRecoveredResultDlg again(wizard);
  again.ui.DirectoryEdit->setText(typed + "/");
  QTest::mouseClick(again.ui.RecoverAndStopButton, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return again.ui.Return2MenuButton->isEnabled(); }));
  EXPECT_EQ(engine(0)->recoveries + engine(1)->recoveries, 4);
}

TEST_F(RecoveredResultDialogTest, TheEndNamesFilesWithUnreadablePartsAndFilesNotWritten)
{
  makeEngines();
  tick("a.doc", 1000, 0);
  tick("b.jpg", 3000, 1);
  tick("c.txt", 100, 1);
  engine(0)->recoverUnreadable = true;
  engine(1)->recoverAnswer = false;
  RdkRecoveredResultDlg dialog(wizard);
  EXPECT_FALSE(dialog.ui.m_unreadableLabel->isVisibleTo(&dialog));
  const QString typed = folder("damaged");
  dialog.ui.DirectoryEdit->setText(typed);
  QTest::mouseClick(dialog.ui.RecoverAndStopButton, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));

  EXPECT_TRUE(dialog.ui.m_unreadableLabel->isVisibleTo(&dialog));
  const QString text = dialog.ui.m_unreadableLabel->text();
  const QString listPath = wizard->recoveryThread()->unreadableListPath();
  for (const QString &part : {QStringLiteral("1 sector(s) of the disk could not be read"),
                              QStringLiteral("1 file(s) hold parts the disk could not read"),
                              QStringLiteral("docs/a.doc"), QStringLiteral("2 file(s) could not be written"),
                              QStringLiteral("b.jpg"), QStringLiteral("c.txt"), listPath})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
  EXPECT_EQ(QFileInfo(listPath).absolutePath(), QFileInfo(typed).absoluteFilePath());
  QFile list(listPath);
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QString listed = QString::fromUtf8(list.readAll());
  EXPECT_TRUE(listed.contains("a.doc") && listed.contains("b.jpg") && listed.contains("c.txt")) << listed.toStdString();

  // The notes take room of their own: no text of the dialog is squeezed
  // below the height it needs.
  dialog.show();
  QApplication::processEvents();
  for (QLabel *label : dialog.findChildren<QLabel *>()) {
    if (!label->isVisible())
      continue;
    const int needed =
        label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
    EXPECT_GE(label->height(), needed) << label->objectName().toStdString();
  }
}

TEST_F(RecoveredResultDialogTest, ATypedFolderIsCheckedLikeAChosenOne)
{
  makeEngines();
  tick("a.doc", 1000, 0);
  const QString onSource = folder("mnt/data");
  volumes()->setOwner(onSource, source->parentDisk(), source);
  const struct {
    const char *label;
    QString typed;
    QList<int> answers;
    UiCallKind box;
    QString text;
  } cases[] = {
      {"relative", "out", {}, UiCallKind::Error, "Reason : \nWrong directory format!\nPlease check it!"},
      {"missing, not created", appFile("missing"), {kCancel}, UiCallKind::Question,
       "\nThe directory does not exist!\nWould you like to create it?"},
      {"on the scanned partition", onSource, {}, UiCallKind::Warning,
       "You can not write recovered files to source partition."},
      // Refused before anything is offered to be made there.
      {"missing, on the scanned partition", onSource + "/new", {}, UiCallKind::Warning,
       "You can not write recovered files to source partition."},
      {"pseudo file system", "/proc/recovered", {}, UiCallKind::Warning,
       "This Media is not writable! Please select another one."},
      {"below a file", appFile("a.doc/out"), {}, UiCallKind::Warning,
       "This Media is not writable! Please select another one."},
  };
  QFile blocking(appFile("a.doc"));
  ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
  blocking.close();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    hooks.calls.clear();
    hooks.answers = c.answers;
    RdkRecoveredResultDlg dialog(wizard);
    dialog.ui.DirectoryEdit->setText(c.typed);
    dialog.execRecoveryAction();
    ASSERT_FALSE(hooks.calls.isEmpty());
    EXPECT_EQ(hooks.calls.last().kind, c.box);
    // The one box of the case, and no question before a refusal.
    EXPECT_EQ(hooks.boxTexts(), QStringList({c.text}));
    // Still choosing: nothing started, the folder can still be changed.
    EXPECT_EQ(dialog.ui.RecoverAndStopButton->text(), "Recover");
    EXPECT_FALSE(dialog.ui.DirectoryEdit->isReadOnly());
    EXPECT_TRUE(dialog.targetFolder().isEmpty());
    EXPECT_FALSE(wizard->recoveryThread()->isRunning());
  }

  // A folder yet to be made is accepted once the user agrees; the engines make it.
  hooks.calls.clear();
  hooks.answers = {kOk};
  RdkRecoveredResultDlg dialog(wizard);
  dialog.ui.DirectoryEdit->setText(appFile("new/out"));
  dialog.execRecoveryAction();
  EXPECT_EQ(dialog.targetFolder(), appFile("new/out/"));
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));
}

// Runs `action` with the rights of an ordinary user: root may write
// anywhere, so a root process takes on the "nobody" user meanwhile.
bool asOrdinaryUser(const std::function<void()> &action)
{
  if (geteuid() != 0) {
    action();
    return true;
  }
  const struct passwd *nobody = getpwnam("nobody");
  if (nobody == nullptr || setegid(nobody->pw_gid) != 0)
    return false;
  if (seteuid(nobody->pw_uid) != 0) {
    setegid(0);
    return false;
  }
  action();
  const bool back = seteuid(0) == 0 && setegid(0) == 0;
  EXPECT_TRUE(back);
  return back;
}

// A folder the user may not write is refused before the recovery starts,
// typed or chosen, and no folder is offered to be made below it.
TEST_F(RecoveredResultDialogTest, AFolderTheUserCannotWriteIsRefusedBeforeTheStart)
{
  makeEngines();
  tick("a.doc", 1000, 0);
  // A folder only its owner may write, on a way everyone may pass.
  QTemporaryDir place(QDir::tempPath() + "/rights-XXXXXX");
  ASSERT_TRUE(place.isValid());
  const QString closed = place.filePath("closed");
  ASSERT_TRUE(QDir().mkdir(closed));
  const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(place.path(), readable | QFileDevice::WriteOwner));
  ASSERT_TRUE(QFile::setPermissions(closed, geteuid() == 0 ? readable | QFileDevice::WriteOwner : readable));
  const QString refusal = "This Media is not writable! Please select another one.";
  for (const QString &typed : {closed, closed + "/new/out"}) {
    SCOPED_TRACE(typed.toStdString());
    hooks.calls.clear();
    hooks.answers = {kOk};
    RdkRecoveredResultDlg dialog(wizard);
    dialog.ui.DirectoryEdit->setText(typed);
    ASSERT_TRUE(asOrdinaryUser([&] { dialog.execRecoveryAction(); }));
    EXPECT_EQ(hooks.boxTexts(), QStringList({refusal}));
    EXPECT_EQ(dialog.ui.RecoverAndStopButton->text(), "Recover");
    EXPECT_FALSE(wizard->recoveryThread()->isRunning());
  }

  // Chosen: the chooser opens again.
  hooks.calls.clear();
  const QString open = place.filePath("open");
  ASSERT_TRUE(QDir().mkdir(open));
  ASSERT_TRUE(QFile::setPermissions(open, readable | QFileDevice::WriteOwner | QFileDevice::WriteOther));
  hooks.paths = QStringList({closed, open});
  RdkRecoveredResultDlg dialog(wizard);
  ASSERT_TRUE(asOrdinaryUser([&] { dialog.displayDirSelectDlg(); }));
  EXPECT_EQ(hooks.callsOf(UiCallKind::Folder).size(), 2);
  EXPECT_EQ(hooks.boxTexts(), QStringList({refusal}));
  EXPECT_EQ(dialog.ui.DirectoryEdit->text(), open);
}

TEST_F(RecoveredResultDialogTest, TheChooserAsksAgainUntilTheFolderIsNotTheSource)
{
  const QString onSource = folder("mnt/data");
  const QString elsewhere = folder("usb");
  volumes()->setOwner(onSource, source->parentDisk(), source);
  hooks.paths = QStringList({onSource + "/sub", elsewhere});
  RdkRecoveredResultDlg dialog(wizard);
  QTest::mouseClick(dialog.ui.BrowseButton, Qt::LeftButton);
  EXPECT_EQ(hooks.callsOf(UiCallKind::Folder).size(), 2);
  EXPECT_EQ(hooks.callsOf(UiCallKind::Folder).at(0).text, "Please Select Directory");
  EXPECT_EQ(hooks.boxTexts(), QStringList({"You can not write recovered files to source partition."}));
  EXPECT_EQ(dialog.ui.DirectoryEdit->text(), elsewhere);
  EXPECT_GT(wizard->recoveryThread()->targetFreeSpace(), 0u);

  // Scanning a whole disk: any partition of that disk is refused.
  wizard->setSelectedVolume(source->parentDisk());
  hooks.calls.clear();
  hooks.paths = QStringList({onSource});
  QTest::mouseClick(dialog.ui.BrowseButton, Qt::LeftButton);
  EXPECT_EQ(hooks.boxTexts(), QStringList({"You can not write recovered files to source device."}));
  EXPECT_TRUE(dialog.ui.DirectoryEdit->text().isEmpty());
}

TEST_F(RecoveredResultDialogTest, DecliningAnotherFolderEndsTheRecoveryForEveryEngine)
{
  makeEngines();
  // More than any folder holds, in files of both engines.
  tick("huge.doc", 1ULL << 60, 0);
  tick("huge.jpg", 1ULL << 60, 1);
  const QString other = folder("other");
  // The first answer looks for another folder, which is too small too, and
  // then the user gives up.
  hooks.answers = {kOk, kCancel};
  hooks.paths = QStringList({other});
  // Permits left over from before would let the worker go on without waiting.
  wizard->recoveryThread()->grantTargetPermits(2);
  RdkRecoveredResultDlg dialog(wizard);
  dialog.ui.DirectoryEdit->setText(folder("out"));
  dialog.execRecoveryAction();
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));
  const QString question = "There is not enough space to store your recovered files in target folder!\n"
                           "Please select another partition larger than 100Mb.";
  EXPECT_EQ(hooks.boxTexts(), QStringList({question, question}));
  EXPECT_EQ(hooks.callsOf(UiCallKind::Folder).size(), 1);
  EXPECT_EQ(engine(0)->recoveries + engine(1)->recoveries, 0);
  EXPECT_EQ(dialog.targetFolder(), appFile("out/"));
  EXPECT_EQ(wizard->recoveryThread()->targetPermitsLeft(), 0);
  ASSERT_TRUE(wizard->recoveryThread()->wait(5000));
}

TEST_F(RecoveredResultDialogTest, AFolderWithRoomTakesOverTheRecovery)
{
  makeEngines();
  const QString other = folder("other");
  hooks.paths = QStringList({other});
  RdkRecoveredResultDlg dialog(wizard);
  dialog.ui.DirectoryEdit->setText(folder("full"));
  dialog.ReSelectTargetDirInRecDlg(1000);
  EXPECT_EQ(dialog.targetFolder(), other + "/");
  // The folder on show is the one the files now go to.
  EXPECT_EQ(dialog.ui.DirectoryEdit->text(), other);
  EXPECT_EQ(engine(1)->targetFolder(), other + "/");
  // Other tests write to the same file system meanwhile.
  EXPECT_NEAR(double(wizard->recoveryThread()->targetFreeSpace()), double(targetFreeBytes(other)), 1 << 26);
  EXPECT_EQ(wizard->recoveryThread()->targetPermitsLeft(), 1);
}

TEST_F(RecoveredResultDialogTest, StoppingAndClosingAskFirst)
{
  FakeEngineFactory slowEngines([](FakeRecoveryEngine *e) { e->workUntilCancelled = true; });
  makeEngines();
  tick("slow.doc", 1000, 0);
  tick("slow.jpg", 1000, 1);
  RdkRecoveredResultDlg dialog(wizard);
  dialog.ui.DirectoryEdit->setText(folder("out"));
  dialog.execRecoveryAction();
  EXPECT_EQ(dialog.ui.RecoverAndStopButton->text(), "Stop");
  EXPECT_TRUE(dialog.ui.DirectoryEdit->isReadOnly());
  EXPECT_FALSE(dialog.ui.BrowseButton->isEnabled());
  ASSERT_TRUE(waitFor([&] { return engine(0)->working || engine(1)->working; }));

  // Closing is refused unless the user agrees; stopping and Escape likewise.
  const QString question = "\nIt's recovering deleted files.\nAre you sure to stop?";
  hooks.answers = {kCancel, kCancel, kCancel};
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  EXPECT_FALSE(dialog.close());
  dialog.execRecoveryAction();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(hooks.boxTexts(), QStringList({question, question, question}));
  EXPECT_EQ(rejected.count(), 0);
  EXPECT_TRUE(wizard->recoveryThread()->isRunning());
  EXPECT_FALSE(wizard->recoveryThread()->isPaused());

  // Agreeing stops the copy in hand and every file after it.
  hooks.answers = {kOk};
  dialog.execRecoveryAction();
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));
  EXPECT_EQ(engine(0)->recoveries + engine(1)->recoveries, 1);
  // The copy cut short is not counted, and the bar stays where it stopped.
  EXPECT_EQ(dialog.ui.m_recoveredFiles->text(), "0");
  EXPECT_LT(dialog.ui.progressBar->value(), dialog.ui.progressBar->maximum());
  ASSERT_TRUE(wizard->recoveryThread()->wait(5000));
  hooks.calls.clear();
  EXPECT_TRUE(dialog.close());
  EXPECT_TRUE(hooks.calls.isEmpty());
}

// Escape, agreed to, stops the recovery; the dialog goes, and a request for
// another folder the worker sent meanwhile, which no one is left to answer,
// does not hold it for ever.
TEST_F(RecoveredResultDialogTest, ARequestForAnotherFolderWithNoDialogLeftEndsTheRecovery)
{
  makeEngines();
  tick("huge.jpg", 1ULL << 60, 1);
  std::atomic<bool> asked{false};
  QObject::connect(wizard->recoveryThread(), &RdkRecoveryThread::ReSelectTargetDirInThread, wizard,
                   [&] { asked = true; }, Qt::DirectConnection);
  {
    RdkRecoveredResultDlg dialog(wizard);
    dialog.ui.DirectoryEdit->setText(folder("out"));
    dialog.execRecoveryAction();
    // Waited for without handling events: the request is still on its way
    // to the dialog.
    for (int i = 0; i < 1000 && !asked; i++)
      QThread::msleep(10);
    ASSERT_TRUE(asked);
    hooks.answers = {kOk};
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(hooks.boxTexts(), QStringList({"\nIt's recovering deleted files.\nAre you sure to stop?"}));
    EXPECT_EQ(rejected.count(), 1);
  }
  EXPECT_TRUE(wizard->recoveryThread()->wait(5000));
  EXPECT_EQ(engine(1)->recoveries, 0);
}

// A write that finds the target full ends the recovery there: the files
// after it are not tried, and the end says the target is full and names
// what was not written.
TEST_F(RecoveredResultDialogTest, ATargetThatFillsEndsTheRecoveryAndSaysSo)
{
  makeEngines();
  tick("a.doc", 1000, 0);
  tick("b.jpg", 3000, 1);
  tick("c.doc", 100, 0);
  tick("d.jpg", 100, 1);
  engine(1)->recoverTargetFull = true;
  RdkRecoveredResultDlg dialog(wizard);
  dialog.ui.DirectoryEdit->setText(folder("full"));
  dialog.execRecoveryAction();
  ASSERT_TRUE(waitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }));
  // The ticked files are taken in the order of their records' addresses, so
  // how many the first engine wrote before the full write varies; what holds
  // is that nothing is tried after it and everything not written is listed.
  EXPECT_EQ(engine(1)->recoveries, 1);
  const int written = engine(0)->recoveries;
  ASSERT_LE(written, 2);
  QStringList unwritten = wizard->recoveryThread()->unwrittenFiles();
  EXPECT_EQ(unwritten.size(), 4 - written);
  for (const QString &name : {QStringLiteral("b.jpg"), QStringLiteral("d.jpg")})
    EXPECT_TRUE(unwritten.contains("/File System/docs/" + name)) << name.toStdString();
  const QString text = dialog.ui.m_unreadableLabel->text();
  for (const QString &part : {QStringLiteral("The target is full"),
                              QStringLiteral("%1 file(s) could not be written").arg(4 - written)})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
  // No finished bar for what was not written.
  EXPECT_EQ(dialog.ui.m_recoveredFiles->text(), QString::number(written));
  EXPECT_LT(dialog.ui.progressBar->value(), dialog.ui.progressBar->maximum());
  EXPECT_EQ(wizard->recoveryThread()->targetPermitsLeft(), 0);
}

}  // namespace
