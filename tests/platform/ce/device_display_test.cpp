// The panel, the raw frame-buffer escape, GAPI, screen metrics, screenshots, the multimedia
// timer, device status and single instance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ce/aygshell.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/testing.h"
#include "platform/ce/gx.h"
#include "platform/ce/mmtimer.h"
#include "platform/ce/window_manager.h"

namespace {

// One row of the panel table. Strides are in bytes: a 16-bit pixel makes xStride 2, and yStride is
// the raw width times 2, so 480 pixels give 960. The metrics pair is kept apart from the raw pair
// because a panel may report a smaller screen than its buffer holds: VgaReportingQvga has 480x640
// raw but reports 240x320.
struct PanelCase {
  const char* name;
  HostPanelKind panel;
  int rawWidth, rawHeight, xStride, yStride;
  int metricsWidth, metricsHeight;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class Panels : public testing::TestWithParam<PanelCase> {};

TEST_P(Panels, EscapeMetricsAndGapiDescribeThePanel) {
  const PanelCase& c = GetParam();
  HostTestResetDevice(c.panel);
  RawFrameBufferInfo raw{};
  // An assertion rather than an expectation, since the checks below read the record that this call
  // fills.
  ASSERT_EQ(
      ExtEscape(nullptr, GETRAWFRAMEBUFFER, 0, nullptr, sizeof raw, reinterpret_cast<LPSTR>(&raw)),
      1);
  EXPECT_EQ(raw.wFormat, FORMAT_565);
  EXPECT_EQ(raw.wBPP, 16);
  EXPECT_EQ(raw.pFramePointer, static_cast<void*>(HostPanelPixels()));
  EXPECT_EQ(raw.cxPixels, c.rawWidth);
  EXPECT_EQ(raw.cyPixels, c.rawHeight);
  EXPECT_EQ(raw.cxStride, c.xStride);
  EXPECT_EQ(raw.cyStride, c.yStride);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.metricsWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.metricsHeight);
  // GAPI describes the same memory as a portrait view.
  const GXDisplayProperties gx = GXGetDisplayProperties();
  // The smaller raw side is the width whichever way the panel lies: 640x480 gives 480 by 640. The
  // raw size counts here, not the metrics, so VgaReportingQvga still gives 480 by 640.
  EXPECT_EQ(static_cast<int>(gx.cxWidth), std::min(c.rawWidth, c.rawHeight));
  EXPECT_EQ(static_cast<int>(gx.cyHeight), std::max(c.rawWidth, c.rawHeight));
  EXPECT_EQ(gx.cBPP, 16);
}

// The last argument turns the case's name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Panels,
    testing::Values(
        PanelCase{"Portrait640", HostPanelKind::kPortrait480x640, 480, 640, 2, 960, 480, 640},
        PanelCase{"Portrait320", HostPanelKind::kPortrait240x320, 240, 320, 2, 480, 240, 320},
        PanelCase{"Landscape640", HostPanelKind::kLandscape640x480, 640, 480, 2, 1280, 640, 480},
        PanelCase{"Landscape800", HostPanelKind::kLandscape800x480, 800, 480, 2, 1600, 800, 480},
        PanelCase{"VgaReportingQvga", HostPanelKind::kVgaReportingQvga, 480, 640, 2, 960, 240,
                  320}),
    [](const testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

TEST(Panel, BufferNeverMovesAndEscapeChecksItsOutput) {
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  std::uint16_t* const first = HostPanelPixels();
  HostTestSetPanel(HostPanelKind::kLandscape800x480);
  // A pointer taken before a change of panel stays valid after it, so a caller may keep the
  // address it got from the escape.
  EXPECT_EQ(HostPanelPixels(), first);
  RawFrameBufferInfo raw{};
  EXPECT_EQ(ExtEscape(nullptr, GETRAWFRAMEBUFFER, 0, nullptr, 24, reinterpret_cast<LPSTR>(&raw)),
            -1);  // the record holds a pointer: 24 bytes are too few here
  // An unknown escape answers 0, not the -1 of a known escape whose output is too small.
  EXPECT_EQ(ExtEscape(nullptr, 0x1234, 0, nullptr, sizeof raw, reinterpret_cast<LPSTR>(&raw)), 0);
  // With this flag set, a correct request gets the same 0 as an unknown escape, which is how a
  // device without the escape looks to the caller.
  HostTestRecords().rawFrameBufferMissing = true;
  EXPECT_EQ(
      ExtEscape(nullptr, GETRAWFRAMEBUFFER, 0, nullptr, sizeof raw, reinterpret_cast<LPSTR>(&raw)),
      0);
}

TEST(Panel, LandscapePictureOfAPortraitPanel) {
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  // Panel row r, column c holds r * 480 + c.
  std::uint16_t* pixels = HostPanelPixels();
  // The values pass 65535 and wrap, so they repeat over the panel; the expected values below take
  // the same cast. Row 639, column 0 holds 306720, stored as 44576.
  for (int r = 0; r < 640; ++r) {
    for (int c = 0; c < 480; ++c) pixels[r * 480 + c] = static_cast<std::uint16_t>(r * 480 + c);
  }
  std::vector<std::uint16_t> picture;
  int width = 0;
  int height = 0;
  HostTestReadScreen(&picture, &width, &height);
  // The indexes below assume rows of 640, so a wrong size must end the test here.
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  // Landscape (x, y) is panel row 639 - x, column y: the panel's top edge is the right edge.
  EXPECT_EQ(picture[0], static_cast<std::uint16_t>(639 * 480));
  EXPECT_EQ(picture[639], 0);
  // Landscape (10, 5) is index 3210 in the picture and comes from panel row 629, column 5: 629 *
  // 480 + 5 = 301925, stored as 39781.
  EXPECT_EQ(picture[5 * 640 + 10], static_cast<std::uint16_t>((639 - 10) * 480 + 5));
}

// Walks the drawing state in order: closed, open, inside a bracket, suspended, resumed and closed
// again. GXBeginDraw gives a pointer only while the display is open, not suspended and no bracket
// is running.
TEST(Gapi, DrawBracketsAndSuspension) {
  HostTestResetDevice(HostPanelKind::kLandscape640x480);
  EXPECT_EQ(GXBeginDraw(), nullptr);  // display not open
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"GX";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"GX", u"g", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 1);
  EXPECT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 0);  // already open
  void* screen = GXBeginDraw();
  // A landscape panel is handed out from its right-most column, as a portrait view.
  EXPECT_EQ(screen,
            static_cast<void*>(reinterpret_cast<std::uint8_t*>(HostPanelPixels()) + 639 * 2));
  EXPECT_EQ(GXBeginDraw(), nullptr);  // no nested bracket
  EXPECT_EQ(GXEndDraw(), 1);
  // The bracket was ended one line above, so a second end has nothing to close and reports 0.
  EXPECT_EQ(GXEndDraw(), 0);
  GXSuspend();
  EXPECT_EQ(GXBeginDraw(), nullptr);
  GXResume();
  EXPECT_NE(GXBeginDraw(), nullptr);
  GXEndDraw();
  const GXDisplayProperties gx = GXGetDisplayProperties();
  // One step right in the portrait view is one landscape row down (640 * 2 bytes), and one step
  // down is one pixel to the left. Starting at byte 1278, portrait (479, 639) lies at 1278 + 479 *
  // 1280 - 639 * 2 = 479 * 1280, the first pixel of the bottom landscape row.
  EXPECT_EQ(gx.cbxPitch, 1280);
  EXPECT_EQ(gx.cbyPitch, -2);
  EXPECT_EQ(GXCloseDisplay(), 1);
  EXPECT_EQ(GXBeginDraw(), nullptr);
}

