// What a text-mode flow printed, gathered in memory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

struct MemoryScreen {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  MemoryScreen() = default;
  MemoryScreen(const MemoryScreen &) = delete;
  MemoryScreen &operator=(const MemoryScreen &) = delete;
  ~MemoryScreen()
  {
    // fclose may still update data, so the buffer is freed after it.
    fclose(out);
    free(data);
  }
  std::string text()
  {
    // open_memstream refreshes data and size only on a flush or close.
    fflush(out);
    return std::string(data, size);
  }
};
