// The reader's choice of message fonts, collected from the system's font enumeration.
#include "player/system/font_list.h"

#include <cstring>

#include "common/sjis_string.h"
#include "platform/ce/coredll.h"

namespace {

// "ＭＳ ゴシック" in Shift-JIS: the device's own font, listed when nothing else is.
constexpr char kDefaultFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
// One byte is held back so that the NUL written at name[127] lies inside the buffer.
constexpr int kFaceBytesMax = CFontList::kNameBytes - 1;

}  // namespace

CFontList::CFontList() : pass(0), preferred{}, count(0), collected{} {}

void CFontList::AddPreferred(const char* name) {
  if (!name || name[0] == '\0') return;
  if (std::strlen(name) >= static_cast<std::size_t>(kNameBytes)) return;
  // Only 15 of the 16 slots are ever filled. EnumProc reads the first empty slot as the end of the
  // list.
  for (int i = 0; i < kMaxNames; ++i) {
    if (preferred[i][0] == '\0') {
      std::strcpy(preferred[i], name);
      return;
    }
  }
}

// Runs the same enumeration twice: pass 0 takes only preferred names, pass 1 the rest, with both
// sharing the 15 places. The count is not cleared here, so ResetCount has to come before a
// repeated Build or the old names stay in front.
void CFontList::Build() {
  HDC dc = GetDC(nullptr);
  pass = 0;
  EnumFontFamiliesW(dc, nullptr, EnumProc, reinterpret_cast<LPARAM>(this));
  pass = 1;
  EnumFontFamiliesW(dc, nullptr, EnumProc, reinterpret_cast<LPARAM>(this));
  if (count == 0) {
    std::memcpy(collected[0], kDefaultFace, sizeof kDefaultFace);
    count = 1;
  }
  ReleaseDC(nullptr, dc);
}

void CFontList::GetName(int index, char* out) const {
  if (!out) return;
  if (index < 0 || static_cast<std::uint32_t>(index) >= count) {
    out[0] = '\0';
    return;
  }
  // Copies the full 128 bytes whatever the name's length, so a smaller out would be overrun.
  std::memcpy(out, collected[index], kNameBytes);
}

int CFontList::FindIndex(const char* name) const {
  if (!name || name[0] == '\0') return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (StrEqualNoCase(collected[i], name)) return static_cast<int>(i);
  }
  return 0;
}

// Checks nothing itself: EnumProc has already made sure that a place is free and that the name
// fits.
void CFontList::Take(const char* name) {
  std::strcpy(collected[count], name);
  ++count;
}

int CFontList::EnumProc(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType,
                        LPARAM param) {
  auto* list = reinterpret_cast<CFontList*>(param);
  if (!list || !logFont || fontType != TRUETYPE_FONTTYPE) return 1;
  // The face name in Shift-JIS, at most 127 bytes; a name that does not fit whole is not taken
  // (a cut name would name no installed font).
  WCHAR face[LF_FACESIZE + 1] = {};
  // The spare zeroed element of face ends the text even when all LF_FACESIZE characters are used.
  for (int i = 0; i < LF_FACESIZE && logFont->lfFaceName[i] != 0; ++i)
    face[i] = logFont->lfFaceName[i];
  char name[kNameBytes] = {};
  // The length -1 converts the NUL as well, and a result too long for the buffer gives 0, which
  // the next test drops.
  int bytes = WideCharToMultiByte(CP_ACP, 0, face, -1, name, kFaceBytesMax, nullptr, nullptr);
  if (bytes <= 0) return 1;
  name[kFaceBytesMax] = '\0';
  if (name[0] == '\0' || name[0] == '@' || name[0] == '$') return 1;
  if (list->count >= static_cast<std::uint32_t>(kMaxNames)) return 1;
  if (list->pass == 0) {
    // The break keeps a face that was configured twice from being taken twice.
    for (int i = 0; i < kMaxNames && list->preferred[i][0] != '\0'; ++i) {
      if (StrEqualNoCase(name, list->preferred[i])) {
        list->Take(name);
        break;
      }
    }
  } else {
    // Skips what pass 0 took, and families that the system lists more than once.
    for (std::uint32_t i = 0; i < list->count; ++i) {
      if (StrEqualNoCase(name, list->collected[i])) return 1;
    }
    list->Take(name);
  }
  return 1;
}