// The directions turn by a quarter between the two key sets, so portrait up is landscape right and
// portrait left is landscape up. The A and start buttons have no direction and stay the same.
TEST(Gapi, DefaultKeysOfThePortraitCaseAreTurned) {
  const GXKeyList landscape = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  const GXKeyList portrait = GXGetDefaultKeys(GX_NORMALKEYS);
  EXPECT_EQ(portrait.vkUp, landscape.vkRight);
  EXPECT_EQ(portrait.vkLeft, landscape.vkUp);
  EXPECT_EQ(portrait.vkA, landscape.vkA);
  EXPECT_EQ(portrait.vkStart, landscape.vkStart);
}

TEST(Screenshot, PngHoldsTheLandscapePicture) {
  HostTestResetDevice(HostPanelKind::kLandscape640x480);
  std::uint16_t* pixels = HostPanelPixels();
  // Opposite corners get different colours, so a flipped picture or swapped red and green channels
  // would fail the checks below.
  pixels[0] = 0xF800;                // red at landscape (0, 0)
  pixels[479 * 640 + 639] = 0x07E0;  // green at (639, 479)
  pixels[1] = 0xFFFF;
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kestrel-shot-" + std::to_string(getpid()) + ".png"))
                               .string();
  ASSERT_TRUE(HostDeviceWritePng(path));
  // Read it back with libpng.
  png_image image{};
  // libpng's simplified reader wants a zeroed structure with its version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // The format has to be chosen between the two read calls, and before the buffer is sized,
  // because PNG_IMAGE_SIZE depends on it: three bytes a pixel make 640 * 480 * 3 = 921600 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  // The row stride of 0 passed to libpng means tightly packed rows, which this index relies on.
  // Channels are 0 red, 1 green and 2 blue.
  auto at = [&](int x, int y, int channel) { return rgb[(y * 640 + x) * 3 + channel]; };
  EXPECT_EQ(at(0, 0, 0), 255);
  EXPECT_EQ(at(0, 0, 1), 0);
  EXPECT_EQ(at(639, 479, 1), 255);
  EXPECT_EQ(at(639, 479, 0), 0);
  EXPECT_EQ(at(1, 0, 2), 255);  // white stays white
  // Nothing was drawn at this pixel, so it must still be black from the reset.
  EXPECT_EQ(at(2, 0, 0), 0);
  std::remove(path.c_str());
  EXPECT_FALSE(HostDeviceWritePng("/nonexistent-folder/shot.png"));
}

