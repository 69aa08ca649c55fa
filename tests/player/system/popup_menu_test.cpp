// The popup menu on the headless handheld at 640x480 and 320x240: its header and panel in screen
// memory, keys and stylus, thumbnails shown and taken away, the picture under it given back
// pixel for pixel, and its limits (long captions, the deepest path, a level taller than the
// screen, no screen, no memory for the copy under it, ids that name no item).
#include "player/system/popup_menu.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/sjis_string.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/sound/decoder_library.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/input_state.h"
#include "player/system/menu_tree.h"

namespace {

struct ScreenCase {
  const char* name;
  HostPanelKind panel;
  int width;
  int height;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Top-level indexes of the tree.
constexpr int kLoadItem = 0;
constexpr int kSaveItem = 1;
constexpr int kSeparatorItem = 4;
constexpr int kSettingsItem = 6;
constexpr int kQuitItem = 13;

std::uint16_t Pattern(int x, int y) {
  return static_cast<std::uint16_t>((x * 7 + y * 131) ^ (x << 9) ^ 0x5A5A);
}

// A 16-bit bottom-up BMP of w x h whose stored row r, column c holds Colour(r, c).
std::uint16_t IconColour(int row, int column) {
  return static_cast<std::uint16_t>(0x8000 | (row << 7) | column);
}
std::vector<std::uint8_t> MakeBmp(int w, int h, int bitsPerPixel = 16) {
  const int stride = (w * 2 + 3) & ~3;
  std::vector<std::uint8_t> bmp(54 + static_cast<std::size_t>(stride) * h, 0);
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  bmp[26] = 1;
  bmp[28] = static_cast<std::uint8_t>(bitsPerPixel);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const std::uint16_t v = IconColour(r, c);
      bmp[54 + r * stride + c * 2] = static_cast<std::uint8_t>(v);
      bmp[54 + r * stride + c * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  return bmp;
}

class PopupMenuScreen : public testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    const ScreenCase& c = GetParam();
    W = c.width;
    H = c.height;
    HostTestResetDevice(c.panel);
    AudioSelectSink("null");
    SetScreenWidth(static_cast<std::uint32_t>(W));
    SetScreenHeight(static_cast<std::uint32_t>(H));
    SetOutputRate(22050);
    SetOggVersionText("");
    const SYSTEMTIME time{2026, 3, 3, 4, 5, 6, 7, 0};
    HostSetLocalTime(&time);
    const HostTestStatus status{57, false, 100u << 20, 25u << 20, 512u << 20, 20u << 20};
    HostTestSetStatus(&status);
    menu = std::make_unique<CPopupMenu>();
    BuildMenuTree(menu.get(), nullptr);
    // As at start-up on the title: nothing saved, saving greyed.
    const std::uint32_t none[15] = {};
    menu->SetSaveSlotItems(menu_id::kLoadSlot, menu_id::kSaveSlot, none, -1);
    menu->SetQuickSlotItems(menu_id::kQuickLoad, none, -1);
    menu->EnableSaveLoad(nullptr, nullptr, 1, 0);
    PaintPattern();
    input = InputState{};
    DrainMessages();
  }
  void TearDown() override {
    menu.reset();
    HostTestSetStatus(nullptr);
    HostSetLocalTime(nullptr);
    SetOggVersionText("");
  }

  void PaintPattern() {
    GXDisplayProperties d{};
    FrameBufferGetProperties(&d);
    auto* screen = static_cast<std::uint8_t*>(FrameBufferBeginDraw());
    ASSERT_NE(screen, nullptr);
    for (int x = 0; x < W; ++x)
      for (int y = 0; y < H; ++y) {
        const std::uint16_t p = Pattern(x, y);
        std::memcpy(screen + (W - 1 - x) * d.cbyPitch + y * d.cbxPitch, &p, 2);
      }
    FrameBufferEndDraw();
  }
  std::uint16_t At(int x, int y) {
    if (shot_.empty()) Shoot();
    return shot_[static_cast<std::size_t>(y) * W + x];
  }
  void Shoot() {
    int w = 0;
    int h = 0;
    HostTestReadScreen(&shot_, &w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
  }
  // Pixels that differ from the pattern.
  int Changed() {
    Shoot();
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += At(x, y) != Pattern(x, y) ? 1 : 0;
    return n;
  }
  void DrainMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The WM_COMMAND ids posted since the last call.
  std::vector<std::uint32_t> Posted() {
    std::vector<std::uint32_t> ids;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_COMMAND) ids.push_back(LOWORD(msg.wParam));
    }
    return ids;
  }

