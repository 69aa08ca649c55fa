// The GAPI back end of the frame-buffer interface (the CE 3.0 build): the display record comes
// from GXGetDisplayProperties each time it is asked for, and the screen pointer from GXBeginDraw
// each time a routine draws. GAPI's pointer is good only until GXEndDraw, so nothing may keep
// it; every routine that touches screen memory takes it anew through FrameBufferBeginDraw,
// skips its access when it gets NULL and ends only a bracket it opened.
#include "platform/ce/gx.h"
#include "player/system/frame_buffer.h"

GXDisplayProperties* FrameBufferGetProperties(GXDisplayProperties* properties) {
  *properties = GXGetDisplayProperties();
  return properties;
}

void* FrameBufferBeginDraw() { return GXBeginDraw(); }

int FrameBufferEndDraw() {
  GXEndDraw();
  return 1;
}

bool FrameBufferPointerLasts() { return false; }
