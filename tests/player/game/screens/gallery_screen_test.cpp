// The picture gallery on the frame-stepping harness: groups and pages with their sheet cells, open
// and closed thumbnails with their counters, the keys' ring and the taps, the full view in table
// order with scrolling, and the way back to the title and in again at the last page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "gallery_test_support.h"
#include "player/game/game_content.h"
#include "player/graphics/image.h"
#include "player/system/ini_file.h"

namespace {

using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;
constexpr std::uint32_t kLeft = 16;
constexpr std::uint32_t kRight = 17;
constexpr std::uint32_t kBack = 18;

struct Point {
  int x, y;
};
Point ThumbPoint(int i) { return {320 + 130 * (i % 3) + 48, 124 + 100 * (i / 3) + 36}; }
Point TabPoint(int g) { return {166, 106 + 42 * g + 16}; }
constexpr Point kLeftArrow = {304, 488};
constexpr Point kRightArrow = {414, 488};
constexpr Point kBackButton = {666, 558};

class Gallery : public gallery_test::ExtrasTest {
 protected:
  void SetUp() override { StartPlayer("gallery"); }
  void TearDown() override { game().gallery.table = nullptr; }

  // Enters the gallery the way the title does, at a group and page.
  void Open(std::uint32_t group, std::uint32_t page) {
    game().CG_MODE_CHAR = group;
    game().CG_MODE_PAGE = page;
    game().mode = MODE_CG;
    game().subState = 0;
    run_->Frame();
    ASSERT_EQ(game().subState, 1u);
    ASSERT_EQ(game().errorBits, 0u);
  }
  void Unlock(const char* name) { ASSERT_EQ(game().AddNameToList(0, name), 1u); }
  void DoubleTap(Point p) { run_->DoubleTap(p.x, p.y); }
  void Tap(Point p) { run_->TapFrame(p.x, p.y); }
  // The five counter digits of thumbnail i as the digits they show ("03/05").
  std::string Counter(int i) {
    std::string shown;
    for (int d = 0; d < 5; ++d) {
      const auto s = SourceOf(game(), 80 + 5 * i + d);
      for (int digit = 0; digit <= 10; ++digit) {
        if (s == Sheet(10 * digit, 242, 10, 16)) {
          shown += digit == 10 ? '/' : static_cast<char>('0' + digit);
        }
      }
    }
    return shown;
  }
};

// The sheet cell of a thumbnail in 800x600 units.
screen_test::Source Cell(int idx, int columns, int dy = 0) {
  return Sheet(96 * (idx % columns), 72 * (idx / columns) + dy, 96, 72);
}

struct PageCase {
  const char* name;
  std::uint32_t group;
  std::uint32_t page;
  std::uint32_t thumbs;
  int firstNumber;
  int firstCell;
  int columns;
  const char* sheet;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class GalleryPages : public Gallery, public testing::WithParamInterface<PageCase> {};

// Every thumbnail of the page unlocked: each shows its own sheet cell, and the page counter reads
// page/pages.
TEST_P(GalleryPages, ShowTheirNumbersFromTheirSheetCells) {
  const PageCase& c = GetParam();
  for (const CgTableRow* row = CgTable(); row->number != -1; ++row) {
    if (row->number >= c.firstNumber && row->number < c.firstNumber + 9 && row->name[0] != '\0') {
      game().AddNameToList(0, row->name);
    }
  }
  Open(c.group, c.page);
  EXPECT_EQ(game().gallery.thumbCount, c.thumbs);
  EXPECT_NE(ImageName(13).find(c.sheet), std::string::npos) << ImageName(13);
  for (std::uint32_t i = 0; i < c.thumbs; ++i) {
    EXPECT_EQ(game().gallery.thumbUnlocked[i], 1u) << i;
    EXPECT_EQ(SourceOf(game(), 64 + static_cast<int>(i)),
              Cell(c.firstCell + static_cast<int>(i), c.columns))
        << "thumbnail " << i;
  }
  EXPECT_EQ(game().sprites[64 + c.thumbs], nullptr);
  EXPECT_EQ(SourceOf(game(), 15), Sheet(16 * static_cast<int>(c.page + 1), 120, 16, 24));
  EXPECT_EQ(SourceOf(game(), 16),
            Sheet(16 * static_cast<int>(game().gallery.pageCount), 120, 16, 24));
  EXPECT_EQ(SourceOf(game(), 14), Sheet(160, 120, 16, 24));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GalleryPages,
    testing::Values(PageCase{"FirstGroupFirstPage", 0, 0, 9, 0, 0, 10, "thumbnail_hxa"},
                    PageCase{"FirstGroupOneThumbnail", 0, 1, 1, 9, 9, 10, "thumbnail_hxa"},
                    PageCase{"FirstGroupLastPageCells10To15", 0, 2, 6, 18, 10, 10, "thumbnail_hxa"},
                    PageCase{"SevenColumns", 1, 1, 7, 33, 7, 7, "thumbnail_hxb"},
                    PageCase{"SkipFive", 3, 2, 6, 85, 13, 10, "thumbnail_hxd"},
                    PageCase{"NoSkip", 4, 1, 9, 100, 9, 9, "thumbnail_hxe"},
                    PageCase{"CommonPictures", 6, 1, 4, 134, 4, 8, "thumbnail_cmn"}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(Gallery, ClosedThumbnailsShowTheClosedPictureAndTheirCounts) {
  Unlock("ev_hxa_01");
  Unlock("ev_hxa_03");
  Open(0, 0);
  const GalleryState& g = game().gallery;
  EXPECT_EQ(g.thumbCount, 9u);
  EXPECT_EQ(g.thumbUnlocked[0], 1u);
  EXPECT_EQ(Counter(0), "02/05");
  EXPECT_STREQ(g.variantNames[0][0], "ev_hxa_01");
  EXPECT_STREQ(g.variantNames[0][1], "ev_hxa_03");
  EXPECT_STREQ(g.variantNames[0][2], "");
  for (int i = 1; i < 9; ++i) {
    EXPECT_EQ(g.thumbUnlocked[i], 0u);
    EXPECT_EQ(SourceOf(game(), 64 + i), Sheet(0, 259, 96, 72)) << i;
    EXPECT_EQ(Counter(i).substr(0, 3), "00/") << i;
  }
  // A tap on a closed thumbnail highlights nothing.
  Tap(ThumbPoint(4));
  EXPECT_EQ(g.cursor, kNone);
  Tap(ThumbPoint(0));
  EXPECT_EQ(g.cursor, 0u);
  EXPECT_EQ(SourceOf(game(), 64), Cell(0, 10, 144));
}

TEST_F(Gallery, KeysPassOverClosedThumbnailsAndTheShownGroupsTab) {
  Unlock("ev_hxa_01");
  Unlock("ev_hxb_01");  // another group: does not open anything here
  game().AddNameToList(0, "ev_hxa_004a");
  Open(0, 0);
  const GalleryState& g = game().gallery;
  auto press = [&](int button) {
    run_->PressFrame(button);
    return g.cursor;
  };
  EXPECT_EQ(press(kButtonDown), 0u);
  EXPECT_EQ(press(kButtonDown), 4u);
  EXPECT_EQ(press(kButtonDown), 10u);  // tab 0 is the shown group's
  EXPECT_EQ(SourceOf(game(), 21), Sheet(353, 169 + 33, 175, 31));
  EXPECT_EQ(SourceOf(game(), 20), Sheet(177, 169, 175, 31));
  EXPECT_EQ(press(kButtonUp), 4u);
  EXPECT_EQ(SourceOf(game(), 21), Sheet(1, 169 + 33, 175, 31));
  EXPECT_EQ(press(kButtonUp), 0u);
  EXPECT_EQ(press(kButtonUp), kBack);  // from the first entry to the back button
  EXPECT_EQ(SourceOf(game(), 11), Sheet(0, 32, 112, 32));
  EXPECT_EQ(press(kButtonDown), 0u);
  EXPECT_EQ(SourceOf(game(), 11), Sheet(0, 0, 112, 32));
  // The shown group's tab takes no tap; another group's does.
  Tap(TabPoint(0));
  EXPECT_EQ(g.cursor, kNone);
  EXPECT_EQ(SourceOf(game(), 20), Sheet(177, 169, 175, 31));
  DoubleTap(TabPoint(1));
  EXPECT_EQ(game().CG_MODE_CHAR, 1u);
  EXPECT_EQ(game().CG_MODE_PAGE, 0u);
  EXPECT_EQ(g.cursor, kNone);
  EXPECT_EQ(SourceOf(game(), 21), Sheet(177, 169 + 33, 175, 31));
  EXPECT_EQ(SourceOf(game(), 20), Sheet(1, 169, 175, 31));
  EXPECT_NE(ImageName(13).find("thumbnail_hxb"), std::string::npos);
  EXPECT_EQ(g.thumbUnlocked[0], 1u);  // ev_hxb_01
}

TEST_F(Gallery, ArrowsWrapAroundTheGroupsPages) {
  Open(0, 0);
  DoubleTap(kLeftArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 2u);
  EXPECT_EQ(game().gallery.thumbCount, 6u);
  EXPECT_EQ(game().gallery.cursor, kNone);
  EXPECT_EQ(SourceOf(game(), 12), Sheet(112, 0, 72, 40));  // rebuilt in its normal look
  DoubleTap(kRightArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 0u);
  DoubleTap(kRightArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 1u);
  // A two-page group: right from its last page is its first; left from the first its last.
  DoubleTap(TabPoint(5));
  DoubleTap(kRightArrow);
  DoubleTap(kRightArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 0u);
  DoubleTap(kLeftArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 1u);
  // The keys reach the arrows too: C acts on the highlighted one.
  run_->PressFrame(kButtonUp);
  run_->PressFrame(kButtonUp);
  ASSERT_EQ(game().gallery.cursor, kRight);
  run_->PressFrame(kButtonC);
  EXPECT_EQ(game().CG_MODE_PAGE, 0u);
}

TEST_F(Gallery, APageThatTheGroupDoesNotHaveOpensItsFirstPage) {
  Open(1, 2);  // group 1 has two pages
  EXPECT_EQ(game().CG_MODE_PAGE, 0u);
  EXPECT_EQ(game().gallery.page, 0u);
  DoubleTap(kRightArrow);
  EXPECT_EQ(game().CG_MODE_PAGE, 1u);
  EXPECT_EQ(game().gallery.thumbCount, 7u);
}

// A thumbnail whose table rows are given by the test: five variants, three seen.
const CgTableRow kFiveVariants[] = {
    {0, 0, "ev_hxa_03"}, {0, 0, "never_seen_1"}, {0, 0, "ev_hxa_01"}, {0, 0, "never_seen_2"},
    {0, 0, "ev_hxb_01"}, {1, 0, "ev_hxa_02"},    {-1, 0, ""},
};

TEST_F(Gallery, FullViewShowsTheSeenVariantsInTableOrderThenThePage) {
  game().gallery.table = kFiveVariants;
  for (const char* name : {"ev_hxb_01", "ev_hxa_01", "ev_hxa_03"}) Unlock(name);
  Open(0, 0);
  EXPECT_EQ(game().gallery.thumbCount, 2u);  // number 2 is not in this table: the page ends
  EXPECT_EQ(Counter(0), "03/05");
  DoubleTap(ThumbPoint(0));
  ASSERT_EQ(game().subState, 20u);
  std::vector<std::string> shown;
  for (int guard = 0; guard < 10 && game().subState != 1; ++guard) {
    run_->Frame();
    if (game().subState != 21) break;
    ASSERT_NE(game().sprites[6], nullptr);
    EXPECT_EQ(game().sprites[6]->priority, 16);
    shown.push_back(ImageName(6));
    if (shown.size() % 2 == 1) {
      run_->PressFrame(kButtonC);
    } else {
      Tap(ThumbPoint(4));  // a tap anywhere goes on
    }
  }
  run_->Frame();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(shown[0].find("ev_hxa_03"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("ev_hxa_01"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("ev_hxb_01"), std::string::npos) << shown[2];
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().sprites[6], nullptr);
  EXPECT_EQ(game().images[6], nullptr);
  EXPECT_EQ(game().gallery.cursor, 0u);  // the page is still there, highlight and all
  EXPECT_EQ(game().errorBits, 0u);

  // A leaves the view at once.
  DoubleTap(ThumbPoint(0));
  run_->Frame();
  ASSERT_EQ(game().subState, 21u);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().sprites[6], nullptr);
}

TEST_F(Gallery, ATallPictureScrollsDownToItsEndAndNoFurther) {
  Unlock("ev_hxa_02");
  Open(0, 0);
  DoubleTap(ThumbPoint(1));
  run_->Frame();
  ASSERT_EQ(game().subState, 21u);
  const GalleryState& g = game().gallery;
  EXPECT_EQ(g.viewWidth, 800u);
  EXPECT_EQ(g.viewHeight, 1200u);
  const std::uint32_t top = run_->Pixel(400, 20);
  auto hold = [&](int button, int frames) {
    for (int f = 0; f < frames; ++f) {
      run_->Hold(button);
      run_->Frame();
    }
  };
  hold(kButtonDown, 10);
  EXPECT_EQ(g.viewY, -160);
  hold(kButtonDown, 40);
  EXPECT_EQ(g.viewY, -600);
  EXPECT_EQ(game().sprites[6]->virtualY, -600 * 1000);
  // The picture's lower half is on screen now: its sky's top is gone.
  EXPECT_FALSE(game_test::Near(run_->Pixel(400, 20), top, 4));
  hold(kButtonLeft, 5);
  hold(kButtonRight, 5);
  EXPECT_EQ(g.viewX, 0);
  EXPECT_EQ(game().sprites[6]->virtualX, 0);
  hold(kButtonUp, 3);
  EXPECT_EQ(g.viewY, -552);
  hold(kButtonUp, 50);
  EXPECT_EQ(g.viewY, 0);
  EXPECT_EQ(game().subState, 21u);  // holding keys never leaves the view
}

TEST_F(Gallery, BackGoesToTheTitlesExtrasAndTheGalleryReopensWhereItWas) {
  run_->DoubleTap(400, 300);  // the extras page
  run_->DoubleTap(400, 224);  // gallery
  run_->Frames(2);
  ASSERT_EQ(game().mode, MODE_CG);
  ASSERT_EQ(game().subState, 1u);
  DoubleTap(TabPoint(2));
  DoubleTap(kLeftArrow);
  ASSERT_EQ(game().CG_MODE_CHAR, 2u);
  ASSERT_EQ(game().CG_MODE_PAGE, 2u);
  DoubleTap(kBackButton);
  ASSERT_TRUE(run_->ToTitleMenu());
  EXPECT_EQ(game().title.page, 1u);
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(game().errorBits, 0u);

  // The group and page are settings: written to kestrel.cfg and read back at the next start.
  ASSERT_EQ(game().SaveSettings(), 1u);
  ASSERT_EQ(IniFlush(), 1u);
  std::ifstream in(std::string(std::getenv("KESTREL_PROGRAM_DIR")) + "/kestrel.cfg");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("CG_MODE_CHAR=2"), std::string::npos);
  EXPECT_NE(text.str().find("CG_MODE_PAGE=2"), std::string::npos);
  game().CG_MODE_CHAR = game().CG_MODE_PAGE = 0;
  game().ReadSettings(nullptr);
  EXPECT_EQ(game().CG_MODE_CHAR, 2u);
  EXPECT_EQ(game().CG_MODE_PAGE, 2u);

  run_->DoubleTap(400, 224);
  run_->Frames(2);
  ASSERT_EQ(game().mode, MODE_CG);
  EXPECT_EQ(game().gallery.group, 2u);
  EXPECT_EQ(game().gallery.page, 2u);
  EXPECT_EQ(SourceOf(game(), 22), Sheet(177, 169 + 66, 175, 31));
}

// Names that do not fit the view's table and variants past the ninth are counted but never
// overrun the names kept for the full view.
TEST_F(Gallery, OverlongNamesAndATenthVariantAreCountedButNotKept) {
  static const std::string kLong = "ev_" + std::string(40, 'x');
  static const std::string kNames[11] = {"v01", "v02", "v03", "v04", "v05", "v06",
                                         "v07", "v08", "v09", "v10", "v11"};
  static CgTableRow rows[14];
  rows[0] = {0, 0, kLong.c_str()};
  for (int v = 0; v < 11; ++v) rows[1 + v] = {0, 0, kNames[v].c_str()};
  rows[12] = {1, 0, "ev_hxa_02"};
  rows[13] = {-1, 0, ""};
  game().gallery.table = rows;
  Unlock(kLong.c_str());
  for (const std::string& name : kNames) Unlock(name.c_str());
  Open(0, 0);
  const GalleryState& g = game().gallery;
  EXPECT_EQ(g.variantsUnlocked[0], 12u);
  EXPECT_EQ(g.variantsTotal[0], 12u);
  EXPECT_EQ(Counter(0), "12/12");
  for (std::uint32_t v = 0; v < kGalleryVariants; ++v) {
    EXPECT_EQ(std::string(g.variantNames[0][v]), kNames[v]) << v;
  }
  EXPECT_STREQ(g.variantNames[1][0], "");  // the next thumbnail's names are untouched
  // The view stops after the ninth kept name even if its variant count is pushed further.
  game().gallery.viewThumb = 0;
  game().gallery.viewVariant = kGalleryVariants;
  game().subState = 20;
  run_->Frame();
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(Gallery, AFullViewPictureThatCannotBeLoadedSetsTheErrorWord) {
  game().gallery.table = kFiveVariants;
  Unlock("never_seen_1");
  Open(0, 0);
  DoubleTap(ThumbPoint(0));
  run_->Frame();
  EXPECT_NE(game().errorBits & kErrorPictureLoad, 0u);
  game().errorBits = 0;  // the harness ends here rather than the program
}

// The scenario's event picture opens its thumbnail: the name the stage records is the one the
// table holds.
class GalleryAfterAScene : public gallery_test::ExtrasTest {};

TEST_F(GalleryAfterAScene, AnEventPictureShownInAScriptOpensItsThumbnail) {
  StartPlayer("gallery-scene", {{"t", "event_picture \"bg\\\\ev_hxc_01\"\nwait 1\nend\n"}});
  ASSERT_TRUE(run_->StartScript("t"));
  run_->Frames(3);
  ASSERT_EQ(game().errorBits, 0u);
  game().CG_MODE_CHAR = 2;
  game().CG_MODE_PAGE = 0;
  game().mode = MODE_CG;
  game().subState = 0;
  run_->Frame();
  EXPECT_EQ(game().gallery.thumbUnlocked[0], 1u);
  EXPECT_STREQ(game().gallery.variantNames[0][0], "ev_hxc_01");
  for (int i = 1; i < 9; ++i) EXPECT_EQ(game().gallery.thumbUnlocked[i], 0u) << i;
  run_->DoubleTap(368, 160);
  run_->Frame();
  ASSERT_EQ(game().subState, 21u);
  EXPECT_EQ(game().gallery.viewWidth, 800u);
  EXPECT_EQ(game().gallery.viewHeight, 600u);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST(GalleryTable, RowsAreSortedGroupedAndEnded) {
  const CgTableRow* rows = CgTable();
  std::uint32_t count = 0;
  std::uint32_t placeholders = 0;
  std::int32_t last = -1;
  for (; rows[count].number != -1; ++count) {
    const CgTableRow& row = rows[count];
    ASSERT_GE(row.number, last) << count;
    last = row.number;
    ASSERT_LT(row.group, kCgGroups);
    const CgGroupLayout& layout = *CgGroup(row.group);
    EXPECT_GE(static_cast<std::uint32_t>(row.number), layout.base) << count;
    EXPECT_LE(static_cast<std::uint32_t>(row.number), layout.lastNumber) << count;
    EXPECT_LT(std::strlen(row.name), kGalleryNameSize) << row.name;
    if (row.name[0] == '\0') ++placeholders;
  }
  EXPECT_EQ(count, kCgTableRows);
  EXPECT_EQ(last, 137);
  EXPECT_EQ(placeholders, 30u);
  // The placeholders are the numbers no page shows.
  for (int n : {10, 17, 31, 32, 50, 57, 80, 84, 99, 117, 129, 133}) {
    const CgTableRow* row = rows;
    while (row->number != n) ++row;
    EXPECT_STREQ(row->name, "") << n;
    EXPECT_NE(row[1].number, n) << n;  // one row only
  }
  // Every number a page shows has named rows; group ranges meet end to end.
  for (std::uint32_t g = 0; g < kCgGroups; ++g) {
    const CgGroupLayout& layout = *CgGroup(g);
    if (g > 0) EXPECT_EQ(layout.base, CgGroup(g - 1)->lastNumber + 1);
    for (std::uint32_t p = 0; p < layout.pages; ++p) {
      for (std::uint32_t i = 0; i < layout.thumbs[p]; ++i) {
        const std::int32_t n = static_cast<std::int32_t>(layout.base + 9 * p + i);
        const CgTableRow* row = rows;
        while (row->number != -1 && row->number != n) ++row;
        ASSERT_EQ(row->number, n);
        EXPECT_STRNE(row->name, "") << n;
        EXPECT_EQ(row->group, g) << n;
      }
    }
  }
  EXPECT_EQ(CgGroup(7), nullptr);
  EXPECT_EQ(CgGroupPages(7), 1u);
}

TEST(GalleryTable, TheSampleScenesPicturesAreVariantsOfTheirThumbnails) {
  struct Expected {
    int number;
    const char* name;
  };
  for (const Expected& e :
       {Expected{0, "ev_hxa_01"}, Expected{0, "ev_hxa_03"}, Expected{1, "ev_hxa_02"},
        Expected{24, "ev_hxb_01"}, Expected{40, "ev_hxc_01"}, Expected{67, "ev_hxd_01"},
        Expected{91, "ev_hxe_01"}, Expected{109, "ev_hxf_01"}, Expected{125, "ev_sxk_01"},
        Expected{126, "ev_sxl_01"}}) {
    bool found = false;
    for (const CgTableRow* row = CgTable(); row->number != -1; ++row) {
      if (std::strcmp(row->name, e.name) == 0) {
        found = true;
        EXPECT_EQ(row->number, e.number) << e.name;
      }
    }
    EXPECT_TRUE(found) << e.name;
  }
}

}  // namespace
