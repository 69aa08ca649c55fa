// The message font: one GDI font shared by every message text object, recreated whenever a
// different pixel height or face is needed.
#include <cstring>

#include "platform/ce/coredll.h"
#include "player/graphics/message_text.h"

namespace {

constexpr int kFaceBytes = 128;
constexpr int kWeightCount = 5;
constexpr LONG kWeights[kWeightCount] = {0, 200, 400, 600, 900};
constexpr int kDefaultWeightIndex = 4;
// "ＭＳ ゴシック" in Shift-JIS.
constexpr char kFixedFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

struct MessageFont {
  HFONT font = nullptr;
  int height = 0;
  int weightIndex = kDefaultWeightIndex;
  char face[kFaceBytes];
  char fallback[kFaceBytes];
  MessageFont() {
    std::memcpy(face, kFixedFace, sizeof kFixedFace);
    std::memcpy(fallback, kFixedFace, sizeof kFixedFace);
  }
};

MessageFont& Font() {
  static MessageFont font;
  return font;
}

int ClampWeightIndex(int index) {
  return index < 0 ? 0 : (index >= kWeightCount ? kWeightCount - 1 : index);
}

HFONT CreateFace(const char* face, int height, int weightIndex) {
  LOGFONTW description{};
  description.lfHeight = height;
  description.lfWeight = kWeights[ClampWeightIndex(weightIndex)];
  description.lfCharSet = SHIFTJIS_CHARSET;
  description.lfPitchAndFamily = FIXED_PITCH;
  int units = MultiByteToWideChar(CP_ACP, 0, face, -1, description.lfFaceName, LF_FACESIZE);
  if (units <= 0) {
    // Longer than a face name may be: keep what fits.
    WCHAR wide[kFaceBytes + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, face, -1, wide, kFaceBytes);
    std::memcpy(description.lfFaceName, wide, sizeof(WCHAR) * (LF_FACESIZE - 1));
  }
  description.lfFaceName[LF_FACESIZE - 1] = 0;
  return CreateFontIndirectW(&description);
}

}  // namespace

HFONT MsgFontCurrent() { return Font().font; }

int MsgFontHeight() { return Font().height; }

int MsgFontWeightIndex() { return Font().weightIndex; }

int MsgFontCreate(int height, int weightIndex) {
  MessageFont& state = Font();
  if (state.font) {
    DeleteObject(state.font);
    state.font = nullptr;
  }
  state.height = height;
  state.weightIndex = ClampWeightIndex(weightIndex);
  state.font = CreateFace(state.face, height, state.weightIndex);
  if (!state.font) {
    std::memcpy(state.face, state.fallback, kFaceBytes);
    state.font = CreateFace(state.face, height, state.weightIndex);
  }
  return state.font ? 1 : 0;
}

HFONT MsgFontCreateFixed(int height, int weightIndex) {
  return CreateFace(kFixedFace, height, weightIndex);
}

void MsgFontSetName(const char* name) {
  if (!name) return;
  std::size_t length = std::strlen(name);
  if (length >= static_cast<std::size_t>(kFaceBytes)) return;
  MessageFont& state = Font();
  std::memcpy(state.face, name, length + 1);
  // Before the first message window there is no height yet; the face is used when the font is
  // first made.
  if (state.height > 0) MsgFontCreate(state.height, state.weightIndex);
}

void MsgFontDelete() {
  MessageFont& state = Font();
  if (state.font) DeleteObject(state.font);
  state.font = nullptr;
}

const char* MsgFontFaceName() { return Font().face; }
