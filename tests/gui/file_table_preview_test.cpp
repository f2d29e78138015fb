// The file table's thumbnails and its preview on a double click, over a
// fake engine and over the real worker carving an image that holds JPEGs.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QTest>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "gui/file_table_widget.h"
#include "gui/preview_dialog.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/gui_kit/pictures.h"

namespace {

// One flat colour, so that a test knows the colour of the thumbnail as well as its size.
QByteArray png(int width, int height, QColor color)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return encodedPicture(image, "PNG");
}

// What each preview dialog showed when it ran.
struct ShownPreview {
  int kind;
  QString tabText;
  QString text;
  // Stays the invalid QSize() unless the picture view has a scene with an item in it.
  QSize picture;
  QString dimensions;
};

// Copies what a preview shows at the moment it would run, since the test gets control back only
// after the double click is over. Other dialogs go to the scripted answer unrecorded.
class PreviewRecordingHooks : public ScriptedUiHooks {
public:
  int execDialog(QDialog &dialog) override
  {
    if (auto *preview = qobject_cast<RdkDlgPreview *>(&dialog)) {
      ShownPreview shown{preview->kind(), preview->ui.m_previewTabWidget->tabText(0),
                         preview->ui.m_textEdit->toPlainText(), QSize(), preview->ui.m_dimlabel->text()};
      // The first item is cast to a pixmap item without a check, so the picture scene has to hold
      // one in that place.
      if (QGraphicsScene *scene = preview->ui.m_picPreview->scene())
        if (!scene->items().isEmpty())
          shown.picture = static_cast<QGraphicsPixmapItem *>(scene->items().first())->pixmap().size();
      previews.append(shown);
    }
    return ScriptedUiHooks::execDialog(dialog);
  }
  QList<ShownPreview> previews;
};

class FileTablePreviewTest : public ::testing::Test {
protected:
  // The callback runs inside engines.create in the body below, after engine got its null
  // initialiser, so the pointer it stores is not overwritten and is ready for setScanEngine.
  FileTablePreviewTest() : factory([this](FakeRecoveryEngine *made) { engine = made; })
  {
    setApplicationFolder(QString::fromStdString(scratch.path()));
    // Has to come before create, which makes the fake engine through this creator.
    engines.setCreator(factory.creator());
    engines.create(RecoveryEngineKindCarving, nullptr, 1);
    table.setEngines(&engines);
    table.setScanEngine(engine);
  }
  ~FileTablePreviewTest() override
  {
    // Thumbnails may still be loading through the engine, so the table lets go of its files before
    // the engines close.
    table.releaseFiles();
    engines.closeAll();
    // The folder setting outlives the fixture; it is reset so that no later test keeps this
    // scratch folder.
    setApplicationFolder(QString());
  }

  // Each file gets its own start, 4096 for the first, 8192 for the second and so on, and the
  // contents are filed under it. Without contents the fake engine serves its pattern for that
  // start. The recorded size is independent of the contents' length, which lets a test make the
  // two disagree.
  VFSFileNode *add(const QString &name, quint64 size, const QByteArray &contents = QByteArray())
  {
    const quint64 start = 4096 * quint64(folder.fileCount() + 1);
    if (!contents.isNull())
      engine->contents[start] = contents;
    return folder.appendFile(VFSFileNode(name, &folder, 100, QDateTime(), size, start, 1, 0, nullptr, 0));
  }
  // Looks the row up by its name, as the table's order need not be the order of adding; -1 when no
  // row has it.
  int rowOf(const QString &name) const
  {
    for (int row = 0; row < table.rowCount(); row++)
      if (table.item(row, 1)->text() == name)
        return row;
    return -1;
  }
  // The icon a row shows once the loader has made it.
  QPixmap waitForIcon(int row)
  {
    // The event loop keeps turning during the wait, so the loader's results can come in. After 20
    // seconds a null pixmap is returned, which then fails the caller's comparison.
    if (!QTest::qWaitFor([&] { return !table.item(row, 1)->icon().isNull(); }, 20000))
      return QPixmap();
    const QIcon icon = table.item(row, 1)->icon();
    // Asks for the icon's own first size, so the pixmap comes back unscaled and its size can be
    // compared.
    return icon.isNull() ? QPixmap() : icon.pixmap(icon.availableSizes().value(0));
  }

