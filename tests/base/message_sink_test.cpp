/*
 * Sends formatted messages through a sink whose function appends level and text to a Heard, then
 * checks that a 2000-character argument arrives whole and that a sink with no function, or no
 * sink, delivers nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message_sink.h"

namespace {

struct Heard {
  std::vector<uint32_t> levels;
  std::vector<std::string> texts;
};

void hear(void *user, uint32_t level, const char *text)
{
  Heard *heard = static_cast<Heard *>(user);
  heard->levels.push_back(level);
  heard->texts.push_back(text);
}

TEST(MessageSink, DeliversWholeMessagesAndDiscardsWithoutAFunction)
{
  Heard heard;
  const message_sink sink = {hear, &heard};
  const std::string path(2000, 'p');  // longer than any fixed buffer
  sink_printf(&sink, LOG_LEVEL_ERROR, "Cannot create file %s: %d\n", path.c_str(), 28);
  sink_printf(&sink, LOG_LEVEL_INFO, "%u files\n", 3u);
  // Stops the test here unless both messages arrived, because the lines below index texts[0] and
  // texts[1].
  ASSERT_EQ(heard.texts.size(), 2u);
  EXPECT_EQ(heard.texts[0], "Cannot create file " + path + ": 28\n");
  EXPECT_EQ(heard.levels[0], (uint32_t)LOG_LEVEL_ERROR);
  EXPECT_EQ(heard.texts[1], "3 files\n");

  const message_sink silent = {nullptr, &heard};
  sink_printf(&silent, LOG_LEVEL_ERROR, "lost\n");
  sink_printf(nullptr, LOG_LEVEL_ERROR, "lost\n");
  EXPECT_EQ(heard.texts.size(), 2u);
  EXPECT_FALSE(sink_active(&silent));
  EXPECT_TRUE(sink_active(&sink));
}

}  // namespace
