#include "player/system/data_set_report.h"

#include <cstring>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"

namespace {

constexpr char kArchive640[] = "grpack_v.mlz";
constexpr char kArchive320[] = "grpack.mlz";

const char* DataSetOf(const char* archive) {
  return std::strcmp(archive, kArchive640) == 0
             ? "640*480 data set (kestrelce5, kestrelce42; convKestrel --screen 640)"
             : "320*240 data set (kestrelce30; convKestrel --screen 320)";
}

}  // namespace

void ReportMissingDataSet(const char* defaultFolder, const char* probeName,
                          const std::vector<std::string>& configured) {
  const std::string here = std::string(defaultFolder) + probeName;
  if (FileExists(here.c_str()) != 0) return;
  std::string line = "no data set: looked for ";
  line += probeName;
  line += " in ";
  line += defaultFolder;
  for (const std::string& folder : configured) line += ", " + folder;
  if (!configured.empty()) line += " (kestrel.cfg)";
  line += "; this player needs the ";
  line += DataSetOf(probeName);
  const char* other = std::strcmp(probeName, kArchive640) == 0 ? kArchive320 : kArchive640;
  const std::string there = std::string(defaultFolder) + other;
  if (FileExists(there.c_str()) != 0) {
    line += "; the ";
    line += other;
    line += " there is the ";
    line += DataSetOf(other);
  }
  OutputDebugStringW(SjisToWideTemp(line.c_str()));
}
