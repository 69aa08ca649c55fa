/*
 * Fills one table of SDL function pointers at run time with dlopen and dlsym, so this code needs
 * no link-time reference to the library. The first HostSdl call runs Load and keeps its result in
 * a static, which later calls simply return. A failure is kept the same way: once Load has
 * returned null, the process does not try again. The table is written only inside Load, before its
 * address is handed out, and callers get it as const.
 */
#include "platform/ce/device/sdl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace {

constexpr char kLibraryName[] = "libSDL2-2.0.so.0";

// `Call` is deduced from the field behind `out`, whose type the header takes from SDL's own
// prototype, so the cast follows that signature. The compiler cannot tell whether the name string
// belongs to the field; the two must be kept in step by hand.
template <typename Call>
bool Bind(void* library, const char* name, Call* out) {
  *out = reinterpret_cast<Call>(dlsym(library, name));
  return *out != nullptr;
}

const HostSdlCalls* Load() {
  // Kept loaded for the life of the process: SDL's own threads and atexit handlers may run
  // after the last window closes.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "kestrel device: cannot load %s: %s\n", kLibraryName, dlerror());
    return nullptr;
  }
  // Static, so the address returned below stays valid until the process ends.
  static HostSdlCalls calls;
  // The chain stops at the first name that is not found. A field added to HostSdlCalls needs its
  // own Bind here; without one it stays null while `ok` is still true.
  const bool ok = Bind(library, "SDL_InitSubSystem", &calls.InitSubSystem) &&
                  Bind(library, "SDL_QuitSubSystem", &calls.QuitSubSystem) &&
                  Bind(library, "SDL_GetTicks", &calls.GetTicks) &&
                  Bind(library, "SDL_CreateWindow", &calls.CreateWindow) &&
                  Bind(library, "SDL_DestroyWindow", &calls.DestroyWindow) &&
                  Bind(library, "SDL_CreateRenderer", &calls.CreateRenderer) &&
                  Bind(library, "SDL_DestroyRenderer", &calls.DestroyRenderer) &&
                  Bind(library, "SDL_CreateTexture", &calls.CreateTexture) &&
                  Bind(library, "SDL_DestroyTexture", &calls.DestroyTexture) &&
                  Bind(library, "SDL_UpdateTexture", &calls.UpdateTexture) &&
                  Bind(library, "SDL_RenderClear", &calls.RenderClear) &&
                  Bind(library, "SDL_RenderCopy", &calls.RenderCopy) &&
                  Bind(library, "SDL_RenderPresent", &calls.RenderPresent) &&
                  Bind(library, "SDL_PollEvent", &calls.PollEvent) &&
                  Bind(library, "SDL_SetWindowTitle", &calls.SetWindowTitle) &&
                  Bind(library, "SDL_ShowWindow", &calls.ShowWindow) &&
                  Bind(library, "SDL_HideWindow", &calls.HideWindow) &&
                  Bind(library, "SDL_MinimizeWindow", &calls.MinimizeWindow) &&
                  Bind(library, "SDL_RestoreWindow", &calls.RestoreWindow) &&
                  Bind(library, "SDL_RaiseWindow", &calls.RaiseWindow) &&
                  Bind(library, "SDL_GetWindowFlags", &calls.GetWindowFlags) &&
                  Bind(library, "SDL_SetWindowFullscreen", &calls.SetWindowFullscreen) &&
                  Bind(library, "SDL_RenderSetLogicalSize", &calls.RenderSetLogicalSize) &&
                  Bind(library, "SDL_GetDisplayUsableBounds", &calls.GetDisplayUsableBounds) &&
                  Bind(library, "SDL_SetHint", &calls.SetHint) &&
                  Bind(library, "SDL_GetDisplayBounds", &calls.GetDisplayBounds) &&
                  Bind(library, "SDL_GetWindowDisplayIndex", &calls.GetWindowDisplayIndex) &&
                  Bind(library, "SDL_GetWindowID", &calls.GetWindowID) &&
                  Bind(library, "SDL_WaitEventTimeout", &calls.WaitEventTimeout) &&
                  Bind(library, "SDL_GetError", &calls.GetError) &&
                  Bind(library, "SDL_GetCurrentVideoDriver", &calls.GetCurrentVideoDriver) &&
                  Bind(library, "SDL_OpenAudioDevice", &calls.OpenAudioDevice) &&
                  Bind(library, "SDL_CloseAudioDevice", &calls.CloseAudioDevice) &&
                  Bind(library, "SDL_PauseAudioDevice", &calls.PauseAudioDevice) &&
                  Bind(library, "SDL_QueueAudio", &calls.QueueAudio) &&
                  Bind(library, "SDL_GetQueuedAudioSize", &calls.GetQueuedAudioSize) &&
                  Bind(library, "SDL_ClearQueuedAudio", &calls.ClearQueuedAudio);
  // One missing call rejects the whole table, so callers need to check only the table pointer, not
  // each field.
  if (!ok) {
    std::fprintf(stderr, "kestrel device: %s lacks a call the device needs\n", kLibraryName);
    return nullptr;
  }
  return &calls;
}

}  // namespace

const HostSdlCalls* HostSdl() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for Load to finish.
  static const HostSdlCalls* calls = Load();
  return calls;
}
