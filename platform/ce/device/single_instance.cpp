// Single instance across processes. The game window of a process listens on an abstract unix
// socket whose name is made of the user, the program folder (or KESTREL_INSTANCE), the class and
// the title; FindWindowW of another process connects to it, and SetForegroundWindow on what it
// found sends a raise request. Abstract sockets vanish with the process, so a crashed first
// start never blocks the next one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/window_manager.h"

namespace {

constexpr char kRaiseRequest = 'R';

struct Listener {
  HWND window = nullptr;
  int socket = -1;
  std::vector<int> pending;  // accepted connections that have not sent their request yet
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

Listener& Current() {
  static Listener listener;
  return listener;
}

std::string& ScopeOverride() {
  static std::string scope;
  return scope;
}

std::string Scope() {
  if (!ScopeOverride().empty()) return ScopeOverride();
  if (const char* scope = std::getenv("KESTREL_INSTANCE"); scope != nullptr && *scope != '\0') {
    return scope;
  }
  if (const char* dir = std::getenv("KESTREL_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.rfind('/'));
}

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// The abstract name (without its leading NUL): short enough for sockaddr_un whatever the title.
std::string SocketName(const std::u16string& className, const std::u16string& title) {
  std::string key = Scope();
  key += '\x1F';
  for (char16_t c : className) key.append(reinterpret_cast<const char*>(&c), 2);
  key += '\x1F';
  for (char16_t c : title) key.append(reinterpret_cast<const char*>(&c), 2);
  char name[64];
  std::snprintf(name, sizeof name, "kestrel-window-%u-%016llx", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(Fnv1a(key)));
  return name;
}

socklen_t MakeAddress(const std::string& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void CloseListener() {
  Listener& listener = Current();
  if (listener.socket >= 0) close(listener.socket);
  for (int client : listener.pending) close(client);
  listener = Listener();
}

}  // namespace

// Tests give each process its own scope so that parallel test programs do not meet.
void HostInstanceSetScope(const std::string& scope) {
  std::lock_guard<std::mutex> guard(Lock());
  ScopeOverride() = scope;
}

void HostInstanceAnnounce(HWND window, const std::u16string& className,
                          const std::u16string& title) {
  std::lock_guard<std::mutex> guard(Lock());
  Listener& listener = Current();
  if (listener.window != nullptr && listener.window != window) return;  // one game window
  CloseListener();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address;
  const socklen_t length = MakeAddress(SocketName(className, title), &address);
  // A name already taken means a start racing ours; we simply do not listen.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  listener.window = window;
  listener.socket = fd;
}

void HostInstanceWithdraw(HWND window) {
  std::lock_guard<std::mutex> guard(Lock());
  if (Current().window == window) CloseListener();
}

HWND HostInstanceFind(const std::u16string& className, const std::u16string& title) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_un address;
  std::string name;
  {
    std::lock_guard<std::mutex> guard(Lock());
    name = SocketName(className, title);
  }
  const socklen_t length = MakeAddress(name, &address);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return nullptr;
  }
  // The handle stands for the other process's window; it lives until this process ends.
  static auto* remotes = new std::vector<std::unique_ptr<HostWindow>>();
  HostWindow* remote;
  {
    std::lock_guard<std::mutex> guard(Lock());
    remotes->push_back(std::make_unique<HostWindow>());
    remote = remotes->back().get();
  }
  remote->remote = true;
  remote->remoteSocket = fd;
  remote->className = className;
  remote->title = title;
  return remote;
}

bool HostInstanceRaise(HWND remote) {
  if (remote == nullptr || !remote->remote || remote->remoteSocket < 0) return false;
  const char request = kRaiseRequest;
  const bool sent = send(remote->remoteSocket, &request, 1, MSG_NOSIGNAL) == 1;
  close(remote->remoteSocket);
  remote->remoteSocket = -1;
  // On the device the user sees the running game come to the front; here it may be on another
  // desktop or behind a terminal, so the second start says what it did.
  HostDeviceNote(sent ? "already running; brought the running game to the front"
                      : "already running, but it did not answer");
  return sent;
}

void HostInstancePoll() {
  bool raise = false;
  {
    std::lock_guard<std::mutex> guard(Lock());
    Listener& listener = Current();
    if (listener.socket < 0) return;
    for (;;) {
      const int client = accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;
      listener.pending.push_back(client);
    }
    // A client that has connected but not yet sent stays pending: it may only have looked.
    std::vector<int> still_pending;
    for (int client : listener.pending) {
      char request = 0;
      const ssize_t got = recv(client, &request, 1, 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        still_pending.push_back(client);
        continue;
      }
      if (got == 1 && request == kRaiseRequest) raise = true;
      close(client);
    }
    listener.pending.swap(still_pending);
  }
  if (raise) {
    HostDeviceLog("raise request");
    HostDeviceRaise();
  }
}
