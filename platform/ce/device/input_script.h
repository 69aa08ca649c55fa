// Scripted input of a device run (KESTREL_INPUT=FILE), one event a line:
//
//   # comment                 blank lines and text after '#' are ignored
//   FRAME press BUTTON        key down before frame FRAME, key up before the next frame
//   FRAME down BUTTON         key down (a second down of a held key is a repeat)
//   FRAME up BUTTON           key up
//   FRAME tap X Y             stylus down at landscape screen pixel (X, Y), up before the next
//                             frame
//   FRAME touch X Y           stylus down;  FRAME drag X Y: move while down;  FRAME lift: up
//   FRAME wait MS             the device stalls: its clock jumps MS ms before frame FRAME
//   FRAME away                another program comes to the front (the game loses the foreground)
//   FRAME back                the user brings the game back to the front
//   FRAME shot                PNG of the landscape screen once frame FRAME has ended
//                             (with KESTREL_SHOTS=DIR: DIR/frame_FRAME.png, FRAME in 6 digits)
//   FRAME cut BYTES FILE      another program cuts the host file FILE (the rest of the line) to
//                             BYTES bytes before frame FRAME, as a data set copied over the
//                             running game does
//
// Frames are counted from 1: the first frame step the program ends is frame 1, and events of
// frame F are delivered once F - 1 frames have ended. BUTTON is up, down, left, right, a, b, c,
// start (the device keys of GXGetDefaultKeys) or a virtual-key code in hexadecimal (0x26).
// Coordinates are pixels of the picture as the user sees it (landscape).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostScriptEvent {
  enum Kind { kKeyDown, kKeyUp, kPenDown, kPenMove, kPenUp, kWait, kShot, kAway, kBack, kCut };
  std::uint32_t frame;
  Kind kind;
  unsigned virtualKey;
  int x;
  int y;
  std::uint32_t ms;
  std::uint64_t bytes = 0;  // kCut: the size the file is cut to
  std::string path;         // kCut: the host file
};

// Parses a whole script; expands press and tap into their two events. On a bad line returns
// false with `error` saying which line and why.
bool HostParseInputScript(const std::string& text, std::vector<HostScriptEvent>* events,
                          std::string* error);

// The virtual key of a device button name, or 0.
unsigned HostButtonVirtualKey(const std::string& name);
