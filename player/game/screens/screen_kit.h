// What every game screen repeats, written once: the ring the UP and DOWN buttons walk, the hit
// list a tap is tested against, the story-date caption and the page counter's digits. The parts
// that touch the game object (input, looks, the overlay scope) are CGame members declared in
// game.h under "Screen kit".
#pragma once

#include <cstddef>
#include <cstdint>

// The items 0..count-1 that UP and DOWN walk through, wrapping. A value outside the ring (nothing
// highlighted, an outside entry) enters it at the last item going up and at the first going
// down. Items the predicate refuses are passed over; with no choosable item the value stays.
class CursorRing {
 public:
  using Choosable = bool (*)(const void* context, std::uint32_t item);
  CursorRing(std::uint32_t count, Choosable choosable = nullptr, const void* context = nullptr)
      : count_(count), choosable_(choosable), context_(context) {}
  std::uint32_t Up(std::uint32_t value) const;
  std::uint32_t Down(std::uint32_t value) const;

 private:
  bool Allowed(std::uint32_t item) const {
    return choosable_ == nullptr || choosable_(context_, item);
  }
  std::uint32_t count_;
  Choosable choosable_;
  const void* context_;
};

// A hit box in 800x600 units and the item a tap in it highlights.
struct ScreenBox {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
  std::uint32_t item;
};

// A source rectangle of a sheet in 800x600 units.
struct SheetRect {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

// The story-date caption of a scene: "[MM月DD日]", the prologue's or epilogue's caption, or
// "[？月？日]" for a script the scene table does not hold (Shift-JIS). `shift` gets 9 for the
// two wider captions, else 0. Returns the caption's length.
std::size_t StoryDateCaption(const char* scriptName, char* out, std::size_t size,
                             std::uint32_t* shift);
