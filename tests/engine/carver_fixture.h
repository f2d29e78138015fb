// Shared pieces of the carving engine tests: a small test-only format with a
// size field, and an engine on an image file.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/signature.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_carver.h"
#include "engine/volume.h"
#include "engine/vfs_tree.h"

namespace carvertest {

// "tst": 8 magic bytes, a little-endian u32 total size, then anything.
const unsigned char kTstMagic[8] = {'T', 'S', 'T', 'F', 'M', 'T', 0x00, 0x01};

inline int tst_header_check(const unsigned char *block, unsigned int read_size, unsigned int,
                            const file_recovery *, file_recovery *fresh)
{
  if (read_size < 12)
    return SIGNATURE_NO_MATCH;
  const uint32_t size = block[8] | (block[9] << 8) | (block[10] << 16) | ((uint32_t)block[11] << 24);
  if (size < 12 || size > 0x100000)
    return SIGNATURE_NO_MATCH;
  reset_file_recovery(fresh);
  fresh->extension = "tst";
  fresh->calculated_file_size = size;
  fresh->block_check = block_check_size;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

inline void register_tst(format_stats *stats)
{
  register_signature(0, kTstMagic, sizeof(kTstMagic), tst_header_check, stats);
}

inline const format_descriptor tstFormat = {
    .extension = "tst",
    .description = "test format",
    .max_filesize = 0,
    .register_signatures = register_tst,
};

inline std::vector<uint8_t> tstFile(uint32_t size, uint32_t seed)
{
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i < size; i++)
    data[i] = static_cast<uint8_t>((seed * 131 + i * 7) & 0xff);
  memcpy(data.data(), kTstMagic, sizeof(kTstMagic));
  for (int i = 0; i < 4; i++)
    data[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  return data;
}

// Lets an engine carve "tst" in the place of "zip", which these tests never use.
inline void carveTstForZip(RecoveryEngineWin32Carver *engine)
{
  engine->substituteFormat(&format_zip, &tstFormat);
}

inline void place(std::vector<uint8_t> &image, uint64_t offset, const std::vector<uint8_t> &data)
{
  if (image.size() < offset + data.size())
    image.resize(offset + data.size());
  memcpy(image.data() + offset, data.data(), data.size());
}

// An engine on an image file, with the tree a scan of it fills.
struct CarverOnImage {
  explicit CarverOnImage(const std::string &imagePath, const QString &target = QString())
      : volume(QStringLiteral("image.dd"), QString::fromStdString(imagePath), 0, 0, 512, 0, 1),
        root(QStringLiteral("image.dd"), nullptr),
        rawFiles(root.appendFolder(QStringLiteral("Raw Files"))),
        engine(new RecoveryEngineWin32Carver(&volume, 1))
  {
    engine->setTargetFolder(target);
    engine->setFoundFiles(&foundFiles);
  }

  ScanSummary scan(EngineModeFlags flags)
  {
    engine->setModeFlags(flags);
    engine->prepareScan();
    return engine->startScan(rawFiles);
  }

  VFSDirNode *folder(const QString &name) const
  {
    for (int i = 0; i < rawFiles->folderCount(); i++)
      if (rawFiles->folderAt(i)->name == name)
        return rawFiles->folderAt(i);
    return nullptr;
  }

  // The bytes a file's runs hold on the image, cut to its size.
  static std::vector<uint8_t> runBytes(const std::vector<uint8_t> &image, const VFSFileNode *file)
  {
    std::vector<uint8_t> bytes;
    for (const VFSFileRun *run = file->firstRun(); run != nullptr && bytes.size() < file->size; run = run->next)
      for (uint64_t at = run->firstByte; at <= run->lastByte && bytes.size() < file->size; at++)
        bytes.push_back(at < image.size() ? image[at] : 0);
    return bytes;
  }

  ImageVolume volume;
  VFSDirNode root;
  VFSDirNode *rawFiles;
  FoundFileRegistry foundFiles;
  std::unique_ptr<RecoveryEngineWin32Carver> engine;
};

}  // namespace carvertest
