// A writer of one session file that keeps its own place: it writes the
// volume's header when made and counts the found files it appends, telling
// how often a caller should report progress for a scan of that size.
#pragma once
#include <QIODevice>
#include <QString>

#include "engine/vfs_tree.h"

class Volume;

class SessionWriter {
public:
  // Writes the header (the volume described with `totals`) at the device's position.
  SessionWriter(QIODevice *device, const Volume *volume, const ScanSummary &totals, int scanKind, quint8 deepScan);

  bool headerWritten() const { return headerWritten_; }
  quint64 total() const { return total_; }
  // 1000 past a million files, 100 past ten thousand, 10 below.
  quint32 progressStep() const { return progressStep_; }
  quint64 filesWritten() const { return filesWritten_; }
  quint64 filesFailed() const { return filesFailed_; }

  // Appends one found file; true when its progress is due (every step files).
  bool append(const VFSFileNode *file);

private:
  QIODevice *device_;
  quint64 filesWritten_ = 0;
  quint64 filesFailed_ = 0;
  quint64 total_;
  quint32 progressStep_;
  bool headerWritten_;
};

// The full path of the folder a file record points to, as VFSDirNode::fullPath
// gives it; empty for a record without a folder.
QString fileFolderPath(const VFSFileNode *file);
