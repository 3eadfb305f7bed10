// Undo and redo of the processing component: two bounded lists of snapshots, oldest first.
// Restoring an entry leaves it in its list; the host discards it when it wants to.
// What a view holds besides its image (layers, vector objects, the selection) is snapshotted and
// restored by the view itself; the lists here only keep the snapshots.
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_view_base.h"
#include "imaging/proc/ie_proc.h"
#include "platform/rtl/streams.h"

// The snapshot is built in a local entry and List is touched only once that has succeeded. A
// failure (an image under 2 pixels on an axis, no attached view, a view that gives no snapshot)
// returns false and costs no older entry.
bool TZodivErProc::PushSnapshot(TUndoList& List, TIEUndoSource Source) {
  TUndoEntry entry;
  entry.Source = Source;
  switch (Source) {
    case ieuImage: {
      if (FImage->GetWidth() < 2 || FImage->GetHeight() < 2) return false;
      auto copy = std::make_unique<TIEBitmap>();
      copy->FileThreshold = 0;
      copy->Location = UndoLocation;
      copy->Assign(FImage);
      // Kept so that Restore can write to the layer the image came from, even if another one is
      // current by then; -1 sends it to FImage.
      entry.LayerIndex = FAttachedView ? FAttachedView->GetCurrentLayerIndex() : -1;
      entry.Data = std::move(copy);
      break;
    }
    case ieuSelection: {
      if (!FAttachedView) return false;
      auto stream = std::make_unique<TMemoryStream>();
      if (!FAttachedView->SaveSelectionSnapshot(stream.get())) return false;
      entry.Data = std::move(stream);
      break;
    }
    case ieuLayer:
    case ieuFullLayer: {
      if (!FAttachedView) return false;
      std::unique_ptr<TStream> snapshot = FAttachedView->SaveLayersSnapshot(Source == ieuFullLayer);
      if (!snapshot) return false;
      entry.Data = std::move(snapshot);
      break;
    }
    case ieuObject:
    case ieuObjectsAndLayers: {
      if (!FAttachedView) return false;
      std::unique_ptr<TStream> snapshot = FAttachedView->SaveObjectsSnapshot(Source == ieuObjectsAndLayers);
      if (!snapshot) return false;
      entry.Data = std::move(snapshot);
      break;
    }
    default:
      return false;
  }
  // A limit below 1 never gets here, so the trimming always ends.
  while (static_cast<Integer>(List.size()) >= FUndoLimit) List.erase(List.begin());
  // The trimming left at most FUndoLimit - 1 entries, so this push cannot exceed the limit. If the
  // limit was lowered from 10 to 3, ten entries shrink to two before the new one is added.
  List.push_back(std::move(entry));
  return true;
}

