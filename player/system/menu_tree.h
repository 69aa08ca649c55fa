// The popup menu's tree and the command ids of its items. Ids name the first item of a group;
// item k of the group has the id first + k.
#pragma once

#include <cstdint>

class CPopupMenu;
class CFontList;

namespace menu_id {
inline constexpr std::uint32_t kQuit = 40007;
inline constexpr std::uint32_t kTitle = 40008;
inline constexpr std::uint32_t kLoadSlot = 40017;  // 15
inline constexpr std::uint32_t kSaveSlot = 40032;  // 15
inline constexpr std::uint32_t kEffectUse = 40049;
inline constexpr std::uint32_t kAntialias = 40051;  // 4
inline constexpr std::uint32_t kReadSkip = 40059;
inline constexpr std::uint32_t kVoicePlay = 40067;
inline constexpr std::uint32_t kMusicPlay = 40068;
inline constexpr std::uint32_t kMusicVol = 40069;  // 10
inline constexpr std::uint32_t kVoiceVol = 40079;  // 10
inline constexpr std::uint32_t kVoiceAutolock = 40098;
inline constexpr std::uint32_t kSePlay = 40108;
inline constexpr std::uint32_t kSeVol = 40109;       // 10
inline constexpr std::uint32_t kCursorMode = 40120;  // 5
inline constexpr std::uint32_t kMessageShadow = 40125;
inline constexpr std::uint32_t kMasterVol = 40126;  // 10
inline constexpr std::uint32_t kMovVol = 40136;     // 10
inline constexpr std::uint32_t kLockSkip = 40146;
inline constexpr std::uint32_t kDoubleClick = 40158;
inline constexpr std::uint32_t kDispFreeMode = 40160;  // 3
inline constexpr std::uint32_t kCenterKey = 40163;     // 6
inline constexpr std::uint32_t kManaVoiceCut = 40177;
inline constexpr std::uint32_t kMessageFont = 40178;   // up to 15
inline constexpr std::uint32_t kVoiceCutMode = 40193;  // 3
inline constexpr std::uint32_t kVgaQuality = 40196;
inline constexpr std::uint32_t kMessageAuto = 40205;
inline constexpr std::uint32_t kMesLogStart = 40220;       // 2
inline constexpr std::uint32_t kQuickLoad = 40222;         // 3
inline constexpr std::uint32_t kMessageSpeed = 40225;      // 10
inline constexpr std::uint32_t kMessageAutoBase = 40235;   // 10
inline constexpr std::uint32_t kMessageAutoOne = 40245;    // 10
inline constexpr std::uint32_t kSoundQuality = 40258;      // 2
inline constexpr std::uint32_t kOggUseLevel = 40260;       // 2
inline constexpr std::uint32_t kSacraMode = 40262;
inline constexpr std::uint32_t kTextCutMode = 40263;
inline constexpr std::uint32_t kTransparencyOn = 40264;
inline constexpr std::uint32_t kWindowOpacity = 40265;  // 11
inline constexpr std::uint32_t kMascotVoice = 40276;    // 15
inline constexpr std::uint32_t kSaveMascotIcon = 40291; // 15
inline constexpr std::uint32_t kPause = 40306;
inline constexpr std::uint32_t kCharVoiceUse = 40312;  // 15
inline constexpr std::uint32_t kManaFullCut = 40327;
inline constexpr std::uint32_t kLinerMode = 40328;
}  // namespace menu_id

inline constexpr int kMenuSaveSlotItems = 15;
inline constexpr int kMenuQuickSlotItems = 3;
inline constexpr int kMenuCharacters = 15;

// Builds the whole tree into `menu` (replacing any tree it had): the fixed levels, the save and
// quick-load placeholders, the character lists and one item a font of `fonts` (none for NULL).
void BuildMenuTree(CPopupMenu* menu, const CFontList* fonts);

// The menu caption of a font's face name: cut after 24 bytes, or after 25 when the 24th byte
// starts a double-byte character, walking characters so that no lead byte is left alone.
// `out` holds at least 26 bytes.
void FontCaption(const char* faceName, char* out);
