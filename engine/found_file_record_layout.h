// A found file's record in a session file by field name. The record is the
// file's path, a fixed part and its runs; the fixed part starts with the
// path's terminating zero, so its fields are counted from that zero. The
// writer puts the fields at these offsets and the loader, which has read the
// zero as the end of the path, reads the fixed part back with the zero at its
// head and the fields through the bounded accessors below. Numbers are
// little-endian.
#pragma once
#include <QByteArray>

#include "base/byte_read.h"

enum FoundFileField : int {
  kFoundFilePathEnd = 0,       // u8, always 0: the path's terminating zero
  kFoundFilePercent = 1,       // u8, recoverable percent, at most 100
  kFoundFileDeleted = 2,       // u8, 0 or 1
  kFoundFileTime = 3,          // le32, modification time, seconds since 1970 UTC
  kFoundFileZero = 7,          // le32, always 0
  kFoundFileEngineSlot = 11,   // u8
  kFoundFileReaderFlag = 12,   // u8, 0 or 1
  kFoundFileStart = 13,        // le64, start offset
  kFoundFileSize = 21,         // le64
  kFoundFileMetadata = 29,     // le64, metadata address
  kFoundFileValueCount = 37,   // le64, u64 values behind the fixed part: two per run
  kFoundFileFixedSize = 45,
};

// Each run behind the fixed part, in chain order.
enum FoundFileRunField : int {
  kFoundFileRunFirstByte = 0,  // le64
  kFoundFileRunLastByte = 8,   // le64, inclusive
  kFoundFileRunSize = 16,
};

// The loader refuses a fixed part shorter than kFoundFileFixedSize before it
// trusts any field, so a field past a cut record reads as 0 here.
inline quint8 foundFileU8(const QByteArray &fixed, int field)
{
  return read_u8(reinterpret_cast<const unsigned char *>(fixed.constData()), static_cast<uint64_t>(fixed.size()),
                 static_cast<uint64_t>(field)).value_or(0);
}
inline quint32 foundFileLe32(const QByteArray &fixed, int field)
{
  return read_le32(reinterpret_cast<const unsigned char *>(fixed.constData()), static_cast<uint64_t>(fixed.size()),
                   static_cast<uint64_t>(field)).value_or(0);
}
inline quint64 foundFileLe64(const QByteArray &bytes, int field)
{
  return read_le64(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<uint64_t>(bytes.size()),
                   static_cast<uint64_t>(field)).value_or(0);
}
