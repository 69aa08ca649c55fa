#include "player/game/game_content.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "tools/sample_screens.h"

namespace {

// Shift-JIS of a UTF-8 name, through the C library's own converter.
std::string ToShiftJis(const std::string& utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const bool ok = iconv(convert, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(convert);
  if (!ok) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// The menus name the characters the sample game draws and voices, in the voice table's order.
TEST(GameContent, CharacterNamesAreTheSampleGamesCharacters) {
  const kestrel_tools::SampleCharacter* drawn = kestrel_tools::SampleCharacters();
  for (int n = 0; n < 15; ++n) {
    EXPECT_EQ(CharacterName(n), ToShiftJis(drawn[n].name)) << n;
  }
  EXPECT_STREQ(CharacterName(-1), "");
  EXPECT_STREQ(CharacterName(15), "");
}

}  // namespace
