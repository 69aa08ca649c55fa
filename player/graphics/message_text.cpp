// The message text engine: layout of Shift-JIS text into glyph cells, typing at the reader's
// speed, and smoothed drawing of the cells through the GDI glyph bitmap.
#include "player/graphics/message_text.h"

#include <algorithm>
#include <cstring>

#include "common/sjis_string.h"
#include "platform/ce/coredll.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/blitters.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"
#include "player/system/glyph_bitmap.h"
#include "player/system/input_state.h"
#include "player/system/settings.h"

namespace {

constexpr int kDefaultFontSize = 24;
constexpr int kLineStartInset = 16;     // pixels from the box origin to the first line
constexpr int kRubySizeUnits = 14;      // ruby characters, in 800x600 units
constexpr int kEmphasisSizeUnits = 28;  // emphasis dots
constexpr int kEmphasisLift = 4;        // pixels the dots stand higher than ruby
constexpr int kMaxFactor = 4;           // smoothing level 3 renders at four times the size
// Glyph coverage for the back buffer runs from 0 to this value. A pixel at the top of the range is
// written outright, and one between is blended.
constexpr int kFullCoverage = 63;
constexpr std::uint16_t kShadowColour = 0x0000;

// Double-byte codes as the cells hold them: lead byte low, trail byte high.
constexpr std::uint16_t Code(std::uint8_t lead, std::uint8_t trail) {
  return static_cast<std::uint16_t>(lead | (trail << 8));
}
constexpr std::uint16_t kRubyOpen = Code(0x81, 0x6F);     // "｛"
constexpr std::uint16_t kRubySplit = Code(0x81, 0x5E);    // "／"
constexpr std::uint16_t kRubyClose = Code(0x81, 0x70);    // "｝"
constexpr std::uint16_t kEmphasisDot = Code(0x81, 0x45);  // "・"
constexpr std::uint16_t kComma = Code(0x81, 0x41);        // "、"
constexpr std::uint16_t kFullStop = Code(0x81, 0x42);     // "。"
constexpr std::uint16_t kCloseQuote = Code(0x81, 0x76);   // "」"

// Script positions, sizes and spacings are cut to this many units either way: far outside any
// screen, and small enough that the layout's sums and its x1000 origins stay inside an int.
constexpr int kUnitLimit = 1000000;
// The pen moves by whole cells for as long as a text lasts; it stops here instead of overflowing.
constexpr long long kPenLimit = 1000000000;

int ClampUnits(int value) { return std::clamp(value, -kUnitLimit, kUnitLimit); }

int ClampPen(long long value) { return static_cast<int>(std::clamp(value, -kPenLimit, kPenLimit)); }

// Multiplies before dividing, in 64 bits, so no precision is lost early: 14 units on a 640-pixel
// screen with a virtual width of 800 give 8960 / 800 = 11 pixels. With a virtual width of zero the
// clamped value passes through unscaled instead of dividing by zero.
int ScaleX(int value) {
  value = ClampUnits(value);
  std::uint32_t virtualWidth = GetVirtualWidth();
  if (virtualWidth == 0) return value;
  return static_cast<int>(static_cast<long long>(value) * GetScreenWidth() / virtualWidth);
}

int ScaleY(int value) {
  value = ClampUnits(value);
  std::uint32_t virtualHeight = GetVirtualHeight();
  if (virtualHeight == 0) return value;
  return static_cast<int>(static_cast<long long>(value) * GetScreenHeight() / virtualHeight);
}

// Cell edges are 16-bit. Saturating keeps a far-off cell far off, where plain narrowing could wrap
// it back onto the screen.
std::int16_t ToShort(long value) {
  return static_cast<std::int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

// The next character at p: its code and byte length. A lead byte directly before the
// terminator stands alone, so the terminator is never taken into a character.
int NextCharacter(const char* p, std::uint16_t* code) {
  auto lead = static_cast<std::uint8_t>(p[0]);
  if (IsSjisLeadByte(lead) && p[1] != '\0') {
    *code = Code(lead, static_cast<std::uint8_t>(p[1]));
    return 2;
  }
  *code = lead;
  return 1;
}

// Red is in the lowest byte here, the GDI order used by the cells' colours: 0x0000FF becomes
// 0xF800.
std::uint16_t ColourRefTo565(std::uint32_t colour) {
  std::uint32_t r = colour & 0xFF;
  std::uint32_t g = (colour >> 8) & 0xFF;
  std::uint32_t b = (colour >> 16) & 0xFF;
  return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Red is in the highest of the three bytes here, so the same 0x0000FF is blue and becomes 0x001F.
// The two converters must not be swapped.
std::uint16_t Rgb24To565(std::uint32_t colour) {
  return static_cast<std::uint16_t>((((colour >> 16) & 0xF8) << 8) | (((colour >> 8) & 0xFC) << 3) |
                                    ((colour & 0xFF) >> 3));
}

int ClampFactor(int factor) { return std::clamp(factor, 1, kMaxFactor); }

// The largest factor that keeps the rendered glyph inside the glyph bitmap.
int FittingFactor(int sizePx, int factor) {
  factor = ClampFactor(factor);
  while (factor > 1 && sizePx * factor > CMessageText::kGlyphSide) --factor;
  return factor;
}

// How many of the f x f glyph bitmap pixels behind output pixel (i, j) are set: the coverage
// of a glyph rendered at f times its size.
int SetBitsBehind(const std::uint8_t* glyphBits, int i, int j, int f) {
  int bits = 0;
  for (int y = 0; y < f; ++y) {
    const std::uint8_t* row = glyphBits + (j * f + y) * CMessageText::kGlyphStride;
    for (int x = 0; x < f; ++x) {
      int column = i * f + x;
      // The bitmap has one bit per pixel with the leftmost pixel in the top bit: column 10 is in
      // byte 1, shifted down by 5. The sum therefore runs from 0 to f * f.
      bits += (row[column >> 3] >> (7 - (column & 7))) & 1;
    }
  }
  return bits;
}

}  // namespace

// The three glyph handles must be null before Restart runs, because it reads them to decide
// whether a bitmap has to be made or freed.
CMessageText::CMessageText() : glyphBits(nullptr), glyphBitmap(nullptr), glyphDc(nullptr) {
  Restart();
}

// Puts the object back to its first state but keeps a complete glyph bitmap. With no text set,
// Layout reports itself finished at once.
void CMessageText::Restart() {
  for (GlyphCell& cell : cells) cell = GlyphCell{};
  hiddenByReader = 0;
  shown = 0;
  backlogView = 0;
  backlogIndex = -1;
  cellCount = 0;
  startClock = GetClock();
  lineStartX = 0;
  lineStartY = 0;
  spacingX = 0;
  spacingY = 0;
  penX = 0;
  penY = 0;
  fontSize = kDefaultFontSize;
  charsPerLine = 24;
  column = 0;
  originX = 0;
  originY = 0;
  boxWidth = 0;
  boxHeight = 0;
  textColour = 0x00FFFFFF;
  readPos = 0;
  text = nullptr;
  instant = 0;
  backlog.Clear();
  cursor = nullptr;
  ruby = RubyState{};
  linesLimit = 0;
  // Every glyph is drawn into a cleared part of the bitmap, and every draw selects its own
  // font and colours into the DC: a bitmap kept from before holds nothing that shows.
  if (glyphBitmap == nullptr || glyphDc == nullptr) {
    // Reached with at most one of the pair present. The DC goes before the bitmap, so the bitmap
    // is not deleted while that DC could still have it selected.
    if (glyphDc) DeleteDC(glyphDc);
    if (glyphBitmap) DeleteObject(glyphBitmap);
    glyphDc = nullptr;
    glyphBitmap = nullptr;
    glyphBits = nullptr;
    CreateGlyphBitmap();
  }
}

CMessageText::~CMessageText() {
  if (glyphDc) DeleteDC(glyphDc);
  if (glyphBitmap) DeleteObject(glyphBitmap);
  backlog.Clear();
}

int CMessageText::CreateGlyphBitmap() {
  // The leading :: is required; without it the name would find this member function instead of the
  // free one.
  return ::CreateGlyphBitmap(kGlyphSide, &glyphBitmap, &glyphBits, &glyphDc);
}

// Origins are kept in thousandths of a pixel, while the pen and line start are whole pixels. With
// x = 100 scaled to 80, originX is 80000 and lineStartX is 96, since the inset is added unscaled.
// Spacing and font size return to their defaults, so set them after this call; the cells already
// laid out stay.
void CMessageText::SetLayout(int x, int y, int w, int h) {
  originX = ScaleX(x) * 1000;
  originY = ScaleY(y) * 1000;
  boxWidth = ScaleX(w);
  boxHeight = ScaleY(h);
  lineStartX = originX / 1000 + kLineStartInset;
  lineStartY = originY / 1000 + kLineStartInset;
  penX = lineStartX;
  penY = lineStartY;
  spacingX = 0;
  spacingY = 0;
  fontSize = kDefaultFontSize;
  column = 0;
  shown = 0;
  hiddenByReader = 0;
  backlogView = 0;
  backlogIndex = -1;
  // The shared font is made again only when another height holds it (a face change remakes it
  // at once).
  if (MsgFontHeight() != kDefaultFontSize || MsgFontCurrent() == nullptr) {
    MsgFontCreate(kDefaultFontSize, MsgFontWeightIndex());
  }
  instant = 0;
}

// The position is relative to the box set by SetLayout and replaces the default inset, so
// SetLayout has to come first.
void CMessageText::SetOrigin(int x, int y) {
  lineStartX = originX / 1000 + ScaleX(x);
  lineStartY = originY / 1000 + ScaleY(y);
  penX = lineStartX;
  penY = lineStartY;
  // A new origin starts a new text: the name line's characters must not shorten the message's
  // first line.
  column = 0;
}

// Draw recognises the name line of an old page by comparing cell tops with this value. It matches
// only cells laid out after SetOrigin was given the same vertical offset, as both use the same
// sum.
int CMessageText::NameLineTop() const { return originY / 1000 + ScaleY(kNameLineOffsetY); }

void CMessageText::SetSpacing(int x, int y) {
  spacingX = ScaleX(x);
  spacingY = ScaleY(y);
}

void CMessageText::SetFontSize(int size) { fontSize = size; }

void CMessageText::SetLimits(int characters, int lines) {
  charsPerLine = characters;
  linesLimit = lines;
}

// Keeps the pointer and copies nothing, so the string must stay alive and unchanged for as long as
// Layout reads it. Pen and cells are left alone: new text continues where the last one stopped
// unless Clear and SetOrigin are called. Restarting the clock makes the first character wait its
// full delay.
void CMessageText::SetText(const char* string) {
  text = string;
  cursor = string;
  readPos = 0;
  ruby = RubyState{};
  startClock = GetClock();
}

// Dropping the count to zero is what empties the page, as AddCell then refills from the first
// cell. The pen does not move.
void CMessageText::Clear() {
  for (GlyphCell& cell : cells) {
    if (cell.used) {
      cell.used = 0;
      cell.drawState = 0;
    }
  }
  cellCount = 0;
}

void CMessageText::Show(int flag) {
  shown = flag != 0;
  hiddenByReader = 0;
  if (shown) {
    // Drawing a cell clears its mark, so a page that is shown again must have them all set or Draw
    // would skip what it drew before.
    for (GlyphCell& cell : cells) cell.drawState = 1;
  }
}

int CMessageText::SetAllDirty(int flag) {
  if (!shown) return 0;
  // Only the value 1 marks the cells; any other value cancels their pending redraw.
  for (GlyphCell& cell : cells) cell.drawState = flag == 1 ? 1 : 0;
  return 1;
}

// The horizontal scale serves for both directions, so cells stay square even when the two screen
// scales differ.
int CMessageText::CellSizePx() const { return ScaleX(fontSize); }

void CMessageText::LineBreak() {
  penX = lineStartX;
  penY = ClampPen(static_cast<long long>(penY) + CellSizePx() + spacingY);
  column = 0;
}

// Appends one cell and adds its area to the dirty regions. When the page is full nothing is
// recorded, but Layout still moves the pen and reads on, so the text reaches its end.
void CMessageText::AddCell(std::uint16_t code, int sizePx, int left, int top, CRegionList* dirty) {
  // A page holds 160 cells; what a longer text would add is dropped.
  if (cellCount >= static_cast<std::uint32_t>(kMaxCells)) return;
  GlyphCell& cell = cells[cellCount];
  cell.used = 1;
  cell.drawState = 1;
  cell.code = code;
  // A negative size is stored as zero, which DrawCells skips.
  cell.sizePx = static_cast<std::uint32_t>(std::max(sizePx, 0));
  cell.colour = textColour;
  cell.left = ToShort(left);
  cell.top = ToShort(top);
  // The extra pixel makes room for the shadow, which is painted one pixel right and down. A
  // 24-pixel cell at 96 gets a right edge of 121, and the dirty rectangle below reaches one
  // further.
  cell.right = ToShort(static_cast<long>(left) + sizePx + 1);
  cell.bottom = ToShort(static_cast<long>(top) + sizePx + 1);
  if (dirty) {
    RECT rect{cell.left, cell.top, cell.right + 1, cell.bottom + 1};
    dirty->AddRect(&rect, 0);
  }
  ++cellCount;
}

// At "｛": reads the reading up to "／" and leaves the cursor on the base text.
void CMessageText::BeginRuby() {
  ruby = RubyState{};
  ruby.active = 1;
  ruby.baseStartX = penX;
  ruby.sizeUnits = kRubySizeUnits;
  ruby.rubyY = penY - ScaleX(kRubySizeUnits);
  while (*cursor != '\0') {
    std::uint16_t code = 0;
    int length = NextCharacter(cursor, &code);
    cursor += length;
    if (code == kRubySplit) break;
    // A reading that begins with the dot marks emphasis: its characters are larger and stand a
    // little higher. A dot later in the reading changes nothing.
    if (ruby.rubyCount == 0 && code == kEmphasisDot) {
      ruby.sizeUnits = kEmphasisSizeUnits;
      ruby.rubyY = penY - ScaleX(kRubySizeUnits) - kEmphasisLift;
    }
    // Characters beyond the limit are still consumed, so the cursor reaches the split mark, but
    // they are not kept.
    if (ruby.rubyCount < static_cast<std::uint32_t>(kMaxRuby)) ruby.codes[ruby.rubyCount++] = code;
  }
}

// At "｝": the reading becomes cells over the base text, spread over it when it is narrower,
// centred over it when wider.
void CMessageText::LayOutRuby(CRegionList* dirty) {
  // A closing bracket with no opening one before it is dropped without effect.
  if (!ruby.active) return;
  int count = static_cast<int>(ruby.rubyCount);
  if (count > 0) {
    long long r = ScaleX(ruby.sizeUnits);
    // The base text has one spacing fewer than it has characters, so the trailing one is taken
    // off.
    long long base = static_cast<long long>(CellSizePx() + spacingX) * ruby.baseCount - spacingX;
    long long width = r * count;
    long long position;  // 1/1024 pixels
    long long step;
    if (width <= base) {
      // Each reading character gets the same gap on both sides. Two 24-pixel base cells without
      // spacing are 48 wide; three 14-pixel characters take 42, so the gap is 1 pixel, the step
      // 16, and they start at 1, 17 and 33. Fixed point keeps rounding from adding up along the
      // row.
      long long gap = ((base - width) << 10) / (2 * count);
      position = (static_cast<long long>(ruby.baseStartX) << 10) + gap;
      step = 2 * gap + (r << 10);
    } else {
      // Half the excess hangs out on each side: four 14-pixel characters over a 48-pixel base
      // start 4 pixels to its left.
      position = (static_cast<long long>(ruby.baseStartX) << 10) - (((width - base) << 10) / 2);
      step = r << 10;
    }
    for (int i = 0; i < count; ++i) {
      AddCell(ruby.codes[i], static_cast<int>(r), static_cast<int>(position >> 10), ruby.rubyY,
              dirty);
      position += step;
    }
  }
  ruby = RubyState{};
}

// Types as many characters as the clock allows and returns 0 while one is still waiting, 1 when
// the text is finished or none is set. It is meant to be called repeatedly and resumes from
// readPos, with the pen, column and ruby state carried over in members.
int CMessageText::Layout(SystemSettings* settings, InputState* input, CRegionList* dirty,
                         int speedPercent, std::uint32_t unused) {
  if (!text) return 1;
  cursor = text + readPos;
  bool rushed = false;  // a tap or press asked for the rest of the page at once
  for (;;) {
    auto byte = static_cast<std::uint8_t>(*cursor);
    if (byte == '\0') {
      readPos = static_cast<std::uint32_t>(cursor - text);
      return 1;
    }
    if (byte == ' ') {
      ++cursor;
      continue;
    }
    // A backslash byte can also be the second half of a Shift-JIS character. The test holds
    // because the cursor always stands at the start of a character, and NextCharacter takes both
    // bytes together.
    if (byte == '/' || byte == '\\' || byte == '\n') {
      LineBreak();
      ++cursor;
      continue;
    }
    std::uint16_t code = 0;
    int length = NextCharacter(cursor, &code);
    if (code == kRubyOpen) {
      cursor += length;
      BeginRuby();
      continue;
    }
    if (code == kRubyClose) {
      cursor += length;
      LayOutRuby(dirty);
      continue;
    }
    // Tested only once a character is waiting to be typed, so a press that arrives after the end
    // of the text is left for others to read. Moving the counters from 1 to 2 stops the same press
    // from counting as new again.
    if (input && (input->tapLatched || input->counters[kButtonC] == 1 ||
                  input->counters[kButtonRight] == 1)) {
      input->tapLatched = 0;
      input->counters[kButtonC] = 2;
      input->counters[kButtonRight] = 2;
      rushed = true;
    }
    std::uint32_t delay = 0;
    bool skipping = settings && settings->skipLockActive;
    bool leftHeld = input && input->counters[kButtonLeft] != 0;
    if (!instant && !skipping && !leftHeld && !rushed && settings) {
      // The delay is in clock units: level 3 at 100 percent gives 30. Without settings, or with a
      // negative percentage, there is no delay.
      delay =
          MessageSpeedLevel(*settings) * static_cast<std::uint32_t>(std::max(speedPercent, 0)) / 10;
    }
    // Signed difference: the clock wraps.
    if (static_cast<std::int32_t>(GetClock() - (startClock + delay)) < 0) {
      // The cursor has not passed the waiting character, so the next call reads this same one
      // again.
      readPos = static_cast<std::uint32_t>(cursor - text);
      return 0;
    }
    if (ruby.active) ++ruby.baseCount;
    // The comma, full stop and closing quote may hang past the limit so that none of them begins a
    // line. With a limit of 24, the 25th character wraps unless it is one of these.
    if (column >= charsPerLine && code != kComma && code != kFullStop && code != kCloseQuote) {
      LineBreak();
    }
    int sizePx = CellSizePx();
    AddCell(code, sizePx, penX, penY, dirty);
    ++column;
    penX = ClampPen(static_cast<long long>(penX) + sizePx + spacingX);
    // Advancing by the delay rather than to the present time keeps the remainder. With a delay of
    // 30 and 75 units elapsed, two characters appear now and the third is due at 90.
    startClock += delay;
    cursor += length;
  }
}

// Marks cells that touch an area already due for repainting, so the next Draw puts their glyphs
// back over it. Call it after the regions are collected and before Draw.
void CMessageText::MarkDirtyCells(CRegionList* dirty) {
  if (!shown || !dirty) return;
  auto mark = [dirty](GlyphCell& cell) {
    if (dirty->Intersects(cell.left, cell.top, cell.right, cell.bottom)) cell.drawState = 1;
  };
  if (backlogView) {
    std::uint32_t extra = 0;
    std::uint8_t* data = backlog.GetData(backlogIndex, &extra);
    if (!data) return;
    // The stored cell count is limited both by the page size and by the bytes the entry really
    // holds, so a short entry is not read past its end.
    std::uint32_t count = std::min<std::uint32_t>(
        {extra, static_cast<std::uint32_t>(kMaxCells),
         backlog.GetDataSize(backlogIndex) / static_cast<std::uint32_t>(sizeof(GlyphCell))});
    for (std::uint32_t i = 0; i < count; ++i) {
      GlyphCell cell;
      // The page is stored as raw bytes, so each cell is copied out, marked and copied back
      // instead of being accessed in place, which would depend on alignment.
      std::memcpy(&cell, data + i * sizeof(GlyphCell), sizeof cell);
      mark(cell);
      std::memcpy(data + i * sizeof(GlyphCell), &cell, sizeof cell);
    }
    return;
  }
  for (std::uint32_t i = 0; i < cellCount && i < static_cast<std::uint32_t>(kMaxCells); ++i) {
    mark(cells[i]);
  }
}

int CMessageText::Draw(CBackBuffer* backBuffer, int level, int shadow) {
  if (!shown) return 1;
  // Smoothing levels 0 to 3 become render factors 1 to 4.
  int factor = std::clamp(level, 0, 3) + 1;
  if (backlogView) {
    std::uint32_t extra = 0;
    std::uint8_t* data = backlog.GetData(backlogIndex, &extra);
    if (!data) return 1;
    std::uint32_t count = std::min<std::uint32_t>(
        {extra, static_cast<std::uint32_t>(kMaxCells),
         backlog.GetDataSize(backlogIndex) / static_cast<std::uint32_t>(sizeof(GlyphCell))});
    GlyphCell page[kMaxCells];
    std::memcpy(page, data, count * sizeof(GlyphCell));
    const int nameTop = NameLineTop();
    for (std::uint32_t i = 0; i < count; ++i) {
      // The name line keeps its colour; the rest of an old page is grey.
      if (page[i].top != nameTop) page[i].colour = kBacklogGrey;
    }
    DrawCells(backBuffer, page, count, factor, shadow);
    // Writing the page back keeps the cleared draw marks; otherwise every frame would draw the
    // whole old page again and blend its edges over themselves.
    std::memcpy(data, page, count * sizeof(GlyphCell));
    return 1;
  }
  return DrawCells(backBuffer, cells, std::min<std::uint32_t>(cellCount, kMaxCells), factor,
                   shadow);
}

// Draws one character into the top left corner of the glyph bitmap. The caller must already have
// selected the bitmap, a font of height s and white text into the DC. False means there is nothing
// to read back.
bool CMessageText::RenderGlyph(std::uint16_t code, int s) {
  if (!glyphBits || s <= 0) return false;
  s = std::min(s, static_cast<int>(kGlyphSide));
  // Rounds up to whole bytes: 24 pixels need 3 bytes per row, 25 need 4.
  int rowBytes = (s + 7) / 8;
  for (int row = 0; row < s; ++row) std::memset(glyphBits + row * kGlyphStride, 0, rowBytes);
  char bytes[3] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8), 0};
  WCHAR wide[4] = {};
  int units = MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 4);
  // The count includes the terminator, so 1 means that no character came out of the conversion.
  if (units <= 1) return false;
  return ExtTextOutW(glyphDc, 0, 0, 0, nullptr, wide, static_cast<UINT>(units - 1), nullptr) != 0;
}

