/*
 * Turns option text into carving choices and carries the format list to and from its configuration
 * file. Option strings, format selections and saved files are all split by the same function, so
 * they share one set of separators. Selections and loaded files then change the list through the
 * same setter, but a selection stops at the first bad pair while a load passes over it. Changes go
 * straight into the caller's struct or list, so those made before an error stay.
 */
#include "carve/carve_options.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Separators in a row give no empty words, so "jpg,enable\r\n" yields just "jpg" and "enable".
// Null text yields none.
std::vector<std::string> words_of(const char *text)
{
  std::vector<std::string> words;
  std::string word;
  for (const char *p = text; p != nullptr && *p != '\0'; p++) {
    if (*p == ',' || *p == '\n' || *p == '\r' || *p == ' ') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// Sets one format (or every one) of the list; false when none has that extension.
bool set_enable(format_enable_entry *list, const std::string &extension, bool enabled)
{
  // The scan goes on after a match, so entries that share an extension all change. An entry with a
  // null descriptor ends the list.
  bool found = false;
  for (format_enable_entry *e = list; e->descriptor != nullptr; e++) {
    if (extension == "everything" || extension == e->descriptor->extension) {
      e->enable = enabled ? 1 : 0;
      found = true;
    }
  }
  return found;
}

}  // namespace

int parse_carving_options(const char *text, carve_text_options *options)
{
  // Options the text does not name keep their values, and the later of two opposing words wins.
  int res = 0;
  for (const std::string &word : words_of(text)) {
    if (word == "paranoid")
      options->paranoid = 1;
    else if (word == "paranoid_no")
      options->paranoid = 0;
    else if (word == "paranoid_bf")
      options->paranoid = 2;
    else if (word == "keep_corrupted_file")
      options->keep_corrupted = true;
    else if (word == "keep_corrupted_file_no")
      options->keep_corrupted = false;
    else if (word == "mode_ext2")
      options->mode_ext2 = true;
    else if (word == "expert")
      options->expert = true;
    else if (word == "lowmem")
      options->lowmem = true;
    else {
      res = 1;
      break;
    }
  }
  return res;
}

int parse_format_selection(const char *text, format_enable_entry *list)
{
  const std::vector<std::string> words = words_of(text);
  for (size_t i = 0; i < words.size(); i += 2) {
    // This bounds check also guards the reads of words[i + 1] below, which short-circuiting skips
    // for a last word without a partner.
    const bool pair = i + 1 < words.size() && (words[i + 1] == "enable" || words[i + 1] == "disable");
    if (!pair || !set_enable(list, words[i], words[i + 1] == "enable"))
      return 1;
  }
  return 0;
}

std::string format_cfg_path(void)
{
  for (const char *variable : {"USERPROFILE", "HOMEPATH"}) {
    const char *folder = getenv(variable);
    // A variable set to nothing counts as unset; otherwise the path would land in the root folder.
    if (folder != nullptr && folder[0] != '\0')
      return std::string(folder) + "/carve.cfg";
  }
  const char *home = getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return std::string(home) + "/.carve.cfg";
  return "carve.cfg";
}

FILE *format_cfg_open_write(void)
{
  return fopen(format_cfg_path().c_str(), "w");
}

FILE *format_cfg_open_read(void)
{
  return fopen(format_cfg_path().c_str(), "r");
}

// Takes over the stream and closes it; null, from a failed open, gives -1.
static int cfg_write(FILE *f, const format_enable_entry *list)
{
  if (f == nullptr)
    return -1;
  for (const format_enable_entry *e = list; e->descriptor != nullptr; e++)
    fprintf(f, "%s,%s\n", e->descriptor->extension, e->enable != 0 ? "enable" : "disable");
  // The error flag must be read before fclose ends the stream. fclose flushes what is still
  // buffered, so its own failure counts too.
  const bool ok = ferror(f) == 0;
  return fclose(f) == 0 && ok ? 0 : -1;
}

// Reads at most 64 KiB: a longer file is no list of formats.
static int cfg_read(FILE *f, format_enable_entry *list)
{
  if (f == nullptr)
    return -1;
  // The extra byte leaves room for the terminator after a full read.
  std::vector<char> text(65536 + 1, '\0');
  const size_t length = fread(text.data(), 1, text.size() - 1, f);
  fclose(f);
  text[length] = '\0';
  const std::vector<std::string> words = words_of(text.data());
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    // The setter's answer is ignored, so an extension the list lacks does not fail the load.
    if (words[i + 1] == "enable" || words[i + 1] == "disable")
      set_enable(list, words[i], words[i + 1] == "enable");
  }
  return 0;
}

int format_cfg_save(const format_enable_entry *list) { return cfg_write(format_cfg_open_write(), list); }

int format_cfg_save_path(const char *path, const format_enable_entry *list)
{
  return cfg_write(fopen(path, "w"), list);
}

int format_cfg_load(format_enable_entry *list) { return cfg_read(format_cfg_open_read(), list); }

int format_cfg_load_path(const char *path, format_enable_entry *list) { return cfg_read(fopen(path, "r"), list); }
