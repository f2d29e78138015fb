// Every text of the window (the widgets, forms, the engines' messages and
// the fault names of the crash report) has a finished Japanese translation that keeps the text's placeholders.
// The sources are read again with lupdate, so a text added without its
// translation fails here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <QTranslator>
#include <QUrl>

#include "disk/tables/part_desc.h"
#include "engine/folder_names.h"
#include "engine/vfs_tree.h"
#include "engine/volume.h"
#include "gui/about_dialog.h"
#include "gui/bug_report_dialog.h"
#include "gui/language.h"
#include "gui/message_helper.h"
#include "gui/product_info.h"
#include "gui/volume_view_item.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

// One text of the translation file; `finished` stays false until its translation element has been
// read and judged.
struct Message {
  QString context;
  QString source;
  QString translation;
  bool finished = false;
};

// Walks the XML once, front to back, relying on the order of elements in a .ts file: a context's
// name comes before its messages, and each source before its translation. An entry joins the list
// only at its translation element, so a source without one would not be returned.
QList<Message> readMessages(const QString &path)
{
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QList<Message> messages;
  QXmlStreamReader xml(&file);
  QString context;
  Message current;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement())
      continue;
    if (xml.name() == QLatin1String("name")) {
      // The name stands once per context, so it is kept and applies to each message until the next
      // name element.
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      // Starting from a fresh Message keeps the previous text's translation and finished flag from
      // leaking into this one.
      current = Message();
      current.context = context;
      current.source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      const QString type = xml.attributes().value(QLatin1String("type")).toString();
      // A translation can hold child elements, such as plural forms; the default mode of
      // readElementText would raise an error on them, while this one joins their text.
      current.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      // A finished entry carries no type attribute; "unfinished" or any other type counts as not
      // done, and so does an empty translation.
      current.finished = type.isEmpty() && !current.translation.isEmpty();
      messages << current;
    }
  }
  // atEnd() is also true after a parse error, so without this check a broken file would pass as a
  // shorter list.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

// Collects the markers %1 to %9 as a set, so order and repeats don't matter: "%1 of %2" and "%2 /
// %1" give the same result. Only one digit is matched, so "%10" counts as "%1".
QSet<QString> placeholders(const QString &text)
{
  static const QRegularExpression pattern(QStringLiteral("%[1-9]"));
  QSet<QString> found;
  for (auto match = pattern.globalMatch(text); match.hasNext();)
    found.insert(match.next().captured());
  return found;
}

}  // namespace

