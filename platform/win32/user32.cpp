/*
 * Passes message boxes to the owning dialog, otherwise to the back end; lacking both, answers
 * IDOK.
 */
#include "platform/win32/user32.h"

int MessageBoxA(CDialog* owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (owner != nullptr) return owner->MessageBox(text, caption, type);
  DialogBackEnd* backEnd = GetDialogBackEnd();
  return backEnd != nullptr ? backEnd->MessageBox(nullptr, text, caption, type) : IDOK;
}
