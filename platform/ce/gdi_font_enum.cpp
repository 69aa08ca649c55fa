// Font enumeration from fontconfig: outline faces that cover Japanese only, one call per family (or
// per face of the family asked for), under the family's Japanese name when it has one. The whole
// list comes from the copy an earlier run saved while it is still current.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_list_cache.h"
#include "platform/ce/device/font_lock.h"
#include "platform/kernel/path_mapping.h"

namespace {

constexpr LONG kReportedHeight = 16;
constexpr BYTE kOutStrokePrecision = 3;
constexpr BYTE kClipStrokePrecision = 2;
constexpr BYTE kDraftQuality = 1;
constexpr BYTE kMetricsTrueType = 0x04;       // TEXTMETRIC pitch bits: a TrueType face
constexpr BYTE kMetricsVariablePitch = 0x01;  // (set for proportional faces, despite its name)

struct Face {
  std::string family;
  LOGFONTW logFont{};
  TEXTMETRICW metrics{};
  DWORD type = 0;
};

// The family name to report: the Japanese one when the face has one, else its first.
std::string ChosenFamily(FcPattern* font) {
  FcChar8* first = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &first) != FcResultMatch) return std::string();
  FcChar8* lang = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch) {
        return reinterpret_cast<const char*>(name);
      }
    }
  }
  return reinterpret_cast<const char*>(first);
}

void SetFaceName(const std::string& family, WCHAR* out) {
  std::u16string wide = HostUtf8ToUtf16(family);
  std::size_t n = std::min<std::size_t>(wide.size(), LF_FACESIZE - 1);
  // Never keep half of a surrogate pair.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

HostFaceTraits TraitsOf(FcPattern* font, const std::string& family) {
  HostFaceTraits traits;
  traits.family = family;
  traits.weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(font, FC_WEIGHT, 0, &traits.weight);
  traits.slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(font, FC_SLANT, 0, &traits.slant);
  traits.spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(font, FC_SPACING, 0, &traits.spacing);
  // Japanese of any territory, as fontconfig's own "lang=ja" listing takes it.
  FcLangSet* langs = nullptr;
  traits.japanese =
      FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
      FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
    std::string name = reinterpret_cast<const char*>(format);
    traits.trueType = name == "TrueType" || name == "CFF";  // OpenType faces of either outline kind
  }
  return traits;
}

Face Describe(const HostFaceTraits& traits) {
  Face face;
  face.family = traits.family;
  // Dual-width faces (full-width and half-width cells, as Japanese fonts have) are fixed pitch.
  bool fixed =
      traits.spacing == FC_MONO || traits.spacing == FC_DUAL || traits.spacing == FC_CHARCELL;
  LOGFONTW& lf = face.logFont;
  lf.lfHeight = kReportedHeight;
  lf.lfWeight = static_cast<LONG>(FcWeightToOpenType(traits.weight));
  lf.lfItalic = traits.slant != FC_SLANT_ROMAN;
  lf.lfCharSet = traits.japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  lf.lfOutPrecision = kOutStrokePrecision;
  lf.lfClipPrecision = kClipStrokePrecision;
  lf.lfQuality = kDraftQuality;
  lf.lfPitchAndFamily = fixed ? FIXED_PITCH : VARIABLE_PITCH;
  SetFaceName(traits.family, lf.lfFaceName);
  TEXTMETRICW& tm = face.metrics;
  tm.tmHeight = kReportedHeight;
  tm.tmWeight = lf.lfWeight;
  tm.tmItalic = lf.lfItalic;
  tm.tmCharSet = lf.lfCharSet;
  tm.tmPitchAndFamily = static_cast<BYTE>((traits.trueType ? kMetricsTrueType : 0) |
                                          (fixed ? 0 : kMetricsVariablePitch));
  tm.tmDefaultChar = u'?';
  tm.tmBreakChar = u' ';
  tm.tmLastChar = 0xFFFF;
  face.type = traits.trueType ? TRUETYPE_FONTTYPE : 0;
  return face;
}