TEST(Translation, EveryTextHasAFinishedJapaneseTranslation)
{
  const QString lupdate = QStringLiteral("/usr/bin/lupdate");
  if (!QFile::exists(lupdate))
    GTEST_SKIP() << "lupdate is not installed";
  const QString source = QStringLiteral(RDK_SOURCE_DIR);
  testsupport::TempDir scratch;
  // lupdate rewrites the file it is given, so it works on a copy and the source tree stays
  // unchanged.
  const QString refreshed = QString::fromStdString(scratch.path()) + QStringLiteral("/ja.ts");
  ASSERT_TRUE(QFile::copy(source + QStringLiteral("/resources/translations/gui_datarecovery_ja.ts"), refreshed));
  // QFile::copy carries the permissions over; a copy of a read-only file could not be updated by
  // lupdate.
  QFile::setPermissions(refreshed, QFile::ReadOwner | QFile::WriteOwner);

  // Every folder of the program, as scripts/update-translations.sh reads them.
  QStringList arguments{QStringLiteral("-silent"), QStringLiteral("-I"), source, QStringLiteral("-no-obsolete"),
                        QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-target-language"),
                        QStringLiteral("ja")};
  // With -no-obsolete, texts not found in these folders are dropped from the copy, so a folder
  // absent from this list would go unchecked without a failure.
  for (const char *folder : {"base", "carve", "disk", "engine", "gui", "platform"})
    arguments << source + QLatin1Char('/') + QLatin1String(folder);
  // What follows -ts is taken as a translation file, so the source folders have to come before it.
  arguments << QStringLiteral("-ts") << refreshed;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(lupdate, arguments);
  // False on a timeout and also when the process failed to start; the exit code means something
  // only after this.
  ASSERT_TRUE(process.waitForFinished(120000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();

  const QList<Message> messages = readMessages(refreshed);
  // An empty or nearly empty list would let the loop below pass without checking anything.
  EXPECT_GT(messages.size(), 100);
  QStringList missing;
  QStringList placeholderFaults;
  for (const Message &message : messages) {
    const QString where = message.context + QStringLiteral(": ") + message.source;
    // An unfinished text is reported once, as missing, and its placeholders are not compared.
    if (!message.finished)
      missing << where;
    else if (placeholders(message.source) != placeholders(message.translation))
      placeholderFaults << where;
  }
  EXPECT_TRUE(missing.isEmpty()) << "no finished Japanese for:\n" << missing.join('\n').toStdString();
  EXPECT_TRUE(placeholderFaults.isEmpty()) << "placeholders differ in:\n"
                                           << placeholderFaults.join('\n').toStdString();
}

using JapaneseWindows = GuiTest;

// With Japanese chosen in the settings: the crash report (its own process)
// speaks it too, the About box links the home page by its name, and the
// folders the engines make are named in it while those off the disk are not.
TEST_F(JapaneseWindows, SavedLanguageReachesEveryWindow)
{
  EXPECT_EQ(savedLanguageCode(), "en");
  QFile settings(appFile("Setting.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  // The settings must be written before the translator is installed, and that before the windows
  // are built, since the Japanese texts expected below depend on it.
  settings.write(QByteArray("[General]\nLanguage=") + QByteArray::number(kLanguageJapanese) + "\n");
  settings.close();
  EXPECT_EQ(savedLanguageCode(), "ja");
  QObject owner;
  QTranslator *japanese = installSavedTranslation(&owner);
  ASSERT_NE(japanese, nullptr);
  // Qt's own buttons and file choosers are not left in English.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("キャンセル"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QString::fromUtf8("ファイル名(&N):"));

  const fault_record fault{0xC0000005, 0x1234, 2, {0, 0}};
  RdkBugReportDialog report(nullptr, fault, appFile("report.txt"));
  EXPECT_EQ(report.windowTitle(), QString::fromUtf8("障害情報"));
  // The fault's name is the platform layer's, shown in the user's language.
  const QString reason = report.ui.m_textEdit->toPlainText().section('\n', 1, 1);
  // section() counts from 0, so this is the report's second line. Its label "Reason:" stays
  // English; only the fault's name is translated.
  EXPECT_TRUE(reason.startsWith(QString::fromUtf8("Reason: アクセス違反 "))) << reason.toStdString();
  // The prefix match above says nothing of the rest of the line, so English words left there are
  // looked for separately.
  EXPECT_FALSE(reason.contains(QLatin1String("Access Violation"))) << reason.toStdString();
  EXPECT_FALSE(reason.contains(QLatin1String("Read"))) << reason.toStdString();

  RdkAboutDlg about(nullptr, kLanguageJapanese);
  const QString home = QString::fromLatin1(kHomePageUrlJapanese);
  // The address is looked for in quotes, as a link target, and its host between tags, as the text
  // the user sees.
  EXPECT_TRUE(about.ui.label->text().contains(QStringLiteral("\"%1\"").arg(home)));
  EXPECT_TRUE(about.ui.label->text().contains(QStringLiteral(">%1<").arg(QUrl(home).host())))
      << about.ui.label->text().toStdString();
  EXPECT_FALSE(about.ui.label->text().contains('{'));

  // The same name stands in different places: "Raw Files" below the root or the partition is
  // translated, but below "File System" it counts as a folder off the disk and keeps its name.
  VFSDirNode root("img", nullptr);
  VFSDirNode *fileSystem = root.appendFolder("File System");
  VFSDirNode *raw = root.appendFolder("Raw Files");
  VFSDirNode *partition = root.appendFolder("/dev/sdz1");
  VFSDirNode *partitionRaw = partition->appendFolder("Raw Files");
  VFSDirNode *diskRaw = fileSystem->appendFolder("Raw Files");
  // The initialisers also append the remaining folders. Only the known part of a name changes, so
  // "Pictures (jpg)-0001" keeps its type and number, and an unknown name such as "xyz" is shown as
  // it is.
  const struct {
    VFSDirNode *folder;
    const char *shown;
  } folders[] = {
      {fileSystem, "ファイルシステム"},
      {raw, "RAW ファイル"},
      {raw->appendFolder("Pictures (jpg)"), "画像 (jpg)"},
      {raw->appendFolder("Pictures (jpg)-0001"), "画像 (jpg)-0001"},
      {raw->appendFolder("xyz"), "xyz"},
      {partitionRaw->appendFolder("Audios (mp3)"), "音声 (mp3)"},
      {partition, "/dev/sdz1"},
      {partitionRaw, "RAW ファイル"},
      {partition->appendFolder("File System"), "ファイルシステム"},
      {diskRaw, "Raw Files"},
      {diskRaw->appendFolder("Pictures (jpg)"), "Pictures (jpg)"},
  };
  for (const auto &folder : folders)
    EXPECT_EQ(shownFolderName(folder.folder), QString::fromUtf8(folder.shown)) << folder.shown;

  // The words the engine puts in a volume's row stay English underneath.
  const RdkVolumeViewItem unmounted("no label", kNoLetter, kNoLetter, 1000, 0, VolumePartition, nullptr);
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&unmounted), QString::fromUtf8("(ドライブ文字なし) [ラベルなし]"));
  // 300 << 20 is 314,572,800 and fits an int; from 2048 << 20 on, the shift would need a 64-bit
  // operand.
  DiskVolume readOnly("/dev/loop0", "/dev/loop0", 300 << 20, 512, 0, 1, PT_NONE, false);
  // Set before the row is made from the volume, as the row's name is expected to show it.
  readOnly.setReadOnly(true);
  const RdkVolumeViewItem readOnlyRow(&readOnly);
  EXPECT_EQ(RdkDRMessageHelper::volumeDisplayName(&readOnlyRow), QString::fromUtf8("ディスク /dev/loop0 (読み取り専用)"));
}
