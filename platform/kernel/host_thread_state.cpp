/*
 * Looks up a thread's scheduler state in Linux's /proc, by the id that gettid gave the thread
 * itself.
 */
#include "platform/kernel/host_thread_state.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

std::int64_t HostThreadTid() { return static_cast<std::int64_t>(syscall(SYS_gettid)); }

bool HostThreadWantsToRun(std::int64_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%lld/stat", static_cast<long long>(tid));
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char text[512];
  const ssize_t size = read(file, text, sizeof text - 1);
  close(file);
  if (size <= 0) return false;
  text[size] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
  const char* close_paren = std::strrchr(text, ')');
  // The space at [1] guarantees that [2] is still inside the string, at worst its terminating
  // zero, which counts as not wanting to run.
  if (close_paren == nullptr || close_paren[1] != ' ') return false;
  const char state = close_paren[2];
  return state == 'R' || state == 'D';
}
