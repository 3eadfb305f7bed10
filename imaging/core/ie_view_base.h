// The small base of every image view. Components that work on a view's image (the I/O and
// processing components) hold a TIEView and learn through its change callbacks that the view's
// image object was replaced or that the view is going away. What those components need of a view
// beyond its image is asked through the virtual operations here, so neither of them knows the
// view classes themselves.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/rtl/streams.h"

class TBitmap;
class TIEBitmap;
class TIEMask;
class TIEView;
class TStream;

// Private messages through which worker threads reach the view on the main thread.
inline constexpr Cardinal IEM_UPDATE = 0x1F58;
inline constexpr Cardinal IEM_NEWFRAME = 0x1F59;
inline constexpr Cardinal IEM_EVENT = 0x1F5A;
inline constexpr Cardinal IEM_PROGRESS = 0x1F5B;
inline constexpr Cardinal IEM_FINISHWORK = 0x1F5C;

// Called with the view and True when the view is being destroyed, False when its image changed.
using TIEViewNotifyEvent = std::function<void(TIEView* View, bool Destroying)>;
// What AddNotifyCallback hands out; a negative handle is never valid.
using TIENotifyHandle = Integer;

class TIEView : public TCustomControl {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  // Virtual, as every call a component makes on a view: a program that loads and saves images
  // without any view then links none of the control's code.
  virtual TIENotifyHandle AddNotifyCallback(TIEViewNotifyEvent Callback);
  virtual void RemoveNotifyCallback(TIENotifyHandle Handle);
  virtual void CallNotifyCallbacks();

  TColor Background() const { return FBackground; }
  void SetBackgroundColor(TColor Value) { SetBackground(Value); }
  // bsSingle frames the view: with Ctl3D in the sunken 3-D edge, without it in a plain line;
  // bsNone leaves it bare. The frame lies outside the client area the view draws in.
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  bool Ctl3D() const { return FCtl3D; }
  // Setting its own look, the view stops taking it from its parent.
  void SetCtl3D(bool Value);
  // Whether the view takes its 3-D look from its parent (as a form's controls do by default).
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool Value) { FParentCtl3D = Value; }
  Integer DpiX() const { return FDpiX; }
  Integer DpiY() const { return FDpiY; }

  virtual void SetBackground(TColor Value);
  virtual TBitmap* GetBitmap();
  virtual TIEBitmap* GetIEBitmap();
  virtual TIEBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  virtual void SuspendPaint() = 0;
  virtual Integer ResumePaint() = 0;
  virtual Integer ResumePaintQuiet() = 0;
  virtual void SetDpiX(Integer Value);
  virtual void SetDpiY(Integer Value);
  virtual void SetDpi(Integer X, Integer Y);
  virtual void ImageChange();

  TCanvas* GetCanvas() const { return Canvas(); }

  // What the processing component asks of a view that has a selection and layers. A view
  // without them keeps these answers, so operations cover the whole image and only image
  // snapshots are kept for undo.
  // The selection mask; nil for a view that has no selection at all.
  virtual TIEMask* GetSelectionMask() { return nullptr; }
  virtual bool HasSelection() { return false; }
  virtual const TPoint* GetSelectionPolygon() { return nullptr; }
  virtual Integer GetSelectionPolygonCount() { return 0; }
  virtual Integer GetLayerCount() { return 0; }
  virtual Integer GetCurrentLayerIndex() { return -1; }
  virtual TIEBitmap* GetLayerBitmap(Integer) { return nullptr; }
  // The selection written to or read back from an undo snapshot; False when there is none.
  virtual bool SaveSelectionSnapshot(TStream*) { return false; }
  virtual bool LoadSelectionSnapshot(TStream*) { return false; }
  // Undo snapshots of what a view holds besides its image: its layers (with the current layer's
  // image when CurrentWithImage) and its vector objects (with the layers too when WithLayers).
  // Nil from a view that holds nothing of the kind; a snapshot goes back only into the view
  // that made it, and one it does not know is passed over.
  virtual std::unique_ptr<TStream> SaveLayersSnapshot(bool) { return nullptr; }
  virtual void RestoreLayersSnapshot(TStream*) {}
  virtual std::unique_ptr<TStream> SaveObjectsSnapshot(bool) { return nullptr; }
  virtual void RestoreObjectsSnapshot(TStream*, bool) {}

  // Worker threads of the components reach a view through the messages above, handled on the
  // main thread. A view takes them only while it sits in a window; otherwise the components
  // call their events in the worker itself.
  virtual bool HasParentWindow() { return false; }
  virtual NativeInt HandleViewMessage(Cardinal, NativeInt, NativeInt) { return 0; }
  // Makes the view's window if it has none yet, so that those messages have somewhere to go.
  // Main thread only.
  virtual void MakeWindow();

  // A worker of an I/O component writes this view's image while these are counted: a paint in
  // the meantime leaves the screen as it was instead of reading a half-written image, and the
  // worker's finish repaints. The end is seen by the main thread with everything written before it.
  void BeginBackgroundWrite() { FBackgroundWriters.fetch_add(1, std::memory_order_relaxed); }
  void EndBackgroundWrite() { FBackgroundWriters.fetch_sub(1, std::memory_order_release); }
  bool BackgroundWriteUnderway() const { return FBackgroundWriters.load(std::memory_order_acquire) > 0; }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  // The control's own enter and leave notifications, passed on to the view's events.
  void MouseEnter() override;
  void MouseLeave() override;

  // Tells every registered component that the view is going away; the derived view calls it
  // first thing in its destructor, while the image the components hold still exists.
  void NotifyDestroying();

  TColor FBackground = clBtnFace;
  Integer FDpiX = 0;
  Integer FDpiY = 0;

 private:
  void ApplyWindowFrame();

  struct TNotifyRecord {
    TIENotifyHandle Handle;
    TIEViewNotifyEvent Callback;
  };
  std::vector<TNotifyRecord> FNotifyList;
  TIENotifyHandle FNextHandle = 1;
  bool FNotifiedDestroying = false;
  TFormBorderStyle FBorderStyle = bsSingle;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
  std::atomic<Integer> FBackgroundWriters{0};
};