// A shot that cannot be written says why in words of its own, and nothing of the library's
// reaches standard error; no part of the file is left.
TEST(Screenshot, AShotThatCannotBeWrittenSaysWhyAndTheLibraryPrintsNothing) {
  HostTestResetDevice(HostPanelKind::kLandscape640x480);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kestrel-shots-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // An ordinary file that two of the cases below use as if it were a folder.
  std::FILE* plain = std::fopen((folder / "plain").c_str(), "wb");
  ASSERT_NE(plain, nullptr);
  std::fclose(plain);
  // Each case names a path that must fail, the file-size limit in force during the write, and the
  // exact cause to be reported.
  struct Case {
    const char* what;
    std::string path;
    rlim_t fileSizeLimit;  // RLIM_INFINITY: none
    const char* cause;
  };
  const Case cases[] = {
      {"a missing folder", (folder / "gone" / "shot.png").string(), RLIM_INFINITY,
       "folder missing"},
      {"a file where the folder must be", (folder / "plain" / "shot.png").string(), RLIM_INFINITY,
       "a file stands where a folder must be"},
      {"a file-size limit", (folder / "limited.png").string(), 100,
       "the file is larger than the process's file-size limit allows"},
      // The cause lies along the link, not beside it.
      {"a link into a missing folder", (folder / "to-missing.png").string(), RLIM_INFINITY,
       "folder missing"},
      {"a link through a file", (folder / "through-file.png").string(), RLIM_INFINITY,
       "a file stands where a folder must be"},
  };
  // Both links are made although their targets do not exist. The second has a relative target,
  // which is resolved from the link's own folder and so leads through the plain file.
  std::filesystem::create_symlink(folder / "gone-too" / "shot.png", folder / "to-missing.png");
  std::filesystem::create_symlink("plain/shot.png", folder / "through-file.png");
  // A FIFO named like a shot would hold the open for ever; it is refused at once and stays.
  const std::filesystem::path fifo = folder / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string fifoCause;
  EXPECT_FALSE(HostDeviceWritePng(fifo.string(), &fifoCause));
  EXPECT_EQ(fifoCause, "a device, pipe or socket stands where a file must be");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cause;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    // Just the soft limit changes; the hard limit stays as it was, so the process can raise the
    // soft one again afterwards.
    limit.rlim_cur = c.fileSizeLimit;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that can be reported.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    // The limit holds for the whole process, including the file that captures standard error, so
    // it is in force around the one call under test and lifted before the captured text is read.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = HostDeviceWritePng(c.path, &cause);
    setrlimit(RLIMIT_FSIZE, &before);
    const std::string printed = testing::internal::GetCapturedStderr();
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(printed, "");
    // This check follows links, so in the two link cases it asks about the target and is not upset
    // by the link itself.
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  std::filesystem::remove_all(folder);
}

