#include "carve/catalogue.h"

#include <cstdlib>
#include <cstring>

#include "carve/formats/formats.h"
#include "carve/search_space.h"
#include "carve/signature.h"
#include "disk/alloc.h"
#include "disk/log.h"

format_enable_entry format_list_full[] = {
    {0, &format_7z},
    {0, &format_DB},
    {0, &format_a},
    {0, &format_abcdp},
    {0, &format_accdb},
    {0, &format_ace},
    {0, &format_ab},
    {0, &format_ahn},
    {0, &format_aif},
    {0, &format_all},
    {0, &format_als},
    {0, &format_amd},
    {0, &format_amr},
    {0, &format_apa},
    {0, &format_ape},
    {0, &format_apple},
    {0, &format_arj},
    {0, &format_asf},
    {0, &format_asm},
    {0, &format_atd},
    {0, &format_au},
    {0, &format_bkf},
    {0, &format_blend},
    {0, &format_bmp},
    {0, &format_bz2},
    {0, &format_cab},
    {0, &format_cam},
    {0, &format_chm},
    {0, &format_class},
    {0, &format_comicdoc},
    {0, &format_cp_},
    {0, &format_crw},
    {0, &format_ctg},
    {0, &format_cwk},
    {0, &format_d2s},
    {0, &format_dat},
    {0, &format_dbf},
    {0, &format_diskimage},
    {0, &format_djv},
    {0, &format_drw},
    {0, &format_doc},
    {0, &format_dpx},
    {0, &format_ds2},
    {0, &format_dsc},
    {0, &format_dss},
    {0, &format_dta},
    {0, &format_dump},
    {0, &format_dv},
    {0, &format_dwg},
    {0, &format_dxf},
    {0, &format_edb},
    {0, &format_elf},
    {0, &format_emf},
    {0, &format_evt},
    {0, &format_exe},
    {0, &format_fbk},
    {0, &format_fcp},
    {0, &format_fcs},
    {0, &format_fdb},
    {0, &format_fh10},
    {0, &format_fh5},
    {0, &format_fits},
    {0, &format_flac},
    {0, &format_flp},
    {0, &format_flv},
    {0, &format_fob},
    {0, &format_fp7},
    {0, &format_frm},
    {0, &format_fs},
    {0, &format_gho},
    {0, &format_gif},
    {0, &format_gpg},
    {0, &format_gz},
    {0, &format_hds},
    {0, &format_hr9},
    {0, &format_ico},
    {0, &format_ifo},
    {0, &format_imb},
    {0, &format_indd},
    {0, &format_iso},
    {0, &format_itu},
    {0, &format_jpg},
    {0, &format_kdb},
    {0, &format_ldf},
    {0, &format_logic},
    {0, &format_lnk},
    {0, &format_m2ts},
    {0, &format_max},
    {0, &format_mb},
    {0, &format_mcd},
    {0, &format_mdb},
    {0, &format_mdf},
    {0, &format_mfa},
    {0, &format_mfg},
    {0, &format_mid},
    {0, &format_mk5},
    {0, &format_mkv},
    {0, &format_mov},
    {0, &format_mp3},
    {0, &format_mpg},
    {0, &format_mrw},
    {0, &format_mus},
    {0, &format_MYI},
    {0, &format_mxf},
    {0, &format_njx},
    {0, &format_nk2},
    {0, &format_ogg},
    {0, &format_one},
    {0, &format_orf},
    {0, &format_paf},
    {0, &format_pap},
    {0, &format_pcap},
    {0, &format_pct},
    {0, &format_pcx},
    {0, &format_pdf},
    {0, &format_pfx},
    {0, &format_png},
    {0, &format_prc},
    {0, &format_prt},
    {0, &format_ps},
    {0, &format_psd},
    {0, &format_psp},
    {0, &format_pst},
    {0, &format_ptb},
    {0, &format_pyc},
    {0, &format_qbb},
    {0, &format_qdf},
    {0, &format_qxd},
    {0, &format_ra},
    {0, &format_raf},
    {0, &format_rar},
    {0, &format_raw},
    {0, &format_rdc},
    {0, &format_reg},
    {0, &format_res},
    {0, &format_riff},
    {0, &format_rm},
    {0, &format_rns},
    {0, &format_rpm},
    {0, &format_ses},
    {0, &format_sib},
    {0, &format_SIT},
    {0, &format_skd},
    {0, &format_skp},
    {0, &format_sp3},
    {0, &format_spe},
    {0, &format_spf},
    {0, &format_sav},
    {0, &format_sqlite},
    {0, &format_sqm},
    {0, &format_stl},
    {0, &format_sit},
    {0, &format_swf},
    {0, &format_tar},
    {0, &format_tax},
    {0, &format_tib},
    {0, &format_tif},
    {0, &format_tph},
    {0, &format_ttf},
    {0, &format_txh},
    {0, &format_txt},
    {0, &format_tz},
    {0, &format_vmdk},
    {0, &format_veg},
    {0, &format_wks},
    {0, &format_wmf},
    {0, &format_wnk},
    {0, &format_wpd},
    {0, &format_wv},
    {0, &format_x3f},
    {0, &format_xcf},
    {0, &format_xm},
    {0, &format_xsv},
    {0, &format_xpt},
    {0, &format_xv},
    {0, &format_zip},
    {0, nullptr},
};

