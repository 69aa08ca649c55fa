// The popup menu's tree, built once at start-up: the fixed levels with their Shift-JIS captions,
// the placeholders of the save slots (replaced by their captions before the menu can open), the
// three character lists and the font list.
#include "player/system/menu_tree.h"

#include "common/format_string.h"
#include "common/sjis_string.h"
#include "player/game/game_content.h"
#include "player/system/font_list.h"
#include "player/system/popup_menu.h"

namespace {

// "ﾛｰﾄﾞ"
constexpr char kLoad[] = "\xDB\xB0\xC4\xDE";
// "ｾｰﾌﾞ"
constexpr char kSave[] = "\xBE\xB0\xCC\xDE";
// "ｸｲｯｸｾｰﾌﾞのﾛｰﾄﾞ"
constexpr char kQuickLoadMenu[] = "\xB8\xB2\xAF\xB8\xBE\xB0\xCC\xDE\x82\xCC\xDB\xB0\xC4\xDE";
// "ｾｰﾌﾞｷｬﾗｱｲｺﾝ"
constexpr char kSaveIcon[] = "\xBE\xB0\xCC\xDE\xB7\xAC\xD7\xB1\xB2\xBA\xDD";
// "表示効果"
constexpr char kDisplayEffects[] = "\x95\x5C\x8E\xA6\x8C\xF8\x89\xCA";
// "ｴﾌｪｸﾄ有効"
constexpr char kEffectOn[] = "\xB4\xCC\xAA\xB8\xC4\x97L\x8C\xF8";
// "設定"
constexpr char kSettings[] = "\x90\xDD\x92\xE8";
// "基準音量"
constexpr char kMasterVolume[] = "\x8A\xEE\x8F\x80\x89\xB9\x97\xCA";
// "ﾐｭｰｼﾞｯｸ"
constexpr char kMusic[] = "\xD0\xAD\xB0\xBC\xDE\xAF\xB8";
// "音量"
constexpr char kVolume[] = "\x89\xB9\x97\xCA";
// "再生"
constexpr char kPlay[] = "\x8D\xC4\x90\xB6";
// "音声"
constexpr char kVoice[] = "\x89\xB9\x90\xBA";
// "キャラ別再生"
constexpr char kPerCharacter[] = "\x83L\x83\x83\x83\x89\x95\xCA\x8D\xC4\x90\xB6";
// "効果音"
constexpr char kEffects[] = "\x8C\xF8\x89\xCA\x89\xB9";
// "動画"
constexpr char kMovie[] = "\x93\xAE\x89\xE6";
// "線形補間[VGA]"
constexpr char kLinearVga[] = "\x90\xFC\x8C`\x95\xE2\x8A\xD4[VGA]";
// "音声ｶｯﾄﾓｰﾄﾞ"
constexpr char kVoiceCut[] = "\x89\xB9\x90\xBA\xB6\xAF\xC4\xD3\xB0\xC4\xDE";
// "ﾃｷｽﾄ送りで停止"
constexpr char kStopOnAdvance[] = "\xC3\xB7\xBD\xC4\x91\x97\x82\xE8\x82\xC5\x92\xE2\x8E~";
// "次の台詞の音声まで"
constexpr char kUntilNextVoice[] = "\x8E\x9F\x82\xCC\x91\xE4\x8E\x8C\x82\xCC\x89\xB9\x90\xBA\x82\xDC\x82\xC5";
// "音声ﾌｪｰﾄﾞｱｳﾄ"
constexpr char kVoiceFade[] = "\x89\xB9\x90\xBA\xCC\xAA\xB0\xC4\xDE\xB1\xB3\xC4";
// "音質"
constexpr char kQuality[] = "\x89\xB9\x8E\xBF";
// "標準"
constexpr char kStandard[] = "\x95W\x8F\x80";
// "高音質"
constexpr char kHighQuality[] = "\x8D\x82\x89\xB9\x8E\xBF";
// "ｻｳﾝﾄﾞ検索"
constexpr char kSoundSearch[] = "\xBB\xB3\xDD\xC4\xDE\x8C\x9F\x8D\xF5";
// "MP3優先"
constexpr char kMp3First[] = "MP3\x97" "D\x90\xE6";
// "OGG優先"
constexpr char kOggFirst[] = "OGG\x97" "D\x90\xE6";
// "ｶｰｿﾙ中央"
constexpr char kCenterKeyText[] = "\xB6\xB0\xBF\xD9\x92\x86\x89\x9B";
// "無効"
constexpr char kOff[] = "\x96\xB3\x8C\xF8";
// "ﾒﾆｭｰ表示"
constexpr char kShowMenu[] = "\xD2\xC6\xAD\xB0\x95\x5C\x8E\xA6";
// "ｳｨﾝﾄﾞｳ消去"
constexpr char kHideWindow[] = "\xB3\xA8\xDD\xC4\xDE\xB3\x8F\xC1\x8B\x8E";
// "ﾃｷｽﾄ回想"
constexpr char kRecall[] = "\xC3\xB7\xBD\xC4\x89\xF1\x91z";
// "ｸｲｯｸｾｰﾌﾞ"
constexpr char kQuickSaveText[] = "\xB8\xB2\xAF\xB8\xBE\xB0\xCC\xDE";
// "ｸｲｯｸﾛｰﾄﾞ"
constexpr char kQuickLoadText[] = "\xB8\xB2\xAF\xB8\xDB\xB0\xC4\xDE";
// "二度押し設定"
constexpr char kDoublePress[] = "\x93\xF1\x93x\x89\x9F\x82\xB5\x90\xDD\x92\xE8";
// "ｶｰｿﾙ動作ﾓｰﾄﾞ"
constexpr char kCursorModeText[] = "\xB6\xB0\xBF\xD9\x93\xAE\x8D\xEC\xD3\xB0\xC4\xDE";
// "通常"
constexpr char kNormal[] = "\x92\xCA\x8F\xED";
// "基本抑制"
constexpr char kBasicSuppress[] = "\x8A\xEE\x96{\x97}\x90\xA7";
// "横優先"
constexpr char kHorizontalFirst[] = "\x89\xA1\x97" "D\x90\xE6";
// "縦優先"
constexpr char kVerticalFirst[] = "\x8F" "c\x97" "D\x90\xE6";
// "完全抑制"
constexpr char kFullSuppress[] = "\x8A\xAE\x91S\x97}\x90\xA7";
// "ﾏﾅｰﾓｰﾄﾞ"
constexpr char kMannerMode[] = "\xCF\xC5\xB0\xD3\xB0\xC4\xDE";
// "気にしないよ"
constexpr char kManner0[] = "\x8B" "C\x82\xC9\x82\xB5\x82\xC8\x82\xA2\x82\xE6";
// "少しくらいなら……"
constexpr char kManner1[] = "\x8F\xAD\x82\xB5\x82\xAD\x82\xE7\x82\xA2\x82\xC8\x82\xE7\x81" "c\x81" "c";
// "見ちゃダメお兄ちゃん！"
constexpr char kManner2[] = "\x8C\xA9\x82\xBF\x82\xE1\x83_\x83\x81\x82\xA8\x8CZ\x82\xBF\x82\xE1\x82\xF1\x81I";
// "音声も恥ずかしいの……"
constexpr char kMannerVoice[] = "\x89\xB9\x90\xBA\x82\xE0\x92p\x82\xB8\x82\xA9\x82\xB5\x82\xA2\x82\xCC\x81" "c\x81" "c";
// "エッチなのはいけません！！"
constexpr char kMannerFull[] = "\x83G\x83" "b\x83`\x82\xC8\x82\xCC\x82\xCD\x82\xA2\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81I\x81I";
// "拡縮を綺麗に表示"
constexpr char kLinerModeText[] = "\x8Ag\x8Fk\x82\xF0\xE3Y\x97\xED\x82\xC9\x95\x5C\x8E\xA6";
// "透明処理"
constexpr char kTransparency[] = "\x93\xA7\x96\xBE\x8F\x88\x97\x9D";
// "天候効果を許可"
constexpr char kWeather[] = "\x93V\x8C\xF3\x8C\xF8\x89\xCA\x82\xF0\x8B\x96\x89\xC2";
// "ﾒｯｾｰｼﾞ"
constexpr char kMessage[] = "\xD2\xAF\xBE\xB0\xBC\xDE";
// "ﾌｫﾝﾄ選択"
constexpr char kFontChoice[] = "\xCC\xAB\xDD\xC4\x91I\x91\xF0";
// "ｱﾝﾁｴｲﾘｱｽ"
constexpr char kAntialiasText[] = "\xB1\xDD\xC1\xB4\xB2\xD8\xB1\xBD";
// "弱"
constexpr char kWeak[] = "\x8E\xE3";
// "中"
constexpr char kMedium[] = "\x92\x86";
// "強"
constexpr char kStrong[] = "\x8B\xAD";
// "影文字"
constexpr char kShadowText[] = "\x89" "e\x95\xB6\x8E\x9A";
// "表示速度"
constexpr char kSpeed[] = "\x95\x5C\x8E\xA6\x91\xAC\x93x";
// "LEVEL0(最速)"
constexpr char kLevelFastest[] = "LEVEL0(\x8D\xC5\x91\xAC)";
// "LEVEL9(激遅)"
constexpr char kLevelSlowest[] = "LEVEL9(\x8C\x83\x92x)";
// "自動送り"
constexpr char kAuto[] = "\x8E\xA9\x93\xAE\x91\x97\x82\xE8";
// "有効にする"
constexpr char kEnable[] = "\x97L\x8C\xF8\x82\xC9\x82\xB7\x82\xE9";
// "基準"
constexpr char kBase[] = "\x8A\xEE\x8F\x80";
// "基準：%dms"
constexpr char kBaseFormat[] = "\x8A\xEE\x8F\x80\x81" "F%dms";
// "文字"
constexpr char kPerChar[] = "\x95\xB6\x8E\x9A";
// "文字：%dms"
constexpr char kPerCharFormat[] = "\x95\xB6\x8E\x9A\x81" "F%dms";
// "音声と同期させる"
constexpr char kSyncVoice[] = "\x89\xB9\x90\xBA\x82\xC6\x93\xAF\x8A\xFA\x82\xB3\x82\xB9\x82\xE9";
// "ｳｨﾝﾄﾞｳ透過値"
constexpr char kOpacity[] = "\xB3\xA8\xDD\xC4\xDE\xB3\x93\xA7\x89\xDF\x92l";
// "ｽｷｯﾌﾟ制御"
constexpr char kSkip[] = "\xBD\xB7\xAF\xCC\xDF\x90\xA7\x8C\xE4";
// "未読停止"
constexpr char kStopUnread[] = "\x96\xA2\x93\xC7\x92\xE2\x8E~";
// "ｽｷｯﾌﾟﾛｯｸ"
constexpr char kSkipLock[] = "\xBD\xB7\xAF\xCC\xDF\xDB\xAF\xB8";
// "ログモード"
constexpr char kLogMode[] = "\x83\x8D\x83O\x83\x82\x81[\x83h";
// "ｶｰｿﾙ上で起動"
constexpr char kLogCursor[] = "\xB6\xB0\xBF\xD9\x8F\xE3\x82\xC5\x8BN\x93\xAE";
// "Ｂﾎﾞﾀﾝで起動"
constexpr char kLogB[] = "\x82" "a\xCE\xDE\xC0\xDD\x82\xC5\x8BN\x93\xAE";
// "あらすじ機能"
constexpr char kSynopsis[] = "\x82\xA0\x82\xE7\x82\xB7\x82\xB6\x8B@\x94\x5C";
// "ｼｽﾃﾑ音声"
constexpr char kSystemVoice[] = "\xBC\xBD\xC3\xD1\x89\xB9\x90\xBA";
// "ﾀｲﾄﾙに戻る"
constexpr char kBackToTitle[] = "\xC0\xB2\xC4\xD9\x82\xC9\x96\xDF\x82\xE9";
// "ｼｽﾃﾑ休止"
constexpr char kPauseText[] = "\xBC\xBD\xC3\xD1\x8Bx\x8E~";
// "終了"
constexpr char kQuitText[] = "\x8FI\x97\xB9";

// The length at which FontCaption stops taking further characters, not the longest result, which
// can be one byte more.
constexpr int kFontCaptionBytes = 24;

// Short forms for filling one menu level after another. The builder only borrows the menu pointer
// and keeps no other state, so the order of the calls is the order of the items. The setters and
// OnCommand find commands by id, but load and save by position, which makes the order of the top
// level matter.
class TreeBuilder {
 public:
  explicit TreeBuilder(CPopupMenu* menu) : menu_(menu) {}