TEST(MultimediaTimer, PeriodsBalanceAndTimeWraps) {
  // The clock starts 16 ms before the 32-bit tick count wraps, so the 32 ms step further down
  // carries it over zero to 16.
  HostTestResetDevice(HostPanelKind::kPortrait480x640, 0xFFFFFFF0u);
  TIMECAPS caps{};
  // TIMECAPS holds two 32-bit values, so 4 bytes are too few and the call is refused.
  EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);  // nothing to end
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(HostTestRecords().timerPeriodDepth, 1);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(HostTestRecords().timerPeriodDepth, 0);
  const DWORD before = timeGetTime();
  EXPECT_EQ(before, GetTickCount());
  HostTestAdvanceClock(32);
  EXPECT_LT(timeGetTime(), before);  // wrapped
  // Unsigned subtraction gives the right span across the wrap: 16 - 0xFFFFFFF0 is 32 modulo 2^32.
  // Comparing the two times directly would not.
  EXPECT_EQ(timeGetTime() - before, 32u);
}

TEST(DeviceStatus, FixedValuesAndPartialRecords) {
  const HostTestStatus fixed{42, false, 64u << 20, 16u << 20, 1000u << 20, 300u << 20};
  HostTestSetStatus(&fixed);
  SYSTEM_POWER_STATUS_EX2 power{};
  EXPECT_EQ(GetSystemPowerStatusEx2(&power, sizeof power, TRUE), sizeof power);
  EXPECT_EQ(power.BatteryLifePercent, 42);
  EXPECT_EQ(power.ACLineStatus, AC_LINE_OFFLINE);
  SYSTEM_POWER_STATUS_EX2 partial{};
  partial.BatteryLifePercent = 7;
  // The battery percentage is the third byte of the record, just past the two that are copied, so
  // the 7 set beforehand must survive.
  EXPECT_EQ(GetSystemPowerStatusEx2(&partial, 2, TRUE), 2u);  // only what fits
  EXPECT_EQ(partial.BatteryLifePercent, 7);
  MEMORYSTATUS memory{};
  GlobalMemoryStatus(&memory);
  EXPECT_EQ(memory.dwAvailPhys, 16u << 20);
  // The load is the used share of the total: (64 - 16) / 64 is 75 percent.
  EXPECT_EQ(memory.dwMemoryLoad, 75u);
  // More free than in all (a stale reading) is none used, not a load past 100.
  const HostTestStatus overfull{42, false, 16u << 20, 64u << 20, 1000u << 20, 300u << 20};
  HostTestSetStatus(&overfull);
  GlobalMemoryStatus(&memory);
  EXPECT_EQ(memory.dwAvailPhys, 16u << 20);
  EXPECT_EQ(memory.dwMemoryLoad, 0u);
  HostTestSetStatus(&fixed);
  STORE_INFORMATION store{};
  ASSERT_TRUE(GetStoreInformation(&store));
  EXPECT_EQ(store.dwFreeSize, 300u << 20);
  // A null status drops the fixed values, so the calls below report the real machine and can be
  // checked for bounds alone.
  HostTestSetStatus(nullptr);
  // The host's own values are clamped into 32 bits and consistent.
  GlobalMemoryStatus(&memory);
  EXPECT_LE(memory.dwAvailPhys, memory.dwTotalPhys);
  EXPECT_LE(memory.dwMemoryLoad, 100u);
}