  testsupport::TempDir scratch;
  PreviewRecordingHooks hooks;
  FakeEngineFactory factory;
  FakeRecoveryEngine *engine = nullptr;
  FoundFileRegistry registry;
  RecoveryEngineTable engines{registry};
  // The name matters: the table switches to thumbnails for it, so the tests of the list rename the
  // folder to Docs first.
  VFSDirNode folder{"My Pictures", nullptr};
  // Declared last and so destroyed first, while the folder and the engines it points to still
  // exist.
  RdkFastTableWidget table;
};

TEST_F(FileTablePreviewTest, ThumbnailModeShowsPicturesAndPlaceholders)
{
  const QByteArray wide = png(300, 150, Qt::red);
  add("wide.png", wide.size(), wide);
  add("small.png", 0, png(40, 30, Qt::green));  // a size the engine does not keep to
  // Holds a good picture, but its recorded size is one byte past 0xA00000, which is enough to get
  // the placeholder.
  add("big.jpg", 0xA00001, wide);
  add("junk.jpg", 500);
  table.resize(500, 700);
  table.show();
  table.showFolderFiles(&folder.tree(), folder.id());
  ASSERT_TRUE(table.isThumbnailMode());

  // Scaled to a width of 128 with its shape kept: 150 * 128 / 300 = 64.
  EXPECT_EQ(waitForIcon(rowOf("wide.png")).size(), QSize(128, 64));
  EXPECT_EQ(waitForIcon(rowOf("small.png")).toImage(), table.placeholder().toImage());  // size 0: nothing read
  for (const char *name : {"big.jpg", "junk.jpg"})
    EXPECT_EQ(waitForIcon(rowOf(name)).toImage(), table.placeholder().toImage()) << name;
  // Four rows but three reads, as small.png with its size of 0 is left out.
  EXPECT_EQ(engine->headReads, 3);

  table.onChangeToListMode();
  for (int row = 0; row < table.rowCount(); row++)
    EXPECT_TRUE(table.item(row, 1)->icon().isNull());
  EXPECT_EQ(table.thumbnailAdapter(), nullptr);
}

TEST_F(FileTablePreviewTest, PlaceholderPicture)
{
  const QImage picture = RdkFastTableWidget::notPreviewedPicture().toImage();
  EXPECT_EQ(picture.size(), QSize(128, 80));
  EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::black));
  const int frame = qGray(picture.pixel(2, 40));  // the grey frame, antialiased
  EXPECT_GT(frame, 40);
  EXPECT_LT(frame, 200);
  int white = 0;
  // Leaves out four pixels on each side, so the frame is not counted: x runs from 4 to 123 and y
  // from 4 to 75 in a picture of 128 by 80.
  for (int y = 4; y < 76; y++)
    for (int x = 4; x < 124; x++)
      white += qGray(picture.pixel(x, y)) > 200;
  EXPECT_GT(white, 50);  // the words' outlines
}

TEST_F(FileTablePreviewTest, DoubleClickPreviewsByKind)
{
  add("photo.png", 2000, png(800, 200, Qt::blue));
  add("notes.TXT", 11, "hello\nworld");
  add("data.bin", 20);
  add("broken.jpg", 30);
  folder.name = "Docs";
  table.showFolderFiles(&folder.tree(), folder.id());

  table.onRowDouleClick(rowOf("photo.png"), 1);
  table.onRowDouleClick(rowOf("notes.TXT"), 1);
  table.onRowDouleClick(rowOf("data.bin"), 1);
  table.onRowDouleClick(rowOf("broken.jpg"), 1);
  ASSERT_EQ(hooks.previews.size(), 4);
  EXPECT_EQ(hooks.previews[0].kind, RdkDlgPreview::PictureKind);
  // The shown picture is shrunk to a width of 600, 200 * 600 / 800 = 150, while the label keeps
  // the real dimensions.
  EXPECT_EQ(hooks.previews[0].picture, QSize(600, 150));
  EXPECT_EQ(hooks.previews[0].dimensions, "800 X 200");
  EXPECT_EQ(hooks.previews[1].kind, RdkDlgPreview::TextKind);
  EXPECT_EQ(hooks.previews[1].text, "hello\nworld");
  EXPECT_EQ(hooks.previews[2].kind, RdkDlgPreview::HexKind);
  // data.bin was added third, so its start is 4096 * 3, and the pattern for that start gives the
  // expected bytes.
  EXPECT_EQ(hooks.previews[2].text, RdkDlgPreview::hexText(FakeRecoveryEngine::pattern(4096 * 3, 20).constData(), 20));
  // A picture that does not decode: the note, then the same bytes in hex.
  EXPECT_EQ(hooks.previews[3].kind, RdkDlgPreview::HexKind);
  EXPECT_EQ(hooks.previews[3].tabText, "broken.jpg");
  EXPECT_EQ(hooks.previews[3].text, RdkDlgPreview::hexText(FakeRecoveryEngine::pattern(4096 * 4, 30).constData(), 30));
  EXPECT_EQ(hooks.boxTexts(), QStringList({"Sorry,couldn't load 'broken.jpg'.\nMaybe it's corrupted!"}));
}