  void Command(MenuNode* node, std::uint32_t id, const char* text) {
    menu_->AddItem(node, id, kMenuCommand, text);
  }
  MenuNode* Submenu(MenuNode* node, const char* text) {
    // The entry is added to the parent first, because the new level hangs on the index AddItem
    // returns. A negative index means the entry was not added, and then no level is made and
    // nullptr comes back. The id is 0 since a submenu sends no command.
    const int index = menu_->AddItem(node, 0, kMenuSubmenu, text);
    return index >= 0 ? menu_->NewNode(node, index) : nullptr;
  }
  // A separator takes up a position like any other item, so one placed ahead of load or save would
  // shift the indexes that EnableSaveLoad uses.
  void Separator(MenuNode* node) { menu_->AddItem(node, 0, kMenuSeparator, ""); }

  // "100%" down to "10%".
  void Volumes(MenuNode* node, std::uint32_t firstId) {
    // The longest text, 100%, needs five bytes with its terminator.
    char text[8];
    for (std::uint32_t k = 0; k < 10; ++k) {
      // Falling order is part of the contract: OnCommand and VolumeItem both take item k as 100 -
      // 10 k percent, so k 0 is 100% and k 9 is 10%.
      FormatString(text, "%d%%", static_cast<std::int32_t>(100 - 10 * k));
      Command(node, firstId + k, text);
    }
  }
  // Placeholder captions "<prefix>%z<digits>" from 1.
  void Slots(MenuNode* node, std::uint32_t firstId, int count, const char* format) {
    char text[24];
    for (int k = 0; k < count; ++k) {
      // Only the caption counts from 1. The id keeps the zero-based offset, so the first item
      // shows number 1 but sends firstId itself.
      FormatString(text, format, static_cast<std::uint32_t>(k + 1));
      Command(node, firstId + static_cast<std::uint32_t>(k), text);
    }
  }
  // The save-icon and system-voice lists give the 10th and 11th names the other way round.
  void SwappedCharacters(MenuNode* node, std::uint32_t firstId) {
    for (int k = 0; k < kMenuCharacters; ++k) {
      // Place 9 shows name 10 and place 10 shows name 9; the rest show their own. The id follows
      // the place, not the name, so a stored choice of 9 in these two lists means the character
      // with name 10.
      const int n = k == 9 ? 10 : k == 10 ? 9 : k;
      Command(node, firstId + static_cast<std::uint32_t>(k), CharacterName(n));
    }
  }

