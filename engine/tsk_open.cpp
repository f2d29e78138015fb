#include "engine/tsk_open.h"

#include <cstdlib>
#include <cstring>

#include "base/byte_read.h"
#include "base/byte_write.h"
#include "disk/fat/fat_copies.h"
#include "disk/fat/fat_layout.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_stand_in.h"

namespace rdk {

namespace {

const unsigned int BOOT_SECTOR_SIZE = 512;
// The largest MFT or index record a volume has. The library takes any size
// the boot sector gives, up to 2 GiB, and allocates a record that large.
const uint64_t NTFS_LARGEST_RECORD = 64 << 10;

// A boot-sector field; every one lies inside the sector.
uint16_t boot_le16(const uint8_t *boot, unsigned int field)
{
  return read_le16(boot, BOOT_SECTOR_SIZE, field).value_or(0);
}

bool is_cluster_factor(uint8_t value)
{
  return value != 0 && value <= 128 && (value & (value - 1)) == 0;
}

// Bytes of an NTFS record whose size is stored as a signed byte: a negative
// value is a power of two, a positive one a count of clusters.
uint64_t ntfs_record_bytes(uint8_t stored, uint8_t sectors_per_cluster, uint16_t bytes_per_sector)
{
  int8_t value = (int8_t)stored;
  if (value < 1) {
    int shift = -value;
    return shift < 32 ? (uint64_t)1 << shift : 0;
  }
  return (uint64_t)value * sectors_per_cluster * bytes_per_sector;
}

bool ntfs_record_size_usable(uint64_t bytes)
{
  return bytes != 0 && bytes % 512 == 0 && bytes <= NTFS_LARGEST_RECORD;
}

// Whether the NTFS boot sector at `offset` gives a record size the library
// would allocate beyond any volume's: its strict open is not tried on it.
bool ntfs_records_oversized(TSK_IMG_INFO *img, TSK_OFF_T offset)
{
  uint8_t boot[BOOT_SECTOR_SIZE];
  if (img == nullptr || offset < 0 || offset > img->size - (TSK_OFF_T)sizeof boot ||
      tsk_img_read(img, offset, (char *)boot, sizeof boot) != (ssize_t)sizeof boot)
    return false;
  const uint16_t bytes_per_sector = boot_le16(boot, NTFS_BOOT_BYTES_PER_SECTOR);
  const uint8_t per_cluster = boot[NTFS_BOOT_SECTORS_PER_CLUSTER];
  for (size_t field : {NTFS_BOOT_CLUSTERS_PER_MFT_RECORD, NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD})
    if (ntfs_record_bytes(boot[field], per_cluster, bytes_per_sector) > NTFS_LARGEST_RECORD)
      return true;
  return false;
}

// An image layer that reads through to the real image and shows a repaired
// boot sector in place of the one on disk. The library takes the first member
// as its own image record.
struct RepairedImage {
  TSK_IMG_INFO info;
  TSK_IMG_INFO *inner;
  TSK_OFF_T boot_offset;
  uint8_t boot[BOOT_SECTOR_SIZE];
  ntfs_stand_in stand_in;
  fat_copies fats;
};

bool read_image(void *context, uint8_t *buffer, uint64_t length, uint64_t offset)
{
  return tsk_img_read(static_cast<TSK_IMG_INFO *>(context), (TSK_OFF_T)offset, reinterpret_cast<char *>(buffer),
                      (size_t)length) == (ssize_t)length;
}

ssize_t repaired_read(TSK_IMG_INFO *img, TSK_OFF_T offset, char *buffer, size_t length)
{
  RepairedImage *layer = reinterpret_cast<RepairedImage *>(img);
  ssize_t got = tsk_img_read(layer->inner, offset, buffer, length);
  if (got <= 0)
    return got;
  TSK_OFF_T end = offset + got;
  TSK_OFF_T boot_end = layer->boot_offset + BOOT_SECTOR_SIZE;
  TSK_OFF_T from = offset > layer->boot_offset ? offset : layer->boot_offset;
  TSK_OFF_T to = end < boot_end ? end : boot_end;
  if (from < to)
    memcpy(buffer + (from - offset), layer->boot + (from - layer->boot_offset), (size_t)(to - from));
  if (end > layer->boot_offset) {
    const TSK_OFF_T skip = offset < layer->boot_offset ? layer->boot_offset - offset : 0;
    ntfs_stand_in_apply(&layer->stand_in, (uint64_t)(offset + skip - layer->boot_offset),
                        reinterpret_cast<uint8_t *>(buffer) + skip, (uint64_t)(got - skip));
  }
  fat_copies_apply(&layer->fats, read_image, layer->inner, (uint64_t)offset, reinterpret_cast<uint8_t *>(buffer),
                   (uint64_t)got);
  return got;
}

// tsk_img_close has released the record's lock before it calls this.
void repaired_close(TSK_IMG_INFO *img) { free(img); }

void repaired_stat(TSK_IMG_INFO *, FILE *) {}

typedef uint32_t (*boot_repair_fn)(uint8_t *boot, const TSK_IMG_INFO *img);

uint32_t ntfs_repair_for(uint8_t *boot, const TSK_IMG_INFO *img)
{
  return ntfs_repair_boot_sector(boot, img->sector_size);
}

uint32_t fat_repair_for(uint8_t *boot, const TSK_IMG_INFO *img)
{
  return fatfs_repair_boot_sector(boot, img->sector_size, img->size);
}

// Sets the library's error state; `format` may leave `name` unused.
TSK_FS_INFO *open_failed(uint32_t code, const char *format, const char *name)
{
  tsk_error_reset();
  tsk_error_set_errno(code);
  tsk_error_set_errstr(format, name);
  return nullptr;
}

struct StandInRead {
  TSK_IMG_INFO *img;
  TSK_OFF_T offset;
};

bool read_for_stand_in(void *context, uint8_t *buffer, uint32_t length, uint64_t offset)
{
  const StandInRead *volume = static_cast<const StandInRead *>(context);
  return tsk_img_read(volume->img, volume->offset + (TSK_OFF_T)offset, reinterpret_cast<char *>(buffer), length) ==
         (ssize_t)length;
}

// The library's open of `type` over the boot sector as `repair` leaves it,
// and with `stand_ins`, over stand-ins for unreadable system records (none
// needed: no open). `type_ok` says whether the tolerant open named `name`
// handles `type`; `bad_type` is its error text when not.
// With `boot_at` other than `offset`, the boot sector is the copy read there
// (a backup), shown in place of the one at `offset` and counted as a repair.
TSK_FS_INFO *open_repaired(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type,
                           bool type_ok, const char *bad_type, const char *name,
                           boot_repair_fn repair, uint32_t *repairs, TSK_OFF_T boot_at = -1,
                           bool stand_ins = false)
{
  if (!type_ok)
    return open_failed(TSK_ERR_FS_ARG, bad_type, name);
  if (img == nullptr || offset < 0)
    return open_failed(TSK_ERR_FS_ARG, "%s: no image", name);
  if (boot_at < 0)
    boot_at = offset;
  uint8_t boot[BOOT_SECTOR_SIZE];
  if (boot_at > img->size - (TSK_OFF_T)sizeof boot ||
      tsk_img_read(img, boot_at, (char *)boot, sizeof boot) != (ssize_t)sizeof boot)
    return open_failed(TSK_ERR_FS_READ, "%s: Error reading boot sector.", name);
  uint32_t repaired = repair(boot, img);
  if (boot_at != offset)
    repaired |= FS_SANITY_BOOT_VALUE;
  RepairedImage *layer = static_cast<RepairedImage *>(calloc(1, sizeof(RepairedImage)));
  if (layer == nullptr)
    return open_failed(TSK_ERR_AUX_MALLOC, "%s: out of memory", name);
  if (stand_ins) {
    StandInRead volume{img, offset};
    ntfs_stand_in_prepare(boot, read_for_stand_in, &volume, &layer->stand_in);
    if (layer->stand_in.replaced == 0) {
      free(layer);
      return open_failed(TSK_ERR_FS_MAGIC, "%s: no record to stand in for", name);
    }
    if (layer->stand_in.replaced & NTFS_STAND_IN_VOLUME)
      repaired |= FS_SANITY_NTFS_VERSION;
    if (layer->stand_in.replaced & NTFS_STAND_IN_BITMAP)
      repaired |= FS_SANITY_NTFS_BITMAP;
  }
  const bool second_fat =
      repair == fat_repair_for && fat_copies_find(boot, boot_le16(boot, FAT_BOOT_BYTES_PER_SECTOR), (uint64_t)offset,
                                                  (uint64_t)img->size, read_image, img, &layer->fats);
  if (!stand_ins && !second_fat && repaired == 0) {
    free(layer);
    return ::tsk_fs_open_img(img, offset, type);
  }
  layer->inner = img;
  layer->boot_offset = offset;
  memcpy(layer->boot, boot, sizeof boot);
  TSK_IMG_INFO *outer = tsk_img_open_external(layer, img->size, img->sector_size, repaired_read,
                                              repaired_close, repaired_stat);
  if (outer == nullptr) {
    free(layer);
    return nullptr;
  }
  TSK_FS_INFO *fs = ::tsk_fs_open_img(outer, offset, type);
  if (fs == nullptr) {
    tsk_img_close(outer);
    return nullptr;
  }
  if (repairs != nullptr)
    *repairs |= repaired;
  return fs;
}

// FAT and NTFS boot sectors end with the same mark at the same place.
bool has_boot_signature(const uint8_t *boot)
{
  return boot_le16(boot, FAT_BOOT_MARKER) == FAT_BOOT_MARKER_VALUE;
}

// A FAT volume whose boot sector is sound, read through the layer that lets
// its second FAT stand in for the first; the repairing opens after it take
// the other boot sectors.
TSK_FS_INFO *fatfs_open_with_copies(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type, uint32_t *repairs)
{
  uint8_t boot[BOOT_SECTOR_SIZE];
  if (img == nullptr || offset < 0 || offset > img->size - (TSK_OFF_T)sizeof boot ||
      tsk_img_read(img, offset, (char *)boot, sizeof boot) != (ssize_t)sizeof boot || fat_repair_for(boot, img) != 0)
    return open_failed(TSK_ERR_FS_UNKTYPE, "%s: boot sector needs repair", "fatfs_open_with_copies");
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISFAT(type) != 0, "%s: Invalid FS Type",
                       "fatfs_open_with_copies", fat_repair_for, repairs);
}

// The FAT32 backup boot sector, six sectors in, when it looks like one.
TSK_FS_INFO *fatfs_open_backup(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_OFF_T, TSK_FS_TYPE_ENUM type,
                               uint32_t *repairs)
{
  uint8_t boot[BOOT_SECTOR_SIZE];
  const TSK_OFF_T at = offset + FAT32_BACKUP_BOOT_SECTOR * (TSK_OFF_T)BOOT_SECTOR_SIZE;
  if (img == nullptr || at > img->size - (TSK_OFF_T)sizeof boot ||
      tsk_img_read(img, at, (char *)boot, sizeof boot) != (ssize_t)sizeof boot || !has_boot_signature(boot) ||
      memcmp(boot + FAT32_BOOT_FS_TYPE, "FAT32   ", 8) != 0)
    return open_failed(TSK_ERR_FS_UNKTYPE, "%s: no FAT32 backup boot sector", "fatfs_open_backup");
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISFAT(type) != 0, "%s: Invalid FS Type",
                       "fatfs_open_backup", fat_repair_for, repairs, at);
}

