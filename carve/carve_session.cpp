// The carving session file, written and read as 8-bit text.
#include "carve/carve_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Sessions are small; a larger file is not one of them.
const long kSessionLimit = 64L << 20;

const char *paranoid_keyword(int paranoid)
{
  return paranoid == 0 ? "paranoid_no," : paranoid == 1 ? "paranoid," : "paranoid_bf,";
}

// The settings line after the device path.
std::string options_text(const carve_session_settings *s)
{
  // With order 1, block size 4096, one enabled format jpg, paranoid 1 and the flags off, the
  // result is
  // "partition_none,1,blocksize,4096,fileopt,jpg,enable,options,paranoid,keep_corrupted_file_no,wholespace,search,inter".
  std::string text;
  char number[64];
  text += s->table_option != nullptr ? s->table_option : "partition_none";
  snprintf(number, sizeof(number), ",%u,blocksize,%u,fileopt,", s->order, s->block_size);
  text += number;
  for (size_t i = 0; i < s->format_count; i++) {
    text += s->formats[i].extension;
    text += s->formats[i].enabled ? ",enable," : ",disable,";
  }
  text += "options,";
  text += paranoid_keyword(s->paranoid);
  text += s->keep_corrupted ? "keep_corrupted_file," : "keep_corrupted_file_no,";
  if (s->mode_ext2)
    text += "mode_ext2,";
  if (s->expert)
    text += "expert,";
  if (s->lowmem)
    text += "lowmem,";
  text += s->free_space ? "freespace," : "wholespace,";
  // The last word takes no comma; session_parse_options stops reading when it meets it.
  text += "search,inter";
  return text;
}

bool read_whole(const char *path, std::vector<char> *bytes)
{
  FILE *file = fopen(path, "rb");
  if (file == nullptr)
    return false;
  char chunk[8192];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0 && (long)bytes->size() < kSessionLimit)
    bytes->insert(bytes->end(), chunk, chunk + n);
  fclose(file);
  return true;
}

// A decimal number at `*at` that fits 64 bits; false (and nothing moved) otherwise.
bool read_number(const char *text, size_t length, size_t *at, uint64_t *value)
{
  size_t i = *at;
  uint64_t n = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    const uint64_t digit = (uint64_t)(text[i] - '0');
    // Tests n * 10 + digit for overflow without computing it. After 1844674407370955161 a 5 still
    // fits, giving UINT64_MAX, while a 6 lowers the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - digit) / 10)
      return false;
    n = n * 10 + digit;
    i++;
  }
  // No digit was read, so there is no number, not even 0.
  if (i == *at)
    return false;
  *at = i;
  *value = n;
  return true;
}

// The comma-separated words of an options text.
std::vector<std::string> words_of(const char *text)
{
  std::vector<std::string> words;
  std::string word;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == ',') {
      words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  // The last word has no comma behind it and is added here; an empty text therefore gives one
  // empty word.
  words.push_back(word);
  return words;
}

}  // namespace

int session_save_to_path(const char *path, const carve_session_settings *settings, uint32_t sector_size,
                         const search_space *space, uint64_t reached_offset)
{
  FILE *file = fopen(path, "wb");
  if (file == nullptr)
    return -1;
  // The loader falls back to the same 512, so a session saved and loaded with size 0 keeps its
  // offsets.
  if (sector_size == 0)
    sector_size = 512;
  // The leading '#' is what the loader recognises a session by; the time after it is skipped.
  fprintf(file, "#%u\n", (unsigned int)time(nullptr));
  fprintf(file, "%s %s\n", settings->device != nullptr ? settings->device : "", options_text(settings).c_str());
  // With 512-byte sectors, an extent of bytes 51200 to 102399 and a reached offset of 76800 give
  // "100-199:150"; an extent that does not hold sector 150 gets ":0".
  const uint64_t reached = reached_offset / sector_size;
  for (const disk_extent *e = space->next; e != space; e = e->next) {
    const uint64_t first = e->start / sector_size;
    const uint64_t last = e->end / sector_size;
    fprintf(file, "%llu-%llu:%llu\n", (unsigned long long)first, (unsigned long long)last,
            (unsigned long long)(reached >= first && reached <= last ? reached : 0));
  }
  static const char zeros[CARVE_SESSION_PADDING] = {};
  const bool written = fwrite(zeros, 1, sizeof(zeros), file) == sizeof(zeros);
  // Buffered bytes may reach the disk as late as fclose, so its answer counts as much as that of
  // fwrite.
  const bool closed = fclose(file) == 0;
  return written && closed ? 0 : -1;
}

