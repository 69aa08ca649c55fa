// The one call the player makes into the device model that is not a platform call: it ends each
// frame step that was due, so that scripted runs (KESTREL_INPUT, KESTREL_SHOTS, KESTREL_FRAMES)
// and tests can count frames. On a real handheld this would be an empty function.
#pragma once

void HostDeviceFrameEnded();