// The device is a Japanese one: every font it lists draws the game's text. A Latin family listed
// here would become the message font of a first run (the list's first entry), and its Japanese
// characters would come from another face drawn into the Latin face's cell.
bool CoversJapanese(const HostFaceTraits& face) { return face.japanese; }

// The faces fontconfig lists, in its order: one per family, or every face of the family asked for;
// only faces whose language coverage includes Japanese.
std::vector<HostFaceTraits> QueryFontconfig(const std::string& family) {
  std::vector<HostFaceTraits> faces;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return faces;
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FONTFORMAT, FC_WEIGHT,
                                          FC_SLANT, FC_SPACING, FC_LANG, FC_STYLE, nullptr);
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    std::set<std::string> seen;
    for (int i = 0; i < set->nfont; ++i) {
      std::string name = ChosenFamily(set->fonts[i]);
      if (name.empty()) continue;
      // Without a family: one entry per family. With one: every face of it.
      HostFaceTraits traits = TraitsOf(set->fonts[i], name);
      if (!CoversJapanese(traits)) continue;
      if (family.empty() && !seen.insert(name).second) continue;
      faces.push_back(std::move(traits));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return faces;
}

// The whole list: the one saved by an earlier run while nothing it came from has changed, else
// fontconfig's (saved for the next run). Loading fontconfig's configuration is by far the
// largest cost of a start-up that lists the fonts before it draws any text.
std::vector<HostFaceTraits> AllFamilies() {
  std::vector<HostFaceTraits> faces;
  // A list saved before only Japanese families were listed is made again.
  if (HostReadFontList(&faces) && std::all_of(faces.begin(), faces.end(), CoversJapanese)) {
    return faces;
  }
  // Something that changed after the configuration was loaded (a font folder written while a
  // slow start-up loaded it, or within the same second) makes the list doubtful: the
  // configuration is loaded again and asked once more, and a list still in doubt is used but not
  // kept.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !FcInitReinitialize()) break;
    faces = QueryFontconfig(std::string());
    const std::vector<HostWatchedPath> watched = HostWatchFontConfiguration();
    if (watched.empty()) break;
    if (FcConfigUptoDate(nullptr)) {
      HostWriteFontList(faces, watched);
      break;
    }
  }
  return faces;
}

// Without any Japanese family no text of the game can be drawn: said once per process, with the
// package that mends it.
void WarnNoJapaneseFont() {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::fprintf(stderr,
               "kestrel: no installed font covers Japanese, so the game's text cannot be drawn; "
               "install one (on Debian: apt-get install fonts-ipafont-gothic)\n");
}

std::vector<Face> ListFaces(const std::string& family) {
  std::vector<Face> faces;
  {
    std::lock_guard lock(HostFontMutex());
    const std::vector<HostFaceTraits> found =
        family.empty() ? AllFamilies() : QueryFontconfig(family);
    if (family.empty() && found.empty()) WarnNoJapaneseFont();
    for (const HostFaceTraits& traits : found) faces.push_back(Describe(traits));
  }
  // fontconfig lists in no particular order; the device lists alphabetically, which also makes
  // every run the same.
  std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
    if (a.family != b.family) return a.family < b.family;
    return a.logFont.lfWeight < b.logFont.lfWeight;
  });
  return faces;
}

}  // namespace

int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM param) {
  if (!proc) return 0;
  std::string name;
  if (family) {
    std::size_t n = 0;
    while (family[n] != 0) ++n;
    name = HostUtf16ToUtf8(std::u16string(family, n));
  }
  int result = 1;
  // The list is taken first, so a callback may itself use GDI.
  for (const Face& face : ListFaces(name)) {
    result = proc(&face.logFont, &face.metrics, face.type, param);
    if (result == 0) break;
  }
  return result;
}
