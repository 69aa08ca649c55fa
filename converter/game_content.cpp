/*
 * Holds the name tables that the conversion rules look up, and two tests that sort a picture by
 * its file name. IsAlphaChipPicture goes through the whole-name list and then tries a prefix;
 * IsTrimmedPicture goes by prefixes alone, and both share HasPrefix. The tables are constant, so
 * the tests keep no state and can be called in any order.
 */
#include "converter/game_content.h"

#include "common/sjis_string.h"

// Change kAlphaChipNameCount along with the list: too few names still compile and leave null
// entries, which IsAlphaChipPicture would pass to StrEqualNoCase.
const char* const kAlphaChipNames[kAlphaChipNameCount] = {
    // Interface chip sheets of the game's screens.
    "sys_title.CRX",
    "sys_menu.CRX",
    "sys_config.CRX",
    "sys_save.CRX",
    "sys_load.CRX",
    "sys_msgwin.CRX",
    "sys_name.CRX",
    "sys_select.CRX",
    "sys_backlog.CRX",
    "sys_cgmode.CRX",
    "sys_replay.CRX",
    "sys_music.CRX",
    "sys_yesno.CRX",
    "sys_quick.CRX",
    "sys_icon.CRX",
    "sys_number.CRX",
    "sys_cursor.CRX",
    "sys_story.CRX",
    "sys_route.CRX",
    "sys_voice.CRX",
    // The heroines' thumbnails.
    "thumb_01.CRX",
    "thumb_02.CRX",
    "thumb_03.CRX",
    "thumb_04.CRX",
    "thumb_05.CRX",
    "thumb_06.CRX",
    "thumb_07.CRX",
    "thumb_08.CRX",
    // Effect pictures.
    "eff_petal.CRX",
    "eff_snow.CRX",
    "eff_flash.CRX",
    "eff_ring.CRX",
    "eff_star.CRX",
    "eff_glow.CRX",
};

const char* const kAlphaChipPrefix = "sam";

const char* const kTrimPrefixes[kTrimPrefixCount] = {"bst", "sxi", "hxe", "hxc", "sxe", "hxb"};

const char* const kSkippedPictureName = "startup.CRX";

const char* const kStartItems[kStartItemCount] = {
    "AdvData\\GRP\\SYSTEM\\logo.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_BG00.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_BG01.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_BG02.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_BG04.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_chip00.crx",
    "AdvData\\GRP\\SYSTEM\\title_daytime_chip01.crx",
    "AdvData\\mes\\sample_01.mes",
};

// A parent must stand before its subfolders, since MissingItemFolders leaves out a folder only
// when its missing parent is already noted.
const GameItemFolder kItemFolders[kItemFolderCount] = {
    {"AdvData\\GRP", "pictures"},
    {"AdvData\\GRP\\SYSTEM", "system pictures"},
    {"AdvData\\mes", "scripts"},
};

namespace {

// The first three letters compared without regard to case, the fourth exactly '_'.
bool HasPrefix(const char* name, const char* prefix) {
  for (int i = 0; i < 3; ++i) {
    char a = name[i];
    char b = prefix[i];
    // Stops at the end of a short name, so that nothing past it is read, here or at name[3].
    if (a == '\0') return false;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  // "SAM_01.CRX" passes for "sam"; "sample.CRX" matches three letters but has 'p' here.
  return name[3] == '_';
}

}  // namespace

bool IsAlphaChipPicture(const char* fileName) {
  for (const char* name : kAlphaChipNames) {
    if (StrEqualNoCase(fileName, name)) return true;
  }
  return HasPrefix(fileName, kAlphaChipPrefix);
}

bool IsTrimmedPicture(const char* fileName) {
  for (const char* prefix : kTrimPrefixes) {
    if (HasPrefix(fileName, prefix)) return true;
  }
  return false;
}
