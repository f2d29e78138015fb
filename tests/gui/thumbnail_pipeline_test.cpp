#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/volume.h"
#include "gui/adapter_apply_thread.h"
#include "gui/dynamic_file_loader.h"
#include "gui/picture_decode.h"
#include "gui/stream_buffer_adapter.h"
#include "gui/thumbnail_adapter.h"
#include "gui/thumbnail_requests.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/gui_kit/pictures.h"

namespace {

// A picture with detail, so its encoding is not trivially short.
QImage gradient(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
  return image;
}

StreamRecord bytesRecord(const QByteArray &data, int tag)
{
  StreamRecord record;
  record.tag = tag;
  record.data = data;
  return record;
}

// The thumbnail the transform makes of `data`, decoded again; null when it made none.
QImage thumbnailOf(const QByteArray &data, const QString &maximum = QString())
{
  RdkGetThumbnailAdapter transform;
  if (!maximum.isEmpty())
    transform.configure("THUMBNAIL_MAX_SIZE", maximum);
  StreamRecord out;
  const int produced = transform.transform(out, bytesRecord(data, 7));
  EXPECT_EQ(produced, out.data.size());
  EXPECT_EQ(out.tag, 7);
  EXPECT_EQ(out.transformed, 1);
  return out.data.isEmpty() ? QImage() : QImage::fromData(out.data, "JPG");
}

TEST(ThumbnailTransform, SizeTable)
{
  const struct {
    QSize picture;
    const char *maximum;
    QSize thumbnail;
  } cases[] = {
      {{300, 150}, "", {128, 64}},  {{150, 300}, "", {64, 128}},   {{100, 80}, "", {100, 80}},
      {{128, 128}, "", {128, 128}}, {{129, 129}, "", {128, 128}}, {{300, 150}, "64", {64, 32}},
      {{1000, 2}, "", {128, 1}},    {{3, 900}, "", {1, 128}},
  };
  for (const auto &c : cases) {
    const QImage thumbnail = thumbnailOf(encodedPicture(gradient(c.picture.width(), c.picture.height()), "PNG"), c.maximum);
    EXPECT_EQ(thumbnail.size(), c.thumbnail) << c.picture.width() << "x" << c.picture.height() << " " << c.maximum;
  }
}

// Every picture kind the preview patterns name, told by content alone.
TEST(ThumbnailTransform, PictureFormats)
{
  for (const char *format : {"PNG", "JPG", "BMP", "ICO", "TIFF"}) {
    const QByteArray bytes = encodedPicture(gradient(240, 120), format);
    ASSERT_FALSE(bytes.isEmpty()) << format << ": no writer for it here";
    EXPECT_EQ(thumbnailOf(bytes).size(), QSize(128, 64)) << format;
  }
}

TEST(ThumbnailTransform, NoPictureGivesNoData)
{
  EXPECT_TRUE(thumbnailOf(QByteArray()).isNull());
  EXPECT_TRUE(thumbnailOf(QByteArray(5000, '\x5A')).isNull());
  // A file path, for the other kind of source record.
  testsupport::TempDir scratch;
  const QString path = QString::fromStdString(scratch.file("p.png"));
  ASSERT_TRUE(gradient(40, 20).save(path));
  RdkGetThumbnailAdapter transform;
  StreamRecord source;
  source.kind = 1;
  source.data = QFile::encodeName(path);
  StreamRecord out;
  EXPECT_GT(transform.transform(out, source), 0);
  EXPECT_EQ(QImage::fromData(out.data).size(), QSize(40, 20));
}

// Pictures cut short, with bytes overwritten, or claiming absurd sizes make
// no thumbnail or a small one; none is read past its end (the sanitizers watch).
TEST(ThumbnailTransform, DamagedPicturesDecodeToNothing)
{
  const QByteArray jpeg = encodedPicture(gradient(200, 150), "JPG");
  const QByteArray png = encodedPicture(gradient(200, 150), "PNG");

  // Damage that leaves nothing to show.
  QByteArray jpegNoFrame = jpeg;
  jpegNoFrame.truncate(jpeg.indexOf(QByteArray::fromHex("FFC0")));        // cut before the frame header
  QByteArray jpegZeroWidth = jpeg;
  jpegZeroWidth.replace(jpeg.indexOf(QByteArray::fromHex("FFC0")) + 7, 2, QByteArray(2, '\0'));
  QByteArray pngBadHeader = png;
  pngBadHeader[20] = static_cast<char>(pngBadHeader[20] ^ 0x55);  // IHDR no longer matches its CRC
  QByteArray pngHuge = png;
  pngHuge.replace(16, 8, QByteArray::fromHex("0000FFFF0000FFFF"));
  for (const QByteArray &bad : {jpegNoFrame, jpegZeroWidth, pngBadHeader, pngHuge, png.left(40)})
    EXPECT_TRUE(decodePicture(bad).isNull());
  for (const QByteArray &bad : {jpegNoFrame, pngBadHeader, png.left(40)})
    EXPECT_TRUE(thumbnailOf(bad).isNull());

  // Every cut and a walk of overwritten bytes: whatever decodes stays within bounds.
  for (const QByteArray &good : {jpeg, png}) {
    for (int cut = 0; cut < good.size(); cut += 37) {
      const QImage thumbnail = thumbnailOf(good.left(cut));
      EXPECT_TRUE(thumbnail.isNull() || (thumbnail.width() <= 128 && thumbnail.height() <= 128));
    }
    for (int at = 0; at < good.size(); at += 53) {
      QByteArray bad = good;
      bad[at] = static_cast<char>(~bad[at]);
      const QImage thumbnail = thumbnailOf(bad);
      EXPECT_TRUE(thumbnail.isNull() || (thumbnail.width() <= 128 && thumbnail.height() <= 128));
    }
  }
}

class StreamBufferTest : public GuiTest {
protected:
  RdkStreamBufferAdapter adapter{16, 0x200000, 10, 1};
};

TEST_F(StreamBufferTest, RingFullAndRoundTrip)
{
  const QByteArray png = encodedPicture(gradient(300, 150), "PNG");
  for (int tag = 0; tag < 10; tag++)
    EXPECT_EQ(adapter.putSrcData(bytesRecord(tag % 3 == 2 ? QByteArray("junk") : png, tag)), 2) << tag;
  EXPECT_EQ(adapter.putSrcData(bytesRecord(png, 10)), 0);
  StreamRecord out;
  EXPECT_EQ(adapter.getDestData(&out), 0);

  QSignalSpy done(&adapter, &RdkStreamBufferAdapter::streamBufferCompleted);
  adapter.startThreads();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 10; }, 20000));
  for (int tag = 0; tag < 10; tag++) {
    EXPECT_EQ(done.at(tag).at(0).toInt(), tag);
    EXPECT_EQ(done.at(tag).at(1).toInt(), tag);
    ASSERT_EQ(adapter.getDestData(&out), 2);
    EXPECT_EQ(out.tag, tag);
    EXPECT_EQ(out.transformed, 1);
    if (tag % 3 == 2)
      EXPECT_TRUE(out.data.isEmpty());
    else
      EXPECT_EQ(QImage::fromData(out.data).size(), QSize(128, 64));
  }
  EXPECT_EQ(adapter.getDestData(&out), 0);

  // The ring goes round: slots freed by the takes are used again.
  EXPECT_EQ(adapter.putSrcData(bytesRecord(png, 11)), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 11; }, 20000));
  EXPECT_EQ(done.at(10).at(0).toInt(), 0);
  ASSERT_EQ(adapter.getDestData(&out), 2);
  EXPECT_EQ(out.tag, 11);
}

