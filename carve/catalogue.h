// The formats the carver knows, the three lists that choose which of them
// take part in a run, and the per-run statistics that double as each
// format's handle in the signature index, header marks and carving records.
#pragma once
#include <cstdint>

struct format_stats;
struct disk_extent;
struct file_recovery;
struct carve_run;

// Registers a format's signatures (register_signature) against its entry.
typedef void (*format_register_fn)(format_stats *stats);
// Whether the block after `previous_block` (the last `block_size` bytes
// before it) is content of the open file `open` rather than a place to look
// for headers, whatever its bytes say (the block after a tar member header,
// a block inside a disk image of known size).
typedef bool (*content_hook)(const file_recovery *open, const unsigned char *previous_block, unsigned int block_size);

enum : uint64_t { FORMAT_DEFAULT_MAX_FILESIZE = 0x1FFFFFFFFFFULL };

// Filled by field name: a descriptor names only what differs from these.
struct format_descriptor {
  const char *extension = nullptr;  // case-sensitive key: "SIT" and "sit" differ
  const char *description = nullptr;
  uint64_t min_header_distance = 0;  // no header search in the file's blocks below this size (0 = always)
  uint64_t max_filesize = FORMAT_DEFAULT_MAX_FILESIZE;  // finish the file once its size reaches this (0 = no limit)
  uint32_t recover = 1;
  uint32_t enabled_by_default = 1;
  uint32_t lists = 0;                                // FORMAT_IN_* flags: which lists beside the full one name it
  format_register_fn register_signatures = nullptr;  // null until the format's handler exists
  content_hook content_follows = nullptr;            // null: the file's content is found by its checks alone
};

enum : uint32_t { FORMAT_IN_SHORT_LIST = 1, FORMAT_IN_PICTURE_LIST = 2 };

// An enable list is ended by {0, nullptr}; each run builds its own list and
// writes its enable words (reset_format_enables) before it starts.
struct format_enable_entry {
  uint32_t enable;
  const format_descriptor *descriptor;
};

// One per enabled format; the array is ended by an entry whose descriptor is null.
struct format_stats {
  uint32_t not_recovered;
  uint32_t recovered;
  const format_descriptor *descriptor;
  carve_run *run = nullptr;  // the run whose array holds the entry (where register_signature files)
};

