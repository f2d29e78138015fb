// Registration functions and shared helpers of the format handlers, one
// handler per file carve/formats/file_<ext>.cpp, which also holds the format's
// descriptor. A handler's register_<ext> is declared here only when tests or
// other handlers call it.
#pragma once
#include <cstdint>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/signature.h"

// ---- Registration functions (keep in catalogue order) ----
void register_cam(format_stats *stats);
void register_crw(format_stats *stats);
void register_ctg(format_stats *stats);
void register_dsc(format_stats *stats);
void register_jpg(format_stats *stats);
void register_mrw(format_stats *stats);
void register_orf(format_stats *stats);
void register_raf(format_stats *stats);
void register_raw(format_stats *stats);
void register_rdc(format_stats *stats);
void register_tar(format_stats *stats);
void register_tif(format_stats *stats);
void register_x3f(format_stats *stats);

// ---- Helpers other handlers and the carving loop use ----

// jpg: the descriptor, by which other handlers recognise a JPEG being carved.
const format_descriptor *get_jpg_format(void);

// tar: the descriptor, and whether the 512 bytes ending `previous_block`
// (of `block_size` >= 512 bytes) are a tar member header, so that the block
// after it is member content rather than a place to look for headers.
const format_descriptor *get_tar_format(void);
bool tar_continues(const file_recovery *open, const unsigned char *previous_block, unsigned int block_size);

// dss: the recording time of an Olympus dictation file (dss, ds2), or 0.
int64_t dictation_time(const unsigned char *block, unsigned int size);

// txt: whether a byte is one of those text files are made of; the text
// converter (UTF-8 punctuation and Western letters folded to one byte, ASCII
// lowered), which writes a terminating zero to `out` (length + 1 bytes) and
// answers the input bytes of the text it accepted; and the block check that
// grows a text file until its first byte that is not text (tx? uses it too).
bool is_text_byte(unsigned char c);
uint64_t utf8_to_latin_lower(unsigned char *out, const unsigned char *in, uint64_t length);
int txt_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

// mdf: whether `block` starts with the first page header of an SQL Server
// file of `kind` (1 data, 2 log).
bool mssql_page_header(const unsigned char *block, unsigned int size, unsigned char kind);

// evt: a block check over a chain of records with 8-byte heads; the record's
// calculated size is the offset of the next head. `record_length` answers the
// length a head gives, or 0 for a head that is not one; a length below 8 ends
// the file where the last good record ended.
enum { RECORD_CHAIN_HEAD = 8 };
typedef uint32_t (*record_chain_length)(const unsigned char *head);
int record_chain_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                             record_chain_length record_length);

// exe: where the "OriginalFilename" value of a version resource (`size`
// bytes) starts, or 0; and the hook that renames a written executable after
// that name.
uint64_t exe_original_filename(const unsigned char *data, uint64_t size);
void exe_rename_hook(const char *filename);

// prt: the end every Pro/ENGINEER kind shares (twelve bytes after the last
// "#END_OF_UGC" trailer), and the start of a file of one of those kinds.
void ugc_final_check(file_recovery *rec);
int accept_ugc_header(file_recovery *fresh, const format_descriptor *format);
