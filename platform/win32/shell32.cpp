/*
 * Shows the folder dialog through the running back end and hands the chosen path around as an item
 * list.
 */
#include "platform/win32/shell32.h"

#include <cstring>
#include <string>

#include "platform/win32/dialog_framework.h"

namespace {

class ShellAllocator : public IMalloc {
 public:
  // Accepts only lists made by SHBrowseForFolderA, which allocates them with new.
  void Free(void* block) override { delete static_cast<ITEMIDLIST*>(block); }
  ULONG Release() override { return 1; }
};

ShellAllocator g_allocator;

}  // namespace

HRESULT SHGetMalloc(IMalloc** allocator) {
  if (allocator == nullptr) return E_FAIL;
  *allocator = &g_allocator;
  return S_OK;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
  DialogBackEnd* backEnd = GetDialogBackEnd();
  if (info == nullptr || backEnd == nullptr) return nullptr;
  std::string path;
  if (!backEnd->BrowseForFolder(ActiveDialog(), info->lpszTitle, &path)) return nullptr;
  // One byte stays for the terminator, so 1023 is the longest path.
  if (path.size() >= sizeof(ITEMIDLIST::path)) return nullptr;
  auto* list = new ITEMIDLIST;
  std::strcpy(list->path, path.c_str());
  return list;
}

BOOL SHGetPathFromIDListA(const ITEMIDLIST* list, LPSTR path) {
  if (list == nullptr || path == nullptr) return FALSE;
  // The caller's buffer must hold the whole path and its terminator.
  std::strcpy(path, list->path);
  return TRUE;
}
