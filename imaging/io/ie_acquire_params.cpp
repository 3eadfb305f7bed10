/*
 * Keeps the state of three kinds of acquisition device and releases what they hold. For TWAIN, a
 * working record carries one operation, while the library handle and proxy window in
 * TIETWainShared outlast it until a forced release. The WIA holder gets its manager from a
 * replaceable factory, subscribes one callback object to each of three events and cuts those ties
 * in its destructor. The DirectShow holder passes calls on to the interfaces it has been given and
 * does without those that are null. The WIA and DirectShow constructors share one flag that
 * records the use of OLE.
 */
#include "imaging/io/ie_acquire_params.h"

#include <cstring>

#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"

// --- TWAIN ---------------------------------------------------------------------------------

void IETWainLog(const AnsiString& Message) { IEAppendLogLine(IETWainLogFileName, Message); }

// Assigning a fresh record also clears Shared and CallerData and puts State back to 1, so a caller
// sets those fields after this call, as IETWainReleaseShared does.
void IETWainInitRecord(TIETWainRecord& Record) {
  HMODULE Lib = Record.LibHandle;
  void* Entry = Record.EntryPoint;
  Record = TIETWainRecord();
  // The source manager's handle and entry point are the caller's to keep.
  Record.LibHandle = Lib;
  Record.EntryPoint = Entry;
  TIETWainIdentity& Id = Record.AppId;
  Id.VersionMajor = 1;
  Id.VersionMinor = 0;
  Id.Language = 13;  // English
  Id.Country = 1;    // USA
  std::strcpy(Id.VersionInfo, " ");
  std::strcpy(Id.Manufacturer, " ");
  std::strcpy(Id.ProductFamily, " ");
  std::strcpy(Id.ProductName, " ");
  Id.ProtocolMajor = 1;
  Id.ProtocolMinor = 9;
  Id.SupportedGroups = 3;  // control and image
  // The windows are the program's: a program without them has no parent to give.
  const TIEIODesktopCalls* Desktop = IEIODesktop();
  Record.ParentWindow = Desktop ? Desktop->ActiveForm() : nullptr;
}