int CMessageText::DrawCells(CBackBuffer* backBuffer, GlyphCell* cellList, std::uint32_t count,
                            int factor, int shadow) {
  if (!glyphDc || !glyphBits || !cellList) return 1;
  std::uint16_t* pixels = backBuffer ? backBuffer->GetBits() : nullptr;
  int width = backBuffer ? static_cast<int>(backBuffer->GetWidth()) : 0;
  int height = backBuffer ? static_cast<int>(backBuffer->GetHeight()) : 0;
  if (!MsgFontCurrent())
    MsgFontCreate(MsgFontHeight() > 0 ? MsgFontHeight() : kDefaultFontSize, MsgFontWeightIndex());
  HGDIOBJ oldBitmap = SelectObject(glyphDc, glyphBitmap);
  HGDIOBJ oldFont = MsgFontCurrent() ? SelectObject(glyphDc, MsgFontCurrent()) : nullptr;
  SetBkColor(glyphDc, RGB(0, 0, 0));
  SetTextColor(glyphDc, RGB(255, 255, 255));
  SetBkMode(glyphDc, TRANSPARENT);
  std::uint8_t coverage[kGlyphSide * kGlyphSide];
  for (std::uint32_t index = 0; index < count; ++index) {
    GlyphCell& cell = cellList[index];
    if (cell.drawState != 1) continue;
    // The mark is cleared before anything can fail, so a cell that cannot be rendered is not tried
    // again until something marks it.
    cell.drawState = 0;
    int sizePx = std::min(static_cast<int>(cell.sizePx), static_cast<int>(kGlyphSide));
    if (sizePx <= 0) continue;
    // The glyph bitmap bounds the rendered size whatever the smoothing asks for.
    int f = FittingFactor(sizePx, factor);
    int s = sizePx * f;
    // The font is shared by all text objects and is remade only when the height changes. Runs of
    // equal-sized cells reuse it, while ruby among normal text forces a change.
    if (s != MsgFontHeight() || !MsgFontCurrent()) {
      MsgFontCreate(s, MsgFontWeightIndex());
      if (MsgFontCurrent()) SelectObject(glyphDc, MsgFontCurrent());
    }
    if (!RenderGlyph(cell.code, s)) continue;
    for (int j = 0; j < sizePx; ++j) {
      for (int i = 0; i < sizePx; ++i) {
        int bits = SetBitsBehind(glyphBits, i, j, f);
        // Scales the set bits to 0 to 63: at factor 2, three of four bits give 63 * 3 / 4 = 47. At
        // factor 1 a pixel is either 0 or 63. The table is filled once because shadow and glyph
        // both read it.
        coverage[j * sizePx + i] = static_cast<std::uint8_t>(kFullCoverage * bits / (f * f));
      }
    }
    if (!pixels) continue;
    // Everything written is clipped to the back buffer.
    auto paint = [&](int originLeft, int originTop, bool isShadow, std::uint16_t colour) {
      for (int j = 0; j < sizePx; ++j) {
        int y = originTop + j;
        if (y < 0 || y >= height) continue;
        for (int i = 0; i < sizePx; ++i) {
          int x = originLeft + i;
          if (x < 0 || x >= width) continue;
          int c = coverage[j * sizePx + i];
          if (c == 0) continue;
          std::uint16_t& pixel = pixels[static_cast<std::ptrdiff_t>(y) * width + x];
          if (c >= kFullCoverage) {
            pixel = isShadow ? kShadowColour : colour;
          } else {
            pixel =
                Blend565(pixel, isShadow ? kShadowColour : colour, static_cast<std::uint32_t>(c));
          }
        }
      }
    };
    // The shadow goes first so that the glyph covers it where they overlap.
    if (shadow) paint(cell.left + 1, cell.top + 1, true, kShadowColour);
    paint(cell.left, cell.top, false, ColourRefTo565(cell.colour));
  }
  if (oldFont) SelectObject(glyphDc, oldFont);
  SelectObject(glyphDc, oldBitmap);
  return 1;
}

