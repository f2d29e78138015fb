// The file a recovered file is written to, reached through its descriptor
// alone: no look at its name or kind on opening, which a general file class
// pays for each of the many small files of a recovery. Writes at one
// position after the other are gathered and written together.
#pragma once

#include <QByteArray>
#include <QIODevice>

class RecoveredFile : public QIODevice {
public:
  RecoveredFile() = default;
  ~RecoveredFile() override;
  RecoveredFile(const RecoveredFile &) = delete;
  RecoveredFile &operator=(const RecoveredFile &) = delete;

  // Takes over `fd`, a regular file open for reading and writing.
  bool openDescriptor(int fd);
  // The descriptor, or -1 when closed. What is written through it directly
  // comes after what was written here and flushed.
  int handle() const { return fd_; }
  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 position) override;
  // Cuts or extends the file to `length` bytes.
  bool resize(qint64 length);
  // Writes out what was gathered; false when any write so far failed.
  bool flush();
  void close() override;
  // A write, or the closing, failed.
  bool failed() const { return failed_; }
  // The error number of the first failure; 0 while none.
  int error() const { return error_; }

protected:
  qint64 readData(char *data, qint64 maximum) override;
  qint64 writeData(const char *data, qint64 length) override;

private:
  bool writeAt(const char *data, qint64 length, qint64 position);
  void fail(int error);

  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  QByteArray gathered_;
  qint64 gatheredAt_ = 0;  // the file position of the first gathered byte
};