TEST_F(FileTablePreviewTest, PreviewReadsAtMostTenMegabytes)
{
  add("exact.bin", 0xA00000);
  add("over.bin", 0xA00001);
  // Thirty bytes of a PNG do not decode, so this one falls back to hex as well.
  add("short.png", 5000, png(10, 10, Qt::white).left(30));  // the engine gives less than the size
  folder.name = "Docs";
  table.showFolderFiles(&folder.tree(), folder.id());

  // 0xA00000 is the largest size previewed without a word; the next file is one byte longer and
  // brings up the box.
  table.onRowDouleClick(rowOf("exact.bin"), 1);
  EXPECT_EQ(engine->lastHeadLimit, 0xA00000u);
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
  table.onRowDouleClick(rowOf("over.bin"), 1);
  EXPECT_EQ(engine->lastHeadLimit, 0xA00000u);
  EXPECT_EQ(hooks.boxTexts(), QStringList({"Could not preview the file larger than 10MBytes!\nFirst 10MB will be previewed!"}));
  ASSERT_EQ(hooks.previews.size(), 2);
  // The hex text stops at 3200 lines, far short of the ten megabytes read.
  EXPECT_EQ(hooks.previews[1].text.count('\n'), 3200);

  table.onRowDouleClick(rowOf("short.png"), 1);
  ASSERT_EQ(hooks.previews.size(), 3);
  EXPECT_EQ(hooks.previews[2].text.count('\n'), 2);  // the 30 bytes read, not 5000

  // Without a scan engine nothing is read.
  table.setScanEngine(nullptr);
  const int reads = engine->headReads;
  table.onRowDouleClick(0, 1);
  EXPECT_EQ(engine->headReads, reads);
}

// The tree can go once the table let go of it, while thumbnails still load.
TEST_F(FileTablePreviewTest, ReleaseFilesWhileThumbnailsLoad)
{
  // On the heap, so that the test can delete it while the table lives on.
  auto *many = new VFSDirNode("Pictures", nullptr);
  const QByteArray picture = png(640, 480, Qt::darkCyan);
  for (int i = 0; i < 300; i++) {
    const quint64 start = 4096 * quint64(i + 1);
    engine->contents[start] = picture;
    many->appendFile(VFSFileNode(QString("p%1.png").arg(i), many, 100, QDateTime(), picture.size(), start, 1, 0, nullptr, 0));
  }
  table.resize(400, 2000);
  table.show();
  table.showFolderFiles(&many->tree(), many->id());
  // Waits for a third read, so that loading is under way when the release comes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return engine->headReads > 2; }, 10000));
  // Has to come before the delete, as the loader works from the records of this tree.
  table.releaseFiles();
  delete many;
  EXPECT_EQ(table.rowCount(), 0);

  // The next folder's thumbnail comes after whatever of the old one was
  // under way; it is its own, and nothing of the old folder is read after
  // the release (the sanitizers watch the records that went).
  const int reads = engine->headReads;
  const QByteArray wide = png(300, 150, Qt::red);
  add("wide.png", wide.size(), wide);
  table.showFolderFiles(&folder.tree(), folder.id());
  const QPixmap icon = waitForIcon(0);
  EXPECT_EQ(icon.size(), QSize(128, 64));
  const QColor middle = icon.toImage().pixelColor(64, 32);
  // Wide bounds are enough here: the old folder's pictures are dark cyan, which has no red.
  EXPECT_TRUE(middle.red() > 200 && middle.green() < 50 && middle.blue() < 50) << middle.name().toStdString();
  EXPECT_EQ(engine->headReads, reads + 1);
}

