/*
 * Writes small flat-coloured bitmaps through the JPEG library and decodes the result with libjpeg,
 * so that channel order and chroma subsampling are judged by a separate reader. A test builds its
 * pixels, describes them in a property block that JpegInit has prepared, and passes the block
 * through a helper that lends an output buffer, writes and then frees. Other tests give buffers
 * that are too small or properties out of range and expect the matching error code. The last
 * checks follow the block's life: a write is refused once the block has been freed.
 */
#include "platform/win32/jpeg_library.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<BYTE>;

// `jpeg` stays empty unless `result` is kJpegOk, so a test looks at the result before decoding.
struct Written {
  int result = 0;
  Bytes jpeg;
};

// A 3-channel bitmap of `width` x `height` whose every pixel is `pixel`, rows padded with
// `pad` bytes of 0xEE (which must never be read as pixels).
Bytes FlatBitmap(int width, int height, int pad, const BYTE pixel[3]) {
  Bytes b;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) b.insert(b.end(), pixel, pixel + 3);
    // The pad follows the last row too: 5 x 3 pixels with a pad of 1 make (15 + 1) * 3 = 48 bytes.
    b.insert(b.end(), static_cast<size_t>(pad), 0xEE);
  }
  return b;
}

// The block points into `bitmap` instead of copying it, so the vector must stay alive and
// unchanged until the write is over. The output buffer is left for Write to fill in.
JpegCoreProperties Properties(const Bytes& bitmap, int width, int height, int pad, int colour) {
  JpegCoreProperties p;
  EXPECT_EQ(JpegInit(&p), kJpegOk);
  p.bitmapPixels = bitmap.data();
  p.bitmapWidth = width;
  p.bitmapHeight = height;
  p.bitmapPadBytes = pad;
  p.bitmapChannels = 3;
  p.bitmapColour = colour;
  p.jpegWidth = width;
  p.jpegHeight = height;
  p.jpegChannels = 3;
  p.jpegColour = kJpegColourYcbcr;
  p.jpegSubsampling = kJpegSubsampling2x2;
  p.quality = 90;
  return p;
}

// Takes the block by value: the pointer to the local buffer dies with this call and never reaches
// the caller's block.
Written Write(JpegCoreProperties p, size_t capacity) {
  Bytes buffer(capacity + 64, 0x5A);  // 64 guard bytes past what the library is told
  p.jpegBuffer = buffer.data();
  p.jpegBufferSize = capacity;
  Written w;
  w.result = JpegWrite(&p, kJpegWriteWholeImage);
  // Checked whatever the result, since a write that fails for lack of room is the likeliest to run
  // over.
  for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5A) << "overrun";
  if (w.result == kJpegOk) w.jpeg.assign(buffer.begin(), buffer.begin() + p.jpegUsedSize);
  JpegFree(&p);
  return w;
}

// libjpeg hands its callbacks only the jpeg_error_mgr pointer. `manager` has to stay the first
// member, because JumpOnError casts that pointer back to the whole Jump.
struct Jump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
// libjpeg does not expect error_exit to return, and its default one ends the process. The jump
// lands in ReadBack, which then returns false.
void JumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<Jump*>(info->err)->jump, 1); }

