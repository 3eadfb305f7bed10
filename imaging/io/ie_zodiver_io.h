// TZodivErIO: the component through which the library loads and saves images, by file name,
// stream, memory buffer or format id. It works on one TIEBitmap: its own, the image of an
// attached view, the bitmap of an attached picture control or a bitmap the caller hands it. Its
// TIOParamsVals record describes the image last loaded and steers the next save.
//
// Every load and save ends with OnProgress(100) and OnFinishWork, also when it failed; Aborting
// tells the caller afterwards whether it failed, and FailureReason says why when the component
// or the codec knows. Aborting is atomic: a caller may set it from another thread to cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_language.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_params.h"
#include "imaging/core/ie_progress.h"
#include "imaging/core/ie_view_base.h"
#include "imaging/formats/avi/ie_avi.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_format_table.h"
#include "imaging/io/ie_io_threads.h"
#include "imaging/io/ie_io_unit.h"
#include "platform/gui/colors.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

class TBitmap;
class TFont;
class TForm;
class TImage;
class TIEMetafile;
class TIETWainParams;
class TIEWia;
class TIEDirectShow;
class TWinControl;
class TZodivErIO;

// Pixel formats as bits (1 shl format); 0 allows every format.
using TIEPixelFormatSet = std::uint16_t;

enum TIOPreviewsParam : Byte { ioppDefaultLockPreview = 0, ioppApplyButton };
using TIOPreviewsParams = Byte;  // bits of TIOPreviewsParam
enum TIEDialogsMeasureUnit : Byte { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

using TIEIOPreviewEvent = std::function<void(TObject* Sender, TForm* PreviewForm)>;
using TIEDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;
using TIEAcquireBitmapEvent = std::function<void(TObject* Sender, TIEBitmap* ABitmap, bool& Handled)>;

// The save-parameter dialog lives above the I/O component; the program hands it over at
// start-up. It shows the dialog for IO's image and parameter record and answers whether the user
// confirmed them.
using TIEPreviewsDialog = bool (*)(TZodivErIO* IO, TPreviewParams Pages);
void IESetPreviewsDialog(TIEPreviewsDialog Dialog);

// What the component asks of a program's windowing side: metafiles are played on the
// framework's canvas, and acquisition dialogs belong to a window. A program with windows
// installs these at start-up with IERegisterIODesktop (ie_zodiver_io_desktop.cpp); a program
// that only loads and saves images then links none of the framework's windows or drawing.
// Without them, loading a WMF or EMF file fails as not available, and acquisition has no
// parent window.
struct TIEIODesktopCalls {
  // TZodivErIO::ImportMetafile.
  void (*ImportMetafile)(TZodivErIO& IO, const WideString& FileName, Integer Width, Integer Height, bool WithAlpha);
  // The form in front, or nil.
  TWinControl* (*ActiveForm)();
  // The first windowed control from Component through its owners, or nil.
  TWinControl* (*WindowOf)(TComponent* Component);
};
// Nil until a program installs them.
const TIEIODesktopCalls* IEIODesktop();
void IEInstallIODesktop(const TIEIODesktopCalls* Calls);
void IERegisterIODesktop();

class TZodivErIO : public TComponent {
 public:
  explicit TZodivErIO(TComponent* AOwner);
  ~TZodivErIO() override;
  AnsiString ClassName() const override { return "TZodivErIO"; }

  // --- state the callers read and write ---
  TIOParamsVals* IOParams() const { return FParams.get(); }
  std::atomic<bool> Aborting{false};
  // Why the last operation failed, when that is known; cleared as each operation starts.
  const AnsiString& FailureReason() const { return FFailureReason; }
  TIEBitmap* IEBitmap() const { return FImage; }

  // --- attachment ---
  TIEView* AttachedZodivEr() const { return FAttachedZodivEr; }
  void SetAttachedZodivEr(TIEView* View);
  TImage* AttachedTImage() const { return FAttachedTImage; }
  void SetAttachedTImage(TImage* Picture);
  TIEBitmap* AttachedIEBitmap() const { return FOwnsImage ? nullptr : FImage; }
  void SetAttachedIEBitmap(TIEBitmap* Bitmap);
  void SetIEBitmap(TIEBitmap* Bitmap);

