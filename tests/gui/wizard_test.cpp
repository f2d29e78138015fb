/*
 * Checks the wizard around its pages: its starting state, its banner, the scan mode and above all
 * how it closes. reject() on an idle wizard releases its data at once; with a running worker it
 * pauses the job and asks, then either lets it go on or cancels it and waits. The object itself is
 * deleted later through the event loop, so closing tests hold a QPointer and wait for it to turn
 * null, while others own their wizard through unique_ptr.
 */
#include <QAbstractButton>
#include <QFontMetrics>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "engine/found_file_registry.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "gui/deep_scan_notifier.h"
#include "gui/recovery_wizard.h"
#include "gui/select_mode_page.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

class WizardTest : public GuiTest {
protected:
  RdkDataRecoveryWizard *newWizard(int mode)
  {
    auto *wizard = new RdkDataRecoveryWizard(":/Resources/BtnFilesRec.png", "Files Recovery");
    wizard->setMode(mode);
    return wizard;
  }
  // Starts a scan that runs until it is stopped.
  void startEndlessScan(RdkDataRecoveryWizard *wizard)
  {
    wizard->setSelectedVolume(wizard->volumes()->diskAt(0)->partitionAt(1));
    wizard->recoveryThread()->setMode(RecoveryThreadScan);
    wizard->recoveryThread()->start();
    // start() returns before the engine is at work, so both stages are polled: the pointer is set
    // when the engine is made, `working` only once its loop begins. The ASSERT ends just this
    // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanning.load() != nullptr && scanning.load()->working; }, 10000));
  }
  std::atomic<FakeRecoveryEngine *> scanning{nullptr};
  FakeEngineFactory engines{[this](FakeRecoveryEngine *engine) {
    engine->workUntilCancelled = true;
    scanning = engine;
  }};
};

TEST_F(WizardTest, StartsWithItsButtonsAndNoJob)
{
  std::unique_ptr<RdkDataRecoveryWizard> wizard(newWizard(5));
  EXPECT_EQ(wizard->mode(), 5);
  EXPECT_EQ(wizard->buttonText(QWizard::CustomButton2), "Can Not find your files?  Try Deep Scan.");
  EXPECT_EQ(wizard->buttonText(QWizard::CustomButton1), "&Recover");
  EXPECT_TRUE(wizard->button(QWizard::CustomButton1)->isHidden());
  EXPECT_TRUE(wizard->button(QWizard::CustomButton2)->isHidden());
  EXPECT_TRUE(wizard->testOption(QWizard::NoBackButtonOnLastPage));
  EXPECT_EQ(wizard->minimumHeight(), 400);
  EXPECT_NE(wizard->volumes(), nullptr);
  EXPECT_FALSE(wizard->recoveryThread()->isRunning());
}

TEST_F(WizardTest, BannerWordsFitAndAMissingPictureStillEnds)
{
  const QImage banner(":/Resources/WizardBanner.png");
  const QImage picture(":/Resources/BtnFilesRec.png");
  // The words may use the picture's width plus a quarter of what the banner has left: a 100-pixel
  // picture on a 500-pixel banner would allow 100 + 400 / 4 = 200. A single long word cannot be
  // broken, so its font has to shrink, whereas "Files Recovery" is measured here by its longer
  // word alone.
  const int limit = picture.width() + (banner.width() - picture.width()) / 4;
  QFont font;
  RdkWizardBase::paintBanner(":/Resources/BtnFilesRec.png", "Supercalifragilisticexpialidocious", &font);
  EXPECT_LT(font.pointSize(), 28);
  EXPECT_LE(QFontMetrics(font).horizontalAdvance("Supercalifragilisticexpialidocious"), limit);
  // Weight follows the size finally chosen, so a font shrunk to 20 points would have weight 77.
  EXPECT_EQ(font.weight(), font.pointSize() + 57);

  RdkWizardBase::paintBanner(":/Resources/BtnFilesRec.png", "Files Recovery", &font);
  EXPECT_LE(QFontMetrics(font).horizontalAdvance("Recovery"), limit);

  // No picture: the limit is a quarter of the banner, and the shrinking stops at one point.
  const QPixmap painted = RdkWizardBase::paintBanner(":/Resources/none.png", "Files Recovery", &font);
  EXPECT_GE(font.pointSize(), 1);
  EXPECT_EQ(painted.size(), banner.size());
}

TEST_F(WizardTest, LeavingAnIdleWizardReleasesEverythingAtOnce)
{
  QPointer<RdkDataRecoveryWizard> wizard = newWizard(0);
  QSignalSpy closing(wizard.data(), &RdkDataRecoveryWizard::beforeClose);
  VFSDirNode folder("x", nullptr);
  // The node belongs to the local folder, and the job's registry holds only a pointer to it, so
  // emptying the registry on close must leave the node alone.
  VFSFileNode *file = folder.appendFile(VFSFileNode("f", &folder, 100, QDateTime(), 1, 4096, 0, 0, nullptr, 0));
  wizard->job().foundFiles.insert(4096, file);
  wizard->reject();
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
  EXPECT_EQ(closing.count(), 1);
  EXPECT_EQ(wizard->volumes(), nullptr);
  EXPECT_EQ(wizard->job().foundFiles.size(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, 10000));
}

