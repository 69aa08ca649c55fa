// Process-wide display facts: the virtual coordinate space of scripts and layouts, the landscape
// game screen (the back buffer) and the sound output rate the popup menu shows. Plain variables
// used from the window thread (the mixer also sets the output rate when it opens the device).
#pragma once

#include <cstdint>

// Load values: virtual 640x480, screen 320x240, output 22050 Hz; WinMain sets 800x600 and, in
// the 640x480 builds, 640x480.
std::uint32_t GetVirtualWidth();
std::uint32_t GetVirtualHeight();
void SetVirtualWidth(std::uint32_t width);
void SetVirtualHeight(std::uint32_t height);

// The landscape game screen in pixels. A width of 640 or more selects the VGA data set.
std::uint32_t GetScreenWidth();
std::uint32_t GetScreenHeight();
void SetScreenWidth(std::uint32_t width);
void SetScreenHeight(std::uint32_t height);

std::uint32_t GetOutputRate();
void SetOutputRate(std::uint32_t rate);