// The real worker carves an image holding three JPEGs; the table shows a
// thumbnail of each and the preview shows the picture.
TEST(FileTableOverCarving, ThumbnailsAndPreviewOfCarvedPictures)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/bin/cjpeg");
  testsupport::TempDir scratch;
  setApplicationFolder(QString::fromStdString(scratch.path()));
  PreviewRecordingHooks hooks;
  const QSize sizes[] = {{160, 120}, {300, 200}, {90, 140}};
  std::vector<uint8_t> image(4 << 20, 0);
  for (int i = 0; i < 3; i++) {
    const std::string ppm = scratch.file("in.ppm");
    const std::string jpg = scratch.file("p" + std::to_string(i) + ".jpg");
    testsupport::write_file(ppm, scanfixture::gradientPpm(sizes[i].width(), sizes[i].height()));
    tskfixture::must_run("/usr/bin/cjpeg -outfile " + jpg + " " + ppm);
    const std::vector<uint8_t> bytes = testsupport::read_file(jpg);
    // The pictures go to 0x40000, 0x80000 and 0xC0000 with zeros between them. Each has to stay
    // below 0x40000 bytes, or the next one would overwrite its end.
    std::copy(bytes.begin(), bytes.end(), image.begin() + (i + 1) * 0x40000);
  }
  const std::string imagePath = scratch.file("photos.dd");
  testsupport::write_file(imagePath, image);

  ImageVolume volume("photos.dd", QString::fromStdString(imagePath), image.size(), 0, 512, 0, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModePhotos;
  {
    // The thread object lives in its own block, so it is gone before the results are read.
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadScan);
    thread.start();
    ASSERT_TRUE(thread.wait(120000));
  }
  ASSERT_TRUE(job.rootFolder);
  // A depth-first walk with its own stack. It stops at the first folder whose first file ends in
  // .jpg; other files are not looked at.
  std::vector<VFSDirNode *> pending = {job.rootFolder.get()};
  VFSDirNode *pictures = nullptr;
  while (!pending.empty() && !pictures) {
    VFSDirNode *folder = pending.back();
    pending.pop_back();
    if (folder->fileCount() > 0 && folder->fileAt(0)->name.endsWith(".jpg"))
      pictures = folder;
    for (int i = 0; i < folder->folderCount(); i++)
      pending.push_back(folder->folderAt(i));
  }
  ASSERT_NE(pictures, nullptr);
  ASSERT_EQ(pictures->fileCount(), 3);
  {
    RdkFastTableWidget table;
    table.setEngines(&job.engines);
    // The engine that carved the pictures is found through the slot kept in the file's record.
    table.setScanEngine(job.engines.at(pictures->fileAt(0)->engineSlot));
    table.resize(500, 600);
    table.show();
    table.showFolderFiles(&pictures->tree(), pictures->id());
    table.onChangeToThumbnailMode();
    QList<QSize> thumbnails;
    for (int row = 0; row < table.rowCount(); row++) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !table.item(row, 1)->icon().isNull(); }, 20000));
      const QIcon icon = table.item(row, 1)->icon();
      thumbnails << icon.availableSizes().value(0);
    }
    // Each picture fits into 128 by 128 with fractions dropped: 160 x 120 gives 128 x 96, 300 x
    // 200 gives 128 x 85 (85.3), and 90 x 140 gives 82 x 128 (82.3).
    QList<QSize> expected = {{128, 96}, {128, 85}, {82, 128}};
    // The order of the rows is not fixed, so both lists are sorted. The key ranks by width, then
    // height, which holds as long as heights stay below 1000.
    std::sort(thumbnails.begin(), thumbnails.end(), [](QSize a, QSize b) { return a.width() * 1000 + a.height() < b.width() * 1000 + b.height(); });
    std::sort(expected.begin(), expected.end(), [](QSize a, QSize b) { return a.width() * 1000 + a.height() < b.width() * 1000 + b.height(); });
    EXPECT_EQ(thumbnails, expected);

    // Moves the rows after their thumbnails were made; a double click still has to find the file
    // of its row.
    table.sortItems(RdkFastTableWidget::SizeColumn);
    for (int row = 0; row < table.rowCount(); row++)
      table.onRowDouleClick(row, 1);
    ASSERT_EQ(hooks.previews.size(), 3);
    QStringList dimensions;
    for (const ShownPreview &shown : hooks.previews) {
      EXPECT_EQ(shown.kind, RdkDlgPreview::PictureKind);
      dimensions << shown.dimensions;
    }
    // Sorted as text, so 90 comes last, after 160 and 300.
    dimensions.sort();
    EXPECT_EQ(dimensions, QStringList({"160 X 120", "300 X 200", "90 X 140"}));
    // The table lets go of the files and is destroyed at the end of this block, before the engines
    // close.
    table.releaseFiles();
  }
  job.engines.closeAll();
  setApplicationFolder(QString());
}

}  // namespace