  // --- published properties ---
  TColor Background() const;
  void SetBackground(TColor Value);
  bool NativePixelFormat() const { return FParams ? FParams->NativePixelFormat : false; }
  void SetNativePixelFormat(bool Value) {
    if (FParams) FParams->NativePixelFormat = Value;
  }
  bool StreamHeaders = false;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TMsgLanguage MsgLanguage = msSystem;
  TIOPreviewsParams PreviewsParams = 0;
  // Made on first request: only the parameter dialogs use it.
  TFont* PreviewFont() const;
  void SetPreviewFont(TFont* Value);
  bool SimplifiedParamsDialogs = true;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  Byte DefaultDitherMethod() const { return FDefaultDitherMethod; }
  void SetDefaultDitherMethod(Byte Value);
  TIOPrintPreviewParams* PrintPreviewParams() const { return FPrintPreviewParams.get(); }
  // Loads and saves on an image the component does not own (a view, a picture control or an
  // outside bitmap) run in a worker thread of the component and return at once; the finish
  // event tells when the work is done. Until then the caller leaves the image, the parameter
  // record and the stream alone.
  bool AsyncMode = false;
  // The proxy LoadFromURL goes through; empty for none.
  WideString ProxyAddress;
  WideString ProxyUser;
  WideString ProxyPassword;
  // The acquisition holders: the TWAIN parameters live as long as the component, the other two
  // are made on first request. No acquisition device interface exists on this system.
  TIETWainParams* TWainParams() const { return FTWainParams.get(); }
  Integer AcquireState() const { return FAcquireState; }

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEIOPreviewEvent OnIOPreview;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEAcquireBitmapEvent OnAcquireBitmap;

  // --- overridable operations ---
  virtual void AcquireBitmapReceived(TIEBitmap* ABitmap, TIOParamsVals*& Params);
  virtual void ResetAcquireState() { FAcquireState = 0; }
  virtual void DoFinishWork();
  // The framework bitmap behind the image: its own when the image is stored as one, else the
  // attached picture bitmap.
  virtual TBitmap* GetBitmap();
  virtual TIEWia* GetWia();
  virtual TIEDirectShow* GetDirectShow();
  virtual void DoProgress(TObject* Sender, Integer Percent);
  virtual void UpdateViewDPI();
  // The save-parameter dialog (the one set with IESetPreviewsDialog), unless OnDoPreviews
  // answers for it: True when the user confirmed parameters, which are then in IOParams. False
  // when the program has no such dialog.
  virtual bool DoPreviews(TPreviewParams Pages);

  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled);
  virtual void LoadFromFile(const WideString& FileName);
  virtual void LoadFromFileAuto(const WideString& FileName);
  virtual void SaveToFile(const WideString& FileName);
  // Writes the image as source text into FileName: the bytes of its encoding in FileType as a
  // constant array (Style 0), a byte list (1) or base64 lines (2), or a character picture of
  // an ie24RGB image (3).
  virtual void SaveToSourceArray(const WideString& FileName, Integer FileType, Byte Style);
  virtual void LoadFromFileFormat(const WideString& FileName, Integer FileType);
  virtual void LoadFromBuffer(const void* Buffer, Integer BufferSize, Integer FileType);
  virtual void ParamsFromFile(const WideString& FileName);
  virtual void ParamsFromFileFormat(const WideString& FileName, Integer FileType);
  virtual void ParamsFromStream(TStream* Stream);
  virtual void ParamsFromStreamFormat(TStream* Stream, Integer FileType);
  virtual void LoadFromStream(TStream* Stream);
  virtual void LoadFromStreamFormat(TStream* Stream, Integer FileType);
  virtual void SaveToStream(TStream* Stream, Integer FileType);
  // Downloads the resource (ie_url_download.h) through the proxy settings above and loads it
  // as LoadFromStream does; a failed download fails with its reason and the finish event.
  void LoadFromURL(const WideString& URL);

  bool MakeConsistentBitmap(TIEPixelFormatSet Allowed);
  void Update();
  void SetDefaultDPI();
  void AdjustDPI();
  // Called by an attached view when its image object changed or when it goes away.
  void ViewChanged(bool Destroying);
  // Waits until every worker thread of the component has ended; with Abort, Aborting is raised
  // so that running codecs stop at their next check. On the main thread the wait keeps serving
  // the calls workers hand to the main thread.
  void WaitThreads(bool Abort);
  // The calling thread is one of the component's worker threads.
  bool IsInsideAsyncThread() const;
  void ResumeThreads();
  // The WIA holder's progress: passes Percent on and answers whether to go on.
  bool WiaProgress(Integer Percent);
  // Points the DirectShow holder's notifications at the attached view's window.
  void UpdateDShowNotifyWindow();
  void CloseMediaFile();
  void ClosePSFile() {}
  void ClosePDFFile() {}

