// A private fontconfig configuration for a test: a temporary font folder holding links to the
// given font files, and a configuration naming only that folder. The previous configuration
// comes back when the object goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ce/device/font_face.h"

class PrivateFonts {
 public:
  // families: when given, the i-th file's family is renamed to families[i] (empty: kept), so
  // one face can stand for many installed families.
  explicit PrivateFonts(const std::vector<std::string>& files,
                        const std::vector<std::string>& families = {}) {
    char pattern[] = "/tmp/kestrel-fonts-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/fonts");
    std::filesystem::create_directories(root_ + "/cache");
    std::ofstream config(ConfigFile());
    config << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << root_ << "/fonts</dir>\n"
           << "  <cachedir>" << root_ << "/cache</cachedir>\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string link = root_ + "/fonts/" + std::to_string(i) + "_" +
                         std::filesystem::path(files[i]).filename().string();
      std::filesystem::create_symlink(files[i], link);
      if (i < families.size() && !families[i].empty()) {
        config << "  <match target=\"scan\"><test name=\"file\"><string>" << link
               << "</string></test>\n    <edit name=\"family\" mode=\"assign_replace\"><string>"
               << families[i] << "</string></edit>\n"
               << "    <edit name=\"familylang\" mode=\"assign_replace\"><string>en</string>"
               << "</edit></match>\n";
      }
    }
    config << "</fontconfig>\n";
    config.close();
    const char* previous = std::getenv("FONTCONFIG_FILE");
    hadPrevious_ = previous != nullptr;
    if (previous) previous_ = previous;
    setenv("FONTCONFIG_FILE", ConfigFile().c_str(), 1);
    HostFontReloadConfig();
  }

  ~PrivateFonts() {
    if (hadPrevious_) {
      setenv("FONTCONFIG_FILE", previous_.c_str(), 1);
    } else {
      unsetenv("FONTCONFIG_FILE");
    }
    HostFontReloadConfig();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  PrivateFonts(const PrivateFonts&) = delete;
  PrivateFonts& operator=(const PrivateFonts&) = delete;

  std::string ConfigFile() const { return root_ + "/fonts.conf"; }

 private:
  std::string root_;
  std::string previous_;
  bool hadPrevious_ = false;
};
