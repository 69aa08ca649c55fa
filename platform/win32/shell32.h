// The shell's folder dialog as the converter calls it. The back end of the running dialog shows
// it (GTK: a folder chooser; batch: nothing can be chosen, so it reports a cancel).
#pragma once

#include "platform/kernel/wintypes.h"

#define BIF_RETURNONLYFSDIRS 0x0001u
#define BIF_BROWSEFORCOMPUTER 0x1000u

// The chosen folder, as an item list the allocator frees.
struct ITEMIDLIST {
  char path[1024];  // Shift-JIS
};
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;

struct BROWSEINFOA {
  HWND hwndOwner;
  const ITEMIDLIST* pidlRoot;
  char* pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  void* lpfn;
  LPARAM lParam;
  int iImage;
};

// The shell allocator: frees item lists.
class IMalloc {
 public:
  virtual ~IMalloc() = default;
  virtual void Free(void* block) = 0;
  virtual ULONG Release() = 0;
};

using HRESULT = LONG;
#define S_OK 0L
#define E_FAIL static_cast<HRESULT>(0x80004005L)

HRESULT SHGetMalloc(IMalloc** allocator);
// Shows the folder dialog; NULL when cancelled. The list is freed with the allocator.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
BOOL SHGetPathFromIDListA(const ITEMIDLIST* list, LPSTR path);