// Draws a single line into an image with its own alpha plane; there is no wrapping and no ruby. A
// font passed in must have been made at the size and factor worked out here, since its height is
// not checked. The result is 1 in every case.
int CMessageText::TextToImage(CImage* image, const char* string, int size, int extraSpacing,
                              std::uint32_t colour, int x, int y, int factor, int shadow,
                              HFONT font) {
  if (!image || !string || !glyphDc || !glyphBits) return 1;
  bool drawable = image->format == kImageRgb565Alpha8 && image->pixels && image->alpha;
  int imageWidth = static_cast<int>(image->width);
  int imageHeight = static_cast<int>(image->height);
  int sizePx = std::min(ScaleX(size), static_cast<int>(kGlyphSide));
  if (sizePx <= 0) return 1;
  int f = FittingFactor(sizePx, factor);
  int s = sizePx * f;
  if (!font && (s != MsgFontHeight() || !MsgFontCurrent())) {
    MsgFontCreate(s, MsgFontWeightIndex());
  }
  HFONT use = font ? font : MsgFontCurrent();
  HGDIOBJ oldBitmap = SelectObject(glyphDc, glyphBitmap);
  HGDIOBJ oldFont = use ? SelectObject(glyphDc, use) : nullptr;
  SetBkColor(glyphDc, RGB(0, 0, 0));
  SetTextColor(glyphDc, RGB(255, 255, 255));
  SetBkMode(glyphDc, TRANSPARENT);
  std::uint16_t ink = Rgb24To565(colour);
  long long penLeft = ScaleX(x);
  int top = ScaleY(y);
  int extra = ScaleX(extraSpacing);
  const char* p = string;
  while (*p != '\0') {
    std::uint16_t code = 0;
    int length = NextCharacter(p, &code);
    p += length;
    // Single-byte characters advance by half a cell: at 24 pixels, 12 against 24.
    int advance = length == 2 ? sizePx : sizePx / 2;
    // Only a glyph that can reach into the image is rendered; the others are stepped over.
    const bool reaches =
        penLeft > -sizePx - 1 && penLeft < imageWidth && top > -sizePx - 1 && top < imageHeight;
    if (drawable && reaches && RenderGlyph(code, s)) {
      auto paint = [&](int originLeft, int originTop, std::uint16_t pixelColour) {
        for (int j = 0; j < sizePx; ++j) {
          int py = originTop + j;
          if (py < 0 || py >= imageHeight) continue;
          for (int i = 0; i < sizePx; ++i) {
            int px = originLeft + i;
            if (px < 0 || px >= imageWidth) continue;
            int c = 255 * SetBitsBehind(glyphBits, i, j, f) / (f * f);
            if (c == 0) continue;
            std::size_t at = static_cast<std::size_t>(py) * image->width + px;
            if (c >= 255) {
              image->pixels[at] = pixelColour;
              image->alpha[at] = 255;
            } else {
              std::uint8_t a = image->alpha[at];
              // Coverage fills part of the transparency that is left, so alpha can grow but not
              // pass 255. From 0, a coverage of 191 gives (255 * 191) >> 8 = 190; an opaque pixel
              // stays at 255.
              image->alpha[at] = static_cast<std::uint8_t>(a + (((255 - a) * c) >> 8));
              image->pixels[at] =
                  Blend565(image->pixels[at], pixelColour, static_cast<std::uint32_t>(c >> 2));
            }
          }
        }
      };
      const int left = static_cast<int>(penLeft);
      if (shadow) paint(left + 1, top + 1, 0x0000);
      paint(left, top, ink);
    }
    penLeft = ClampPen(penLeft + advance + extra);
  }
  if (oldFont) SelectObject(glyphDc, oldFont);
  SelectObject(glyphDc, oldBitmap);
  return 1;
}

