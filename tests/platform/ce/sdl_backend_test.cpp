// The SDL back end in a real X server (Xvfb): the panel is shown turned to landscape, without
// any end-of-draw call. The test runs itself again under xvfb-run and checks a capture of the
// window made by ImageMagick's import.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/frame_hook.h"
#include "platform/ce/device/panel.h"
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

void StartSdlDevice() {
  HostDeviceResetForTests();
  HostDeviceOptions& options = HostDeviceOptionsRef();
  options.forceHeadless = false;
  options.ignoreEnvironment = false;
  setenv("KESTREL_DEVICE", "sdl", 1);  // the tests' own environment asks for headless
  options.defaultPanel = HostPanelKind::kPortrait480x640;
  HostDeviceStart();
  ASSERT_EQ(HostDeviceBackend(), HostBackendKind::kSdl);
}

// The landscape picture in three bands, red, green and blue from left to right, its top row
// white. Landscape column x is panel row 639 - x.
void PaintBands() {
  std::uint16_t* panel = HostPanelPixels();
  for (int row = 0; row < 640; ++row) {
    const int landscapeX = 639 - row;
    const std::uint16_t colour = landscapeX < 213 ? 0xF800 : landscapeX < 426 ? 0x07E0 : 0x001F;
    for (int column = 0; column < 480; ++column) panel[row * 480 + column] = colour;
    panel[row * 480] = 0xFFFF;
  }
}

HWND MakeWindow(const char16_t* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"SDLSHOW";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"SDLSHOW", title, WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr,
                         nullptr, nullptr);
}

void PumpInto(int ms, std::vector<MSG>* seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (seen != nullptr) seen->push_back(msg);
      DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Pump(int ms) { PumpInto(ms, nullptr); }

std::string WindowId(const char* title) {
  const std::string command = "xdotool search --name '^" + std::string(title) + "$' | head -n 1";
  std::string id;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe) != nullptr) id = line;
    pclose(pipe);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

struct Capture {
  std::vector<png_byte> rgb;
  int width = 0;
  int height = 0;
  // The display widens 5 and 6 bits to 8 in its own way: allow a step or two.
  bool Near(int x, int y, std::array<int, 3> expected) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const png_byte* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - expected[c]) > 4) return false;
    }
    return true;
  }
};

// The window as X shows it, taken by ImageMagick's import while the device keeps presenting.
Capture CaptureWindow(const std::string& id) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kestrel-sdl-" + std::to_string(getpid()) + ".png"))
                               .string();
  std::remove(path.c_str());
  std::thread grab(
      [&] { EXPECT_EQ(std::system(("import -window " + id + " " + path).c_str()), 0); });
  while (!std::filesystem::exists(path)) Pump(20);
  grab.join();
  Capture shot;
  EXPECT_TRUE(ReadPng(path, &shot.rgb, &shot.width, &shot.height));
  std::remove(path.c_str());
  return shot;
}

void RunInChild() {
  StartSdlDevice();
  PaintBands();
  HWND window = MakeWindow(u"SdlCheck");
  ASSERT_NE(window, nullptr);
  Pump(400);
  const Capture shot = CaptureWindow(WindowId("SdlCheck"));
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  EXPECT_TRUE(shot.Near(100, 240, {255, 0, 0}));
  EXPECT_TRUE(shot.Near(320, 240, {0, 255, 0}));
  EXPECT_TRUE(shot.Near(540, 240, {0, 0, 255}));
  EXPECT_TRUE(shot.Near(320, 0, {255, 255, 255}));  // up is up
  EXPECT_TRUE(shot.Near(320, 479, {0, 255, 0}));
  EXPECT_TRUE(shot.Near(639, 479, {0, 0, 255}));
  DestroyWindow(window);
}

// Runs the named test of this program again in a child under xvfb-run (it then finds the
// child variable set and does the work); skips when the X tools are missing.
void RunUnderXvfb(const char* testName) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // The display libraries under SDL keep a few allocations for the life of the process: leak
  // checking of an instrumented build would count them against the child.
  const std::string command = std::string("env ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") +
                              kChildVariable +
                              "=1 KESTREL_DEVICE=sdl KESTREL_AUDIO=null xvfb-run -a -s "
                              "'-noreset -screen 0 1024x768x24' " +
                              SelfPath() + " --gtest_filter=SdlBackend." + testName;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(SdlBackend, ShowsThePanelTurnedToLandscape) {
  if (std::getenv(kChildVariable) != nullptr) {
    RunInChild();
    return;
  }
  RunUnderXvfb("ShowsThePanelTurnedToLandscape");
}