  std::uint32_t Press(InputButton button) {
    input.counters[button] = 1;
    const std::uint32_t open = menu->HandleInput(nullptr, &input);
    shot_.clear();
    return open;
  }
  // Stylus at a landscape point: down (tap latched), held, or released there.
  enum class Pen { kDown, kHeld, kRelease };
  std::uint32_t Stylus(int x, int y, Pen pen) {
    input.tapX = x;
    input.tapY = y;
    input.tapLatched = pen == Pen::kDown ? 1 : 0;
    input.penDown = pen == Pen::kRelease ? 0 : 1;
    input.releaseLatched = pen == Pen::kRelease ? 1 : 0;
    const std::uint32_t open = menu->HandleInput(nullptr, &input);
    shot_.clear();
    return open;
  }
  static int RowY(int index) { return 34 + 13 * index + 6; }

  int W = 0;
  int H = 0;
  std::unique_ptr<CPopupMenu> menu;
  InputState input{};
  std::vector<std::uint16_t> shot_;
};

TEST_P(PopupMenuScreen, OpensWithHeaderAndTopLevelOverThePicture) {
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_EQ(menu->IsOpen(), 1u);
  EXPECT_EQ(menu->Open(nullptr), 0u) << "already open";

  char status[CPopupMenu::kLineSize];
  char path[CPopupMenu::kLineSize];
  menu->FormatStatusLine(status);
  menu->FormatPathLine(path);
  // Memory and storage only on the wide screen: 25 MB free of 100 (75% used), 20 MB of store.
  EXPECT_STREQ(status, W >= 640 ? "[2026-03-04 05:06][57%][25MB(75%)][20MB]"
                                : "[2026-03-04 05:06][57%]");
  EXPECT_STREQ(path, "[\xC4\xAF\xCC\xDF]");

  const int w = static_cast<int>(menu->PanelWidth());
  const int h = static_cast<int>(menu->PanelHeight());
  EXPECT_EQ(h, 14 * 13 + 40);
  EXPECT_EQ(w, static_cast<int>(std::strlen(status) + 2) * 6);
  // Frame, etched line, the arrow of "ﾛｰﾄﾞ", the greyed arrow of "ｾｰﾌﾞ", and the picture
  // around the panel untouched.
  EXPECT_EQ(At(0, 0), 0xD699);
  EXPECT_EQ(At(1, 1), 0xFFFF);
  EXPECT_EQ(At(1, h - 3), 0xFFFF);
  EXPECT_EQ(At(w - 2, 5), 0x4208);
  EXPECT_EQ(At(w - 1, 5), 0x0000);
  EXPECT_EQ(At(5, h - 1), 0x0000);
  EXPECT_EQ(At(w - 1, h - 1), 0xD699);
  EXPECT_EQ(At(10, 29), 0x8410);
  EXPECT_EQ(At(10, 30), 0xFFFF);
  EXPECT_EQ(At(w - 9, 34 + 6), 0x0000);
  EXPECT_EQ(At(w - 9, 47 + 6), 0x8410);
  EXPECT_EQ(At(w - 8, 47 + 10), 0xFFFF);
  EXPECT_EQ(At(20, 34 + kSeparatorItem * 13 + 6), 0x8410);
  EXPECT_EQ(At(20, 34 + kSeparatorItem * 13 + 7), 0xFFFF);
  EXPECT_EQ(At(w, 5), Pattern(w, 5));
  EXPECT_EQ(At(5, h), Pattern(5, h));
  EXPECT_EQ(At(W - 1, H - 1), Pattern(W - 1, H - 1));
  // Some text was drawn in the header.
  int ink = 0;
  for (int x = 6; x < w - 6; ++x)
    for (int y = 4; y < 28; ++y) ink += At(x, y) == 0x0000 ? 1 : 0;
  EXPECT_GT(ink, 50);
}

