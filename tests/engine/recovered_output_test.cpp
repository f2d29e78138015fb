// The output every engine writes a recovered file through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/recovered_file_output.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

QStringList entriesOf(const QString &folder)
{
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool writeOne(RecoveredFileNames &names, const QString &path, const QByteArray &bytes, QString *finalPath = nullptr)
{
  RecoveredFileOutput output(path, names);
  if (!output.open())
    return false;
  const bool ok = output.finish(output.file()->write(bytes) == bytes.size());
  if (finalPath != nullptr)
    *finalPath = output.finalPath();
  return ok;
}

}  // namespace

// An earlier run's file keeps its name and bytes; files of one name take
// the next free numbers.
TEST(RecoveredOutput, ATakenNameGetsAFreeOneAndIsNeverOverwritten)
{
  for (bool unnamed : {true, false}) {
  SCOPED_TRACE(unnamed ? "written unnamed" : "written under a temporary name");
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path()) + "/out";
  ASSERT_TRUE(QDir().mkpath(folder));
  testsupport::write_file(dir.path() + "/out/a.tar.gz", std::string("earlier run"));
  testsupport::write_file(dir.path() + "/out/a.tar1.gz", std::string("earlier too"));
  RecoveredFileNames names(unnamed);
  QStringList finals;
  for (int i = 0; i < 4; i++) {
    QString finalPath;
    ASSERT_TRUE(writeOne(names, folder + "/a.tar.gz", QByteArray::number(i), &finalPath));
    finals << QFileInfo(finalPath).fileName();
  }
  EXPECT_EQ(finals, (QStringList{"a.tar0.gz", "a.tar2.gz", "a.tar3.gz", "a.tar4.gz"}));
  EXPECT_EQ(testsupport::read_file(dir.path() + "/out/a.tar.gz"),
            std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'u', 'n'}));
  EXPECT_EQ(testsupport::read_file(dir.path() + "/out/a.tar3.gz"), std::vector<uint8_t>({'2'}));
  // A new name in the same folder starts from its plain form.
  QString finalPath;
  ASSERT_TRUE(writeOne(names, folder + "/b", "x", &finalPath));
  EXPECT_EQ(finalPath, folder + "/b");
  ASSERT_TRUE(writeOne(names, folder + "/b", "y", &finalPath));
  EXPECT_EQ(finalPath, folder + "/b0");
  EXPECT_EQ(entriesOf(folder).size(), 8);  // no temporary left behind
  }
}

// Until it is whole the file has no final name (where the file system
// allows, no name at all); a failed or abandoned copy leaves nothing.
TEST(RecoveredOutput, APartialFileNeverHasItsFinalName)
{
  for (bool unnamed : {true, false}) {
  SCOPED_TRACE(unnamed ? "written unnamed" : "written under a temporary name");
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path()) + "/deep/folder";
  const QString path = folder + "/photo.jpg";
  RecoveredFileNames names(unnamed);
  {
    RecoveredFileOutput output(path, names);
    ASSERT_TRUE(output.open());
    ASSERT_EQ(output.file()->write("partial"), 7);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(entriesOf(folder).size(), unnamed ? 0 : 1);
    EXPECT_FALSE(output.finish(false));
  }
  EXPECT_TRUE(entriesOf(folder).isEmpty());
  {
    RecoveredFileOutput output(path, names);
    ASSERT_TRUE(output.open());
    output.file()->write("abandoned");
  }
  EXPECT_TRUE(entriesOf(folder).isEmpty());
  // A name the folder cannot hold fails and leaves nothing either.
  EXPECT_FALSE(writeOne(names, folder + "/" + QString(300, 'n') + ".jpg", "whole"));
  EXPECT_TRUE(entriesOf(folder).isEmpty());
  ASSERT_TRUE(writeOne(names, path, "whole"));
  EXPECT_EQ(entriesOf(folder), QStringList("photo.jpg"));
  EXPECT_EQ(testsupport::read_file(dir.path() + "/deep/folder/photo.jpg"),
            std::vector<uint8_t>({'w', 'h', 'o', 'l', 'e'}));
  }
}

