#pragma once

// Decoded bitmap images, the stand-in for the CoreGraphics image source calls.
// An image is decoded completely when it is created and never changes after.

#include <cstddef>

struct CGImage;
using CGImageRef = const CGImage*;

// Thread: main. Decodes the PNG file at path. Returns null when the file is
// missing or unreadable, is not a PNG, or is corrupt or truncated; nothing is
// kept then. The caller owns the image and releases it with CGImageRelease.
CGImageRef CGImageCreateWithPNGFile(const char* path);
// Null is ignored.
void CGImageRelease(CGImageRef image);

// Pixels; 0 for a null image.
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