// The NTFS backup boot sector, in the last sector of the volume: the one
// before `end`, or the image's last when the volume's end is not known and
// the volume starts the image (an image that holds the partition alone).
TSK_FS_INFO *ntfs_open_backup(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_OFF_T end, TSK_FS_TYPE_ENUM type,
                              uint32_t *repairs)
{
  uint8_t boot[BOOT_SECTOR_SIZE];
  if (img != nullptr && end <= 0 && offset == 0)
    end = img->size;
  const TSK_OFF_T at = end - (TSK_OFF_T)sizeof boot;
  if (img == nullptr || end > img->size || at <= offset ||
      tsk_img_read(img, at, (char *)boot, sizeof boot) != (ssize_t)sizeof boot || !has_boot_signature(boot) ||
      memcmp(boot + NTFS_BOOT_OEM_ID, "NTFS    ", 8) != 0)
    return open_failed(TSK_ERR_FS_UNKTYPE, "%s: no NTFS backup boot sector", "ntfs_open_backup");
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISNTFS(type) != 0, "Invalid FS type in ntfs_open",
                       "ntfs_open_backup", ntfs_repair_for, repairs, at);
}

struct DetectStep {
  TSK_FS_TYPE_ENUM type;
  TSK_FS_INFO *(*tolerant)(TSK_IMG_INFO *, TSK_OFF_T, TSK_FS_TYPE_ENUM, uint32_t *);
  // An open that reads a backup, which may lie at the volume's end.
  TSK_FS_INFO *(*backup)(TSK_IMG_INFO *, TSK_OFF_T, TSK_OFF_T end, TSK_FS_TYPE_ENUM, uint32_t *);
};

