// The library-wide size gate of decoded images: readers ask it before any allocation sized
// from their input (codecs through IECheckImageSize of the codec kit, the raw record loader
// directly). Callers and tests may lower the limits.
#pragma once

#include "platform/rtl/image_limits.h"

// 1 << 20 pixels a side and 1 << 31 pixels in all cover every real camera, scanner and stitched
// panorama; the bytes bound (16 GiB) is what the memory block, the fragments or the temporary
// file could be asked to hold.
extern TImageLimits IEImageLimits;

// Empty when the image passes IEImageLimits and its row fits the buffer's 32-bit row length;
// otherwise the reason.
AnsiString IEImageSizeRefusal(Int64 Width, Int64 Height, Int64 BitsPerPixel);

// The blank-canvas limit. Area of a picture that no data of the file describes (a GIF's logical
// screen around its frames, runs that end the bitmap early, strips or tiles a page lacks, a code
// stream too short to hold every code-block) costs nothing to claim: a picture with such area is
// held to this many pixels, 1 << 24 by default (a 4096 x 4096 picture), and refused above it
// with a reason naming the limit. A program that trusts its files may raise it.
extern Int64 IESparseImageMaxPixels;
