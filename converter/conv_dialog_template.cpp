// The dialog template of the converter (template 102): items, captions, list choices and layout
// in dialog units.
#include "converter/conv_kestrel_dlg.h"

namespace {

using K = ControlKind;

// Sets what every control has in common. Read-only, file drop, group start and choices keep the
// ControlTemplate defaults unless the caller changes them before adding the item.
ControlTemplate Item(int id, K kind, const char* caption, int x, int y, int w, int h) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  return c;
}

// The position of a choice is its list index, the number that Select and the command line use, so
// reordering choices changes what existing command lines mean.
ControlTemplate List(int id, int x, int y, int w, std::vector<const char*> choices) {
  ControlTemplate c = Item(id, K::kCombo, "", x, y, w, 14);
  c.choices = std::move(choices);
  return c;
}

// Items keep a margin of 8 units: the right-hand group ends at 152 + 140 = 292 of 300, and the
// progress line at 218 + 10 = 228 of 236.
DialogTemplate Build() {
  DialogTemplate t;
  t.id = 102;
  t.caption = "convKestrel[ver.1.01]Starwell専用コンバータ";
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 9;
  t.width = 300;
  t.height = 236;
  // Thirteen entries, a count the command line parser repeats as a literal for both bit rate
  // lists. Index 3 is "64/32kbit".
  const std::vector<const char*> bgmBits = {
      "16/8kbit",    "32/16kbit",   "48/24kbit",  "64/32kbit",  "80/40kbit",
      "96/48kbit",   "112/56kbit",  "128/64kbit", "160/80kbit", "192/96kbit",
      "224/112kbit", "256/128kbit", "320/160kbit"};
  // Runs parallel to the BGM list: the same index gives that entry's mono rate, as index 3 is
  // "32kbit" beside "64/32kbit".
  const std::vector<const char*> voiceBits = {"8kbit",   "16kbit",  "24kbit", "32kbit", "40kbit",
                                              "48kbit",  "56kbit",  "64kbit", "80kbit", "96kbit",
                                              "112kbit", "128kbit", "160kbit"};
  // Shared by the BGM and voice lists; the parser relies on 44.10kHz being index 1.
  const std::vector<const char*> rates = {"22.05kHz", "44.10kHz"};

  // Changed before push_back, which stores a copy; later changes to `folder` would not reach the
  // template.
  ControlTemplate folder = Item(kIdFolder, K::kEdit, "", 8, 8, 222, 14);
  folder.readOnly = true;
  folder.acceptsFiles = true;
  t.controls.push_back(folder);
  t.controls.push_back(Item(kIdBrowse, K::kButton, "参照(&F)", 236, 8, 56, 14));

  // Frames and fixed labels share the id -1, so they cannot be told apart by id; a control that
  // code must reach needs its own.
  t.controls.push_back(Item(-1, K::kGroup, "ＢＧＭ設定", 8, 28, 140, 64));
  t.controls.push_back(Item(-1, K::kStatic, "BIT", 14, 42, 24, 10));
  t.controls.push_back(List(kIdBgmBit, 40, 40, 100, bgmBits));
  t.controls.push_back(Item(-1, K::kStatic, "RATE", 14, 58, 24, 10));
  t.controls.push_back(List(kIdBgmRate, 40, 56, 100, rates));
  t.controls.push_back(Item(kIdStereo, K::kCheck, "ｽﾃﾚｵ", 40, 74, 60, 12));

  t.controls.push_back(Item(-1, K::kGroup, "音声設定(モノラル)", 152, 28, 140, 64));
  t.controls.push_back(Item(-1, K::kStatic, "BIT", 158, 42, 24, 10));
  t.controls.push_back(List(kIdVoiceBit, 184, 40, 100, voiceBits));
  t.controls.push_back(Item(-1, K::kStatic, "RATE", 158, 58, 24, 10));
  t.controls.push_back(List(kIdVoiceRate, 184, 56, 100, rates));

  t.controls.push_back(Item(-1, K::kGroup, "エンコーダ選択", 8, 96, 284, 56));
  ControlTemplate mp3 = Item(kIdEncoderMp3, K::kRadio, "GOGO.DLL[MP3]", 14, 108, 100, 12);
  // Marks the first radio button only, so that the OGG button added next falls into the same
  // group.
  mp3.groupStart = true;
  t.controls.push_back(mp3);
  t.controls.push_back(Item(kIdEncoderOgg, K::kRadio, "OGGENC.DLL[OGG]", 14, 122, 100, 12));
  t.controls.push_back(Item(kIdOggNote, K::kStatic,
                            "[OGG]の場合は[32/16kbit]以下は[48/24kbit]に強制設定。", 14, 136, 272,
                            10));
  t.controls.push_back(Item(kIdGogoVersion, K::kStatic, "", 120, 108, 166, 10));
  t.controls.push_back(Item(kIdOggVersion, K::kStatic, "", 120, 122, 166, 10));

  t.controls.push_back(Item(-1, K::kStatic, "画面", 8, 160, 24, 10));
  t.controls.push_back(List(kIdScreen, 34, 158, 70, {"320*240", "640*480"}));
  t.controls.push_back(Item(-1, K::kStatic, "画質", 112, 160, 24, 10));
  // Same order as the percentages in the --quality branch: 100, 90, 80, 70 for indices 0 to 3.
  t.controls.push_back(
      List(kIdQuality, 138, 158, 90, {"高画質(100)", "標準(90)", "低画質(80)", "最低画質(70)"}));

  t.controls.push_back(Item(kIdPassImages, K::kCheck, "画像＆シナリオ", 8, 178, 90, 12));
  t.controls.push_back(Item(kIdPassBgmSe, K::kCheck, "ＢＧＭ＆効果音", 100, 178, 90, 12));
  t.controls.push_back(Item(kIdPassVoice, K::kCheck, "音声", 192, 178, 60, 12));

  t.controls.push_back(Item(kIdStart, K::kButton, "開始(&S)", 236, 196, 56, 16));
  t.controls.push_back(Item(kIdProgress, K::kStatic, "", 8, 218, 284, 10));
  return t;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference and
// the label pointers in it.
const DialogTemplate& ConvDialogTemplate() {
  static const DialogTemplate dialogTemplate = Build();
  return dialogTemplate;
}
