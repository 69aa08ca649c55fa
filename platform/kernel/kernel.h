// The kernel services that the handheld and the desktop stand-ins share: heap, files and file
// mapping, modules, code pages, threads and synchronisation, time.
#pragma once

#include "platform/kernel/code_pages.h"
#include "platform/kernel/crt_rand.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/files.h"
#include "platform/kernel/heap.h"
#include "platform/kernel/host_clock.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/kernel_time.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/wintypes.h"
