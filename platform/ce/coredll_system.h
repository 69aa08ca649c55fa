// COREDLL device status: idle timer, battery, memory and storage, as the player's popup menu and
// main loop call them. Values come from the host (sysfs, /proc/meminfo, statvfs of the program
// folder), clamped to 32 bits; tests fix them through platform/ce/device/testing.h.
#pragma once

#include "platform/kernel/kernel.h"

// Debug output. The stand-in writes the text as one line to the host's standard error, after the
// program's name and without the text's own trailing line break.
void OutputDebugStringW(LPCWSTR text);

// Keeps the device from idling into suspend; the stand-in never suspends, so it does nothing.
void SystemIdleTimerReset();

constexpr BYTE AC_LINE_OFFLINE = 0;
constexpr BYTE AC_LINE_ONLINE = 1;
constexpr BYTE AC_LINE_UNKNOWN = 0xFF;
constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 0xFF;

struct SYSTEM_POWER_STATUS_EX2 {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
  DWORD BatteryVoltage;
  DWORD BatteryCurrent;
  DWORD BatteryAverageCurrent;
  DWORD BatteryAverageInterval;
  DWORD BatterymAHourConsumed;
  DWORD BatteryTemperature;
  DWORD BackupBatteryVoltage;
  BYTE BatteryChemistry;
};

// Fills at most `size` bytes of the record; returns the number of bytes filled (0 on a bad
// argument). Without a battery the host reports mains power and 100 percent.
DWORD GetSystemPowerStatusEx2(SYSTEM_POWER_STATUS_EX2* status, DWORD size, BOOL update);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);

struct STORE_INFORMATION {
  DWORD dwStoreSize;
  DWORD dwFreeSize;
};

BOOL GetStoreInformation(STORE_INFORMATION* info);
