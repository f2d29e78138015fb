// Renders every window with fake data and saves one PNG per window:
//   gui_gallery OUTPUT_FOLDER [LANGUAGE]
// LANGUAGE "ja" renders them all in Japanese, as a user who chose it sees them.
// Runs on the offscreen platform, or under a real X server (xvfb-run -a).
// A new window gets one function here and one line in the table below.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <functional>

#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/vfs_tree.h"
#include "engine/volume_manager.h"
#include "gui/about_dialog.h"
#include "gui/bug_report_dialog.h"
#include "gui/deep_scan_notifier.h"
#include "gui/file_table_widget.h"
#include "gui/folder_tree_widget.h"
#include "gui/language.h"
#include "gui/main_frame.h"
#include "gui/message_helper.h"
#include "gui/preview_dialog.h"
#include "gui/product_info.h"
#include "gui/recovered_result_dialog.h"
#include "gui/recovery_wizard.h"
#include "gui/select_disk_page.h"
#include "gui/select_files_page.h"
#include "gui/task_pages.h"
#include "gui/resource_bundle.h"
#include "tests/gui_kit/fake_engine.h"
#include "tests/gui_kit/pictures.h"
#include "tests/gui_kit/sanitizer_options.h"
#include "tests/gui_kit/fake_volumes.h"
#include "tests/gui_kit/scripted_ui_hooks.h"
#include "tests/support/test_support.h"

namespace {

// Named ahead of its definition because Scene takes a reference to it; a reference needs no
// complete type.
class Gallery;
using Scene = std::function<void(Gallery &)>;

// Shows each modal box for as long as it takes to photograph it.
class Gallery : public ScriptedUiHooks {
public:
  explicit Gallery(const QString &folder) : folder_(folder)
  {
    // The windows get the made-up standard machine, so the pictures do not depend on the disks of
    // the computer that runs this.
    volumeManagers = [] { return FakeVolumeManager::standard(); };
  }

