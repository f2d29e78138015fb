// The Sun disk label of the first sector by field name, big-endian. The
// reader takes these fields through the bounded accessors of probe_util.h;
// the MBR writer clears the magic so a leftover label does not make the disk
// read as this kind.
#pragma once

enum sun_label_field {
  SUN_TAGS = 142,                  // SUN_SLOTS tags of SUN_TAG_SIZE bytes
  SUN_HEADS = 436,                 // be16
  SUN_SECTORS = 438,               // be16, per track
  SUN_ENTRIES = 444,               // SUN_SLOTS slots of SUN_SLOT_SIZE bytes
  SUN_MAGIC_OFFSET = 508,          // be16 SUN_MAGIC
};

enum sun_tag_field {
  SUN_TAG_TYPE = 1,                // u8, the low byte of a be16 tag
  SUN_TAG_SIZE = 4,
};

enum sun_slot_field {
  SUN_SLOT_START_CYLINDER = 0,     // be32
  SUN_SLOT_SECTORS = 4,            // be32
  SUN_SLOT_SIZE = 8,
};

enum { SUN_SLOTS = 8, SUN_MAGIC = 0xDABE };
