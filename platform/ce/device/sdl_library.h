// The desktop window and sound library, loaded when a window or a sound device is first opened.
// A headless run never opens either, and linking the library (with the fifty display, sound and
// bus libraries it brings) cost more instructions than the whole rest of a headless start-up.
#pragma once

#include <SDL.h>

struct HostSdlCalls {
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetTicks) GetTicks;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_UpdateTexture) UpdateTexture;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_SetWindowTitle) SetWindowTitle;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_HideWindow) HideWindow;
  decltype(&SDL_MinimizeWindow) MinimizeWindow;
  decltype(&SDL_RestoreWindow) RestoreWindow;
  decltype(&SDL_RaiseWindow) RaiseWindow;
  decltype(&SDL_GetWindowFlags) GetWindowFlags;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_GetDisplayBounds) GetDisplayBounds;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetWindowID) GetWindowID;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
};

// The library's calls, loaded at the first request; null when the library or one of the calls
// is missing (the window and the SDL sound output then cannot open, as without a display).
const HostSdlCalls* HostSdl();
