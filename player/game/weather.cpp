// Falling petals and snow: up to 64 particles, each an animated sprite cut from a sheet in image
// slot 253, moved by the wind and a sideways sway in 1/1024 units, one step every 32 ms.
#include <cstdlib>
#include <cstring>

#include "common/angles.h"
#include "player/game/game.h"
#include "player/graphics/region_list.h"
#include "player/system/game_clock.h"

namespace {

// Runs a particle effect over one fixed pool of records, where record n owns sprite slot
// kSlotWeatherSpriteBase + n. StartWeather stores the settings and loads the sheet. UpdateWeather
// turns elapsed clock time into steps; a step may spawn one particle and then moves the live ones,
// the new one included. SpawnParticle fills a free record and builds its looping sprite, which
// stays until the particle leaves the screen or StopWeather runs. A nonzero weatherType marks the
// effect as running, so StopWeather has to come before a change of type.
constexpr std::uint32_t kStepMs = 32;
constexpr std::uint32_t kMaxStepsPerUpdate = 24;
constexpr std::int32_t kFine = 1024;
// Sway angles are held in 1/1024 degree, so turns of less than a degree a step still add up.
constexpr std::int32_t kSwayFullTurn = 360 * 1024;
constexpr std::uint32_t kParticleAlpha = 160;

enum Family : std::uint32_t { kPetals, kSnow, kMixed };

// A particle's look: priority, anchor, first cel, cel count, cel row and period.
struct ParticleLook {
  int priority;
  int anchorX;
  int anchorY;
  int firstY;
  int cels;
  int rowY;
  int rowHeight;
  int celMs;
};

const ParticleLook kPetalLooks[3] = {
    {40, 8, 8, 140, 8, 140, 24, 400},
    {12, 8, 8, 56, 6, 57, 23, 400},
    {8, 8, 8, 0, 7, 0, 24, 200},
};
const ParticleLook kSnowLook = {12, 16, 12, 140, 8, 140, 24, 600};
const ParticleLook kMixedPetalLooks[3] = {
    {40, 8, 8, 112, 5, 112, 24, 400},
    {12, 8, 8, 56, 6, 57, 23, 400},
    {8, 8, 8, 0, 7, 0, 24, 200},
};
const ParticleLook kMixedSnowLook = {12, 8, 8, 80, 8, 80, 24, 600};

// These types have to agree with the switch in UpdateWeather: 1 and 4 are petals, 3 is snow, 5 and
// 6 are mixed. A type without a sheet, such as 2, loads no image and spawns nothing.
const char* SheetOf(std::uint32_t type) {
  switch (type) {
    case 1:
      return "AdvData\\grp\\system\\sacra01.CRX";
    case 3:
      return "AdvData\\grp\\system\\yuki01.CRX";
    case 4:
      return "AdvData\\grp\\system\\sacra02.CRX";
    case 5:
      return "AdvData\\grp\\system\\saku_yuki01.CRX";
    case 6:
      return "AdvData\\grp\\system\\saku_yuki02.CRX";
    default:
      return nullptr;
  }
}

// Gives 0 to n - 1; n must not be 0.
std::uint32_t Draw(std::uint32_t n) { return static_cast<std::uint32_t>(std::rand()) % n; }

}  // namespace

void CGame::StartWeather(std::uint32_t type, std::uint32_t limit, std::int32_t direction,
                         std::int32_t strength, std::int32_t density) {
  if (weatherType != 0) return;
  weather.limit = limit < kWeatherRecords ? limit : kWeatherRecords;
  weather.lastUpdate = GetClock();
  weatherDensity = density;
  weatherType = type;
  for (WeatherParticle& particle : weather.particles) particle.live = 0;
  weather.windStrength = strength;
  // An interval of 0 (a density that is a multiple of 64) spawns nothing.
  weather.spawnInterval = static_cast<std::uint32_t>(density) % 64;
  weather.stepCount = 0;
  weather.windDirection = direction;
  if (const char* sheet = SheetOf(type)) LoadImage(kSlotWeatherImage, sheet, 0, nullptr, nullptr);
}

void CGame::EndWeatherSprite(int n) { DeleteSprite(kSlotWeatherSpriteBase + n, 1); }

// Deletes the sprites before freeing the image they are cut from. The zero type keeps a later
// UpdateWeather from spawning and lets StartWeather act again.
void CGame::StopWeather() {
  for (int n = 0; n < kWeatherRecords; ++n) {
    if (weather.particles[n].live == 0) continue;
    EndWeatherSprite(n);
    weather.particles[n].live = 0;
  }
  weather.limit = 0;
  weatherType = 0;
  FreeImage(kSlotWeatherImage);
}

std::uint32_t CGame::CountWeatherParticles() const {
  std::uint32_t count = 0;
  for (const WeatherParticle& particle : weather.particles) count += particle.live != 0 ? 1 : 0;
  return count;
}

void CGame::SpawnPetals() { SpawnParticle(kPetals); }
void CGame::SpawnSnow() { SpawnParticle(kSnow); }
void CGame::SpawnMixedWeather() { SpawnParticle(kMixed); }