// The catalogue, in the order formats are registered (which decides ties).
// Each descriptor lives in its handler's file, carve/formats/file_<ext>.cpp.
extern const format_descriptor format_7z;
extern const format_descriptor format_DB;
extern const format_descriptor format_a;
extern const format_descriptor format_abcdp;
extern const format_descriptor format_accdb;
extern const format_descriptor format_ace;
extern const format_descriptor format_ab;
extern const format_descriptor format_ahn;
extern const format_descriptor format_aif;
extern const format_descriptor format_all;
extern const format_descriptor format_als;
extern const format_descriptor format_amd;
extern const format_descriptor format_amr;
extern const format_descriptor format_apa;
extern const format_descriptor format_ape;
extern const format_descriptor format_apple;
extern const format_descriptor format_arj;
extern const format_descriptor format_asf;
extern const format_descriptor format_asm;
extern const format_descriptor format_atd;
extern const format_descriptor format_au;
extern const format_descriptor format_bkf;
extern const format_descriptor format_blend;
extern const format_descriptor format_bmp;
extern const format_descriptor format_bz2;
extern const format_descriptor format_cab;
extern const format_descriptor format_cam;
extern const format_descriptor format_chm;
extern const format_descriptor format_class;
extern const format_descriptor format_comicdoc;
extern const format_descriptor format_cp_;
extern const format_descriptor format_crw;
extern const format_descriptor format_ctg;
extern const format_descriptor format_cwk;
extern const format_descriptor format_d2s;
extern const format_descriptor format_dat;
extern const format_descriptor format_dbf;
extern const format_descriptor format_diskimage;
extern const format_descriptor format_djv;
extern const format_descriptor format_drw;
extern const format_descriptor format_doc;
extern const format_descriptor format_dpx;
extern const format_descriptor format_ds2;
extern const format_descriptor format_dsc;
extern const format_descriptor format_dss;
extern const format_descriptor format_dta;
extern const format_descriptor format_dump;
extern const format_descriptor format_dv;
extern const format_descriptor format_dwg;
extern const format_descriptor format_dxf;
extern const format_descriptor format_edb;
extern const format_descriptor format_elf;
extern const format_descriptor format_emf;
extern const format_descriptor format_evt;
extern const format_descriptor format_exe;
extern const format_descriptor format_fbk;
extern const format_descriptor format_fcp;
extern const format_descriptor format_fcs;
extern const format_descriptor format_fdb;
extern const format_descriptor format_fh10;
extern const format_descriptor format_fh5;
extern const format_descriptor format_fits;
extern const format_descriptor format_flac;
extern const format_descriptor format_flp;
extern const format_descriptor format_flv;
extern const format_descriptor format_fob;
extern const format_descriptor format_fp7;
extern const format_descriptor format_frm;
extern const format_descriptor format_fs;
extern const format_descriptor format_gho;
extern const format_descriptor format_gif;
extern const format_descriptor format_gpg;
extern const format_descriptor format_gz;
extern const format_descriptor format_hds;
extern const format_descriptor format_hr9;
extern const format_descriptor format_ico;
extern const format_descriptor format_ifo;
extern const format_descriptor format_imb;
extern const format_descriptor format_indd;
extern const format_descriptor format_iso;
extern const format_descriptor format_itu;
extern const format_descriptor format_jpg;
extern const format_descriptor format_kdb;
extern const format_descriptor format_ldf;
extern const format_descriptor format_logic;
extern const format_descriptor format_lnk;
extern const format_descriptor format_m2ts;
extern const format_descriptor format_max;
extern const format_descriptor format_mb;
extern const format_descriptor format_mcd;
extern const format_descriptor format_mdb;
extern const format_descriptor format_mdf;
extern const format_descriptor format_mfa;
extern const format_descriptor format_mfg;
extern const format_descriptor format_mid;
extern const format_descriptor format_mk5;
extern const format_descriptor format_mkv;
extern const format_descriptor format_mov;
extern const format_descriptor format_mp3;
extern const format_descriptor format_mpg;
extern const format_descriptor format_mrw;
extern const format_descriptor format_mus;
extern const format_descriptor format_MYI;
extern const format_descriptor format_mxf;
extern const format_descriptor format_njx;
extern const format_descriptor format_nk2;
extern const format_descriptor format_ogg;
extern const format_descriptor format_one;
extern const format_descriptor format_orf;
extern const format_descriptor format_paf;
extern const format_descriptor format_pap;
extern const format_descriptor format_pcap;
extern const format_descriptor format_pct;
extern const format_descriptor format_pcx;
extern const format_descriptor format_pdf;
extern const format_descriptor format_pfx;
extern const format_descriptor format_png;
extern const format_descriptor format_prc;
extern const format_descriptor format_prt;
extern const format_descriptor format_ps;
extern const format_descriptor format_psd;
extern const format_descriptor format_psp;
extern const format_descriptor format_pst;
extern const format_descriptor format_ptb;
extern const format_descriptor format_pyc;
extern const format_descriptor format_qbb;
extern const format_descriptor format_qdf;
extern const format_descriptor format_qxd;
extern const format_descriptor format_ra;
extern const format_descriptor format_raf;
extern const format_descriptor format_rar;
extern const format_descriptor format_raw;
extern const format_descriptor format_rdc;
extern const format_descriptor format_reg;
extern const format_descriptor format_res;
extern const format_descriptor format_riff;
extern const format_descriptor format_rm;
extern const format_descriptor format_rns;
extern const format_descriptor format_rpm;
extern const format_descriptor format_ses;
extern const format_descriptor format_sib;
extern const format_descriptor format_SIT;
extern const format_descriptor format_skd;
extern const format_descriptor format_skp;
extern const format_descriptor format_sp3;
extern const format_descriptor format_spe;
extern const format_descriptor format_spf;
extern const format_descriptor format_sav;
extern const format_descriptor format_sqlite;
extern const format_descriptor format_sqm;
extern const format_descriptor format_stl;
extern const format_descriptor format_sit;
extern const format_descriptor format_swf;
extern const format_descriptor format_tar;
extern const format_descriptor format_tax;
extern const format_descriptor format_tib;
extern const format_descriptor format_tif;
extern const format_descriptor format_tph;
extern const format_descriptor format_ttf;
extern const format_descriptor format_txh;
extern const format_descriptor format_txt;
extern const format_descriptor format_tz;
extern const format_descriptor format_vmdk;
extern const format_descriptor format_veg;
extern const format_descriptor format_wks;
extern const format_descriptor format_wmf;
extern const format_descriptor format_wnk;
extern const format_descriptor format_wpd;
extern const format_descriptor format_wv;
extern const format_descriptor format_x3f;
extern const format_descriptor format_xcf;
extern const format_descriptor format_xm;
extern const format_descriptor format_xsv;
extern const format_descriptor format_xpt;
extern const format_descriptor format_xv;
extern const format_descriptor format_zip;

enum { FORMAT_COUNT = 176, FORMAT_COUNT_SHORT = 132, FORMAT_COUNT_PICTURES = 21 };

// Every format, in catalogue order; ended by a null pointer.
extern const format_descriptor *const format_catalogue[FORMAT_COUNT + 1];

// The three lists: the full catalogue, and the short and picture lists, the
// catalogue's formats whose descriptors carry FORMAT_IN_SHORT_LIST or
// FORMAT_IN_PICTURE_LIST, in catalogue order.
enum format_list_kind { FORMAT_LIST_FULL = 0, FORMAT_LIST_SHORT = 1, FORMAT_LIST_PICTURES = 2 };

// Writes the list of `kind` into `out` (room for FORMAT_COUNT + 1 entries),
// enable words 0, ended by {0, nullptr}; answers the number of formats.
unsigned int format_list_build(format_list_kind kind, format_enable_entry *out);

// Enables every entry from its default, except that "txt" and "tx?" are left
// out on partitions larger than 4 GiB.
void reset_format_enables(format_enable_entry *list, uint64_t partition_size);
// The same without the text-format rule.
void reset_format_enables_all(format_enable_entry *list);

// Recounts not_recovered from the header marks still in the search space.
void count_unrecovered_headers(format_stats *stats, const disk_extent *head);
