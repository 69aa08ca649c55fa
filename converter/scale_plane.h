// The working form of the picture scaler, shared by its plain passes (picture_pipeline.cpp)
// and its vector kernels (scale_kernels_avx2.cpp): pictures as planes of 4-byte pixels and the
// taps of one axis worked out once per picture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/kernel/wintypes.h"

namespace picture_scale {

constexpr int kOneSourcePixel = 1024;  // scaler positions are in 1/1024 of a source pixel
constexpr int kChannels = 4;           // working pixels: blue, green, red, alpha

// Leaves new elements uninitialised: working planes that a step writes whole are not cleared
// first.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  explicit UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A picture in working form: rows in the bitmap's memory order, 4 bytes a pixel.
struct Plane {
  int32_t width = 0;
  int32_t height = 0;
  // Whether a magenta pixel was seen while the plane was filled: -1 when nobody looked.
  int magenta = -1;
  std::vector<BYTE, UninitializedAllocator<BYTE>> pixels;
  BYTE* At(int32_t x, int32_t y) {
    return &pixels[(static_cast<size_t>(y) * width + x) * kChannels];
  }
  const BYTE* At(int32_t x, int32_t y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * kChannels];
  }
};

// One axis of the area-averaging scaler, worked out once per picture: target pixel j averages
// up to `visits` source pixels from first[j] on, with the weights (in 1/1024 of a source pixel)
// that cover its `step`-long span. Taps past the source's end weigh 0, as they count for nothing.
struct AxisTaps {
  int32_t target = 0;
  uint32_t step = 0;
  uint32_t visits = 0;
  std::vector<int32_t> first;
  std::vector<uint32_t> weights;    // target x visits
  std::vector<uint32_t> fullTotal;  // the sum of a target's weights: its total when all count
  std::vector<uint32_t> inside;     // a target's taps that lie inside the source

  AxisTaps(int32_t length, int32_t targetLength) : target(targetLength) {
    step = static_cast<uint32_t>(length) * kOneSourcePixel / static_cast<uint32_t>(target);
    visits = (step + kOneSourcePixel - 1) / kOneSourcePixel;
    first.resize(static_cast<size_t>(target));
    weights.assign(static_cast<size_t>(target) * visits, 0);
    fullTotal.assign(static_cast<size_t>(target), 0);
    inside.assign(static_cast<size_t>(target), 0);
    for (int32_t j = 0; j < target; ++j) {
      const uint64_t start = static_cast<uint64_t>(j) * step;
      const int64_t x0 = static_cast<int64_t>(start >> 10);
      const uint32_t fraction = static_cast<uint32_t>(start & (kOneSourcePixel - 1));
      uint32_t remaining = step;
      // A span that starts past the end reads nothing; its first tap still names a real pixel.
      first[static_cast<size_t>(j)] = static_cast<int32_t>(std::min<int64_t>(x0, length - 1));
      for (uint32_t k = 0; k < visits; ++k) {
        const uint32_t room = k == 0 ? kOneSourcePixel - fraction : kOneSourcePixel;
        const uint32_t weight = std::min(remaining, room);
        remaining -= weight;
        if (x0 + k >= length) continue;
        ++inside[static_cast<size_t>(j)];
        weights[static_cast<size_t>(j) * visits + k] = weight;
        fullTotal[static_cast<size_t>(j)] += weight;
      }
    }
  }
  const uint32_t* WeightsOf(int32_t j) const { return &weights[static_cast<size_t>(j) * visits]; }
};

// The contribution of one source channel value: truncated on its own, as the sums always were.
inline uint32_t Share(uint32_t weight, uint32_t value) { return (weight * value) >> 10; }

// Spans up to this long let a finished value come from a 32-bit product: with
// m = floor(2^34 / d) + 1, (sum x m) >> 24 = floor(sum x 1024 / d) for every sum a span of total
// d can reach (at most 255 x d / 1024), because sum x d < 2^24 keeps the error of m below the
// distance to the next whole number, and sum x m stays below 2^32.
constexpr uint32_t kMaxReciprocalStep = 8192;
constexpr int kReciprocalShift = 24;

inline uint32_t ReciprocalOf(uint32_t total) {
  return total == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << 34) / total + 1);
}

}  // namespace picture_scale