  // --- per-format loads ---
  Integer LoadFromFileTIFF(const WideString& FileName);
  Integer LoadFromStreamTIFF(TStream* Stream);
  Integer LoadFromFileGIF(const WideString& FileName);
  Integer LoadFromStreamGIF(TStream* Stream);
  void LoadFromFileJPEG(const WideString& FileName);
  void LoadFromStreamJPEG(TStream* Stream);
  void LoadFromFilePCX(const WideString& FileName);
  void LoadFromStreamPCX(TStream* Stream);
  void LoadFromFileDCX(const WideString& FileName);
  void LoadFromStreamDCX(TStream* Stream);
  void LoadFromFileBMP(const WideString& FileName);
  void LoadFromStreamBMP(TStream* Stream);
  void LoadFromFileICO(const WideString& FileName);
  void LoadFromStreamICO(TStream* Stream);
  void LoadFromFileCUR(const WideString& FileName);
  void LoadFromStreamCUR(TStream* Stream);
  void LoadFromFilePNG(const WideString& FileName);
  void LoadFromStreamPNG(TStream* Stream);
  void LoadFromFileTGA(const WideString& FileName);
  void LoadFromStreamTGA(TStream* Stream);
  void LoadFromFilePXM(const WideString& FileName);
  void LoadFromStreamPXM(TStream* Stream);
  void LoadFromFileJP2(const WideString& FileName);
  void LoadFromFileJ2K(const WideString& FileName);
  void LoadFromStreamJP2(TStream* Stream);
  void LoadFromStreamJ2K(TStream* Stream);
  void LoadFromFileWBMP(const WideString& FileName);
  void LoadFromStreamWBMP(TStream* Stream);
  void LoadFromFileDICOM(const WideString& FileName);
  void LoadFromStreamDICOM(TStream* Stream);
  void LoadFromFileRAW(const WideString& FileName);
  void LoadFromStreamRAW(TStream* Stream);
  void LoadFromFilePSD(const WideString& FileName);
  void LoadFromStreamPSD(TStream* Stream);
  void LoadFromFileBMPRAW(const WideString& FileName);
  void LoadFromStreamBMPRAW(TStream* Stream);
  void LoadFromFileObjectsLayers(const WideString& FileName, Integer FileType);
  void LoadFromStreamObjectsLayers(TStream* Stream, Integer FileType);
  // Objects (25), layers (26), layers and objects (27) are the attached view's to write: a
  // vector view for 25 and 27, any image view for 26. Without one the save fails with a reason
  // and nothing is written.
  void SaveToFileObjectsLayers(const WideString& FileName, Integer FileType);
  void SaveToStreamObjectsLayers(TStream* Stream, Integer FileType);
  // Draws a WMF or EMF at Width x Height (a negative side follows the picture's proportions,
  // both negative keep its size; sides are brought down to IEMaxMetafileSize); WithAlpha makes
  // what the drawing did not touch transparent. A file that is not a readable metafile raises
  // EInvalidGraphic naming it, after the finish event.
  void ImportMetafile(const WideString& FileName, Integer Width, Integer Height, bool WithAlpha);
  // Frames of an AVI file kept open between loads: OpenAVIFile answers the frame count (0 when
  // the file cannot be opened: Aborting and the reason say so), LoadFromAVI loads one frame,
  // failing with a reason when no file is open or the frame is out of range or lost.
  Integer OpenAVIFile(const WideString& FileName);
  // The same for a loaded picture; no event. A zero Width or Height does nothing.
  void SyncImportMetafile(TIEMetafile* Picture, Integer Width, Integer Height, bool WithAlpha);
  void LoadFromAVI(Integer FrameIndex);
  void CloseAVIFile();

