// The formats of the format table that need a view: vector objects, layers, layers and objects,
// and the Photoshop layer exchange. A vector or layers file goes into an attached view of the
// right class, which keeps the objects and layers; without one a view of its own reads the
// file and the I/O component's image becomes its flattened picture. Saves write what the
// attached view holds, in the caller's thread: a worker would read the view's objects and
// layers while the main thread may be changing them.
#include <algorithm>
#include <memory>

#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_zodiver_io.h"
#include "imaging/view/ie_layer_file.h"
#include "imaging/view/ie_vect.h"
#include "imaging/view/ie_view.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace {

// A view that shows objects keeps them as objects over a white picture of their extent;
// otherwise a view of our own draws them into the component's image.
void LoadObjectsFile(TZodivErIO& IO, const WideString& FileName, Integer FileType) {
  IO.RunFormatOperation([&]() -> AnsiString {
    IO.IOParams()->FileType = FileType;
    const AnsiString Name = WideToAnsi(FileName);
    auto* Attached = dynamic_cast<TZodivErVect*>(IO.AttachedZodivEr());
    std::unique_ptr<TZodivErVect> Temporary;
    TZodivErVect* V = Attached;
    if (!V) {
      Temporary = std::make_unique<TZodivErVect>(nullptr);
      V = Temporary.get();
    }
    try {
      if (!V->LoadObjectsFromFile(Name)) return "\"" + Name + "\" is not a vector objects file";
    } catch (Exception& E) {
      return "Cannot read \"" + Name + "\": " + E.Message;
    }
    const TRect R = V->GetObjectsExtent();
    TIEBitmap* Img = V->IEBitmap();
    Img->Allocate(std::max<Integer>(R.Right, 1), std::max<Integer>(R.Bottom, 1), ie24RGB);
    Img->Fill(static_cast<double>(0xFFFFFF));
    // Clear under the objects the view keeps; a flattened picture stays opaque, or the objects
    // just drawn into it would be invisible wherever its alpha is honoured.
    if (!Temporary) Img->GetAlphaChannel()->Fill(0);
    if (Temporary) {
      V->DrawObjectsToBitmap(true);
      if (TIEBitmap* Image = IO.IEBitmap()) Image->Assign(Img);
    } else {
      V->Update();
    }
    return "";
  });
}

void LoadObjectsStream(TZodivErIO& IO, TStream* Stream, Integer FileType) {
  IO.RunFormatOperation([&]() -> AnsiString {
    auto* Attached = dynamic_cast<TZodivErVect*>(IO.AttachedZodivEr());
    if (!Attached) return IEFormatNotAvailable(FileType, false);
    AnsiString Reason;
    try {
      if (!Attached->LoadObjectsFromStream(Stream)) Reason = "The stream does not hold vector objects";
    } catch (Exception& E) {
      Reason = "Cannot read the vector objects: " + E.Message;
    }
    IO.IOParams()->FileType = FileType;
    return Reason;
  });
}

// Layers (and, for ioALL, objects) from Stream into the attached view of the right class, or
// flattened into the component's image through a view of our own.
AnsiString ReadLayers(TZodivErIO& IO, TStream* Stream, Integer FileType) {
  const bool All = FileType == ioALL;
  TZodivErView* Target = All ? dynamic_cast<TZodivErVect*>(IO.AttachedZodivEr())
                             : dynamic_cast<TZodivErView*>(IO.AttachedZodivEr());
  std::unique_ptr<TZodivErView> Temporary;
  if (!Target) {
    Temporary = All ? std::make_unique<TZodivErVect>(nullptr) : std::make_unique<TZodivErView>(nullptr);
    Target = Temporary.get();
  }
  AnsiString Reason;
  try {
    const bool Ok = All ? static_cast<TZodivErVect*>(Target)->LoadLayersAndObjectsFromStream(Stream)
                        : Target->LoadLayersFromStream(Stream);
    if (!Ok) {
      Reason = All ? "The stream does not hold layers and vector objects" : "The stream does not hold layers";
    } else if (Temporary) {
      Temporary->SetCurrentLayer(0);
      Temporary->FlattenLayers();
      if (All) static_cast<TZodivErVect*>(Target)->DrawObjectsToBitmap(true);
      if (TIEBitmap* Image = IO.IEBitmap()) Image->Assign(Temporary->IEBitmap());
    }
  } catch (Exception& E) {
    Reason = (All ? "Cannot read the layers and vector objects: " : "Cannot read the layers: ") + E.Message;
  }
  IO.IOParams()->FileType = FileType;
  return Reason;
}

