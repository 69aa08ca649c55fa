// Realising logical fonts over fontconfig and FreeType, with size and glyph caches.
#include "platform/ce/device/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "platform/ce/device/font_list_cache.h"
#include "platform/ce/device/font_lock.h"
#include "platform/kernel/path_mapping.h"

namespace {

constexpr int kDefaultCellHeight = 12;
constexpr int kLargestCellHeight = 2048;  // larger requests are cut: nothing draws that big
constexpr std::size_t kRealisedCacheSize = 32;
constexpr LONG kBoldStep = 200;  // a face this much lighter than asked is emboldened

// The device's own face names and the installed faces that stand for them.
struct FaceAlias {
  const char* name;
  const char* family;
};
constexpr FaceAlias kFaceAliases[] = {
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
     "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
};

FT_Library g_library = nullptr;
std::uint64_t g_rasterisedTotal = 0;

FT_Library Library() {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  return g_library;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::string FaceNameOf(const LOGFONTW& logFont) {
  std::size_t n = 0;
  while (n < LF_FACESIZE && logFont.lfFaceName[n] != 0) ++n;
  return HostUtf16ToUtf8(std::u16string(logFont.lfFaceName, n));
}

std::string AliasedFamily(const std::string& name) {
  for (const FaceAlias& alias : kFaceAliases) {
    if (EqualNoCase(name, alias.name)) return alias.family;
  }
  return name;
}

bool PatternHasFamily(FcPattern* pattern, const std::string& family) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    if (EqualNoCase(reinterpret_cast<const char*>(value), family)) return true;
  }
  return false;
}

// fontconfig's best face for the description; family empty means "the default for the rest".
FcPattern* Match(const std::string& family, const LOGFONTW& logFont, bool japanese) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  LONG weight = logFont.lfWeight == FW_DONTCARE ? FW_NORMAL : logFont.lfWeight;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp<LONG>(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (japanese) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // Japanese faces are dual width, never strictly mono: asking for mono would lose them.
  if ((logFont.lfPitchAndFamily & 3) == FIXED_PITCH && !japanese) {
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

bool SourceFromMatch(FcPattern* match, const LOGFONTW& logFont, HostFontSource* out) {
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return false;
  FcBool outline = FcFalse;
  if (FcPatternGetBool(match, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return false;
  int index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  int faceWeight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &faceWeight);
  LONG openTypeWeight = static_cast<LONG>(FcWeightToOpenType(faceWeight));
  out->file = reinterpret_cast<const char*>(file);
  out->index = index;
  out->embolden = logFont.lfWeight >= FW_SEMIBOLD && openTypeWeight <= logFont.lfWeight - kBoldStep;
  return true;
}

std::string ResolutionKey(const LOGFONTW& logFont, const std::string& family) {
  return family + '\x1F' + std::to_string(logFont.lfWeight) + '\x1F' +
         std::to_string(logFont.lfCharSet) + '\x1F' + std::to_string(logFont.lfPitchAndFamily & 3) +
         '\x1F' + std::to_string(logFont.lfItalic ? 1 : 0);
}

std::map<std::string, HostFontSource>& Resolutions() {
  static std::map<std::string, HostFontSource> cache;
  return cache;
}

// Whether the resolutions saved by earlier runs were taken in since the configuration was
// (re)loaded.
bool g_savedResolutionsRead = false;
// The keys answered from the saved file, and the state of the configuration those answers were
// made under. The file is read without loading the configuration; when the library loads it
// later in the run, fonts may have been installed in between.
std::set<std::string> g_keysFromSavedFile;
std::vector<HostWatchedPath> g_savedFileMadeUnder;

void ReadSavedResolutions() {
  if (g_savedResolutionsRead) return;
  g_savedResolutionsRead = true;
  g_keysFromSavedFile.clear();
  g_savedFileMadeUnder.clear();
  std::vector<HostFontResolution> saved;
  if (!HostReadFontResolutions(&saved, &g_savedFileMadeUnder)) return;
  auto& cache = Resolutions();
  for (const HostFontResolution& r : saved) {
    if (cache.emplace(r.key, HostFontSource{r.file, r.index, r.embolden}).second) {
      g_keysFromSavedFile.insert(r.key);
    }
  }
}

// Saves every resolution known now, when the loaded configuration is still what is on disk.
void SaveResolutions() {
  if (!FcConfigUptoDate(nullptr)) return;
  const std::vector<HostWatchedPath> watched = HostWatchFontConfiguration();
  if (watched.empty()) return;
  if (!g_keysFromSavedFile.empty() && watched != g_savedFileMadeUnder) {
    // The loaded configuration is not the one the saved answers came from: saved under its
    // state they would pass for its own answers in every later run (a face installed while the
    // program ran would never be taken). They are dropped, and asked again when next wanted.
    for (const std::string& key : g_keysFromSavedFile) Resolutions().erase(key);
    g_keysFromSavedFile.clear();
  }
  std::vector<HostFontResolution> all;
  for (const auto& [key, source] : Resolutions()) {
    all.push_back({key, source.file, source.index, source.embolden});
  }
  HostWriteFontResolutions(all, watched);
}

}  // namespace

// One opened face file, shared by every size realised from it.
class HostFontFile {
 public:
  HostFontFile(std::string path, FT_Face face) : path_(std::move(path)), face_(face) {}
  ~HostFontFile() { FT_Done_Face(face_); }
  FT_Face Face() const { return face_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  FT_Face face_;
};

namespace {

std::map<std::string, std::weak_ptr<HostFontFile>>& OpenFiles() {
  static std::map<std::string, std::weak_ptr<HostFontFile>> files;
  return files;
}

std::list<std::pair<std::string, std::shared_ptr<HostFont>>>& RealisedFonts() {
  static std::list<std::pair<std::string, std::shared_ptr<HostFont>>> fonts;
  return fonts;
}

std::shared_ptr<HostFontFile> OpenFile(const std::string& path, int index) {
  std::string key = path + '#' + std::to_string(index);
  auto& files = OpenFiles();
  auto found = files.find(key);
  if (found != files.end()) {
    if (auto file = found->second.lock()) return file;
  }
  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, path.c_str(), index, &face) != 0) return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto file = std::make_shared<HostFontFile>(path, face);
  files[key] = file;
  return file;
}

// The face's vertical extent in font units: the ascent and descent the device's GDI takes for a
// cell (the Windows metrics of the OS/2 table, else the horizontal header's).
void VerticalExtent(FT_Face face, long* ascent, long* descent) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM * 7 / 8;
    *descent = face->units_per_EM - *ascent;
  }
}

