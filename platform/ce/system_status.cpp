// Battery, memory and storage status from the host, clamped to the device's 32-bit fields.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ce/coredll_system.h"
#include "platform/ce/device/testing.h"

namespace {

// Test override shared by the battery, memory and store queries. While the optional is empty they
// read the host instead; `status` is read and written only under `lock`.
struct FixedStatus {
  std::mutex lock;
  std::optional<HostTestStatus> status;
};

FixedStatus& Fixed() {
  static FixedStatus fixed;
  return fixed;
}

// Returns a copy, so a query keeps one consistent set of values even if HostTestSetStatus replaces
// them after the lock is released.
std::optional<HostTestStatus> FixedValues() {
  std::lock_guard<std::mutex> guard(Fixed().lock);
  return Fixed().status;
}

// Saturates instead of truncating: 4 GiB (0x100000000) becomes 0xFFFFFFFF, where a plain cast
// would give 0.
DWORD Clamp32(unsigned long long value) {
  return static_cast<DWORD>(std::min<unsigned long long>(value, 0xFFFFFFFFull));
}

// The first battery of the host, or nothing.
bool ReadHostBattery(int* percent, bool* onMains) {
  // BAT0 to BAT3 are tried in order. The outputs are written only on success, so the caller's
  // defaults survive when no battery is found.
  for (int n = 0; n < 4; ++n) {
    const std::string base = "/sys/class/power_supply/BAT" + std::to_string(n) + "/";
    std::ifstream capacity(base + "capacity");
    if (!capacity) continue;
    // An empty capacity file leaves the -1 in place, and the loop moves on to the next battery.
    int value = -1;
    capacity >> value;
    if (value < 0) continue;
    *percent = std::clamp(value, 0, 100);
    std::ifstream status(base + "status");
    std::string word;
    // A missing status file leaves `word` empty, which counts as on mains; only the exact word
    // Discharging means battery power.
    status >> word;
    *onMains = word != "Discharging";
    return true;
  }
  return false;
}

// Reads name, value and unit triples until the key matches; 0 means not found or unreadable. A
// line without a unit ends the scan early, so the key must stand before any such line.
unsigned long long MeminfoKilobytes(const std::string& key) {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  unsigned long long value = 0;
  std::string unit;
  while (meminfo >> name >> value >> unit) {
    if (name == key + ":") return value;
  }
  return 0;
}

}  // namespace

// Null removes the override and returns the queries to host values.
void HostTestSetStatus(const HostTestStatus* status) {
  std::lock_guard<std::mutex> guard(Fixed().lock);
  if (status != nullptr) {
    Fixed().status = *status;
  } else {
    Fixed().status.reset();
  }
}

void SystemIdleTimerReset() {}

DWORD GetSystemPowerStatusEx2(SYSTEM_POWER_STATUS_EX2* status, DWORD size, BOOL) {
  if (status == nullptr || size == 0) return 0;
  SYSTEM_POWER_STATUS_EX2 record{};
  record.BackupBatteryFlag = 0;
  record.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  record.BatteryLifeTime = 0xFFFFFFFFu;
  record.BatteryFullLifeTime = 0xFFFFFFFFu;
  record.BackupBatteryLifeTime = 0xFFFFFFFFu;
  record.BackupBatteryFullLifeTime = 0xFFFFFFFFu;
  // These defaults stand for a host without a battery: ReadHostBattery leaves them untouched when
  // it finds none.
  int percent = 100;
  bool onMains = true;
  if (auto fixed = FixedValues()) {
    percent = fixed->batteryPercent;
    onMains = fixed->onMains;
  } else {
    ReadHostBattery(&percent, &onMains);
  }
  record.ACLineStatus = onMains ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  // A negative percent is a device without a gauge: it reports the unknown value.
  record.BatteryLifePercent = percent < 0 ? BATTERY_PERCENTAGE_UNKNOWN
                                          : static_cast<BYTE>(std::clamp(percent, 0, 100));
  // A caller with a shorter structure gets only the leading bytes that fit, and the return value
  // tells how many were written.
  const DWORD filled = std::min<DWORD>(size, sizeof record);
  std::memcpy(status, &record, filled);
  return filled;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  MEMORYSTATUS record{};
  record.dwLength = sizeof record;
  unsigned long long total;
  unsigned long long available;
  if (auto fixed = FixedValues()) {
    total = fixed->totalMemory;
    available = fixed->availableMemory;
  } else {
    total = MeminfoKilobytes("MemTotal") * 1024;
    available = MeminfoKilobytes("MemAvailable") * 1024;
  }
  // The load comes from the whole figures: a host with more than 4 GiB clamps both fields to the
  // same value, which would read as an idle machine. More free than in all is read as none used.
  available = std::min(available, total);
  record.dwTotalPhys = Clamp32(total);
  record.dwAvailPhys = Clamp32(available);
  // With 8 GiB in all and 2 GiB available this gives 100 - 25 = 75. The zero check avoids a
  // division by zero when meminfo gave nothing.
  record.dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>(100 - available * 100 / total);
  record.dwTotalPageFile = 0;
  record.dwAvailPageFile = 0;
  record.dwTotalVirtual = 32u << 20;  // the device's slot of address space
  record.dwAvailVirtual = 32u << 20;
  *status = record;
}

BOOL GetStoreInformation(STORE_INFORMATION* info) {
  if (info == nullptr) return FALSE;
  if (auto fixed = FixedValues()) {
    info->dwStoreSize = fixed->storeSize;
    info->dwFreeSize = fixed->storeFree;
    return TRUE;
  }
  struct statvfs stats;
  const char* folder = std::getenv("KESTREL_PROGRAM_DIR");
  if (statvfs(folder != nullptr && *folder != '\0' ? folder : ".", &stats) != 0) return FALSE;
  // Widened before multiplying, so the product cannot wrap in a narrower type before Clamp32 sees
  // it.
  info->dwStoreSize = Clamp32(static_cast<unsigned long long>(stats.f_blocks) * stats.f_frsize);
  // f_bavail leaves out the blocks reserved for privileged users, so this is the space an ordinary
  // program can fill.
  info->dwFreeSize = Clamp32(static_cast<unsigned long long>(stats.f_bavail) * stats.f_frsize);
  return TRUE;
}