TEST_P(PopupMenuScreen, PathLineShowsDecoderAndRateOnlyOnTheWideTopLevel) {
  SetOggVersionText("Xiph 1.3.7 (2020)");
  SetOutputRate(44100);
  ASSERT_EQ(menu->Open(nullptr), 1u);
  char path[CPopupMenu::kLineSize];
  menu->FormatPathLine(path);
  EXPECT_STREQ(path, W >= 640 ? "[\xC4\xAF\xCC\xDF] [Quendrel.ovl Xiph 1.3.7 ][44.10kHz]"
                              : "[\xC4\xAF\xCC\xDF]");
  Press(kButtonDown);  // "ﾛｰﾄﾞ"
  Press(kButtonRight);
  menu->FormatPathLine(path);
  EXPECT_STREQ(path, "[\xC4\xAF\xCC\xDF]->[\xDB\xB0\xC4\xDE]");
}

TEST_P(PopupMenuScreen, BatteryWithoutPercentageShows255) {
  const HostTestStatus status{-1, true, 100u << 20, 25u << 20, 512u << 20, 20u << 20};
  HostTestSetStatus(&status);
  char text[CPopupMenu::kLineSize];
  menu->FormatStatusLine(text);
  EXPECT_NE(std::strstr(text, "[255%]"), nullptr) << text;
}

TEST_P(PopupMenuScreen, ClosingGivesBackThePictureExactly) {
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_GT(Changed(), 1000);
  for (int n = 0; n < 4; ++n) Press(kButtonUp);  // "ｼｽﾃﾑ音声" after "終了", "ｼｽﾃﾑ休止", "ﾀｲﾄﾙに戻る"
  ASSERT_EQ(menu->Selected(), 8);
  Press(kButtonRight);
  Press(kButtonDown);
  Press(kButtonLeft);
  EXPECT_EQ(menu->Depth(), 0u);
  EXPECT_EQ(Press(kButtonB), 0u);
  EXPECT_EQ(menu->IsOpen(), 0u);
  EXPECT_EQ(Changed(), 0);
  EXPECT_TRUE(Posted().empty());
}

TEST_P(PopupMenuScreen, ButtonsMoveSkipWrapAndChoose) {
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_EQ(menu->Selected(), -1);
  Press(kButtonRight);  // nothing highlighted: nothing happens
  EXPECT_EQ(menu->IsOpen(), 1u);
  Press(kButtonUp);  // from nothing: the last selectable item
  EXPECT_EQ(menu->Selected(), kQuitItem);
  Press(kButtonDown);  // wraps to the first
  EXPECT_EQ(menu->Selected(), kLoadItem);
  Press(kButtonDown);  // the greyed "ｾｰﾌﾞ" is skipped
  EXPECT_EQ(menu->Selected(), 2);
  Press(kButtonUp);
  EXPECT_EQ(menu->Selected(), kLoadItem);
  EXPECT_EQ(At(20, RowY(kLoadItem) - 5), 0x0010) << "highlight bar";

  // Into a level whose items are all greyed: UP and DOWN find nothing.
  Press(kButtonDown);
  Press(kButtonRight);  // "ｸｲｯｸｾｰﾌﾞのﾛｰﾄﾞ"
  EXPECT_EQ(menu->Depth(), 1u);
  Press(kButtonDown);
  Press(kButtonUp);
  EXPECT_EQ(menu->Selected(), -1);
  // Back: the item that led here is highlighted again.
  Press(kButtonA);
  EXPECT_EQ(menu->Depth(), 0u);
  EXPECT_EQ(menu->Selected(), 2);
  // C on a submenu item closes without a command.
  EXPECT_EQ(Press(kButtonC), 0u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Changed(), 0);

  // RIGHT on a highlighted command closes the menu and posts it.
  ASSERT_EQ(menu->Open(nullptr), 1u);
  Press(kButtonUp);
  EXPECT_EQ(Press(kButtonRight), 0u);
  EXPECT_EQ(Posted(), std::vector<std::uint32_t>{menu_id::kQuit});
  EXPECT_EQ(Changed(), 0);

  // LEFT at the top level closes.
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_EQ(Press(kButtonLeft), 0u);
  EXPECT_TRUE(Posted().empty());
}

