// The temporary files through which whole files are written (FileReplace, FileKeepCopy, the
// converter's data set files): each one a new plain file of the program's own making, so that
// nothing put at its name beforehand (a link to someone's file, a FIFO) is ever written into.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

// Creates the temporary file `name` (UTF-16, the kernel's Windows form) anew, empty and open for
// writing. The name is one of the program's own (a suffix no user's file bears), so a plain file
// or a symbolic link standing there is a killed write's leftover, or was put there to divert the
// write: it is deleted (a link itself, never what it leads to) and the file is then created
// exclusively, which never follows a link; should the name be taken again at once, it fails.
// A folder, device, FIFO or socket there stays as it is: INVALID_HANDLE_VALUE with
// ERROR_DIRECTORY_NOT_SUPPORTED or ERROR_BAD_FILE_TYPE, which say what stands there. Any other
// failure leaves the platform's own last error.
HANDLE CreateTemporaryFile(const std::u16string& name);

// How far writing a temporary file's contents got.
enum class TemporaryWriteStep { kOnDisk, kWriteFailed, kFlushFailed };

// Writes `count` bytes of `data` to the `file` CreateTemporaryFile made, flushes them to the disk
// and closes it, however it goes. Anything but kOnDisk leaves the failed step's error as the
// thread's last error; the caller removes the file.
TemporaryWriteStep WriteWholeTemporary(HANDLE file, const void* data, DWORD count);
