// The one rule for the numbers of the KESTREL_* settings: digits only, within the range, hex only
// where the setting takes it.
#include "platform/kernel/setting_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The fields are the variable's name, the unit used in the rule text, the lowest and highest value
// taken, and whether 0x-hex is allowed.
constexpr HostNumberSetting kFrames{"KESTREL_TEST_FRAMES", "frames", 1, 0xFFFFFFFFu, false};
constexpr HostNumberSetting kOffset{"KESTREL_TEST_OFFSET", "milliseconds", 0, 0xFFFFFFFFu, true};
// An empty unit drops the "of ..." part from the rule text.
constexpr HostNumberSetting kScale{"KESTREL_TEST_SCALE", "", 1, 8, false};

TEST(SettingNumber, TakesWholeNumbersInTheirRangeAndNothingAroundThem) {
  struct Case {
    const HostNumberSetting* setting;
    const char* text;
    bool taken;
    // Read only when taken is true; refused rows hold 0 as a filler.
    std::uint32_t value;
  };
  const Case cases[] = {
      {&kFrames, "5", true, 5},
      {&kFrames, "007", true, 7},  // leading zeros are decimal, not octal
      {&kFrames, "4294967295", true, 0xFFFFFFFFu},
      {&kFrames, "4294967296", false, 0},
      {&kFrames, "99999999999999999999999", false, 0},  // past what the reader can hold
      {&kFrames, "0", false, 0},                        // below the range
      {&kFrames, " 5", false, 0},
      {&kFrames, "5 ", false, 0},
      {&kFrames, "+5", false, 0},
      {&kFrames, "-5", false, 0},
      {&kFrames, "5x", false, 0},
      {&kFrames, "", false, 0},
      {&kFrames, "0x10", false, 0},  // hex only where the setting takes it
      {&kOffset, "0x10", true, 16},
      {&kOffset, "0XfF", true, 255},
      {&kOffset, "0x", false, 0},
      {&kOffset, "0x 1", false, 0},
      {&kOffset, "0x-1", false, 0},
      {&kOffset, "0x100000000", false, 0},
      {&kOffset, "0xFFFFFFFF", true, 0xFFFFFFFFu},
      {&kOffset, "ff", false, 0},  // hex digits need their 0x
      {&kScale, "8", true, 8},
      {&kScale, "9", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so a refused text that still wrote to the output
    // would show up as something other than 12345.
    std::uint32_t value = 12345;
    EXPECT_EQ(HostReadSettingNumber(*c.setting, c.text, &value), c.taken)
        << c.setting->name << "=\"" << c.text << "\"";
    EXPECT_EQ(value, c.taken ? c.value : 12345u) << c.setting->name << "=\"" << c.text << "\"";
  }
  // Null text is refused like malformed text, and the null output is not written on that path.
  EXPECT_FALSE(HostReadSettingNumber(kFrames, nullptr, nullptr));
}

TEST(SettingNumber, TheRuleSaysWhatTheSettingTakes) {
  EXPECT_EQ(HostSettingNumberRule(kFrames), "a whole number of frames from 1 to 4294967295");
  // The hex clause appears only for a setting that allows hex, so the sentence matches what the
  // reader accepts.
  EXPECT_EQ(HostSettingNumberRule(kOffset),
            "a whole number of milliseconds from 0 to 4294967295, decimal or 0x-hex");
  EXPECT_EQ(HostSettingNumberRule(kScale), "a whole number from 1 to 8");
}

TEST(SettingNumber, ASwitchIsZeroOrOne) {
  // Stricter than the number reader: "01" is refused here although "007" counts as 7 there.
  for (const char* text : {"", " 1", "1 ", "01", "yes", "2", "true"}) {
    bool on = false;
    EXPECT_FALSE(HostReadSettingSwitch(text, &on)) << text;
  }
  bool on = false;
  EXPECT_TRUE(HostReadSettingSwitch("1", &on));
  EXPECT_TRUE(on);
  // The result says whether the text was accepted, and the switch position goes to the output: "0"
  // returns true and turns on back to false.
  EXPECT_TRUE(HostReadSettingSwitch("0", &on));
  EXPECT_FALSE(on);
  EXPECT_FALSE(HostReadSettingSwitch(nullptr, &on));
}

}  // namespace
