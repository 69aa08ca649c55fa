// What went wrong with a file, in words for the person at the host: the one place where the
// platform's error codes of file calls become text, for the player's failed saves and the
// converter's failed items alike. The words are the platform's (platform/kernel/error_text.h),
// which its own reports, such as a screenshot that cannot be written, use as well.
#pragma once

#include <cstdint>
#include <string>

// The reason behind `error` (a thread's last error after a file call), such as "disk full" or
// "a chain of symbolic links that never ends". Codes without words of their own say that the
// system refused without a reason given, never a bare number.
std::string DescribeFileError(std::uint32_t error);

// Why the file `path` (Shift-JIS), which is there, could not be read, given the last error of
// the read (`error`): what stands there when it is no plain file (a folder, a device, pipe or
// socket, also where a link leads; a chain of links without end), else the read's own reason.
std::string DescribeUnreadableFile(const char* path, std::uint32_t error);