// The same picture in a window the user made wider and then shorter: the picture keeps its 4:3
// aspect, centred between black bars.
void ResizeInChild() {
  StartSdlDevice();
  PaintBands();
  HWND window = MakeWindow(u"SdlResize");
  Pump(400);
  const std::string id = WindowId("SdlResize");
  ASSERT_EQ(std::system(("xdotool windowmove " + id + " 0 0").c_str()), 0);
  struct Size {
    int width, height;
    int left, top, pictureWidth, pictureHeight;  // where the picture must be
  };
  for (const Size& size : {Size{1000, 480, 180, 0, 640, 480}, Size{640, 600, 0, 60, 640, 480},
                           Size{320, 480, 0, 120, 320, 240}}) {
    const std::string resize = "xdotool windowsize " + id + " " + std::to_string(size.width) + " " +
                               std::to_string(size.height);
    ASSERT_EQ(std::system(resize.c_str()), 0);
    Pump(400);
    Capture shot = CaptureWindow(id);
    ASSERT_EQ(shot.width, size.width);
    ASSERT_EQ(shot.height, size.height);
    const int midY = size.top + size.pictureHeight / 2;
    const auto at = [&](double fx) { return size.left + static_cast<int>(fx * size.pictureWidth); };
    EXPECT_TRUE(shot.Near(at(0.15), midY, {255, 0, 0})) << size.width << "x" << size.height;
    EXPECT_TRUE(shot.Near(at(0.5), midY, {0, 255, 0})) << size.width << "x" << size.height;
    EXPECT_TRUE(shot.Near(at(0.85), midY, {0, 0, 255})) << size.width << "x" << size.height;
    EXPECT_TRUE(shot.Near(at(0.5), size.top, {255, 255, 255})) << size.width;  // top row
    if (size.left > 0) {
      EXPECT_TRUE(shot.Near(size.left / 2, midY, {0, 0, 0})) << "left bar";
      EXPECT_TRUE(shot.Near(size.width - 1 - size.left / 2, midY, {0, 0, 0})) << "right bar";
    }
    if (size.top > 0) {
      EXPECT_TRUE(shot.Near(size.width / 2, size.top / 2, {0, 0, 0})) << "top bar";
      EXPECT_TRUE(shot.Near(size.width / 2, size.height - 1 - size.top / 2, {0, 0, 0}))
          << "bottom bar";
    }
  }
  // A touch on the picture lands on the picture's pixel whatever the window's size: in the last
  // size the picture is at half scale, 120 pixels down.
  std::vector<MSG> seen;
  const std::string click = "xdotool mousemove --sync --window " + id + " 100 170 click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  PumpInto(400, &seen);
  ASSERT_FALSE(seen.empty());
  int x = 0;
  int y = 0;
  for (const MSG& m : seen) {
    if (m.message == WM_LBUTTONDOWN) {
      x = static_cast<SHORT>(LOWORD(m.lParam));
      y = static_cast<SHORT>(HIWORD(m.lParam));
    }
  }
  // Landscape (200, 100) on the portrait panel is panel point (100, 639 - 200).
  EXPECT_NEAR(x, 100, 2);
  EXPECT_NEAR(y, 439, 2);

  // F11 switches to full screen and back (an X server without a window manager keeps the
  // window's size, so the device's own log is what shows it); the key never reaches the game.
  const std::string log = std::filesystem::temp_directory_path() /
                          ("kestrel-sdl-log-" + std::to_string(getpid()) + ".txt");
  std::remove(log.c_str());
  HostDeviceSetOutputs("", log);
  seen.clear();
  ASSERT_EQ(std::system(("xdotool key --window " + id + " --delay 100 F11 F11").c_str()), 0);
  PumpInto(400, &seen);
  std::ifstream logFile(log);
  std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("full screen on\nfull screen off\n"), std::string::npos) << logged;
  std::remove(log.c_str());
  for (const MSG& m : seen) EXPECT_NE(m.message, static_cast<UINT>(WM_KEYDOWN));
  DestroyWindow(window);
}

TEST(SdlBackend, AResizedWindowKeepsThePicturesAspect) {
  if (std::getenv(kChildVariable) != nullptr) {
    ResizeInChild();
    return;
  }
  RunUnderXvfb("AResizedWindowKeepsThePicturesAspect");
}

// A player-like loop in the child: the stylus and key handling of the input latch (a press sets,
// a release clears, the frame reads once) with a frame every 16 ms. Quick clicks and key taps,
// each down and up within one frame, must each count once.
int g_tapPending = 0;
int g_keyCounter = 0;

LRESULT LatchProc(HWND w, UINT m, WPARAM p, LPARAM l) {
  switch (m) {
    case WM_LBUTTONDOWN:
      g_tapPending = 1;
      return 0;
    case WM_LBUTTONUP:
      g_tapPending = 0;
      return 0;
    case WM_KEYDOWN:
      ++g_keyCounter;
      return 0;
    case WM_KEYUP:
      g_keyCounter = 0;
      return 0;
    default:
      return DefWindowProcW(w, m, p, l);
  }
}

void QuickInputInChild() {
  StartSdlDevice();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &LatchProc;
  wc.lpszClassName = u"SDLLATCH";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SDLLATCH", u"SdlLatch", WS_VISIBLE, 0, 0, 480, 640, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Pump(400);
  const std::string id = WindowId("SdlLatch");
  int taps = 0;
  int presses = 0;
  std::atomic<bool> done{false};
  std::thread user([&] {
    // The pointer is over the picture before the first click. Each click and key tap is far
    // shorter than a frame; they stand 150 ms apart so that a loaded machine that stalls this
    // loop for a few frames still sees them in separate frames.
    const std::string command = "xdotool mousemove --sync --window " + id +
                                " 300 200 sleep 0.3 click --repeat 5 --delay 150 1 && xdotool key "
                                "--window " +
                                id + " --delay 150 z z z";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
  });
  auto nextFrame = std::chrono::steady_clock::now();
  while (!done) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (std::chrono::steady_clock::now() >= nextFrame) {
      nextFrame += std::chrono::milliseconds(16);
      if (g_tapPending != 0) ++taps;
      g_tapPending = 0;
      if (g_keyCounter == 1) ++presses;
      if (g_keyCounter == 1) g_keyCounter = 0;  // consumed, as the game screens do
      HostDeviceFrameEnded();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  user.join();
  EXPECT_EQ(taps, 5);
  EXPECT_EQ(presses, 3);
  DestroyWindow(window);
}

TEST(SdlBackend, QuickClicksAndKeyTapsEachCountOnce) {
  if (std::getenv(kChildVariable) != nullptr) {
    QuickInputInChild();
    return;
  }
  RunUnderXvfb("QuickClicksAndKeyTapsEachCountOnce");
}

}  // namespace