long RoundDiv(long long numerator, long long denominator) {
  return static_cast<long>((numerator * 2 + denominator) / (denominator * 2));
}

}  // namespace

std::recursive_mutex& HostFontMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool HostResolveFont(const LOGFONTW& logFont, HostFontSource* out) {
  std::lock_guard lock(HostFontMutex());
  std::string family = AliasedFamily(FaceNameOf(logFont));
  std::string key = ResolutionKey(logFont, family);
  ReadSavedResolutions();
  auto& cache = Resolutions();
  auto found = cache.find(key);
  if (found != cache.end()) {
    *out = found->second;
    return true;
  }
  bool japanese = logFont.lfCharSet == SHIFTJIS_CHARSET || logFont.lfCharSet == DEFAULT_CHARSET;
  HostFontSource source;
  bool ok = false;
  if (!family.empty()) {
    // The named family when it is installed: a match that only carries it as a substitute
    // would be fontconfig's guess, not the face asked for.
    FcPattern* match = Match(family, logFont, false);
    if (match && PatternHasFamily(match, family)) ok = SourceFromMatch(match, logFont, &source);
    if (match) FcPatternDestroy(match);
  }
  if (!ok) {
    // Unknown face: like GDI, fall back to the system's face for the character set and pitch.
    FcPattern* match = Match(std::string(), logFont, japanese);
    if (match) {
      ok = SourceFromMatch(match, logFont, &source);
      FcPatternDestroy(match);
    }
  }
  if (!ok) return false;
  cache[key] = source;
  SaveResolutions();
  *out = source;
  return true;
}

