// The font list over a private fontconfig configuration with a fixed font folder, checked against
// fc-list.
#include "player/system/font_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/gdi_internal.h"
#include "platform/kernel/path_mapping.h"
#include "tests/platform/ce/private_fonts.h"

namespace {

// Builds a CFontList from small sets of font files, some installed under made-up family names, and
// checks which families it offers, in what order and how they are looked up. A test creates its
// PrivateFonts first, then adds preferred names, then calls Build, so that both the fonts and the
// preferences are in place when the list is filled. Names in the list are in the device's code
// page, so Sjis and Utf8 convert on the way in and out. One test skips Build and calls EnumProc by
// hand instead.
const std::string kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::string kPGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Converts in two calls: the first has no output buffer and returns the byte count, the second
// fills a string of exactly that size. The length is passed explicitly, so neither call counts a
// terminator.
std::string Sjis(const std::string& utf8) {
  std::u16string wide = HostUtf8ToUtf16(utf8);
  int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.c_str()),
                                  static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.c_str()),
                      static_cast<int>(wide.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string Utf8(const std::string& sjis) {
  WCHAR wide[256] = {};
  int units = MultiByteToWideChar(CP_ACP, 0, sjis.c_str(), -1, wide, 256);
  // The -1 length above makes the count include the terminator, which is dropped here. A failed
  // conversion returns 0 and gives an empty string instead of a length of -1.
  return HostUtf16ToUtf8(
      std::u16string(reinterpret_cast<char16_t*>(wide), units > 0 ? units - 1 : 0));
}

std::vector<std::string> Names(const CFontList& list) {
  std::vector<std::string> out;
  char name[CFontList::kNameBytes];
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    list.GetName(static_cast<int>(i), name);
    out.push_back(Utf8(name));
  }
  return out;
}

// TrueType families covering Japanese as fc-list reports them, under their Japanese names where
// they have one.
std::set<std::string> FcListTrueType(const PrivateFonts& fonts) {
  std::string command = "FONTCONFIG_FILE='" + fonts.ConfigFile() +
                        "' fc-list ':outline=true:fontformat=TrueType:lang=ja' family familylang";
  std::set<std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    auto colon = text.find(":familylang=");
    std::vector<std::string> names;
    std::vector<std::string> langs;
    std::stringstream a(text.substr(0, colon));
    // 12 is the length of ":familylang=". The names and their languages are parallel
    // comma-separated lists, so "IPAGothic,IPAゴシック:familylang=en,ja" pairs the second name with ja
    // and that one is chosen; with no ja entry the first name stays.
    std::stringstream b(colon == std::string::npos ? "" : text.substr(colon + 12));
    for (std::string item; std::getline(a, item, ',');) names.push_back(item);
    for (std::string item; std::getline(b, item, ',');) langs.push_back(item);
    if (names.empty()) continue;
    std::string chosen = names[0];
    for (std::size_t i = 0; i < langs.size() && i < names.size(); ++i)
      if (langs[i] == "ja") chosen = names[i];
    out.insert(chosen);
  }
  pclose(pipe);
  return out;
}

// Every listed family draws the game's text: the Latin families beside them are never offered.
TEST(FontList, CollectsEveryJapaneseTrueTypeFamilyLikeFcList) {
  // An empty family name keeps the file's own name. The last entry installs the Gothic file a
  // second time as Kaku Mincho, so one file must yield two families.
  PrivateFonts fonts({kGothic, kPGothic, kSans, kSansBold, kMono, kSerif, kGothic},
                     {"", "", "", "", "", "", "Kaku Mincho"});
  CFontList list;
  list.Build();
  std::vector<std::string> names = Names(list);
  std::set<std::string> unique(names.begin(), names.end());
  // The set drops duplicates, so equal sizes prove that no family is listed twice; comparing the
  // sets alone would hide that.
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_EQ(unique, FcListTrueType(fonts));
  EXPECT_EQ(unique, (std::set<std::string>{"IPAゴシック", "IPA Pゴシック", "Kaku Mincho"}));
}

