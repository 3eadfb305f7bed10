// Whether anti-aliased drawing is allowed and in use: state of its own, so that the library's
// start-up can reset it without bringing in the canvas and the platform drawing behind it.
#include "imaging/core/ie_canvas.h"

bool IEGDIPAllowed = true;

namespace {
// The service is part of the platform layer here, so "loading" it cannot fail; the count still
// decides when it is in use, as the views expect.
bool GdipLoaded = false;
Integer GdipLoadCount = 0;
}  // namespace

bool IEGDIPLoaded() { return GdipLoaded; }
bool IEGDIPEnabled() { return IEGDIPAllowed && GdipLoaded; }

void IEGDIPLoadLibrary() {
  ++GdipLoadCount;
  if (IEGDIPAllowed && !GdipLoaded) GdipLoaded = true;
}

void IEGDIPUnloadLibrary() {
  if (GdipLoadCount > 0) --GdipLoadCount;
  if (GdipLoadCount == 0) GdipLoaded = false;
}

void IEInitAntiAliasedDrawing() {
  IEGDIPAllowed = true;
  GdipLoaded = false;
  GdipLoadCount = 0;
}
