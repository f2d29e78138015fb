/*
 * Pins the byte layout of saved scan sessions and checks that they load back, whole or damaged.
 * The helpers build a session in memory: a header of 1232 bytes, then one record per entry of
 * kFiles, whose varying fields are derived from the entry's index so the tests can recompute them.
 * load writes such bytes to a file, reads them into a fresh tree and registry and keeps what the
 * loader reported. The last two tests cover the lost partition list and the image list, which live
 * in the application folder that AppFolder sets.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <vector>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

// Points the application folder at a temporary one for the length of a test. The destructor body
// runs before dir is destroyed, so the setting does not outlive the folder it names.
struct AppFolder {
  TempDir dir;
  AppFolder() { setApplicationFolder(QString::fromStdString(dir.path())); }
  ~AppFolder() { setApplicationFolder(QString()); }
};

// Works at odd offsets such as 649, as qFromLittleEndian on a raw pointer needs no alignment.
// Nothing checks the bounds: offset + 8 must not pass the end of bytes.
quint64 u64At(const QByteArray &bytes, int offset)
{
  return qFromLittleEndian<quint64>(bytes.constData() + offset);
}

QByteArray headerOf(const Volume *volume, const ScanSummary &totals, bool placeholder)
{
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(writeVolumeDescriptor(volume, &buffer, totals, 2, 1, placeholder));
  return buffer.data();
}

struct StoredFile {
  const char *folder;  // below the root, "" for the root itself
  const char *name;
  quint64 start;
  quint8 reader;
  std::vector<VFSExtent> runs;
};

// A tree as two engines leave it: a listed file with no run, carved files with runs.
const StoredFile kFiles[] = {
    {"File System/docs", "a.txt", 4096, 1, {}},
    {"File System/docs", "b.txt", 4096, 1, {}},
    {"File System", "c.doc", 8192, 1, {}},
    {"Raw Files/jpg", "f0001.jpg", 65536, 0, {{65536, 66559, 1}, {90000, 90999, 1}, {120000, 120023, 1}}},
    {"Raw Files/jpg", "f0002.jpg", 65536, 0, {{200000, 200511, 1}}},
    {"", "top.bin", 300000, 0, {{300000, 300099, 1}}},
};

// Both ends of a run belong to it, hence the + 1: 65536 to 66559 is 1024 bytes, and the three runs
// of f0001.jpg make 1024 + 1000 + 24 = 2048.
quint64 runBytes(const std::vector<VFSExtent> &runs)
{
  quint64 total = 0;
  for (const VFSExtent &run : runs)
    total += run.lastByte - run.firstByte + 1;
  return total;
}

// Skipping empty parts makes "" answer the root itself. A missing folder is appended, so on a
// loaded tree a lost folder shows up only when the search for its file fails.
VFSDirNode *folderAt(VFSDirNode *root, const QString &path)
{
  VFSDirNode *folder = root;
  for (const QString &part : path.split('/', Qt::SkipEmptyParts))
    folder = findOrAppendFolder(folder, part);
  return folder;
}

// Its header counts the files it holds, as a scan's does.
QByteArray sessionOf(VFSDirNode *root)
{
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  writeVolumeDescriptor(nullptr, &buffer, ScanSummary(), 0, 0, true);
  QByteArray &bytes = buffer.buffer();
  // The placeholder header is zero inside, so the file count, 6, is patched in at block offset
  // 1206, one further on for the leading '!'. The loader hands it back as filesSaved.
  qToLittleEndian<quint64>(sizeof(kFiles) / sizeof(kFiles[0]), bytes.data() + 1 + 1206);
  int i = 0;
  for (const StoredFile &f : kFiles) {
    QVector<VFSExtent> runs(f.runs.begin(), f.runs.end());
    const quint64 size = f.runs.empty() ? 1000 + i : runBytes(f.runs);
    VFSDirNode *folder = folderAt(root, f.folder);
    // Fields built on i make a mix-up between records show: the fourth file, i = 3, has 53
    // percent, time 1600000003 and address 80. The slot is the reader flag turned round, 1 for
    // carved files.
    VFSFileNode node(f.name, folder, static_cast<quint8>(50 + i), QDateTime::fromSecsSinceEpoch(1600000000 + i, Qt::UTC),
                     size, f.start, static_cast<quint8>(f.reader ? 0 : 1), 77 + i, f.runs.empty() ? nullptr : &runs,
                     f.reader);
    node.deleted = static_cast<quint8>(i % 2);
    EXPECT_TRUE(writeFoundFileRecord(folder->appendFile(std::move(node)), &buffer));
    i++;
  }
  return buffer.data();
}

// The registry refers to file nodes in the tree, so it is declared after root and destroyed before
// it. answer and outcome are separate: a damaged session with a valid header still answers true.
struct Loaded {
  std::unique_ptr<VFSDirNode> root;
  QStringList paths;
  bool answer;
  std::unique_ptr<FoundFileRegistry> registry;
  SavedResultLoad outcome;
};

Loaded load(const QByteArray &session, const QString &rootName, const std::string &path)
{
  testsupport::write_file(path, std::string(session.constData(), static_cast<size_t>(session.size())));
  Loaded loaded{std::make_unique<VFSDirNode>(rootName, nullptr), {}, false, std::make_unique<FoundFileRegistry>()};
  // The callback adds one path per file loaded, in record order, so the size of paths tells how
  // many records were accepted.
  loaded.answer = loadScanResults(
      QString::fromStdString(path), loaded.root.get(), *loaded.registry,
      [&](const QString &p, quint8, VFSDirNode *) { loaded.paths << p; }, &loaded.outcome);
  return loaded;
}

}  // namespace

TEST(SessionFile, HeaderFieldsSitAtTheirOffsets)
{
  DiskVolume disk("WD Blue", "/dev/sdb", 500107862016ull, 512, 1, 1, PT_INTEL, false);
  PartitionVolume *partition =
      disk.addPartition("DATA (/media/data)", "/dev/sdb1", "sdb1:/", 1 << 30, 123456789, 5, FsCodeNtfs, 1);
  ScanSummary totals;
  totals.filesFound = 11;
  totals.foldersFound = 22;
  totals.totalBytes = 33;

  const QByteArray header = headerOf(partition, totals, false);
  ASSERT_EQ(header.size(), 1232);
  EXPECT_EQ(header[0], '!');
  EXPECT_EQ(header[1231], '!');
  const QByteArray block = header.mid(1, 1230);
  EXPECT_EQ(qFromLittleEndian<quint32>(block.constData()), 2u);
  EXPECT_EQ(qFromLittleEndian<quint32>(block.constData() + 4), 1u);
  EXPECT_EQ(block[8], 1);
  // Each text has a fixed width up to the next field: 512 bytes from 9, 128 from 521, and 256 from
  // 671 and from 928. Widening one shifts the fields behind it, and sessions already saved would
  // no longer decode.
  EXPECT_STREQ(block.constData() + 9, "/dev/sdb");
  EXPECT_STREQ(block.constData() + 521, "WD Blue");
  EXPECT_EQ(u64At(block, 649), 500107862016ull);
  EXPECT_EQ(u64At(block, 657), 512u);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 665), 1);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 667), 1);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 669), 1);
  EXPECT_STREQ(block.constData() + 671, "sdb1:/");
  EXPECT_EQ(block[927], 1);
  EXPECT_STREQ(block.constData() + 928, "DATA (/media/data)");
  EXPECT_EQ(u64At(block, 1184), 1u << 30);
  EXPECT_EQ(u64At(block, 1192), 123456789u);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 1200), 512);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 1202), 5);
  EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 1204), 4);
  EXPECT_EQ(u64At(block, 1206), 11u);
  EXPECT_EQ(u64At(block, 1214), 22u);
  EXPECT_EQ(u64At(block, 1222), 33u);

  // A disk and an image fill the fields they lack with "none", 0 and 0xFFFF.
  const QByteArray diskBlock = headerOf(&disk, totals, false).mid(1, 1230);
  EXPECT_STREQ(diskBlock.constData() + 671, "none");
  EXPECT_STREQ(diskBlock.constData() + 928, "none");
  EXPECT_EQ(qFromLittleEndian<quint16>(diskBlock.constData() + 1204), 0xFFFF);
  ImageVolume image("a.dqd", "/home/u/a.dqd", 4096, 0, 512, FsCodeFat16, 1);
  const QByteArray imageBlock = headerOf(&image, totals, false).mid(1, 1230);
  EXPECT_STREQ(imageBlock.constData() + 9, "none");
  EXPECT_EQ(u64At(imageBlock, 649), 0u);
  EXPECT_STREQ(imageBlock.constData() + 671, "/home/u/a.dqd");
  EXPECT_EQ(imageBlock[927], 0);

  // The placeholder of a scan that has only begun is all zero inside.
  const QByteArray placeholder = headerOf(partition, totals, true);
  EXPECT_EQ(placeholder.mid(1, 1230), QByteArray(1230, '\0'));

  // Texts longer than their field are cut, leaving the terminating zero.
  DiskVolume longName(QString(300, 'n'), "/dev/sdc", 1, 512, 0, 1, PT_NONE, false);
  const QByteArray cut = headerOf(&longName, totals, false).mid(1, 1230);
  EXPECT_EQ(qstrlen(cut.constData() + 521), 127u);
}

// How the scan ended rides on the marker word beside its constant 1, so a
// reloaded result says it was stopped, or that a fast scan searched only
// the volume's start.
TEST(SessionFile, HowTheScanEndedComesBack)
{
  ImageVolume image("a.dqd", "/home/u/a.dqd", 4096, 0, 512, FsCodeNone, 1);
  const struct {
    bool stopped;
    bool limited;
    quint16 marker;
  } cases[] = {{false, false, 1}, {true, false, 0x101}, {false, true, 0x201}, {true, true, 0x301}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.marker);
    ScanSummary totals;
    totals.filesFound = 7;
    totals.stopped = c.stopped;
    totals.fastScanLimited = c.limited;
    const QByteArray block = headerOf(&image, totals, false).mid(1, 1230);
    EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 669), c.marker);
    const VolumeDescriptor read = decodeVolumeDescriptor(block);
    // The flags must be taken off again: 0x301 is 1 + 0x100 for stopped + 0x200 for limited, and
    // one has to come back as 1.
    EXPECT_EQ(read.one, 1);
    EXPECT_EQ(read.totals.stopped, c.stopped);
    EXPECT_EQ(read.totals.fastScanLimited, c.limited);
    EXPECT_EQ(read.totals.filesFound, 7u);
  }
}

TEST(SessionFile, ReadsOnlyAWholeMarkedHeader)
{
  TempDir dir;
  DiskVolume disk("M", "/dev/sdb", 1 << 20, 512, 0, 2, PT_INTEL, true);
  QByteArray header = headerOf(&disk, ScanSummary(), false);
  const std::string path = dir.file("dqdr_fdr.pro");
  QByteArray block;
  VolumeDescriptor descriptor;

  testsupport::write_file(path, header.toStdString());
  ASSERT_TRUE(readVolumeDescriptor(QString::fromStdString(path), &descriptor));
  EXPECT_EQ(descriptor.volumeKind, 2u);
  EXPECT_EQ(descriptor.diskDevicePath, "/dev/sdb");
  EXPECT_EQ(descriptor.diskBus, 2);

  // In turn: the closing mark missing, the opening mark wrong, and the closing mark wrong at the
  // right length.
  const QByteArray broken[] = {header.left(1231), QByteArray("?") + header.mid(1), header.left(1231) + "?"};
  for (const QByteArray &bytes : broken) {
    testsupport::write_file(path, bytes.toStdString());
    EXPECT_FALSE(readVolumeDescriptor(QString::fromStdString(path), &block));
    // A refused header must leave a zeroed block rather than the bytes read, even when the file
    // held all 1230 of them.
    EXPECT_EQ(block, QByteArray(1230, '\0'));
  }
  EXPECT_FALSE(readVolumeDescriptor(QString::fromStdString(dir.file("missing")), &block));
}

TEST(SessionFile, LoadRebuildsTheSameTreeWithTheSameRuns)
{
  TempDir dir;
  // The root of a lettered partition, and one named after a disk whose name holds "/".
  for (const QString &rootName : {QStringLiteral("sdb1:/"), QStringLiteral("Disk /dev/loop0 - 8 MB")}) {
    // Paths in a record begin with the root's name, so a root holding "/" would break a loader
    // that splits at each slash: "Disk " and "dev" would turn up as folders and the count of 2
    // below would fail.
    VFSDirNode source(rootName, nullptr);
    const QByteArray session = sessionOf(&source);
    Loaded loaded = load(session, rootName, dir.file("s.pro"));
    ASSERT_TRUE(loaded.answer);
    EXPECT_FALSE(loaded.outcome.damaged);
    EXPECT_EQ(loaded.outcome.filesRead, 6u);
    EXPECT_EQ(loaded.outcome.filesSaved, 6u);

    VFSDirNode *root = loaded.root.get();
    ASSERT_EQ(root->folderCount(), 2) << qPrintable(rootName);
    EXPECT_EQ(root->folderAt(0)->name, "File System");
    EXPECT_EQ(root->folderAt(0)->folderAt(0)->name, "docs");
    EXPECT_EQ(root->folderAt(1)->folderAt(0)->name, "jpg");
    EXPECT_EQ(root->fileCount(), 1);
    EXPECT_TRUE(root->filled);
    int i = 0;
    for (const StoredFile &f : kFiles) {
      VFSDirNode *folder = folderAt(root, f.folder);
      VFSFileNode *file = nullptr;
      for (int k = 0; k < folder->fileCount(); k++)
        if (folder->fileAt(k)->name == f.name)
          file = folder->fileAt(k);
      ASSERT_NE(file, nullptr) << f.name;
      EXPECT_EQ(file->recoverablePercent, 50 + i);
      EXPECT_EQ(file->deleted, i % 2);
      EXPECT_EQ(file->modificationTime.toSecsSinceEpoch(), 1600000000 + i);
      EXPECT_EQ(file->startOffset, f.start);
      EXPECT_EQ(file->metadataAddress, 77u + i);
      EXPECT_EQ(file->readerFlag, f.reader);
      EXPECT_EQ(file->engineSlot, f.reader ? 0 : 1);
      ASSERT_EQ(file->runCount(), static_cast<int>(f.runs.size())) << f.name;
      const VFSFileRun *run = file->firstRun();
      for (const VFSExtent &expected : f.runs) {
        EXPECT_EQ(run->firstByte, expected.firstByte);
        EXPECT_EQ(run->lastByte, expected.lastByte);
        // A record stores just the first and last byte of a run, so the loader has to supply this
        // mark itself.
        EXPECT_EQ(run->dataMark, 1u);
        run = run->next;
      }
      // fullPath ends in a slash, giving for instance "sdb1:/File System/docs/a.txt". Comparing by
      // index also checks that files are reported in record order.
      EXPECT_EQ(loaded.paths[i], folder->fullPath() + f.name);
      i++;
    }
    // Listed files with one offset stay side by side; carved ones replace each other.
    EXPECT_EQ(loaded.registry->size(), 5);
    // Six files leave five entries: a.txt and b.txt share 4096 and both stay, while f0002.jpg
    // takes the place of f0001.jpg at 65536. The tree still holds both, as the loop above found
    // them.
    int at65536 = 0;
    for (VFSFileNode *file : loaded.registry->files())
      if (file->startOffset == 65536) {
        at65536++;
        EXPECT_EQ(file->name, "f0002.jpg");
      }
    EXPECT_EQ(at65536, 1);
  }
}

// The bytes of a record, counted from its path's zero, as sessions saved
// before hold them: the loader reads those, whatever the writer does.
TEST(SessionFile, RecordFieldsSitAtTheirOffsets)
{
  VFSDirNode root("img", nullptr);
  const QByteArray session = sessionOf(&root);
  const int zero = session.indexOf('\0', 1232);
  EXPECT_EQ(session.mid(1232, zero - 1232), "img/File System/docs/a.txt");
  EXPECT_EQ(u64At(session, zero + 37), 0u);
  // The fourth file, f0001.jpg: carved, deleted, three runs.
  const int jpgZero = session.indexOf('\0', session.indexOf("f0001.jpg"));
  // Read as offset, width, value. The size at 21 is the 2048 bytes of the three runs, and the
  // count at 37 counts 64-bit values, not runs: three runs with two ends each give 6.
  const struct {
    int at;
    int size;
    quint64 value;
  } fields[] = {
      {0, 1, 0},           {1, 1, 53},     {2, 1, 1},      {3, 4, 1600000003}, {7, 4, 0},
      {11, 1, 1},          {12, 1, 0},     {13, 8, 65536}, {21, 8, 2048},      {29, 8, 80},
      {37, 8, 6},          {45, 8, 65536}, {53, 8, 66559}, {61, 8, 90000},     {69, 8, 90999},
      {77, 8, 120000},     {85, 8, 120023},
  };
  for (const auto &f : fields) {
    quint64 value = 0;
    for (int i = f.size - 1; i >= 0; i--)
      value = (value << 8) | static_cast<quint8>(session[jpgZero + f.at + i]);
    EXPECT_EQ(value, f.value) << "at " << f.at;
  }
  // 45 fixed bytes and 6 values of 8 bytes make 93, where the next path begins with no padding.
  EXPECT_TRUE(session.mid(jpgZero + 93).startsWith("img/Raw Files/jpg/f0002.jpg"));
}

TEST(SessionFile, DamagedFilesLoadWhatWasWholeWithoutACrash)
{
  TempDir dir;
  VFSDirNode source("sdb1:/", nullptr);
  const QByteArray session = sessionOf(&source);
  const int records = static_cast<int>(sizeof(kFiles) / sizeof(kFiles[0]));

  // Every cut keeps exactly the records that lie wholly before it, and is
  // told from a whole file: one cut between two records too, by the count.
  std::vector<int> ends;
  // Steps from record to record: find the zero ending the path, read the value count, then go 45 +
  // 8 * count bytes on from that zero. That is 45 for a.txt, which has no runs, and 93 for
  // f0001.jpg.
  for (int at = 1232, zero; (zero = session.indexOf('\0', at)) >= 0 && at < session.size();) {
    const quint64 values = u64At(session, zero + 37);
    at = zero + 45 + static_cast<int>(values * 8);
    ends.push_back(at);
  }
  ASSERT_EQ(static_cast<int>(ends.size()), records);
  for (int length = 1232; length <= session.size(); length++) {
    Loaded loaded = load(session.left(length), "sdb1:/", dir.file("cut.pro"));
    int whole = 0;
    while (whole < records && ends[whole] <= length)
      whole++;
    EXPECT_EQ(loaded.paths.size(), whole) << length;
    EXPECT_EQ(loaded.outcome.filesRead, quint64(whole)) << length;
    EXPECT_EQ(loaded.outcome.damaged, length < session.size()) << length;
  }

  // A run count beyond the file, an odd one, and a path with no end.
  const int zero = session.indexOf('\0', 1232);
  // 2^61 values of 8 bytes are 2^64, which wraps to 0 in 64 bits, so a length check that
  // multiplies first would let it through. 3 fails because runs need pairs. Either one in the
  // first record stops the load there, and the five records behind it are not read.
  const quint64 bad[] = {0x2000000000000000ull, 3};
  for (quint64 values : bad) {
    QByteArray damaged = session;
    qToLittleEndian<quint64>(values, damaged.data() + zero + 37);
    const Loaded loaded = load(damaged, "sdb1:/", dir.file("n.pro"));
    EXPECT_EQ(loaded.paths.size(), 0);
    EXPECT_TRUE(loaded.outcome.damaged);
  }

  // Impossible fields in one record of sound length: only that record is
  // left out, and the load says so.
  const int second = session.indexOf('\0', zero + kFoundFileFixedSize);
  // second is the zero behind b.txt's path. The entries leave the value count at 37 alone, since
  // it gives the record's length and lets the loader step over to the next one; the last entry
  // fills 1 to 36 and stops just short of it.
  const struct {
    const char *name;
    int at;  // past the path's zero
    int length;
    char fill;
  } overwrites[] = {
      {"percent", 1, 1, char(101)},
      {"deleted flag", 2, 1, 2},
      {"reserved word", 7, 4, 0x5A},
      {"engine slot", 11, 1, char(200)},
      {"reader flag", 12, 1, 7},
      {"all but the run count", 1, 36, char(0xA7)},
  };
  for (const auto &o : overwrites) {
    QByteArray damaged = session;
    damaged.replace(second + o.at, o.length, QByteArray(o.length, o.fill));
    const Loaded loaded = load(damaged, "sdb1:/", dir.file("f.pro"));
    EXPECT_EQ(loaded.paths.size(), records - 1) << o.name;
    EXPECT_FALSE(loaded.paths.contains("sdb1:/File System/docs/b.txt")) << o.name;
    EXPECT_TRUE(loaded.outcome.damaged) << o.name;
  }
  // Turned round by a single byte, the run measures 200000 - 200001 + 1 = 0 bytes, so adding up
  // lengths alone would not show it as backwards.
  QByteArray backwards = session;
  const int jpgZero = session.indexOf('\0', session.indexOf("f0002.jpg"));
  qToLittleEndian<quint64>(200000, backwards.data() + jpgZero + 45 + 8);  // last byte before the first
  qToLittleEndian<quint64>(200001, backwards.data() + jpgZero + 45);
  EXPECT_TRUE(load(backwards, "sdb1:/", dir.file("b.pro")).outcome.damaged);
  EXPECT_EQ(load(backwards, "sdb1:/", dir.file("b.pro")).paths.size(), records - 1);
  QByteArray endless = session.left(1232) + QByteArray(10000, 'a');
  EXPECT_EQ(load(endless, "sdb1:/", dir.file("p.pro")).paths.size(), 0);
  // Here the record is complete: the first of the 45 zeros ends the path and the other 44 read as
  // fields with a run count of 0, so it is the path's length that is put to the test.
  QByteArray tooLong = session.left(1232) + QByteArray(5000, 'a') + QByteArray(45, '\0');
  EXPECT_EQ(load(tooLong, "sdb1:/", dir.file("l.pro")).paths.size(), 0);

  // Random bytes after a valid header, with hostile names among them.
  for (uint32_t seed = 1; seed <= 50; seed++) {
    std::vector<uint8_t> noise = testsupport::random_bytes(4000, seed);
    // Every 97th byte becomes a zero, or a slash for seeds divisible by 3, so some inputs break
    // into many short paths and others are full of separators.
    for (size_t i = 0; i < noise.size(); i += 97)
      noise[i] = (seed % 3 == 0) ? '/' : 0;
    const QByteArray bytes = session.left(1232) + QByteArray(reinterpret_cast<const char *>(noise.data()), 4000);
    const Loaded loaded = load(bytes, "sdb1:/", dir.file("r.pro"));
    EXPECT_TRUE(loaded.answer);
    EXPECT_TRUE(loaded.outcome.damaged) << seed;
  }
}

TEST(SessionFile, LostPartitionListRoundTripsSorted)
{
  AppFolder folder;
  part_list_node *list = nullptr;
  // 64 MB comes before 8 MB, so the rising order checked after reading does not follow from the
  // order of insertion.
  const uint64_t offsets[] = {1 << 20, 64 << 20, 8 << 20};
  for (uint64_t offset : offsets) {
    part_desc *part = part_desc_new(get_arch_i386());
    part->part_offset = offset;
    part->part_size = 1 << 20;
    part->upart_type = UP_NTFS;
    part->status = STATUS_PRIM;
    set_part_label(part, "Label", PART_TEXT_SIZE);
    list = part_list_insert(list, part, 1, nullptr);
  }
  ASSERT_TRUE(writeLostPartitionList(list));
  EXPECT_EQ(QFileInfo(applicationFilePath(kLostPartitionListFile)).size(), 3 * 344);

  part_list_node *read = readLostPartitionList(nullptr, get_arch_i386());
  uint64_t previous = 0;
  int count = 0;
  for (const part_list_node *node = read; node != nullptr; node = node->next, count++) {
    EXPECT_GT(node->part->part_offset, previous);
    previous = node->part->part_offset;
    EXPECT_EQ(node->part->upart_type, UP_NTFS);
    EXPECT_STREQ(node->part->label, "Label");
    EXPECT_EQ(node->part->arch, get_arch_i386());
  }
  EXPECT_EQ(count, 3);
  part_list_free(read);
  part_list_free(list);
  // A cut last record is dropped.
  QFile::resize(applicationFilePath(kLostPartitionListFile), 344 + 100);
  // 444 bytes are left: one whole record of 344 and 100 bytes of the second.
  read = readLostPartitionList(nullptr, get_arch_i386());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->next, nullptr);
  part_list_free(read);
}

TEST(SessionFile, ImageListFindsTheImageByTimeAndSize)
{
  AppFolder folder;
  DiskVolume disk("M", "/dev/sdb", 1 << 30, 512, 0, 1, PT_INTEL, false);
  PartitionVolume *source = disk.addPartition("DATA", "/dev/sdb1", "sdb1:/", 1 << 20, 0, 1, FsCodeFat32, 0);
  const QString imagePath = applicationFilePath("p1.dqd");
  testsupport::write_file(imagePath.toStdString(), std::vector<uint8_t>(8192, 7));
  QFile image(imagePath);
  ASSERT_TRUE(image.open(QIODevice::ReadWrite));
  // setFileTime needs an open file, and ReadWrite keeps its 8192 bytes. A fixed time makes the
  // recorded value predictable.
  image.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), QFileDevice::FileModificationTime);
  image.close();

  QFile list(applicationFilePath(kImageListFile));
  ASSERT_TRUE(list.open(QIODevice::Append));
  ASSERT_TRUE(appendImageListRecord(source, QFileInfo(imagePath), &list));
  list.close();
  EXPECT_EQ(list.size(), 290);

  ImageVolume opened("p1.dqd", imagePath, 8192, 0, 512, FsCodeFat32, 1);
  std::unique_ptr<ImageListRecord> record = findImageListRecord(&opened, QFileInfo(imagePath));
  ASSERT_NE(record, nullptr);
  // opened is not told of sdb1; this root text comes from the record written for source.
  EXPECT_EQ(record->rootText, "sdb1:/");
  EXPECT_EQ(record->imagePath, imagePath);
  EXPECT_EQ(record->imageSize, 8192u);
  EXPECT_EQ(record->fsCode, FsCodeFat32);
  EXPECT_EQ(record->modificationTime, 1700000000u);

  // Touched after it was made, it is no longer the recorded image.
  ASSERT_TRUE(image.open(QIODevice::ReadWrite));
  // 100 seconds later but still 8192 bytes long, so the time alone makes the record not match.
  image.setFileTime(QDateTime::fromSecsSinceEpoch(1700000100, Qt::UTC), QFileDevice::FileModificationTime);
  image.close();
  EXPECT_EQ(findImageListRecord(&opened, QFileInfo(imagePath)), nullptr);
}