TEST(FontList, PreferredFamiliesComeFirstInEnumerationOrder) {
  PrivateFonts fonts({kGothic, kPGothic, kSans, kGothic, kSerif}, {"", "", "", "Kaku Mono", ""});
  // A list without preferences records the enumeration order, which the expected result below is
  // derived from rather than assumed.
  CFontList plain;
  plain.Build();
  std::vector<std::string> enumeration = Names(plain);

  CFontList list;
  // Named in the configuration in the opposite order, one not installed, one in other case.
  list.AddPreferred("kaku MONO");
  list.AddPreferred("Not Installed");
  list.AddPreferred("DejaVu Serif");  // installed, but it draws no Japanese
  list.AddPreferred(Sjis("IPAゴシック").c_str());
  list.Build();
  std::vector<std::string> names = Names(list);
  ASSERT_EQ(names.size(), enumeration.size());
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> expected;
  // Two passes over the enumeration make a stable partition: the two preferred families first,
  // then the rest, each group keeping its own order.
  for (const std::string& name : enumeration)
    if (name == "IPAゴシック" || name == "Kaku Mono") expected.push_back(name);
  for (const std::string& name : enumeration)
    if (name != "IPAゴシック" && name != "Kaku Mono") expected.push_back(name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(expected[0], "IPAゴシック");  // the system's order, not the configuration's
}

TEST(FontList, AtMostFifteenWithThePreferredAmongThem) {
  std::vector<std::string> files;
  std::vector<std::string> families;
  // Twenty families, A to T, plus Zeta Last make 21 candidates for 15 places.
  for (int i = 0; i < 20; ++i) {
    files.push_back(kGothic);
    families.push_back("Family " + std::string(1, static_cast<char>('A' + i)));
  }
  files.push_back(kGothic);
  families.push_back("Zeta Last");
  PrivateFonts fonts(files, families);
  CFontList list;
  list.AddPreferred("zeta last");
  list.Build();
  std::vector<std::string> names = Names(list);
  ASSERT_EQ(names.size(), 15u);
  // Zeta Last was installed last but takes the first place, which leaves 14 for the others: Family
  // A to Family N. Without the preference it would lie beyond the limit.
  EXPECT_EQ(names[0], "Zeta Last");
  EXPECT_EQ(names[1], "Family A");
  EXPECT_EQ(names[14], "Family N");
}

TEST(FontList, VerticalAndDollarFamiliesNeverAppear) {
  PrivateFonts fonts({kGothic, kPGothic, kGothic}, {"@IPAGothic", "$System", "Kaku Mono"});
  CFontList list;
  // Being preferred must not let a name starting with @ in.
  list.AddPreferred("@IPAGothic");
  list.Build();
  EXPECT_EQ(Names(list), std::vector<std::string>{"Kaku Mono"});
}

TEST(FontList, LongFaceNamesAreCutTo31Units) {
  std::string longName = "A Very Long Family Name That Goes On And On";
  PrivateFonts fonts({kGothic}, {longName});
  CFontList list;
  list.Build();
  // LF_FACESIZE is 32 units including the terminator, so 31 remain: the list holds "A Very Long
  // Family Name That Go".
  EXPECT_EQ(Names(list), std::vector<std::string>{longName.substr(0, 31)});
}

TEST(FontList, WithoutJapaneseTrueTypeFamiliesTheDeviceFontStandsAlone) {
  // Two ways to have no candidate: no fonts at all, and Latin fonts only. In the second the
  // preferred DejaVu Sans is installed, yet it must not displace the fallback entry.
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{}, std::vector<std::string>{kSans, kMono, kSerif}}) {
    PrivateFonts fonts(files);
    EXPECT_TRUE(FcListTrueType(fonts).empty());
    CFontList list;
    list.AddPreferred("DejaVu Sans");
    list.Build();
    EXPECT_EQ(Names(list), std::vector<std::string>{"ＭＳ ゴシック"}) << files.size();
  }
}