// File systems whose boot sector decides on its own: tried in order, the
// first to open wins.
const DetectStep first_tries[] = {
    {TSK_FS_TYPE_NTFS_DETECT, nullptr},
    {TSK_FS_TYPE_NTFS_DETECT, ntfs_open_without_sanity},
    {TSK_FS_TYPE_NTFS_DETECT, ntfs_open_with_stand_ins},
    {TSK_FS_TYPE_FAT_DETECT, fatfs_open_with_copies},
    {TSK_FS_TYPE_FAT_DETECT, nullptr},
    {TSK_FS_TYPE_FAT_DETECT, fatfs_open_without_sanity},
    {TSK_FS_TYPE_EXT_DETECT, nullptr},
    // An unreadable or wiped boot sector: its backup.
    {TSK_FS_TYPE_FAT_DETECT, nullptr, fatfs_open_backup},
    {TSK_FS_TYPE_NTFS_DETECT, nullptr, ntfs_open_backup},
};

// File systems whose signatures can overlap: all are tried and two at once
// is refused as ambiguous.
const struct {
  TSK_FS_TYPE_ENUM type;
  const char *label;
} ambiguous_tries[] = {
    {TSK_FS_TYPE_FFS_DETECT, "UFS"},
    {TSK_FS_TYPE_HFS_DETECT, "HFS"},
    {TSK_FS_TYPE_ISO9660_DETECT, "ISO9660"},
};

