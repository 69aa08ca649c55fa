// The frame-buffer interface through which all direct drawing reaches screen memory. Screen
// memory is always addressed as a portrait view (width not greater than height) described by
// GXDisplayProperties; pixel (0, 0) of that view is where FrameBufferBeginDraw points.
// Every routine that touches screen memory brackets the access with FrameBufferBeginDraw and
// FrameBufferEndDraw and skips it when the begin gives NULL.
#pragma once

#include "platform/ce/gx.h"

// Refreshes the raw frame-buffer record (ExtEscape GETRAWFRAMEBUFFER on the screen) and fills
// `properties` with its portrait view: a landscape panel is re-expressed as a portrait view
// whose row 0 is the panel's right-most column. When the escape fails the record stays zero.
// Returns `properties`.
GXDisplayProperties* FrameBufferGetProperties(GXDisplayProperties* properties);

// Pixel (0, 0) of the portrait view kept by the last FrameBufferGetProperties, or NULL.
void* FrameBufferBeginDraw();

// Ends a drawing bracket; returns 1.
int FrameBufferEndDraw();

// True when the pointer of FrameBufferBeginDraw stays valid after its end (the raw frame
// buffer); false when it is good only inside its bracket (GAPI), so that a routine which would
// keep it must take it anew for every access.
bool FrameBufferPointerLasts();
