// The text-mode screens' input and output. Answers and command words come
// from a comma-separated command script, never from a terminal, so every
// text-mode flow runs unattended and the same way each time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/message_sink.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

struct text_screen;

struct text_io {
  std::string script;       // what is left of the command script
  FILE *out;                // where the screens go (null: nowhere)
  const message_sink *log;  // hears what the screens show and the refused answers
};

text_io text_io_make(const char *script, FILE *out, const message_sink *log);
// Takes the next word of the script (up to the next comma); false when none is left.
bool text_next_word(text_io *io, std::string *word);
// Takes the next word only when it is `word`.
bool text_take_word(text_io *io, const char *word);
// Writes to the screen and, at the info level, to the io's log.
int text_printf(text_io *io, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Shows `prompt` and the range "(%llu-%llu) :", then takes a number from the
// script. An answer outside the range, not a number, or no answer at all
// keeps `current`; the first two log "Invalid value\n" to the io's log.
uint64_t ask_number(text_io *io, uint64_t current, uint64_t minimum, uint64_t maximum, const char *prompt);
// "Y" or "y" from the script after the question.
bool ask_confirmation(text_io *io, const char *question);

// Asks for a partition's first and last position in the fields the disk's
// unit uses (cylinder, head and sector, or sectors) and moves the partition
// there. Answers false, and leaves it as it was, when the end would come
// before the start or past the disk.
bool ask_part_bounds(text_io *io, const disk_desc *disk, part_desc *part);

// Every line of the screen to the io's screen and log.
void screen_dump(text_io *io, const text_screen *screen);
// The current folder, "." when it can't be told; the second form writes it
// into `buffer` (cut to `size` bytes) and answers `buffer`.
std::string current_folder_text(void);
const char *current_folder_text_into(char *buffer, size_t size);