TSK_FS_INFO *detect(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_OFF_T end, uint32_t *repairs_out)
{
  for (const DetectStep &step : first_tries) {
    tsk_error_reset();
    uint32_t repairs = 0;
    const bool strict = step.tolerant == nullptr && step.backup == nullptr;
    if (strict && TSK_FS_TYPE_ISNTFS(step.type) && ntfs_records_oversized(img, offset))
      continue;
    TSK_FS_INFO *fs = step.backup     ? step.backup(img, offset, end, step.type, &repairs)
                      : step.tolerant ? step.tolerant(img, offset, step.type, &repairs)
                                      : ::tsk_fs_open_img(img, offset, step.type);
    if (fs != nullptr) {
      if (repairs_out != nullptr)
        *repairs_out |= repairs;
      return fs;
    }
  }
  TSK_FS_INFO *found = nullptr;
  for (const auto &attempt : ambiguous_tries) {
    tsk_error_reset();
    TSK_FS_INFO *fs = ::tsk_fs_open_img(img, offset, attempt.type);
    if (fs == nullptr)
      continue;
    if (found != nullptr) {
      const char *other = tsk_fs_type_toname(found->ftype);
      ::tsk_fs_close(found);
      ::tsk_fs_close(fs);
      tsk_error_reset();
      tsk_error_set_errno(TSK_ERR_FS_UNKTYPE);
      tsk_error_set_errstr("%s or %s", attempt.label, other ? other : "");
      return nullptr;
    }
    found = fs;
  }
  if (found != nullptr) {
    tsk_error_reset();
    return found;
  }
  return open_failed(TSK_ERR_FS_UNKTYPE, "%s", "");
}

}  // namespace

