// One 640x480 frame of the compositor, rendered and presented: a background, two characters
// with alpha planes and a translucent window panel, redrawn whole (the worst ordinary frame);
// the same under a fade (a captured screen at alpha 128 over it) and under a soft rule wipe.
//
// Instruction counts per frame come from callgrind, counting only RenderFrame over a fixed
// number of frames (KESTREL_BENCH_FRAMES=N runs N frames of the effect named by
// KESTREL_BENCH_EFFECT = none, fade or rule, without the benchmark library):
//   export KESTREL_BENCH_FRAMES=20 KESTREL_BENCH_EFFECT=fade
//   valgrind --tool=callgrind --toggle-collect='*RenderFrame*' build/bench/compositor_bench
// and dividing the Ir total by N. The effects are seen at the middle of their time unless
// KESTREL_BENCH_AT gives another percentage of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ce/device/testing.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/graphics/sprite.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/game_clock.h"
#include "player/system/system.h"

namespace {

enum class Effect { kNone, kFade, kRuleWipe };

CImage* MakeImage(CSystem& system, int slot, std::uint32_t w, std::uint32_t h, bool alpha) {
  auto* image = new CImage();
  image->CreateBlank(w, h, 0, alpha ? 3 : 2);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image->pixels[y * w + x] = static_cast<std::uint16_t>(x * 31 + y * 57);
      if (alpha) {
        // An ellipse, opaque inside with a soft rim, transparent around it.
        const int dx = static_cast<int>(x) - static_cast<int>(w) / 2;
        const int dy = static_cast<int>(y) - static_cast<int>(h) / 2;
        const int r = dx * dx * 4 + dy * dy;
        const int limit = static_cast<int>(h * h) / 4;
        image->alpha[y * w + x] =
            r < limit * 9 / 10 ? 255 : (r < limit ? static_cast<std::uint8_t>(128) : 0);
      }
    }
  }
  delete system.images[slot];
  system.images[slot] = image;
  return image;
}

CSprite* MakeSprite(CSystem& system, int slot, int image, int w, int h, int x, int y,
                    int priority) {
  auto* sprite = new CSprite();
  sprite->Reset();
  sprite->SetSource(image, 0, 0, w, h);
  sprite->SetPosition(x, y);
  sprite->SetPriority(priority);
  system.sprites[slot] = sprite;
  return sprite;
}

// The drawing half of a due frame with the whole screen dirty.
void DrawWholeFrame(CSystem& system) {
  RECT all{0, 0, 640, 480};
  system.regions->AddRect(&all, 1);
  system.ResetLayerLists();
  system.SortSprites();
  system.ReapSprites();
  system.InvalidateChangedSprites();
  system.Render(system.layerHeads[kLayerCount - 1]);
  system.PresentDirty(0, nullptr);
  system.regions->Clear();
}

// The measured frames (a function of its own for callgrind's toggle).
__attribute__((noinline)) void RenderFrame(CSystem& system) { DrawWholeFrame(system); }

std::unique_ptr<CSystem> MakeStage(Effect effect) {
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(640);
  SetScreenHeight(480);
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  auto system = std::make_unique<CSystem>();
  system->regions->SetSize(640, 480);
  FrameBufferGetProperties(&system->backBuffer->displayProperties);
  MakeImage(*system, 18, 640, 480, false);
  MakeImage(*system, 24, 200, 400, true);
  MakeImage(*system, 25, 200, 400, true);
  MakeImage(*system, 255, 600, 130, false);
  MakeSprite(*system, 18, 18, 800, 600, 0, 0, 48);
  MakeSprite(*system, 24, 24, 250, 500, 80, 100, 40);
  MakeSprite(*system, 25, 25, 250, 500, 470, 100, 40);
  CSprite* window = MakeSprite(*system, 480, 255, 750, 162, 25, 420, 2);
  window->SetAlpha(160);
  DrawWholeFrame(*system);

  if (effect != Effect::kNone) {
    auto* capture = new CImage();
    capture->CreateFromBackBuffer(*system->backBuffer);
    system->images[0] = capture;
    CSprite* carrier = MakeSprite(*system, 0, 0, 800, 600, 0, 0, 0);
    // A long transition seen at its middle: the virtual clock stands still during the run.
    const std::uint32_t duration = 20000;
    if (effect == Effect::kFade) {
      carrier->StartTransition(129, static_cast<int>(duration), 0, 0, 0);
    } else {
      carrier->record.special = kSpecialRuleCarrier;
      auto* rule = new CRuleTransition(640, 480);
      rule->MakeGradient(2, duration, kRuleModeSoft);
      rule->Start();
      system->ruleTransition = rule;
    }
    // KESTREL_BENCH_AT=P shows it at P percent of its time instead (the wipe's edge elsewhere).
    const char* at = std::getenv("KESTREL_BENCH_AT");
    const long percent = at != nullptr ? std::clamp(std::strtol(at, nullptr, 10), 0L, 99L) : 50;
    HostTestAdvanceClock(static_cast<std::uint32_t>(duration * percent / 100));
  }
  return system;
}

void RunFrames(benchmark::State& state, Effect effect) {
  std::unique_ptr<CSystem> system = MakeStage(effect);
  std::int64_t frames = 0;
  for (auto _ : state) {
    RenderFrame(*system);
    ++frames;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetItemsProcessed(frames);
}

void BM_FullFrame(benchmark::State& state) { RunFrames(state, Effect::kNone); }
void BM_FadeFrame(benchmark::State& state) { RunFrames(state, Effect::kFade); }
void BM_RuleWipeFrame(benchmark::State& state) { RunFrames(state, Effect::kRuleWipe); }

BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FadeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleWipeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* frames = std::getenv("KESTREL_BENCH_FRAMES")) {
    const char* name = std::getenv("KESTREL_BENCH_EFFECT");
    const std::string effect = name != nullptr ? name : "none";
    std::unique_ptr<CSystem> system = MakeStage(
        effect == "fade" ? Effect::kFade : (effect == "rule" ? Effect::kRuleWipe : Effect::kNone));
    const long count = std::strtol(frames, nullptr, 10);
    for (long i = 0; i < count; ++i) RenderFrame(*system);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
