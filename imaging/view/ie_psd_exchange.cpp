// The Photoshop row of the format table as the view registers it: a load puts the file's layers
// into an attached TZodivErView and a save writes the view's layers; without such a view only
// the merged image travels, as through the I/O unit's own row.
#include <memory>
#include <vector>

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

// The picture the layers make drawn whole (the canvas layer, the file's size at the origin,
// first when there is one), measured as the view measures its stack: the area the layers'
// pixels do not fill is held to the blank-canvas limit.
bool CheckLayersCanvas(TIEReadJob& J, const TIEPSDLayers& Layers, bool Canvas) {
  std::vector<std::unique_ptr<TIELayer>> carriers;
  auto carry = [&](TIEBitmap* Bitmap, Integer X, Integer Y) {
    carriers.push_back(std::make_unique<TIELayer>(nullptr, Bitmap, true));
    carriers.back()->OwnsBitmap = false;
    carriers.back()->PosX = X;
    carriers.back()->PosY = Y;
    return carriers.back().get();
  };
  if (Canvas) {
    TIELayer* canvas = carry(nullptr, 0, 0);
    canvas->WidthOverride = J.Params.Width;
    canvas->HeightOverride = J.Params.Height;
  }
  Int64 filled = 0;
  for (const auto& l : Layers) {
    carry(l->Bitmap, l->PosX, l->PosY);
    filled += Int64(l->Bitmap->GetWidth()) * l->Bitmap->GetHeight();
  }
  std::vector<TIELayer*> stack;
  for (const auto& c : carriers) stack.push_back(c.get());
  const TIELayersExtent E = IELayersExtent(stack);
  const long double blank = static_cast<long double>(E.Width) * static_cast<long double>(E.Height) - filled;
  if (blank <= static_cast<long double>(IESparseImageMaxPixels)) return true;
  return IECheckSparseImage(J.Progress, Canvas ? "the Photoshop canvas beneath its layers" : "the picture the Photoshop layers make",
                            E.Width, E.Height);
}

// The layers read into the view, replacing its own or after them; an offset first layer gets
// a transparent layer of the file's size beneath it.
void PlaceLayers(TIEReadJob& J, TZodivErView* View, TIEBitmap& Merged, const TIEPSDLayers& Layers, bool Canvas) {
  if (J.Params.PsdReplaceLayers) View->ClearLayers();
  J.Image = View->GetIEBitmap();
  if (Layers.empty()) {
    // A file without layers: its merged image goes where a plain load puts it.
    J.Image->Assign(&Merged);
    return;
  }
  TIELayer* target = View->LayerAt(J.Params.PsdReplaceLayers ? 0 : View->AddLayer());
  if (Canvas) {
    target->Reset();
    target->NoResize = true;
    target->Bitmap->Allocate(J.Params.Width, J.Params.Height, ie24RGB);
    target->Bitmap->GetAlphaChannel()->Fill(0);
    target->Bitmap->GetAlphaChannel()->Full = false;
    target = View->LayerAt(View->AddLayer());
  }
  CopyIntoViewLayer(target, Layers.front().get());
  for (size_t i = 1; i < Layers.size(); ++i) CopyIntoViewLayer(View->LayerAt(View->AddLayer()), Layers[i].get());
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
  // The header's size and the layers' places are claims: what the layers' pixels leave of the
  // picture they make together (with the canvas beneath an offset first layer) is blank.
  const bool canvas = !layers.empty() && (layers.front()->PosX != 0 || layers.front()->PosY != 0);
  if (!layers.empty() && !CheckLayersCanvas(J, layers, canvas)) return;
  // Each layer removed or added would bring the view up to date over every layer it holds at
  // that moment, which over thousands of layers is work of the square of their number: the
  // view is brought up to date once, with all of them in.
  view->SuspendUpdate();
  try {
    PlaceLayers(J, view, merged, layers, canvas);
  } catch (...) {
    view->ResumeUpdateQuiet();
    throw;
  }
  view->ResumeUpdate();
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
