// Helpers shared by the converter's picture tests: test pictures, libjpeg-turbo as the outside
// reference (coefficients and integer decoding) and the cjpeg program.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

// A picture of blue, green, red bytes, top row first, rows `width * 3` bytes.
struct Bgr {
  int width = 0;
  int height = 0;
  Bytes pixels;
  // The row is widened to size_t before the multiplication, so the offset is not computed in int.
  // In a picture 10 wide, At(2, 1) is byte (1 * 10 + 2) * 3 = 36. Nothing checks the range: x must
  // stay below width and y below height.
  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// Smooth shading, a hard-edged disc and light grain: a stand-in for a painted background.
inline Bgr MakeScene(int width, int height, uint32_t seed) {
  Bgr p{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = p.At(x, y);
      // One draw per pixel in row order, mapped to -2..2, so the same size and seed give the same
      // picture.
      int grain = static_cast<int>(rng() % 5) - 2;
      // The squared radius is a twelfth of the picture's area: at 120 by 100 it is 1000, a radius
      // of about 31 pixels around (40, 50).
      bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                  (width * height) / 12;
      // Blue rises from 40 in the top row to 220 in the bottom one; the condition keeps a picture
      // of one row from dividing by zero.
      int b = 40 + 180 * y / (height > 1 ? height - 1 : 1) + grain;
      int g = disc ? 200 - (x * 60) / (width > 0 ? width : 1) : 90 + grain;
      int r =
          static_cast<int>(60 + 50 * std::sin(x * 0.05) * std::cos(y * 0.03)) + (disc ? 120 : 20);
      q[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      q[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      q[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  return p;
}

// Each byte is the low eight bits of its own draw, so neighbouring pixels and channels are
// unrelated, unlike the smooth areas of MakeScene.
inline Bgr MakeNoise(int width, int height, uint32_t seed) {
  Bgr p{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
  std::mt19937 rng(seed);
  for (uint8_t& b : p.pixels) b = static_cast<uint8_t>(rng());
  return p;
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, and JumpOnError
// casts that pointer to the whole struct to reach the jump buffer.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. Jumping back
// to the caller's setjmp turns a bad stream into a false result instead.
inline void JumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Every component's blocks as libjpeg reads them: quantised, natural order, in the component's
// own block raster (rows of width_in_blocks).
struct Coefficients {
  // Picture size in pixels, without the padding that the components' block counts include.
  int width = 0;
  int height = 0;
  struct Component {
    int widthInBlocks = 0;
    int heightInBlocks = 0;
    int horizontal = 0;
    int vertical = 0;
    uint16_t quant[64] = {};  // natural order
    std::vector<int16_t> blocks;
    const int16_t* Block(int bx, int by) const {
      return &blocks[(static_cast<size_t>(by) * widthInBlocks + bx) * 64];
    }
  };
  std::vector<Component> components;
};

// Returns false on any libjpeg error, in which case out may already be partly filled.
inline bool ReadCoefficients(const Bytes& jpeg, Coefficients* out) {
  jpeg_decompress_struct d;
  ErrorJump errors;
  // jpeg_std_error fills in every default handler, so error_exit has to be replaced after it. Both
  // come before jpeg_create_decompress, which can itself report an error.
  d.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  // The source reads straight from the caller's buffer, which must stay alive until decompression
  // ends.
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // This decodes the whole entropy-coded stream but runs no inverse transform. The arrays belong
  // to the decompressor, so they are copied out before it is finished.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  out->width = static_cast<int>(d.image_width);
  out->height = static_cast<int>(d.image_height);
  out->components.clear();
  for (int c = 0; c < d.num_components; ++c) {
    jpeg_component_info* info = &d.comp_info[c];
    Coefficients::Component comp;
    // The padded block raster of the MCUs, as the interleaved scan codes it.
    comp.horizontal = info->h_samp_factor;
    comp.vertical = info->v_samp_factor;
    // A 20 by 20 interleaved picture with 2x2 luma sampling has MCUs of 16 by 16 pixels, so two
    // per row: luma rows get 4 blocks although 3 would cover the width, and chroma rows get 2.
    int mcuCols = static_cast<int>(d.MCUs_per_row);
    int mcuRows = static_cast<int>(d.total_iMCU_rows);
    comp.widthInBlocks = mcuCols * info->h_samp_factor;
    comp.heightInBlocks = mcuRows * info->v_samp_factor;
    for (int k = 0; k < 64; ++k) comp.quant[k] = info->quant_table->quantval[k];
    comp.blocks.assign(static_cast<size_t>(comp.widthInBlocks) * comp.heightInBlocks * 64, 0);
    for (int by = 0; by < comp.heightInBlocks; ++by) {
      // Fetches one block row for reading only; the pointer holds just until the next access, so
      // the row is copied at once.
      JBLOCKARRAY row =
          (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], by, 1, FALSE);
      for (int bx = 0; bx < comp.widthInBlocks; ++bx) {
        for (int k = 0; k < 64; ++k) {
          comp.blocks[(static_cast<size_t>(by) * comp.widthInBlocks + bx) * 64 + k] = row[0][bx][k];
        }
      }
    }
    out->components.push_back(std::move(comp));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// libjpeg's integer decode to 8-bit RGB (islow IDCT, chroma replicated, not interpolated).
inline bool DecodeRgb(const Bytes& jpeg, int* width, int* height, Bytes* rgb) {
  jpeg_decompress_struct d;
  ErrorJump errors;
  d.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // The output settings belong between these two calls: jpeg_read_header sets the defaults they
  // override, and jpeg_start_decompress fixes them.
  d.out_color_space = JCS_RGB;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  // The output size is known only once decompression has started. Rows are packed at width * 3
  // bytes without padding.
  rgb->assign(static_cast<size_t>(*width) * *height * 3, 0);
  while (d.output_scanline < d.output_height) {
    // libjpeg advances output_scanline itself, so the row pointer is worked out afresh for each
    // line. Every line must be read before jpeg_finish_decompress, which otherwise reports an
    // error.
    JSAMPROW row = &(*rgb)[static_cast<size_t>(d.output_scanline) * *width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// A scratch folder for files handed to outside programs.
class ScratchFolder {
 public:
  // The process id keeps test programs running side by side apart. Within one process the tag must
  // differ, or two objects share a folder and the first one destroyed empties it for both.
  explicit ScratchFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("kestrel_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WritePpm(const std::string& path, const Bgr& p) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << p.width << " " << p.height << "\n255\n";
  for (size_t i = 0; i < p.pixels.size(); i += 3) {
    // PPM stores red first, so the blue, green, red bytes are written in reverse.
    char rgb[3] = {static_cast<char>(p.pixels[i + 2]), static_cast<char>(p.pixels[i + 1]),
                   static_cast<char>(p.pixels[i])};
    f.write(rgb, 3);
  }
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace jpeg_test
