// Tables of live device contexts and GDI objects, and the stock objects.
#include "platform/ce/device/device_context.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_lock.h"
#include "platform/ce/gdi_internal.h"

namespace {

// Keyed by address, so a handle can be checked without reading through it: a stale pointer is
// simply not found. Hold HostFontMutex around each use.
std::unordered_set<HostDeviceContext*>& LiveDcs() {
  static std::unordered_set<HostDeviceContext*> dcs;
  return dcs;
}

// Stock objects are never entered here, so lookups test for them separately and the leak count
// leaves them out.
std::unordered_set<HostGdiObject*>& LiveObjects() {
  static std::unordered_set<HostGdiObject*> objects;
  return objects;
}

struct StockObjects {
  HostGdiObject brushes[6];
  HostGdiObject bitmap;
  HostGdiObject font;
  std::uint8_t bitmapBits[4] = {};

  // The array position is the stock index itself, WHITE_BRUSH (0) to NULL_BRUSH (5), so the
  // colours must stay in that order; the last one is only a filler for the brush that paints
  // nothing.
  StockObjects() {
    const COLORREF colours[6] = {0x00FFFFFF, 0x00C0C0C0, 0x00808080, 0x00404040, 0x00000000, 0};
    for (int i = 0; i < 6; ++i) {
      brushes[i].kind = HostGdiKind::kBrush;
      brushes[i].stock = true;
      brushes[i].colour = colours[i];
      brushes[i].nullBrush = i == NULL_BRUSH;
    }
    bitmap.kind = HostGdiKind::kBitmap;
    bitmap.stock = true;
    bitmap.width = 1;
    bitmap.height = 1;
    bitmap.bitsPerPixel = 1;
    bitmap.stride = 4;
    bitmap.bits = bitmapBits;
    bitmap.paletteSize = 2;
    bitmap.palette[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    font.kind = HostGdiKind::kFont;
    font.stock = true;
    font.logFont.lfHeight = 12;
    font.logFont.lfWeight = FW_NORMAL;
    font.logFont.lfCharSet = SHIFTJIS_CHARSET;
  }
};

StockObjects& Stock() {
  static StockObjects* stock = new StockObjects();  // never destroyed: handles stay valid
  return *stock;
}

// The caller holds the lock and has made sure that no context still holds the object.
void FreeObject(HostGdiObject* object) {
  LiveObjects().erase(object);
  delete object;
}

}  // namespace

// A bitmap's bits must come from malloc, as free releases them here; the stock bitmap points into
// its own StockObjects and must be left out.
HostGdiObject::~HostGdiObject() {
  if (!stock && kind == HostGdiKind::kBitmap) std::free(bits);
}

bool HostDcIsLive(HDC dc) {
  std::lock_guard lock(HostFontMutex());
  return dc && LiveDcs().count(dc) != 0;
}

// The object is read only after its address is found in the table. One whose deletion is pending
// counts as gone, though its memory is still there for the contexts holding it.
HostGdiObject* HostLiveObject(HGDIOBJ object) {
  if (!object) return nullptr;
  std::lock_guard lock(HostFontMutex());
  StockObjects& stock = Stock();
  for (HostGdiObject& brush : stock.brushes) {
    if (object == &brush) return object;
  }
  if (object == &stock.bitmap || object == &stock.font) return object;
  if (!LiveObjects().count(object) || object->deletePending) return nullptr;
  return object;
}

HostGdiObject* HostNewGdiObject(HostGdiKind kind) {
  std::lock_guard lock(HostFontMutex());
  auto* object = new HostGdiObject();
  object->kind = kind;
  LiveObjects().insert(object);
  return object;
}

// A second release of a pending object changes nothing, and stock objects ignore the call.
void HostReleaseGdiObject(HostGdiObject* object) {
  std::lock_guard lock(HostFontMutex());
  if (!object || object->stock || !LiveObjects().count(object)) return;
  if (object->selectedCount > 0) {
    object->deletePending = true;
    return;
  }
  FreeObject(object);
}

// Lets go of an object a context held, freeing it when it was deleted meanwhile.
static void Deselect(HostGdiObject* object) {
  if (!object || object->stock) return;
  // With two holders the count goes from 2 to 1 and a pending object stays; the second release
  // brings it to 0 and frees it.
  if (--object->selectedCount <= 0) {
    object->selectedCount = 0;
    if (object->deletePending) FreeObject(object);
  }
}

// The starting objects are all stock, so no selectedCount is raised here and Deselect skips them
// later.
HDC HostNewDc(HostDcKind kind, HWND window) {
  std::lock_guard lock(HostFontMutex());
  auto* dc = new HostDeviceContext();
  dc->kind = kind;
  dc->window = window;
  dc->font = HostStockFont();
  dc->brush = HostStockObject(WHITE_BRUSH);
  dc->bitmap = kind == HostDcKind::kMemory ? HostStockBitmap() : nullptr;
  LiveDcs().insert(dc);
  return dc;
}

HostDeviceContext* HostCreateWindowDc(HWND window) {
  return HostNewDc(window ? HostDcKind::kWindow : HostDcKind::kScreen, window);
}

void HostDestroyDc(HostDeviceContext* dc) {
  std::lock_guard lock(HostFontMutex());
  // Erasing first makes a repeated destroy of the same pointer a no-op.
  if (!dc || !LiveDcs().erase(dc)) return;
  Deselect(dc->font);
  Deselect(dc->bitmap);
  Deselect(dc->brush);
  delete dc;
}

int HostLiveDcCount() {
  std::lock_guard lock(HostFontMutex());
  return static_cast<int>(LiveDcs().size());
}

int HostLiveGdiObjectCount() {
  std::lock_guard lock(HostFontMutex());
  return static_cast<int>(LiveObjects().size());
}

HostGdiObject* HostStockObject(int index) {
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return &Stock().brushes[index];
  if (index == SYSTEM_FONT) return &Stock().font;
  return nullptr;
}

HostGdiObject* HostStockBitmap() { return &Stock().bitmap; }

HostGdiObject* HostStockFont() { return &Stock().font; }

// The face is realised on first use and kept in the object; a null result is not remembered, so
// the next call tries again. The object must be live, since it is read without a table lookup.
std::shared_ptr<HostFont> HostFontOf(HostGdiObject* font) {
  std::lock_guard lock(HostFontMutex());
  if (!font || font->kind != HostGdiKind::kFont) return nullptr;
  if (!font->font) font->font = HostRealiseFont(font->logFont);
  return font->font;
}

// The helpers called below take HostFontMutex again on this thread, so it has to be a recursive
// mutex.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
  std::lock_guard lock(HostFontMutex());
  HostGdiObject* object = HostLiveObject(handle);
  if (!HostDcIsLive(dc) || !object) return nullptr;
  HostGdiObject** slot = nullptr;
  switch (object->kind) {
    case HostGdiKind::kFont:
      slot = &dc->font;
      break;
    case HostGdiKind::kBrush:
      slot = &dc->brush;
      break;
    case HostGdiKind::kBitmap:
      // Only memory contexts hold bitmaps, and a bitmap lives in one context at a time.
      if (dc->kind != HostDcKind::kMemory) return nullptr;
      if (!object->stock && object->selectedCount > 0 && dc->bitmap != object) return nullptr;
      slot = &dc->bitmap;
      break;
  }
  HostGdiObject* previous = *slot;
  // Reselecting the current object must leave before the counts change, as no new hold is taken.
  if (previous == object) return previous;
  if (!object->stock) ++object->selectedCount;
  *slot = object;
  // The previous object is handed back to the caller, so it cannot have been deleted meanwhile
  // without the caller knowing; still, honour a pending delete.
  Deselect(previous);
  // Deselect may just have freed the previous object, so its address is looked up again: a font
  // deleted while selected comes back as null, not as a dangling handle.
  return HostLiveObject(previous) ? previous : nullptr;
}
