#include "player/game/game_content.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/sjis_string.h"

namespace {

// The scene table: 364 rows, as many as the replay pages reach, ended by a row whose month is
// negative. The sample game has scripts for a few of them; the other rows keep an empty script
// name, which no script can have, so they are never found and never count as read.
constexpr std::size_t kSceneRows = 364;

struct SceneEntry {
  std::uint32_t row;
  SceneRow scene;
};

// The rows that have a script. Titles are Shift-JIS: "始まり", "雪の朝", "星降る丘の約束",
// "街灯のともる頃", "角の花屋で", "湖畔のスケッチ", "夏祭りの夜", "はじめての手紙",
// "秋風のメロディ", "朝焼けの井戸", "灯台へ続く道", "冬の天文台", "ふたりの星座",
// "夜明けの鐘", "星の井戸の底で".
constexpr SceneEntry kSceneEntries[] = {
    {0, {0, 1, "sample_01", "\x8E\x6E\x82\xDC\x82\xE8"}},
    {1, {4, 5, "sample_02", "\x90\xE1\x82\xCC\x92\xA9"}},
    {24, {6, 12, "dm_hxa_01", "\x90\xAF\x8D\x7E\x82\xE9\x8B\x75\x82\xCC\x96\xF1\x91\xA9"}},
    {52, {5, 20, "af_hxb_01", "\x8A\x58\x93\x94\x82\xCC\x82\xC6\x82\xE0\x82\xE9\x8D\xA0"}},
    {68, {6, 3, "dm_hxb_01", "\x8A\x70\x82\xCC\x89\xD4\x89\xAE\x82\xC5"}},
    {96, {7, 7, "af_hxc_01", "\x8C\xCE\x94\xC8\x82\xCC\x83\x58\x83\x50\x83\x62\x83\x60"}},
    {120, {8, 15, "dm_hxc_01", "\x89\xC4\x8D\xD5\x82\xE8\x82\xCC\x96\xE9"}},
    {155, {9, 1, "af_hxd_01", "\x82\xCD\x82\xB6\x82\xDF\x82\xC4\x82\xCC\x8E\xE8\x8E\x86"}},
    {179, {10, 10, "dm_hxd_01", "\x8F\x48\x95\x97\x82\xCC\x83\x81\x83\x8D\x83\x66\x83\x42"}},
    {206, {11, 3, "af_hxe_01", "\x92\xA9\x8F\xC4\x82\xAF\x82\xCC\x88\xE4\x8C\xCB"}},
    {222, {11, 24, "dm_hxe_01", "\x93\x94\x91\xE4\x82\xD6\x91\xB1\x82\xAD\x93\xB9"}},
    {268, {12, 24, "af_hxf_01", "\x93\x7E\x82\xCC\x93\x56\x95\xB6\x91\xE4"}},
    {292, {2, 14, "dm_hxf_01", "\x82\xD3\x82\xBD\x82\xE8\x82\xCC\x90\xAF\x8D\xC0"}},
    {314, {0, 0, "ul_sxk_01", "\x96\xE9\x96\xBE\x82\xAF\x82\xCC\x8F\xE0"}},
    {338, {0, 2, "ul_sxl_01", "\x90\xAF\x82\xCC\x88\xE4\x8C\xCB\x82\xCC\x92\xEA\x82\xC5"}},
};

constexpr std::array<SceneRow, kSceneRows + 1> MakeSceneTable() {
  std::array<SceneRow, kSceneRows + 1> rows{};
  for (const SceneEntry& entry : kSceneEntries) rows[entry.row] = entry.scene;
  rows[kSceneRows].month = -1;
  return rows;
}

constexpr std::array<SceneRow, kSceneRows + 1> kScenes = MakeSceneTable();

// The first scene of each story of the route menus, in the order of their tiles.
const char* const kAfterStoryScripts[] = {"sample_01", "af_hxb_01", "af_hxd_01",
                                          "af_hxc_01", "af_hxe_01", "af_hxf_01"};
const char* const kDramaScripts[] = {"dm_hxa_01", "dm_hxb_01", "dm_hxd_01",
                                     "dm_hxc_01", "dm_hxe_01", "dm_hxf_01"};
const char* const kUltimateScripts[] = {"ul_sxk_01", "ul_sxl_01"};

// Event pictures that show things the manner mode hides.
const char* const kDarkenedEventPictures[] = {
    "bg\\ev_night01",
    "bg\\ev_night02",
};

// "カイ" in full-width katakana.
const char kProtagonist[] = "\x83\x4A\x83\x43";

}  // namespace

const SceneRow* SceneTable() { return kScenes.data(); }

std::uint32_t SceneCount() { return kSceneRows; }

const char* SceneScript(std::uint32_t row) {
  return row < kSceneRows ? kScenes[row].scriptName : "";
}

const char* RouteScript(std::uint32_t menu, std::uint32_t story) {
  auto pick = [story](const auto& table) -> const char* {
    return story < std::size(table) ? table[story] : nullptr;
  };
  switch (menu) {
    case 0:
      return pick(kAfterStoryScripts);
    case 1:
      return pick(kDramaScripts);
    case 2:
      return pick(kUltimateScripts);
    default:
      return nullptr;
  }
}

std::uint32_t FindSceneTitle(const char* scriptName, char* title, std::int32_t* month,
                             std::int32_t* day) {
  if (title != nullptr) title[0] = '\0';
  if (month != nullptr) *month = 0;
  if (day != nullptr) *day = 0;
  // The rows without a scene have an empty name; an empty name finds none of them.
  if (scriptName == nullptr || scriptName[0] == '\0') return 0;
  for (const SceneRow* row = kScenes.data(); row->month >= 0; ++row) {
    if (StrEqualNoCase(row->scriptName, scriptName) == 0) continue;
    if (title != nullptr) {
      std::memcpy(title, row->title, sizeof row->title);
      title[sizeof row->title - 1] = '\0';
    }
    if (month != nullptr) *month = row->month;
    if (day != nullptr) *day = row->day;
    return 1;
  }
  return 0;
}

std::uint32_t IsDarkenedEventPicture(const char* name) {
  if (name == nullptr) return 0;
  for (const char* listed : kDarkenedEventPictures) {
    if (StrEqualNoCase(listed, name) != 0) return 1;
  }
  return 0;
}

const char* ProtagonistName() { return kProtagonist; }

const char* FirstSceneScript() { return kScenes[0].scriptName; }

namespace {

// The sample game's characters, in the order of the voice table (the sample's tools draw and
// voice them in this order).
const char* const kCharacterNames[15] = {
    "\x83\x7E\x83\x69",          // ミナ
    "\x83\x8C\x83\x93",          // レン
    "\x83\x54\x83\x89",          // サラ
    "\x83\x86\x83\x45",          // ユウ
    "\x83\x41\x83\x49\x83\x43",  // アオイ
    "\x83\x71\x83\x69",          // ヒナ
    "\x83\x5C\x83\x89",          // ソラ
    "\x83\x4A\x83\x47\x83\x66",  // カエデ
    "\x83\x8B\x83\x4A",          // ルカ
    "\x83\x6E\x83\x8B",          // ハル
    "\x83\x6D\x83\x41",          // ノア
    "\x83\x8A\x83\x52",          // リコ
    "\x83\x63\x83\x4C",          // ツキ
    "\x83\x81\x83\x43",          // メイ
    "\x83\x69\x83\x4D",          // ナギ
};

}  // namespace

const char* CharacterName(int n) { return n >= 0 && n < 15 ? kCharacterNames[n] : ""; }
