// The device's message box as a desktop window of its own: its text wrapped to the screen it is
// shown on, an OK button, and nothing that keeps the program from ending. It closes on OK (a
// click, Return, Space, Escape), when the user closes its window, and on SIGTERM or SIGINT (the
// library turns them into its quit event), so a program that shows it still ends when stopped.
#pragma once

#include <string>

struct HostSdlCalls;
struct SDL_Window;

// Shows the box on the display of `owner` (the first display when null) until it is closed.
// False when it cannot be shown (no font, no window).
bool HostSdlShowMessageBox(const HostSdlCalls& sdl, SDL_Window* owner, const std::string& text,
                           const std::string& caption);