  // Saves what the widget shows now under `name`.png.
  void shoot(QWidget *widget, const QString &name)
  {
    widget->show();
    // Handles the pending show, layout and paint events first, or the grab could catch a
    // half-built window.
    QApplication::processEvents();
    const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
    // A picture that can't be saved is counted and reported, and the run goes on with the next
    // one. Saving under a name already used replaces the earlier picture.
    if (widget->grab().save(path)) {
      std::printf("%s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
      failures++;
    }
  }

  // Never waits for a user: the base class sees the box first, then it is photographed, and the
  // caller gets Ok whatever buttons the box has.
  int execMessageBox(QMessageBox &box, UiBoxKind kind) override
  {
    ScriptedUiHooks::execMessageBox(box, kind);
    shoot(&box, pendingName_.isEmpty() ? QStringLiteral("box") : pendingName_);
    // A name serves one box only. A box nobody named goes to box.png instead of replacing the last
    // named picture.
    pendingName_.clear();
    return QMessageBox::Ok;
  }

  // The name the next box is saved under.
  void nameNextBox(const QString &name) { pendingName_ = name; }

  // Raised by shoot() and by scenes whose wait ran out; main() turns it into the exit status.
  int failures = 0;

private:
  QString folder_;
  // Empty when no name is waiting.
  QString pendingName_;
};

// Each helper call ends in Gallery::execMessageBox, so the name has to be set right before the
// call it belongs to.
void messageBoxes(Gallery &gallery)
{
  gallery.nameNextBox("message_note");
  RdkDRMessageHelper::showNote(QCoreApplication::translate("RdkPageSelectFiles", "Finish scanning!"));
  gallery.nameNextBox("message_warning");
  // The English text is the key of the translation lookup, double space included. With a changed
  // key Qt finds no entry and shows the text as it stands.
  RdkDRMessageHelper::showWarning(QCoreApplication::translate(
      "RecoveryEngine", "Partition integrity check  failed.\nAll files(deleted and normal files) will be displayed."));
  gallery.nameNextBox("message_error");
  RdkDRMessageHelper::showError(QCoreApplication::translate("ImageCreation", "Can't create file!"), "Permission denied");
  gallery.nameNextBox("message_question");
  RdkDRMessageHelper::askQuestion(QCoreApplication::translate("MainFrame", "Are you sure to exit Tarnbrook Data Recovery?"));
}

void mainWindow(Gallery &gallery)
{
  MainFrame frame;
  if (!frame.init())
    return;
  frame.resize(862, 592);
  gallery.shoot(&frame, "main_window");
  QEvent hover(QEvent::HoverEnter);
  // The hover event is handed over directly, as no pointer moves here. The cast reaches
  // eventFilter through QObject, where it is public, and the virtual call still runs an override
  // in MainFrame.
  static_cast<QObject &>(frame).eventFilter(frame.form().m_RecoverPartition, &hover);
  gallery.shoot(&frame, "main_window_hover_partition");
  frame.form().m_langs->setCurrentIndex(1);
  // Called by hand after the index is set, so the change of language does not hang on a signal
  // from the list.
  frame.onChangeLang(1);
  gallery.shoot(&frame, "main_window_japanese");
  // Back to the language of this run.
  const int saved = savedLanguageCode() == QLatin1String("ja") ? 1 : 0;
  frame.form().m_langs->setCurrentIndex(saved);
  frame.onChangeLang(saved);
  struct Task {
    // A pointer to the MainFrame method that opens the wizard, called on `frame` in the loop
    // below.
    void (MainFrame::*start)();
    const char *name;
  };
  const Task tasks[] = {{&MainFrame::onStartRecoverFiles, "wizard_files_volume_page"},
                        {&MainFrame::onStartRecoverPhotos, "wizard_photos_volume_page"},
                        {&MainFrame::onStartRecoverPartition, "wizard_partition_volume_page"},
                        {&MainFrame::onStartImageCreation, "wizard_image_creation_page"}};
  for (const Task &task : tasks) {
    (frame.*task.start)();
    RdkDataRecoveryWizard *wizard = frame.currentWizard();
    // A task that opened no wizard gets no picture, and the loop goes on with the next.
    if (wizard == nullptr)
      continue;
    // The cast is unchecked: a task may stand in the table only if the first page of its wizard is
    // an RdkPageSelectDiskAndPart.
    auto *page = static_cast<RdkPageSelectDiskAndPart *>(wizard->page(0));
    page->ui.m_volumesTable->selectRow(1);
    gallery.shoot(&frame, task.name);
    // Mode 0 is Files Recovery, the mode savedResult() sets too. Only this wizard is moved on to
    // its second page.
    if (wizard->mode() == 0) {
      wizard->next();
      gallery.shoot(&frame, "wizard_files_scan_mode_page");
    }
  }
  frame.currentWizard()->reject();
}

// Files Recovery with the saved result of an earlier scan as its first row.
void savedResult(Gallery &gallery)
{
  // The same standard machine that the hooks give the wizard, so the saved volume is one the
  // wizard also lists.
  FakeVolumeManager *machine = FakeVolumeManager::standard();
  // The session file has to be in the application folder before the wizard below fills its first
  // page.
  QFile session(applicationFilePath(kFilesSessionFile));
  if (session.open(QIODevice::WriteOnly))
    writeVolumeDescriptor(machine->diskAt(0)->partitionAt(0), &session, ScanSummary{120, 8, 1 << 20}, 0, 0, false);
  session.close();
  // Deleted only after the descriptor is written, since the partition is reached through this
  // machine.
  delete machine;
  RdkDataRecoveryWizard wizard(":/Resources/BtnFilesRec.png", QCoreApplication::translate("QObject", "Files Recovery"));
  wizard.setMode(0);
  addTaskPages(&wizard, nullptr);
  // Enters the first page, so the mode and the pages must be in place by now.
  wizard.restart();
  wizard.resize(820, 480);
  static_cast<RdkPageSelectDiskAndPart *>(wizard.page(0))->ui.m_volumesTable->selectRow(0);
  gallery.shoot(&wizard, "wizard_files_saved_result");
  // Keeps the saved scan out of the scenes that run after this one.
  QFile::remove(applicationFilePath(kFilesSessionFile));
}

// The dialogs are only shown, not executed, so no modal loop waits for an answer. Their contents
// are made-up values.
void dialogs(Gallery &gallery)
{
  RdkAboutDlg about(nullptr, savedLanguageCode() == QLatin1String("ja") ? kLanguageJapanese : kLanguageEnglish);
  gallery.shoot(&about, "about");
  RdkDeepScanNotifier notifier(nullptr, 1234);
  gallery.shoot(&notifier, "deep_scan_notifier");
  const fault_record fault{0xC0000005, 0x55d0c0de1234, 2, {0, 0}};
  RdkBugReportDialog report(nullptr, fault, QString());
  gallery.shoot(&report, "bug_report");
}

// Every picture of the bundle on one sheet, with its name.
void resourceSheet(Gallery &gallery)
{
  const QStringList names = QDir(QStringLiteral(":/Resources")).entryList(QDir::Files, QDir::Name);
  const int cell = 150;
  const int columns = 6;
  // The row count is rounded up: 13 names give (13 + 5) / 6 = 3 rows, a sheet of 900 by 450
  // pixels.
  QImage sheet(columns * cell, ((names.size() + columns - 1) / columns) * cell, QImage::Format_RGB32);
  sheet.fill(QColor(70, 80, 95));
  QPainter painter(&sheet);
  painter.setPen(Qt::white);
  for (int i = 0; i < names.size(); i++) {
    // Fills row by row: picture 8 lands in column 2 of row 1, at (300, 150).
    const QRect box((i % columns) * cell, (i / columns) * cell, cell, cell);
    QImage picture(QStringLiteral(":/Resources/") + names[i]);
    // Leaves 140 by 120 pixels for the picture and the rest for margins and the name. Smaller
    // pictures keep their size; one of 280 by 120 shrinks to 140 by 60.
    if (picture.width() > cell - 10 || picture.height() > cell - 30)
      picture = picture.scaled(cell - 10, cell - 30, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centred in the part above the name: a 60 by 40 picture starts 45 pixels from the left of its
    // cell and 44 from the top.
    painter.drawImage(box.x() + (cell - picture.width()) / 2, box.y() + 4 + (cell - 30 - picture.height()) / 2,
                      picture);
    painter.drawText(box.adjusted(2, cell - 24, -2, 0), Qt::AlignCenter, names[i]);
  }
  // The painter must let go of the sheet before the sheet is turned into a pixmap.
  painter.end();
  // shoot() takes a widget, so the sheet becomes the background of an empty one of exactly its
  // size.
  QWidget holder;
  holder.setFixedSize(sheet.size());
  holder.setAutoFillBackground(true);
  QPalette palette;
  palette.setBrush(QPalette::Window, QPixmap::fromImage(sheet));
  holder.setPalette(palette);
  gallery.shoot(&holder, "resources");
}

// The folder tree beside the file table over a made-up scan, in the list
// mode and in the thumbnail mode.
void scanResults(Gallery &gallery)
{
  // Declared before the splitter, so the nodes are destroyed after the widgets that show them.
  VFSDirNode root(QStringLiteral("C:/"), nullptr);
  VFSDirNode *listed = root.appendFolder(QStringLiteral("File System"));
  VFSDirNode *raw = root.appendFolder(QStringLiteral("Raw Files"));
  QSplitter view;
  view.resize(760, 420);
  // The splitter owns both widgets and lays them out in the order they are made: tree on the left,
  // table on the right.
  auto *tree = new RdkFolderTreeWidget(&view);
  auto *table = new RdkFastTableWidget(&view);
  tree->setFileTable(table);
  tree->setTree(&root.tree());
  tree->updateTopLevelItemNameInUI(QStringLiteral("File System"), listed->id());
  tree->updateTopLevelItemNameInUI(QStringLiteral("Raw Files"), raw->id());
  const QDateTime time = QDateTime::fromString(QStringLiteral("2024-03-05 14:07:09"), Qt::ISODate);
  auto addFiles = [&](VFSDirNode *folder, const QString &stem, int count, quint8 slot) {
    for (int index = 0; index < count; index++) {
      // Every third file, from index 0, has no date. The sizes grow eightfold and start again
      // after eight files: index 0 gives 900, index 1 gives 7200, index 7 gives 900 << 21 and
      // index 8 gives 900 again.
      VFSFileNode *file = folder->appendFile(VFSFileNode(stem.arg(index), folder, 100, index % 3 ? time.addDays(-index) : QDateTime(),
                                                         quint64(900) << (index * 3 % 24), 4096 * (index + 1), slot, 0, nullptr, 0));
      // Odd files are deleted and every fourth from 0 is checked, so no file is both.
      file->deleted = index % 2;
      file->checked = index % 4 == 0;
      tree->updateDirTreeInUI(folder->fullPath() + file->name, slot, folder->id());
    }
  };
  // Added before Documents, which makes it folder 0 of "File System" and Documents folder 1; the
  // lookup by position below counts on that.
  VFSDirNode *pictures = listed->appendFolder(QStringLiteral("Pictures"));
  // The angle brackets and the ampersand show in the picture whether a name with such characters
  // is drawn as it is written.
  addFiles(listed->appendFolder(QStringLiteral("Documents"))->appendFolder(QStringLiteral("<Reports & Notes>")),
           QStringLiteral("report-%1.txt"), 6, 0);
  addFiles(pictures, QStringLiteral("holiday-%1.jpg"), 8, 0);
  addFiles(raw->appendFolder(QStringLiteral("jpg")), QStringLiteral("f%1.jpg"), 12, 1);
  addFiles(raw->appendFolder(QStringLiteral("doc")), QStringLiteral("f%1.doc"), 3, 1);
  view.setSizes({260, 500});
  tree->expandAll();
  table->showFolderFiles(&root.tree(), listed->folderAt(1)->folderAt(0)->id());
  gallery.shoot(&view, "scan_results_list");
  // No mode is set here: the folder shown is all that changes between the two pictures.
  table->showFolderFiles(&root.tree(), pictures->id());
  gallery.shoot(&view, "scan_results_thumbnails");
}

// A made-up photo: sky, sun and hills, in the colours of `hue`.
QImage photo(int width, int height, int hue)
{
  // The pixels of a new QImage are not initialised, so the sky, which covers all of it, has to be
  // painted before the shapes.
  QImage picture(width, height, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
  // The hue wraps at 360: 350 gives 20 here. `hue` itself must be from 0 to 359.
  sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
  painter.fillRect(picture.rect(), sky);
  painter.setBrush(QColor(255, 220, 90));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(width * 0.75, height * 0.3), height * 0.12, height * 0.12);
  painter.setBrush(QColor::fromHsv((hue + 120) % 360, 160, 140));
  // The hills are ellipses centred below the lower edge, so only their tops show. At a height of
  // 100 this one is centred at 110 with a radius of 50 and rises to 60.
  painter.drawEllipse(QPointF(width * 0.3, height * 1.1), width * 0.6, height * 0.5);
  painter.setBrush(QColor::fromHsv((hue + 100) % 360, 180, 100));
  painter.drawEllipse(QPointF(width * 0.9, height * 1.2), width * 0.5, height * 0.55);
  return picture;
}

QByteArray jpeg(const QImage &picture)
{
  return encodedPicture(picture, "JPG", 90);
}

// The file table in thumbnail mode over a folder of carved pictures, one too
// large to read and one damaged, read through a fake engine.
void thumbnails(Gallery &gallery)
{
  FakeRecoveryEngine *engine = nullptr;
  // The callback hands out the engine when the table creates it, so `engine` is null until
  // create() below has run.
  FakeEngineFactory factory([&engine](FakeRecoveryEngine *made) { engine = made; });
  FoundFileRegistry registry;
  RecoveryEngineTable engines(registry);
  engines.setCreator(factory.creator());
  // The engine is made with slot 1, the slot the file nodes below carry.
  engines.create(RecoveryEngineKindCarving, nullptr, 1);
  VFSDirNode folder(QStringLiteral("Pictures-0000"), nullptr);
  const QSize sizes[] = {{640, 480}, {300, 150}, {480, 640}, {1024, 768}, {200, 200}, {800, 300}};
  const QDateTime time = QDateTime::fromString(QStringLiteral("2024-03-05 14:07:09"), Qt::ISODate);
  for (int i = 0; i < 8; i++) {
    // The files start 0x100000 bytes apart. The name is the start in units of 512 bytes: the
    // first, 0x100000 / 512, is f2048.jpg.
    const quint64 start = 0x100000 * quint64(i + 1);
    // The six sizes serve files 0 to 5. Files 6 and 7 get 3000 equal bytes, which are no JPEG.
    QByteArray bytes = i < 6 ? jpeg(photo(sizes[i].width(), sizes[i].height(), i * 50)) : QByteArray(3000, '\x33');
    quint64 size = bytes.size();
    if (i == 6)
      size = 0xC00000;  // larger than a thumbnail reads
    // Stored under the same start offset that the file node gets, which ties the node to its
    // bytes.
    engine->contents[start] = bytes;
    folder.appendFile(VFSFileNode(QStringLiteral("f%1.jpg").arg(start / 512), &folder, 100, time.addDays(-i), size, start, 1, 0,
                                  nullptr, 0));
  }
  RdkFastTableWidget table;
  table.setEngines(&engines);
  table.resize(520, 1215);
  table.showFolderFiles(&folder.tree(), folder.id());
  table.show();
  (void)QTest::qWaitFor(
      [&] {
        // Ready when every row has an icon, the too large and the damaged file included. The wait
        // keeps events running and ends after 20 seconds at the latest.
        for (int row = 0; row < table.rowCount(); row++)
          if (table.item(row, RdkFastTableWidget::NameColumn)->icon().isNull())
            return false;
        return true;
      },
      20000);
  gallery.shoot(&table, "file_table_thumbnails");
  // The table gives up its files before the engines they are read through are closed.
  table.releaseFiles();
  engines.closeAll();
}

// The preview of a picture, a text and some bytes in hex.
void previews(Gallery &gallery)
{
  const QByteArray picture = jpeg(photo(1600, 900, 200));
  RdkDlgPreview pictureView(nullptr, QStringLiteral("f2048.jpg"), picture.size(), RdkDlgPreview::PictureKind);
  pictureView.showPreview(picture.constData(), picture.size());
  gallery.shoot(&pictureView, "preview_picture");

  // The two escaped bytes are an e with an acute accent in UTF-8. The space after them also ends
  // the second escape, which would otherwise take in a following hex digit.
  const QByteArray text("[Setting]\nLanguage=31\n\n; recovered from the Raw Files folder\n"
                        "Caf\xC3\xA9 notes: a line long enough to need the scroll bar of the text view to be read whole\n");
  RdkDlgPreview textView(nullptr, QStringLiteral("notes.ini"), text.size(), RdkDlgPreview::TextKind);
  textView.showPreview(text.constData(), text.size());
  gallery.shoot(&textView, "preview_text");

  QByteArray bytes = picture.left(200);
  // The length is given because the data starts with a zero byte; without it the array would be
  // empty.
  bytes += QByteArray("\x00\x01 hello \x7F\xE9\xFF", 12);
  // The stated file size, 5000, is larger than the bytes handed over, as when only the start of a
  // file is shown.
  RdkDlgPreview hexView(nullptr, QStringLiteral("f4096.bin"), 5000, RdkDlgPreview::HexKind);
  hexView.showPreview(bytes.constData(), bytes.size());
  gallery.shoot(&hexView, "preview_hex");
}

// The results page over a made-up scan: while it runs, after it was
// stopped, and with a name filter applied.
void resultsPage(Gallery &gallery)
{
  FakeEngineFactory engines([](FakeRecoveryEngine *engine) {
    QStringList names;
    // Slot 0 finds 28 names and can finish by itself. Any other slot finds 40 and works until
    // cancelled, which keeps the page scanning for the first picture.
    if (engine->slot() == 0) {
      for (int index = 0; index < 14; index++)
        names << QStringLiteral("report-%1.docx").arg(index + 1) << QStringLiteral("photo-%1.jpg").arg(index + 1);
      engine->findFolder = QStringLiteral("Documents");
    } else {
      // The number is padded with zeros to 8 digits: index 0 gives f00001024.jpg and index 1 gives
      // f00001032.jpg.
      for (int index = 0; index < 40; index++)
        names << QStringLiteral("f%1.jpg").arg(index * 8 + 1024, 8, 10, QLatin1Char('0'));
      engine->findFolder = QStringLiteral("jpg");
      engine->workUntilCancelled = true;
    }
    engine->namesToFind = names;
  });
  RdkDataRecoveryWizard wizard(":/Resources/BtnFilesRec.png", QCoreApplication::translate("QObject", "Files Recovery"));
  wizard.setMode(0);
  // The wizard has no volume page here, so the choice is made for it before the results page is
  // added.
  wizard.setSelectedVolume(wizard.volumes()->diskAt(0)->partitionAt(0));
  auto *page = new RdkPageSelectFiles(&wizard);
  wizard.addPage(page);
  wizard.resize(900, 560);
  wizard.show();
  (void)QTest::qWaitFor([&] { return page->ui.m_dirList->topLevelItemCount() == 2; });
  // Leaves time for names still on their way after both top-level items have appeared.
  QTest::qWait(100);
  RdkFolderTreeWidget *tree = page->ui.m_dirList;
  tree->expandAll();
  QTreeWidgetItem *documents = tree->topLevelItem(0)->child(0);
  if (documents != nullptr) {
    // Needs the tree expanded, as an item under a closed parent has no rectangle. The rectangle is
    // in viewport coordinates, so the click goes to the viewport.
    const QRect rect = tree->visualItemRect(documents);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
  }
  // Ticks sent by hand move the page's clock on without real waiting; at one a second they make 1
  // minute 15.
  for (int second = 0; second < 75; second++) {
    QTimerEvent tick(page->clockTimerId());
    QCoreApplication::sendEvent(page, &tick);
  }
  // Set after the ticks, so that these made-up values are the last ones before the picture.
  page->updateProgressBarInUI(3480, true);
  page->updateRestTimeInUI(431);
  gallery.shoot(&wizard, "results_page_scanning");

  gallery.nameNextBox("results_page_stop_question");
  page->OnStopBtn();
  // Named before the wait, because the note comes up while the wait runs the event loop.
  gallery.nameNextBox("results_page_finished_note");
  (void)QTest::qWaitFor([&] { return !page->ui.m_stop->isEnabled(); });
  gallery.shoot(&wizard, "results_page_finished");
  // The file names end in a lower-case .jpg, so the picture also shows how the filter treats case.
  page->ui.m_filterLineEdit->setText(QStringLiteral("*photo*.JPG"));
  page->OnFilterApplyBtn();
  gallery.shoot(&wizard, "results_page_filtered");
  page->OnClearFilterBtn();
  wizard.reject();
}

// The recovery-target dialog while the user chooses, and after a recovery
// the user stopped.
void recoveryDialog(Gallery &gallery)
{
  // The recovery can't end by itself, so it is still running when the second press comes.
  FakeEngineFactory engines([](FakeRecoveryEngine *engine) { engine->workUntilCancelled = true; });
  RdkDataRecoveryWizard wizard(":/Resources/BtnFilesRec.png",
                               QCoreApplication::translate("QObject", "Files Recovery"));
  wizard.setMode(0);
  Volume *source = wizard.volumes()->diskAt(0)->partitionAt(0);
  wizard.setSelectedVolume(source);
  // Stands in for a scan: the job owns this tree, and the checked files below point into it.
  wizard.job().rootFolder = std::make_unique<VFSDirNode>(QStringLiteral("sdz1:/"), nullptr);
  VFSDirNode *docs = wizard.job().rootFolder->appendFolder(QStringLiteral("File System"))->appendFolder("Documents");
  for (int index = 0; index < 3; index++) {
    VFSFileNode *file = docs->appendFile(VFSFileNode(QStringLiteral("report-%1.docx").arg(index + 1), docs, 100,
                                                     QDateTime(), 150000, 4096 * (index + 1), 0, 0, nullptr, 0));
    wizard.job().checkedFiles.insert(file, file);
  }
  // Slot 0, as in the file nodes above; the engine must be there before the recovery starts.
  wizard.job().engines.create(RecoveryEngineKindListing, source, 0);
  RdkRecoveredResultDlg dialog(&wizard);
  testsupport::TempDir target;
  dialog.ui.DirectoryEdit->setText(QString::fromStdString(target.path()));
  gallery.shoot(&dialog, "recovery_dialog");
  // The same action starts and stops: this call begins the recovery, and the one after the short
  // wait brings up the stop question.
  dialog.execRecoveryAction();
  QTest::qWait(50);
  gallery.nameNextBox("recovery_dialog_stop_question");
  dialog.execRecoveryAction();
  // The button coming back on marks the end of the stopped recovery. If that takes over 10 seconds
  // the run counts a failure, but the picture is still taken.
  if (!QTest::qWaitFor([&] { return dialog.ui.Return2MenuButton->isEnabled(); }, 10000))
    gallery.failures++;
  gallery.shoot(&dialog, "recovery_dialog_stopped");
  // The thread has to end before the engines it works with are closed.
  wizard.recoveryThread()->wait();
  wizard.job().engines.closeAll();
}

}  // namespace

int main(int argc, char **argv)
{
  // QApplication chooses its platform when it is built, so these variables must be set before it.
  // A platform or display the caller has set is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Pictures of widgets need no OpenGL, nor the faults of a machine's GL driver.
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
    qputenv("QT_XCB_GL_INTEGRATION", "none");
  QApplication app(argc, argv);
  initResourceBundle();
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: gui_gallery OUTPUT_FOLDER [LANGUAGE]\n");
    // Wrong usage gives 2, to tell it from 1, which means that something failed in a scene.
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  // A temporary folder keeps the settings and session files of this run apart from a user's own.
  // It has to outlive the scenes.
  testsupport::TempDir appFolder;
  setApplicationFolder(QString::fromStdString(appFolder.path()));
  // Writes the setting as if the user had chosen Japanese, then loads the translation from that
  // choice, so the file must be closed first. Any other LANGUAGE leaves the default.
  if (argc == 3 && QByteArray(argv[2]) == "ja") {
    QFile settings(applicationFilePath(QStringLiteral("Setting.ini")));
    if (settings.open(QIODevice::WriteOnly))
      settings.write(QByteArray("[General]\nLanguage=") + QByteArray::number(kLanguageJapanese) + "\n");
    settings.close();
    installSavedTranslation(&app);
  }

  Gallery gallery(folder);
  const Scene scenes[] = {
      resourceSheet, messageBoxes, mainWindow, savedResult, dialogs,        scanResults,
      thumbnails,    previews,     resultsPage, recoveryDialog,
  };
  for (const Scene &scene : scenes)
    scene(gallery);
  // Forgets the folder before `appFolder` goes out of scope.
  setApplicationFolder(QString());
  return gallery.failures == 0 ? 0 : 1;
}
