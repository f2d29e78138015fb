// The whole program under a real X server, used as a new user would: each
// task from the main window through to recovered files, with a picture of
// the screen at every step. The recovered files are scored against the
// 36 files of Debian's forensics samples.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QThread>
#include <QTreeWidget>
#include <QWizard>

#include "engine/app_folder.h"
#include "engine/volume.h"
#include "gui/application_start.h"
#include "gui/main_frame.h"
#include "gui/recovered_result_dialog.h"
#include "gui/recovery_wizard.h"
#include "gui/volume_table_widget.h"
#include "tests/end_to_end/gui_driver.h"
#include "tests/gui_kit/sanitizer_options.h"
#include "tests/support/test_support.h"

namespace {

QByteArray md5Of(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Md5);
  hash.addData(&file);
  return hash.result();
}

QSet<QByteArray> md5sUnder(const QString &folder)
{
  QSet<QByteArray> sums;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    sums.insert(md5Of(it.next()));
  return sums;
}

// The 36 sample files, each with its bytes' digest, taken from the NTFS
// sample through The Sleuth Kit (Debian's own copies of the PNGs differ).
QHash<QByteArray, QString> sampleTruth(const testsupport::TempDir &scratch)
{
  QHash<QByteArray, QString> truth;
  const std::string ntfs = testsupport::forensics_sample("ntfs");
  if (ntfs.empty())
    return truth;
  const std::string out = scratch.file("truth");
  testsupport::run("/usr/bin/tsk_recover -e -o 2048 " + ntfs + " " + out + " >/dev/null");
  QDirIterator it(QString::fromStdString(out), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    truth.insert(md5Of(path), QFileInfo(path).fileName());
  }
  return truth;
}

// The sample files that some recovered file matches byte for byte.
QStringList scored(const QHash<QByteArray, QString> &truth, const QString &folder)
{
  const QSet<QByteArray> got = md5sUnder(folder);
  QStringList hits;
  for (auto it = truth.begin(); it != truth.end(); ++it)
    if (got.contains(it.key()))
      hits << it.value();
  hits.sort();
  return hits;
}

class EndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    vfatDisk = testsupport::forensics_sample("vfat");
    if (vfatDisk.empty())
      return;
    scratch = new testsupport::TempDir;
    // The FAT32 partition alone, as an image file the user opens.
    partitionImage = scratch->file("fat32-partition.dqd");
    testsupport::run("/usr/bin/dd if=" + vfatDisk + " of=" + partitionImage + " bs=512 skip=2048 2>/dev/null");
    // The whole disk with its partition table gone.
    blankedDisk = scratch->file("fat32-disk-no-mbr.dqd");
    testsupport::run("/usr/bin/cp " + vfatDisk + " " + blankedDisk + " && /usr/bin/dd if=/dev/zero of=" + blankedDisk +
                     " bs=512 count=1 conv=notrunc 2>/dev/null");
    truth = new QHash<QByteArray, QString>(sampleTruth(*scratch));
  }
  static void TearDownTestSuite()
  {
    delete truth;
    truth = nullptr;
    delete scratch;
    scratch = nullptr;
  }

  void SetUp() override
  {
    if (vfatDisk.empty())
      GTEST_SKIP() << "forensics-samples-vfat is not installed";
    ASSERT_EQ(truth->size(), 36);
  }

  QString target(const char *name) const { return QString::fromStdString(scratch->file(name)); }

  RdkDataRecoveryWizard *wizard() { return driver.find<RdkDataRecoveryWizard>(); }
  QAbstractButton *wizardButton(QWizard::WizardButton which)
  {
    QAbstractButton *button = nullptr;
    RdkDataRecoveryWizard *w = wizard();
    driver.onGui([&] { button = w != nullptr ? w->button(which) : nullptr; });
    return button;
  }
  void pressWizardButton(QWizard::WizardButton which)
  {
    QAbstractButton *button = wizardButton(which);
    ASSERT_TRUE(driver.waitFor([&] { return button->isVisible() && button->isEnabled(); }, 10000));
    driver.click(button);
  }

  // From the main window, opens a task and loads an image file on its volume page.
  void openTaskWithImage(const char *taskButton, const QString &image, const QString &step)
  {
    driver.shot(step + "-menu");
    driver.click(driver.find<QPushButton>(taskButton));
    ASSERT_TRUE(driver.waitFor([&] { return driver.find<QPushButton>("LoadImageButton") != nullptr; }, 10000));
    driver.shot(step + "-volume-page");
    driver.click(driver.find<QPushButton>("LoadImageButton"));
    ASSERT_TRUE(driver.chooseFile(step + "-image-chooser", image));
    QAbstractButton *next = wizardButton(QWizard::NextButton);
    ASSERT_TRUE(driver.waitFor([&] { return next->isEnabled(); }, 10000));
    driver.shot(step + "-image-loaded");
  }

  // Waits for the end of the scan, ticks every top folder, and recovers
  // into `folder` through the recovery-session dialog; back at the menu
  // afterwards.
  void recoverEverything(const QString &folder, const QString &step)
  {
    // Whatever the engines have to say on the way is read and closed.
    QStringList boxes;
    for (int i = 0; i < 10 && !boxes.contains("Finish scanning!"); i++) {
      boxes << driver.answerBox(QStringLiteral("%1-box-%2").arg(step).arg(i), QMessageBox::Ok, 300000);
      if (boxes.last().isEmpty())
        break;
    }
    ASSERT_EQ(boxes.last(), "Finish scanning!") << boxes.join('|').toStdString();
    std::printf("%s: boxes on the way: %s\n", qPrintable(step), qPrintable(boxes.join('|')));
    driver.shot(step + "-results");

    QTreeWidget *tree = driver.find<QTreeWidget>("m_dirList");
    ASSERT_NE(tree, nullptr);
    int tops = 0;
    driver.onGui([&] { tops = tree->topLevelItemCount(); });
    ASSERT_GT(tops, 0);
    for (int i = 0; i < tops; i++) {
      QTreeWidgetItem *item = nullptr;
      int folders = 0;
      driver.onGui([&] {
        item = tree->topLevelItem(i);
        folders = item->childCount();
      });
      // Carved files always lie in kind folders: a top folder without any
      // (no carved file at all) has nothing to tick.
      if (folders == 0)
        continue;
      driver.tick(tree, item);
      ASSERT_TRUE(driver.waitFor([&] { return item->checkState(0) == Qt::Checked; }, 10000));
    }
    RdkDataRecoveryWizard *w = wizard();
    int ticked = 0;
    driver.onGui([&] { ticked = w->job().checkedFiles.size(); });
    EXPECT_GT(ticked, 0);
    driver.shot(step + "-everything-ticked");

    pressWizardButton(QWizard::CustomButton1);
    RdkRecoveredResultDlg *dialog = driver.waitForModal<RdkRecoveredResultDlg>(10000);
    ASSERT_NE(dialog, nullptr);
    driver.shot(step + "-recovery-session");
    // A folder that does not exist yet: the dialog asks before it goes on.
    driver.type(dialog->ui.DirectoryEdit, folder);
    driver.shot(step + "-target-typed");
    driver.click(dialog->ui.RecoverAndStopButton);
    ASSERT_EQ(driver.answerBox(step + "-create-folder", QMessageBox::Ok, 10000),
              "\nThe directory does not exist!\nWould you like to create it?");
    ASSERT_TRUE(driver.waitFor([&] { return dialog->ui.Return2MenuButton->isEnabled(); }, 300000));
    QString recovered;
    driver.onGui([&] { recovered = dialog->ui.m_recoveredFiles->text(); });
    EXPECT_EQ(recovered, QString::number(ticked));
    driver.shot(step + "-recovery-finished");
    driver.click(dialog->ui.Return2MenuButton);
    ASSERT_TRUE(driver.waitFor([&] { return driver.find<QPushButton>("m_RecoverFiles") != nullptr; }, 10000));
  }

  // Recovers everything into a folder of its own and answers which sample
  // files came back byte for byte.
  QStringList recoverAndScore(const QString &step)
  {
    const QString out = target(qPrintable(step + "-out"));
    recoverEverything(out, step);
    if (HasFatalFailure())
      return QStringList();
    const QStringList hits = scored(*truth, out);
    std::printf("%s: %d/36 sample files recovered exactly: %s\n", qPrintable(step), int(hits.size()),
                qPrintable(hits.join(' ')));
    return hits;
  }

  // One numbering of the screenshots over every step of the run.
  static GuiDriver &driverOfRun()
  {
    static GuiDriver run{QStringLiteral(SCREENSHOT_DIR)};
    return run;
  }
  GuiDriver &driver = driverOfRun();

  static std::string vfatDisk;
  static std::string partitionImage;
  static std::string blankedDisk;
  static testsupport::TempDir *scratch;
  static QHash<QByteArray, QString> *truth;
};

std::string EndToEnd::vfatDisk;
std::string EndToEnd::partitionImage;
std::string EndToEnd::blankedDisk;
testsupport::TempDir *EndToEnd::scratch = nullptr;
QHash<QByteArray, QString> *EndToEnd::truth = nullptr;

