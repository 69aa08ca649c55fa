// The JPEG library stand-in over libjpeg-turbo. libjpeg reports errors by calling an exit
// routine; ours jumps back to the call with longjmp, so nothing between setjmp and the jump may
// own resources that need destructors (the state lives in the heap record below).
#include "platform/win32/jpeg_library.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

// Compresses a caller's 24-bit bitmap into a JPEG in the caller's own buffer. JpegInit allocates
// this record and hangs it on the properties, JpegWrite checks the properties and runs Compress,
// and JpegFree releases the record. Several writes may come in between, since Compress leaves the
// compressor ready for a new image whether it succeeds or fails. The callbacks find the record
// through client_data, and the jump needs a setjmp made in a function that is still running.
struct JpegLibraryState {
  jpeg_compress_struct compress;
  jpeg_error_mgr errors;
  jpeg_destination_mgr destination;
  std::jmp_buf failure;
  bool bufferFull = false;
  bool created = false;
};

namespace {

// libjpeg does not expect this routine to return. The jump makes setjmp yield 1, which selects the
// failure branch in Compress or JpegInit.
void ExitOnError(j_common_ptr info) {
  auto* state = static_cast<JpegLibraryState*>(info->client_data);
  std::longjmp(state->failure, 1);
}

// Warnings and traces are not printed: the converter's output is its progress line.
void SilentMessage(j_common_ptr, int) {}

void InitDestination(j_compress_ptr) {}

// The fixed buffer is full: the JPEG does not fit, the write fails.
boolean EmptyOutputBuffer(j_compress_ptr info) {
  auto* state = static_cast<JpegLibraryState*>(info->client_data);
  // Set before the jump, because JpegWrite reads it afterwards to tell a full buffer from other
  // library errors.
  state->bufferFull = true;
  std::longjmp(state->failure, 1);
}

// Nothing to flush: the bytes are already in the caller's buffer, and Compress works out the
// length itself.
void TermDestination(j_compress_ptr) {}

bool ValidBitmap(const JpegCoreProperties& p) {
  if (p.bitmapPixels == nullptr || p.jpegBuffer == nullptr || p.jpegBufferSize == 0) return false;
  // Padding of 0 to 3 bytes covers rows aligned to four bytes: 5 pixels take 15 bytes and 1 byte
  // of padding.
  if (p.bitmapWidth <= 0 || p.bitmapHeight <= 0 || p.bitmapWidth > JPEG_MAX_DIMENSION ||
      p.bitmapHeight > JPEG_MAX_DIMENSION || p.bitmapPadBytes < 0 || p.bitmapPadBytes > 3) {
    return false;
  }
  if (p.bitmapChannels != 3 || p.jpegChannels != 3) return false;
  if (p.bitmapColour != kJpegColourRgb && p.bitmapColour != kJpegColourBgr) return false;
  if (p.jpegColour != kJpegColourYcbcr) return false;
  if (p.jpegSubsampling != kJpegSubsampling2x2 && p.jpegSubsampling != kJpegSubsamplingNone) {
    return false;
  }
  if (p.jpegWidth != p.bitmapWidth || p.jpegHeight != p.bitmapHeight) return false;
  return p.quality >= 1 && p.quality <= 100;
}

// Runs the compression; returns false when libjpeg failed (the jump target).
bool Compress(JpegCoreProperties* p, JpegLibraryState* state) {
  jpeg_compress_struct* c = &state->compress;
  if (setjmp(state->failure) != 0) {
    // Drops the unfinished image but keeps the compressor, so the record can be used for another
    // write.
    jpeg_abort_compress(c);
    return false;
  }
  // Set for each write, because the previous one moved the pointer and used up the count.
  state->destination.next_output_byte = p->jpegBuffer;
  state->destination.free_in_buffer = p->jpegBufferSize;
  state->bufferFull = false;

  c->image_width = static_cast<JDIMENSION>(p->bitmapWidth);
  c->image_height = static_cast<JDIMENSION>(p->bitmapHeight);
  c->input_components = 3;
  c->in_color_space = p->bitmapColour == kJpegColourBgr ? JCS_EXT_BGR : JCS_RGB;
  // The order matters: the defaults depend on in_color_space, and these two calls set sampling
  // factors of their own, so ours must follow.
  jpeg_set_defaults(c);
  jpeg_set_colorspace(c, JCS_YCbCr);
  int lumaFactor = p->jpegSubsampling == kJpegSubsampling2x2 ? 2 : 1;
  c->comp_info[0].h_samp_factor = lumaFactor;
  c->comp_info[0].v_samp_factor = lumaFactor;
  for (int i = 1; i < 3; ++i) {
    c->comp_info[i].h_samp_factor = 1;
    c->comp_info[i].v_samp_factor = 1;
  }
  // TRUE caps the quantisation entries at 255, as baseline JPEG requires; at quality 1 an entry of
  // 16 would otherwise become 800.
  jpeg_set_quality(c, p->quality, TRUE);
  c->optimize_coding = FALSE;
  c->dct_method = JDCT_ISLOW;
  jpeg_start_compress(c, TRUE);
  // For 5 pixels and 1 byte of padding the stride is 16, so row 2 starts at byte 32.
  // jpeg_write_scanlines advances next_scanline, which also ends the loop.
  size_t stride = static_cast<size_t>(p->bitmapWidth) * 3 + static_cast<size_t>(p->bitmapPadBytes);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(p->bitmapPixels + stride * c->next_scanline);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  // With a buffer of 100000 bytes and 40000 still free, the length is 60000.
  p->jpegUsedSize = p->jpegBufferSize - state->destination.free_in_buffer;
  return true;
}

}  // namespace

