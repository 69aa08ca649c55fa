// Maps virtual keys to the ten logical buttons and counts key messages into the press counters.
#pragma once

#include <cstdint>

#include "player/system/input_state.h"

class CKeyMap {
 public:
  // Key slots of the map (its own order, not the counters').
  enum Slot : int {
    kSlotUp = 0,
    kSlotDown = 1,
    kSlotLeft = 2,
    kSlotRight = 3,
    kSlotA = 4,
    kSlotB = 5,
    kSlotC = 6,
    kSlotD = 7,
    kSlotE = 8,
    kSlotStart = 9,
    kSlotCount = 10,
  };

  CKeyMap();

  // The device's default keys; D and E have none (0).
  void SetDefaults(std::uint16_t up, std::uint16_t down, std::uint16_t left, std::uint16_t right,
                   std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t start);

  // A key name of kestrel.cfg: "UP", "DOWN", "LEFT", "RIGHT", "START", "KEY_A", "KEY_B",
  // "KEY_C" (any ASCII case) give that button's default key; two characters are two hex digits
  // (a non-hex character counts 0); anything else -1. Shift-JIS text, NUL-terminated.
  std::int32_t ParseKey(const char* text) const;

  // One setter per button: the parsed key, or the button's default key when the text gives -1.
  // Returns the parsed value.
  std::int32_t SetUp(const char* text) { return Set(kSlotUp, text); }
  std::int32_t SetDown(const char* text) { return Set(kSlotDown, text); }
  std::int32_t SetLeft(const char* text) { return Set(kSlotLeft, text); }
  std::int32_t SetRight(const char* text) { return Set(kSlotRight, text); }
  std::int32_t SetStart(const char* text) { return Set(kSlotStart, text); }
  std::int32_t SetA(const char* text) { return Set(kSlotA, text); }
  std::int32_t SetB(const char* text) { return Set(kSlotB, text); }
  std::int32_t SetC(const char* text) { return Set(kSlotC, text); }
  std::int32_t SetD(const char* text) { return Set(kSlotD, text); }
  std::int32_t SetE(const char* text) { return Set(kSlotE, text); }

  // Counts one key message into `state` (see key_map.cpp for the cursor modes).
  void OnKey(InputState* state, std::uint32_t virtualKey, std::uint32_t down,
             std::uint32_t cursorMode, std::uint32_t doublePress);

  std::uint16_t GetKey(Slot slot) const { return key[slot]; }
  std::uint16_t GetDefaultKey(Slot slot) const { return defaultKey[slot]; }
  std::uint32_t GetKeyDownCount() const { return keyDownCount; }

 private:
  std::int32_t Set(Slot slot, const char* text);

  std::uint16_t key[kSlotCount];
  std::uint16_t defaultKey[kSlotCount];
  std::uint32_t keyDownCount;  // key-down messages since start, never reset
};
