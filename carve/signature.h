// Registered signatures, the index the block probe walks, and the callback
// types through which the carving core and the format handlers meet.
#pragma once
#include <cstdint>

struct file_recovery;
struct format_stats;

// Header check. `block` holds at least `read_size` readable bytes (the carving
// block size, but at least 65536). `safe_header_only` is 1 while only counting
// headers for the block-size guess; checks refuse doubtful headers then.
// `current` is the file being carved (its stats are null when there is none);
// on a match the check calls reset_file_recovery(fresh), fills it and answers
// SIGNATURE_MATCH.
typedef int (*signature_check)(const unsigned char *block, unsigned int read_size, unsigned int safe_header_only,
                               const file_recovery *current, file_recovery *fresh);
enum { SIGNATURE_NO_MATCH = 0, SIGNATURE_MATCH = 1 };

// Block check. `buffer` holds the previous block followed by the new one
// (`buffer_size` is twice the block size); rec->file_size is the new block's
// offset in the file. The loop adds one block to the size whatever the answer.
// A check may set rec->block_check to null once it has nothing more to check.
typedef int (*block_check)(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
enum { BLOCK_CONTINUE = 1, BLOCK_END = 2 };

// Final check: sets rec->file_size to the file's real size, or 0 to reject it;
// may set rec->offset_error.
typedef void (*final_check)(file_recovery *rec);

// Renames a written file after a name found inside it (text-mode pass only).
typedef void (*rename_hook)(const char *filename);

struct format_signature {
  format_signature *next;
  format_signature *prev;
  const unsigned char *value;  // the handler's constant bytes, not copied
  uint32_t length;             // 0: the check runs for every probed block
  uint32_t offset;             // position of the bytes in the block
  signature_check check;
  format_stats *stats;
};

enum { SIGNATURE_BUCKETS = 256 };

// One group of the index: keyed groups file each signature under its byte at
// `key_offset`; the one unkeyed group holds the zero-length signatures in bucket 0.
struct signature_group {
  signature_group *next;
  signature_group *prev;
  uint32_t key_offset;
  uint32_t keyed;
  // One bit per bucket that holds a signature: most blocks meet an empty
  // bucket in most groups, and the bits answer that without reaching into
  // the bucket array.
  uint64_t filled[SIGNATURE_BUCKETS / 64];
  format_signature *buckets[SIGNATURE_BUCKETS];  // each a null-ended list, sorted
};

// The index of one carving run (it lives in the run) and the signatures
// registered but not yet filed into it.
struct signature_index {
  format_signature *pending_first;
  signature_group *groups_first;  // in probe order
};

// Called by registration functions: keeps the signature in the sorted pending
// list of the run that owns `stats` (equal signatures keep their registration
// order). A statistics entry that belongs to no run files nothing.
void register_signature(uint32_t offset, const void *value, uint32_t length, signature_check check,
                        format_stats *stats);
// Moves every pending signature, in pending order, into the index. False
// when one was dropped for want of memory.
bool index_pending_signatures(signature_index *index);
bool index_signature(signature_index *index, format_signature *sig);
int compare_signatures(const format_signature *a, const format_signature *b);
// Frees every group, every filed signature and every still-pending signature.
void free_signature_index(signature_index *index);

// Probes one block: the stats of the first signature whose bytes match and
// whose check accepts (also stored in fresh->stats), or null.
format_stats *probe_signatures(const signature_index *index, const unsigned char *block, unsigned int read_size,
                               unsigned int safe_header_only, const file_recovery *current, file_recovery *fresh);
// The same, also telling whether the bytes of some keyed signature lie in
// the block, whether its check accepted or not (when a header is found the
// answer may stop short of the other signatures).
format_stats *probe_signatures_noting(const signature_index *index, const unsigned char *block, unsigned int read_size,
                                      unsigned int safe_header_only, const file_recovery *current,
                                      file_recovery *fresh, bool *keyed_bytes);
// The same with the zero-length signatures alone: what probe_signatures
// answers for a block that holds no keyed signature's bytes.
format_stats *probe_unkeyed_signatures(const signature_index *index, const unsigned char *block,
                                       unsigned int read_size, unsigned int safe_header_only,
                                       const file_recovery *current, file_recovery *fresh);

// Generic checks for formats whose size the header gives in calculated_file_size.
int block_check_size(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
void final_check_size(file_recovery *rec);
