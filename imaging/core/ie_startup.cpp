/*
 * Runs the library's start-up table forwards on the first IEInitialize and backwards on the last
 * IEFinalize. A count of open starts decides when the steps run, and a sentinel string tells
 * whether the library is started. Starting, stopping, registering and the state queries share one
 * lock, which is held while the steps run.
 */
#include "imaging/core/ie_startup.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_dialog_texts.h"
#include "imaging/core/ie_helpers.h"
#include "platform/rtl/numerics.h"

Byte IEDialogsBackground = 0;
Integer IECosineTable[256];
std::function<void(TIEStartupStep Step, bool Starting)> IEStartupTrace;

namespace {

// Runs at every fresh start, so values set before it, or left from an earlier start, are replaced.
void InitDefinitions() {
  IEGrayWeights = TIEGrayWeights{21, 71, 8};
  IEDialogsBackground = 0;
}

void InitUtilities() {
  IEMemoryThresholdOverride = -1;
  // Half a cosine wave: entry 85 is 64 - cos(pi / 3) x 64 = 32.
  for (int i = 0; i < 256; ++i)
    IECosineTable[i] = SafeRound<Integer>(64.0 - std::cos(i * std::numbers::pi / 255.0) * 64.0);
  IEInitLanguageTexts();
}

void FinalUtilities() { IEFreeLanguageTexts(); }

// A row's position is its TIEStartupStep value, so the table and the enum must keep the same
// order.
struct TStepEntry {
  const char* Name;
  TIEStepProc Init;
  TIEStepProc Final;
};

// The one order table of the library's start-up; the shutdown walks it backwards. Units that
// join the library fill their row here or through IERegisterStartupStep.
TStepEntry gSteps[IEStartupStepCount] = {
    {"anti-aliased drawing", IEInitAntiAliasedDrawing, nullptr},
    {"definitions", InitDefinitions, nullptr},
    {"utilities", InitUtilities, FinalUtilities},
    {"JPEG 2000", nullptr, nullptr},
    {"vector objects", nullptr, nullptr},
    {"file I/O", nullptr, nullptr},
    {"processing", nullptr, nullptr},
    {"view", nullptr, nullptr},
    {"CCITT", nullptr, nullptr},
    {"text control", nullptr, nullptr},
    {"WIA", nullptr, nullptr},
    {"preset images", nullptr, nullptr},
};

// A lock that is never destroyed: a library stopped on one thread while another starts it must
// not leave that thread waiting on a deleted lock.
std::recursive_mutex& Lock() {
  // Recursive, so a step routine running under the lock can call IELibraryStarted on the same
  // thread without blocking itself.
  static std::recursive_mutex lock;
  return lock;
}

Integer gCount = 0;
AnsiString gSentinel;

// The trace is told before the routine runs, and also for steps that have none.
void RunStep(Integer Index, bool Starting) {
  TIEStartupStep step = static_cast<TIEStartupStep>(Index);
  if (IEStartupTrace) IEStartupTrace(step, Starting);
  TIEStepProc proc = Starting ? gSteps[Index].Init : gSteps[Index].Final;
  if (proc) proc();
}

}  // namespace

// Nothing runs here: a routine registered after the start waits for the next start, or for the
// shutdown.
void IERegisterStartupStep(TIEStartupStep Step, TIEStepProc Init, TIEStepProc Final) {
  if (Step >= IEStartupStepCount) return;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  gSteps[Step].Init = Init;
  gSteps[Step].Final = Final;
}

const char* IEStartupStepName(TIEStartupStep Step) {
  return Step < IEStartupStepCount ? gSteps[Step].Name : "";
}

void IEInitialize() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (gSentinel != "STATICINIT") {
    // Set before the steps run, so they already see the library as started.
    gSentinel = "STATICINIT";
    gCount = 0;
  }
  if (gCount == 0)
    for (Integer i = 0; i < IEStartupStepCount; ++i) RunStep(i, true);
  ++gCount;
}

void IEFinalize() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // An IEFinalize without a matching start ends here and cannot drive the count below zero.
  if (gSentinel != "STATICINIT") return;
  if (--gCount > 0) return;
  for (Integer i = IEStartupStepCount - 1; i >= 0; --i) RunStep(i, false);
  gCount = 0;
  // Cleared last, so shutdown routines still see the library as started.
  gSentinel.clear();
}

bool IELibraryStarted() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return gSentinel == "STATICINIT";
}

AnsiString IEStartupSentinel() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return gSentinel;
}
