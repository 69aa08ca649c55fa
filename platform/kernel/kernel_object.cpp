/*
 * Keeps the set of live handles, which are plain object addresses, and the reference counts that
 * decide deletion. Registering takes no reference: the handle stands for the count of 1 an object
 * starts with. Acquiring checks the address against the set before touching the object, then adds
 * a reference that the caller must release.
 */
#include "platform/kernel/kernel_object.h"

#include <mutex>
#include <unordered_set>

#include "platform/kernel/last_error.h"

namespace {

struct HandleRegistry {
  std::mutex mutex;
  std::unordered_set<HostKernelObject*> live;
};

HandleRegistry& Registry() {
  static auto* registry = new HandleRegistry;  // outlives every static destructor
  return *registry;
}

}  // namespace

HostKernelObject::HostKernelObject(Kind kind) : kind_(kind) {}

HostKernelObject::~HostKernelObject() = default;

void HostKernelObject::AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }

void HostKernelObject::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HANDLE HostRegisterHandle(HostKernelObject* object) {
  HandleRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.live.insert(object);
  return object;
}

HostKernelObject* HostAcquireAnyHandle(HANDLE handle) {
  auto* object = static_cast<HostKernelObject*>(handle);
  HandleRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (handle == nullptr || registry.live.count(object) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Taken while the registry is still locked, so that a close on another thread cannot drop the
  // handle's reference between the lookup and this line.
  object->AddRef();
  return object;
}

HostKernelObject* HostAcquireHandle(HANDLE handle, HostKernelObject::Kind kind) {
  HostKernelObject* object = HostAcquireAnyHandle(handle);
  if (object != nullptr && object->kind() != kind) {
    object->Release();
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

BOOL HostCloseHandle(HANDLE handle) {
  auto* object = static_cast<HostKernelObject*>(handle);
  {
    HandleRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (handle == nullptr || registry.live.erase(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Runs after the lock is gone: a last release deletes the object, and a derived destructor that
  // closed another handle would lock the same mutex again.
  object->Release();
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) { return HostCloseHandle(handle); }
