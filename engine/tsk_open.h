// File-system opens that tolerate a damaged FAT or NTFS boot sector, and the
// detection order of the listing engine.
//
// These live in a namespace of their own: libtsk exports a tsk_fs_open_img
// too, and a global definition here would interpose it.
#pragma once
#include <tsk/libtsk.h>

#include <cstdint>

namespace rdk {

// What the tolerant opens had to overlook, ORed into the word their caller
// keeps for the open; any of the three low bits counts as a failed integrity
// check.
enum {
  FS_SANITY_BOOT_VALUE = 1,    // a boot-sector value was replaced
  FS_SANITY_NTFS_VERSION = 2,  // loading the NTFS version failed
  FS_SANITY_NTFS_BITMAP = 3,   // loading the cluster bitmap failed
  FS_SANITY_NTFS_SECURITY = 4, // loading the security file failed
  FS_SANITY_FAILED_MASK = 7,
};

// Repairs a 512-byte boot sector in place so that the stock opens accept it;
// answers FS_SANITY_BOOT_VALUE when something was replaced, else 0. The NTFS
// rules differ from those of the found-partition reader's mount
// (disk/ntfs_boot_tolerant.cpp) on purpose: each mends what its own library
// refuses and leaves what it accepts, so a sound volume opens unchanged.
uint32_t ntfs_repair_boot_sector(uint8_t *boot, unsigned int image_sector_size);
uint32_t fatfs_repair_boot_sector(uint8_t *boot, unsigned int image_sector_size,
                                  TSK_OFF_T image_size);

// With TSK_FS_TYPE_DETECT: the first of strict NTFS, tolerant NTFS, strict FAT,
// tolerant FAT, Ext and the FAT32 and NTFS backup boot sectors that opens;
// then UFS, HFS+ and ISO9660, of which two opening at once is an error. An
// NTFS boot sector whose record sizes no volume has is only opened repaired. An explicit type opens as the library does.
// What was repaired is ORed into *repairs unless `repairs` is null. Close
// what it answers with rdk::fs_close. `length`, the volume's size, places
// the NTFS backup boot sector in its last sector; without it (0) only a
// volume that starts the image has its backup looked for, in the image's
// last sector.
TSK_FS_INFO *tsk_fs_open_img(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type,
                             uint32_t *repairs = nullptr, TSK_OFF_T length = 0);

// The library's NTFS and FAT opens over a copy of the boot sector with the
// repairs above. What they repaired is ORed into *repairs once the open
// succeeds.
TSK_FS_INFO *ntfs_open_without_sanity(TSK_IMG_INFO *img, TSK_OFF_T offset,
                                      TSK_FS_TYPE_ENUM type, uint32_t *repairs);
TSK_FS_INFO *fatfs_open_without_sanity(TSK_IMG_INFO *img, TSK_OFF_T offset,
                                       TSK_FS_TYPE_ENUM type, uint32_t *repairs);

// The tolerant NTFS open over stand-ins for a $Volume or $Bitmap record
// that cannot be read (FS_SANITY_NTFS_VERSION, FS_SANITY_NTFS_BITMAP): the
// copy in $MFTMirr, or a bitmap that leaves every cluster possibly free.
// Fails when both records read.
TSK_FS_INFO *ntfs_open_with_stand_ins(TSK_IMG_INFO *img, TSK_OFF_T offset, TSK_FS_TYPE_ENUM type,
                                      uint32_t *repairs);

// Closes a file system opened above, with the repair layer under it if any.
void fs_close(TSK_FS_INFO *fs);

}  // namespace rdk
