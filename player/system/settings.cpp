// Writing the settings block back to kestrel.cfg. (Stand-in: only noted until the INI engine
// and the settings keys exist.)
#include "player/system/main_app.h"

void CMainApp::SaveSettings() { ++settingsSaves; }
