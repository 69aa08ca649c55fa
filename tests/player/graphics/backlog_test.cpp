// The message history: limit, order from the newest, names and copies.
#include "player/graphics/backlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each page's data is its number as text, so a returned page says which it is.
void AppendPage(CBacklog& log, int number, const char* voice = "") {
  std::string data = "page " + std::to_string(number);
  // The size counts the terminating zero, so PageAt can read the stored bytes back as a C string.
  ASSERT_EQ(log.Append(voice, data.c_str(), static_cast<std::uint32_t>(data.size() + 1),
                       static_cast<std::uint32_t>(number)),
            1);
}

std::string PageAt(const CBacklog& log, int n) {
  const std::uint8_t* data = log.GetData(n, nullptr);
  return data ? reinterpret_cast<const char*>(data) : "(none)";
}

TEST(Backlog, EmptyHistoryHasNoPages) {
  CBacklog log;
  // A marker value: a lookup that finds no page must leave the caller's variable alone.
  std::uint32_t extra = 77;
  EXPECT_EQ(log.GetData(0, &extra), nullptr);
  EXPECT_EQ(log.GetName(0, &extra), nullptr);
  EXPECT_EQ(extra, 77u);
  EXPECT_EQ(log.GetCount(), 0u);
}

TEST(Backlog, CountsBackFromTheNewest) {
  CBacklog log;
  for (int i = 1; i <= 5; ++i) AppendPage(log, i);
  // A negative n is treated as 0, the newest page. With five pages, n = 4 gives page 5 - 4 = 1,
  // and n = 5 is already past the oldest.
  const struct {
    int n;
    const char* page;
  } cases[] = {{-5, "page 5"}, {0, "page 5"}, {1, "page 4"},
               {4, "page 1"},  {5, "(none)"}, {1000, "(none)"}};
  for (const auto& c : cases) EXPECT_EQ(PageAt(log, c.n), c.page) << "n = " << c.n;
  std::uint32_t extra = 0;
  log.GetData(2, &extra);
  EXPECT_EQ(extra, 3u);
}

TEST(Backlog, AppendAtTheLimitDropsTheOldest) {
  CBacklog log;
  for (int i = 1; i <= 64; ++i) AppendPage(log, i);
  // While the log is full, n = 63 is the oldest page held: 64 - 63 = 1 here, 65 - 63 = 2 after one
  // more, and 200 - 63 = 137 at the end.
  EXPECT_EQ(PageAt(log, 63), "page 1");
  AppendPage(log, 65);
  EXPECT_EQ(log.GetCount(), 64u);
  EXPECT_EQ(PageAt(log, 0), "page 65");
  EXPECT_EQ(PageAt(log, 63), "page 2");
  EXPECT_EQ(PageAt(log, 64), "(none)");
  for (int i = 66; i <= 200; ++i) AppendPage(log, i);
  EXPECT_EQ(log.GetCount(), 64u);
  EXPECT_EQ(PageAt(log, 63), "page 137");
}

TEST(Backlog, VoiceNamesAreCopiedAndEmptyNamesStoreNone) {
  CBacklog log;
  char voice[16] = "v_0012";
  AppendPage(log, 1, voice);
  // Overwriting the caller's buffer exposes a log that kept the pointer instead of the text.
  std::strcpy(voice, "changed");
  AppendPage(log, 2, "");
  ASSERT_EQ(log.Append(nullptr, "x", 2, 3), 1);
  EXPECT_EQ(log.GetName(0, nullptr), nullptr);
  EXPECT_EQ(log.GetName(1, nullptr), nullptr);
  ASSERT_NE(log.GetName(2, nullptr), nullptr);
  EXPECT_STREQ(log.GetName(2, nullptr), "v_0012");
}

TEST(Backlog, DataIsAnOwnedCopyAndClearEmpties) {
  CBacklog log;
  std::uint8_t cells[3840];
  // The cells include zero bytes, so the length has to come from the size argument. The last cell
  // is 3839 * 7 mod 256 = 249, which tells a real copy from the buffer zeroed below.
  for (std::size_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(log.Append("voice", cells, sizeof cells, 42), 1);
  std::memset(cells, 0, sizeof cells);
  const std::uint8_t* stored = log.GetData(0, nullptr);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(log.GetDataSize(0), 3840u);
  EXPECT_EQ(stored[3839], static_cast<std::uint8_t>(3839 * 7));
  log.Clear();
  EXPECT_EQ(log.GetData(0, nullptr), nullptr);
  AppendPage(log, 9);
  EXPECT_EQ(PageAt(log, 0), "page 9");
}

}  // namespace