int session_load_from_path(const char *path, uint32_t sector_size, char **device, char **options,
                           search_space *space)
{
  *device = nullptr;
  *options = nullptr;
  std::vector<char> bytes;
  if (!read_whole(path, &bytes))
    return -1;
  if (bytes.empty())
    return -1;
  // The text ends at the padding.
  const size_t length = strnlen(bytes.data(), bytes.size());
  const char *text = bytes.data();
  if (length == 0 || text[0] != '#')
    return -1;
  if (sector_size == 0)
    sector_size = 512;
  // Steps over the time line. Either CR or LF ends a line and a run of them counts as one break,
  // so both line-ending styles and blank lines are accepted.
  size_t at = 1;
  while (at < length && text[at] != '\n' && text[at] != '\r')
    at++;
  while (at < length && (text[at] == '\n' || text[at] == '\r'))
    at++;
  size_t end = at;
  while (end < length && text[end] != '\n' && text[end] != '\r')
    end++;
  // The device is what stands before the first space, the options the rest of the line; without a
  // space the options are an empty string.
  size_t space_at = at;
  while (space_at < end && text[space_at] != ' ')
    space_at++;
  *device = strndup(text + at, space_at - at);
  *options = strndup(text + (space_at < end ? space_at + 1 : end), space_at < end ? end - space_at - 1 : 0);
  at = end;
  while (at < length) {
    while (at < length && (text[at] == '\n' || text[at] == '\r'))
      at++;
    uint64_t first = 0;
    uint64_t last = 0;
    // read_number moves `at` only on success, and the comma operator steps over the '-' before the
    // second number. "100-199:150" gives 100 and 199, which become bytes 51200 to 102399 with
    // 512-byte sectors.
    const bool range = read_number(text, length, &at, &first) && at < length && text[at] == '-' &&
                       (++at, read_number(text, length, &at, &last));
    // An extent whose bytes do not fit 64 bits, or that ends before it starts, is left out.
    // A space loaded in part would resume a scan that skips the rest.
    if (range && last >= first && last < UINT64_MAX / sector_size &&
        search_space_append(space, first * sector_size, (last + 1) * sector_size - 1) == nullptr) {
      // Frees the whole space, extents it held before the call included, and leaves both strings
      // null so the caller has nothing to free twice.
      search_space_free(space);
      free(*device);
      free(*options);
      *device = nullptr;
      *options = nullptr;
      return -1;
    }
    // Drops the ":reached" part, or all that is left of a line that is no range, so the loop
    // always moves on.
    while (at < length && text[at] != '\n' && text[at] != '\r')
      at++;
  }
  return 0;
}

void session_parse_options(const char *options, carve_session_choices *choices)
{
  // The table type and order before this point are not read. Without the keyword the choices stay
  // untouched.
  const char *from = options != nullptr ? strstr(options, ",blocksize") : nullptr;
  if (from == nullptr)
    return;
  const std::vector<std::string> words = words_of(from + 1);
  for (size_t i = 0; i < words.size(); i++) {
    const std::string &word = words[i];
    if (word == "inter")
      return;
    if (word == "blocksize" && i + 1 < words.size()) {
      char *stop = nullptr;
      const unsigned long value = strtoul(words[i + 1].c_str(), &stop, 10);
      // The whole word must be a number from 1 to UINT32_MAX; otherwise the caller's block size
      // stands.
      if (stop != words[i + 1].c_str() && *stop == '\0' && value > 0 && value <= UINT32_MAX) {
        choices->block_size = (uint32_t)value;
        choices->block_size_given = true;
      }
      i++;
    } else if (word == "fileopt") {
      // Here `i` rests on the word before a name/state pair. In
      // "fileopt,jpg,enable,options,paranoid" the first round reports jpg and moves to "enable";
      // the next finds "paranoid" where a state should be and ends the list.
      while (i + 2 < words.size() && (words[i + 2] == "enable" || words[i + 2] == "disable")) {
        if (choices->set_enable != nullptr)
          choices->set_enable(words[i + 1].c_str(), words[i + 2] == "enable", choices->user);
        i += 2;
      }
    } else if (word == "wholespace") {
      choices->free_space = false;
    } else if (word == "freespace") {
      choices->free_space = true;
    }
  }
}