TEST(ShellStandIns, FullScreenAndInputMethodAreRecorded) {
  HostTestResetDevice();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"SHELL";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SHELL", u"s", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  EXPECT_TRUE(SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
  // The three flags are 0x02, 0x08 and 0x20, recorded together as 0x2A.
  EXPECT_EQ(HostTestRecords().lastFullScreenFlags, 0x2Au);
  EXPECT_FALSE(SHFullScreen(nullptr, SHFS_HIDETASKBAR));
  HIMC previous = ImmAssociateContext(window, nullptr);
  EXPECT_NE(previous, nullptr);
  // The call returns the context it replaces. The window had none after the line above, so putting
  // the old one back returns null.
  EXPECT_EQ(ImmAssociateContext(window, previous), nullptr);
  EXPECT_EQ(HostTestRecords().immCalls, 2);
  EXPECT_EQ(MessageBoxW(nullptr, u"テキスト", u"Error", MB_OK), IDOK);
  // The text goes in as UTF-16 and is recorded as UTF-8.
  EXPECT_EQ(HostTestRecords().lastMessageBoxText, "テキスト");
}

TEST(DebugOutput, ReportsAreKeptUnlessQuietAndAResetEndsTheQuiet) {
  HostTestResetDevice();
  OutputDebugStringW(u"first\r\n");
  HostTestRecords().reportsQuiet = true;
  OutputDebugStringW(u"unseen");
  HostTestRecords().reportsQuiet = false;
  OutputDebugStringW(u"second");
  // The line ending of the first report is stripped, and the one sent during the quiet is dropped
  // rather than held back for later.
  EXPECT_EQ(HostTestRecords().reports, (std::vector<std::string>{"first", "second"}));

  HostTestRecords().reportsQuiet = true;
  HostTestResetDevice();
  OutputDebugStringW(u"after reset");
  // The reset clears the kept reports as well as the quiet flag, so the two earlier ones are gone.
  EXPECT_EQ(HostTestRecords().reports, std::vector<std::string>{"after reset"});
}

TEST(SingleInstance, AnotherStartFindsTheWindowAndRaisesIt) {
  HostTestResetDevice();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"SINGLE";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SINGLE", u"First", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  // The title changes after creation: the window is found by its new title only.
  SetWindowTextW(window, u"Named");
  EXPECT_EQ(HostInstanceFind(u"SINGLE", u"First"), nullptr);
  HWND remote = HostInstanceFind(u"SINGLE", u"Named");  // what another process would get
  ASSERT_NE(remote, nullptr);
  // The handle stands for a window as seen from another process, so it is not a window handle that
  // this one knows.
  EXPECT_FALSE(IsWindow(remote));
  ShowWindow(window, SW_MINIMIZE);
  // With no window in front, the later check can pass only if the request itself raised the
  // window.
  ASSERT_EQ(GetForegroundWindow(), nullptr);
  // The handle is passed with its lowest bit set, as Windows CE programs do when they raise an
  // earlier instance, and must still lead to the same window.
  EXPECT_TRUE(
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(remote) | 1)));
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the pump takes the request
  EXPECT_EQ(GetForegroundWindow(), window);
  // Gone with its window.
  DestroyWindow(window);
  EXPECT_EQ(HostInstanceFind(u"SINGLE", u"Named"), nullptr);
}

}  // namespace
