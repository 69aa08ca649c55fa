/*
 * Collects rectangles in a singly linked list that owns its nodes. AddRect clips a rectangle to
 * the stored bounds, lets Merge fold listed rectangles into it, and appends the result at the
 * tail. Clipping uses the bounds held at that moment, so a later SetSize leaves listed rectangles
 * as they are.
 */
#include "player/graphics/region_list.h"

#include <new>

CRegionList::~CRegionList() { Clear(); }

void CRegionList::SetSize(std::int32_t width, std::int32_t height) {
  width_ = width;
  height_ = height;
}

// Works on the caller's RECT in place: it comes back clipped and perhaps grown by Merge.
std::uint32_t CRegionList::AddRect(RECT* rect, std::uint32_t flag) {
  // A rectangle that only touches the bounds passes; clipping then leaves it empty.
  if (rect->right < 0 || rect->left > width_ || rect->bottom < 0 || rect->top > height_) return 0;
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > width_) rect->right = width_;
  if (rect->bottom > height_) rect->bottom = height_;
  if (Merge(rect, flag) == 0) return 0;

  RegionNode* node = new (std::nothrow)
      RegionNode{nullptr, rect->left, rect->top, rect->right, rect->bottom, flag};
  if (node == nullptr) return 0;
  RegionNode** tail = &head_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 1;
}

std::uint32_t CRegionList::Merge(RECT* r, std::uint32_t flag) {
  // Glyph cells are never merged: the message text redraws each cell on its own.
  if (flag == 0) return 1;
  RegionNode** link = &head_;
  while (*link != nullptr) {
    RegionNode* n = *link;
    // Nodes absorbed earlier in this pass lose no area here, since r has grown over them and this
    // node covers r.
    if (n->left <= r->left && n->top <= r->top && n->right >= r->right && n->bottom >= r->bottom) {
      return 0;
    }
    const bool contains =
        n->left >= r->left && n->top >= r->top && n->right <= r->right && n->bottom <= r->bottom;
    // Shared edges count: x ranges 0..10 and 10..20 join into 0..20 if the y ranges also meet.
    const bool touches =
        r->left <= n->right && r->right >= n->left && r->top <= n->bottom && r->bottom >= n->top;
    if (contains || touches) {
      if (!contains) {
        if (n->left < r->left) r->left = n->left;
        if (n->top < r->top) r->top = n->top;
        if (n->right > r->right) r->right = n->right;
        if (n->bottom > r->bottom) r->bottom = n->bottom;
      }
      // One pass only: nodes before this one that the grown rectangle now reaches stay listed.
      *link = n->next;
      delete n;
      // link stays put, as it already points at the node after the deleted one.
      continue;
    }
    link = &n->next;
  }
  return 1;
}

std::uint32_t CRegionList::GetCount() const {
  std::uint32_t count = 0;
  for (const RegionNode* n = head_; n != nullptr; n = n->next) ++count;
  return count;
}

// A result of 0 means either a flag 0 node or an index past the end; GetCount tells them apart.
std::uint32_t CRegionList::GetRect(std::uint32_t index, RECT* rect) const {
  const RegionNode* n = head_;
  for (std::uint32_t i = 0; i < index && n != nullptr; ++i) n = n->next;
  if (n == nullptr) {
    *rect = RECT{0, 0, 0, 0};
    return 0;
  }
  *rect = RECT{n->left, n->top, n->right, n->bottom};
  return n->flag;
}

std::uint32_t CRegionList::Intersects(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) const {
  for (const RegionNode* n = head_; n != nullptr; n = n->next) {
    // Edges are inclusive, so a rectangle that merely touches a node counts.
    if (n->flag == 1 && n->left <= right && n->right >= left && n->top <= bottom &&
        n->bottom >= top) {
      return 1;
    }
  }
  return 0;
}

void CRegionList::Clear() {
  while (head_ != nullptr) {
    RegionNode* next = head_->next;
    delete head_;
    head_ = next;
  }
}