 private:
  CPopupMenu* menu_;
};

}  // namespace

// Copies the face name, shortened at a character boundary, so that no double-byte character is cut
// in half. The output needs room for 26 bytes: up to 25 of text and the terminator.
void FontCaption(const char* faceName, char* out) {
  int n = 0;
  // Whole characters while fewer than 24 bytes are taken: a double-byte character that starts
  // at the 24th byte makes the caption 25 bytes long.
  while (faceName[n] != '\0' && n < kFontCaptionBytes) {
    // A lead byte directly before the terminator counts as a single byte; otherwise the step of 2
    // would jump over the end of the string.
    const bool pair = IsSjisLeadByte(static_cast<unsigned char>(faceName[n])) != 0 &&
                      faceName[n + 1] != '\0';
    // Twelve double-byte characters end at exactly 24. One single-byte character followed by
    // double-byte ones reaches 23, which is still below the limit, so one more pair is taken and
    // the count ends at 25.
    n += pair ? 2 : 1;
  }
  for (int i = 0; i < n; ++i) out[i] = faceName[i];
  // Written after the loop at whatever length was reached, so an empty face name gives an empty
  // caption.
  out[n] = '\0';
}

// Adds the levels and their commands in display order, each command with the id that OnCommand
// later matches. Within a radio group the offset from the first id is the value that gets stored,
// volumes and opacity excepted, so reordering captions would change the meaning of saved settings.
// No marks are set here: the setters address items by id and therefore have to run after this.
void BuildMenuTree(CPopupMenu* menu, const CFontList* fonts) {
  using namespace menu_id;  // NOLINT: the ids read as a table
  TreeBuilder b(menu);
  // The root level has no parent entry, hence the null node and index 0.
  MenuNode* top = menu->NewNode(nullptr, 0);

  // Load and save must stay the first two entries of the top level, because EnableSaveLoad and
  // ShowSlotCaptions grey them by the positions 0 and 1.
  b.Slots(b.Submenu(top, kLoad), kLoadSlot, kMenuSaveSlotItems, "LOAD_%z3");
  b.Slots(b.Submenu(top, kSave), kSaveSlot, kMenuSaveSlotItems, "SAVE_%z3");
  // Quick slots get a load list only; OnCommand sends these items to the slots from 500 on.
  b.Slots(b.Submenu(top, kQuickLoadMenu), kQuickLoad, kMenuQuickSlotItems, "SAVE_AUTO_%z2");
  // The ids follow the list order with its two exchanged names, so SAVE_MASCOT_ICON holds a place
  // in this list.
  b.SwappedCharacters(b.Submenu(top, kSaveIcon), kSaveMascotIcon);
  b.Separator(top);
  b.Command(b.Submenu(top, kDisplayEffects), kEffectUse, kEffectOn);

  MenuNode* settings = b.Submenu(top, kSettings);
  b.Volumes(b.Submenu(settings, kMasterVolume), kMasterVol);
  MenuNode* music = b.Submenu(settings, kMusic);
  b.Volumes(b.Submenu(music, kVolume), kMusicVol);
  b.Separator(music);
  b.Command(music, kMusicPlay, kPlay);
  MenuNode* voice = b.Submenu(settings, kVoice);
  b.Volumes(b.Submenu(voice, kVolume), kVoiceVol);
  MenuNode* perCharacter = b.Submenu(voice, kPerCharacter);
  // The names run in plain order here, unlike in the two other character lists, because the offset
  // is also the index into CHAR_VOICE_USE.
  for (int n = 0; n < kMenuCharacters; ++n) {
    b.Command(perCharacter, kCharVoiceUse + static_cast<std::uint32_t>(n), CharacterName(n));
  }
  b.Separator(voice);
  b.Command(voice, kVoicePlay, kPlay);
  MenuNode* effects = b.Submenu(settings, kEffects);
  b.Volumes(b.Submenu(effects, kVolume), kSeVol);
  b.Separator(effects);
  b.Command(effects, kSePlay, kPlay);
  MenuNode* movie = b.Submenu(settings, kMovie);
  b.Volumes(b.Submenu(movie, kVolume), kMovVol);
  b.Command(movie, kVgaQuality, kLinearVga);
  MenuNode* voiceCut = b.Submenu(settings, kVoiceCut);
  // The offsets 0, 1 and 2 are the stored VOICE_CUT_MODE values: stop on advance, play until the
  // next voice, and fade out.
  b.Command(voiceCut, kVoiceCutMode, kStopOnAdvance);
  b.Command(voiceCut, kVoiceCutMode + 1, kUntilNextVoice);
  b.Command(voiceCut, kVoiceCutMode + 2, kVoiceFade);
  MenuNode* quality = b.Submenu(settings, kQuality);
  b.Command(quality, kSoundQuality, kStandard);
  b.Command(quality, kSoundQuality + 1, kHighQuality);
  MenuNode* search = b.Submenu(settings, kSoundSearch);
  // Offset 0 prefers MP3 and offset 1 OGG. OnCommand hands the same number to the mixer as its
  // decoder order.
  b.Command(search, kOggUseLevel, kMp3First);
  b.Command(search, kOggUseLevel + 1, kOggFirst);
  MenuNode* center = b.Submenu(settings, kCenterKeyText);
  // The position in this array is the KEY_CEN_CTRL value, so the action captions have to keep
  // their order and off has to stay first.
  const char* const centerItems[] = {kOff, kShowMenu, kHideWindow, kRecall, kQuickSaveText, kQuickLoadText};
  for (std::uint32_t k = 0; k < 6; ++k) b.Command(center, menu_id::kCenterKey + k, centerItems[k]);
  b.Separator(center);
  // Below the separator stands an independent switch; it takes no part in the radio group above
  // it.
  b.Command(center, kDoubleClick, kDoublePress);
  MenuNode* cursor = b.Submenu(settings, kCursorModeText);
  // Five captions for the values 0 to 4, matching the count that OnCommand and SetCursorMode use
  // for this group.
  const char* const cursorItems[] = {kNormal, kBasicSuppress, kHorizontalFirst, kVerticalFirst,
                                     kFullSuppress};
  for (std::uint32_t k = 0; k < 5; ++k) b.Command(cursor, menu_id::kCursorMode + k, cursorItems[k]);
  MenuNode* manner = b.Submenu(settings, kMannerMode);
  // These three exclude one another, while the two items after the separators are separate
  // switches that can be on together with any of them.
  b.Command(manner, kDispFreeMode, kManner0);
  b.Command(manner, kDispFreeMode + 1, kManner1);
  b.Command(manner, kDispFreeMode + 2, kManner2);
  b.Separator(manner);
  b.Command(manner, kManaVoiceCut, kMannerVoice);
  b.Separator(manner);
  b.Command(manner, kManaFullCut, kMannerFull);
  b.Command(settings, menu_id::kLinerMode, kLinerModeText);
  // Only the on/off switch sits here; the degree of transparency is chosen in the opacity list
  // under the message menu.
  b.Command(settings, kTransparencyOn, kTransparency);
  b.Command(settings, kSacraMode, kWeather);

  MenuNode* message = b.Submenu(top, kMessage);
  MenuNode* fontLevel = b.Submenu(message, kFontChoice);
  // A missing font list counts as no fonts, which leaves this submenu without items.
  const std::uint32_t fontCount = fonts != nullptr ? fonts->GetCount() : 0;
  // The limit of 15 matches the group size in OnCommand and the loop in SetMessageFont, so the
  // three have to change together.
  for (std::uint32_t k = 0; k < fontCount && k < 15; ++k) {
    char name[CFontList::kNameBytes];
    // Two bytes above the limit: one for the second half of a character that starts at the 24th
    // byte, one for the terminator.
    char caption[kFontCaptionBytes + 2];
    fonts->GetName(static_cast<int>(k), name);
    // Only the caption is shortened. When the item is chosen, OnCommand asks the font list for the
    // name again by the offset k.
    FontCaption(name, caption);
    b.Command(fontLevel, kMessageFont + k, caption);
  }
  MenuNode* antialias = b.Submenu(message, kAntialiasText);
  // The position is the textSmoothing value, from 0 for off to 3 for strong.
  const char* const levels[] = {kOff, kWeak, kMedium, kStrong};
  for (std::uint32_t k = 0; k < 4; ++k) b.Command(antialias, menu_id::kAntialias + k, levels[k]);
  b.Separator(antialias);
  b.Command(antialias, kMessageShadow, kShadowText);
  MenuNode* speed = b.Submenu(message, kSpeed);
  // The two ends of the scale carry captions of their own, so the loop covers only 1 to 8 and
  // offset 9 is added after it.
  b.Command(speed, kMessageSpeed, kLevelFastest);
  for (std::uint32_t k = 1; k <= 8; ++k) {
    char text[16];
    FormatString(text, "LEVEL%d", static_cast<std::int32_t>(k));
    b.Command(speed, kMessageSpeed + k, text);
  }
  b.Command(speed, kMessageSpeed + 9, kLevelSlowest);
  MenuNode* autoLevel = b.Submenu(message, kAuto);
  b.Command(autoLevel, kMessageAuto, kEnable);
  MenuNode* base = b.Submenu(autoLevel, kBase);
  for (std::uint32_t k = 0; k < 10; ++k) {
    char text[32];
    // The captions run from 200 to 2000 ms in steps of 200. The k + 1 keeps the first item from
    // reading 0 ms.
    FormatString(text, kBaseFormat, static_cast<std::int32_t>(200 * (k + 1)));
    b.Command(base, kMessageAutoBase + k, text);
  }
  MenuNode* perChar = b.Submenu(autoLevel, kPerChar);
  for (std::uint32_t k = 0; k < 10; ++k) {
    char text[32];
    // There is no k + 1 here: the first item reads 0 ms, meaning no extra time per character, and
    // the last 90 ms.
    FormatString(text, kPerCharFormat, static_cast<std::int32_t>(10 * k));
    b.Command(perChar, kMessageAutoOne + k, text);
  }
  b.Command(autoLevel, kVoiceAutolock, kSyncVoice);
  MenuNode* opacity = b.Submenu(message, kOpacity);
  // Eleven items, 0% to 100%, because both ends are offered. The word counts the other way: 0%
  // stores 10 and 100% stores 0.
  for (std::uint32_t k = 0; k <= 10; ++k) {
    char text[8];
    FormatString(text, "%d%%", static_cast<std::int32_t>(10 * k));
    b.Command(opacity, kWindowOpacity + k, text);
  }
  MenuNode* skip = b.Submenu(message, kSkip);
  // Both skip items are independent switches with ids of their own, not a radio pair.
  b.Command(skip, kReadSkip, kStopUnread);
  b.Command(skip, kLockSkip, kSkipLock);
  MenuNode* log = b.Submenu(message, kLogMode);
  // Offset 0 starts the log by the cursor and offset 1 by the B button; SetMesLogStart falls back
  // to the first.
  b.Command(log, kMesLogStart, kLogCursor);
  b.Command(log, kMesLogStart + 1, kLogB);
  b.Command(message, kTextCutMode, kSynopsis);

  // Uses the same exchanged order as the save-icon list, so MASCOT_VOICE and SAVE_MASCOT_ICON
  // number the characters alike.
  b.SwappedCharacters(b.Submenu(top, kSystemVoice), kMascotVoice);
  b.Separator(top);
  // This and the two commands below sit directly on the top level, so unlike the load and save
  // entries they have ids and are reached through those.
  b.Command(top, kTitle, kBackToTitle);
  b.Separator(top);
  b.Command(top, menu_id::kPause, kPauseText);
  b.Command(top, menu_id::kQuit, kQuitText);
}
