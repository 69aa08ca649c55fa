/*
 * Turns virtual key codes into the press counters that the input block holds. Two tables indexed
 * by slot drive it: the default keys and the keys in use. SetDefaults fills both and has to run
 * before the text setters, since key names and rejected texts resolve to the defaults. OnKey then
 * compares each key message with the keys in use and updates the counters and latches of the
 * caller's block, so all state between messages lives there except the key-down count.
 */
#include "player/system/key_map.h"

#include <cstring>

namespace {

// Cursor modes of the KET_CUR_MODE setting.
constexpr std::uint32_t kCursorNormal = 0;
constexpr std::uint32_t kCursorOneAtATime = 1;
constexpr std::uint32_t kCursorHorizontalFirst = 2;
constexpr std::uint32_t kCursorVerticalFirst = 3;
constexpr std::uint32_t kCursorFullSuppression = 4;

// The direction slots in counter order (UP, DOWN, LEFT, RIGHT share their index).
constexpr CKeyMap::Slot kDirectionSlots[4] = {CKeyMap::kSlotUp, CKeyMap::kSlotDown,
                                              CKeyMap::kSlotLeft, CKeyMap::kSlotRight};

// Counter index of each key slot.
constexpr int kCounterOfSlot[CKeyMap::kSlotCount] = {
    kButtonUp, kButtonDown, kButtonLeft, kButtonRight, kButtonA,
    kButtonB,  kButtonC,    kButtonD,    kButtonE,     kButtonStart};

// The loop stops at the end of the shorter string, so the last comparison holds only when both
// ended together: "up" equals "UP", but "UPX" does not.
bool EqualNoCaseAscii(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // not a hex digit: counts as 0
}

}  // namespace

CKeyMap::CKeyMap() : key{}, defaultKey{}, keyDownCount(0) {}

void CKeyMap::SetDefaults(std::uint16_t up, std::uint16_t down, std::uint16_t left,
                          std::uint16_t right, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                          std::uint16_t start) {
  key[kSlotUp] = up;
  key[kSlotDown] = down;
  key[kSlotLeft] = left;
  key[kSlotRight] = right;
  key[kSlotA] = a;
  key[kSlotB] = b;
  key[kSlotC] = c;
  key[kSlotD] = 0;
  key[kSlotE] = 0;
  key[kSlotStart] = start;
  std::memcpy(defaultKey, key, sizeof key);
}

std::int32_t CKeyMap::ParseKey(const char* text) const {
  if (text == nullptr) return -1;
  const std::size_t length = std::strlen(text);
  if (length < 2) return -1;
  static const struct {
    const char* name;
    Slot slot;
  } kNames[] = {{"UP", kSlotUp},       {"DOWN", kSlotDown},   {"LEFT", kSlotLeft},
                {"RIGHT", kSlotRight}, {"START", kSlotStart}, {"KEY_A", kSlotA},
                {"KEY_B", kSlotB},     {"KEY_C", kSlotC}};
  // Names go before the hex digits because "UP" is itself two characters long and would otherwise
  // parse as 0. A name gives the default key even if that slot has since been remapped.
  for (const auto& entry : kNames) {
    if (EqualNoCaseAscii(text, entry.name)) return defaultKey[entry.slot];
  }
  // "1B" gives 1 * 16 + 11 = 27.
  if (length == 2) return HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]);
  return -1;
}

std::int32_t CKeyMap::Set(Slot slot, const char* text) {
  const std::int32_t parsed = ParseKey(text);
  key[slot] = parsed == -1 ? defaultKey[slot] : static_cast<std::uint16_t>(parsed);
  return parsed;
}

void CKeyMap::OnKey(InputState* state, std::uint32_t virtualKey, std::uint32_t down,
                    std::uint32_t cursorMode, std::uint32_t doublePress) {
  auto matches = [&](Slot slot) { return key[slot] == virtualKey; };
  std::uint32_t* counters = state->counters;
  std::uint32_t* latches = state->latches;

  if (down != 0) {
    // Unmapped keys count too; once this is nonzero, key-up messages are handled as releases.
    ++keyDownCount;
  } else if (keyDownCount != 0) {
    // One key may sit in several slots, so every match is cleared. The latches stay as they are,
    // which lets a second press after a release find its latch set.
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (matches(static_cast<Slot>(slot))) counters[kCounterOfSlot[slot]] = 0;
    }
    return;
  } else {
    // A release before any press since start: start clean and take it as a press.
    std::memset(counters, 0, sizeof state->counters);
  }

  bool direction[4];
  for (int d = 0; d < 4; ++d) direction[d] = matches(kDirectionSlots[d]);
  const bool anyDirection = direction[0] || direction[1] || direction[2] || direction[3];

  switch (cursorMode) {
    case kCursorNormal:
      for (int d = 0; d < 4; ++d) {
        if (direction[d]) ++counters[d];
      }
      break;
    case kCursorOneAtATime:
      for (int d = 0; d < 4; ++d) {
        if (!direction[d]) continue;
        // With LEFT's counter at 3, a key-down of UP is ignored until LEFT's counter is back at 0.
        bool othersIdle = true;
        for (int other = 0; other < 4; ++other) {
          if (other != d && counters[other] != 0) othersIdle = false;
        }
        if (othersIdle) ++counters[d];
      }
      break;
    case kCursorHorizontalFirst:
    case kCursorVerticalFirst: {
      // The first axis counts at once and disarms the second; the second axis counts only from
      // its second consecutive key-down.
      const bool horizontalFirst = cursorMode == kCursorHorizontalFirst;
      const int first[2] = {horizontalFirst ? kButtonLeft : kButtonUp,
                            horizontalFirst ? kButtonRight : kButtonDown};
      const int second[2] = {horizontalFirst ? kButtonUp : kButtonLeft,
                             horizontalFirst ? kButtonDown : kButtonRight};
      for (int f : first) {
        if (!direction[f]) continue;
        ++counters[f];
        latches[second[0]] = 0;
        latches[second[1]] = 0;
      }
      // Counting comes before arming, so with horizontal first an initial UP only sets its latch
      // and the next one counts. Arming first would count the initial one as well.
      for (int s : second) {
        if (direction[s] && latches[s] != 0) ++counters[s];
      }
      for (int s : second) {
        if (direction[s]) latches[s] = 1;
      }
      break;
    }
    case kCursorFullSuppression:
      for (int d = 0; d < 4; ++d) {
        if (!direction[d]) continue;
        // UP, UP, LEFT, LEFT counts nothing, UP, nothing, LEFT: each direction's key-down leaves
        // only its own latch set.
        if (latches[d] != 0) ++counters[d];
        for (int other = 0; other < 4; ++other) latches[other] = other == d ? 1 : 0;
      }
      break;
    default:
      break;  // directions are not counted
  }

  if (doublePress == 0) {
    if (matches(kSlotStart)) ++counters[kButtonStart];
    latches[kLatchStart] = 0;
  } else {
    const bool start = matches(kSlotStart);
    // The first START only arms the latch and the second counts; a direction in between disarms
    // it, so two more are needed.
    if (start && latches[kLatchStart] != 0) ++counters[kButtonStart];
    if (anyDirection) latches[kLatchStart] = 0;
    if (start) latches[kLatchStart] = 1;
  }

  if (matches(kSlotA)) ++counters[kButtonA];
  if (matches(kSlotB)) ++counters[kButtonB];
  if (matches(kSlotC)) ++counters[kButtonC];
  if (matches(kSlotD)) ++counters[kButtonD];
  if (matches(kSlotE)) ++counters[kButtonE];
}