void CGame::SpawnParticle(std::uint32_t family) {
  if (CountWeatherParticles() >= weather.limit) return;
  int n = -1;
  for (std::uint32_t i = 0; i < weather.limit && i < kWeatherRecords; ++i) {
    if (weather.particles[i].live == 0) {
      n = static_cast<int>(i);
      break;
    }
  }
  if (n < 0) return;
  WeatherParticle& p = weather.particles[n];
  // Resets what the record's last particle left behind, such as kind, which is set only for mixed
  // weather.
  p = WeatherParticle{};
  p.live = 1;
  p.swayAngle = 0;
  const bool straightDown = weather.windDirection == 180;
  const ParticleLook* look = nullptr;
  if (family == kSnow) {
    p.depth = 0;
    p.swayStep = static_cast<std::int32_t>(Draw(6)) * 64;
    if (straightDown) {
      p.x = static_cast<std::int32_t>(Draw(200)) * 4096;
      p.y = -16384;
    } else {
      // One draw decides the edge and gives the place along it.
      const std::int32_t r = std::rand();
      // Two remainders in three pick the top edge: r = 7 enters at x = 28 pixels, while r = 9
      // enters at the left, 27 pixels down.
      if (r % 3 != 0) {
        p.x = (r % 200) * 4096;
        p.y = -24576;
      } else {
        p.x = -32768;
        p.y = (r % 200) * 3072;
      }
    }
    p.fallSpeed = static_cast<std::int32_t>(Draw(3)) + 2;
    p.swayRadius = static_cast<std::int32_t>(Draw(3)) * 15360 + 28672;
    look = &kSnowLook;
  } else {
    p.depth = Draw(3);
    if (family == kMixed) p.kind = Draw(2);
    p.swayStep = static_cast<std::int32_t>(Draw(12)) * 256;
    if (straightDown) {
      p.x = static_cast<std::int32_t>(Draw(200)) * 4096;
      p.y = -16384;
    } else {
      const std::int32_t r = std::rand();
      if ((r & 1) != 0) {
        p.x = (r % 200) * 4096;
        p.y = -16384;
      } else {
        p.x = -16384;
        p.y = (r % 200) * 3072;
      }
    }
    // Ranges from 2 to 4 at depth 0 and from 6 to 12 at depth 2.
    p.fallSpeed = (static_cast<std::int32_t>(Draw(3)) + 2) * static_cast<std::int32_t>(p.depth + 1);
    p.swayRadius = static_cast<std::int32_t>(Draw(3)) * 15360 + 28672;
    if (family == kMixed && p.kind == 1) {
      // Flakes among petals fall at about half speed, 2 to 7; the added 1 keeps the smallest at 2.
      p.fallSpeed = p.fallSpeed / 2 + 1;
      p.swayRadius = static_cast<std::int32_t>(Draw(3)) * 5120 + 14336;
      look = &kMixedSnowLook;
    } else {
      look = family == kMixed ? &kMixedPetalLooks[p.depth] : &kPetalLooks[p.depth];
    }
  }
  const int slot = kSlotWeatherSpriteBase + n;
  DeleteSprite(slot, 0);
  CreateSprite(slot, kSlotWeatherImage, 0, look->firstY, 32, 24, 0, 0, look->anchorX, look->anchorY,
               look->priority);
  CSprite* sprite = sprites[slot];
  sprite->SetAlpha(kParticleAlpha);
  // Each cel names its successor and the last names cel 0, so the animation loops; cel k is cut 32
  // * k pixels along the row.
  for (int k = 0; k < look->cels; ++k) {
    sprite->SetCel(k, k + 1 == look->cels ? 0 : k + 1, look->celMs, kSlotWeatherImage, 32 * k,
                   look->rowY, 32, look->rowHeight, 0, 0, k == 0 ? 1 : -1);
  }
  sprite->StartAnimation(1);
}

void CGame::UpdateWeather() {
  const std::uint32_t now = GetClock();
  // The added 1 moves the particles even when under 32 ms have passed: 100 ms gives 3 + 1 = 4
  // steps. From 736 ms the cap of 24 is reached, and time beyond it is dropped because lastUpdate
  // becomes now.
  std::uint32_t steps = (now - weather.lastUpdate) / kStepMs + 1;
  if (steps > kMaxStepsPerUpdate) steps = kMaxStepsPerUpdate;
  std::int32_t windX = 0;
  std::int32_t windY = 0;
  PolarToXY((weather.windDirection + 270) % 360, weather.windStrength, &windX, &windY);
  for (std::uint32_t step = 0; step < steps; ++step) {
    ++weather.stepCount;
    // Counted in steps, so a larger interval means sparser weather: 10 spawns on every 50th step.
    // The zero test below also guards the remainder.
    const std::uint32_t period = 5 * weather.spawnInterval;
    if (period != 0 && weather.stepCount % period == 0) {
      switch (weatherType) {
        case 1:
        case 4:
          SpawnPetals();
          break;
        case 3:
          SpawnSnow();
          break;
        case 5:
        case 6:
          SpawnMixedWeather();
          break;
        default:
          break;
      }
    }
    for (int n = 0; n < kWeatherRecords; ++n) {
      WeatherParticle& p = weather.particles[n];
      if (p.live == 0) continue;
      p.x += windX;
      // Fall speed scales only the vertical part of the wind, so faster particles take a steeper
      // path.
      p.y += p.fallSpeed * windY;
      p.swayAngle = (p.swayAngle + p.swayStep) % kSwayFullTurn;
      std::int32_t swayX = 0;
      std::int32_t swayY = 0;
      PolarToXY(p.swayAngle / 1024, p.swayRadius, &swayX, &swayY);
      // Tests the path without its sway, so a swing past the edge does not end a particle. There
      // is no test at the top, where many of them enter.
      if (p.y / kFine >= 600 || p.x / kFine >= 832 || p.x / kFine <= -32) {
        EndWeatherSprite(n);
        p.live = 0;
        continue;
      }
      if (CSprite* sprite = SpriteAt(kSlotWeatherSpriteBase + n)) {
        // The sway is added for display only; storing it in p.x would pile up step after step.
        sprite->SetPosition((p.x + swayX) / kFine, p.y / kFine);
      }
    }
  }
  weather.lastUpdate = now;
}
