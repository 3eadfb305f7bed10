// All a run sees of the window that starts it: the window its messages belong to, the image
// folder last chosen, the dialog it shows while it works, its one-shot timers and the composite
// step. The window owns the encoders and hands their events and its timers' ticks to the runs;
// a run never reads the window's fields, so a test drives it with a host of its own.
#pragma once

#include "platform/rtl/types.h"

class TCompositeRun;
class TRun;
class TSaveDialog;
class TTimer;
class TWinControl;
class TZodivErView;
class Tbatchaudioc;

// The one-shot timers of the runs: each run's set-up, the composite step, and each run's end.
enum TRunTimer { rtFrameSetUp, rtFrameComposite, rtFrameEnd, rtAudioSetUp, rtAudioEnd, rtClipSetUp, rtClipEnd };

class TRunHost {
 public:
  virtual ~TRunHost() = default;

  // The window that owns the runs' message boxes and the desktop's folder window.
  virtual TWinControl* MessageOwner() = 0;
  // The image output folder last chosen: the folder browser starts there, and a frame run writes
  // into the one chosen.
  virtual AnsiString& ImageFolder() = 0;
  // The dialog that asks the audio and clip runs for their target file.
  virtual TSaveDialog* TargetDialog() = 0;
  // The dialog every run shows while it works; its Cancel stops the run served.
  virtual Tbatchaudioc* ProgressDialog() = 0;
  virtual TRun* ServedRun() const = 0;
  virtual void Serve(TRun* Run) = 0;
  virtual TTimer* RunTimer(TRunTimer Which) = 0;
  // The step that lays out the frames of a frame run that tiles them itself, and the hidden view
  // it lays them out on.
  virtual TCompositeRun* CompositeStep() = 0;
  virtual TZodivErView* CompositeView() = 0;
  // Why the video the runs read is no longer the file that was loaded (it still holds some of
  // its bytes, but fewer), naming it; empty while it is. A run that ends without a failure while this says
  // something is not finished.
  virtual AnsiString SourceChange() const = 0;
};
