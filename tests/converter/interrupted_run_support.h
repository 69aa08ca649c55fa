// Stopping a started convKestrel part way, as a user's Ctrl+C would, and keeping what it printed
// up to its end: for the tests that look at what a stopped run says of the files it wrote.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace interrupted_run {

struct Stopped {
  int status = 0;      // as waitpid gives it
  std::string output;  // all the program printed on `output`
};

// Sends SIGINT to `program`, reads the pipe end `output` (the program's standard output) up to
// its end, closes it and waits for the program.
inline Stopped Interrupt(pid_t program, int output) {
  Stopped stopped;
  kill(program, SIGINT);
  char buffer[4096];
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) {
    stopped.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(output);
  waitpid(program, &stopped.status, 0);
  return stopped;
}

}  // namespace interrupted_run