  // --- per-format saves ---
  void SaveToFileTIFF(const WideString& FileName);
  void SaveToStreamTIFF(TStream* Stream);
  void SaveToFileGIF(const WideString& FileName);
  void SaveToStreamGIF(TStream* Stream);
  void SaveToFileJPEG(const WideString& FileName);
  void SaveToStreamJPEG(TStream* Stream);
  void SaveToFilePCX(const WideString& FileName);
  void SaveToStreamPCX(TStream* Stream);
  void SaveToFileDCX(const WideString& FileName);
  void SaveToStreamDCX(TStream* Stream);
  void SaveToFileBMP(const WideString& FileName);
  void SaveToStreamBMP(TStream* Stream);
  void SaveToFileICO(const WideString& FileName);
  void SaveToStreamICO(TStream* Stream);
  void SaveToFilePNG(const WideString& FileName);
  void SaveToStreamPNG(TStream* Stream);
  void SaveToFileTGA(const WideString& FileName);
  void SaveToStreamTGA(TStream* Stream);
  void SaveToFilePXM(const WideString& FileName);
  void SaveToStreamPXM(TStream* Stream);
  void SaveToFileJP2(const WideString& FileName);
  void SaveToFileJ2K(const WideString& FileName);
  void SaveToStreamJP2(TStream* Stream);
  void SaveToStreamJ2K(TStream* Stream);
  void SaveToFileWBMP(const WideString& FileName);
  void SaveToStreamWBMP(TStream* Stream);
  void SaveToFilePS(const WideString& FileName);
  void SaveToStreamPS(TStream* Stream);
  void SaveToFilePDF(const WideString& FileName);
  void SaveToStreamPDF(TStream* Stream);
  void SaveToFilePSD(const WideString& FileName);
  void SaveToStreamPSD(TStream* Stream);
  // The stream bodies of the Photoshop methods: layers from and to an attached TZodivErView.
  void SyncLoadFromStreamPSD(TStream* Stream);
  void SyncSaveToStreamPSD(TStream* Stream, TIECodecProgress& Progress);

  // Rewrites the resolution block of the Photoshop APP13 marker with the parameters' resolution.
  void SyncPhotoshopResolution();

  // Runs the whole of a format's own load (a row's LoadFile or LoadStream): Work answers the
  // failure reason, empty for success, and the operation ends as every other one does: Aborting
  // follows the reason and the finish event fires, also when Work raises.
  void RunFormatOperation(const std::function<AnsiString()>& Work);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TIEIOThread;

  // The parameter record calls up to its owner through this link.
  class TParamsLink : public TIEParamsOwner {
   public:
    explicit TParamsLink(TZodivErIO* IO) : FIO(IO) {}
    TIEBitmap* GetBitmap() override { return FIO->FImage; }
    void SetViewDpiX(Integer Value) override;
    void SetViewDpiY(Integer Value) override;

   private:
    TZodivErIO* FIO;
  };

  using TSaveBody = std::function<void(TStream* Stream, TIECodecProgress& Progress)>;

  // The whole frame of a load from an already open stream; FileName empty for stream loads.
  // Answers the reader's page or frame count.
  Integer RunLoad(TStream* Stream, const WideString& FileName, const TIEBuiltinFormat& Format, TIELoadSteps Steps,
                  bool WholeFile);
  // Opens the file inside the frame (a failed open sets Aborting and fires the finish event
  // before the exception reaches the caller), then runs the load.
  Integer LoadFile(const WideString& FileName, const TIEBuiltinFormat& Format);
  Integer LoadStream(TStream* Stream, const TIEBuiltinFormat& Format, bool WholeFile);
  void RunSave(TStream* Stream, const WideString& FileName, Integer FileType, const TSaveBody& Body);
  // Every save into a file, of every format, goes through here: the codec writes a temporary
  // file beside the target, which replaces the target only when the codec finished without
  // Aborting. A codec that fails, raises or is stopped, and a disk that fills up, leave the
  // target as it was and no temporary file behind; the reason names the file and the cause.
  void SaveFile(const WideString& FileName, Integer FileType, bool To24Bit, const TSaveBody& Body);
  void SaveStream(TStream* Stream, Integer FileType, bool To24Bit, const TSaveBody& Body);
  // A built-in format's writer, with its extras, as the body of a save.
  TSaveBody FormatWriter(const TIEBuiltinFormat& Format, bool ToFile, const WideString& FileName);
  // Ends an operation whose format has no codec in the library, with a reason and the finish event.
  void NotAvailable(Integer FileType, bool Saving);
  void Finishing(const std::function<void()>& Work);

