/*
 * Checks how values and engine messages turn into what the user reads, and how message boxes are
 * built and answered. The text helpers are plain functions compared with tables of expected
 * strings. The box tests put hooks in the way of the modal run: scripted ones record a box and
 * give a queued answer, one variant runs the real box, and another inspects its labels. The engine
 * message test ties the boxes to the worker's pause gate, which has to be closed while a box that
 * asked for it is up and released afterwards.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <climits>

#include "disk/tables/part_desc.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "gui/engine_message.h"
#include "gui/message_helper.h"
#include "gui/volume_view_item.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

using MessageHelper = GuiTest;

TEST(MessageHelperTexts, SizesDurationsAndFileSystems)
{
  struct SizeCase {
    quint64 bytes;
    int precision;
    const char *text;
  };
  // The values sit on the edges of the units. The unit is chosen before rounding: 1048575 is below
  // 1 MB, so it stays in KB, and 1023.999 is printed as 1024.00 KB. TB is the largest unit, so the
  // greatest 64-bit number, 2^64 - 1, comes out as 2^24 TB.
  const SizeCase sizes[] = {
      {0, 2, "0.00 bytes"},          {1023, 2, "1023.00 bytes"}, {1024, 2, "1.00 KB"},
      {1048575, 2, "1024.00 KB"},    {1ULL << 20, 0, "1 MB"},    {3ULL << 30, 1, "3.0 GB"},
      {1ULL << 40, 1, "1.0 TB"},     {ULLONG_MAX, 2, "16777216.00 TB"},
  };
  for (const SizeCase &c : sizes)
    EXPECT_EQ(RdkDRMessageHelper::sizeToText(c.bytes, c.precision), QString::fromLatin1(c.text)) << c.bytes;

  EXPECT_EQ(RdkDRMessageHelper::secondsToText(0), "00:00:00");
  // 3661 is 3600 + 60 + 1. Hours are not wrapped into days: 360000 / 3600 gives 100, and the field
  // grows to three digits.
  EXPECT_EQ(RdkDRMessageHelper::secondsToText(3661), "01:01:01");
  EXPECT_EQ(RdkDRMessageHelper::secondsToText(360000), "100:00:00");

  const QStringList names = {"Invalid", "RAW", "FAT12", "FAT16", "FAT32", "NTFS", "RAW"};
  // A code beyond the known ones, here 26, reads as RAW just like 0; -1 has a name of its own.
  const int codes[] = {-1, 0, 1, 2, 3, 4, 26};
  for (int i = 0; i < names.size(); i++)
    EXPECT_EQ(RdkDRMessageHelper::fileSystemName(codes[i]), names[i]) << codes[i];
}

TEST(MessageHelperTexts, VolumeRows)
{
  // The number before the last argument selects the form of the name: 2 a disk, 1 a partition with
  // its label, 3 an image. The 9 fits none of them and gives an empty text, as a null item does.
  const RdkVolumeViewItem disk("WDC 1TB", "/dev/sda", QString(), 1ULL << 30, 0, 2, nullptr);
  const RdkVolumeViewItem unlabelled(QString(), "/dev/sda1", "sda1:/", 1000, 0, 1, nullptr);
  const RdkVolumeViewItem image("backup.dqd", "/tmp/backup.dqd", "/tmp/backup.dqd", 1000, 0, 3, nullptr);
  const RdkVolumeViewItem other("x", "y", "z", 1, 0, 9, nullptr);
  // A label read off a disk is shown as written, placeholders included.
  const RdkVolumeViewItem tricky("%2 and %1", "/dev/sdb1", "sdb1:/", 1, 0, 1, nullptr);

  // One name and no size (the size has its column); "(RO)" only for a medium that refuses writes.
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&disk), "Disk WDC 1TB");
  DiskVolume loop("/dev/loop0", "/dev/loop0", 300 << 20, 512, 0, 1, PT_NONE, false);
  for (bool readOnly : {false, true}) {
    loop.setReadOnly(readOnly);
    // A new row is made after each change of the flag, so the name is checked against the present
    // state of the volume.
    const RdkVolumeViewItem row(&loop);
    EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&row), readOnly ? "Disk /dev/loop0 (RO)" : "Disk /dev/loop0");
  }
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&unlabelled), "(sda1:/) [no label]");
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&image), "(backup.dqd)");
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&other), "");
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(nullptr), "");
  // With chained QString::arg calls, a label put in first would have its own %1 or %2 replaced by
  // the next argument. The label must come through unchanged.
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&tricky), "(sdb1:/) [%2 and %1]");
}

TEST_F(MessageHelper, BoxesHaveTheirLookAndPassTheAnswerOn)
{
  const int ok = QMessageBox::Ok;
  const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
  // One answer for each of the four calls below, in order. The helpers must return them as they
  // are.
  hooks.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Cancel};
  EXPECT_EQ(RdkDRMessageHelper::showNote("n"), QMessageBox::Ok);
  EXPECT_EQ(RdkDRMessageHelper::showWarning("w"), QMessageBox::Ok);
  EXPECT_EQ(RdkDRMessageHelper::showError("e", "the detail"), QMessageBox::Cancel);
  EXPECT_EQ(RdkDRMessageHelper::askQuestion("q"), QMessageBox::Cancel);

  struct Expected {
    UiCallKind kind;
    const char *title;
    const char *text;
    const char *informative;
    const char *detail;
    int buttons;
    int escape;
  };
  // The caller's message goes into the informative text, under a fixed heading; an error also puts
  // "Reason : " before it. Where Cancel is offered it is the escape answer, otherwise Ok is.
  const Expected expected[] = {
      {UiCallKind::Note, "Note!", "Please note:\t\t\t\t", "n", "", ok, QMessageBox::Ok},
      {UiCallKind::Warning, "Warning!", "Please note:\t\t\t\t", "w", "", ok, QMessageBox::Ok},
      {UiCallKind::Error, "Error!", "An Error has been detected.\t\t\t\t", "Reason : e", "the detail", okCancel,
       QMessageBox::Cancel},
      {UiCallKind::Question, "Note!", "Please note:\t\t\t\t", "q", "", okCancel, QMessageBox::Cancel},
  };
  // Every box first asks for the 5-second alert.
  ASSERT_EQ(hooks.calls.size(), 8);
  // Alerts and boxes alternate in the record, so box i has its alert at 2 * i and itself at 2 * i
  // + 1: the error box, i = 2, is found at 4 and 5.
  for (int i = 0; i < 4; i++) {
    const UiCall &alert = hooks.calls[2 * i];
    const UiCall &box = hooks.calls[2 * i + 1];
    const Expected &e = expected[i];
    EXPECT_EQ(alert.kind, UiCallKind::Alert);
    EXPECT_EQ(alert.text, "5000");
    EXPECT_EQ(box.kind, e.kind) << i;
    EXPECT_EQ(box.title, e.title) << i;
    EXPECT_EQ(box.text, e.text) << i;
    EXPECT_EQ(box.informative, e.informative) << i;
    EXPECT_EQ(box.detail, e.detail) << i;
    EXPECT_EQ(box.buttons, e.buttons) << i;
    EXPECT_EQ(box.defaultButton, int(QMessageBox::Ok)) << i;
    EXPECT_EQ(box.escapeButton, e.escape) << i;
  }
}

// The real modal run: closing the box by its window button gives the escape answer.
struct RealBoxHooks : ScriptedUiHooks {
  // Passes over the scripted answer and calls the base class, so that the box really runs its own
  // event loop.
  int execMessageBox(QMessageBox &box, UiBoxKind kind) override { return RdkUiHooks::execMessageBox(box, kind); }
};

// showBox blocks until its box is closed, so the closing must be queued first. The timer fires
// inside the box's own event loop, when the box is the active modal widget.
int answerWhenClosed(const std::function<int()> &showBox)
{
  QTimer::singleShot(0, [] {
    if (QWidget *box = QApplication::activeModalWidget())
      box->close();
  });
  return showBox();
}

TEST(MessageHelperModal, ClosingTheBoxGivesItsEscapeAnswer)
{
  RealBoxHooks hooks;
  // A note has no Cancel button, so closing it counts as Ok; the question and the error below give
  // Cancel.
  EXPECT_EQ(answerWhenClosed([] { return RdkDRMessageHelper::showNote("x"); }), QMessageBox::Ok);
  EXPECT_EQ(answerWhenClosed([] { return RdkDRMessageHelper::askQuestion("x"); }), QMessageBox::Cancel);
  EXPECT_EQ(answerWhenClosed([] { return RdkDRMessageHelper::showError("x", ""); }), QMessageBox::Cancel);
}

// A name read off a disk reaches the box inside the text: it is never taken as markup.
struct LabelFormatHooks : ScriptedUiHooks {
  QList<Qt::TextFormat> formats;
  int execMessageBox(QMessageBox &box, UiBoxKind) override
  {
    // Labels are picked by the markup in their text, so the icon and the fixed heading are left
    // out. The box is never run; Ok is returned at once.
    for (QLabel *label : box.findChildren<QLabel *>())
      if (label->text().contains(QLatin1String("<b>")))
        formats.append(label->textFormat());
    return QMessageBox::Ok;
  }
};

TEST(MessageHelperMarkup, NamesInTheTextAreShownAsWritten)
{
  LabelFormatHooks hooks;
  RdkDRMessageHelper::showNote(QStringLiteral("Sorry,couldn't load '<b>x.jpg</b>'."));
  RdkDRMessageHelper::showError(QStringLiteral("<b>bad</b>"), QString());
  // One label for each of the two boxes. The count matters: were no label found, the loop below
  // would pass without checking a thing.
  ASSERT_EQ(hooks.formats.size(), 2);
  for (Qt::TextFormat format : hooks.formats)
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(MessageHelper, EngineMessagesPickTheirBoxAndHoldTheWorkerWhileShown)
{
  // The worker is never started; it shares the context, so its pause gate can be watched from
  // here.
  RecoveryJobContext context;
  RdkRecoveryThread worker(&context);
  // While a box is up the job must be paused exactly when the message asked for it.
  QList<bool> gateHeld;
  // Runs while a box is up, the one moment at which the gate's state can be seen, since it is open
  // again when the call returns.
  hooks.whileShown = [&](const UiCall &) { gateHeld.append(context.pause.isClosed()); };

  const UiCallKind kinds[] = {UiCallKind::Note, UiCallKind::Warning, UiCallKind::Error, UiCallKind::Question};
  for (quint8 kind = 1; kind <= 4; kind++) {
    hooks.calls.clear();
    hooks.answers = {QMessageBox::Cancel};
    // Odd kinds ask for the pause, so kinds 1 to 4 must record true, false, true, false. Of the
    // list of texts, the first alone is shown.
    EXPECT_EQ(showEngineMessage(&worker, {"first", "ignored"}, kind, kind % 2 == 1, nullptr), QMessageBox::Cancel);
    const QList<UiCall> boxes = hooks.callsOf(kinds[kind - 1]);
    ASSERT_EQ(boxes.size(), 1) << int(kind);
    EXPECT_TRUE(boxes[0].informative.endsWith("first")) << int(kind);
    EXPECT_FALSE(worker.isPaused()) << int(kind);
  }
  EXPECT_EQ(gateHeld, QList<bool>({true, false, true, false}));

  // An unknown kind shows nothing, answers -1, and leaves no pause behind.
  hooks.calls.clear();
  EXPECT_EQ(showEngineMessage(&worker, {"x"}, 7, true, nullptr), -1);
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
  EXPECT_FALSE(context.pause.isClosed());

  // A worker the user paused already stays paused and is not locked twice.
  worker.Pause(true);
  // Dropped so that the list compared below holds the one box that follows.
  gateHeld.clear();
  EXPECT_EQ(showEngineMessage(&worker, {"x"}, 1, true, nullptr), QMessageBox::Ok);
  EXPECT_EQ(gateHeld, QList<bool>({true}));
  EXPECT_TRUE(worker.isPaused());
  // A single release must open the gate. Had the message closed it a second time, or reopened it
  // on return, this check or the one before would fail.
  worker.Pause(false);
  EXPECT_FALSE(context.pause.isClosed());
}

TEST_F(MessageHelper, FoldersAndAddresses)
{
  // The folder is the one set by the fixture, not that of the test program.
  EXPECT_EQ(RdkDRMessageHelper::appDirPath(), appFolder());
  EXPECT_TRUE(RdkDRMessageHelper::openUrl("https://example.org/help"));
  // The address goes to the hook, which records it, and must arrive there once and unchanged.
  const QList<UiCall> urls = hooks.callsOf(UiCallKind::Url);
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(urls[0].url, QUrl("https://example.org/help"));
}

}  // namespace
