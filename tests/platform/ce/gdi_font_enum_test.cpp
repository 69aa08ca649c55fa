// Font enumeration against fc-list, under a private fontconfig configuration whose only font
// folder the test fills.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_list_cache.h"
#include "platform/kernel/path_mapping.h"
#include "tests/platform/ce/private_fonts.h"

namespace {

struct Reported {
  std::string face;
  DWORD type;
  LONG weight;
  BYTE charset;
  BYTE pitch;
};

int Collect(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<Reported>*>(param);
  std::size_t n = 0;
  while (n < LF_FACESIZE && logFont->lfFaceName[n]) ++n;
  EXPECT_LT(n, static_cast<std::size_t>(LF_FACESIZE));
  out->push_back(Reported{HostUtf16ToUtf8(std::u16string(logFont->lfFaceName, n)), type,
                          logFont->lfWeight, logFont->lfCharSet, logFont->lfPitchAndFamily});
  return 1;
}

std::vector<Reported> Enumerate(const char16_t* family = nullptr) {
  std::vector<Reported> out;
  EnumFontFamiliesW(nullptr, reinterpret_cast<LPCWSTR>(family), Collect,
                    reinterpret_cast<LPARAM>(&out));
  return out;
}

// fc-list's families of outline fonts covering Japanese, each under its Japanese name when it has
// one.
std::set<std::string> FcListFamilies(const PrivateFonts& fonts) {
  std::string command = "FONTCONFIG_FILE='" + fonts.ConfigFile() +
                        "' fc-list ':outline=true:lang=ja' family familylang 2>/dev/null";
  std::set<std::string> families;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return families;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // "Family1,Family2:familylang=en,ja"
    auto colon = text.find(":familylang=");
    std::string names = text.substr(0, colon);
    std::string langs = colon == std::string::npos ? "" : text.substr(colon + 12);
    std::vector<std::string> nameList;
    std::vector<std::string> langList;
    std::stringstream a(names);
    std::stringstream b(langs);
    for (std::string item; std::getline(a, item, ',');) nameList.push_back(item);
    for (std::string item; std::getline(b, item, ',');) langList.push_back(item);
    std::string chosen = nameList.empty() ? "" : nameList[0];
    for (std::size_t i = 0; i < langList.size() && i < nameList.size(); ++i) {
      if (langList[i] == "ja") {
        chosen = nameList[i];
        break;
      }
    }
    if (!chosen.empty()) families.insert(chosen);
  }
  pclose(pipe);
  return families;
}