std::shared_ptr<HostFont> HostRealiseFont(const LOGFONTW& logFont) {
  std::lock_guard lock(HostFontMutex());
  HostFontSource source;
  if (!HostResolveFont(logFont, &source)) return nullptr;
  std::shared_ptr<HostFontFile> file = OpenFile(source.file, source.index);
  if (!file) return nullptr;
  FT_Face face = file->Face();
  long ascentUnits = 0;
  long descentUnits = 0;
  VerticalExtent(face, &ascentUnits, &descentUnits);
  long extent = ascentUnits + descentUnits;
  long upem = face->units_per_EM > 0 ? face->units_per_EM : extent;
  long requested = logFont.lfHeight;
  if (requested == 0) requested = kDefaultCellHeight;
  requested = std::clamp<long>(requested, -kLargestCellHeight, kLargestCellHeight);
  int cell;
  int ppem;
  int ascent;
  if (requested > 0) {
    // A positive height is the cell: ascent plus descent.
    cell = static_cast<int>(requested);
    ppem =
        static_cast<int>(std::max<long>(1, RoundDiv(static_cast<long long>(cell) * upem, extent)));
    ascent = static_cast<int>(RoundDiv(static_cast<long long>(cell) * ascentUnits, extent));
  } else {
    // A negative height is the character height, the em.
    ppem = static_cast<int>(-requested);
    ascent = static_cast<int>(RoundDiv(static_cast<long long>(ppem) * ascentUnits, upem));
    cell = ascent + static_cast<int>(RoundDiv(static_cast<long long>(ppem) * descentUnits, upem));
    cell = std::max(cell, 1);
  }
  std::string key = source.file + '#' + std::to_string(source.index) + '#' + std::to_string(cell) +
                    '#' + std::to_string(ppem) + (source.embolden ? "#b" : "#r");
  auto& fonts = RealisedFonts();
  for (auto it = fonts.begin(); it != fonts.end(); ++it) {
    if (it->first == key) {
      fonts.splice(fonts.begin(), fonts, it);
      return fonts.front().second;
    }
  }
  auto font = std::make_shared<HostFont>(file, cell, ppem, ascent, source.embolden);
  if (!font->PixelsPerEm()) return nullptr;
  fonts.emplace_front(key, font);
  if (fonts.size() > kRealisedCacheSize) fonts.pop_back();
  return font;
}

void HostFontReloadConfig() {
  std::lock_guard lock(HostFontMutex());
  Resolutions().clear();
  RealisedFonts().clear();
  FcInitReinitialize();
  // Saved answers are taken again only if they still hold for the configuration now on disk.
  g_savedResolutionsRead = false;
}

std::uint64_t HostFontRasterisedTotal() {
  std::lock_guard lock(HostFontMutex());
  return g_rasterisedTotal;
}

HostFont::HostFont(std::shared_ptr<HostFontFile> file, int cellHeight, int pixelsPerEm, int ascent,
                   bool embolden)
    : file_(std::move(file)),
      cellHeight_(cellHeight),
      pixelsPerEm_(pixelsPerEm),
      ascent_(ascent),
      embolden_(embolden) {
  FT_Size size = nullptr;
  if (FT_New_Size(file_->Face(), &size) != 0) {
    pixelsPerEm_ = 0;
    return;
  }
  size_ = size;
  FT_Activate_Size(size);
  if (FT_Set_Pixel_Sizes(file_->Face(), 0, static_cast<FT_UInt>(pixelsPerEm)) != 0) {
    pixelsPerEm_ = 0;
  }
}

HostFont::~HostFont() {
  std::lock_guard lock(HostFontMutex());
  if (size_) FT_Done_Size(static_cast<FT_Size>(size_));
}

const std::string& HostFont::File() const { return file_->Path(); }

bool HostFont::Render(unsigned glyphIndex, HostGlyph* out) {
  FT_Face face = file_->Face();
  if (FT_Activate_Size(static_cast<FT_Size>(size_)) != 0) return false;
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  FT_Pos extraAdvance = 0;
  if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Heavy weights of a face without a heavy design: widen the strokes, by a twenty-fourth of
    // the em but never less than a pixel, so that even small text reads as bold.
    FT_Pos strength = std::max<FT_Pos>(64, (static_cast<FT_Pos>(pixelsPerEm_) * 64 + 12) / 24);
    strength = (strength + 32) & ~63;
    FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    extraAdvance = strength;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
  const FT_Bitmap& bitmap = slot->bitmap;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->width = static_cast<int>(bitmap.width);
  out->rows = static_cast<int>(bitmap.rows);
  out->pitch = (out->width + 7) / 8;
  out->advance = static_cast<int>((slot->advance.x + extraAdvance + 32) >> 6);
  out->bits.assign(static_cast<std::size_t>(out->pitch) * out->rows, 0);
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
    for (int y = 0; y < out->rows; ++y) {
      const unsigned char* row =
          bitmap.pitch >= 0
              ? bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch
              : bitmap.buffer + static_cast<std::ptrdiff_t>(out->rows - 1 - y) * -bitmap.pitch;
      std::copy(row, row + out->pitch,
                out->bits.begin() + static_cast<std::ptrdiff_t>(y) * out->pitch);
    }
  } else if (out->rows > 0 && out->width > 0) {
    // A face with embedded bitmaps of another depth (grey, two- or four-bit, colour): FreeType
    // widens them to a byte a pixel, rows in either order, and that is thresholded at half its
    // grey levels. Reading the packed rows as bytes would run past their ends.
    FT_Bitmap grey;
    FT_Bitmap_Init(&grey);
    if (FT_Bitmap_Convert(Library(), &bitmap, &grey, 1) == 0 && grey.num_grays > 1 &&
        static_cast<int>(grey.rows) == out->rows && static_cast<int>(grey.width) == out->width) {
      const unsigned half = static_cast<unsigned>(grey.num_grays) / 2;
      for (int y = 0; y < out->rows; ++y) {
        const unsigned char* row =
            grey.pitch >= 0
                ? grey.buffer + static_cast<std::ptrdiff_t>(y) * grey.pitch
                : grey.buffer + static_cast<std::ptrdiff_t>(out->rows - 1 - y) * -grey.pitch;
        for (int x = 0; x < out->width; ++x) {
          if (row[x] >= half) out->bits[y * out->pitch + (x >> 3)] |= 0x80 >> (x & 7);
        }
      }
    }
    FT_Bitmap_Done(Library(), &grey);
  }
  ++rasterised_;
  ++g_rasterisedTotal;
  return true;
}

