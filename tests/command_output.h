// Runs a shell command and keeps what it printed (standard output and standard error together)
// with its exit code: for tests that check a program's messages as a user would see them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace command_output {

struct Result {
  int status = -1;
  std::string output;
};

inline Result RunShell(const std::string& command) {
  Result r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool HaveProgram(const char* name) {
  return RunShell(std::string("command -v ") + name + " >/dev/null").status == 0;
}

}  // namespace command_output
