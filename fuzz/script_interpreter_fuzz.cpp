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
#include "player/game/script_opcodes.h"
#include "player/graphics/region_list.h"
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
    // Every picture an input names is missing, and each would be reported on standard error and
    // kept in the device's records: lines by the million over a campaign, for nothing.
    HostTestRecords().reportsQuiet = true;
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

// True when no later frame can do anything but count: the instruction under the program counter
// ends the script for good (end of the bytecode, an unknown or cut instruction) and no weather
// moves on the stage.
bool StoppedForGood(const CGame& game) {
  if (game.bytecode == nullptr || game.weatherType != 0) return game.bytecode == nullptr;
  return game.pc >= game.bytecodeSize ||
         ScriptOpLength(game.bytecode + game.pc, game.bytecodeSize - game.pc) == 0;
}

}  // namespace

// Every input frees what the one before allocated: under the default quarantine of 256 MB each
// input would run on fresh pages, faulted in one by one, and pages handed back to the system
// every few seconds would be faulted in again. 32 MB still holds what hundreds of inputs free.
// (ASAN_OPTIONS given to a run come after these and override them.)
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CGame* game = Game();
  // The state a script starts from after the title; the message window's text engine is kept
  // from the input before instead of made again.
  game->RestartForReplay();
  auto* buffer = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, size + 4));
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, 4);
  if (size > 0) std::memcpy(buffer + 4, data, size);
  game->scriptBuffer = buffer;
  game->bytecode = buffer + 4;
  game->bytecodeSize = static_cast<std::uint32_t>(size);
  game->pc = 0;
  game->framesOnOp = 0;
  for (int frame = 0; frame < kFrames && game->mode == MODE_SCRIPT && !StoppedForGood(*game);
       ++frame) {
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
    // The frame loop presents and empties the dirty list after every frame; without it the
    // message text's cells pile up and each new one walks the whole list.
    if (game->regions != nullptr) game->regions->Clear();
  }
  return 0;
}
