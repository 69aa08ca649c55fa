// The converter's temporary files. Every file of the data set is written under its final name
// with one suffix and renamed into place when whole, so a run killed part way leaves its unfinished
// files under names of that form only, and the next run into the folder can clear them away.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

// Appended to a data set file's name while it is being written. Distinctive, so that a file that
// bears it in the data set's folders is the converter's own, never one the user keeps there.
inline constexpr char kConvTemporarySuffix[] = ".convkestrel.tmp";

// The temporary name of the data set file `path` (any form of path, narrow or UTF-16).
std::string ConvTemporaryOf(const std::string& path);
std::u16string ConvTemporaryOf(const std::u16string& path);

// Where the data set file `path` (UTF-16, the kernel's Windows form) is written through its
// temporary file: when a symbolic link stands there, the plain file it leads to, so that the link
// stays and the temporary file lies beside that file, on its disk (as the player writes through
// such links); else `path` itself. Empty, with `*error` saying why, when no file may be written
// there: a folder, FIFO, device or socket stands in its place (or where its link leads), or the
// link leads into a missing folder or never ends.
std::u16string ConvWriteTarget(const std::u16string& path, DWORD* error);

// Whether `name` (a file name or path) is a temporary name of the converter.
bool IsConvTemporaryName(const std::string& name);

// Deletes every file in the data set's folders (data, data\bgm, data\se) of the output folder
// `sjisOutputFolder` that bears the temporary suffix: what any killed conversion left there,
// whatever its settings were, and the one beside the file a symbolic link there leads to. Only
// for a run that holds the folder, so that no other run is
// writing through those names.
void RemoveConvTemporaries(const std::string& sjisOutputFolder);
