// One slot of the thumbnail pipeline's rings: the bytes of a file on their
// way in, or the picture made of them on the way out.
#pragma once

#include <QByteArray>

enum StreamRecordType : quint8 {
  StreamRecordData = 1,
  StreamRecordEnd = 2,  // no data follows; the stream's worker ends
};

// `kind` of a record whose data holds a file's bytes; any other kind names a
// file path (8-bit text) to load.
constexpr quint8 kStreamKindBytes = 16;

struct StreamRecord {
  quint8 type = StreamRecordData;
  quint8 kind = kStreamKindBytes;
  quint8 transformed = 0;  // set by the transform
  quint8 reserved = 0;
  int tag = 0;  // the caller's key: the table row
  int reservedWords[2] = {0, 0};
  QByteArray data;
};
