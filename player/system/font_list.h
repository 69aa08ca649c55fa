// The fonts the reader may choose for message text: up to 15 TrueType families installed on the
// device, the ones named in the configuration's font list first.
#pragma once

#include <cstdint>

#include "platform/ce/coredll_gdi.h"

class CFontList {
 public:
  static constexpr int kMaxNames = 15;
  static constexpr int kPreferredSlots = 16;
  static constexpr int kNameBytes = 128;  // Shift-JIS face name with its NUL

  CFontList();

  // Appends a preferred face name (Shift-JIS). Empty names, names of kNameBytes bytes or more,
  // and names beyond the 15th are ignored.
  void AddPreferred(const char* name);

  // Collects the installed TrueType families: the preferred ones first (in the order the system
  // lists them), then the others; "ＭＳ ゴシック" alone when there is none.
  void Build();

  std::uint32_t GetCount() const { return count; }

  // Copies the index-th collected name into out (kNameBytes bytes); an empty text when the index
  // is not a collected one.
  void GetName(int index, char* out) const;

  // Index of the first collected name equal to name without regard to ASCII case; 0 when the name
  // is empty or not collected.
  int FindIndex(const char* name) const;

  void ResetCount() { count = 0; }

  // The enumeration callback; param is the CFontList. Always 1 so that the enumeration runs on.
  static int EnumProc(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType,
                      LPARAM param);

 private:
  void Take(const char* name);

  std::uint32_t pass;
  char preferred[kPreferredSlots][kNameBytes];
  std::uint32_t count;
  char collected[kMaxNames][kNameBytes];
};