int CMessageText::DrawTextToImage(CBackBuffer* backBuffer, CImage* image, const char* string,
                                  int size, int extraSpacing, std::uint32_t unused,
                                  std::uint32_t colour, int x, int y, int factor, int shadow) {
  return TextToImage(image, string, size, extraSpacing, colour, x, y, factor, shadow, nullptr);
}

// Uses a font of its own, made and deleted within the call, so the shared font keeps its height
// and face. Unlike DrawTextToImage, it takes a smoothing level from 0 to 3 rather than a factor.
int CMessageText::DrawTextToImageFixed(CBackBuffer* backBuffer, CImage* image, const char* string,
                                       int size, int extraSpacing, std::uint32_t unused,
                                       std::uint32_t colour, int x, int y, int level, int shadow,
                                       int weightIndex) {
  int sizePx = std::min(ScaleX(size), static_cast<int>(kGlyphSide));
  int f = FittingFactor(std::max(sizePx, 1), std::clamp(level, 0, 3) + 1);
  HFONT font = MsgFontCreateFixed(sizePx * f, weightIndex);
  if (!font) return 1;
  // Passing the factor already fitted makes TextToImage arrive at the same one, so its glyph size
  // agrees with the font created above.
  TextToImage(image, string, size, extraSpacing, colour, x, y, f, shadow, font);
  DeleteObject(font);
  return 1;
}