format_enable_entry format_list_short[] = {
    {0, &format_7z},
    {0, &format_DB},
    {0, &format_accdb},
    {0, &format_ace},
    {0, &format_ab},
    {0, &format_amd},
    {0, &format_amr},
    {0, &format_apa},
    {0, &format_ape},
    {0, &format_apple},
    {0, &format_arj},
    {0, &format_asf},
    {0, &format_asm},
    {0, &format_au},
    {0, &format_bmp},
    {0, &format_bz2},
    {0, &format_cab},
    {0, &format_cam},
    {0, &format_chm},
    {0, &format_class},
    {0, &format_comicdoc},
    {0, &format_cp_},
    {0, &format_crw},
    {0, &format_ctg},
    {0, &format_cwk},
    {0, &format_d2s},
    {0, &format_dat},
    {0, &format_dbf},
    {0, &format_diskimage},
    {0, &format_drw},
    {0, &format_doc},
    {0, &format_dpx},
    {0, &format_ds2},
    {0, &format_dsc},
    {0, &format_dss},
    {0, &format_dta},
    {0, &format_dv},
    {0, &format_dwg},
    {0, &format_dxf},
    {0, &format_elf},
    {0, &format_emf},
    {0, &format_evt},
    {0, &format_exe},
    {0, &format_fcp},
    {0, &format_fcs},
    {0, &format_fdb},
    {0, &format_fh10},
    {0, &format_fh5},
    {0, &format_fits},
    {0, &format_flac},
    {0, &format_flp},
    {0, &format_flv},
    {0, &format_fob},
    {0, &format_fp7},
    {0, &format_frm},
    {0, &format_fs},
    {0, &format_gho},
    {0, &format_gif},
    {0, &format_gpg},
    {0, &format_gz},
    {0, &format_hds},
    {0, &format_ico},
    {0, &format_ifo},
    {0, &format_imb},
    {0, &format_iso},
    {0, &format_itu},
    {0, &format_jpg},
    {0, &format_logic},
    {0, &format_lnk},
    {0, &format_max},
    {0, &format_mb},
    {0, &format_mdb},
    {0, &format_mdf},
    {0, &format_mfa},
    {0, &format_mfg},
    {0, &format_mid},
    {0, &format_mk5},
    {0, &format_mkv},
    {0, &format_mov},
    {0, &format_mp3},
    {0, &format_mpg},
    {0, &format_mus},
    {0, &format_MYI},
    {0, &format_mxf},
    {0, &format_nk2},
    {0, &format_ogg},
    {0, &format_one},
    {0, &format_orf},
    {0, &format_paf},
    {0, &format_pap},
    {0, &format_pct},
    {0, &format_pcx},
    {0, &format_pdf},
    {0, &format_png},
    {0, &format_prc},
    {0, &format_prt},
    {0, &format_ps},
    {0, &format_psd},
    {0, &format_psp},
    {0, &format_pst},
    {0, &format_ptb},
    {0, &format_pyc},
    {0, &format_qbb},
    {0, &format_qdf},
    {0, &format_qxd},
    {0, &format_ra},
    {0, &format_raf},
    {0, &format_rar},
    {0, &format_raw},
    {0, &format_rdc},
    {0, &format_reg},
    {0, &format_res},
    {0, &format_riff},
    {0, &format_rm},
    {0, &format_rns},
    {0, &format_SIT},
    {0, &format_spe},
    {0, &format_spf},
    {0, &format_sqm},
    {0, &format_stl},
    {0, &format_swf},
    {0, &format_tar},
    {0, &format_tif},
    {0, &format_ttf},
    {0, &format_txh},
    {0, &format_txt},
    {0, &format_vmdk},
    {0, &format_veg},
    {0, &format_wmf},
    {0, &format_wpd},
    {0, &format_wv},
    {0, &format_zip},
    {0, nullptr},
};