TEST_F(StreamBufferTest, OptionReachesTheTransform)
{
  adapter.setOption("THUMBNAIL_MAX_SIZE", "64");
  QSignalSpy done(&adapter, &RdkStreamBufferAdapter::streamBufferCompleted);
  adapter.startThreads();
  ASSERT_EQ(adapter.putSrcData(bytesRecord(encodedPicture(gradient(150, 300), "PNG"), 1)), 2);
  ASSERT_TRUE(done.wait(20000));
  StreamRecord out;
  ASSERT_EQ(adapter.getDestData(&out), 2);
  EXPECT_EQ(QImage::fromData(out.data).size(), QSize(32, 64));
}

// Stopping lets the transform in hand finish: the worker has ended when the
// call returns, and the rings are empty for a new start.
TEST_F(StreamBufferTest, StopWaitsForTheTransformInHand)
{
  QSignalSpy done(&adapter, &RdkStreamBufferAdapter::streamBufferCompleted);
  adapter.startThreads();
  ASSERT_EQ(adapter.putSrcData(bytesRecord(encodedPicture(gradient(4000, 3000), "PNG"), 1)), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return adapter.waitingSources() == 0; }, 5000));
  adapter.stopThreads();
  QCoreApplication::processEvents();
  EXPECT_EQ(done.count(), 1);
  StreamRecord out;
  EXPECT_EQ(adapter.getDestData(&out), 0);
  for (int tag = 0; tag < 10; tag++)
    EXPECT_EQ(adapter.putSrcData(bytesRecord(QByteArray("x"), tag)), 2);
  EXPECT_EQ(adapter.putSrcData(bytesRecord(QByteArray("x"), 10)), 0);
}

