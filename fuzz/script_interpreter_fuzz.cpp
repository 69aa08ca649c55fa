// Fuzz target of the scenario interpreter: the input is bytecode (without the file's header),
// run frame by frame on the headless handheld with some input mixed in. The interpreter must
// stay inside the bytecode, keep its fields bounded and always come back from a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "platform/kernel/host_clock.h"
#include "player/game/game.h"
#include "player/system/display.h"

namespace {

// Frames per input, and the instructions a frame may run: enough for every instruction to reach
// its later frames and for a loop to be cut off, small enough that an input costs milliseconds.
constexpr int kFrames = 24;
constexpr std::uint32_t kOpsPerFrame = 2000;

CGame* Game() {
  static CGame* game = [] {
    // The small handheld's screen: the same instructions over a quarter of the pixels, so the
    // screen captures and rule maps of transitions cost an input little.
    HostTestResetDevice(HostPanelKind::kPortrait240x320);
    AudioSelectSink("null");
    SetVirtualWidth(800);
    SetVirtualHeight(600);
    SetScreenWidth(320);
    SetScreenHeight(240);
    auto* created = new CGame();
    created->maxOpsPerFrame = kOpsPerFrame;
    return created;
  }();
  return game;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CGame* game = Game();
  game->ResetForReplay();
  auto* buffer = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, size + 4));
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, 4);
  if (size > 0) std::memcpy(buffer + 4, data, size);
  game->scriptBuffer = buffer;
  game->bytecode = buffer + 4;
  game->bytecodeSize = static_cast<std::uint32_t>(size);
  game->pc = 0;
  game->framesOnOp = 0;
  for (int frame = 0; frame < kFrames && game->mode == MODE_SCRIPT; ++frame) {
    // Input drawn from the bytecode itself, so the fuzzer can steer it.
    const std::uint8_t steer = size > 0 ? data[frame % size] : 0;
    game->input.tapPending = steer & 1;
    game->input.tapX = (steer * 5) % 320;
    game->input.tapY = (steer * 3) % 240;
    game->LatchInput();
    game->input.counters[kButtonC] = (steer >> 1) & 1;
    game->input.counters[kButtonUp] = (steer >> 2) & 1;
    game->input.counters[kButtonDown] = (steer >> 3) & 1;
    game->input.counters[kButtonA] = (steer >> 4) & 1;
    game->RunScript();
    game->errorBits = 0;  // missing pictures would end the program; go on instead
    if (game->bytecode != nullptr && game->pc > game->bytecodeSize) std::abort();
    if (game->choice.count > 4) std::abort();
    HostClockAdvance(16 + steer);
  }
  game->ResetToTitle();
  return 0;
}
