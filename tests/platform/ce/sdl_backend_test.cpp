// The SDL back end in a real X server (Xvfb): the panel is shown turned to landscape, without
// any end-of-draw call. The test runs itself again under xvfb-run and checks a capture of the
// window made by ImageMagick's import.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/testing.h"

namespace {

constexpr char kChildVariable[] = "KESTREL_SDL_TEST_CHILD";

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// RGB of a pixel of a PNG file, or false.
bool ReadPng(const std::string& path, std::vector<png_byte>* rgb, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

void RunInChild() {
  HostDeviceResetForTests();
  HostDeviceOptions& options = HostDeviceOptionsRef();
  options.forceHeadless = false;
  options.ignoreEnvironment = false;
  options.defaultPanel = HostPanelKind::kPortrait480x640;
  HostDeviceStart();
  ASSERT_EQ(HostDeviceBackend(), HostBackendKind::kSdl);

  // The landscape picture in three bands: red on the left, green in the middle, blue on the
  // right. Landscape column x is panel row 639 - x.
  std::uint16_t* panel = HostPanelPixels();
  for (int row = 0; row < 640; ++row) {
    const int landscapeX = 639 - row;
    const std::uint16_t colour = landscapeX < 213 ? 0xF800 : landscapeX < 426 ? 0x07E0 : 0x001F;
    for (int column = 0; column < 480; ++column) panel[row * 480 + column] = colour;
  }
  // The top landscape row (panel column 0) white, to see that up is up.
  for (int row = 0; row < 640; ++row) panel[row * 480] = 0xFFFF;

  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"SDLCHECK";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SDLCHECK", u"SdlCheck", WS_VISIBLE, 0, 0, 480, 640, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto pump = [](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  pump(400);
  const std::string capture = (std::filesystem::temp_directory_path() /
                               ("kestrel-sdl-" + std::to_string(getpid()) + ".png"))
                                  .string();
  const std::string command =
      "import -window \"$(xdotool search --name '^SdlCheck$' | head -n 1)\" " + capture;
  std::thread grab([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
  while (!std::filesystem::exists(capture)) pump(20);  // keep presenting while import reads
  grab.join();
  std::vector<png_byte> rgb;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPng(capture, &rgb, &width, &height));
  std::remove(capture.c_str());
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  auto pixel = [&](int x, int y) {
    const png_byte* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The display widens 5 and 6 bits to 8 in its own way: allow a step or two.
  auto near = [&](int x, int y, std::array<int, 3> expected) {
    const std::array<int, 3> got = pixel(x, y);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(got[c] - expected[c]) > 4) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(100, 240, {255, 0, 0}));
  EXPECT_TRUE(near(320, 240, {0, 255, 0}));
  EXPECT_TRUE(near(540, 240, {0, 0, 255}));
  EXPECT_TRUE(near(320, 0, {255, 255, 255}));
  EXPECT_TRUE(near(320, 479, {0, 255, 0}));
  EXPECT_TRUE(near(639, 479, {0, 0, 255}));
  DestroyWindow(window);
}

TEST(SdlBackend, ShowsThePanelTurnedToLandscape) {
  if (std::getenv(kChildVariable) != nullptr) {
    RunInChild();
    return;
  }
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // The display libraries under SDL keep a few allocations for the life of the process: leak
  // checking of an instrumented build would count them against the child.
  const std::string command =
      std::string("env ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") + kChildVariable +
      "=1 KESTREL_DEVICE=sdl KESTREL_AUDIO=null xvfb-run -a -s "
      "'-screen 0 1024x768x24' " +
      SelfPath() + " --gtest_filter=SdlBackend.ShowsThePanelTurnedToLandscape";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
