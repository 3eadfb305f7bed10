/*
 * Holds what image views have in common: the window frame, background and resolution values, and
 * the callbacks through which other components follow a view. A callback gets False for a changed
 * image and, once, True when the view goes away. The list may change while callbacks run, so both
 * notifying methods avoid iterating over the live list during a call.
 */
#include "imaging/core/ie_view_base.h"

#include <algorithm>

TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) { ApplyWindowFrame(); }

void TIEView::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  ApplyWindowFrame();
}

void TIEView::SetCtl3D(bool Value) {
  if (Value == FCtl3D) return;
  FCtl3D = Value;
  FParentCtl3D = false;
  ApplyWindowFrame();
}

void TIEView::ApplyWindowFrame() {
  if (FBorderStyle != bsSingle)
    SetWindowFrame(wfNone);
  else
    SetWindowFrame(FCtl3D ? wfClientEdge : wfBorder);
}

TIEView::~TIEView() { NotifyDestroying(); }

TIENotifyHandle TIEView::AddNotifyCallback(TIEViewNotifyEvent Callback) {
  TIENotifyHandle Handle = FNextHandle++;
  FNotifyList.push_back({Handle, std::move(Callback)});
  return Handle;
}

void TIEView::RemoveNotifyCallback(TIENotifyHandle Handle) {
  if (Handle < 0) return;
  auto It = std::find_if(FNotifyList.begin(), FNotifyList.end(),
                         [Handle](const TNotifyRecord& R) { return R.Handle == Handle; });
  if (It != FNotifyList.end()) FNotifyList.erase(It);
}

void TIEView::CallNotifyCallbacks() {
  // A callback may remove itself or others; walk a copy of the handles and look each one up.
  std::vector<TIENotifyHandle> Handles;
  for (const auto& R : FNotifyList) Handles.push_back(R.Handle);
  for (TIENotifyHandle H : Handles) {
    auto It = std::find_if(FNotifyList.begin(), FNotifyList.end(),
                           [H](const TNotifyRecord& R) { return R.Handle == H; });
    if (It != FNotifyList.end() && It->Callback) {
      // The function is copied before the call, because a callback that removes its own record
      // would otherwise destroy the object that is running.
      auto Callback = It->Callback;
      Callback(this, false);
    }
  }
}

void TIEView::NotifyDestroying() {
  // A derived destructor may call this first; the flag then makes the base destructor's call do
  // nothing.
  if (FNotifiedDestroying) return;
  FNotifiedDestroying = true;
  // Moved out before the calls, so a callback that removes itself finds an empty list and leaves
  // this loop undisturbed.
  auto List = std::move(FNotifyList);
  FNotifyList.clear();
  for (auto& R : List)
    if (R.Callback) R.Callback(this, true);
}

void TIEView::MakeWindow() { HandleNeeded(); }

void TIEView::SetBackground(TColor Value) { FBackground = Value; }
TBitmap* TIEView::GetBitmap() { return nullptr; }
TIEBitmap* TIEView::GetIEBitmap() { return nullptr; }

void TIEView::SetDpiX(Integer Value) {
  // A resolution of 0 is ignored and the earlier value stays.
  if (Value != 0) FDpiX = Value;
}

void TIEView::SetDpiY(Integer Value) {
  if (Value != 0) FDpiY = Value;
}

void TIEView::SetDpi(Integer X, Integer Y) {
  SetDpiX(X);
  SetDpiY(Y);
}

void TIEView::ImageChange() {}

void TIEView::MouseEnter() {
  TCustomControl::MouseEnter();
  if (OnMouseEnter) OnMouseEnter(this);
}

void TIEView::MouseLeave() {
  TCustomControl::MouseLeave();
  if (OnMouseLeave) OnMouseLeave(this);
}