// A process killed in the middle of a large file leaves no file under the
// final name: nothing at all where the file had none yet, else its hidden
// temporary, which the next run into that folder clears away.
TEST(RecoveredOutput, KilledMidFileLeavesNoFinalName)
{
  for (bool unnamed : {true, false}) {
  SCOPED_TRACE(unnamed ? "written unnamed" : "written under a temporary name");
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  const QString path = folder + "/large.bin";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    RecoveredFileNames names(unnamed);
    RecoveredFileOutput output(path, names);
    if (!output.open())
      _exit(3);
    const QByteArray chunk(1 << 20, 'x');
    for (int i = 0; i < 9; i++)
      output.file()->write(chunk);
    output.file()->flush();
    // Killed here, in the middle of the copy.
    if (write(ready[1], "!", 1) != 1)
      _exit(4);
    for (;;)
      pause();
  }
  close(ready[1]);
  char signal_byte = 0;
  ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(QFile::exists(path));
  const QStringList left = entriesOf(folder);
  if (unnamed) {
    EXPECT_TRUE(left.isEmpty());
    continue;
  }
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0].startsWith(QLatin1Char('.')));
  EXPECT_GE(QFileInfo(folder + "/" + left[0]).size(), 9 << 20);

  // The next run into the folder removes what the killed one left, but
  // not the temporary of a file another writer is still writing there.
  RecoveredFileNames other(false);
  RecoveredFileOutput writing(folder + "/busy.bin", other);
  ASSERT_TRUE(writing.open());
  ASSERT_EQ(writing.file()->write("busy"), 4);
  ASSERT_TRUE(writing.file()->flush());
  RecoveredFileNames next(unnamed);
  QString finalPath;
  ASSERT_TRUE(writeOne(next, path, "new", &finalPath));
  EXPECT_EQ(finalPath, path);
  const QStringList kept = entriesOf(folder);
  EXPECT_EQ(kept.size(), 2) << kept.join(' ').toStdString();
  EXPECT_FALSE(kept.contains(left[0]));
  ASSERT_TRUE(writing.finish(true));
  EXPECT_EQ(entriesOf(folder), QStringList({"busy.bin", "large.bin"}));
  }
}

// Writes are gathered, yet every byte lands where it was asked for: pieces
// one after the other, a jump ahead leaving a hole of zeros, a write back
// into what was written, a cut; a device that cannot take the bytes fails
// the write or the flush, never silently.
TEST(RecoveredOutput, GatheredWritesLandWhereTheyWereAsked)
{
  TempDir dir;
  const QString path = QString::fromStdString(dir.path()) + "/sparse.bin";
  RecoveredFileNames names;
  RecoveredFileOutput output(path, names);
  ASSERT_TRUE(output.open());
  RecoveredFile *file = output.file();
  QByteArray expected;
  auto put = [&](qint64 at, const QByteArray &bytes) {
    ASSERT_TRUE(file->seek(at));
    ASSERT_EQ(file->write(bytes), bytes.size());
    if (expected.size() < at + bytes.size())
      expected.append(QByteArray(static_cast<int>(at + bytes.size() - expected.size()), '\0'));
    expected.replace(static_cast<int>(at), bytes.size(), bytes);
  };
  put(0, "head-");
  put(5, QByteArray(4096, 'a'));
  put(4101, QByteArray(70000, 'b'));  // larger than what is gathered
  put(200000, "tail");
  put(2, "AB");
  EXPECT_EQ(file->size(), 200004);
  ASSERT_TRUE(file->resize(150000));
  expected.resize(150000);
  ASSERT_TRUE(file->seek(0));
  EXPECT_EQ(file->read(7), expected.left(7));
  ASSERT_TRUE(output.finish(true));
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), expected);

  for (int length : {100, 70000}) {
    SCOPED_TRACE(length);
    RecoveredFile full;
    ASSERT_TRUE(full.openDescriptor(::open("/dev/full", O_RDWR | O_CLOEXEC)));
    const qint64 written = full.write(QByteArray(length, 'z'));
    EXPECT_TRUE(written == -1 || !full.flush());
    EXPECT_TRUE(full.failed());
    // Told apart from other failures: the target is full.
    EXPECT_EQ(full.error(), ENOSPC);
  }
}

// The folder part is kept from one file to the next: the answer is the
// same as worked out afresh, whatever the order of folders and targets.
TEST(RecoveredOutput, RememberedFolderGivesTheFreshPath)
{
  const struct {
    const char *target;
    const char *relative;
  } calls[] = {
      {"/t", "/File System/a/x.jpg"}, {"/t", "/File System/a/y.jpg"}, {"/t", "/File System/b/x.jpg"},
      {"/t", "/File System/a/.."},    {"/t", "../../etc/passwd"},      {"/u/", "/File System/a/x.jpg"},
      {"/t", "x.jpg"},                {"/t", "/File System/a/"},       {"/t", "a//b/./c"},
      {"/t", ""},                     {"/t", "a/b/c"},                 {"/t", "a/b/d"},
  };
  RecoveredFileNames names;
  for (const auto &call : calls) {
    SCOPED_TRACE(call.relative);
    EXPECT_EQ(names.outputPath(call.target, call.relative), recoveredFilePath(call.target, call.relative));
  }
}
