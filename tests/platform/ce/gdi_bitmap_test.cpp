// DIB sections, fills, block copies and the lifetime rules of GDI handles.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/device_context.h"
#include "tests/platform/ce/gdi_test_support.h"

namespace {

// Draws into memory bitmaps through the GDI calls and checks the result in the pixel memory itself
// or by counting the lit pixels of a one-bit canvas. The first tests settle how sections are laid
// out and which descriptions are refused, the next ones how block copies clip, and the last one
// who keeps a handle alive. A bitmap must be selected into a context before anything can be drawn
// on it, and the live object counts must return to their starting values once all is released.
TEST(GdiBitmap, OneBitSectionIsTopDownMostSignificantBitFirst) {
  MonoCanvas canvas(40, 3);
  ASSERT_NE(canvas.bits(), nullptr);
  EXPECT_EQ(canvas.InkCount(), 0);  // a new section is black
  RECT one{1, 0, 2, 1};
  FillRect(canvas.dc(), &one, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // A rectangle's right and bottom edges are exclusive, so only pixel (1, 0) is set. Pixel 0 is
  // bit 0x80 of the first byte, which makes pixel 1 bit 0x40.
  EXPECT_EQ(canvas.bits()[0], 0x40);
  RECT row2{0, 2, 40, 3};
  FillRect(canvas.dc(), &row2, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Rows are padded to 4-byte multiples: 40 pixels take 8 bytes, only 5 of them pixels.
  const std::uint8_t expected[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  // Row 2 starts at byte 2 * 8 = 16. The three padding bytes must stay zero: a fill touches pixels
  // only.
  EXPECT_EQ(std::memcmp(canvas.bits() + 16, expected, 8), 0);
  // A grey brush maps to the nearer palette entry.
  RECT all{0, 0, 40, 3};
  FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
  // Dark grey is 64 of 255 and goes to black, which also wipes the row lit above. Light grey is
  // 192 and goes to white, lighting all 40 * 3 = 120 pixels.
  EXPECT_EQ(canvas.InkCount(), 0);
  FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  EXPECT_EQ(canvas.InkCount(), 120);
}

struct BadHeader {
  const char* what;
  LONG width;
  LONG height;
  WORD planes;
  WORD bitCount;
  DWORD compression;
};

TEST(GdiBitmap, RefusesDescriptionsItCannotHonour) {
  // The huge case would need 12,500 bytes a row and 1.25 billion in all, and its pixel count of 10
  // billion doesn't fit in 32 bits.
  const BadHeader cases[] = {
      {"zero width", 0, 8, 1, 1, BI_RGB},       {"zero height", 8, 0, 1, 1, BI_RGB},
      {"negative width", -8, 8, 1, 1, BI_RGB},  {"huge", 100000, 100000, 1, 1, BI_RGB},
      {"two planes", 8, 8, 2, 1, BI_RGB},       {"3 bits", 8, 8, 1, 3, BI_RGB},
      {"compressed", 8, 8, 1, 8, 1 /* RLE8 */}, {"masks on 8 bits", 8, 8, 1, 8, BI_BITFIELDS},
  };
  for (const BadHeader& c : cases) {
    MonoDib info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = c.width;
    info.header.biHeight = c.height;
    info.header.biPlanes = c.planes;
    info.header.biBitCount = c.bitCount;
    info.header.biCompression = c.compression;
    // Starts as a non-null value so that the check below can tell whether a refused call really
    // cleared it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                               nullptr, 0),
              nullptr)
        << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
  }
  // Without a description the call must fail cleanly even though there is no place to store the
  // pixel pointer.
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(GdiBitmap, SixteenBitSectionWithMasksTakesRgb565) {
  // With BI_BITFIELDS the three channel masks (red, green, blue) directly follow the header, where
  // a palette would otherwise be.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 4;
  // A negative height means top-down rows, so index 0 below is the top left pixel.
  info.header.biHeight = -2;
  info.header.biPlanes = 1;
  info.header.biBitCount = 16;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0xF800;
  info.masks[1] = 0x07E0;
  info.masks[2] = 0x001F;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
  RECT first{0, 0, 1, 1};
  RECT last{3, 1, 4, 2};
  FillRect(dc, &first, red);
  FillRect(dc, &last, teal);
  auto* pixels = static_cast<std::uint16_t*>(bits);
  EXPECT_EQ(pixels[0], 0xF800);
  // Pixel (3, 1) is index 1 * 4 + 3 = 7, as a row of four 16-bit pixels needs no padding. Green
  // 128 keeps 6 bits (32) and blue 128 keeps 5 (16), giving 0x0410.
  EXPECT_EQ(pixels[7], (0x80 >> 2) << 5 | (0x80 >> 3));
  // The old bitmap goes back in first, so the context no longer holds the section when both are
  // deleted.
  SelectObject(dc, old);
  DeleteObject(red);
  DeleteObject(teal);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(GdiBitmap, BitBltCopiesBetweenMemoryContextsAndClips) {
  MonoCanvas from(16, 16);
  MonoCanvas to(16, 16);
  RECT block{2, 2, 6, 6};
  FillRect(from.dc(), &block, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(BitBlt(to.dc(), 10, 10, 16, 16, from.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(to.InkCount(), 16);  // the block, at (12..15, 12..15): inside the target
  EXPECT_TRUE(to.Ink(12, 12));
  EXPECT_TRUE(to.Ink(15, 15));
  EXPECT_TRUE(BitBlt(to.dc(), 0, 0, 16, 16, nullptr, 0, 0, WHITENESS));
  EXPECT_EQ(to.InkCount(), 256);
  // Only the part from (0, 0) to (3, 3) lies on the canvas, so 16 pixels turn black.
  EXPECT_TRUE(BitBlt(to.dc(), -4, -4, 8, 8, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(to.InkCount(), 256 - 16);
  EXPECT_FALSE(BitBlt(to.dc(), 0, 0, 4, 4, from.dc(), 0, 0, 0x00EE0086 /* SRCPAINT */));
}

// Sizes and positions at the ends of the int range: only what lies inside both bitmaps is
// visited, so these return at once, and nothing wraps around onto the bitmaps.
TEST(GdiBitmap, BitBltWithExtremeSizesAndPositionsCopiesOnlyTheOverlap) {
  MonoCanvas from(16, 16);
  RECT block{2, 2, 6, 6};
  FillRect(from.dc(), &block, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  struct Case {
    int x, y, width, height, sourceX, sourceY;
    int ink;
  };
  // In the second case the right edge is INT_MIN + INT_MAX = -1, still left of the canvas. In the
  // third, x + width doesn't fit in an int. In the last, target (0, 0) takes source (2, 2), so the
  // whole block lands at 0 to 3 and all 16 pixels arrive.
  const Case cases[] = {
      {0, 0, INT_MAX, INT_MAX, 0, 0, 16},     {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0},
      {INT_MAX - 2, 0, INT_MAX, 16, 0, 0, 0}, {0, 0, 16, 16, INT_MAX - 2, INT_MIN, 0},
      {-2, -2, INT_MAX, INT_MAX, 0, 0, 16},
  };
  for (const Case& c : cases) {
    MonoCanvas to(16, 16);
    EXPECT_TRUE(
        BitBlt(to.dc(), c.x, c.y, c.width, c.height, from.dc(), c.sourceX, c.sourceY, SRCCOPY));
    EXPECT_EQ(to.InkCount(), c.ink) << c.x << "," << c.y;
  }
  MonoCanvas to(16, 16);
  EXPECT_TRUE(BitBlt(to.dc(), INT_MAX - 2, 0, 100, 16, nullptr, 0, 0, WHITENESS));
  EXPECT_TRUE(BitBlt(to.dc(), 14, 14, INT_MAX, INT_MAX, nullptr, 0, 0, WHITENESS));
  // The first fill lies wholly outside and adds nothing; the second leaves the 2 by 2 corner from
  // (14, 14) to (15, 15).
  EXPECT_EQ(to.InkCount(), 4);
}

TEST(GdiHandles, SelectionRulesAndLifetimes) {
  // Counts are compared with their values at the start, as other objects may already be alive. The
  // inner block ends the canvas's life before the second look.
  int baseline = HostLiveGdiObjectCount();
  int dcBaseline = HostLiveDcCount();
  {
    MonoCanvas canvas(8, 8);
    // A bitmap lives in one memory context at a time, and never in a screen context.
    HDC other = CreateCompatibleDC(canvas.dc());
    // The canvas already holds this bitmap in its own context, so a second one is refused.
    EXPECT_EQ(SelectObject(other, canvas.bitmap()), nullptr);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(SelectObject(screen, canvas.bitmap()), nullptr);
    ReleaseDC(nullptr, screen);
    DeleteDC(other);

    // Deleting a selected bitmap keeps it usable until the context lets go of it.
    EXPECT_TRUE(DeleteObject(canvas.bitmap()));
    RECT r{0, 0, 8, 8};
    FillRect(canvas.dc(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(canvas.InkCount(), 64);
    EXPECT_FALSE(DeleteObject(canvas.bitmap()));  // already deleted
  }
  // The bitmap deleted while selected must be gone by now too: its release was put off, not
  // dropped.
  EXPECT_EQ(HostLiveGdiObjectCount(), baseline);
  EXPECT_EQ(HostLiveDcCount(), dcBaseline);

  // Stock objects survive deletion; made-up handles are refused.
  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  // Deleting a stock object reports success but does nothing, so the same handle comes back.
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  EXPECT_EQ(GetStockObject(9999), nullptr);
  // A real object at a valid address that GDI didn't create: handles must be recognised, not just
  // be non-null.
  HostGdiObject fake;
  EXPECT_FALSE(DeleteObject(&fake));
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, &fake), nullptr);
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  // The setters return the previous value. OPAQUE here shows that the refused mode 7 changed
  // nothing.
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0u);
  EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
  DeleteDC(dc);
  // A deleted context's handle is refused from then on, and each call reports it with its own
  // failure value.
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
}

}  // namespace