void TZodivErProc::SaveUndo(TIEUndoSource Source) {
  if (FUndoLimit < 1) return;
  if (Source == ieuImage && !BeginOperation(IEAnyFormat)) return;
  PushSnapshot(FUndo, Source);
  // Called after the push, so a handler finds a new entry already in the list.
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TZodivErProc::SaveUndoCaptioned(const AnsiString& Caption, TIEUndoSource Source) {
  if (!BeginOperation(IEAnyFormat)) return;
  // Asked for every source here, selections and layers included, whereas PushSnapshot asks it only
  // for images.
  if (FImage->GetWidth() < 2 || FImage->GetHeight() < 2) return;
  // SaveUndo may be taken over by a descendant: what it pushed is told by the newest entry.
  const TObject* before = FUndo.empty() ? nullptr : FUndo.back().Data.get();
  const size_t countBefore = FUndo.size();
  SaveUndo(Source);
  if (FUndo.empty()) return;
  // The count alone would miss a push into a full list, which drops one entry and adds one. The
  // data pointer tells the two apart, and an older entry keeps its caption when nothing was
  // pushed.
  if (FUndo.size() != countBefore || FUndo.back().Data.get() != before) FUndo.back().Caption = Caption;
}

// Shares FUndoLimit with the undo list, but raises no event.
void TZodivErProc::SaveRedo(TIEUndoSource Source) {
  if (FUndoLimit < 1) return;
  if (Source == ieuImage && !BeginOperation(IEAnyFormat)) return;
  PushSnapshot(FRedo, Source);
}

void TZodivErProc::Restore(TUndoEntry& Entry) {
  switch (Entry.Source) {
    case ieuImage: {
      // The unchecked cast relies on PushSnapshot pairing ieuImage with a TIEBitmap, just as
      // ieuSelection goes with a TMemoryStream.
      auto* copy = static_cast<TIEBitmap*>(Entry.Data.get());
      TIEBitmap* target = FImage;
      if (FAttachedView && Entry.LayerIndex >= 0) {
        const Integer count = FAttachedView->GetLayerCount();
        if (count > 0) {
          // Layers may have gone since the snapshot: index 5 with 3 layers left becomes 2, the
          // last one. A layer without a bitmap leaves FImage as the target.
          if (TIEBitmap* layer = FAttachedView->GetLayerBitmap(IEMin(IEMax(Entry.LayerIndex, 0), count - 1)))
            target = layer;
        }
      }
      target->Assign(copy);
      Update();
      break;
    }
    case ieuSelection: {
      auto* stream = static_cast<TMemoryStream*>(Entry.Data.get());
      // The entry stays in its list and may be restored again, so each load has to start from the
      // beginning.
      stream->SetPosition(0);
      if (FAttachedView) FAttachedView->LoadSelectionSnapshot(stream);
      break;
    }
    case ieuLayer:
    case ieuFullLayer:
      if (FAttachedView) FAttachedView->RestoreLayersSnapshot(dynamic_cast<TStream*>(Entry.Data.get()));
      break;
    case ieuObject:
    case ieuObjectsAndLayers:
      if (FAttachedView)
        FAttachedView->RestoreObjectsSnapshot(dynamic_cast<TStream*>(Entry.Data.get()),
                                              Entry.Source == ieuObjectsAndLayers);
      break;
    default:
      break;
  }
}

// Index counts back from the newest entry: with 4 entries, Index 1 is list position 2. Nothing is
// removed, so repeating the call restores the same entry until ClearUndoAt drops it.
void TZodivErProc::UndoAt(Integer Index, bool SaveRedoFirst) {
  if (!BeginOperation(IEAnyFormat)) return;
  if (Index < 0 || Index >= UndoCount()) return;
  // The redo snapshot is of the same kind as the entry and must be taken before Restore overwrites
  // the present state.
  if (SaveRedoFirst) SaveRedo(FUndo[FUndo.size() - 1 - Index].Source);
  // Looked up again: a descendant's SaveRedo may have changed the list.
  if (Index >= UndoCount()) return;
  Restore(FUndo[FUndo.size() - 1 - Index]);
}

void TZodivErProc::Undo(bool SaveRedoFirst) { UndoAt(0, SaveRedoFirst); }

// Counts from the newest like UndoAt, but saves nothing first; a caller that wants the redo to be
// undoable calls SaveUndo beforehand.
void TZodivErProc::RedoAt(Integer Index) {
  if (!BeginOperation(IEAnyFormat)) return;
  if (Index < 0 || Index >= RedoCount()) return;
  Restore(FRedo[FRedo.size() - 1 - Index]);
}

void TZodivErProc::Redo() { RedoAt(0); }

void TZodivErProc::ClearUndoAt(Integer Index) {
  if (Index < 0 || Index >= UndoCount()) return;
  // Older entries move up by one: after clearing index 0, the former index 1 is the next that Undo
  // restores.
  FUndo.erase(FUndo.end() - 1 - Index);
}

void TZodivErProc::ClearLastRedo() {
  // Drops the entry that Redo would apply; an empty list is left alone.
  if (!FRedo.empty()) FRedo.pop_back();
}

void TZodivErProc::ClearAllUndo() {
  while (!FUndo.empty()) FUndo.erase(FUndo.begin());
}

void TZodivErProc::ClearAllRedo() {
  while (!FRedo.empty()) FRedo.erase(FRedo.begin());
}

TIEUndoSource TZodivErProc::GetUndoSource(Integer Index) const {
  if (Index < 0 || Index >= UndoCount()) return ieuUnknown;
  return FUndo[Index].Source;
}

AnsiString TZodivErProc::GetUndoCaption(Integer Index) const {
  if (Index < 0 || Index >= UndoCount()) return AnsiString();
  // Index 0 is the entry SaveUndoCaptioned has just labelled. An empty result can also mean an
  // entry saved without a caption.
  return FUndo[FUndo.size() - 1 - Index].Caption;
}