std::shared_ptr<HostFont> HostFont::RealiseFallback() const {
  LOGFONTW logFont{};
  logFont.lfHeight = cellHeight_;
  logFont.lfWeight = embolden_ ? FW_HEAVY : FW_NORMAL;
  logFont.lfCharSet = SHIFTJIS_CHARSET;
  HostFontSource source;
  if (!HostResolveFont(logFont, &source) || source.file == File()) return nullptr;
  std::shared_ptr<HostFontFile> file = OpenFile(source.file, source.index);
  if (!file) return nullptr;
  // The other face's glyphs stand on this font's baseline, so its em is sized to fit this cell's
  // ascent and descent: taken at this cell height instead, a face with a smaller ascent share
  // (a Latin face with tall accents, a mathematical face) would have its borrowed characters' tops
  // and voiced marks cut off by the cell.
  long ascentUnits = 0;
  long descentUnits = 0;
  VerticalExtent(file->Face(), &ascentUnits, &descentUnits);
  const long upem =
      file->Face()->units_per_EM > 0 ? file->Face()->units_per_EM : ascentUnits + descentUnits;
  long ppem = static_cast<long>(cellHeight_) * upem / (ascentUnits + descentUnits);
  if (ascentUnits > 0) ppem = std::min<long>(ppem, static_cast<long>(ascent_) * upem / ascentUnits);
  if (descentUnits > 0) {
    ppem = std::min<long>(ppem, static_cast<long>(Descent()) * upem / descentUnits);
  }
  if (ppem < 1) return nullptr;
  logFont.lfHeight = -static_cast<LONG>(ppem);
  std::shared_ptr<HostFont> fallback = HostRealiseFont(logFont);
  if (!fallback || fallback->File() == File()) return nullptr;
  return fallback;
}

bool HostFont::InsideCell(const HostGlyph& glyph) const {
  if (glyph.rows == 0 || glyph.width == 0) return true;
  return glyph.top <= ascent_ && glyph.rows - glyph.top <= Descent();
}

const HostGlyph& HostFont::Glyph(char32_t character) {
  std::lock_guard lock(HostFontMutex());
  auto found = glyphs_.find(character);
  if (found != glyphs_.end()) return found->second;
  HostGlyph glyph;
  FT_Face face = file_->Face();
  unsigned index = FT_Get_Char_Index(face, character);
  bool done = false;
  if (index == 0 && character >= 0x80) {
    if (!fallbackLooked_) {
      fallbackLooked_ = true;
      fallback_ = RealiseFallback();
    }
    if (fallback_ && FT_Get_Char_Index(fallback_->file_->Face(), character) != 0) {
      // Placed on this font's baseline like any glyph of its own, and only whole: a borrowed
      // glyph reaching past the cell is drawn as this face's missing-glyph mark instead.
      const HostGlyph& borrowed = fallback_->Glyph(character);
      if (InsideCell(borrowed)) {
        glyph = borrowed;
        done = true;
      }
    }
  }
  if (!done && !Render(index, &glyph)) glyph = HostGlyph();
  return glyphs_.emplace(character, std::move(glyph)).first->second;
}

// fontconfig keeps pieces of the configuration it parses (and SDL's D-Bus connection keeps its
// buffers) for the life of the process, unreachable from anything the leak checker can see, and
// every program that draws text would fail for it. Every such program links this file, so the
// checker of an address-sanitized build is told here to leave those libraries' allocations alone.
#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_LEAK_CHECKER 1
#endif
#endif
#if defined(KESTREL_LEAK_CHECKER)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
// Nor does it print the table of suppressions it used at exit: those lines would stand in the
// program's standard error, which the tests read line by line.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
