#include "carve/catalogue.h"

#include <cstdlib>
#include <cstring>

#include "carve/formats/formats.h"
#include "carve/search_space.h"
#include "carve/signature.h"
#include "disk/alloc.h"
#include "disk/log.h"

// Fields: extension, description, minimum header distance, maximum size,
// recover, enabled by default, registration function.
const format_descriptor format_7z = {"7z", "7zip archive file", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_DB = {"DB", "", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_a = {"a", "Unix Archive/Debian package", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_abcdp = {"abcdp", "Apple binary property list", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_accdb = {"accdb", "Access Data Base", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ace = {"ace", "ACE archive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ab = {"ab", "MAC Address Book", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ahn = {"ahn", "Ahnenblatt", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_aif = {"aif", "Audio Interchange File Format", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_all = {"all", "Cubase Song file: .all", 0, 0x3200000ULL, 1, 1, nullptr};
const format_descriptor format_als = {"als", "Ableton Live Sets", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_amd = {"amd", "AlphaCAM (amd/amt/atd/att)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_amr = {"amr", "Adaptive Multi-Rate", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_apa = {"apa", "APA Style Helper", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ape = {"ape", "Monkey's Audio compressed format", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_apple = {"apple", "AppleSingle/AppleDouble", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_arj = {"arj", "ARJ archive", 0, 0x7FFFFFFFULL, 1, 1, nullptr};
const format_descriptor format_asf = {"asf", "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_asm = {"asm", "Pro/ENGINEER Assembly", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_atd = {"atd", "Agelong Tree Database/Abs0luteDatabase", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_au = {"au", "Sun/NeXT audio data", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_bkf = {"bkf", "MS Backup file", 0, 0xFFFFFFFFFFFFFFFFULL, 1, 1, nullptr};
const format_descriptor format_blend = {"blend", "blender", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_bmp = {"bmp", "BMP bitmap image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_bz2 = {"bz2", "bzip2 compressed data", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_cab = {"cab", "Microsoft Cabinet archive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_cam = {"cam", "Casio QV Digital Camera Image", 0, 0xA00000ULL, 1, 1, register_cam};
const format_descriptor format_chm = {"chm", "MS Windows HtmlHelp Data", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_class = {"class", "Java Class", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_comicdoc = {"comicdoc", "Comic Life", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_cp_ = {"cp_", "MS compress file (SZDD)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_crw = {"crw", "Canon Raw picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_crw};
const format_descriptor format_ctg = {"ctg", "Canon catalog", 0, 0x121AULL, 0, 1, register_ctg};
const format_descriptor format_cwk = {"cwk", "AppleWorks", 0, 0xC800000ULL, 1, 1, nullptr};
const format_descriptor format_d2s = {"d2s", "Diablo II", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_dat = {"dat", "IE History, Glavna Knjiga account data", 0, 0x200000ULL, 1, 1, nullptr};
const format_descriptor format_dbf = {"dbf", "DBase 3, prone to false positive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 0, nullptr};
const format_descriptor format_diskimage = {"diskimage", "SunPCI Disk Image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_djv = {"djv", "DjVu", 0, 0xC800000ULL, 1, 1, nullptr};
const format_descriptor format_drw = {"drw", "Pro/ENGINEER Drawing", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_doc = {"doc", "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_dpx = {"dpx", "Cineon image file/SMTPE DPX", 0, 0xA00000ULL, 1, 1, nullptr};
const format_descriptor format_ds2 = {"ds2", "Digital Speech Standard v2", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_dsc = {"dsc", "Nikon dsc", 0, FORMAT_DEFAULT_MAX_FILESIZE, 0, 1, register_dsc};
const format_descriptor format_dss = {"dss", "Digital Speech Standard", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_dta = {"dta", "SPSS", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 0, nullptr};
const format_descriptor format_dump = {"dump", "Dump/Restore archive", 0, 0x1FFFFFFFFULL, 1, 1, nullptr};
const format_descriptor format_dv = {"dv", "DIF Digital Video", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_dwg = {"dwg", "AutoCAD", 0, 0xA00000ULL, 1, 1, nullptr};
const format_descriptor format_dxf = {"dxf", "Drawing Interchange File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_edb = {"edb", "Exchange Database", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_elf = {"elf", "Executable and Linking Format", 0, 0xA00000ULL, 1, 1, nullptr};
const format_descriptor format_emf = {"emf", "Windows Enhanced MetaFile", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_evt = {"evt", "Windows Event Log", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_exe = {"exe", "MS Windows executable", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fbk = {"fbk", "Microsoft Dynamics NAV (MS Navision)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fcp = {"fcp", "Final Cut Pro", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fcs = {"fcs", "Flow Cytometry Standard 3.0", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fdb = {"fdb", "Microsoft Dynamics NAV (MS Navision)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fh10 = {"fh10", "Macromedia Freehand 10", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fh5 = {"fh5", "Macromedia Freehand 5", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fits = {"fits", "Flexible Image Transport System", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_flac = {"flac", "FLAC audio", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_flp = {"flp", "Fruity Loop", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_flv = {"flv", "Macromedia", 0, 0xC800000ULL, 1, 1, nullptr};
const format_descriptor format_fob = {"fob", "Microsoft Dynamics NAV (MS Navision)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fp7 = {"fp7", "File Maker Pro", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_frm = {"frm", "Pro/ENGINEER Drawing Form", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_fs = {"fs", "Zope", 0, 0xC800000ULL, 1, 1, nullptr};
const format_descriptor format_gho = {"gho", "Ghost", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_gif = {"gif", "Graphic Interchange Format", 0, 0x3200000ULL, 1, 1, nullptr};
const format_descriptor format_gpg = {"gpg", "OpenPGP/GPG (Partial support)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_gz = {"gz", "gzip compressed data", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_hds = {"hds", "Parallels disk image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_hr9 = {"hr9", "Heredis - Genealogy", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ico = {"ico", "Windows Icon", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ifo = {"ifo", "DVD Video manager or title set", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_imb = {"imb", "Incredimail", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_indd = {"indd", "InDesign File", 8192, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_iso = {"iso", "ISO", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_itu = {"itu", "iTunes", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_jpg = {"jpg", "JPG picture", 0, 0x3200000ULL, 1, 1, register_jpg};
const format_descriptor format_kdb = {"kdb", "KeePassX", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ldf = {"ldf", "Microsoft SQL Server Log Data File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_logic = {"logic", "Apple Logic Studio", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_lnk = {"lnk", "MS Windows Link", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_m2ts = {"m2ts", "Blu-ray MPEG-2", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_max = {"max", "PaperPort", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mb = {"mb", "Maya", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mcd = {"mcd", "VectorWorks", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mdb = {"mdb", "Access Data Base", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mdf = {"mdf", "Microsoft SQL Server Master Database File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mfa = {"mfa", "The Games Factory Multimedia Fusion Files", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mfg = {"mfg", "Pro/ENGINEER Manufacturing", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mid = {"mid", "MIDI Musical Instrument Digital Interface", 0, 0x3200000ULL, 1, 1, nullptr};
const format_descriptor format_mk5 = {"mk5", "Custom CAD-CAM", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mkv = {"mkv", "Matroska", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mov = {"mov", "mov/mp4/3gp/3g2/jp2", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mp3 = {"mp3", "MP3 audio (MPEG ADTS, layer III, v1)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mpg = {"mpg", "Moving Picture Experts Group video", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_mrw = {"mrw", "Minolta Raw picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_mrw};
const format_descriptor format_mus = {"mus", "Finale Music Score", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_MYI = {"MYI", "MySQL (myi/frm)", 0, 0ULL, 1, 1, nullptr};
const format_descriptor format_mxf = {"mxf", "Material Exchange Format", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_njx = {"njx", "NJStar Document", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_nk2 = {"nk2", "Outlook Nickfile", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_ogg = {"ogg", "OGG audio", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_one = {"one", "Microsoft OneNote", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_orf = {"orf", "Olympus Raw Format picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_orf};
const format_descriptor format_paf = {"paf", "Personal Ancestral File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pap = {"pap", "Papyrus word file", 0, 0x100000ULL, 1, 1, nullptr};
const format_descriptor format_pcap = {"pcap", "tcpdump capture file", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pct = {"pct", "Macintosh Picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pcx = {"pcx", "PCX bitmap image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pdf = {"pdf", "Portable Document Format, Adobe Illustrator", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pfx = {"pfx", "PKCS#12 keys", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_png = {"png", "Portable/JPEG/Multiple-Image Network Graphics", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_prc = {"prc", "PalmOS application", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_prt = {"prt", "Pro/ENGINEER Model", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ps = {"ps", "PostScript or Encapsulated PostScript document", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_psd = {"psd", "Adobe Photoshop Image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_psp = {"psp", "Paint Shop Pro Image File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_pst = {"pst", "Outlook (pst/wab/dbx)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ptb = {"ptb", "PowerTab", 0, 0xA00000ULL, 1, 1, nullptr};
const format_descriptor format_pyc = {"pyc", "Python Compiled Script", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_qbb = {"qbb", "Quickbooks (qbb/qbw)", 0, 0x1E00000ULL, 1, 1, nullptr};
const format_descriptor format_qdf = {"qdf", "Quicken", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_qxd = {"qxd", "QuarkXpress Document", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ra = {"ra", "Real Audio", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_raf = {"raf", "Raw Fujifilm picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_raf};
const format_descriptor format_rar = {"rar", "Rar archive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_raw = {"raw", "Contax picture, Panasonic/Leica RAW", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_raw};
const format_descriptor format_rdc = {"rdc", "Rollei picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_rdc};
const format_descriptor format_reg = {"reg", "Windows Registry", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_res = {"res", "Microsoft Visual Studio Resource file", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_riff = {"riff", "RIFF audio/video: wav, cdr, avi", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_rm = {"rm", "Real Audio", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_rns = {"rns", "Reason Audio File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_rpm = {"rpm", "RPM package", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ses = {"ses", "Cool Edit/Adobe Audition session", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_sib = {"sib", "Sibelius", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_SIT = {"SIT", "Mikron image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_skd = {"skd", "AutoSketch drawing", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_skp = {"skp", "SketchUp", 0, 0xA00000ULL, 1, 1, nullptr};
const format_descriptor format_sp3 = {"sp3", "Sisporto SP3/SPM", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_spe = {"spe", "WinSpec bitmap image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_spf = {"spf", "ShadowProtect", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_sav = {"sav", "SPSS (Statistical Package for the Social Sciences) saved data", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_sqlite = {"sqlite", "SQLite", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_sqm = {"sqm", "Windows Live Messenger Log File", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_stl = {"stl", "Stereolithography CAD (Binary format)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_sit = {"sit", "StuffIt Archive", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_swf = {"swf", "Macromedia Flash (Compiled)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_tar = {"tar", "tar archive", 512, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_tar};
const format_descriptor format_tax = {"tax", "Turbo Tax", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_tib = {"tib", "Acronis True Image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_tif = {"tif", "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)", 0, 0xC800000ULL, 1, 1, register_tif};
const format_descriptor format_tph = {"tph", "Pro/ENGINEER ToolPath", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_ttf = {"ttf", "TrueType Font", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_txh = {"tx?", "Text files with header: rtf,xml,xhtml,imm,pm,ram,reg,sh,slk,stp", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_txt = {"txt", "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_tz = {"tz", "Timezone info", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_vmdk = {"vmdk", "VMWare", 0, 0x20000000000ULL, 1, 1, nullptr};
const format_descriptor format_veg = {"veg", "Sony Vegas", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_wks = {"wks", "Lotus 1-2-3", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_wmf = {"wmf", "Microsoft Windows Metafile", 0, 0x3200000ULL, 1, 1, nullptr};
const format_descriptor format_wnk = {"wnk", "Wink", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_wpd = {"wpd", "Corel Documents", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_wv = {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", 0, 0x6400000ULL, 1, 1, nullptr};
const format_descriptor format_x3f = {"x3f", "Sigma/Foveon X3 raw picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, register_x3f};
const format_descriptor format_xcf = {"xcf", "Gimp XCF File", 0, 0x40000000ULL, 1, 1, nullptr};
const format_descriptor format_xm = {"xm", "FastTrackerII Extended Module", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_xsv = {"xsv", "XBOX GTA San Andreas Save File", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_xpt = {"xpt", "Mozilla XPCOM Type Library", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_xv = {"xv", "XV thumbnail image", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};
const format_descriptor format_zip = {"zip", "zip archive including OpenOffice and MSOffice 2007", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, nullptr};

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
