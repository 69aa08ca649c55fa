// Shared set-up of the message text tests: an 800x600 virtual screen on a 640x480 device, the
// virtual clock, and Shift-JIS text written readably in the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ce/coredll.h"
#include "platform/kernel/host_clock.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/system/display.h"
#include "player/system/input_state.h"
#include "player/system/settings.h"

inline std::string Sjis(const std::u16string& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                                  static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                      static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

inline std::string Repeat(const std::u16string& piece, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += piece;
  return Sjis(out);
}

// The message window as the game builds it: box (6, 380, 736, 208), size 28, origin (38, 76),
// line gap 14, 24 characters per line. On 640x480 that puts the first line at (34, 364) with
// 22-pixel cells and 33 pixels from line to line.
class MessageTextTest : public testing::Test {
 protected:
  static constexpr int kLineX = 34;
  static constexpr int kLineY = 364;
  static constexpr int kCell = 22;
  static constexpr int kLineStep = 33;

  void SetUp() override {
    SetVirtualWidth(800);
    SetVirtualHeight(600);
    SetScreenWidth(640);
    SetScreenHeight(480);
    HostClockUseVirtual(true);
    settings = SystemSettings{};
    input = InputState{};
    dirty.SetSize(640, 480);
    text = std::make_unique<CMessageText>();
    text->SetLayout(6, 380, 736, 208);
    text->SetFontSize(28);
    text->SetOrigin(38, 76);
    text->SetSpacing(0, 14);
    text->SetLimits(24, 3);
  }

  void TearDown() override {
    text.reset();
    dirty.Clear();
    HostClockUseVirtual(false);
  }

  // Lays the whole text out at once.
  void LayOutInstantly(const std::string& page) {
    page_ = page;
    text->instant = 1;
    text->SetText(page_.c_str());
    ASSERT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 1);
    text->instant = 0;
  }

  SystemSettings settings{};
  InputState input{};
  CRegionList dirty;
  std::unique_ptr<CMessageText> text;
  std::string page_;
};
