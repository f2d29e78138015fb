/*
 * Runs the listing engine over whole images and compares its file tree, summary, signals and
 * recovered bytes with what fls, icat and istat say. The Listing fixture ties together a volume, a
 * folder tree, a registry and the engine, and each test builds an image, scans it once and then
 * looks files up by path. Recovery writes below a separate target folder, from which the bytes are
 * read back. Later tests use hostile or broken images: taken clusters, damaged boot sectors,
 * folders linked twice, false sizes and a volume cut short.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextCodec>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/tsk_open.h"
#include "engine/volume.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;
using tskfixture::Listed;

namespace {

// An image volume, its tree and a listing engine over it.
struct Listing {
  // The engine gets plain pointers to the volume and the registry. Members are destroyed in
  // reverse order, so the engine, declared after both, goes before them.
  std::unique_ptr<ImageVolume> volume;
  std::unique_ptr<VFSDirNode> root;
  // Belongs to the tree under root and is not freed here.
  VFSDirNode *fileSystem = nullptr;
  FoundFileRegistry foundFiles;
  std::unique_ptr<RecoveryEngineWin32TSK3> engine;
  ScanSummary summary;

  Listing(const std::string &image, const std::string &target)
  {
    const QString path = QString::fromStdString(image);
    const QString name = QFileInfo(path).fileName();
    volume.reset(new ImageVolume(name, path, QFileInfo(path).size(), 0, 512, FsCodeNone, 1));
    root.reset(new VFSDirNode(name, nullptr));
    fileSystem = root->appendFolder(QStringLiteral("File System"));
    engine.reset(new RecoveryEngineWin32TSK3(volume.get(), 0));
    // The closing slash matters: recover() appends the name of the output folder directly to this
    // path.
    engine->setTargetFolder(QString::fromStdString(target) + "/");
    engine->setFoundFiles(&foundFiles);
  }

  // prepareScan has to come before startScan. A test that needs to act between the two calls them
  // itself.
  void scan()
  {
    engine->prepareScan();
    summary = engine->startScan(fileSystem);
  }

  // Every listed file by the path below "File System".
  std::map<std::string, VFSFileNode *> files() const
  {
    std::map<std::string, VFSFileNode *> found;
    // A std::function, because a lambda held in auto could not call itself to go down into
    // subfolders.
    std::function<void(VFSDirNode *, const std::string &)> collect = [&](VFSDirNode *folder,
                                                                         const std::string &prefix) {
      for (int i = 0; i < folder->fileCount(); i++)
        found[prefix + folder->fileAt(i)->name.toStdString()] = folder->fileAt(i);
      for (int i = 0; i < folder->folderCount(); i++)
        collect(folder->folderAt(i), prefix + folder->folderAt(i)->name.toStdString() + "/");
    };
    collect(fileSystem, "");
    return found;
  }

  // Puts the tree in the form fls_files uses, so whole listings can be compared as sets: path,
  // deleted or not, and metadata address.
  std::set<Listed> listed() const
  {
    std::set<Listed> set;
    for (const auto &file : files())
      set.insert({file.first, file.second->deleted != 0, file.second->metadataAddress});
    return set;
  }

  // Recovers as the worker does: the path of the file's folder from the root.
  std::string recover(VFSFileNode *file, bool *ok = nullptr)
  {
    // Starts with the names of the root and of the File System folder, as in fat.img/File
    // System/docs/c.bin.
    const QString relative = file->parent->fullPath() + file->name;
    bool recovered = engine->recoverFile(file, relative);
    if (ok)
      *ok = recovered;
    // The path for a first recovery. It is returned after a failure too, and a repeated recovery
    // goes to another name, so this then still names the first output.
    return (engine->targetFolder() + "DqRecoveredFiles/" + relative).toStdString();
  }
};

// The files fls lists that a listing keeps: those with content.
std::set<Listed> withContent(const std::set<Listed> &files, const std::string &image,
                             const std::string &options = "")
{
  std::set<Listed> kept;
  // Entries such as a volume label give no output from icat and are left out, as the engine leaves
  // them out.
  for (const Listed &file : files)
    if (!tskfixture::icat(image, file.inode, options).empty())
      kept.insert(file);
  return kept;
}

// An empty 16 MiB FAT16 image, 8 sectors per cluster, for mtools to fill.
std::string emptyFat(const TempDir &dir)
{
  const std::string fat = dir.file("fat.img");
  tskfixture::must_run("/usr/bin/truncate -s 16M " + fat);
  // 8 sectors of 512 bytes make 4 KiB clusters, which the file sizes in the tests are chosen for.
  tskfixture::must_run("/usr/sbin/mkfs.vfat -F 16 -s 8 " + fat + " >/dev/null");
  return fat;
}

// Ends in the folder, so a command name is appended directly. The variable keeps mtools from
// refusing an image over its geometry checks.
const char kMtools[] = "MTOOLS_SKIP_CHECK=1 /usr/bin/";

// The clusters istat lists for the unnamed data stream of `inode`.
std::vector<uint64_t> dataClusters(const std::string &image, uint64_t inode)
{
  std::istringstream out(testsupport::run_output("/usr/bin/istat " + image + " " + std::to_string(inode)));
  std::vector<uint64_t> clusters;
  bool inData = false;
  std::string line;
  while (std::getline(out, line)) {
    // Each attribute in istat's output begins with such a line, and it decides whether the rows of
    // numbers that follow are wanted. A named $DATA stream turns collecting off again.
    if (line.rfind("Type: ", 0) == 0) {
      inData = line.find("$DATA") != std::string::npos && line.find("Name: N/A") != std::string::npos;
      continue;
    }
    std::istringstream numbers(line);
    uint64_t cluster = 0;
    // Stops at the first word that is not a number, so lines of text add nothing.
    while (inData && numbers >> cluster)
      clusters.push_back(cluster);
  }
  return clusters;
}

}  // namespace

// The broadest check on a sound volume: the listing, its counts, its signals, the recovered bytes
// and the preview of each file.
TEST(ListingEngine, FatListingAndRecoveryAgreeWithTheSleuthKit)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = tskfixture::make_fat(dir);
  const std::set<Listed> expected = withContent(tskfixture::fls_files(fat), fat);
  uint64_t bytes = 0;
  for (const Listed &file : expected)
    bytes += tskfixture::icat(fat, file.inode).size();
  // One less than the six entries fls gives for this image, as the volume label has no content.
  ASSERT_EQ(expected.size(), 5u);

  Listing listing(fat, target.path());
  // The spies must exist before the scan, since they record only signals sent after they are
  // connected.
  QSignalSpy announced(listing.engine.get(), &RecoveryEngine::updateDirTree);
  QSignalSpy warned(listing.engine.get(), &RecoveryEngine::displayEngineMessageDlg);
  listing.scan();
  EXPECT_EQ(listing.listed(), expected);
  EXPECT_EQ(listing.summary.filesFound, 5u);
  EXPECT_EQ(listing.summary.foldersFound, 2u);
  EXPECT_EQ(listing.summary.totalBytes, bytes);
  // One announcement for each file; the two folders add none.
  EXPECT_EQ(announced.count(), 5);
  EXPECT_EQ(warned.count(), 0);
  EXPECT_EQ(listing.engine->state(), EngineScanFinished);
  EXPECT_EQ(listing.foundFiles.size(), 5);

  for (const auto &file : listing.files()) {
    SCOPED_TRACE(file.first);
    EXPECT_EQ(file.second->recoverablePercent, 100);
    bool ok = false;
    const std::string out = listing.recover(file.second, &ok);
    ASSERT_TRUE(ok);
    // Exactly the file's bytes: a 10000-byte file on 4 KiB clusters stays 10000 bytes.
    const std::vector<uint8_t> recovered = testsupport::read_file(out);
    EXPECT_EQ(recovered, tskfixture::icat(fat, file.second->metadataAddress));
    QByteArray head;
    listing.engine->readFileHead(file.second, &head, 100);
    // The preview is cut to 100 bytes, or to the whole file if that is shorter.
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.end()),
              std::vector<uint8_t>(recovered.begin(), recovered.begin() + std::min<size_t>(100, recovered.size())));
  }
  // A second recovery of a file finds a free name beside the first.
  VFSFileNode *c = listing.files().at("docs/c.bin");
  bool ok = false;
  listing.recover(c, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(testsupport::read_file(target.path() + "/DqRecoveredFiles/fat.img/File System/docs/c0.bin"),
            testsupport::read_file(dir.file("c.bin")));
}

TEST(ListingEngine, ADeletedFileWhoseClustersWereTakenIsNotListed)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = emptyFat(dir);
  const std::string m = kMtools;
  testsupport::write_file(dir.file("old.bin"), testsupport::random_bytes(6000, 8));
  testsupport::write_file(dir.file("new.bin"), testsupport::random_bytes(6000, 9));
  // The folder is made first so that its cluster is not one of those old.bin gives back. new.bin
  // then goes into it, which leaves the deleted entry in the root in place. Both files need two
  // clusters, so the new one covers the old one completely.
  tskfixture::must_run(m + "mmd -i " + fat + " ::sub");
  tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("old.bin") + " ::/");
  tskfixture::must_run(m + "mdel -i " + fat + " ::old.bin");
  tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("new.bin") + " ::sub/");
  // fls still shows both files, so it is the engine that drops the overwritten one.
  ASSERT_EQ(tskfixture::fls_files(fat).size(), 2u);

  Listing listing(fat, target.path());
  listing.scan();
  std::set<std::string> names;
  for (const auto &file : listing.files())
    names.insert(file.first);
  EXPECT_EQ(names, std::set<std::string>{"sub/new.bin"});
}


// A deleted file is listed while at least half of its clusters are free:
// here a newer file took some of its 100 clusters (their bits are set in
// $Bitmap again).
TEST(ListingEngine, ADeletedFileIsListedWhileHalfItsClustersAreFree)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string ntfs = dir.file("ntfs.img");
  // Exactly 100 clusters, so each one taken costs one per cent.
  testsupport::write_file(dir.file("hundred.bin"), testsupport::random_bytes(100 * 4096, 21));
  tskfixture::must_run("/usr/bin/truncate -s 8M " + ntfs);
  tskfixture::must_run("/usr/sbin/mkntfs -q -F -f -s 512 -c 4096 " + ntfs + " >/dev/null 2>&1");
  tskfixture::must_run("/usr/sbin/ntfscp -q " + ntfs + " " + dir.file("hundred.bin") + " /hundred.bin");
  tskfixture::must_run(std::string(NTFS_EDIT_TOOL) + " " + ntfs + " rm /hundred.bin");
  const std::set<Listed> deleted = tskfixture::fls_files(ntfs);
  ASSERT_EQ(deleted.size(), 1u);
  const std::vector<uint64_t> clusters = dataClusters(ntfs, deleted.begin()->inode);
  ASSERT_EQ(clusters.size(), 100u);
  // Record 6 of an NTFS volume is $Bitmap. Its single cluster has 32768 bits, more than the 2048
  // clusters of 4 KiB in an 8 MiB volume.
  const std::vector<uint64_t> bitmap = dataClusters(ntfs, 6);
  ASSERT_EQ(bitmap.size(), 1u);

  const struct {
    int taken;
    bool listed;
  } cases[] = {{49, true}, {50, true}, {51, false}};
  // The limit is inclusive: with 50 taken, half are free and the file stays; with 51 taken, 49 are
  // free and it goes.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.taken);
    const std::string image = dir.file("taken.img");
    // A fresh copy each time, so the bits set for one case do not add to the next.
    tskfixture::must_run("/bin/cp " + ntfs + " " + image);
    std::vector<uint8_t> bits = testsupport::read_file(image);
    // Cuts the image down to the bitmap's own cluster, so the indexes below count from the start
    // of the bitmap.
    bits.erase(bits.begin(), bits.begin() + bitmap[0] * 4096);
    bits.resize(4096);
    // Cluster n is bit n % 8 of byte n / 8. Cluster 1000, for example, is bit 0 of byte 125.
    for (int i = 0; i < c.taken; i++)
      bits[clusters[i] / 8] |= uint8_t(1u << (clusters[i] % 8));
    tskfixture::patch(image, bitmap[0] * 4096, bits);

    Listing listing(image, target.path());
    listing.scan();
    const auto files = listing.files();
    // An assertion, because the lookup below throws if the file is missing.
    ASSERT_EQ(files.count("hundred.bin"), c.listed ? 1u : 0u);
    if (c.listed)
      EXPECT_EQ(files.at("hundred.bin")->recoverablePercent, 100 - c.taken);
  }
}

// A deleted folder whose own entry was taken by a new file: its deleted file
// is reached by no folder, only by the library's search for orphans.
TEST(ListingEngine, AnOrphanOfADeletedFolderIsListedWithItsBytes)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = emptyFat(dir);
  const std::string m = kMtools;
  testsupport::write_file(dir.file("lost.bin"), testsupport::random_bytes(6000, 11));
  // The file has no content, so it takes over the folder's entry in the root without using any of
  // the freed clusters. The bytes of lost.bin stay where they were.
  testsupport::write_file(dir.file("empty"), std::string());
  tskfixture::must_run(m + "mmd -i " + fat + " ::gone");
  tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("lost.bin") + " ::gone/");
  tskfixture::must_run(m + "mdeltree -i " + fat + " ::gone");
  tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("empty") + " ::new");
  // Makes sure that the library sees an orphan at all before the engine is judged on it.
  ASSERT_NE(testsupport::run_output("/usr/bin/fls -r " + fat).find("$OrphanFiles"), std::string::npos);

  Listing listing(fat, target.path());
  listing.scan();
  const auto files = listing.files();
  // Deleting a FAT entry overwrites the first character of its name, and the library puts an
  // underscore there.
  ASSERT_EQ(files.count("-ORPHAN_FILE-0000/_ost.bin"), 1u);
  VFSFileNode *orphan = files.at("-ORPHAN_FILE-0000/_ost.bin");
  EXPECT_EQ(orphan->deleted, 1);
  bool ok = false;
  EXPECT_EQ(testsupport::read_file(listing.recover(orphan, &ok)), testsupport::read_file(dir.file("lost.bin")));
  EXPECT_TRUE(ok);
}
// Shows how the boot sector decides what is listed: a sound NTFS volume gives only deleted files,
// while a repaired one warns first and gives the live files as well.
TEST(ListingEngine, HealthyNtfsListsDeletedEntriesAndADamagedOneEveryEntry)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string ntfs = tskfixture::make_ntfs(dir);
  {
    // This listing ends with its block, before the image under it is changed.
    Listing listing(ntfs, target.path());
    QSignalSpy warned(listing.engine.get(), &RecoveryEngine::displayEngineMessageDlg);
    listing.scan();
    const auto files = listing.files();
    std::set<std::string> names;
    for (const auto &file : files)
      names.insert(file.first);
    EXPECT_EQ(names, (std::set<std::string>{"docs/a.bin", "gone/x.bin"}));
    EXPECT_EQ(warned.count(), 0);
    // 6 is the library's flag for unallocated entries, 2, plus the one for recursion, 4. The
    // damaged volume below adds 1 for allocated entries and gives 7.
    EXPECT_EQ(listing.engine->walkFlags(), 6u);
    for (const auto &file : files) {
      EXPECT_EQ(file.second->deleted, 1);
      // These files have clusters of their own, so their place is a whole multiple of the cluster
      // size and not 0.
      EXPECT_EQ(file.second->startOffset % 4096, 0u);
      EXPECT_NE(file.second->startOffset, 0u);
      bool ok = false;
      EXPECT_EQ(testsupport::read_file(listing.recover(file.second, &ok)),
                tskfixture::icat(ntfs, file.second->metadataAddress));
      EXPECT_TRUE(ok);
    }
  }

  tskfixture::damage_boot_sector(ntfs);
  Listing listing(ntfs, target.path());
  QSignalSpy warned(listing.engine.get(), &RecoveryEngine::displayEngineMessageDlg);
  listing.scan();
  ASSERT_EQ(warned.count(), 1);
  EXPECT_EQ(warned[0][0].toStringList(),
            QStringList("Partition integrity check  failed.\nAll files(deleted and normal files) will be displayed."));
  EXPECT_EQ(warned[0][1].value<quint8>(), 2);
  EXPECT_TRUE(warned[0][2].toBool());
  EXPECT_EQ(listing.engine->walkFlags(), 7u);
  const auto files = listing.files();
  // Two live files, two deleted ones and a system file stand for the full listing.
  for (const char *name : {"b.txt", "docs/c.bin", "docs/a.bin", "gone/x.bin", "$LogFile"})
    EXPECT_EQ(files.count(name), 1u) << name;
  EXPECT_EQ(files.count("$MFT"), 0u); // address 0 is never listed
  EXPECT_EQ(files.at("b.txt")->deleted, 0);
  // A resident file has no place on the volume and still recovers.
  EXPECT_EQ(files.at("b.txt")->startOffset, 0u);
  bool ok = false;
  EXPECT_EQ(testsupport::read_file(listing.recover(files.at("b.txt"), &ok)),
            testsupport::read_file(dir.file("b.txt")));
  EXPECT_TRUE(ok);
}

// A FAT volume lists live and deleted files even when sound, so the damage may add the warning but
// must not change the set of files.
TEST(ListingEngine, DamagedFatShowsTheWarningAndListsAsBefore)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = tskfixture::make_fat(dir);
  // Filled from the sound image, because the damage is written into the same file.
  std::set<Listed> healthy;
  {
    Listing listing(fat, target.path());
    listing.scan();
    healthy = listing.listed();
  }
  tskfixture::damage_boot_sector(fat);
  Listing listing(fat, target.path());
  QSignalSpy warned(listing.engine.get(), &RecoveryEngine::displayEngineMessageDlg);
  listing.scan();
  EXPECT_EQ(warned.count(), 1);
  // Both allocation states and the orphans the library finds.
  EXPECT_EQ(listing.engine->walkFlags(), 7u);
  EXPECT_EQ(listing.listed(), healthy);
}

// The library gives names as UTF-8; a process whose locale is an 8-bit code
// must still show them as written and recover them under those names.
TEST(ListingEngine, NonAsciiNamesAreReadAsUtf8WhateverTheLocale)
{
  tskfixture::require_fixture_tools();
  // Given to the tools only, so that they take the names on their command lines as UTF-8. The
  // process running the tests is switched to Latin-1 below.
  const std::string utf8 = "LC_ALL=C.UTF-8 ";
  const std::string m = utf8 + kMtools;
  const std::string edit = utf8 + NTFS_EDIT_TOOL;
  // make builds the image in a folder that already holds a.bin and b.bin, and returns its path.
  struct Case {
    const char *kind;
    std::function<std::string(const TempDir &)> make;
  };
  // NTFS files deleted, as a healthy NTFS lists only deleted ones; a deleted
  // FAT entry has lost its first character.
  const Case cases[] = {
      {"FAT",
       [&](const TempDir &dir) {
         const std::string fat = emptyFat(dir);
         tskfixture::must_run(m + "mmd -i " + fat + " ::Übung");
         tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("a.bin") + " ::Übung/Grüße.bin");
         tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("b.bin") + " '::café au lait.bin'");
         return fat;
       }},
      {"NTFS",
       [&](const TempDir &dir) {
         const std::string ntfs = dir.file("ntfs.img");
         tskfixture::must_run("/usr/bin/truncate -s 8M " + ntfs);
         tskfixture::must_run("/usr/sbin/mkntfs -q -F -f -s 512 -c 4096 " + ntfs + " >/dev/null 2>&1");
         tskfixture::must_run(edit + " " + ntfs + " mkdir /Übung");
         tskfixture::must_run(utf8 + "/usr/sbin/ntfscp -q " + ntfs + " " + dir.file("a.bin") + " /Übung/Grüße.bin");
         tskfixture::must_run(utf8 + "/usr/sbin/ntfscp -q " + ntfs + " " + dir.file("b.bin") + " '/café au lait.bin'");
         // Both files are removed while their folder stays, so the scan of a sound volume has to
         // list them under that folder's name.
         tskfixture::must_run(edit + " " + ntfs + " rm /Übung/Grüße.bin rm '/café au lait.bin'");
         return ntfs;
       }},
  };
  // Switches the locale's codec for the length of this test. The member is initialised before the
  // constructor body runs, so it holds the old codec, and the destructor puts it back for the
  // tests that follow.
  struct Latin1Locale {
    QTextCodec *const before = QTextCodec::codecForLocale();
    Latin1Locale() { QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1")); }
    ~Latin1Locale() { QTextCodec::setCodecForLocale(before); }
  } latin1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir, target;
    testsupport::write_file(dir.file("a.bin"), testsupport::random_bytes(6000, 12));
    testsupport::write_file(dir.file("b.bin"), testsupport::random_bytes(9000, 13));
    // The two source files have to be written before this line, as make copies them into the
    // image.
    Listing listing(c.make(dir), target.path());
    listing.scan();
    const auto files = listing.files();
    std::set<std::string> names;
    for (const auto &file : files)
      names.insert(file.first);
    EXPECT_EQ(names, (std::set<std::string>{"Übung/Grüße.bin", "café au lait.bin"}));
    for (const auto &file : files) {
      SCOPED_TRACE(file.first);
      bool ok = false;
      // The returned path is not used: it is UTF-8, whereas Qt writes file names in the locale's
      // code. The letter ü is the single byte FC on disk here, not C3 BC.
      listing.recover(file.second, &ok);
      EXPECT_TRUE(ok);
      // Opened as the engine wrote it: through the locale's code.
      QFile recovered(listing.engine->targetFolder() + "DqRecoveredFiles/" + file.second->parent->fullPath() +
                      file.second->name);
      ASSERT_TRUE(recovered.open(QIODevice::ReadOnly));
      const QByteArray bytes = recovered.readAll();
      // Only the name tells the two files apart, and each must have the bytes of its own source.
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                testsupport::read_file(dir.file(file.first == "café au lait.bin" ? "b.bin" : "a.bin")));
    }
  }
}

TEST(ListingEngine, SparseFilesComeBackWithTheirHolesAndCancelLeavesNothing)
{
  // Only mke2fs is asked for, as this image is not built by the FAT and NTFS fixtures.
  REQUIRE_TOOL("/usr/sbin/mke2fs");
  TempDir dir, target;
  const std::string tree = dir.file("tree");
  const std::string img = dir.file("ext.img");
  tskfixture::must_run("mkdir " + tree);
  // Data, a 64 KiB hole, data, and a hole to the end.
  tskfixture::must_run("/usr/bin/dd if=/dev/urandom of=" + tree + "/sparse.bin bs=4096 count=1 2>/dev/null");
  // Block 17 starts at byte 69632, so blocks 1 to 16 form the 64 KiB hole. conv=notrunc keeps the
  // first block. The data ends at 73728, and the truncate below adds 26272 bytes of hole.
  tskfixture::must_run("/usr/bin/dd if=/dev/urandom of=" + tree +
                       "/sparse.bin bs=4096 seek=17 count=1 conv=notrunc 2>/dev/null");
  tskfixture::must_run("/usr/bin/truncate -s 100000 " + tree + "/sparse.bin");
  // 3 MiB, so a cancel after the first MiB still finds data left to copy.
  testsupport::write_file(tree + "/big.bin", testsupport::random_bytes(3 << 20, 9));
  tskfixture::must_run("/usr/sbin/mke2fs -q -t ext2 -b 4096 -d " + tree + " " + img + " 8M >/dev/null 2>&1");

  Listing listing(img, target.path());
  listing.scan();
  const auto files = listing.files();
  ASSERT_EQ(files.count("sparse.bin"), 1u);
  ASSERT_EQ(files.count("big.bin"), 1u);
  bool ok = false;
  // Runs before the cancelling slot is connected, which would otherwise stop this recovery as
  // well.
  EXPECT_EQ(testsupport::read_file(listing.recover(files.at("sparse.bin"), &ok)),
            testsupport::read_file(tree + "/sparse.bin"));
  EXPECT_TRUE(ok);

  // A cancel during the copy stops it after its first MiB and removes the part written.
  QObject::connect(listing.engine.get(), &RecoveryEngine::updateRecProgressBarInEngine,
                   [&] { listing.engine->setCancelRequested(true); });
  // The first progress signal sets the cancel from inside the copy, so no second thread is needed.
  const std::string out = listing.recover(files.at("big.bin"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(listing.engine->stopped());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));

  // A cancel before the walk ends it at once as stopped.
  Listing cancelled(img, target.path());
  // Called directly instead of through scan(), because the cancel has to be set after the
  // preparation and before the start.
  cancelled.engine->prepareScan();
  cancelled.engine->setCancelRequested(true);
  ScanSummary summary = cancelled.engine->startScan(cancelled.fileSystem);
  EXPECT_TRUE(cancelled.engine->stopped());
  EXPECT_EQ(summary.filesFound, 0u);
}

TEST(ListingEngine, ProbeAndUnopenableVolumes)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = tskfixture::make_fat(dir);
  ImageFileSystemInfo info;
  EXPECT_TRUE(probeImageFileSystem(QString::fromStdString(fat), &info));
  // Type and block size come from the library: FAT volumes count in sectors, hence 512.
  EXPECT_EQ(info.type, (quint32)TSK_FS_TYPE_FAT16);
  EXPECT_EQ(info.blockSize, 512u);

  testsupport::write_file(dir.file("noise.img"), testsupport::random_bytes(1 << 20, 10));
  // An image without a known file system still counts as probed and gets a type value of its own.
  // Only an image that cannot be opened makes the probe return false.
  EXPECT_TRUE(probeImageFileSystem(QString::fromStdString(dir.file("noise.img")), &info));
  EXPECT_EQ(info.type, 1024u);
  EXPECT_FALSE(probeImageFileSystem(QString::fromStdString(dir.file("missing.img")), &info));

  Listing noise(dir.file("noise.img"), target.path());
  // Scanning such a volume must end normally, with the engine unusable and the tree left empty.
  noise.scan();
  EXPECT_FALSE(noise.engine->usable());
  EXPECT_EQ(noise.summary.filesFound, 0u);
  EXPECT_EQ(noise.fileSystem->folderCount(), 0);
}

namespace {

// Rewrites every directory entry named `from` (8.3, padded) that is a folder
// so that it points at the cluster of the entry just before it: the folder
// before it becomes reachable under two names.
int crossLinkFolders(std::vector<uint8_t> &image, const char from[11])
{
  int linked = 0;
  // Starts at the second slot, so there is always an entry before the one looked at.
  for (size_t at = 32; at + 32 <= image.size(); at += 32) {
    uint8_t *entry = &image[at];
    uint8_t *before = entry - 32;
    // 0x10 is the folder attribute. Both entries must have it, since file data elsewhere in the
    // image could match the name by chance.
    if (memcmp(entry, from, 11) != 0 || entry[11] != 0x10 || before[11] != 0x10)
      continue;
    // Bytes 26 and 27 hold the first cluster, which on FAT12 is the whole cluster number.
    entry[26] = before[26];
    entry[27] = before[27];
    linked++;
  }
  return linked;
}

}  // namespace

// 22 nested folders, each linked from its parent as "A" and as "B": a walk
// by path would meet the file at the bottom 2^22 times.
TEST(ListingEngine, AFolderLinkedUnderTwoNamesIsWalkedOnce)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = dir.file("linked.img");
  const std::string m = "MTOOLS_SKIP_CHECK=1 /usr/bin/";
  tskfixture::must_run("/usr/bin/truncate -s 2M " + fat + " && /usr/sbin/mkfs.vfat -F 12 " + fat + " >/dev/null");
  std::string folders, path;
  // Each round names A and then B in the current folder and goes down into A. The command begins
  // with ::A ::B ::A/A ::A/B, so parents are made before their children and each B entry directly
  // follows its A.
  for (int level = 0; level < 22; level++) {
    folders += " ::" + path + "A ::" + path + "B";
    path += "A/";
  }
  tskfixture::must_run(m + "mmd -i " + fat + folders);
  testsupport::write_file(dir.file("f.txt"), std::string("ten bytes!"));
  tskfixture::must_run(m + "mcopy -i " + fat + " " + dir.file("f.txt") + " ::" + path);
  std::vector<uint8_t> image = testsupport::read_file(fat);
  // One link for each level. The name is padded with ten spaces to the 11 characters of a
  // directory entry.
  ASSERT_EQ(crossLinkFolders(image, "B          "), 22);
  testsupport::write_file(fat, image);

  Listing listing(fat, target.path());
  listing.scan();
  const auto files = listing.files();
  ASSERT_EQ(files.size(), 1u);
  // The path through the A folders is the one kept, as A comes first in each folder.
  EXPECT_EQ(files.begin()->first, path + "f.txt");
  EXPECT_EQ(listing.summary.filesFound, 1u);
  bool ok = false;
  EXPECT_EQ(testsupport::read_file(listing.recover(files.begin()->second, &ok)),
            testsupport::read_file(dir.file("f.txt")));
  EXPECT_TRUE(ok);
}

// A boot sector that claims 8 MB on a 2 MiB image, and a 10-byte file whose
// entry claims 8,000,000 bytes: the output is never larger than the volume.
TEST(ListingEngine, AFileIsNeverLargerThanItsVolume)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string fat = dir.file("claims.img");
  tskfixture::must_run("/usr/bin/truncate -s 2M " + fat + " && /usr/sbin/mkfs.vfat -F 12 " + fat + " >/dev/null");
  testsupport::write_file(dir.file("ten.txt"), std::string("0123456789"));
  tskfixture::must_run("MTOOLS_SKIP_CHECK=1 /usr/bin/mcopy -i " + fat + " " + dir.file("ten.txt") + " ::/");
  std::vector<uint8_t> image = testsupport::read_file(fat);
  // A 16-bit count of 0 tells readers to use the 32-bit one at offset 32.
  image[19] = image[20] = 0;  // the 32-bit sector count holds
  // 16000 is 0x3E80, stored as 80 3E. At 512 bytes each, that claims 8192000 bytes.
  image[32] = 16000 & 0xFF;
  image[33] = 16000 >> 8;
  // The root folder follows the reserved sectors and all FATs, so its sector is reserved + FATs *
  // sectors per FAT.
  const size_t root = (image[14] + 256 * image[15] + image[16] * (image[22] + 256 * image[23])) * 512;
  // The size is written into the first root entry below, so that entry has to be this file.
  ASSERT_EQ(memcmp(&image[root], "TEN     TXT", 11), 0);
  const uint32_t claimed = 8000000;
  // The size field is at offset 28 of the entry, little endian: 8000000 is 0x7A1200, stored as 00
  // 12 7A 00.
  for (int i = 0; i < 4; i++)
    image[root + 28 + i] = (uint8_t)(claimed >> (8 * i));
  testsupport::write_file(fat, image);

  Listing listing(fat, target.path());
  listing.scan();
  const auto files = listing.files();
  ASSERT_EQ(files.count("ten.txt"), 1u);
  bool ok = false;
  const std::vector<uint8_t> out = testsupport::read_file(listing.recover(files.at("ten.txt"), &ok));
  EXPECT_TRUE(ok);
  // Measured against the image file and not against the size its boot sector claims.
  EXPECT_LE(out.size(), image.size());
  ASSERT_GE(out.size(), 10u);
  // What lies behind the real content is not fixed, so only the ten bytes written are compared.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 10), "0123456789");
}

// A volume cut short before its root folder: the file system opens, its root
// cannot be read, and the listing ends empty without keeping anything.
TEST(ListingEngine, AVolumeCutBeforeItsRootListsNothing)
{
  tskfixture::require_fixture_tools();
  TempDir dir, target;
  const std::string whole = dir.file("whole.img"), cut = dir.file("cut.img");
  tskfixture::must_run("/usr/bin/truncate -s 2M " + whole + " && /usr/sbin/mkfs.vfat -F 12 " + whole + " >/dev/null");
  // 3072 bytes are six sectors: the boot sector is kept, which is what the open needs, and the
  // root folder is lost.
  tskfixture::must_run("/usr/bin/head -c 3072 " + whole + " > " + cut);
  Listing listing(cut, target.path());
  listing.scan();
  // Flags are set once a volume has opened, so this tells an unreadable root apart from a volume
  // that was refused, where an empty listing would prove nothing.
  EXPECT_NE(listing.engine->walkFlags(), 0u) << "the file system must open";
  EXPECT_TRUE(listing.files().empty());
  EXPECT_EQ(listing.summary.filesFound, 0u);
}
