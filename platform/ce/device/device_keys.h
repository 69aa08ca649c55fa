// The device's buttons and the keyboard keys that stand for them (see the README's "Device
// keys"). GXGetDefaultKeys reports these virtual keys.
#pragma once

inline constexpr unsigned kDeviceKeyUp = 0x26;     // VK_UP
inline constexpr unsigned kDeviceKeyDown = 0x28;   // VK_DOWN
inline constexpr unsigned kDeviceKeyLeft = 0x25;   // VK_LEFT
inline constexpr unsigned kDeviceKeyRight = 0x27;  // VK_RIGHT
inline constexpr unsigned kDeviceKeyA = 0xC1;      // application button 1
inline constexpr unsigned kDeviceKeyB = 0xC2;      // application button 2
inline constexpr unsigned kDeviceKeyC = 0xC3;      // application button 3
inline constexpr unsigned kDeviceKeyStart = 0x0D;  // VK_RETURN: the action (centre) button
