// Kernel objects behind HANDLE values (files, mappings, threads, events, searches).
// Other stand-ins may derive their own closable objects from HostKernelObject.
#pragma once

#include <atomic>

#include "platform/kernel/wintypes.h"

// Every HANDLE the kernel hands out points at one of these. Handles are checked against a
// registry of live objects, so a stale or foreign handle gives ERROR_INVALID_HANDLE instead of
// a crash (the real platform may misbehave on those).
class HostKernelObject {
 public:
  enum class Kind { kFile, kFileMapping, kThread, kEvent, kFind, kOther };

  explicit HostKernelObject(Kind kind);
  virtual ~HostKernelObject();
  HostKernelObject(const HostKernelObject&) = delete;
  HostKernelObject& operator=(const HostKernelObject&) = delete;

  Kind kind() const { return kind_; }

  // References: the handle holds one; a running thread holds one on itself.
  void AddRef();
  void Release();

 private:
  Kind kind_;
  std::atomic<int> references_{1};
};

// Registers a new object and returns its handle (the object's address).
HANDLE HostRegisterHandle(HostKernelObject* object);

// The live object of a handle with an added reference (release it with Release), or nullptr
// with ERROR_INVALID_HANDLE when the handle is not live or not of the expected kind.
HostKernelObject* HostAcquireHandle(HANDLE handle, HostKernelObject::Kind kind);

// Any live object (of any kind), referenced; nullptr when the handle is not live.
HostKernelObject* HostAcquireAnyHandle(HANDLE handle);

// Forgets the handle and drops its reference. FALSE with ERROR_INVALID_HANDLE when not live.
BOOL HostCloseHandle(HANDLE handle);

// Closes a file, mapping, thread, event or search handle. The object lives on while something
// still uses it (a running thread keeps its own object). INVALID_HANDLE_VALUE, NULL and closed
// handles give FALSE with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);
