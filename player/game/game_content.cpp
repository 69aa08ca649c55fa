#include "player/game/game_content.h"

#include <cstring>

#include "common/sjis_string.h"

namespace {

// The sample game's scenes. Titles are Shift-JIS: "始まり" (beginning), "雪の朝" (snowy
// morning).
const SceneRow kScenes[] = {
    {0, 1, "sample_01", "\x8E\x6E\x82\xDC\x82\xE8"},
    {4, 5, "sample_02", "\x90\xE1\x82\xCC\x92\xA9"},
    {-1, 0, "", ""},
};

// Event pictures that show things the manner mode hides.
const char* const kDarkenedEventPictures[] = {
    "bg\\ev_night01",
    "bg\\ev_night02",
};

// "カイ" in full-width katakana.
const char kProtagonist[] = "\x83\x4A\x83\x43";

}  // namespace

const SceneRow* SceneTable() { return kScenes; }

std::uint32_t FindSceneTitle(const char* scriptName, char* title, std::int32_t* month,
                             std::int32_t* day) {
  if (title != nullptr) title[0] = '\0';
  if (month != nullptr) *month = 0;
  if (day != nullptr) *day = 0;
  if (scriptName == nullptr) return 0;
  for (const SceneRow* row = kScenes; row->month >= 0; ++row) {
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

// The sample game's characters, in the order of the voice table.
const char* const kCharacterNames[15] = {
    "\x83\x86\x83\x4C",          // ユキ
    "\x83\x6E\x83\x8B",          // ハル
    "\x83\x7E\x83\x69",          // ミナ
    "\x83\x41\x83\x49\x83\x43",  // アオイ
    "\x83\x54\x83\x4E\x83\x89",  // サクラ
    "\x83\x8A\x83\x93",          // リン
    "\x83\x4A\x83\x69",          // カナ
    "\x83\x69\x83\x63",          // ナツ
    "\x83\x7E\x83\x86",          // ミユ
    "\x83\x56\x83\x49\x83\x8A",  // シオリ
    "\x83\x67\x83\x82",          // トモ
    "\x83\x8C\x83\x43",          // レイ
    "\x83\x7D\x83\x52",          // マコ
    "\x83\x41\x83\x84",          // アヤ
    "\x83\x71\x83\x69",          // ヒナ
};

}  // namespace

const char* CharacterName(int n) { return n >= 0 && n < 15 ? kCharacterNames[n] : ""; }