// A record that still holds a state must go through JpegFree first, as the clearing drops the
// pointer.
int JpegInit(JpegCoreProperties* properties) {
  if (properties == nullptr) return kJpegErrorArguments;
  *properties = JpegCoreProperties{};
  auto* state = new (std::nothrow) JpegLibraryState{};
  if (state == nullptr) return kJpegErrorLibrary;
  jpeg_compress_struct* c = &state->compress;
  c->err = jpeg_std_error(&state->errors);
  state->errors.error_exit = ExitOnError;
  state->errors.emit_message = SilentMessage;
  c->client_data = state;
  if (setjmp(state->failure) != 0) {
    delete state;
    return kJpegErrorLibrary;
  }
  jpeg_create_compress(c);
  state->created = true;
  state->destination.init_destination = InitDestination;
  state->destination.empty_output_buffer = EmptyOutputBuffer;
  state->destination.term_destination = TermDestination;
  // Assigned after jpeg_create_compress, which zeroes the structure except for err and
  // client_data.
  c->dest = &state->destination;
  properties->state = state;
  return kJpegOk;
}

int JpegWrite(JpegCoreProperties* properties, int mode) {
  if (properties == nullptr) return kJpegErrorArguments;
  if (properties->state == nullptr) return kJpegErrorNotInitialised;
  if (mode != kJpegWriteWholeImage || !ValidBitmap(*properties)) return kJpegErrorArguments;
  // Stays 0 when compression fails, so the length of an earlier write is not taken for this one.
  properties->jpegUsedSize = 0;
  JpegLibraryState* state = properties->state;
  if (!Compress(properties, state)) {
    return state->bufferFull ? kJpegErrorBufferTooSmall : kJpegErrorLibrary;
  }
  return kJpegOk;
}

int JpegFree(JpegCoreProperties* properties) {
  if (properties == nullptr) return kJpegErrorArguments;
  JpegLibraryState* state = properties->state;
  if (state != nullptr) {
    if (state->created) jpeg_destroy_compress(&state->compress);
    delete state;
    // Lets the call be repeated: a second one finds no state and still returns kJpegOk.
    properties->state = nullptr;
  }
  return kJpegOk;
}
