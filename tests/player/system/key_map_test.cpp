// Key messages against press counters, latches, cursor modes and the double press.
#include "player/system/key_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ce/gx.h"

namespace {

// A key message: the button's default key, down or up. 'U' 'D' 'L' 'R' directions, 'S' START,
// 'A' 'B' 'C' buttons; '+' down, '-' up. "R+R+R-" is RIGHT down twice then up.
struct KeyCase {
  const char* name;
  std::uint32_t cursorMode;
  std::uint32_t doublePress;
  const char* messages;
  std::map<char, std::uint32_t> expected;      // counters that must hold these values
  std::map<char, std::uint32_t> latches = {};  // latches (U D L R S) that must hold these values
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

std::uint16_t DefaultKeyOf(char button) {
  const GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  switch (button) {
    case 'U':
      return static_cast<std::uint16_t>(keys.vkUp);
    case 'D':
      return static_cast<std::uint16_t>(keys.vkDown);
    case 'L':
      return static_cast<std::uint16_t>(keys.vkLeft);
    case 'R':
      return static_cast<std::uint16_t>(keys.vkRight);
    case 'S':
      return static_cast<std::uint16_t>(keys.vkStart);
    case 'A':
      return static_cast<std::uint16_t>(keys.vkA);
    case 'B':
      return static_cast<std::uint16_t>(keys.vkB);
    case 'C':
      return static_cast<std::uint16_t>(keys.vkC);
  }
  return 0;
}

int LatchOf(char button) {
  switch (button) {
    case 'U':
      return kLatchUp;
    case 'D':
      return kLatchDown;
    case 'L':
      return kLatchLeft;
    case 'R':
      return kLatchRight;
    case 'S':
      return kLatchStart;
  }
  return -1;
}

int CounterOf(char button) {
  switch (button) {
    case 'U':
      return kButtonUp;
    case 'D':
      return kButtonDown;
    case 'L':
      return kButtonLeft;
    case 'R':
      return kButtonRight;
    case 'S':
      return kButtonStart;
    case 'A':
      return kButtonA;
    case 'B':
      return kButtonB;
    case 'C':
      return kButtonC;
  }
  return -1;
}

CKeyMap DefaultMap() {
  CKeyMap map;
  map.SetDefaults(DefaultKeyOf('U'), DefaultKeyOf('D'), DefaultKeyOf('L'), DefaultKeyOf('R'),
                  DefaultKeyOf('A'), DefaultKeyOf('B'), DefaultKeyOf('C'), DefaultKeyOf('S'));
  return map;
}

// Plays the messages; a first key-down primes the map so that key-ups behave as after start.
InputState Play(CKeyMap* map, const KeyCase& c) {
  InputState state{};
  for (const char* m = c.messages; m[0] != '\0' && m[1] != '\0'; m += 2) {
    map->OnKey(&state, DefaultKeyOf(m[0]), m[1] == '+' ? 1 : 0, c.cursorMode, c.doublePress);
  }
  return state;
}

class KeyMapSequences : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapSequences, CountersAfterMessages) {
  const KeyCase& c = GetParam();
  CKeyMap map = DefaultMap();
  InputState primer{};
  map.OnKey(&primer, DefaultKeyOf('C'), 1, 0, 0);  // the map has seen a key-down since start
  const InputState state = Play(&map, c);
  for (const auto& [button, value] : c.expected) {
    EXPECT_EQ(state.counters[CounterOf(button)], value) << c.messages << " button " << button;
  }
  for (const auto& [button, value] : c.latches) {
    EXPECT_EQ(state.latches[LatchOf(button)], value) << c.messages << " latch " << button;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CursorModes, KeyMapSequences,
    testing::Values(
        // Mode 0: every key-down of a held key counts; the release clears.
        KeyCase{"Mode0HoldFirst", 0, 0, "R+", {{'R', 1}}},
        KeyCase{"Mode0HoldRepeats", 0, 0, "R+R+R+", {{'R', 3}}},
        KeyCase{"Mode0Release", 0, 0, "R+R+R-", {{'R', 0}}},
        KeyCase{"Mode0TwoDirections", 0, 0, "U+L+", {{'U', 1}, {'L', 1}}},
        // Mode 1: a direction counts only while the other three are idle.
        KeyCase{"Mode1Blocked", 1, 0, "U+D+", {{'U', 1}, {'D', 0}}},
        KeyCase{"Mode1AfterRelease", 1, 0, "U+U-D+", {{'U', 0}, {'D', 1}}},
        KeyCase{"Mode1OwnRepeat", 1, 0, "U+U+", {{'U', 2}}},
        // Mode 2: horizontal first; a vertical key counts from its second key-down.
        KeyCase{"Mode2UpOnce", 2, 0, "U+", {{'U', 0}}, {{'U', 1}, {'D', 0}}},
        KeyCase{"Mode2UpTwice", 2, 0, "U+U+", {{'U', 1}}},
        KeyCase{"Mode2LeftDisarms", 2, 0, "U+L+U+", {{'U', 0}, {'L', 1}}, {{'U', 1}, {'L', 0}}},
        KeyCase{"Mode2LeftClearsBothLatches", 2, 0, "U+D+L+", {{'L', 1}}, {{'U', 0}, {'D', 0}}},
        KeyCase{"Mode2LeftAtOnce", 2, 0, "L+", {{'L', 1}}},
        KeyCase{"Mode2DownArmsOnlyDown", 2, 0, "D+U+", {{'U', 0}, {'D', 0}}},
        // Mode 3: vertical first, the same with the axes swapped.
        KeyCase{"Mode3RightOnce", 3, 0, "R+", {{'R', 0}}},
        KeyCase{"Mode3RightTwice", 3, 0, "R+R+", {{'R', 1}}},
        KeyCase{"Mode3UpDisarms", 3, 0, "R+U+R+", {{'R', 0}, {'U', 1}}},
        // Mode 4: every direction counts from its second consecutive key-down.
        KeyCase{"Mode4Once", 4, 0, "D+", {{'D', 0}}},
        KeyCase{"Mode4Twice", 4, 0, "D+D+", {{'D', 1}}},
        KeyCase{"Mode4OtherBreaks",
                4,
                0,
                "D+U+D+",
                {{'D', 0}, {'U', 0}},
                {{'D', 1}, {'U', 0}, {'L', 0}, {'R', 0}}},
        // Any other mode: directions are not counted, buttons still are.
        KeyCase{"Mode5NoDirections", 5, 0, "U+A+", {{'U', 0}, {'A', 1}}},
        // START and the double press.
        KeyCase{"StartSingle", 0, 0, "S+", {{'S', 1}}, {{'S', 0}}},
        KeyCase{"DoubleSingleStart", 0, 1, "S+", {{'S', 0}}, {{'S', 1}}},
        KeyCase{"DoubleStartStart", 0, 1, "S+S+", {{'S', 1}}},
        KeyCase{"DoubleStartUpStart", 0, 1, "S+U+S+", {{'S', 0}}},
        KeyCase{"DoubleUpClearsLatch", 0, 1, "S+U+", {{'S', 0}}, {{'S', 0}}},
        KeyCase{"DoubleHeldStartCounts", 0, 1, "S+S+S+", {{'S', 2}}},
        KeyCase{"DoubleStartAStart", 0, 1, "S+A+S+", {{'S', 1}, {'A', 1}}},
        // Buttons count whatever the mode and are cleared by their own release only.
        KeyCase{"ButtonsCount", 2, 0, "A+B+C+C+", {{'A', 1}, {'B', 1}, {'C', 2}}},
        KeyCase{"ButtonRelease", 0, 0, "A+B+A-", {{'A', 0}, {'B', 1}}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyMap, KeyUpBeforeAnyKeyDownClearsAllAndCountsAsPress) {
  CKeyMap map = DefaultMap();
  InputState state{};
  state.counters[kButtonB] = 5;
  state.counters[kButtonUp] = 2;
  map.OnKey(&state, DefaultKeyOf('A'), 0, 0, 0);
  EXPECT_EQ(state.counters[kButtonA], 1u);
  EXPECT_EQ(state.counters[kButtonB], 0u);
  EXPECT_EQ(state.counters[kButtonUp], 0u);
  EXPECT_EQ(map.GetKeyDownCount(), 0u);
  // Once a key went down, a key-up only clears its own button.
  map.OnKey(&state, DefaultKeyOf('B'), 1, 0, 0);
  map.OnKey(&state, DefaultKeyOf('A'), 0, 0, 0);
  EXPECT_EQ(state.counters[kButtonA], 0u);
  EXPECT_EQ(state.counters[kButtonB], 1u);
  EXPECT_EQ(map.GetKeyDownCount(), 1u);
}

TEST(KeyMap, KeyMatchingTwoButtonsCountsBoth) {
  CKeyMap map = DefaultMap();
  map.SetB("KEY_A");
  InputState state{};
  map.OnKey(&state, DefaultKeyOf('A'), 1, 0, 0);
  EXPECT_EQ(state.counters[kButtonA], 1u);
  EXPECT_EQ(state.counters[kButtonB], 1u);
}

struct ParseCase {
  const char* text;
  std::int32_t expected;  // -2: the default key of A, -3: of UP, -4: of START
};

TEST(KeyMap, ParseKeyValues) {
  const CKeyMap map = DefaultMap();
  const ParseCase cases[] = {{"KEY_A", -2}, {"key_a", -2}, {"Up", -3},   {"START", -4},
                             {"41", 0x41},  {"c3", 0xC3},  {"4G", 0x40}, {"G1", 0x01},
                             {"A", -1},     {"", -1},      {"ABC", -1},  {"KEY_D", -1},
                             {"KEY_E", -1}};
  for (const ParseCase& c : cases) {
    std::int32_t expected = c.expected;
    if (expected == -2) expected = DefaultKeyOf('A');
    if (expected == -3) expected = DefaultKeyOf('U');
    if (expected == -4) expected = DefaultKeyOf('S');
    EXPECT_EQ(map.ParseKey(c.text), expected) << '"' << c.text << '"';
  }
}

TEST(KeyMap, SettersFallBackToTheButtonsDefault) {
  CKeyMap map = DefaultMap();
  EXPECT_EQ(map.SetB("KEY_A"), DefaultKeyOf('A'));
  EXPECT_EQ(map.GetKey(CKeyMap::kSlotB), DefaultKeyOf('A'));
  EXPECT_EQ(map.SetC("4x"), 0x40);
  EXPECT_EQ(map.GetKey(CKeyMap::kSlotC), 0x40);
  EXPECT_EQ(map.SetC("x"), -1);  // one character: back to the default
  EXPECT_EQ(map.GetKey(CKeyMap::kSlotC), DefaultKeyOf('C'));
  // D and E have no default key; only two hex digits give them one.
  EXPECT_EQ(map.GetKey(CKeyMap::kSlotD), 0);
  EXPECT_EQ(map.SetD("KEY_D"), -1);
  EXPECT_EQ(map.GetKey(CKeyMap::kSlotD), 0);
  EXPECT_EQ(map.SetE("45"), 0x45);
  InputState state{};
  map.OnKey(&state, 0x45, 1, 0, 0);
  EXPECT_EQ(state.counters[kButtonE], 1u);
}

TEST(KeyMap, DefaultKeysComeFromGapiBeforeInputIsOpened) {
  // The arrows and the four fixed keys, distinct from each other.
  const GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  const short all[] = {keys.vkUp, keys.vkDown, keys.vkLeft, keys.vkRight,
                       keys.vkA,  keys.vkB,    keys.vkC,    keys.vkStart};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_NE(all[i], 0);
    for (std::size_t j = i + 1; j < 8; ++j) EXPECT_NE(all[i], all[j]);
  }
  EXPECT_EQ(keys.vkUp, 0x26);
  EXPECT_EQ(keys.vkDown, 0x28);
  EXPECT_EQ(keys.vkLeft, 0x25);
  EXPECT_EQ(keys.vkRight, 0x27);
}

}  // namespace