format_enable_entry format_list_pictures[] = {
    {0, &format_blend},
    {0, &format_bmp},
    {0, &format_cam},
    {0, &format_crw},
    {0, &format_ctg},
    {0, &format_gif},
    {0, &format_ico},
    {0, &format_jpg},
    {0, &format_mrw},
    {0, &format_orf},
    {0, &format_png},
    {0, &format_psd},
    {0, &format_psp},
    {0, &format_raf},
    {0, &format_raw},
    {0, &format_spe},
    {0, &format_tif},
    {0, &format_wnk},
    {0, &format_x3f},
    {0, &format_xcf},
    {0, &format_xv},
    {0, nullptr},
};

static bool is_text_format(const format_descriptor *descriptor)
{
  return descriptor == &format_txt || descriptor == &format_txh;
}

void reset_format_enables(format_enable_entry *list, uint64_t partition_size)
{
  // The text check runs on every block; on large partitions it would carve
  // mostly noise, so the two text formats sit out there.
  const bool large = partition_size > 0x100000000ULL;
  for (format_enable_entry *entry = list; entry->descriptor != nullptr; entry++) {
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

format_stats *init_format_stats_pending(format_enable_entry *list)
{
  // A scan set up without the run that frees the index would otherwise leave
  // signatures pointing into the statistics array the caller is replacing.
  free_signature_index();
  unsigned int count = 0;
  for (const format_enable_entry *entry = list; entry->descriptor != nullptr; entry++)
    if (entry->enable != 0)
      count++;
  format_stats *stats = (format_stats *)checked_malloc((count + 1) * sizeof(format_stats));
  format_stats *next = stats;
  for (const format_enable_entry *entry = list; entry->descriptor != nullptr; entry++) {
    if (entry->enable == 0)
      continue;
    next->descriptor = entry->descriptor;
    if (entry->descriptor->register_signatures != nullptr)
      entry->descriptor->register_signatures(next);
    next++;
  }
  return stats;
}

format_stats *init_format_stats(format_enable_entry *list)
{
  format_stats *stats = init_format_stats_pending(list);
  reset_look_back_guard();
  index_pending_signatures();
  return stats;
}

void free_format_stats(format_stats *stats)
{
  free(stats);
}

void count_unrecovered_headers(format_stats *stats, const disk_extent *head)
{
  for (format_stats *entry = stats; entry->descriptor != nullptr; entry++)
    entry->not_recovered = 0;
  for (const disk_extent *extent = head->next; extent != head; extent = extent->next)
    if (extent->header != nullptr)
      extent->header->not_recovered++;
}

static void log_stats_entries(const format_stats *const *entries, unsigned int count)
{
  unsigned int total = 0;
  for (unsigned int i = 0; i < count; i++) {
    const format_stats *entry = entries[i];
    if (entry->recovered + entry->not_recovered > 0)
      log_info("%s: %u/%u recovered\n", entry->descriptor->extension, entry->recovered,
               entry->recovered + entry->not_recovered);
    total += entry->recovered;
  }
  if (total > 1)
    log_info("Total: %u files found\n\n", total);
  else
    log_info("Total: %u file found\n\n", total);
}

static unsigned int count_stats(const format_stats *stats)
{
  unsigned int count = 0;
  while (stats[count].descriptor != nullptr)
    count++;
  return count;
}

static const format_stats **stats_pointers(const format_stats *stats, unsigned int count)
{
  const format_stats **entries = (const format_stats **)checked_malloc((count + 1) * sizeof(*entries));
  for (unsigned int i = 0; i < count; i++)
    entries[i] = &stats[i];
  return entries;
}

void log_format_stats(const format_stats *stats)
{
  const unsigned int count = count_stats(stats);
  const format_stats **entries = stats_pointers(stats, count);
  log_stats_entries(entries, count);
  free(entries);
}

static int compare_recovered_descending(const void *a, const void *b)
{
  const format_stats *x = *(const format_stats *const *)a;
  const format_stats *y = *(const format_stats *const *)b;
  if (x->recovered != y->recovered)
    return x->recovered > y->recovered ? -1 : 1;
  return x < y ? -1 : (x > y ? 1 : 0);  // ties keep catalogue order
}

void log_format_stats_sorted(const format_stats *stats)
{
  const unsigned int count = count_stats(stats);
  const format_stats **entries = stats_pointers(stats, count);
  qsort(entries, count, sizeof(*entries), compare_recovered_descending);
  log_stats_entries(entries, count);
  free(entries);
}