// The loader's reads over a fake engine in slot 3.
class ThumbnailLoaderTest : public GuiTest {
protected:
  ThumbnailLoaderTest()
      : factory([this](FakeRecoveryEngine *made) { engine = made; }), folder("Pictures", nullptr)
  {
    engines.setCreator(factory.creator());
    engines.create(RecoveryEngineKindCarving, &volume, 3);
    loader->setEngines(&engines);
    requests.setAdapter(&adapter);
  }
  ~ThumbnailLoaderTest() override
  {
    loader.reset();
    engines.closeAll();
  }

  VFSFileNode *addFile(quint64 size, quint64 start)
  {
    return folder.appendFile(VFSFileNode("f", &folder, 100, QDateTime(), size, start, 3, 0, nullptr, 0));
  }
  // Queues the files as rows 0, 1, ... and waits until the pipeline gave a result for each.
  QList<StreamRecord> load(const QList<VFSFileNode *> &files)
  {
    QList<ThumbnailRequest> wanted;
    for (VFSFileNode *file : files)
      wanted.append({wanted.size(), file});
    EXPECT_TRUE(requests.tryReplace(wanted));
    return collect(files.size());
  }
  // Waits for `count` results of the pipeline.
  QList<StreamRecord> collect(int count)
  {
    QList<StreamRecord> results;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          StreamRecord out;
          while (adapter.getDestData(&out) == 2)
            results.append(out);
          return results.size() == count;
        },
        20000));
    return results;
  }

  FakeEngineFactory factory;
  ImageVolume volume{"pictures.dqd", "/tmp/pictures.dqd", 1 << 20, 0, 512, FsCodeNone, 1};
  FakeRecoveryEngine *engine = nullptr;
  FoundFileRegistry registry;
  RecoveryEngineTable engines{registry};
  VFSDirNode folder;
  RdkStreamBufferAdapter adapter{16, 0x200000, 10, 1};
  RdkThumbnailRequests requests;
  std::unique_ptr<RdkDynamicFileLoader> loader{new RdkDynamicFileLoader(&requests, nullptr)};
};

TEST_F(ThumbnailLoaderTest, ReadsOnlyFilesUpToTenMegabytes)
{
  ASSERT_NE(engine, nullptr);
  const QByteArray png = encodedPicture(gradient(300, 150), "PNG");
  engine->contents[4096] = png;
  engine->contents[8192] = png;
  engine->contents[12288] = png;
  const QList<VFSFileNode *> files = {addFile(png.size(), 4096), addFile(0xA00000, 8192), addFile(0xA00001, 12288),
                                      addFile(quint64(1) << 32, 16384), addFile(0, 20480)};
  adapter.startThreads();
  loader->start();
  const QList<StreamRecord> results = load(files);
  ASSERT_EQ(results.size(), 5);
  EXPECT_EQ(engine->headReads, 3);  // the two larger files are not read
  EXPECT_EQ(engine->lastHeadLimit, 0u);
  for (const StreamRecord &result : results) {
    if (result.tag <= 1)
      EXPECT_EQ(QImage::fromData(result.data).size(), QSize(128, 64)) << result.tag;
    else
      EXPECT_TRUE(result.data.isEmpty()) << result.tag;
  }
}