uint32_t ntfs_repair_boot_sector(uint8_t *boot, unsigned int image_sector_size)
{
  uint32_t repaired = 0;
  uint16_t bytes_per_sector = boot_le16(boot, NTFS_BOOT_BYTES_PER_SECTOR);
  if (bytes_per_sector == 0 || (bytes_per_sector & 0xff) != 0 || (bytes_per_sector & 0x100) != 0) {
    bytes_per_sector = (uint16_t)image_sector_size;
    put_le16(boot + NTFS_BOOT_BYTES_PER_SECTOR, bytes_per_sector);
    repaired = FS_SANITY_BOOT_VALUE;
  }
  if (!is_cluster_factor(boot[NTFS_BOOT_SECTORS_PER_CLUSTER])) {
    boot[NTFS_BOOT_SECTORS_PER_CLUSTER] = 8;
    repaired = FS_SANITY_BOOT_VALUE;
  }
  // 0xf6 and 0xf4 are the stored forms of 1024 and 4096 bytes.
  const uint8_t per_cluster = boot[NTFS_BOOT_SECTORS_PER_CLUSTER];
  uint64_t record = ntfs_record_bytes(boot[NTFS_BOOT_CLUSTERS_PER_MFT_RECORD], per_cluster, bytes_per_sector);
  if (!ntfs_record_size_usable(record)) {
    boot[NTFS_BOOT_CLUSTERS_PER_MFT_RECORD] = 0xf6;
    repaired = FS_SANITY_BOOT_VALUE;
  }
  uint64_t index = ntfs_record_bytes(boot[NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD], per_cluster, bytes_per_sector);
  if (!ntfs_record_size_usable(index)) {
    boot[NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD] = 0xf4;
    repaired = FS_SANITY_BOOT_VALUE;
  }
  return repaired;
}

uint32_t fatfs_repair_boot_sector(uint8_t *boot, unsigned int image_sector_size,
                                  TSK_OFF_T image_size)
{
  uint32_t repaired = 0;
  uint16_t bytes_per_sector = boot_le16(boot, FAT_BOOT_BYTES_PER_SECTOR);
  if (bytes_per_sector != 512 && bytes_per_sector != 1024 && bytes_per_sector != 2048 &&
      bytes_per_sector != 4096) {
    put_le16(boot + FAT_BOOT_BYTES_PER_SECTOR, (uint16_t)image_sector_size);
    repaired = FS_SANITY_BOOT_VALUE;
  }
  if (!is_cluster_factor(boot[FAT_BOOT_SECTORS_PER_CLUSTER])) {
    boot[FAT_BOOT_SECTORS_PER_CLUSTER] = image_size <= (TSK_OFF_T)0x100000000LL ? 8 : 16;
    repaired = FS_SANITY_BOOT_VALUE;
  }
  if (boot[FAT_BOOT_FAT_COUNT] == 0 || boot[FAT_BOOT_FAT_COUNT] > 8) {
    boot[FAT_BOOT_FAT_COUNT] = 2;
    repaired = FS_SANITY_BOOT_VALUE;
  }
  return repaired;
}

TSK_FS_INFO *ntfs_open_without_sanity(TSK_IMG_INFO *img, TSK_OFF_T offset,
                                      TSK_FS_TYPE_ENUM type, uint32_t *repairs)
{
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISNTFS(type) != 0,
                       "Invalid FS type in ntfs_open", "ntfs_open_without_sanity", ntfs_repair_for,
                       repairs);
}

TSK_FS_INFO *ntfs_open_with_stand_ins(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type,
                                      uint32_t *repairs)
{
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISNTFS(type) != 0, "Invalid FS type in ntfs_open",
                       "ntfs_open_with_stand_ins", ntfs_repair_for, repairs, -1, true);
}

TSK_FS_INFO *fatfs_open_without_sanity(TSK_IMG_INFO *img, TSK_OFF_T offset,
                                       TSK_FS_TYPE_ENUM type, uint32_t *repairs)
{
  return open_repaired(img, offset, type, TSK_FS_TYPE_ISFAT(type) != 0, "%s: Invalid FS Type",
                       "fatfs_open_without_sanity", fat_repair_for, repairs);
}

TSK_FS_INFO *tsk_fs_open_img(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type,
                             uint32_t *repairs, TSK_OFF_T length)
{
  if (type != TSK_FS_TYPE_DETECT)
    return ::tsk_fs_open_img(img, offset, type);
  TSK_OFF_T end = 0;
  if (img != nullptr && length > 0 && offset >= 0)
    end = length < img->size - offset ? offset + length : img->size;
  return detect(img, offset, end, repairs);
}

void fs_close(TSK_FS_INFO *fs)
{
  if (fs == nullptr)
    return;
  TSK_IMG_INFO *img = fs->img_info;
  ::tsk_fs_close(fs);
  if (img != nullptr && img->read == repaired_read)
    tsk_img_close(img);
}

}  // namespace rdk
