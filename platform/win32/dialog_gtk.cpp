/*
 * Loads the GTK window code at run time from a module in the executable's folder and asks it for a
 * back end. Failing to load the module or find its entry point prints a reason to stderr and
 * returns null.
 */
#include "platform/win32/dialog_gtk.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Built next to the program.
constexpr char kWindowModule[] = "kestrel_dialog_gtk.so";
// Looked up by this exact name and cast to MakeFn unchecked, so the module's function must keep
// both the name and the signature.
constexpr char kMakeEntry[] = "KestrelMakeGtkBackEnd";

using MakeFn = void (*)(int*, char***, GtkDialogOptions*, std::shared_ptr<DialogBackEnd>*);

std::string ExecutableFolder() {
  char path[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string executable(path, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  return slash == std::string::npos ? "." : executable.substr(0, slash);
}

}  // namespace

std::shared_ptr<DialogBackEnd> MakeGtkBackEnd(int* argc, char*** argv, GtkDialogOptions options) {
  // Loaded for the rest of the run and never closed: GTK cannot be unloaded once started.
  const std::string path = ExecutableFolder() + "/" + kWindowModule;
  // RTLD_NOW resolves the module's functions here, so a missing one is reported now and not in the
  // middle of a dialog.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the window: %s\n", dlerror());
    return nullptr;
  }
  auto make = reinterpret_cast<MakeFn>(dlsym(module, kMakeEntry));
  if (make == nullptr) {
    std::fprintf(stderr, "cannot load the window: %s has no %s\n", path.c_str(), kMakeEntry);
    return nullptr;
  }
  // Stays null when the module supplies no back end, so callers must test the result.
  std::shared_ptr<DialogBackEnd> backEnd;
  make(argc, argv, &options, &backEnd);
  return backEnd;
}
