/*
 * Fills the core's table of function pointers with this layer's resampling and blur routines, sets
 * the raw reader's histogram hook, and queues the processing unit's start and finish functions.
 * Small adapters bridge the cases where the core's argument list differs from the engine's.
 */
#include "imaging/proc/ie_proc_services.h"

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_processing_services.h"
#include "imaging/core/ie_startup.h"
#include "imaging/formats/raw/ie_raw.h"
#include "imaging/proc/ie_blur.h"
#include "imaging/proc/ie_channels.h"
#include "imaging/proc/ie_filter_presets.h"
#include "imaging/proc/resample/ie_resample.h"

namespace {

// Passes no progress handler or sender, unlike the call in IEResample.
void ResampleFiltered(TIEBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter) {
  IEResampleFiltered(Source, Dest, Filter);
}
void ResampleBW(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) { IEResampleBW(Source, Dest, Filter); }
void ResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  IEResampleGray8(Source, Dest, Filter);
}
// The core passes the far corner row first.
void ShrinkBWRect(TIEBitmap* Source, Integer X1, Integer Y1, TIEBitmap* Dest, Integer Y2, Integer X2) {
  IEShrinkBWRect(Source, X1, Y1, X2, Y2, Dest);
}

}  // namespace

void IERegisterProcessingServices() {
  IEProcessingServices.ResampleFiltered = ResampleFiltered;
  IEProcessingServices.ResampleBW = ResampleBW;
  IEProcessingServices.ResampleGray8 = ResampleGray8;
  IEProcessingServices.ShrinkBWRect = ShrinkBWRect;
  IEProcessingServices.BlurGrayRect = IEBlurGrayRect;
  // The camera raw reader matches its colours to the file's thumbnail when asked to.
  IERawMatchHistograms = IEMatchHistograms;
  // Both functions are handed over as pointers; neither is called here, so registering does no
  // set-up work itself.
  IERegisterStartupStep(iessProcessing, IEInitZodivErProc, IEFinalZodivErProc);
}
