// The one lock of the host's font machinery (FreeType faces, fontconfig, the caches) and of the
// GDI object tables.
#pragma once

#include <mutex>

std::recursive_mutex& HostFontMutex();
