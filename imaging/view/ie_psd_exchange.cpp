// The Photoshop row of the format table as the view registers it: a load puts the file's layers
// into an attached TZodivErView and a save writes the view's layers; without such a view only
// the merged image travels, as through the I/O unit's own row.
#include <algorithm>
#include <memory>

#include "imaging/core/ie_progress.h"
#include "imaging/formats/codec.h"
#include "imaging/formats/psd/ie_psd.h"
#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_zodiver_io.h"
#include "imaging/proc/ie_proc.h"
#include "imaging/view/ie_layer.h"
#include "imaging/view/ie_view.h"

namespace {

// The file layer's fields and pixels into a view layer.
void CopyIntoViewLayer(TIELayer* Target, TIEPSDLayer* Source) {
  TIELayer carrier(nullptr, Source->Bitmap, true);
  carrier.OwnsBitmap = false;
  carrier.PosX = Source->PosX;
  carrier.PosY = Source->PosY;
  carrier.Opacity = Source->Opacity;
  carrier.Visible = Source->Visible;
  carrier.LayerName = Source->LayerName;
  carrier.MaskLayer = Source->MaskLayer;
  Target->Assign(&carrier);
}

// The picture the layers make drawn whole, the canvas layer (the file's size, at the origin)
// first when there is one, measured as the view measures a stack: from the base's place, grown
// right and down by every layer and left and up by those at negative places. The area the
// layers' pixels do not fill is held to the blank-canvas limit.
bool CheckLayersCanvas(TIEReadJob& J, const TIEPSDLayers& Layers, bool Canvas) {
  const TIEPSDLayer& first = *Layers.front();
  Int64 right = Canvas ? Int64(J.Params.Width) : Int64(first.PosX) + first.Bitmap->GetWidth();
  Int64 bottom = Canvas ? Int64(J.Params.Height) : Int64(first.PosY) + first.Bitmap->GetHeight();
  Int64 left = 0, top = 0, filled = 0;
  for (const auto& l : Layers) {
    right = std::max(right, Int64(l->PosX) + l->Bitmap->GetWidth());
    bottom = std::max(bottom, Int64(l->PosY) + l->Bitmap->GetHeight());
    left = std::max(left, -Int64(l->PosX));
    top = std::max(top, -Int64(l->PosY));
    filled += Int64(l->Bitmap->GetWidth()) * l->Bitmap->GetHeight();
  }
  const Int64 width = right + left, height = bottom + top;
  const long double blank = static_cast<long double>(width) * static_cast<long double>(height) - filled;
  if (blank <= static_cast<long double>(IESparseImageMaxPixels)) return true;
  return IECheckSparseImage(J.Progress, Canvas ? "the Photoshop canvas beneath its layers" : "the picture the Photoshop layers make",
                            width, height);
}

void ReadPSDLayers(TIEReadJob& J) {
  auto* view = dynamic_cast<TZodivErView*>(J.IO.AttachedZodivEr());
  // Layers are asked for only where they can go: without a view the merged image is what the
  // caller gets.
  if (J.Preview || !view || !J.Params.PsdLoadLayers) return IEReadPSDMerged(J);
  // Decoded aside before the view is touched: clearing the view's layers frees the bitmap the
  // job's image may be, and a file that fails to read leaves the user's layers as they were.
  TIEBitmap merged;
  merged.Location = ieMemory;
  TIEPSDLayers layers;
  ReadPSDStream(J.Stream, &merged, J.Params, J.Progress, true, &layers);
  if (IEAborting(J.Progress)) return;
  // An offset first layer gets a transparent layer of the file's size beneath it. The header's
  // size and the layers' places are claims: what the layers' pixels leave of the picture they
  // make together (with that canvas) is blank.
  const bool canvas = !layers.empty() && (layers.front()->PosX != 0 || layers.front()->PosY != 0);
  if (!layers.empty() && !CheckLayersCanvas(J, layers, canvas)) return;
  if (J.Params.PsdReplaceLayers) view->ClearLayers();
  J.Image = view->GetIEBitmap();
  if (layers.empty()) {
    // A file without layers: its merged image goes where a plain load puts it.
    J.Image->Assign(&merged);
    return;
  }
  TIELayer* target = view->LayerAt(J.Params.PsdReplaceLayers ? 0 : view->AddLayer());
  if (canvas) {
    target->Reset();
    target->NoResize = true;
    target->Bitmap->Allocate(J.Params.Width, J.Params.Height, ie24RGB);
    target->Bitmap->GetAlphaChannel()->Fill(0);
    target->Bitmap->GetAlphaChannel()->Full = false;
    target = view->LayerAt(view->AddLayer());
  }
  CopyIntoViewLayer(target, layers.front().get());
  for (size_t i = 1; i < layers.size(); ++i) CopyIntoViewLayer(view->LayerAt(view->AddLayer()), layers[i].get());
  view->Update();
}

void WritePSDLayers(TIEWriteJob& J) {
  auto* view = dynamic_cast<TZodivErView*>(J.IO.AttachedZodivEr());
  if (!view) return IEWritePSDMerged(J);
  TIEBitmap merged;
  merged.Location = ieMemory;
  view->DrawLayersTo(&merged);
  merged.SetPixelFormat(view->LayerAt(0)->Bitmap->GetPixelFormat());
  // The layers are written from copies brought to their display size: saving leaves the
  // view's own layers as they were.
  TIEPSDLayers layers;
  for (Integer i = 0; i < view->LayerCount(); ++i) {
    TIELayer* l = view->LayerAt(i);
    auto out = std::make_unique<TIEPSDLayer>();
    out->Owned = std::make_unique<TIEBitmap>();
    out->Owned->Location = ieMemory;
    out->Owned->Assign(l->Bitmap);
    out->Bitmap = out->Owned.get();
    if (l->GetWidth() != out->Bitmap->GetWidth() || l->GetHeight() != out->Bitmap->GetHeight()) {
      TZodivErProc proc(nullptr);
      proc.AttachBitmap(out->Bitmap);
      proc.Resample(l->GetWidth(), l->GetHeight(), l->UseResampleFilter ? l->ResampleFilter : rfNone);
      proc.AttachBitmap(nullptr);
    }
    out->PosX = l->PosX;
    out->PosY = l->PosY;
    out->Opacity = l->Opacity;
    out->Visible = l->Visible;
    out->LayerName = l->LayerName;
    out->MaskLayer = l->MaskLayer;
    layers.push_back(std::move(out));
  }
  WritePSDStream(J.Stream, J.Params, J.Progress, &merged, layers);
}

}  // namespace

void IERegisterPSDLayerExchange() {
  TIEBuiltinFormat Row = *IEBuiltinFormat(ioPSD);
  Row.Read = ReadPSDLayers;
  Row.Write = WritePSDLayers;
  IERegisterFormatRow(Row);
}
