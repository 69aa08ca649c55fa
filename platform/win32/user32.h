// The window-manager calls of the desktop converter that are not part of its dialog: message
// boxes and the few constants the dialog code names.
#pragma once

#include "platform/kernel/wintypes.h"
#include "platform/win32/dialog_framework.h"

#define MB_OK 0x00000000u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define SM_CXICON 11
#define SM_CYICON 12

// Shows a message box owned by the dialog that is running (the batch back end prints it).
int MessageBoxA(CDialog* owner, LPCSTR text, LPCSTR caption, UINT type);