// Forced, with a library loaded, it frees the library and clears the shared handle. Otherwise a
// record in state 2 only forgets its own copies, and the shared handle stays loaded for the next
// operation. A record already in state 1 is left alone and the answer is true.
bool IETW_UnloadSourceManager(TIETWainRecord& Record, bool Force) {
  IETWainLog("IETW_UnloadSourceManager");
  TIETWainShared* Shared = Record.Shared;
  if (Force && Shared && Shared->LibHandle) {
    FreeLibrary(Shared->LibHandle);
    Shared->LibHandle = nullptr;
    Shared->EntryPoint = nullptr;
    Record.State = 1;
    IETWainLog("  IETW_UnloadSourceManager : Unload OK");
  } else if (Record.State == 2) {
    Record.LibHandle = nullptr;
    Record.EntryPoint = nullptr;
    Record.State = 1;
    IETWainLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  return Record.State == 1;
}

void DestroyProxyWindow(TIETWainRecord& Record, bool Force) {
  IETWainLog("DestroyProxyWindow");
  if (!Force) {
    IETWainLog("  DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  // Clearing the pointer after the delete lets a second forced call pass without effect.
  if (Record.Shared) {
    delete Record.Shared->ProxyWindow;
    Record.Shared->ProxyWindow = nullptr;
  }
  IETWainLog("  DestroyProxyWindow : destroyed");
}

// Works through a temporary record, because the two release routines reach the shared state
// through one. Both pointers are null afterwards, so a repeated call finds nothing to release.
void IETWainReleaseShared(TIETWainShared& Shared, void* Data) {
  TIETWainRecord Record;
  IETWainInitRecord(Record);
  Record.Shared = &Shared;
  Record.CallerData = Data;
  // The window goes first, while the library is still loaded.
  if (Shared.ProxyWindow) DestroyProxyWindow(Record, true);
  if (Shared.LibHandle) IETW_UnloadSourceManager(Record, true);
}

TIETWainParams::TIETWainParams(TZodivErIO* Owner) : FOwner(Owner) {
  Shared = TIETWainShared();
  SourceListValid = false;
  CapabilitiesValid = false;
  ResetParams();
}

// ResetParams leaves the shared state alone, so that is released separately here; ResetParams then
// frees the source records.
TIETWainParams::~TIETWainParams() {
  const TIEIODesktopCalls* Desktop = IEIODesktop();
  IETWainReleaseShared(Shared, Desktop ? Desktop->WindowOf(FOwner) : nullptr);
  ResetParams();
}

void TIETWainParams::ResetParams() {
  // The list holds plain pointers, so clearing it alone would leak the records.
  for (TIETWainSource* Source : SourceList) delete Source;
  SourceList.clear();
  VisibleDialog = true;
  SelectedSource = 0;
  SourceListValid = false;
  CapabilitiesValid = false;
  TIETWainCapabilities& C = Capabilities;
  for (TIEDoubleList* L : {&C.XResolution, &C.YResolution, &C.XScaling, &C.YScaling, &C.Brightness, &C.Contrast,
                           &C.ThresholdValues, &C.RotationValues})
    L->Clear();
  for (TIEIntegerList* L : {&C.PixelType, &C.BitDepth, &C.Orientation, &C.StandardSize}) L->Clear();
  C.Gamma = 2.2;
  C.PhysicalWidth = C.PhysicalHeight = 0;
  // The owner-class test compares with a class reference nothing in this system sets.
  C.OwnerTest1 = C.OwnerTest2 = C.OwnerTest3 = false;
  C.ProgressIndicators = true;
  C.Threshold = C.Rotation = 0;
  C.AutoFeed = true;
  C.AutoScan = true;
  C.FeederEnabled = false;
  C.DuplexEnabled = false;
  C.AcquireFrameEnabled = false;
  C.UndefinedImageSize = C.AutoDeskew = C.AutoBorderDetection = C.AutoRotate = C.FilmScanMode = false;
  C.AcquireFrameWidth = C.AcquireFrameHeight = -1.0;
  AppVersionInfo.clear();
  AppManufacturer.clear();
  AppProductFamily.clear();
  AppProductName.clear();
  CompatibilityMode = false;
  LastError = 0;
  LastErrorStr.clear();
}

// The validity flags and the last error also keep the target's own values: SourceListValid speaks
// of the target's source list, which is not replaced.
void TIETWainParams::Assign(const TIETWainParams& Source) {
  if (&Source == this) return;
  VisibleDialog = Source.VisibleDialog;
  SelectedSource = Source.SelectedSource;
  TIETWainCapabilities& C = Capabilities;
  const TIETWainCapabilities& S = Source.Capabilities;
  // The lists first, as their Assign takes a non-const source; then the plain values.
  auto CopyList = [](TIEList& To, const TIEList& From) { To.Assign(const_cast<TIEList*>(&From)); };
  CopyList(C.XResolution, S.XResolution);
  CopyList(C.YResolution, S.YResolution);
  CopyList(C.XScaling, S.XScaling);
  CopyList(C.YScaling, S.YScaling);
  CopyList(C.PixelType, S.PixelType);
  CopyList(C.BitDepth, S.BitDepth);
  CopyList(C.Orientation, S.Orientation);
  CopyList(C.Brightness, S.Brightness);
  CopyList(C.Contrast, S.Contrast);
  CopyList(C.ThresholdValues, S.ThresholdValues);
  CopyList(C.RotationValues, S.RotationValues);
  CopyList(C.StandardSize, S.StandardSize);
  C.Gamma = S.Gamma;
  C.PhysicalWidth = S.PhysicalWidth;
  C.PhysicalHeight = S.PhysicalHeight;
  C.OwnerTest1 = S.OwnerTest1;
  C.ProgressIndicators = S.ProgressIndicators;
  C.Threshold = S.Threshold;
  C.Rotation = S.Rotation;
  C.AutoFeed = S.AutoFeed;
  C.AutoScan = S.AutoScan;
  C.FeederEnabled = S.FeederEnabled;
  C.OwnerTest2 = S.OwnerTest2;
  C.DuplexEnabled = S.DuplexEnabled;
  C.AcquireFrameEnabled = S.AcquireFrameEnabled;
  C.OwnerTest3 = S.OwnerTest3;
  C.UndefinedImageSize = S.UndefinedImageSize;
  C.AutoDeskew = S.AutoDeskew;
  C.AutoBorderDetection = S.AutoBorderDetection;
  C.AutoRotate = S.AutoRotate;
  C.FilmScanMode = S.FilmScanMode;
  C.AcquireFrameWidth = S.AcquireFrameWidth;
  C.AcquireFrameHeight = S.AcquireFrameHeight;
  AppVersionInfo = Source.AppVersionInfo;
  AppManufacturer = Source.AppManufacturer;
  AppProductFamily = Source.AppProductFamily;
  AppProductName = Source.AppProductName;
  CompatibilityMode = Source.CompatibilityMode;
}

// --- WIA -----------------------------------------------------------------------------------

namespace {

// One flag for the whole program: the first WIA or DirectShow holder sets it, and later ones find
// it set.
bool OleInitializedByHolders = false;

// For example, D1 = 0x4C8F4EF5 is stored as F5 4E 8F 4C and D2 = 0xE14F as 4F E1, while B0 to B7
// keep the order given.
constexpr TGUID MakeGUID(DWORD D1, Word D2, Word D3, Byte B0, Byte B1, Byte B2, Byte B3, Byte B4, Byte B5, Byte B6,
                         Byte B7) {
  // The byte order of the platform's GUID structure: the three first fields little-endian.
  return TGUID{{Byte(D1), Byte(D1 >> 8), Byte(D1 >> 16), Byte(D1 >> 24), Byte(D2), Byte(D2 >> 8), Byte(D3),
                Byte(D3 >> 8), B0, B1, B2, B3, B4, B5, B6, B7}};
}

void EnsureOle() {
  // There is no OLE to initialise here; the flag keeps the holders' bookkeeping of it.
  OleInitializedByHolders = true;
}

}  // namespace

// The created and deleted identifiers differ only in their first field, so a comparison has to
// include it.
const TGUID WIA_EVENT_ITEM_CREATED = MakeGUID(0x4C8F4EF5, 0xE14F, 0x11D2, 0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61);
const TGUID WIA_EVENT_ITEM_DELETED = MakeGUID(0x1D22A559, 0xE14F, 0x11D2, 0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61);
const TGUID WIA_EVENT_TREE_UPDATED = MakeGUID(0xC9859B91, 0x4AB2, 0x4CD6, 0xA1, 0xFC, 0x58, 0x2E, 0xEC, 0x55, 0xE5, 0x85);

// A host puts its own factory here before it makes a TIEWia, whose constructor calls it once. The
// cast gives the lambda a pointer return type, which a bare nullptr would not.
std::function<IIEWiaDevMgr*()> IECreateWiaDeviceManager = [] { return static_cast<IIEWiaDevMgr*>(nullptr); };

// Start-up and shut-down both just clear the flag; a holder made afterwards sets it again.
void IEInitWia() { OleInitializedByHolders = false; }
void IEFinalWia() { OleInitializedByHolders = false; }
bool IEWiaOleInitialized() { return OleInitializedByHolders; }

Integer TWiaEventCallBack::ImageEventCallback(const TGUID& EventGUID, const WideString&, const WideString&,
                                              const WideString&, DWORD, const WideString&, DWORD, DWORD) {
  // The atomic pointer is read once, so the null test and the uses below work with the same value.
  TIEWia* Owner = FOwner;
  if (!Owner) return 0;
  Byte Kind = 0;
  if (EventGUID == WIA_EVENT_TREE_UPDATED) Kind = 1;
  else if (EventGUID == WIA_EVENT_ITEM_CREATED) Kind = 2;
  else if (EventGUID == WIA_EVENT_ITEM_DELETED) Kind = 3;
  else return 0;
  // Stored before the notification, so that the handler can read from LastEvent which event it was
  // called for.
  Owner->LastEvent = Kind;
  if (Owner->OnDeviceEvent) Owner->OnDeviceEvent(Owner);
  return 0;
}

TIEWia::TIEWia(TZodivErIO* Owner) : FOwner(Owner) {
  if (!OleInitializedByHolders) EnsureOle();
  // The factory may be empty as well as answer null; both end in the reason text below, with no
  // callbacks made.
  FDevMgr = IECreateWiaDeviceManager ? IECreateWiaDeviceManager() : nullptr;
  if (!FDevMgr) {
    FNotAvailable = "Windows Image Acquisition is not available on this system";
    return;
  }
  const TGUID* Events[3] = {&WIA_EVENT_ITEM_CREATED, &WIA_EVENT_ITEM_DELETED, &WIA_EVENT_TREE_UPDATED};
  for (int i = 0; i < 3; ++i) {
    // Each event has its own callback object, and registration i belongs to Events[i]. A refused
    // subscription leaves its slot null and the others go on; NotAvailableReason stays empty, as
    // it speaks only of the manager.
    FCallbacks.push_back(std::make_shared<TWiaEventCallBack>(this));
    if (!FDevMgr->RegisterEventCallbackInterface(*Events[i], FCallbacks.back(), FRegistrations[i]))
      FRegistrations[i] = nullptr;
  }
}

TIEWia::~TIEWia() {
  // Ending the subscriptions first: no event can reach a holder that is going away.
  for (IIEUnknown*& R : FRegistrations) {
    // Null slots are subscriptions that were refused or never made.
    if (R) R->Release();
    R = nullptr;
  }
  // The manager shares ownership of the callbacks and may keep them longer than this holder. With
  // the owner dropped, a late event answers 0 and does not touch the destroyed object.
  for (auto& C : FCallbacks) C->DropOwner();
  // The manager goes after the registrations that were obtained from it.
  if (FDevMgr) FDevMgr->Release();
  FDevMgr = nullptr;
  FObjects.clear();
  FItem.reset();
}

// --- DirectShow ----------------------------------------------------------------------------

const char* const IEAnalogVideoStandards[20] = {
    "None",    "NTSC_M",  "NTSC_M_J", "NTSC_433", "PAL_B",    "PAL_D",   "PAL_H",   "PAL_I",    "PAL_M",   "PAL_N",
    "PAL_60",  "SECAM_B", "SECAM_D",  "SECAM_G",  "SECAM_H",  "SECAM_K", "SECAM_K1", "SECAM_L", "SECAM_L1", "PAL_N_COMBO"};

// The bound must agree with the header's declaration, so adding a name means changing both.
// Inserting one in the middle shifts the index of the names after it.
const char* const IEVideoSampleFormats[36] = {
    "CLPL", "YUYV",   "IYUV",   "YVU9",  "Y411",  "Y41P",     "YUY2",     "YVYU",   "UYVY", "Y211", "YV12", "CLJR",
    "IF09", "CPLA",   "MJPG",   "TVMJ",  "WAKE",  "CFCC",     "IJPG",     "Plum",   "DVCS", "DVSD", "MDVF", "RGB1",
    "RGB4", "RGB8",   "RGB565", "RGB555", "RGB24", "RGB32",   "ARGB1555", "ARGB4444", "ARGB32", "AYUV", "AI44", "IA44"};

TIEDirectShow::TIEDirectShow() {
  if (!OleInitializedByHolders) EnsureOle();
}

TIEDirectShow::~TIEDirectShow() {
  Disconnect();
  ClearVideoFormats();
}

namespace {
// Takes the pointer by reference so that the holder's own member becomes null; releasing it again
// then does nothing. It is a template because each member has its own interface type, and a
// reference to a base pointer could not bind to them.
template <class T>
void ReleaseRef(T*& Ref) {
  if (Ref) Ref->Release();
  Ref = nullptr;
}
}  // namespace

// Can be called repeatedly, and the destructor relies on it: the first call leaves the references
// null, and a later one has nothing to stop or release.
void TIEDirectShow::Disconnect() {
  // The graph is stopped while the media control is still held, since nothing here could stop it
  // after the release below.
  if (MediaControl && GetState() != 0) MediaControl->Stop();
  ReleaseRef(MediaControl);
  ReleaseRef(MediaEvent);
  ReleaseRef(MediaSeeking);
  ReleaseRef(WindowlessControl);
  ReleaseRef(RendererConfig);
  ReleaseRef(StreamConfig);
  ReleaseRef(Crossbar);
  ReleaseRef(TVTuner);
  ReleaseRef(VideoDecoder);
  ReleaseRef(FrameStep);
  ReleaseRef(DvdControl);
  ReleaseRef(DvdInfo);
  ReleaseRef(SampleGrabber);
  ReleaseRef(Grabber);
  ReleaseRef(NullRenderer);
  ReleaseRef(VideoRenderer);
  ReleaseRef(VideoCompressor);
  ReleaseRef(AudioCompressor);
  ReleaseRef(VideoSource);
  ReleaseRef(AudioSource);
  ReleaseRef(CaptureGraph);
  // The graph is released last, after the objects that work with it; from here on Connected()
  // answers false.
  ReleaseRef(FilterGraph);
  // Only forgotten, not deleted, because the holder does not own it.
  SampleBuffer = nullptr;
}

void TIEDirectShow::ClearVideoFormats() { VideoFormats.clear(); }

// Waits at most 100 ms for the graph to report. State starts at 0, so a call that leaves it unset
// reads as stopped.
Integer TIEDirectShow::GetState() {
  if (!MediaControl) return 0;
  Integer State = 0;
  MediaControl->GetState(100, State);
  // Only the low byte counts: a reported 0x102 gives 2, running.
  return State & 0xFF;
}

// The values are kept even with no graph connected, and the accessors answer them. Only
// EventMessage goes to the event interface; NewFrameMessage is just stored. Passing this as
// instance data lets the receiver tell which holder an event belongs to.
void TIEDirectShow::SetNotifyWindow(TWinControl* Window, Cardinal NewFrameMessage, Cardinal EventMessage) {
  FNotifyWindow = Window;
  FNewFrameMessage = NewFrameMessage;
  FEventMessage = EventMessage;
  if (Connected() && MediaEvent) MediaEvent->SetNotifyWindow(Window, EventMessage, this);
}

void TIEDirectShow::SetVideoPosition(const TRect& SourceRect, const TRect& DestRect) {
  if (!WindowlessControl) return;
  // The interface gets pointers to these local copies, so they are valid only during the call.
  const TRect S = SourceRect, D = DestRect;
  WindowlessControl->SetVideoPosition(&S, &D);
}

void TIEDirectShow::GetVideoSize(Integer& Width, Integer& Height) {
  // Without a windowless control both arguments keep what the caller put in them, so they need a
  // value before the call.
  if (WindowlessControl) WindowlessControl->GetNativeVideoSize(Width, Height);
}

void TIEDirectShow::RepaintVideo(TWinControl* Window, void* DC) {
  // With no windowless control nothing is drawn, and the caller is not told.
  if (WindowlessControl) WindowlessControl->RepaintVideo(Window, DC);
}
