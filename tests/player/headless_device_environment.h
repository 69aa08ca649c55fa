// Included by one file of a test program whose tests draw or build a game without starting the
// device themselves (a back buffer probes the device when it is made). A device started on its
// own asks for a window, and with no display the program would end at once: every test of the
// program starts on the headless handheld instead, as the tests that reset the device do.
#pragma once

#include <gtest/gtest.h>

#include "platform/ce/device/testing.h"

namespace headless_device {

class Environment : public testing::Environment {
 public:
  void SetUp() override { HostTestResetDevice(); }
};

inline testing::Environment* const kRegistered = testing::AddGlobalTestEnvironment(new Environment);

}  // namespace headless_device