// The loader waits while the scan reads the file's volume, then reads the
// file it holds; while it waits it reads nothing, which shows once the table
// has made it give the request up.
TEST_F(ThumbnailLoaderTest, WaitsForAReadOfTheFilesVolume)
{
  const QByteArray png = encodedPicture(gradient(300, 150), "PNG");
  engine->contents[4096] = png;
  VFSFileNode *file = addFile(png.size(), 4096);
  adapter.startThreads();
  loader->start();
  EXPECT_EQ(load({file}).size(), 1);
  EXPECT_EQ(engine->headReads, 1);
  EXPECT_EQ(engine->lastHeadLimit, quint64(png.size()));

  // Taken while the volume is held, the request is read once it is free.
  volume.readLock().lock();
  ASSERT_TRUE(requests.tryReplace({{0, file}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.pending() == 0; }, 5000));
  volume.readLock().unlock();
  const QList<StreamRecord> results = collect(1);
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(QImage::fromData(results[0].data).size(), QSize(128, 64));
  EXPECT_EQ(engine->headReads, 2);

  // Given up while the volume is held: once the loader let go of it, the
  // file was not read.
  volume.readLock().lock();
  ASSERT_TRUE(requests.tryReplace({{0, file}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.pending() == 0; }, 5000));
  requests.clearAndWaitForLoader();
  EXPECT_EQ(engine->headReads, 2);
  volume.readLock().unlock();
  EXPECT_EQ(load({file}).size(), 1);
  EXPECT_EQ(engine->headReads, 3);
}

// A loader working through 10 000 files stops between two of them; after the
// table's wait nothing touches the records, which can then go.
TEST_F(ThumbnailLoaderTest, CooperativeStopWhileLoadingManyFiles)
{
  auto *many = new VFSDirNode("Many", nullptr);
  QList<ThumbnailRequest> wanted;
  for (int i = 0; i < 10000; i++)
    wanted.append({i, many->appendFile(VFSFileNode("f", many, 100, QDateTime(), 2000, 4096 * (i + 1), 3, 0, nullptr, 0))});
  adapter.startThreads();
  loader->start();
  ASSERT_TRUE(requests.tryReplace(wanted));
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->headReads > 20; }, 10000));

  // The volume is held, as by a long read of the scan: a loader waiting for
  // it gives its request up rather than keep the table waiting. Once the
  // list is cleared the loader holds no request, so the one it takes next
  // is surely waiting for the volume when the table clears again.
  volume.readLock().lock();
  requests.clearAndWaitForLoader();
  EXPECT_EQ(requests.pending(), 0);
  const int reads = engine->headReads;
  EXPECT_LT(reads, 10000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.tryReplace(wanted.mid(0, 1)); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.pending() == 0; }, 5000));
  requests.clearAndWaitForLoader();
  volume.readLock().unlock();
  EXPECT_EQ(engine->headReads, reads);
  delete many;

  // The next request is the next read: nothing of the list given up is
  // read after it (the sanitizers watch the records that went).
  // The pipeline's rings are emptied first, so the record has room.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        StreamRecord out;
        while (adapter.getDestData(&out) == 2) {
        }
        return adapter.waitingSources() == 0;
      },
      20000));
  const QByteArray png = encodedPicture(gradient(300, 150), "PNG");
  engine->contents[4096] = png;
  ASSERT_TRUE(requests.tryReplace({{0, addFile(png.size(), 4096)}}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        StreamRecord out;
        while (adapter.getDestData(&out) == 2)
          if (!out.data.isEmpty())
            return true;
        return false;
      },
      20000));
  EXPECT_EQ(engine->headReads, reads + 1);

  loader->requestStop();
  EXPECT_TRUE(loader->wait(2000));
}

}  // namespace