  // The loads and saves of a row of the table of built-in formats, by its id: asynchronous start
  // (unless the row keeps to the caller's thread), the row's own operation or the common frame.
  // The loads answer the row's page or frame count, -1 when a worker thread took the call.
  Integer LoadFormatFile(const WideString& FileName, Integer FileType);
  Integer LoadFormatStream(TStream* Stream, Integer FileType);
  void SaveFormatFile(const WideString& FileName, Integer FileType);
  void SaveFormatStream(TStream* Stream, Integer FileType);
  // The same loads as a worker thread calls them.
  void LoadFormatFileInWorker(const WideString& FileName, Integer FileType);
  void LoadFormatStreamInWorker(TStream* Stream, Integer FileType);
  // A stream load in this thread, unless another row takes the format over.
  Integer LoadFormatStreamHere(TStream* Stream, const TIEBuiltinFormat& Format, bool WholeFile);
  // The load or save of a built-in format's id through its row; False for an id whose row
  // cannot do it.
  bool LoadFileById(const WideString& FileName, Integer FileType);
  bool LoadStreamById(TStream* Stream, Integer FileType);
  bool SaveFileById(const WideString& FileName, Integer FileType);
  bool SaveStreamById(TStream* Stream, Integer FileType);
  // Loads through a stream method from a file opened inside the frame; the file name is set
  // after the stream method's finish event, as the stream method clears it.
  void LoadFileThroughStream(const WideString& FileName, const std::function<void(TStream*)>& StreamMethod);
  void Fail(const AnsiString& Reason);
  TIECodecProgress MakeProgress();
  void RemoveAlpha();
  void MaskToAlpha(TIEMask* Mask);
  void UnregisterFromView();
  // Loads through a registered row's read procedure: from Stream, or from the file FileName
  // opened inside the frame when Stream is nil. CatchReader turns what the reader raises into
  // a failure instead of passing it on.
  void RegisteredLoad(TStream* Stream, TIEFileFormatInfo* Row, const WideString& FileName, bool CatchReader);
  void ParamsRead(TStream* Stream, Integer FileType);
  // LoadFromFile of an ".avi" name: opens the file, loads frame ImageIndex and closes it.
  void LoadAVIByName(const WideString& FileName);

  // Frame step 1: with AsyncMode on an image not owned, outside the component's own threads,
  // each InThread hands the call to a new worker thread and answers True; else False, and the
  // caller does the work itself.
  bool StartsThread() const;
  bool InThread(TIEIOThread::TFileProc Method, const WideString& FileName);
  bool InThread(TIEIOThread::TStreamProc Method, TStream* Stream);
  bool InThread(TIEIOThread::TFileFunc Method, const WideString& FileName);
  bool InThread(TIEIOThread::TStreamFunc Method, TStream* Stream);
  bool InThread(TIEIOThread::TFileIntProc Method, const WideString& FileName, Integer Value);
  bool InThread(TIEIOThread::TStreamIntProc Method, TStream* Stream, Integer Value);
  bool InThread(TIEIOThread::TIntProc Method, Integer Value);
  bool InThread(TIEIOThread::TMetafileProc Method, const WideString& FileName, Integer Width, Integer Height,
                bool WithAlpha);
  bool InThreadURL(TIEIOThread::TFileProc Method, const WideString& Address);
  Integer OtherThreadsRunning(bool Abort);
  // From a worker thread, posts Msg to an attached view that has a parent window (making its
  // window on the main thread first) and answers True; otherwise False.
  bool PostToView(Cardinal Msg, Integer WParam);
  void EnsureViewHandle();
  void WrapPictureBitmap(bool FreeOld);
  // Runs Work on the main thread when called from a worker: a view and a picture control are
  // the main thread's.
  void OnMainThread(const std::function<void()>& Work);

  TParamsLink FParamsLink{this};
  TBitmap* FPictureBitmap = nullptr;
  TIEBitmap* FImage = nullptr;
  bool FOwnsImage = false;
  TIEView* FAttachedZodivEr = nullptr;
  TIENotifyHandle FViewCallback = -1;
  TImage* FAttachedTImage = nullptr;
  TColor FBackground = 0;
  bool FChangeBackground = false;
  mutable std::unique_ptr<TFont> FPreviewFont;
  Integer FAcquireState = 0;
  std::unique_ptr<TIEIOThreadList> FThreads;
  std::unique_ptr<TIETWainParams> FTWainParams;
  std::unique_ptr<TIEWia> FWia;
  std::unique_ptr<TIEDirectShow> FDirectShow;
  std::unique_ptr<TIEDirectShow> FMediaFile;  // an open media file; nothing opens one yet
  Byte FDefaultDitherMethod = 1;
  std::unique_ptr<TIOPrintPreviewParams> FPrintPreviewParams;
  std::unique_ptr<TIOParamsVals> FParams;
  AnsiString FFailureReason;
  std::unique_ptr<TStream> FAviFile;
  std::unique_ptr<TIEAviReader> FAviReader;
  WideString FAviFileName;
};
