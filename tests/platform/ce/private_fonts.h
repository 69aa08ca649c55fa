// A private fontconfig configuration for a test: a temporary font folder holding links to the
// given font files, and a configuration naming only that folder. The saved font list goes to the
// temporary folder too (XDG_CACHE_HOME), so tests never replace the user's. The previous
// configuration comes back when the object goes.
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
    // Made now: a folder made beside the configuration later would change the folder the saved
    // list watches.
    std::filesystem::create_directories(root_ + "/xdg-cache/kestrel");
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
    Replace("FONTCONFIG_FILE", ConfigFile(), &previousConfig_);
    Replace("XDG_CACHE_HOME", root_ + "/xdg-cache", &previousCache_);
    HostFontReloadConfig();
  }

  ~PrivateFonts() {
    Restore("FONTCONFIG_FILE", previousConfig_);
    Restore("XDG_CACHE_HOME", previousCache_);
    HostFontReloadConfig();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  PrivateFonts(const PrivateFonts&) = delete;
  PrivateFonts& operator=(const PrivateFonts&) = delete;

  std::string ConfigFile() const { return root_ + "/fonts.conf"; }
  std::string FontFolder() const { return root_ + "/fonts"; }
  // The saved font list of this configuration.
  std::string SavedListFile() const { return root_ + "/xdg-cache/kestrel/font-list"; }
  // The saved resolutions of logical fonts to face files.
  std::string SavedResolutionsFile() const { return root_ + "/xdg-cache/kestrel/font-resolutions"; }

 private:
  struct Previous {
    bool set = false;
    std::string value;
  };

  static void Replace(const char* name, const std::string& value, Previous* previous) {
    const char* old = std::getenv(name);
    previous->set = old != nullptr;
    if (old) previous->value = old;
    setenv(name, value.c_str(), 1);
  }

  static void Restore(const char* name, const Previous& previous) {
    if (previous.set) {
      setenv(name, previous.value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string root_;
  Previous previousConfig_;
  Previous previousCache_;
};