// The device is Japanese: only families that draw Japanese text are listed, the Latin ones beside
// them never (one of them, first in order, would become a first run's message font).
TEST(FontEnumeration, OneCallPerJapaneseFamilyAgreeingWithFcList) {
  PrivateFonts fonts({"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                      "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"});
  std::vector<Reported> reported = Enumerate();
  std::set<std::string> expected = FcListFamilies(fonts);
  ASSERT_EQ(expected.size(), 2u);
  std::set<std::string> got;
  for (const Reported& r : reported) {
    EXPECT_TRUE(got.insert(r.face).second) << "reported twice: " << r.face;
    EXPECT_EQ(r.type, TRUETYPE_FONTTYPE) << r.face;
  }
  EXPECT_EQ(got, expected);
  // Japanese names are preferred.
  EXPECT_TRUE(got.count("IPAゴシック"));
  EXPECT_TRUE(got.count("IPA Pゴシック"));
  EXPECT_FALSE(got.count("IPAGothic"));
  // Enumerating the same folder twice gives the same order.
  std::vector<Reported> again = Enumerate();
  ASSERT_EQ(again.size(), reported.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].face, reported[i].face);
  for (const Reported& r : reported) {
    EXPECT_EQ(r.charset, SHIFTJIS_CHARSET) << r.face;
    if (r.face == "IPAゴシック") {
      EXPECT_EQ(r.pitch & 3, FIXED_PITCH);
    }
    if (r.face == "IPA Pゴシック") {
      EXPECT_EQ(r.pitch & 3, VARIABLE_PITCH);
    }
  }
}

// The machine's own fonts, whatever they are: the enumeration lists exactly fc-list's families
// with Japanese coverage.
TEST(FontEnumeration, InstalledFontsListOnlyFamiliesFcListSaysCoverJapanese) {
  char pattern[] = "/tmp/kestrel-font-cache-XXXXXX";
  const std::string cache = mkdtemp(pattern);
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string previous = old ? old : "";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  HostFontReloadConfig();
  std::set<std::string> got;
  for (const Reported& r : Enumerate()) got.insert(r.face);
  std::set<std::string> expected;
  FILE* pipe = popen("fc-list ':outline=true:lang=ja' family familylang 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const std::string names = text.substr(0, text.find(":familylang="));
    const std::string langs =
        text.find(":familylang=") == std::string::npos ? "" : text.substr(text.find('=') + 1);
    std::vector<std::string> nameList;
    std::vector<std::string> langList;
    std::stringstream a(names);
    std::stringstream b(langs);
    for (std::string item; std::getline(a, item, ',');) nameList.push_back(item);
    for (std::string item; std::getline(b, item, ',');) {
      while (!item.empty() && (item.back() == '\n' || item.back() == '\r')) item.pop_back();
      langList.push_back(item);
    }
    std::string chosen = nameList.empty() ? "" : nameList[0];
    for (std::size_t i = 0; i < langList.size() && i < nameList.size(); ++i) {
      if (langList[i] == "ja") chosen = nameList[i];
    }
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (!chosen.empty()) expected.insert(chosen);
  }
  pclose(pipe);
  if (old) {
    setenv("XDG_CACHE_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  std::filesystem::remove_all(cache);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(got.count("DejaVu Sans"));
  EXPECT_FALSE(got.count("DejaVu Math TeX Gyre"));
}

TEST(FontEnumeration, NamedFamilyListsItsFacesAndStopsWhenAsked) {
  // The bold DejaVu face is given the IPA family's name, but it draws no Japanese: not listed.
  PrivateFonts fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                      "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                      "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"},
                     {"", "IPAGothic", "", "IPAGothic"});
  std::vector<Reported> faces = Enumerate(u"IPAGothic");
  ASSERT_EQ(faces.size(), 2u);
  for (const Reported& face : faces) EXPECT_EQ(face.charset, SHIFTJIS_CHARSET) << face.face;
  // A Latin family is not listed even when asked for by name.
  EXPECT_TRUE(Enumerate(u"DejaVu Sans").empty());
  EXPECT_TRUE(Enumerate(u"Not Installed").empty());
  // A callback that returns 0 ends the enumeration and its result is returned.
  int calls = 0;
  auto stop = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param) -> int {
    ++*reinterpret_cast<int*>(param);
    return 0;
  };
  EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 1);
}

TEST(FontEnumeration, EmptyFontFolderReportsNothing) {
  PrivateFonts fonts({});
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_TRUE(FcListFamilies(fonts).empty());
}