TEST_F(WizardTest, LeavingDuringAJobAsksWithTheJobPaused)
{
  QPointer<RdkDataRecoveryWizard> wizard = newWizard(0);
  ASSERT_NO_FATAL_FAILURE(startEndlessScan(wizard));
  RdkRecoveryThread *worker = wizard->recoveryThread();
  ASSERT_TRUE(worker->isRunning());
  QList<bool> heldWhileAsking;
  // Records the pause state while the box is up, which cannot be seen after reject() returns: by
  // then Cancel has already let the worker go on.
  hooks.whileShown = [&](const UiCall &) { heldWhileAsking.append(worker->isPaused()); };

  // Cancel: the job goes on, no longer paused.
  hooks.answers = QList<int>({QMessageBox::Cancel});
  wizard->reject();
  EXPECT_EQ(hooks.boxTexts(), QStringList("Are you sure to stop the current progress?"));
  EXPECT_EQ(heldWhileAsking, QList<bool>({true}));
  ASSERT_FALSE(wizard.isNull());
  EXPECT_TRUE(worker->isRunning());
  EXPECT_FALSE(worker->isPaused());

  // Ok: cancelled, waited for, and gone.
  hooks.answers = QList<int>({QMessageBox::Ok});
  QSignalSpy closing(wizard.data(), &RdkDataRecoveryWizard::beforeClose);
  wizard->reject();
  EXPECT_EQ(closing.count(), 1);
  EXPECT_FALSE(wizard->job().pause.isClosed());  // the worker is gone by now
  EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, 10000));
}

TEST_F(WizardTest, LeavingAPausedJobDoesNotPauseTwice)
{
  QPointer<RdkDataRecoveryWizard> wizard = newWizard(0);
  ASSERT_NO_FATAL_FAILURE(startEndlessScan(wizard));
  RdkRecoveryThread *worker = wizard->recoveryThread();
  // The pause was set before the question, so Cancel must leave it in place, unlike in the test
  // above, where the wizard set it and lifts it again. Ok has to get a paused worker to end, or
  // the wait for it would never finish.
  worker->Pause(true);
  hooks.answers = QList<int>({QMessageBox::Cancel});
  wizard->reject();
  EXPECT_TRUE(worker->isPaused());
  EXPECT_TRUE(worker->isRunning());

  hooks.answers = QList<int>({QMessageBox::Ok});
  wizard->reject();
  EXPECT_FALSE(wizard->job().pause.isClosed());
  EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, 10000));
}

TEST_F(WizardTest, ScanModeFollowsTheLastClickedButton)
{
  std::unique_ptr<RdkDataRecoveryWizard> wizard(newWizard(0));
  auto *page = new RdkPageSelectMode(wizard.get());
  wizard->addPage(page);
  // Neither button starts checked although deepScan() is already 0, so the value alone does not
  // tell whether the user has chosen.
  EXPECT_FALSE(page->ui.FastScanradioButton->isChecked());
  EXPECT_FALSE(page->ui.DeepScanradioButton->isChecked());
  EXPECT_EQ(wizard->deepScan(), 0);
  page->ui.DeepScanradioButton->click();
  EXPECT_EQ(wizard->deepScan(), 1);
  page->ui.FastScanradioButton->click();
  EXPECT_EQ(wizard->deepScan(), 0);
  page->ui.DeepScanradioButton->click();
  EXPECT_EQ(wizard->deepScan(), 1);
}

TEST_F(WizardTest, DeepScanOfferTellsTheCountAndClosingMeansNo)
{
  // The second count lies above 2^32 = 4,294,967,296; cut to 32 bits it would read 705,032,704.
  // Neither dialog is shown, so the two alerts counted below come from construction alone.
  for (quint64 count : {0ULL, 5000000000ULL}) {
    RdkDeepScanNotifier notifier(nullptr, count);
    EXPECT_EQ(notifier.ui.m_resultlabel->text(),
              QStringLiteral("Currently, %1 files were found on selected drive.").arg(count));
  }
  EXPECT_EQ(hooks.callsOf(UiCallKind::Alert).size(), 2);
  RdkDeepScanNotifier notifier(nullptr, 3);
  notifier.show();
  notifier.close();
  EXPECT_EQ(notifier.result(), QDialog::Rejected);
  notifier.ui.m_yes->click();
  EXPECT_EQ(notifier.result(), QDialog::Accepted);
}

}  // namespace