void LoadLayersFile(TZodivErIO& IO, const WideString& FileName, Integer FileType) {
  IO.RunFormatOperation([&]() -> AnsiString {
    const AnsiString Name = WideToAnsi(FileName);
    std::unique_ptr<TFileStream> F;
    try {
      F = std::make_unique<TFileStream>(Name, fmOpenRead | fmShareDenyWrite);
    } catch (Exception& E) {
      IO.IOParams()->FileType = FileType;
      return "Cannot read \"" + Name + "\": " + E.Message;
    }
    // The stream form does not know the file: the reason names it.
    const AnsiString Reason = ReadLayers(IO, F.get(), FileType);
    return Reason.empty() ? Reason : "\"" + Name + "\": " + Reason;
  });
}

void LoadLayersStream(TZodivErIO& IO, TStream* Stream, Integer FileType) {
  IO.RunFormatOperation([&] { return ReadLayers(IO, Stream, FileType); });
}

// The attached view that holds what is saved, or nil after a failure that says why.
template <class TView>
TView* Holder(TIEWriteJob& J, const char* Missing) {
  if (auto* View = dynamic_cast<TView*>(J.IO.AttachedZodivEr())) return View;
  // A file save's failure is prefixed with the file's name by the save itself.
  IEFail(J.Progress, J.ToFile ? AnsiString(Missing) : "Cannot save: " + AnsiString(Missing));
  return nullptr;
}

void WriteObjects(TIEWriteJob& J) {
  if (auto* View = Holder<TZodivErVect>(J, "vector objects are saved from an attached vector view, and none is attached"))
    View->SaveObjectsToStream(J.Stream);
}

// Layer images go as zlib streams of their raw records: what is read back is what was shown.
void WriteLayers(TIEWriteJob& J) {
  if (auto* View = Holder<TZodivErView>(J, "layers are saved from an attached image view, and none is attached"))
    View->SaveLayersToStream(J.Stream, -1);
}

void WriteLayersAndObjects(TIEWriteJob& J) {
  if (auto* View = Holder<TZodivErVect>(
          J, "layers and vector objects are saved from an attached vector view, and none is attached"))
    View->SaveLayersAndObjectsToStream(J.Stream, -1);
}

}  // namespace

void IERegisterViewFormats() {
  IERegisterPSDLayerExchange();
  IERegisterFormatRow({.FileType = ioIEV, .FullName = "Vectorial objects", .Extensions = "IEV", .Write = WriteObjects,
                       .CallerThread = true, .Probes = {{23, IETestObjectsStream}}, .LoadFile = LoadObjectsFile,
                       .LoadStream = LoadObjectsStream});
  IERegisterFormatRow({.FileType = ioLYR, .FullName = "Layers", .Extensions = "LYR", .Write = WriteLayers,
                       .CallerThread = true, .Probes = {{24, IETestLayersStream}}, .LoadFile = LoadLayersFile,
                       .LoadStream = LoadLayersStream});
  IERegisterFormatRow({.FileType = ioALL, .FullName = "Layers and objects", .Extensions = "ALL",
                       .Write = WriteLayersAndObjects, .CallerThread = true,
                       .Probes = {{25, IETestLayersObjectsStream}}, .LoadFile = LoadLayersFile,
                       .LoadStream = LoadLayersStream});
}
