// LZSS packer. The match search is the classic binary-tree one: every ring position is a node in
// the tree of the strings that start with its byte; inserting a position walks that tree,
// remembers the longest match seen on the way and replaces an older node holding the same 17
// bytes. The tie rules below decide which of several equal matches is coded and so fix the
// output bytes.
#include "converter/lzss_packer.h"

#include <cstring>
#include <memory>

namespace {

constexpr int kRingSize = 2048;           // N
constexpr int kMaxMatch = 17;             // F
constexpr int kMinMatch = 2;              // shortest match worth coding (THRESHOLD + 1)
constexpr int kNil = kRingSize;           // "no node"
constexpr int kRootBase = kRingSize + 1;  // rson[kRootBase + b]: root of the tree of byte b
constexpr size_t kMaxInput = size_t{1} << 30;

struct LzssPackerState {
  BYTE ringText[kRingSize + kMaxMatch - 1];
  int32_t lson[kRingSize + 1];
  int32_t rson[kRingSize + 257];
  int32_t dad[kRingSize + 1];
  int32_t matchPosition = 0;
  int32_t matchLength = 0;

  void LzssInitTree() {
    for (int i = kRootBase; i < kRootBase + 256; ++i) rson[i] = kNil;
    for (int i = 0; i < kRingSize; ++i) dad[i] = kNil;
  }

  void LzssInsertNode(int32_t r) {
    const BYTE* key = &ringText[r];
    int32_t p = kRootBase + key[0];
    int cmp = 1;
    rson[r] = lson[r] = kNil;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson[p] != kNil) {
          p = rson[p];
        } else {
          rson[p] = r;
          dad[r] = p;
          return;
        }
      } else {
        if (lson[p] != kNil) {
          p = lson[p];
        } else {
          lson[p] = r;
          dad[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < kMaxMatch; ++i) {
        cmp = static_cast<int>(key[i]) - static_cast<int>(ringText[p + i]);
        if (cmp != 0) break;
      }
      if (i > matchLength) {
        matchPosition = p;
        matchLength = i;
        if (i >= kMaxMatch) break;
      }
    }
    // A full match: the new position takes the old one's place, so the nearer copy is used.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p) {
      rson[dad[p]] = r;
    } else {
      lson[dad[p]] = r;
    }
    dad[p] = kNil;
  }

  void LzssDeleteNode(int32_t p) {
    if (dad[p] == kNil) return;
    int32_t q;
    if (rson[p] == kNil) {
      q = lson[p];
    } else if (lson[p] == kNil) {
      q = rson[p];
    } else {
      q = lson[p];
      if (rson[q] != kNil) {
        do {
          q = rson[q];
        } while (rson[q] != kNil);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) {
      rson[dad[p]] = q;
    } else {
      lson[dad[p]] = q;
    }
    dad[p] = kNil;
  }
};

// The node arrays are indexed with kNil as a harmless sink (dad[kNil], lson[kNil] are written
// when a child link is empty); they are sized for it.
static_assert(sizeof(LzssPackerState::dad) / sizeof(int32_t) > kNil);

}  // namespace

int32_t LzssEncode(BYTE* output, size_t outputCapacity, const BYTE* input, size_t inputLength) {
  if (inputLength == 0 || inputLength > kMaxInput || output == nullptr || input == nullptr) {
    return -1;
  }
  auto state = std::make_unique<LzssPackerState>();
  LzssPackerState& t = *state;
  t.LzssInitTree();

  BYTE group[1 + 2 * 8];
  group[0] = 0;
  size_t groupLength = 1;
  unsigned mask = 1;
  size_t outLength = 0;
  size_t inPos = 0;

  int32_t s = 0;
  int32_t r = kRingSize - kMaxMatch;
  std::memset(t.ringText, 0, sizeof(t.ringText));
  int32_t len = 0;
  while (len < kMaxMatch && inPos < inputLength) {
    t.ringText[r + len] = input[inPos++];
    ++len;
  }
  for (int i = 1; i <= kMaxMatch; ++i) t.LzssInsertNode(r - i);
  t.LzssInsertNode(r);

  auto flushGroup = [&]() -> bool {
    if (outputCapacity - outLength < groupLength) return false;
    std::memcpy(output + outLength, group, groupLength);
    outLength += groupLength;
    group[0] = 0;
    groupLength = 1;
    mask = 1;
    return true;
  };

  do {
    if (t.matchLength > len) t.matchLength = len;
    if (t.matchLength < kMinMatch) {
      t.matchLength = 1;
      group[0] |= static_cast<BYTE>(mask);
      group[groupLength++] = t.ringText[r];
    } else {
      group[groupLength++] = static_cast<BYTE>(t.matchPosition & 0xFF);
      group[groupLength++] =
          static_cast<BYTE>(((t.matchPosition >> 4) & 0xF0) | (t.matchLength - kMinMatch));
    }
    mask <<= 1;
    if (mask > 0x80 && !flushGroup()) return -1;

    int32_t last = t.matchLength;
    int32_t i = 0;
    for (; i < last && inPos < inputLength; ++i) {
      BYTE c = input[inPos++];
      t.LzssDeleteNode(s);
      t.ringText[s] = c;
      if (s < kMaxMatch - 1) t.ringText[s + kRingSize] = c;
      s = (s + 1) & (kRingSize - 1);
      r = (r + 1) & (kRingSize - 1);
      t.LzssInsertNode(r);
    }
    while (i++ < last) {
      t.LzssDeleteNode(s);
      s = (s + 1) & (kRingSize - 1);
      r = (r + 1) & (kRingSize - 1);
      if (--len) t.LzssInsertNode(r);
    }
  } while (len > 0);

  if (groupLength > 1 && !flushGroup()) return -1;
  return static_cast<int32_t>(outLength);
}

std::vector<BYTE> LzssEncode(const BYTE* input, size_t inputLength) {
  std::vector<BYTE> out;
  if (inputLength == 0 || inputLength > kMaxInput) return out;
  out.resize(LzssMaxPackedSize(inputLength));
  int32_t n = LzssEncode(out.data(), out.size(), input, inputLength);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}
