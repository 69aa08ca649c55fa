// COREDLL of the simulated handheld: the kernel services shared with the desktop stand-in, the
// window and message calls, GDI text, wave output and device status.
#pragma once

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/coredll_system.h"
#include "platform/ce/coredll_waveout.h"
#include "platform/ce/coredll_window.h"
#include "platform/kernel/kernel.h"
