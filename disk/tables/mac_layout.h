// The Apple partition map by field name, big-endian: block 0 holds the driver
// descriptor, each block after it one map entry. The reader takes these
// fields through the bounded accessors of probe_util.h; the MBR writer
// clears the descriptor's signature so a leftover map does not make the disk
// read as this kind.
#pragma once

enum { MAC_BLOCK = 512, MAC_SIGNATURE_SIZE = 2, MAC_TEXT_SIZE = 32 };

enum mac_driver_field {
  MAC_DRIVER_SIGNATURE = 0,        // "ER"
};

enum mac_entry_field {
  MAC_ENTRY_SIGNATURE = 0,         // "PM"
  MAC_MAP_COUNT = 4,               // be32, the entries of the map
  MAC_FIRST_BLOCK = 8,             // be32
  MAC_BLOCK_COUNT = 12,            // be32
  MAC_NAME = 16,                   // MAC_TEXT_SIZE bytes
  MAC_TYPE = 48,                   // MAC_TEXT_SIZE bytes
};

inline constexpr char MAC_DRIVER_MAGIC[MAC_SIGNATURE_SIZE] = {'E', 'R'};
inline constexpr char MAC_ENTRY_MAGIC[MAC_SIGNATURE_SIZE] = {'P', 'M'};
