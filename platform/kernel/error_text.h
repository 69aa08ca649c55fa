// What went wrong with a file, in words for the person at the host: the one place where the
// error codes of file calls become text, for the player's failed saves and screenshots and the
// converter's failed items alike.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

// The reason behind `error` (a thread's last error after a file call, or HostErrorFromErrno of a
// host call's errno), such as "disk full" or "a chain of symbolic links that never ends". Codes
// without words of their own say that the system refused without a reason given.
std::string HostDescribeError(DWORD error);
