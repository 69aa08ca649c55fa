// The message text engine: lays Shift-JIS text out into glyph cells in the message window,
// reveals them at the reader's typing speed, and draws them smoothed into the back buffer. It
// also keeps the backlog of earlier pages and draws text into images for the game screens.
#pragma once

#include <cstdint>

#include "platform/ce/coredll_gdi.h"
#include "player/graphics/backlog.h"

class CBackBuffer;
class CImage;
class CRegionList;
struct InputState;
struct SystemSettings;

// One laid-out character. Pages are copied into the backlog as raw cell arrays, so the layout
// (24 bytes, 3840 for a page) is part of the backlog's contract.
struct GlyphCell {
  std::uint32_t used;       // 1 when the cell holds a character
  std::uint16_t drawState;  // 1: draw in the next render
  std::uint16_t code;       // lead byte low, trail byte high; a single byte as it is
  std::uint32_t sizePx;     // square glyph size in pixels
  std::uint32_t colour;     // COLORREF 0x00BBGGRR
  std::int16_t left;
  std::int16_t top;
  std::int16_t right;   // left + size + 1
  std::int16_t bottom;  // top + size + 1
};
static_assert(sizeof(GlyphCell) == 24, "the backlog stores pages as raw cell arrays");

class CMessageText {
 public:
  static constexpr int kMaxCells = 160;
  static constexpr int kPageBytes = kMaxCells * static_cast<int>(sizeof(GlyphCell));
  static constexpr int kMaxRuby = 64;
  static constexpr int kGlyphSide = 256;   // glyph bitmap width and height
  static constexpr int kGlyphStride = 32;  // bytes per glyph bitmap row
  // The name line's top inside the text box, in 800x600 units (top 313 on 640x480 screens).
  static constexpr int kNameLineOffsetY = 12;
  static constexpr std::uint32_t kBacklogGrey = 0x00CCCCCC;

  CMessageText();
  ~CMessageText();
  CMessageText(const CMessageText&) = delete;
  CMessageText& operator=(const CMessageText&) = delete;

  // Back to the state of a new object: no layout, no text, an empty backlog. The glyph bitmap
  // and its DC are kept (made when missing).
  void Restart();

  int CreateGlyphBitmap();

  // Positions in 800x600 units.
  // The cell top of the name line on this screen: in the backlog it keeps its colour.
  int NameLineTop() const;
  void SetLayout(int x, int y, int w, int h);
  void SetOrigin(int x, int y);
  void SetSpacing(int x, int y);
  void SetFontSize(int size);
  void SetLimits(int charsPerLine, int lines);
  void SetText(const char* text);
  void Clear();
  void Show(int flag);
  int SetAllDirty(int flag);

  // One layout step: 1 when the whole text is laid out, 0 while characters are still to come.
  int Layout(SystemSettings* settings, InputState* input, CRegionList* dirty, int speedPercent,
             std::uint32_t unused);
  void MarkDirtyCells(CRegionList* dirty);
  int Draw(CBackBuffer* backBuffer, int level, int shadow);
  int DrawCells(CBackBuffer* backBuffer, GlyphCell* cellList, std::uint32_t count, int factor,
                int shadow);
  int DrawTextToImage(CBackBuffer* backBuffer, CImage* image, const char* string, int size,
                      int extraSpacing, std::uint32_t unused, std::uint32_t colour, int x, int y,
                      int factor, int shadow);
  int DrawTextToImageFixed(CBackBuffer* backBuffer, CImage* image, const char* string, int size,
                           int extraSpacing, std::uint32_t unused, std::uint32_t colour, int x,
                           int y, int level, int shadow, int weightIndex);

  GlyphCell cells[kMaxCells];
  std::uint32_t hiddenByReader;
  std::uint32_t shown;
  std::uint32_t backlogView;
  std::int32_t backlogIndex;
  std::uint32_t cellCount;
  std::uint32_t startClock;
  std::int32_t lineStartX;
  std::int32_t lineStartY;
  std::int32_t spacingX;
  std::int32_t spacingY;
  std::int32_t penX;
  std::int32_t penY;
  std::int32_t fontSize;
  std::int32_t charsPerLine;
  std::int32_t column;
  std::int32_t originX;  // device pixels x 1000
  std::int32_t originY;
  std::int32_t boxWidth;
  std::int32_t boxHeight;
  std::uint32_t textColour;
  std::uint32_t readPos;
  const char* text;
  std::uint32_t instant;
  CBacklog backlog;
  const char* cursor;

 private:
  struct RubyState {
    std::uint32_t active;
    std::uint32_t baseCount;
    std::uint32_t rubyCount;
    std::uint16_t codes[kMaxRuby];
    std::int32_t baseStartX;
    std::int32_t rubyY;
    std::int32_t sizeUnits;  // ruby size in 800x600 units (14, or 28 for emphasis dots)
  };

  int CellSizePx() const;
  void LineBreak();
  void AddCell(std::uint16_t code, int sizePx, int left, int top, CRegionList* dirty);
  void BeginRuby();
  void LayOutRuby(CRegionList* dirty);
  // Renders one character into the glyph bitmap at pixel size s; false when nothing can be drawn.
  bool RenderGlyph(std::uint16_t code, int s);
  int TextToImage(CImage* image, const char* string, int size, int extraSpacing,
                  std::uint32_t colour, int x, int y, int factor, int shadow, HFONT font);

  std::uint8_t* glyphBits;
  HBITMAP glyphBitmap;
  HDC glyphDc;
  RubyState ruby;
  std::int32_t linesLimit;
};

// The message font, shared by every message text object.
int MsgFontCreate(int height, int weightIndex);
HFONT MsgFontCreateFixed(int height, int weightIndex);
void MsgFontSetName(const char* name);
void MsgFontDelete();
// The shared font's state (the text engine and tests read it).
HFONT MsgFontCurrent();
int MsgFontHeight();
int MsgFontWeightIndex();
const char* MsgFontFaceName();