TEST(FontList, LookUpByIndexAndName) {
  PrivateFonts fonts({kGothic, kGothic, kSans}, {"", "Kaku Sans", ""});
  CFontList list;
  list.Build();
  ASSERT_EQ(list.GetCount(), 2u);
  char name[CFontList::kNameBytes];
  const struct {
    int index;
    bool empty;
  } indices[] = {{0, false}, {1, false}, {2, true}, {-1, true}, {1000, true}};
  for (const auto& c : indices) {
    // Filling the buffer first proves that GetName writes an empty string for an index out of
    // range; an untouched buffer would still start with x.
    std::memset(name, 'x', sizeof name);
    list.GetName(c.index, name);
    EXPECT_EQ(name[0] == '\0', c.empty) << c.index;
  }
  const struct {
    std::string name;
    // A name that is not found gives index 0, the same as a match on the first entry, so only the
    // two Kaku Sans rows prove that a match was made, and that case is ignored.
    int index;
  } lookups[] = {{"Kaku Sans", 1}, {"kaku sans", 1}, {Sjis("IPAゴシック"), 0},
                 {"", 0},          {"Unknown", 0},   {"DejaVu Sans", 0}};  // installed, not listed
  for (const auto& c : lookups) EXPECT_EQ(list.FindIndex(c.name.c_str()), c.index) << c.name;
  list.ResetCount();
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(FontList, PreferredNamesBeyondFifteenOrTooLongAreIgnored) {
  PrivateFonts fonts({kGothic, kGothic}, {"Kaku Sans", "Kaku Sans Mono"});
  CFontList list;
  // The fillers match no installed family but still use up the fifteen places for preferred names.
  // Had the next name been accepted, Kaku Sans Mono would come before Kaku Sans below.
  for (int i = 0; i < 15; ++i) list.AddPreferred(("Filler " + std::to_string(i)).c_str());
  list.AddPreferred("Kaku Sans Mono");  // the 16th: ignored
  list.AddPreferred(std::string(200, 'x').c_str());
  list.Build();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Kaku Sans", "Kaku Sans Mono"}));
}

// The file of the face text in the named family is drawn with.
std::string FaceFileOf(const std::string& sjisName) {
  LOGFONTW lf{};
  lf.lfHeight = 24;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  WCHAR wide[LF_FACESIZE] = {};
  MultiByteToWideChar(CP_ACP, 0, sjisName.c_str(), -1, wide, LF_FACESIZE);
  std::memcpy(lf.lfFaceName, wide, sizeof wide);
  HFONT font = CreateFontIndirectW(&lf);
  auto realised = HostFontOf(HostLiveObject(font));
  std::string file = realised ? realised->File() : std::string();
  DeleteObject(font);
  return file;
}

// Start-up's list comes from the list saved by the run before: the names, their order, the one
// a configured name selects and the face it draws with are those fontconfig gave.
TEST(FontList, SavedListGivesTheSameChoicesAsFontconfig) {
  PrivateFonts fonts({kGothic, kPGothic, kSans, kSansBold, kMono, kSerif, kGothic},
                     {"", "", "", "", "", "", "Kaku Mincho"});
  const struct {
    std::vector<std::string> preferred;
    std::string configured;
  } cases[] = {
      {{}, ""},
      {{"Kaku Mincho", Sjis("IPA Pゴシック")}, Sjis("IPA Pゴシック")},
      {{"Not Installed"}, "dejavu sans mono"},
  };
  for (const auto& c : cases) {
    // Without this the first build of a later case could read the list saved by the case before
    // it.
    std::filesystem::remove(fonts.SavedListFile());
    struct Choice {
      std::vector<std::string> names;
      int index;
      std::string chosen;
      std::string file;
      std::filesystem::file_time_type saved;
    } choices[2];
    for (Choice& choice : choices) {
      CFontList list;
      for (const std::string& name : c.preferred) list.AddPreferred(name.c_str());
      list.Build();
      choice.names = Names(list);
      choice.index = list.FindIndex(c.configured.c_str());
      char name[CFontList::kNameBytes];
      list.GetName(choice.index, name);
      choice.chosen = name;
      choice.file = FaceFileOf(choice.chosen);
      // The first build ran on fontconfig and saved the list; the second one reads it and
      // writes nothing.
      ASSERT_TRUE(std::filesystem::exists(fonts.SavedListFile()));
      choice.saved = std::filesystem::last_write_time(fonts.SavedListFile());
    }
    // An unchanged write time shows that the second build did not save the list again.
    EXPECT_EQ(choices[1].saved, choices[0].saved) << c.configured;
    EXPECT_EQ(choices[1].names, choices[0].names) << c.configured;
    EXPECT_EQ(choices[1].index, choices[0].index) << c.configured;
    EXPECT_EQ(choices[1].chosen, choices[0].chosen) << c.configured;
    EXPECT_EQ(choices[1].file, choices[0].file) << c.configured;
    // Keeps the comparison above from passing on two empty names, which is what FaceFileOf returns
    // when no face is realised.
    EXPECT_FALSE(choices[0].file.empty());
    EXPECT_EQ(choices[0].names.size(), 3u);  // the DejaVu families draw no Japanese
  }
}

}  // namespace

namespace {

// The callback on its own: only TrueType families count, whatever the name.
TEST(FontList, EnumerationCallbackTakesOnlyTrueTypeFamilies) {
  PrivateFonts fonts({});
  CFontList list;
  list.AddPreferred("Wanted");
  // The preferred name comes three times with a type other than TrueType, so a callback that
  // looked at the name alone would take it too early.
  const struct {
    const char16_t* face;
    DWORD type;
  } calls[] = {{u"Wanted", RASTER_FONTTYPE},
               {u"Wanted", DEVICE_FONTTYPE},
               {u"Wanted", 0},
               {u"Other", RASTER_FONTTYPE},
               {u"WANTED", TRUETYPE_FONTTYPE}};
  for (const auto& call : calls) {
    LOGFONTW lf{};
    for (int i = 0; call.face[i]; ++i) lf.lfFaceName[i] = call.face[i];
    TEXTMETRICW tm{};
    // The list travels through the LPARAM. A result of 1 is expected for refused families as well,
    // since 0 would stop a GDI enumeration.
    EXPECT_EQ(CFontList::EnumProc(&lf, &tm, call.type, reinterpret_cast<LPARAM>(&list)), 1);
  }
  // A new list is in its first pass: only the TrueType call took the preferred name.
  ASSERT_EQ(list.GetCount(), 1u);
  char name[CFontList::kNameBytes];
  list.GetName(0, name);
  // The entry keeps the spelling the enumeration reported, not the "Wanted" given to AddPreferred.
  EXPECT_STREQ(name, "WANTED");
}

}  // namespace
