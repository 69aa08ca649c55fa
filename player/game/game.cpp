#include "player/game/game.h"

#include "player/graphics/region_list.h"
#include "player/system/display.h"

void CGame::DispatchMode() { ++dispatchCount; }

std::uint32_t CGame::WriteSystemData() {
  ++systemDataWrites;
  return 0;
}

std::uint32_t CGame::ReadSystemData() { return 0; }

void CGame::InvalidateVirtualRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                  std::int32_t bottom) {
  const std::int64_t screenWidth = GetScreenWidth();
  const std::int64_t screenHeight = GetScreenHeight();
  const std::int64_t virtualWidth = GetVirtualWidth();
  const std::int64_t virtualHeight = GetVirtualHeight();
  if (virtualWidth == 0 || virtualHeight == 0) return;
  RECT rect{static_cast<LONG>(left * screenWidth / virtualWidth),
            static_cast<LONG>(top * screenHeight / virtualHeight),
            static_cast<LONG>(right * screenWidth / virtualWidth),
            static_cast<LONG>(bottom * screenHeight / virtualHeight)};
  regions->AddRect(&rect, 1);
}

std::uint32_t CGame::IsImageLoaded(std::int32_t slot) const {
  if (slot < 0 || slot >= kImageSlotCount) return 0;
  return images[slot] != nullptr ? 1 : 0;
}