TEST_F(EndToEnd, FilesRecoveryFastScanOfAPartitionImage)
{
  ASSERT_NO_FATAL_FAILURE(openTaskWithImage("m_RecoverFiles", QString::fromStdString(partitionImage), "files"));
  ASSERT_NO_FATAL_FAILURE(pressWizardButton(QWizard::NextButton));
  QRadioButton *fast = nullptr;
  ASSERT_TRUE(driver.waitFor([&] { return (fast = driver.find<QRadioButton>("FastScanradioButton")) != nullptr; }));
  // On its round mark: the widget is wider than its text.
  driver.clickAt(fast, QPoint(8, 16));
  ASSERT_TRUE(driver.waitFor([&] { return fast->isChecked(); }, 10000));
  driver.shot("files-scan-mode");
  ASSERT_NO_FATAL_FAILURE(pressWizardButton(QWizard::NextButton));
  const QStringList hits = recoverAndScore("files");
  ASSERT_FALSE(HasFatalFailure());
  // Every file whose folder still names it; the two entries past the first
  // cluster of a deleted folder are out of reach of the listing.
  EXPECT_GE(hits.size(), 34) << hits.join(' ').toStdString();
}

TEST_F(EndToEnd, PhotosRecoveryOfTheSameImage)
{
  ASSERT_NO_FATAL_FAILURE(openTaskWithImage("m_RecoverPhotos", QString::fromStdString(partitionImage), "photos"));
  ASSERT_NO_FATAL_FAILURE(pressWizardButton(QWizard::NextButton));
  const QStringList hits = recoverAndScore("photos");
  ASSERT_FALSE(HasFatalFailure());
  // The four JPEG pictures and the PNG the carver can end.
  EXPECT_GE(hits.size(), 5) << hits.join(' ').toStdString();
}

TEST_F(EndToEnd, PartitionRecoveryOfADiskWithoutItsTable)
{
  // The task offers disks only, so the wiped disk is attached as one.
  testsupport::LoopDevice loop(blankedDisk, 0);
  if (!loop.refused().empty())
    GTEST_SKIP() << loop.refused();
  const QString device = QString::fromStdString(loop.device());
  driver.shot("partition-menu");
  driver.click(driver.find<QPushButton>("m_RecoverPartition"));
  QPushButton *refresh = nullptr;
  ASSERT_TRUE(driver.waitFor([&] { return (refresh = driver.find<QPushButton>("RefreshButton")) != nullptr; }));
  driver.click(refresh);
  RdkDRVolumeTableWidget *table = driver.find<RdkDRVolumeTableWidget>("m_volumesTable");
  ASSERT_NE(table, nullptr);
  int row = -1;
  ASSERT_TRUE(driver.waitFor([&] {
    for (int r = 0; r < table->rowCount(); r++)
      if (table->volumeAt(r) != nullptr && table->volumeAt(r)->devicePath() == device)
        row = r;
    return row >= 0;
  }, 10000)) << "no row for " << loop.device();
  QPoint cell;
  driver.onGui([&] {
    table->scrollToItem(table->item(row, 0));
    cell = table->visualItemRect(table->item(row, 0)).center();
  });
  driver.clickAt(table->viewport(), cell);
  QAbstractButton *next = wizardButton(QWizard::NextButton);
  ASSERT_TRUE(driver.waitFor([&] { return next->isEnabled(); }, 10000));
  driver.shot("partition-disk-chosen");
  ASSERT_NO_FATAL_FAILURE(pressWizardButton(QWizard::NextButton));
  const QStringList hits = recoverAndScore("partition");
  ASSERT_FALSE(HasFatalFailure());
  // The deleted files of the partition it finds, listed by its FAT reader, and what carving adds.
  EXPECT_GE(hits.size(), 16) << hits.join(' ').toStdString();
}

}  // namespace

// The program's own start on the GUI thread; the tests drive it from a
// thread of their own and end the event loop when they are done.
int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // A desktop's own file chooser would not be the program's; the lock and
  // the session files go to a folder of this run.
  qunsetenv("XDG_CURRENT_DESKTOP");
  qunsetenv("DESKTOP_SESSION");
  // The window draws without OpenGL; loading the machine's GL driver would
  // only let that driver's own faults decide the result.
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
    qputenv("QT_XCB_GL_INTEGRATION", "none");
  testsupport::TempDir home;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home.path()));
  setApplicationFolder(QString::fromStdString(home.file("app")));
  QApplication app(argc, argv);
  MainFrame *window = startMainWindow();
  if (window == nullptr)
    return 1;
  int result = 1;
  QThread *tests = QThread::create([&] {
    result = RUN_ALL_TESTS();
    QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
  });
  tests->start();
  app.exec();
  tests->wait();
  delete tests;
  delete window;
  return result;
}