// Only Latin fonts: nothing is listed, and the process says once (however often it lists) which
// package draws the game's text. A fresh process, as the notice is once per process.
TEST(FontEnumeration, NoJapaneseFamilyIsSaidOnceOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PrivateFonts fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  EXPECT_EXIT(
      {
        const bool empty = Enumerate().empty() && Enumerate().empty();
        std::exit(empty ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^kestrel: no installed font covers Japanese[^\n]*fonts-ipafont-gothic[^\n]*\n$");
}

// Everything one enumeration reports, byte for byte.
struct Call {
  LOGFONTW logFont;
  TEXTMETRICW metrics;
  DWORD type;
};

std::vector<Call> EnumerateWhole(const char16_t* family = nullptr) {
  std::vector<Call> out;
  auto collect = [](const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD type,
                    LPARAM param) -> int {
    reinterpret_cast<std::vector<Call>*>(param)->push_back(Call{*logFont, *metrics, type});
    return 1;
  };
  EnumFontFamiliesW(nullptr, reinterpret_cast<LPCWSTR>(family), collect,
                    reinterpret_cast<LPARAM>(&out));
  return out;
}

void ExpectSameCalls(const std::vector<Call>& a, const std::vector<Call>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::memcmp(&a[i].logFont, &b[i].logFont, sizeof(LOGFONTW)), 0) << i;
    EXPECT_EQ(std::memcmp(&a[i].metrics, &b[i].metrics, sizeof(TEXTMETRICW)), 0) << i;
    EXPECT_EQ(a[i].type, b[i].type) << i;
  }
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Replaces the saved list's faces with one made-up family, keeping its key and watched paths, so
// that an enumeration shows whether it took the saved list.
void PlantFace(const PrivateFonts& fonts, const std::string& family, bool japanese = true) {
  const std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedListFile());
  HostFontListRecord record;
  ASSERT_TRUE(HostDecodeFontList(bytes.data(), bytes.size(), &record));
  record.faces = {HostFaceTraits{family, 80, 0, 0, japanese, true}};
  WriteBytes(fonts.SavedListFile(), HostEncodeFontList(record));
}

const std::vector<std::string> kSavedListFonts = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

TEST(FontEnumeration, SavedListReportsExactlyWhatFontconfigDid) {
  PrivateFonts fonts(kSavedListFonts);
  ASSERT_FALSE(std::filesystem::exists(fonts.SavedListFile()));
  const std::vector<Call> fromFontconfig = EnumerateWhole();
  ASSERT_EQ(fromFontconfig.size(), 2u);
  ASSERT_TRUE(std::filesystem::exists(fonts.SavedListFile()));
  ExpectSameCalls(EnumerateWhole(), fromFontconfig);
  // And a third time without the saved list: fontconfig again, the same again.
  std::filesystem::remove(fonts.SavedListFile());
  ExpectSameCalls(EnumerateWhole(), fromFontconfig);
}

TEST(FontEnumeration, SavedListIsTakenOnlyWhileNothingChanged) {
  PrivateFonts fonts({"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  const std::vector<Reported> real = Enumerate();
  PlantFace(fonts, "Planted Face");
  const std::vector<Reported> planted = Enumerate();
  ASSERT_EQ(planted.size(), 1u);
  EXPECT_EQ(planted[0].face, "Planted Face");
  // A named family is always asked of fontconfig.
  EXPECT_EQ(Enumerate(u"IPAGothic").size(), 1u);

  // A font added to the folder changes the folder: the saved list is stale. (The reload stands
  // for the next run: fontconfig looks at its folders again only now and then.)
  std::filesystem::create_symlink("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                                  fonts.FontFolder() + "/9_ipagp.ttf");
  HostFontReloadConfig();
  const std::vector<Reported> grown = Enumerate();
  EXPECT_EQ(grown.size(), real.size() + 1);
  std::set<std::string> names;
  for (const Reported& r : grown) names.insert(r.face);
  EXPECT_TRUE(names.count("IPA Pゴシック"));
  EXPECT_FALSE(names.count("Planted Face"));
}

// A list saved by an earlier run that listed every outline family may still be current; a Latin
// family in it is not taken (it would be a first run's message font), and the list is made again.
TEST(FontEnumeration, SavedListHoldingALatinFamilyIsMadeAgain) {
  PrivateFonts fonts(kSavedListFonts);
  const std::vector<Call> real = EnumerateWhole();
  PlantFace(fonts, "DejaVu Math TeX Gyre", false);
  ExpectSameCalls(EnumerateWhole(), real);
  const std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedListFile());
  HostFontListRecord record;
  ASSERT_TRUE(HostDecodeFontList(bytes.data(), bytes.size(), &record));
  ASSERT_EQ(record.faces.size(), real.size());
  for (const HostFaceTraits& face : record.faces) EXPECT_TRUE(face.japanese) << face.family;
}

TEST(FontEnumeration, SavedListOfAnotherSetupOrDamagedIsNotTaken) {
  PrivateFonts fonts(kSavedListFonts);
  const std::vector<Call> real = EnumerateWhole();
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
  } cases[] = {
      {"another FONTCONFIG_PATH", [] { setenv("FONTCONFIG_PATH", "/nowhere", 1); },
       [] { unsetenv("FONTCONFIG_PATH"); }},
      {"the configuration file touched",
       [&] {
         std::filesystem::last_write_time(
             fonts.ConfigFile(),
             std::filesystem::last_write_time(fonts.ConfigFile()) - std::chrono::hours(1));
       },
       [] {}},
      {"a file added beside the configuration (an include that was missing)",
       [&] {
         std::ofstream(std::filesystem::path(fonts.ConfigFile()).parent_path() / "local.conf")
             << "<fontconfig/>\n";
       },
       [&] {
         std::filesystem::remove(std::filesystem::path(fonts.ConfigFile()).parent_path() /
                                 "local.conf");
       }},
      {"cut short",
       [&] {
         std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedListFile());
         bytes.resize(bytes.size() - 3);
         WriteBytes(fonts.SavedListFile(), bytes);
       },
       [] {}},
      {"not a list",
       [&] {
         WriteBytes(fonts.SavedListFile(), {'K', 'F', 'L', 'S', 9});
       },
       [] {}},
      {"a folder in its place",
       [&] {
         std::filesystem::remove(fonts.SavedListFile());
         std::filesystem::create_directory(fonts.SavedListFile());
       },
       [&] { std::filesystem::remove(fonts.SavedListFile()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fonts.SavedListFile());
    EnumerateWhole();
    PlantFace(fonts, "Planted Face");
    ASSERT_EQ(Enumerate().size(), 1u);  // taken before the change
    c.change();
    ExpectSameCalls(EnumerateWhole(), real);
    c.undo();
  }
  // The list written after the last fallback is whole and current again.
  EnumerateWhole();
  const std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedListFile());
  HostFontListRecord record;
  ASSERT_TRUE(HostDecodeFontList(bytes.data(), bytes.size(), &record));
  EXPECT_EQ(record.faces.size(), real.size());
}

// The face the game asks for, at the message size, in the Japanese character set.
LOGFONTW GothicFont() {
  LOGFONTW font{};
  font.lfHeight = 16;
  font.lfCharSet = SHIFTJIS_CHARSET;
  const std::u16string face = u"MS Gothic";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return font;
}

// A logical font resolved once is saved with the state of everything the answer came from; a
// later run takes the saved answer (without loading the configuration) only while none of it
// changed.
TEST(FontResolution, SavedAnswerIsTakenOnlyWhileNothingChanged) {
  PrivateFonts fonts({"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // A configuration or font folder changed within the second it was loaded leaves fontconfig
  // unsure whether it is up to date, and an answer in doubt is not saved: both are made older.
  for (const std::string& path : {fonts.ConfigFile(), fonts.FontFolder()}) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  }
  HostFontReloadConfig();
  const LOGFONTW logFont = GothicFont();
  HostFontSource real;
  ASSERT_TRUE(HostResolveFont(logFont, &real));
  EXPECT_NE(real.file.find("ipag.ttf"), std::string::npos) << real.file;

  ASSERT_TRUE(std::filesystem::exists(fonts.SavedResolutionsFile()));
  HostFontListRecord record;
  const std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedResolutionsFile());
  ASSERT_TRUE(HostDecodeFontResolutions(bytes.data(), bytes.size(), &record));
  ASSERT_EQ(record.resolutions.size(), 1u);
  EXPECT_EQ(record.resolutions[0].file, real.file);
  EXPECT_TRUE(record.faces.empty());
  // A planted answer read by the next run (the reload stands for it) shows that the saved one is
  // what is used.
  const std::string planted = fonts.FontFolder() + "/1_DejaVuSans.ttf";
  record.resolutions[0].file = planted;
  WriteBytes(fonts.SavedResolutionsFile(), HostEncodeFontResolutions(record));
  HostFontReloadConfig();
  HostFontSource saved;
  ASSERT_TRUE(HostResolveFont(logFont, &saved));
  EXPECT_EQ(saved.file, planted);

  // A font added to the folder: the saved answers are stale, fontconfig answers again.
  std::filesystem::create_symlink("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                                  fonts.FontFolder() + "/9_ipagp.ttf");
  HostFontReloadConfig();
  HostFontSource again;
  ASSERT_TRUE(HostResolveFont(logFont, &again));
  EXPECT_EQ(again.file, real.file);
}

// A font installed while the program runs: the run's first answers came from the saved file,
// made under the old configuration; the library, loaded after the install, answers the run's
// next question under the new one. The next run resolves under the new configuration: the old
// answers were not saved as the new configuration's.
TEST(FontResolution, AnswersOfAnOlderConfigurationAreNotSavedAsCurrent) {
  PrivateFonts fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // Older than the second the configuration is loaded in, so that fontconfig is sure it is up
  // to date and answers are saved (see above).
  const auto ago = [](std::chrono::minutes minutes) {
    return std::filesystem::file_time_type::clock::now() - minutes;
  };
  for (const std::string& path : {fonts.ConfigFile(), fonts.FontFolder()}) {
    std::filesystem::last_write_time(path, ago(std::chrono::minutes(60)));
  }
  HostFontReloadConfig();
  const LOGFONTW gothic = GothicFont();
  HostFontSource latin;
  ASSERT_TRUE(HostResolveFont(gothic, &latin));
  ASSERT_NE(latin.file.find("DejaVuSans"), std::string::npos) << latin.file;
  // The next run (the reload stands for it) takes that answer from the file.
  HostFontReloadConfig();
  HostFontSource fromFile;
  ASSERT_TRUE(HostResolveFont(gothic, &fromFile));
  ASSERT_EQ(fromFile.file, latin.file);

  // The Japanese face is installed; the library takes the new configuration in before the run's
  // next question, as a run that had not loaded it yet does.
  std::filesystem::create_symlink("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                                  fonts.FontFolder() + "/9_ipag.ttf");
  std::filesystem::last_write_time(fonts.FontFolder(), ago(std::chrono::minutes(30)));
  ASSERT_TRUE(FcInitReinitialize());
  LOGFONTW bold = gothic;
  bold.lfWeight = FW_BOLD;
  HostFontSource japaneseBold;
  ASSERT_TRUE(HostResolveFont(bold, &japaneseBold));
  EXPECT_NE(japaneseBold.file.find("ipag.ttf"), std::string::npos) << japaneseBold.file;
  ASSERT_TRUE(std::filesystem::exists(fonts.SavedResolutionsFile()));

  HostFontReloadConfig();
  HostFontSource later;
  ASSERT_TRUE(HostResolveFont(gothic, &later));
  EXPECT_NE(later.file.find("ipag.ttf"), std::string::npos) << later.file;
  // The answer made under the new configuration was kept beside the one made again.
  const std::vector<std::uint8_t> bytes = ReadBytes(fonts.SavedResolutionsFile());
  HostFontListRecord record;
  ASSERT_TRUE(HostDecodeFontResolutions(bytes.data(), bytes.size(), &record));
  ASSERT_EQ(record.resolutions.size(), 2u);
  for (const HostFontResolution& r : record.resolutions) {
    EXPECT_NE(r.file.find("ipag.ttf"), std::string::npos) << r.key;
  }
}

}  // namespace
