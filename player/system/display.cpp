/*
 * Keeps the process-wide display sizes and the sound output rate in file-local variables behind
 * plain accessors. A setter stores its argument unchecked and touches no other value, so a new
 * size takes a width call and a height call, and a reader between them sees a mixed pair.
 */
#include "player/system/display.h"

namespace {
// Values at program load; WinMain replaces them.
std::uint32_t g_virtualWidth = 640;
std::uint32_t g_virtualHeight = 480;
std::uint32_t g_screenWidth = 320;
std::uint32_t g_screenHeight = 240;
std::uint32_t g_outputRate = 22050;
}  // namespace

std::uint32_t GetVirtualWidth() { return g_virtualWidth; }
std::uint32_t GetVirtualHeight() { return g_virtualHeight; }
void SetVirtualWidth(std::uint32_t width) { g_virtualWidth = width; }
void SetVirtualHeight(std::uint32_t height) { g_virtualHeight = height; }
std::uint32_t GetScreenWidth() { return g_screenWidth; }
std::uint32_t GetScreenHeight() { return g_screenHeight; }
void SetScreenWidth(std::uint32_t width) { g_screenWidth = width; }
void SetScreenHeight(std::uint32_t height) { g_screenHeight = height; }
std::uint32_t GetOutputRate() { return g_outputRate; }
void SetOutputRate(std::uint32_t rate) { g_outputRate = rate; }
