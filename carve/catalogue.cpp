/*
 * Defines the null-ended table of format descriptors and the functions that turn it into a run's
 * enable list. format_list_build copies the members of one list, in table order, with every enable
 * word 0; reset_format_enables must then fill those words, or the list enables nothing.
 * count_unrecovered_headers works at the other end of a run, tallying the header marks left in the
 * search space into the statistics entries they point to.
 */
#include "carve/catalogue.h"

#include "carve/formats/formats.h"
#include "carve/search_space.h"

// The order here carries over to each list format_list_build makes. The closing null is what stops
// its walk, so a new format goes above it and FORMAT_COUNT rises by one.
const format_descriptor *const format_catalogue[] = {
    &format_7z,
    &format_DB,
    &format_a,
    &format_abcdp,
    &format_accdb,
    &format_ace,
    &format_ab,
    &format_ahn,
    &format_aif,
    &format_all,
    &format_als,
    &format_amd,
    &format_amr,
    &format_apa,
    &format_ape,
    &format_apple,
    &format_arj,
    &format_asf,
    &format_asm,
    &format_atd,
    &format_au,
    &format_bkf,
    &format_blend,
    &format_bmp,
    &format_bz2,
    &format_cab,
    &format_cam,
    &format_chm,
    &format_class,
    &format_comicdoc,
    &format_cp_,
    &format_crw,
    &format_ctg,
    &format_cwk,
    &format_d2s,
    &format_dat,
    &format_dbf,
    &format_diskimage,
    &format_djv,
    &format_drw,
    &format_doc,
    &format_dpx,
    &format_ds2,
    &format_dsc,
    &format_dss,
    &format_dta,
    &format_dump,
    &format_dv,
    &format_dwg,
    &format_dxf,
    &format_edb,
    &format_elf,
    &format_emf,
    &format_evt,
    &format_exe,
    &format_fbk,
    &format_fcp,
    &format_fcs,
    &format_fdb,
    &format_fh10,
    &format_fh5,
    &format_fits,
    &format_flac,
    &format_flp,
    &format_flv,
    &format_fob,
    &format_fp7,
    &format_frm,
    &format_fs,
    &format_gho,
    &format_gif,
    &format_gpg,
    &format_gz,
    &format_hds,
    &format_hr9,
    &format_ico,
    &format_ifo,
    &format_imb,
    &format_indd,
    &format_iso,
    &format_itu,
    &format_jpg,
    &format_kdb,
    &format_ldf,
    &format_logic,
    &format_lnk,
    &format_m2ts,
    &format_max,
    &format_mb,
    &format_mcd,
    &format_mdb,
    &format_mdf,
    &format_mfa,
    &format_mfg,
    &format_mid,
    &format_mk5,
    &format_mkv,
    &format_mov,
    &format_mp3,
    &format_mpg,
    &format_mrw,
    &format_mus,
    &format_MYI,
    &format_mxf,
    &format_njx,
    &format_nk2,
    &format_ogg,
    &format_one,
    &format_orf,
    &format_paf,
    &format_pap,
    &format_pcap,
    &format_pct,
    &format_pcx,
    &format_pdf,
    &format_pfx,
    &format_png,
    &format_prc,
    &format_prt,
    &format_ps,
    &format_psd,
    &format_psp,
    &format_pst,
    &format_ptb,
    &format_pyc,
    &format_qbb,
    &format_qdf,
    &format_qxd,
    &format_ra,
    &format_raf,
    &format_rar,
    &format_raw,
    &format_rdc,
    &format_reg,
    &format_res,
    &format_riff,
    &format_rm,
    &format_rns,
    &format_rpm,
    &format_ses,
    &format_sib,
    &format_SIT,
    &format_skd,
    &format_skp,
    &format_sp3,
    &format_spe,
    &format_spf,
    &format_sav,
    &format_sqlite,
    &format_sqm,
    &format_stl,
    &format_sit,
    &format_swf,
    &format_tar,
    &format_tax,
    &format_tib,
    &format_tif,
    &format_tph,
    &format_ttf,
    &format_txh,
    &format_txt,
    &format_tz,
    &format_vmdk,
    &format_veg,
    &format_wks,
    &format_wmf,
    &format_wnk,
    &format_wpd,
    &format_wv,
    &format_x3f,
    &format_xcf,
    &format_xm,
    &format_xsv,
    &format_xpt,
    &format_xv,
    &format_zip,
    nullptr,
};
static_assert(sizeof(format_catalogue) / sizeof(format_catalogue[0]) == FORMAT_COUNT + 1, "one pointer per format");

// The default branch accepts every format, so FORMAT_LIST_FULL and any value without a case of its
// own give the whole catalogue.
static bool in_list(const format_descriptor *descriptor, format_list_kind kind)
{
  switch (kind) {
  case FORMAT_LIST_SHORT:
    return (descriptor->lists & FORMAT_IN_SHORT_LIST) != 0;
  case FORMAT_LIST_PICTURES:
    return (descriptor->lists & FORMAT_IN_PICTURE_LIST) != 0;
  default:
    return true;
  }
}

// The returned count leaves out the terminator: with FORMAT_COUNT formats accepted,
// out[FORMAT_COUNT] is still written, hence the extra entry the caller must provide.
unsigned int format_list_build(format_list_kind kind, format_enable_entry *out)
{
  unsigned int count = 0;
  for (const format_descriptor *const *descriptor = format_catalogue; *descriptor != nullptr; descriptor++)
    if (in_list(*descriptor, kind))
      out[count++] = {0, *descriptor};
  out[count] = {0, nullptr};
  return count;
}

// Compares descriptor addresses, not extensions, so the answer doesn't depend on how the extension
// is spelled.
static bool is_text_format(const format_descriptor *descriptor)
{
  return descriptor == &format_txt || descriptor == &format_txh;
}

// Overwrites every enable word, so choices made by hand must be applied after this call. The limit
// itself isn't large: 0x100000000 bytes keeps the text formats, one byte more drops them.
void reset_format_enables(format_enable_entry *list, uint64_t partition_size)
{
  // The text check runs on every block; on large partitions it would carve
  // mostly noise, so the two text formats sit out there.
  const bool large = partition_size > 0x100000000ULL;
  for (format_enable_entry *entry = list; entry->descriptor != nullptr; entry++) {
    // The default goes in first, so the text rule can only switch a format off, never on.
    entry->enable = entry->descriptor->enabled_by_default;
    if (large && is_text_format(entry->descriptor))
      entry->enable = 0;
  }
}

void reset_format_enables_all(format_enable_entry *list)
{
  // A size of 0 never meets the large-partition text rule.
  reset_format_enables(list, 0);
}

// Clearing before counting makes the call repeatable: a second call on the same search space gives
// the same numbers. The marks must point into the array passed as stats, since only its entries
// are cleared.
void count_unrecovered_headers(format_stats *stats, const disk_extent *head)
{
  for (format_stats *entry = stats; entry->descriptor != nullptr; entry++)
    entry->not_recovered = 0;
  // The extents form a ring closed by head, which is only the anchor and is not counted. Extents
  // without a header mark are passed over.
  for (const disk_extent *extent = head->next; extent != head; extent = extent->next)
    if (extent->header != nullptr)
      extent->header->not_recovered++;
}
