// Font enumeration against fc-list, under a private fontconfig configuration whose only font
// folder the test fills.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/font_face.h"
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

// fc-list's families of outline fonts, each under its Japanese name when it has one.
std::set<std::string> FcListFamilies(const PrivateFonts& fonts) {
  std::string command = "FONTCONFIG_FILE='" + fonts.ConfigFile() +
                        "' fc-list ':outline=true' family familylang 2>/dev/null";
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

TEST(FontEnumeration, OneCallPerFamilyAgreeingWithFcList) {
  PrivateFonts fonts({"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                      "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"});
  std::vector<Reported> reported = Enumerate();
  std::set<std::string> expected = FcListFamilies(fonts);
  ASSERT_EQ(expected.size(), 4u);  // two DejaVu Sans files make one family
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
    if (r.face == "IPAゴシック") {
      EXPECT_EQ(r.charset, SHIFTJIS_CHARSET);
      EXPECT_EQ(r.pitch & 3, FIXED_PITCH);
    }
    if (r.face == "DejaVu Sans") {
      EXPECT_EQ(r.pitch & 3, VARIABLE_PITCH);
    }
  }
}

TEST(FontEnumeration, NamedFamilyListsItsFacesAndStopsWhenAsked) {
  PrivateFonts fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                      "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"});
  std::vector<Reported> faces = Enumerate(u"DejaVu Sans");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].weight, FW_NORMAL);
  EXPECT_EQ(faces[1].weight, FW_BOLD);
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

}  // namespace