TEST_P(PopupMenuScreen, StylusHighlightsOnTouchAndActsOnRelease) {
  ASSERT_EQ(menu->Open(nullptr), 1u);
  const int w = static_cast<int>(menu->PanelWidth());
  const int h = static_cast<int>(menu->PanelHeight());
  Stylus(30, RowY(kLoadItem), Pen::kDown);
  EXPECT_EQ(menu->Selected(), kLoadItem);
  Stylus(30, RowY(2), Pen::kHeld);
  EXPECT_EQ(menu->Selected(), 2);
  // Onto the greyed item, a separator, the margin and below the last item: nothing chosen.
  struct Miss {
    int x;
    int y;
  };
  for (const Miss m : {Miss{30, RowY(kSaveItem)}, Miss{30, RowY(kSeparatorItem)},
                       Miss{5, RowY(kLoadItem)}, Miss{w - 6, RowY(kLoadItem)},
                       Miss{30, h - 2}}) {
    EXPECT_EQ(Stylus(m.x, m.y, Pen::kRelease), 1u) << m.x << "," << m.y;
    EXPECT_EQ(menu->Selected(), -1);
    EXPECT_EQ(menu->Depth(), 0u);
  }
  // A release on a submenu enters it; on the header goes back; at the top closes.
  Stylus(30, RowY(kSettingsItem), Pen::kDown);
  Stylus(30, RowY(kSettingsItem), Pen::kRelease);
  EXPECT_EQ(menu->Depth(), 1u);
  Stylus(30, 10, Pen::kRelease);
  EXPECT_EQ(menu->Depth(), 0u);
  EXPECT_EQ(Stylus(30, 10, Pen::kRelease), 0u);
  EXPECT_EQ(Changed(), 0);

  // A release on an enabled command posts it; a release right of the panel closes.
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_EQ(Stylus(30, RowY(kQuitItem), Pen::kRelease), 0u);
  EXPECT_EQ(Posted(), std::vector<std::uint32_t>{menu_id::kQuit});
  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_EQ(Stylus(w + 1, 5, Pen::kRelease), 0u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Changed(), 0);
}

TEST_P(PopupMenuScreen, HitTestKeepsToTheItemsOfTheLevel) {
  ASSERT_EQ(menu->Open(nullptr), 1u);
  const int w = static_cast<int>(menu->PanelWidth());
  const int h = static_cast<int>(menu->PanelHeight());
  struct Hit {
    int x;
    int y;
    int expected;
  };
  const Hit hits[] = {
      {11, 34, 0},          {w - 12, 46, 0},    {w - 11, 40, kHitPanel},
      {10, 40, kHitPanel},  {30, 32, kHitHeader}, {30, 33, kHitPanel},
      {30, 34 + 13 * 13, kQuitItem}, {30, 34 + 13 * 14, kHitPanel}, {30, h + 1, kHitOutside},
      {w + 1, 40, kHitOutside},      {30, 2000, kHitOutside},       {30, -5, kHitHeader},
  };
  for (const Hit& hit : hits) {
    EXPECT_EQ(menu->HitTest(hit.x, hit.y), hit.expected) << hit.x << "," << hit.y;
  }
}

TEST_P(PopupMenuScreen, SaveSlotThumbnailShownAndTakenAway) {
  const int iw = W * 160 / 800;
  const int ih = H * 120 / 600;
  const std::vector<std::uint8_t> bmp = MakeBmp(iw, ih);
  menu->SetItemIcon(nullptr, menu_id::kSaveSlot, bmp.data(), static_cast<std::uint32_t>(bmp.size()));
  ASSERT_NE(menu->Item(menu_id::kSaveSlot)->flags & kMenuHasIcon, 0u);
  menu->EnableSaveLoad(nullptr, nullptr, 1, 1);
  ASSERT_EQ(menu->Open(nullptr), 1u);
  Stylus(30, RowY(kSaveItem), Pen::kRelease);
  ASSERT_EQ(menu->Depth(), 1u);
  Press(kButtonDown);
  ASSERT_EQ(menu->Selected(), 0);
  // Upright at the top-right corner: the last stored row at the top, the first at the bottom.
  EXPECT_EQ(At(W - iw, 0), IconColour(ih - 1, 0));
  EXPECT_EQ(At(W - 1, ih - 1), IconColour(0, iw - 1));
  EXPECT_EQ(At(W - 1 - iw, 3), 0xFFFF);
  EXPECT_EQ(At(W - 1, ih), 0x630C);
  EXPECT_EQ(At(W - 1, ih + 1), 0x0000);
  // Moving on puts the picture back there.
  Press(kButtonDown);
  for (int x = W - 1 - iw; x < W; ++x)
    for (int y = 0; y < ih + 2; ++y) ASSERT_EQ(At(x, y), Pattern(x, y)) << x << "," << y;
  Press(kButtonUp);
  EXPECT_EQ(At(W - iw, 0), IconColour(ih - 1, 0));
  Press(kButtonB);
  EXPECT_EQ(Changed(), 0);
}

