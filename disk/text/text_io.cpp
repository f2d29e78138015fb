/*
 * Drives text-mode dialogs from a prepared script of words and mirrors what is shown to a stream
 * and a log. Each question prints its prompt with text_printf and takes one word with
 * text_next_word, which shortens io->script, so the script must hold its answers in the order the
 * questions come. A missing or unusable answer does not block: ask_number keeps the current value
 * and ask_confirmation answers false. ask_part_bounds chains several ask_number calls and changes
 * the partition only after checking the outcome.
 */
#include "disk/text/text_io.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disk/text/screen.h"

// The script is copied, but out and log are kept as pointers and must outlive the io.
text_io text_io_make(const char *script, FILE *out, const message_sink *log)
{
  text_io io;
  io.script = script != nullptr ? script : "";
  io.out = out;
  io.log = log;
  return io;
}

bool text_next_word(text_io *io, std::string *word)
{
  if (io->script.empty())
    return false;
  // An empty word between commas counts: "10,,Y" gives "10", "" and "Y". After a trailing comma
  // nothing is left, so "10," gives only "10".
  const size_t comma = io->script.find(',');
  *word = io->script.substr(0, comma);
  io->script.erase(0, comma == std::string::npos ? std::string::npos : comma + 1);
  return true;
}

bool text_take_word(text_io *io, const char *word)
{
  const size_t length = strlen(word);
  // The word must be followed by a comma or the script's end, so "list" does not match "listing".
  // On a mismatch the script stays as it was.
  if (io->script.compare(0, length, word) != 0 || (io->script.size() > length && io->script[length] != ','))
    return false;
  std::string taken;
  return text_next_word(io, &taken);
}

int text_printf(text_io *io, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  va_list copy;
  // The first vsnprintf only measures and uses up its argument list, so the second needs one of
  // its own.
  va_copy(copy, ap);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(length > 0 ? (size_t)length + 1 : 1, '\0');
  vsnprintf(text.data(), text.size(), format, ap);
  va_end(ap);
  if (io != nullptr && io->out != nullptr)
    fputs(text.data(), io->out);
  if (io != nullptr && sink_active(io->log))
    io->log->write(io->log->user, LOG_LEVEL_INFO, text.data());
  return length;
}

static bool parse_number(const std::string &word, uint64_t *value)
{
  // strtoull would accept leading blanks and signs, even turning "-1" into a huge value, so the
  // first character has to be a digit. errno catches overflow and *end catches a tail as in "12a".
  if (word.empty() || word[0] < '0' || word[0] > '9')
    return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long parsed = strtoull(word.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0')
    return false;
  *value = parsed;
  return true;
}

uint64_t ask_number(text_io *io, uint64_t current, uint64_t minimum, uint64_t maximum, const char *prompt)
{
  text_printf(io, "%s(%llu-%llu) :", prompt, (unsigned long long)minimum, (unsigned long long)maximum);
  std::string word;
  if (!text_next_word(io, &word)) {
    text_printf(io, "\n");
    return current;
  }
  text_printf(io, "%s\n", word.c_str());
  uint64_t value = 0;
  // The range applies to the typed answer only; current is returned unchecked, which leaves its
  // check to the caller.
  if (!parse_number(word, &value) || value < minimum || value > maximum) {
    sink_printf(io->log, LOG_LEVEL_INFO, "Invalid value\n");
    return current;
  }
  return value;
}

bool ask_confirmation(text_io *io, const char *question)
{
  text_printf(io, "%s (Y/N)\n", question);
  std::string word;
  // The word is used up even when it is not a yes.
  return text_next_word(io, &word) && (word == "Y" || word == "y");
}

bool ask_part_bounds(text_io *io, const disk_desc *disk, part_desc *part)
{
  const uint32_t ss = disk_sector_size(disk);
  const uint64_t sectors = disk->disk_size / ss;
  // With no sectors, the maximum sectors - 1 below would wrap around.
  if (sectors == 0)
    return false;
  uint64_t first = part->part_offset / ss;
  // last is inclusive: with 512-byte sectors, offset and size of 1048576 give first 2048 and last
  // 4095. A partition smaller than one sector ends where it starts.
  uint64_t last = part->part_size >= ss ? (part->part_offset + part->part_size) / ss - 1 : first;
  if (disk->unit == UNIT_SECTOR) {
    first = ask_number(io, first, 0, sectors - 1, "Enter the starting sector ");
    last = ask_number(io, last, first, sectors - 1, "Enter the ending sector ");
  } else {
    const chs_geometry_t &g = disk->chs_geometry;
    if (g.heads_per_cylinder == 0 || g.sectors_per_head == 0 || g.cylinders == 0)
      return false;
    chs_position start, end;
    offset_to_chs(disk, first * ss, &start);
    offset_to_chs(disk, last * ss, &end);
    start.cylinder = (uint32_t)ask_number(io, start.cylinder, 0, g.cylinders - 1, "Enter the starting cylinder ");
    start.head = (uint32_t)ask_number(io, start.head, 0, g.heads_per_cylinder - 1, "Enter the starting head ");
    start.sector = (uint32_t)ask_number(io, start.sector, 1, g.sectors_per_head, "Enter the starting sector ");
    // The minimum covers the cylinder only; within the same cylinder, head and sector can still
    // place the end before the start, which the comparison after the conversion catches.
    end.cylinder = (uint32_t)ask_number(io, end.cylinder, start.cylinder, g.cylinders - 1, "Enter the ending cylinder ");
    end.head = (uint32_t)ask_number(io, end.head, 0, g.heads_per_cylinder - 1, "Enter the ending head ");
    end.sector = (uint32_t)ask_number(io, end.sector, 1, g.sectors_per_head, "Enter the ending sector ");
    first = chs_to_lba(disk, start.cylinder, start.head, start.sector);
    last = chs_to_lba(disk, end.cylinder, end.head, end.sector);
  }
  // Needed in sector mode too: if first moves to 5000 and the ending sector gets no answer, last
  // keeps its old 4095.
  if (last < first || last >= sectors)
    return false;
  part->part_offset = first * ss;
  part->part_size = (last - first + 1) * ss;
  return true;
}

void screen_dump(text_io *io, const text_screen *screen)
{
  const int used = screen_lines_used(screen);
  // Goes through "%s" so that a percent sign in a line is not taken as a format.
  for (int i = 0; i < used; i++)
    text_printf(io, "%s\n", screen_line_text(screen, i));
}

std::string current_folder_text(void)
{
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr)
    return ".";
  return buffer.data();
}

const char *current_folder_text_into(char *buffer, size_t size)
{
  // With no room even for a terminator, the buffer is left untouched.
  if (size == 0)
    return buffer;
  snprintf(buffer, size, "%s", current_folder_text().c_str());
  return buffer;
}