// libjpeg's reading of the JPEG: the first pixel as red, green, blue and the luma sampling.
bool ReadBack(const Bytes& jpeg, BYTE rgb[3], int* lumaFactor) {
  jpeg_decompress_struct d;
  Jump errors;
  // The error manager goes in before jpeg_create_decompress, which may already report an error
  // through it.
  d.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // The header fills comp_info, where component 0 is the luma. Its horizontal factor becomes the
  // tens and its vertical one the units, so 2x2 sampling reads as 22 and none as 11.
  jpeg_read_header(&d, TRUE);
  *lumaFactor = d.comp_info[0].h_samp_factor * 10 + d.comp_info[0].v_samp_factor;
  // Set after the header is read, because jpeg_read_header puts its own default here.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  std::vector<BYTE> row(d.output_width * 3);
  JSAMPROW rows[1] = {row.data()};
  jpeg_read_scanlines(&d, rows, 1);
  std::memcpy(rgb, row.data(), 3);
  // Only one row was read, and jpeg_finish_decompress would treat the missing rows as an error.
  jpeg_abort_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

TEST(JpegLibraryTest, WritesTheBitmapInTheDeclaredChannelOrder) {
  const BYTE bgrRed[3] = {0, 0, 255};
  struct Case {
    int colour;
    int subsampling;
    int expectedRed;  // which of the decoded channels carries the 255
    int lumaFactor;
  };
  // The same bytes 0, 0, 255 are red when declared as BGR, so channel 0 decodes high, and blue
  // when declared as RGB, so channel 2 does.
  const Case cases[] = {
      {kJpegColourBgr, kJpegSubsampling2x2, 0, 22},
      {kJpegColourRgb, kJpegSubsampling2x2, 2, 22},
      {kJpegColourBgr, kJpegSubsamplingNone, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " subsampling " << c.subsampling);
    Bytes bitmap = FlatBitmap(5, 3, 1, bgrRed);  // 15 bytes a row, one pad byte
    JpegCoreProperties p = Properties(bitmap, 5, 3, 1, c.colour);
    p.jpegSubsampling = c.subsampling;
    Written w = Write(p, 4096);
    ASSERT_EQ(w.result, kJpegOk);
    BYTE rgb[3];
    int factor = 0;
    ASSERT_TRUE(ReadBack(w.jpeg, rgb, &factor));
    EXPECT_EQ(factor, c.lumaFactor);
    // Full red becomes Y 76 and Cr 255, which decodes to 76 + 1.402 * 127 = 254; the margin of 2
    // covers rounding and quantisation.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], k == c.expectedRed ? 254 : 0, 2) << k;
  }
}

TEST(JpegLibraryTest, ABufferTooSmallFailsWithoutWritingPastIt) {
  const BYTE grey[3] = {128, 128, 128};
  Bytes bitmap = FlatBitmap(64, 64, 0, grey);
  for (size_t capacity : {size_t{1}, size_t{100}, size_t{400}}) {
    SCOPED_TRACE(capacity);
    EXPECT_EQ(Write(Properties(bitmap, 64, 64, 0, kJpegColourBgr), capacity).result,
              kJpegErrorBufferTooSmall);
  }
  // The same picture succeeds with enough room, so the failures above come from the capacity and
  // not from the properties.
  EXPECT_EQ(Write(Properties(bitmap, 64, 64, 0, kJpegColourBgr), 8192).result, kJpegOk);
}

TEST(JpegLibraryTest, RefusesPropertiesItCannotHonour) {
  const BYTE grey[3] = {128, 128, 128};
  Bytes bitmap = FlatBitmap(8, 8, 0, grey);
  struct Case {
    const char* what;
    void (*change)(JpegCoreProperties*);
  };
  // Width 0 and the negative height are set on the bitmap and the JPEG side alike, so a size
  // mismatch cannot be the reason for the refusal; the scaling case tests the mismatch itself.
  const Case cases[] = {
      {"no pixels", [](JpegCoreProperties* p) { p->bitmapPixels = nullptr; }},
      {"width 0", [](JpegCoreProperties* p) { p->bitmapWidth = p->jpegWidth = 0; }},
      {"bottom-up height", [](JpegCoreProperties* p) { p->bitmapHeight = p->jpegHeight = -8; }},
      {"scaling asked for", [](JpegCoreProperties* p) { p->jpegWidth = 16; }},
      {"four channels", [](JpegCoreProperties* p) { p->bitmapChannels = 4; }},
      {"pad of 4", [](JpegCoreProperties* p) { p->bitmapPadBytes = 4; }},
      {"grey JPEG", [](JpegCoreProperties* p) { p->jpegColour = 1; }},
      {"quality 0", [](JpegCoreProperties* p) { p->quality = 0; }},
      {"quality 101", [](JpegCoreProperties* p) { p->quality = 101; }},
      {"unknown order", [](JpegCoreProperties* p) { p->bitmapColour = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new block each round keeps every case to a single wrong property.
    JpegCoreProperties p = Properties(bitmap, 8, 8, 0, kJpegColourBgr);
    c.change(&p);
    EXPECT_EQ(Write(p, 4096).result, kJpegErrorArguments);
  }
  JpegCoreProperties p = Properties(bitmap, 8, 8, 0, kJpegColourBgr);
  Bytes buffer(4096);
  p.jpegBuffer = buffer.data();
  p.jpegBufferSize = buffer.size();
  EXPECT_EQ(JpegWrite(&p, 3), kJpegErrorArguments);
  EXPECT_EQ(JpegFree(&p), kJpegOk);
  EXPECT_EQ(JpegWrite(&p, kJpegWriteWholeImage), kJpegErrorNotInitialised);
  EXPECT_EQ(JpegFree(&p), kJpegOk);  // freeing twice is harmless
}

}  // namespace