TEST_P(PopupMenuScreen, ThumbnailFromTopDownPixelsIsShownUpright) {
  const int iw = 6;
  const int ih = 4;
  std::vector<std::uint16_t> topDown(iw * ih);
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) topDown[y * iw + x] = static_cast<std::uint16_t>(0x4000 + y * 16 + x);
  menu->SetItemThumbnail(nullptr, menu_id::kLoadSlot, topDown.data(), iw, ih);
  menu->EnableItem(menu_id::kLoadSlot);
  ASSERT_EQ(menu->Open(nullptr), 1u);
  Press(kButtonDown);
  Press(kButtonRight);
  Press(kButtonDown);
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) EXPECT_EQ(At(W - iw + x, y), topDown[y * iw + x]) << x << "," << y;
  Press(kButtonB);
  EXPECT_EQ(Changed(), 0);
  menu->SetItemThumbnail(nullptr, menu_id::kLoadSlot, topDown.data(), W, 4);
  EXPECT_EQ(menu->Item(menu_id::kLoadSlot)->icon, nullptr);
}

TEST_P(PopupMenuScreen, ThumbnailsThatCannotBeShownAreRefused) {
  std::vector<std::uint8_t> good = MakeBmp(8, 6);
  struct BadBmp {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<BadBmp> cases;
  cases.push_back({"short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 54)});
  cases.push_back({"24-bit", MakeBmp(8, 6, 24)});
  cases.push_back({"wider than the screen", MakeBmp(W, 4)});
  cases.push_back({"taller than the screen", MakeBmp(4, H - 1)});
  std::vector<std::uint8_t> magic = good;
  magic[0] = 'X';
  cases.push_back({"not BM", magic});
  std::vector<std::uint8_t> huge = good;
  huge[18] = huge[19] = huge[20] = 0xFF;
  huge[21] = 0x7F;
  cases.push_back({"width 2^31", huge});
  for (const BadBmp& c : cases) {
    menu->SetItemIcon(nullptr, menu_id::kSaveSlot, good.data(), static_cast<std::uint32_t>(good.size()));
    ASSERT_NE(menu->Item(menu_id::kSaveSlot)->icon, nullptr);
    menu->SetItemIcon(nullptr, menu_id::kSaveSlot, c.bytes.data(),
                      static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_EQ(menu->Item(menu_id::kSaveSlot)->icon, nullptr) << c.what;
    EXPECT_EQ(menu->Item(menu_id::kSaveSlot)->flags & kMenuHasIcon, 0u) << c.what;
  }
}

TEST_P(PopupMenuScreen, LongCaptionsAreCutAtCharactersAndThePanelToTheScreen) {
  // 200 bytes of double-byte characters after one single byte: any cut at an even byte count
  // would leave a lone lead byte.
  std::string caption = "A";
  for (int i = 0; i < 100; ++i) caption += "\x82\xA0";
  MenuNode* top = menu->NewNode(nullptr, 0);
  const int sub = menu->AddItem(top, 0, kMenuSubmenu, caption.c_str());
  MenuNode* level = menu->NewNode(top, sub);
  menu->AddItem(level, 41000, kMenuCommand, caption.c_str());
  const MenuItem* item = menu->Item(41000);
  ASSERT_NE(item, nullptr);
  const std::size_t length = std::strlen(item->text);
  EXPECT_EQ(length, 95u);
  EXPECT_EQ(std::string(item->text), caption.substr(0, 95));

  ASSERT_EQ(menu->Open(nullptr), 1u);
  EXPECT_LE(static_cast<int>(menu->PanelWidth()), W);
  Press(kButtonDown);
  Press(kButtonRight);
  ASSERT_EQ(menu->Depth(), 1u);
  const char* title = menu->LevelTitle(1);
  EXPECT_EQ(std::strlen(title), 63u);
  EXPECT_EQ(std::string(title), caption.substr(0, 63));
  char path[CPopupMenu::kLineSize];
  menu->FormatPathLine(path);
  EXPECT_EQ(std::string(path), std::string("[\xC4\xAF\xCC\xDF]->[") + title + "]");
  EXPECT_LE(static_cast<int>(menu->PanelWidth()), W);
  Press(kButtonDown);
  Press(kButtonB);
  EXPECT_EQ(Changed(), 0);
}

TEST_P(PopupMenuScreen, DoesNotOpenWithoutScreenMemory) {
  HostTestRecords().rawFrameBufferMissing = true;
  EXPECT_EQ(menu->Open(nullptr), 0u);
  EXPECT_EQ(menu->IsOpen(), 0u);
  input.counters[kButtonB] = 1;
  EXPECT_EQ(menu->HandleInput(nullptr, &input), 0u);
  HostTestRecords().rawFrameBufferMissing = false;
  EXPECT_EQ(Changed(), 0);
}

// The sanitizers' allocators reserve and abort on their own terms: no address-space limit there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
#else
constexpr bool kPlainAllocator = true;
#endif

TEST_P(PopupMenuScreen, DoesNotOpenWithoutMemoryForTheCopyUnderIt) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer's allocator does not return NULL";
  // Fill what an address-space limit leaves with blocks smaller than the copy, so that no block
  // of a whole screen can be had while the menu opens.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  std::string status;
  {
    std::ifstream in("/proc/self/statm");
    std::getline(in, status);
  }
  const rlim_t used = std::strtoull(status.c_str(), nullptr, 10) * sysconf(_SC_PAGESIZE);
  rlimit tight = before;
  tight.rlim_cur = used + (16u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  std::vector<void*> hog;
  hog.reserve(4096);
  const std::size_t piece = static_cast<std::size_t>(W) * H;  // half a screen copy
  while (hog.size() < hog.capacity()) {
    void* block = std::malloc(piece);
    if (block == nullptr) break;
    hog.push_back(block);
  }
  const std::uint32_t opened = menu->Open(nullptr);
  for (void* block : hog) std::free(block);
  setrlimit(RLIMIT_AS, &before);
  ASSERT_LT(hog.size(), hog.capacity()) << "the limit never bit";
  EXPECT_EQ(opened, 0u);
  EXPECT_EQ(menu->IsOpen(), 0u);
  EXPECT_EQ(Changed(), 0);
  // With memory again it opens.
  EXPECT_EQ(menu->Open(nullptr), 1u);
  Press(kButtonB);
  EXPECT_EQ(Changed(), 0);
}

TEST_P(PopupMenuScreen, DeepestPathAndTallestLevelStayInTheirBuffersAndOnTheScreen) {
  // Nine levels, each entered through a 95-byte caption of double-byte characters, the eighth
  // holding 20 items: more than a 320x240 screen can show.
  std::string caption = "A";
  for (int i = 0; i < 47; ++i) caption += "\x82\xA0";
  MenuNode* level = menu->NewNode(nullptr, 0);
  for (int depth = 0; depth < 9; ++depth) {
    const int item = menu->AddItem(level, 0, kMenuSubmenu, caption.c_str());
    if (depth == 7) {
      for (int i = 1; i < kMenuMaxItems; ++i) menu->AddItem(level, 41000 + i, kMenuCommand, "x");
    }
    level = menu->NewNode(level, item);
  }
  ASSERT_EQ(menu->Open(nullptr), 1u);
  for (int depth = 1; depth <= 7; ++depth) {
    Press(kButtonDown);
    EXPECT_EQ(Press(kButtonRight), 1u);
    ASSERT_EQ(menu->Depth(), static_cast<std::uint32_t>(depth));
    EXPECT_LE(static_cast<int>(menu->PanelWidth()), W);
    EXPECT_LE(static_cast<int>(menu->PanelHeight()), H);
  }
  EXPECT_EQ(menu->Current()->count, static_cast<std::uint32_t>(kMenuMaxItems));
  std::string expected = "[\xC4\xAF\xCC\xDF]";
  for (int depth = 1; depth <= 7; ++depth) expected += "->[" + caption.substr(0, 63) + "]";
  char path[CPopupMenu::kLineSize];
  menu->FormatPathLine(path);
  EXPECT_EQ(std::string(path), expected);
  // The last item, below the bottom of the small screen, can be highlighted and left again.
  Press(kButtonUp);
  EXPECT_EQ(menu->Selected(), kMenuMaxItems - 1);
  Press(kButtonDown);
  EXPECT_EQ(menu->Selected(), 0);
  // An eighth level is not entered: RIGHT on its item closes the menu without a command.
  EXPECT_EQ(Press(kButtonRight), 0u);
  EXPECT_EQ(menu->Depth(), 7u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Changed(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PopupMenuScreen,
    testing::Values(ScreenCase{"Vga640x480", HostPanelKind::kPortrait480x640, 640, 480},
                    ScreenCase{"Qvga320x240", HostPanelKind::kPortrait240x320, 320, 240},
                    ScreenCase{"LandscapePanel640x480", HostPanelKind::kLandscape640x480, 640,
                               480}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

TEST(PopupMenuTree, FontCaptionsWalkCharacters) {
  struct FontCase {
    const char* what;
    std::string name;
    std::size_t expected;
  };
  const std::string pairs12(24, '\x82');  // 0x82 0x82 ... : twelve double-byte characters
  const FontCase cases[] = {
      {"short", "Gothic", 6},
      // 23 single bytes, then a double-byte character at the 24th byte: 25 bytes.
      {"lead byte at 24", std::string(23, 'a') + "\x82\xA0" + "bcdef", 25},
      // The 24th byte has a lead byte's value but is the second byte of a pair: 24 bytes.
      {"trail byte at 24", std::string(22, 'a') + "\x82\x82" + "bcdef", 24},
      {"twelve pairs", pairs12 + "xyz", 24},
      {"exactly 24", std::string(24, 'z'), 24},
  };
  for (const FontCase& c : cases) {
    char out[32];
    FontCaption(c.name.c_str(), out);
    EXPECT_EQ(std::strlen(out), c.expected) << c.what;
    EXPECT_EQ(std::string(out), c.name.substr(0, c.expected)) << c.what;
  }
}

// Every item's caption, type, id, flags and thumbnail, depth first.
std::string TreeText(const MenuNode* node) {
  std::string text;
  if (node == nullptr) return text;
  for (std::uint32_t i = 0; i < node->count; ++i) {
    const MenuItem& item = node->items[i];
    text += std::string(item.text) + "|" + std::to_string(item.type) + "|" +
            std::to_string(item.id) + "|" + std::to_string(item.flags) + "|" +
            std::to_string(item.icon != nullptr) + "\n" + TreeText(item.submenu);
  }
  return text;
}

TEST(PopupMenuTree, IdsAndIndexesThatNameNoItemChangeNothing) {
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  SetScreenWidth(640);
  SetScreenHeight(480);
  CPopupMenu menu;
  BuildMenuTree(&menu, nullptr);
  const std::string before = TreeText(menu.Root());
  const std::uint16_t pixels[4] = {1, 2, 3, 4};
  std::vector<std::uint8_t> bmp(54 + 8, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[18] = 2;
  bmp[22] = 2;
  bmp[28] = 16;
  for (const std::uint32_t id : {1u, 40006u, 40329u, 65535u}) {
    menu.SetChecked(nullptr, id, kMenuChecked);
    menu.SetEnabled(nullptr, id, 0);
    menu.EnableItem(id);
    menu.SetItemText(nullptr, id, "changed");
    menu.SetItemIcon(nullptr, id, bmp.data(), static_cast<std::uint32_t>(bmp.size()));
    menu.SetItemThumbnail(nullptr, id, pixels, 2, 2);
  }
  const std::uint32_t count = menu.Root()->count;
  for (const std::uint32_t index : {count, static_cast<std::uint32_t>(kMenuMaxItems), 99u}) {
    menu.SetChecked(nullptr, index, kMenuByIndex | kMenuChecked);
    menu.SetEnabled(nullptr, index, kMenuByIndex);
  }
  EXPECT_EQ(TreeText(menu.Root()), before);
}

}  // namespace
