// The vector view's object store: records, handles, the template, the selection list, the
// shared-bitmap table, hit testing and measurement units.
#include "imaging/view/ie_vect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "imaging/core/ie_geometry.h"
#include "imaging/proc/ie_bit_rows.h"
#include "imaging/view/ie_text_control.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/system_icons.h"
#include "platform/gui/timers.h"

// Keeps the vector objects in an array addressed by handle, with a separate list for drawing
// order, and answers questions about them: which are selected, which lies nearest a point, how
// long an outline is in real units. New objects are deep-copied from a source record by
// AppendObject; the template FTemplate is reached through the same lookup as the stored objects.
// Pictures live in one table with use counts, and records hold only an index into it, so each
// change of a picture must release the old index and count the new one. Unit factors are cached
// and have to be recomputed when the unit, the resolution or the measure scale changes. The names
// below follow the order of TIEUnits.
const char* const IEUnitNames[8] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};

// ---------- LOGFONT bytes ----------

static Integer GetI32(const Byte* P) {
  // Assembled byte by byte, lowest first, so the result depends neither on the host's byte order
  // nor on alignment. The bytes F4 FF FF FF give -12.
  uint32_t v = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
  return static_cast<Integer>(v);
}
static void PutI32(Byte* P, Integer V) {
  // The shifts work on the unsigned value, so a negative number is written as its two's complement
  // bits and GetI32 reads the same number back.
  const uint32_t u = static_cast<uint32_t>(V);
  P[0] = Byte(u);
  P[1] = Byte(u >> 8);
  P[2] = Byte(u >> 16);
  P[3] = Byte(u >> 24);
}

Integer TIELogFont::Height() const { return GetI32(&Bytes[0]); }
void TIELogFont::SetHeight(Integer Value) { PutI32(&Bytes[0], Value); }
Integer TIELogFont::Escapement() const { return GetI32(&Bytes[8]); }
Integer TIELogFont::Weight() const { return GetI32(&Bytes[16]); }

AnsiString TIELogFont::FaceName() const {
  // The name may fill all 32 bytes without a terminator in a file; never read past them.
  const Byte* p = &Bytes[28];
  // A name that fills all 32 bytes ends the loop at n = 32, the end of the 60-byte record.
  size_t n = 0;
  while (n < 32 && p[n]) ++n;
  return AnsiString(reinterpret_cast<const char*>(p), n);
}

void TIELogFont::SetFaceName(const AnsiString& Value) {
  // Clearing the whole field first leaves no tail of a longer old name, and copying at most 31
  // bytes keeps the last byte as the terminator. A 40-character name is cut to 31.
  std::memset(&Bytes[28], 0, 32);
  std::memcpy(&Bytes[28], Value.data(), std::min<size_t>(Value.size(), 31));
}

// Fills the record from a live font. The colour has no place in these bytes, so SetObjectFont
// carries it over separately into the pen colour.
TIELogFont TIELogFont::FromFont(TFont* Font) {
  TIELogFont L;
  L.SetHeight(Font->Height());
  // The one angle of the font goes into both angle fields, at bytes 8 and 12; ToFont reads back
  // the one at 8.
  PutI32(&L.Bytes[8], Font->Orientation());
  PutI32(&L.Bytes[12], Font->Orientation());
  PutI32(&L.Bytes[16], Font->Style().Contains(fsBold) ? 700 : 400);
  L.Bytes[20] = Font->Style().Contains(fsItalic);
  L.Bytes[21] = Font->Style().Contains(fsUnderline);
  L.Bytes[22] = Font->Style().Contains(fsStrikeOut);
  L.Bytes[23] = Byte(Font->Charset());
  L.SetFaceName(Font->Name());
  return L;
}

// The height comes from the caller, and the height stored in the bytes is not used. An empty face
// name falls back to Arial.
void TIELogFont::ToFont(TFont* Font, Integer H) const {
  Font->SetName(FaceName().empty() ? AnsiString("Arial") : FaceName());
  Font->SetHeight(H);
  TFontStyles S;
  // A record can hold weights other than the 400 and 700 that FromFont writes, so the range is
  // split: 600 and up is bold, 500 is not.
  if (Weight() >= 600) S.Include(fsBold);
  if (Italic()) S.Include(fsItalic);
  if (Underline()) S.Include(fsUnderline);
  if (StrikeOut()) S.Include(fsStrikeOut);
  Font->SetStyle(S);
  Font->SetOrientation(Escapement());
}

AnsiString TIETextCharFormatRec::FontName() const {
  // The name is a length byte followed by its characters. The largest length, 255, ends at byte
  // 259, just before the height at 260, so no length can run past the record.
  const size_t n = Bytes[4];
  return AnsiString(reinterpret_cast<const char*>(&Bytes[5]), n);
}
Integer TIETextCharFormatRec::FontHeight() const { return GetI32(&Bytes[260]); }
TColor TIETextCharFormatRec::FontColor() const { return static_cast<TColor>(GetI32(&Bytes[268])); }
TColor TIETextCharFormatRec::BackColor() const { return static_cast<TColor>(GetI32(&Bytes[272])); }

// ---------- plug-in classes ----------

namespace {
std::vector<std::pair<AnsiString, TIEVPlugInFactory>>& PlugInClasses() {
  // A static inside the function is built on first use, so a class can be registered from another
  // unit's static initialiser whatever order those run in.
  static std::vector<std::pair<AnsiString, TIEVPlugInFactory>> List;
  return List;
}
}  // namespace

void IERegisterPlugInClass(const AnsiString& ClassName, TIEVPlugInFactory Factory) {
  // Duplicates are not refused. The lookup runs from the front, so the class registered first
  // under a name is the one created.
  PlugInClasses().emplace_back(ClassName, std::move(Factory));
}

// The match is on the exact name; an unknown name gives nullptr, which the caller must handle.
std::unique_ptr<TIEVPlugInObject> IECreatePlugInObject(const AnsiString& ClassName) {
  for (auto& [Name, Make] : PlugInClasses())
    if (Name == ClassName) return Make();
  return nullptr;
}

void IEFreePlugInClasses() { PlugInClasses().clear(); }

// ---------- records ----------

TIEVObjectRec::~TIEVObjectRec() {
  if (UserDataLength > 0) std::free(UserData);
}

// AppendObject relies on this list for the plain values. A plain field added to the record needs a
// line here too, or each new object starts with the default instead of its source's value.
void IEVCopyPlainFields(TIEVObjectRec& D, const TIEVObjectRec& S) {
  D.X1 = S.X1, D.Y1 = S.Y1, D.X2 = S.X2, D.Y2 = S.Y2;
  D.Kind = S.Kind;
  D.Transparency = S.Transparency;
  D.LockAspect = S.LockAspect;
  D.ArrowBegin = S.ArrowBegin, D.ArrowEnd = S.ArrowEnd;
  D.ArrowWidth = S.ArrowWidth, D.ArrowHeight = S.ArrowHeight;
  D.LabelBrushColor = S.LabelBrushColor, D.LabelBrushStyle = S.LabelBrushStyle;
  D.LabelPosition = S.LabelPosition, D.LabelShape = S.LabelShape, D.LabelBox = S.LabelBox;
  D.PenColor = S.PenColor, D.PenStyle = S.PenStyle, D.PenWidth = S.PenWidth;
  D.BrushColor = S.BrushColor, D.BrushStyle = S.BrushStyle, D.Highlight = S.Highlight;
  D.ArcStartAngle = S.ArcStartAngle, D.ArcEndAngle = S.ArcEndAngle;
  D.BitmapBorder = S.BitmapBorder;
  D.TextQuality = S.TextQuality, D.TextAlign = S.TextAlign, D.TextAutoSize = S.TextAutoSize;
  D.UniformFormat = S.UniformFormat, D.CurveCharRotation = S.CurveCharRotation;
  D.EditOnCreate = S.EditOnCreate;
  D.MemoLineSpacing = S.MemoLineSpacing, D.MemoBorderColor = S.MemoBorderColor;
  D.MemoBorderStyle = S.MemoBorderStyle, D.MemoFixedCharHeight = S.MemoFixedCharHeight;
  D.MemoHasBitmap = S.MemoHasBitmap;
  std::copy(std::begin(S.MemoMargins), std::end(S.MemoMargins), D.MemoMargins);
  D.MemoFillStyle = S.MemoFillStyle;
  D.Tag = S.Tag, D.Style = S.Style;
  D.RulerUnit = S.RulerUnit, D.RulerType = S.RulerType;
  D.DragStartRect = S.DragStartRect, D.DrawnBox = S.DrawnBox, D.DrawnPenWidth = S.DrawnPenWidth;
  D.Shadow = S.Shadow;
}

// ---------- the view ----------

TZodivErVect::TZodivErVect(TComponent* AOwner) : TZodivErView(AOwner) {
  TFont F;
  F.SetName("Arial");
  // The template needs a font from the start, because texts, rulers, angles and memos appended
  // from it copy its font.
  FTemplate.Font = TIELogFont::FromFont(&F);
  FTemplate.PenColor = F.Color();
  FTemplate.RulerUnit = FMUnit;
  // A new picture object shows the desktop's icon 32513 until it is given an image of its own.
  SetObjectIcon(IEV_NEXT_OBJECT, IDI_HAND, 64, 64);
  ComputeUnitScale();
  GripBrush.SetColor(0xBAFFFF);
  MeasureHintBrush.SetColor(0x60FFFF);
  MeasureHintFont.SetColor(clBlack);
  MeasureHintFont.SetStyle(TFontStyles{fsBold});
  FRedrawTimer = new TTimer(this);
  // The timer starts switched off; once it is enabled it ticks every 50 ms into RedrawTimerTick.
  FRedrawTimer->SetEnabled(false);
  FRedrawTimer->SetInterval(50);
  FRedrawTimer->OnTimer = [this](TObject* Sender) { RedrawTimerTick(Sender); };
}

TZodivErVect::~TZodivErVect() {
  // A running edit gives its text back first; the editor goes with the view.
  FDestroying = true;
  EndTextEdit();
  FEditedObject = -1;
  delete FEditBox;
  FEditBox = nullptr;
  delete FTextControl;
  FTextControl = nullptr;
  // The picture table is a member and outlives this body, so objects and template can still hand
  // back their use counts here.
  ReleaseObjects();
  FreeObjectData(FTemplate);
}

// Turns a handle into its record. The template is tested before IEV_LAST_OBJECT is resolved: in an
// empty view "last" becomes -1, the template's own handle, and must end as nullptr instead. The
// other negative handles also give nullptr. The pointer holds only until the array grows or is
// cleared.
TIEVObjectRec* TZodivErVect::GetObjectRec(Integer hobj) {
  if (hobj == IEV_NEXT_OBJECT) return &FTemplate;
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<Integer>(FObjects.size()) - 1;
  if (hobj < 0 || static_cast<size_t>(hobj) >= FObjects.size()) return nullptr;
  return &FObjects[static_cast<size_t>(hobj)];
}

// Adds a copy of S on top of the drawing order and returns its handle. S must not be a record of
// this view's own array, since reserving room can move the records under the reference. User data
// is not carried over, and S.BitmapIndex is read as an index into this view's own table.
Integer TZodivErVect::AppendObject(const TIEVObjectRec& S) {
  // Room for 522 more whenever the count reaches a multiple of 512, so that appends in a row do
  // not re-allocate each time.
  if (FObjects.size() % 512 == 0) {
    // With 0 objects this makes room for 522, with 512 for 1034, so the array has room to spare
    // when the next multiple of 512 is reached.
    FObjects.reserve(FObjects.size() + 522);
    FZOrder.reserve(FObjects.size() + 522);
    // The records moved: plug-ins must follow their own.
    for (TIEVObjectRec& o : FObjects)
      if (o.PlugIn) o.PlugIn->Rec = &o;
  }
  const Integer h = static_cast<Integer>(FObjects.size());
  FObjects.emplace_back();
  FZOrder.push_back(h);
  TIEVObjectRec& D = FObjects.back();
  IEVCopyPlainFields(D, S);
  if (S.Kind == ievkPlugIn && S.PlugIn) {
    // The clone belongs to the new record alone. Its back pointers must name this view, record and
    // handle, not those of its source.
    D.PlugIn = S.PlugIn->Clone();
    D.PlugIn->Owner = this;
    D.PlugIn->Rec = &D;
    D.PlugIn->Handle = h;
  }
  // The plain copy leaves the new record's index at -1, so nothing is released here; the call only
  // counts one more user or, with sharing off, makes a separate copy.
  if (S.Kind == ievkBitmap || (S.Kind == ievkMemo && S.MemoHasBitmap)) ShareObjectBitmap(h, S.BitmapIndex);
  TIEVObjectRec& R = FObjects[static_cast<size_t>(h)];
  switch (S.Kind) {
    case ievkText:
    case ievkLineLabel:
    case ievkPlugIn:
      // These kinds always end up with a text, empty if the source had none, whereas a memo below
      // keeps the difference between no text and an empty one.
      R.Text = S.Text ? *S.Text : AnsiString();
      R.Font = S.Font;
      R.CurvePoints = S.CurvePoints;
      break;
    case ievkMemo:
      R.Text = S.Text;
      R.Font = S.Font;
      // Character formats and the format list travel together: with character formats but no list,
      // the copy gets an empty list rather than none.
      if (S.MemoCharFormats) {
        R.MemoCharFormats = S.MemoCharFormats;
        R.MemoFormats = S.MemoFormats ? *S.MemoFormats : std::vector<TIETextCharFormatRec>();
      }
      break;
    case ievkRuler:
    case ievkAngle: R.Font = S.Font; break;
    default: break;
  }
  R.Name = S.Name;
  // For lines, rulers and labelled lines the order of the two corners is the direction, so it is
  // kept, and a polyline's box is left as it is. Other kinds get ordered corners: a box from
  // (90,10) to (20,60) is stored as (20,10) to (90,60).
  if (S.Kind != ievkLine && S.Kind != ievkRuler && S.Kind != ievkPolyline && S.Kind != ievkLineLabel) {
    if (R.X1 > R.X2) std::swap(R.X1, R.X2);
    if (R.Y1 > R.Y2) std::swap(R.Y1, R.Y2);
  }
  if (S.Kind == ievkPolyline) {
    R.PolyPoints = S.PolyPoints;
    R.PolyBaseRect = S.PolyBaseRect;
    R.PolyClosed = S.PolyClosed;
  } else {
    std::copy(std::begin(S.AnglePoints), std::end(S.AnglePoints), R.AnglePoints);
  }
  return h;
}

void TZodivErVect::FreeObjectText(TIEVObjectRec& Rec) {
  Rec.Text.reset();
  Rec.MemoCharFormats.reset();
  Rec.MemoFormats.reset();
}

// Empties a record of what it owns but leaves its geometry, kind, style and colours as they were.
// It works on the template as well as on stored objects.
void TZodivErVect::FreeObjectData(TIEVObjectRec& Rec) {
  const Integer b = Rec.BitmapIndex;
  // The index is cleared before the count goes down, so the record never names a slot that may
  // just have been emptied.
  Rec.BitmapIndex = -1;
  ReleaseSharedBitmap(b);
  Rec.Name.clear();
  Rec.Font.reset();
  FreeObjectText(Rec);
  Rec.CurvePoints.clear();
  Rec.PolyPoints.clear();
  Rec.PolyBaseRect = TRect{0, 0, 0, 0};
  Rec.PolyClosed = false;
  Rec.DrawnPoints.clear();
  Rec.Shadow = TIEVSoftShadow();
  Rec.PlugIn.reset();
  if (Rec.UserDataLength > 0) std::free(Rec.UserData);
  // Pointer and length are reset together, because the record's destructor would otherwise free
  // the same block again.
  Rec.UserData = nullptr;
  Rec.UserDataLength = 0;
}

// Frees the data of the objects in the drawing order and empties that order. The records stay in
// FObjects, so ClearObjects still has to drop the array itself.
void TZodivErVect::ReleaseObjects() {
  for (Integer h : FZOrder) FreeObjectData(FObjects[static_cast<size_t>(h)]);
  FZOrder.clear();
}

void TZodivErVect::ClearObjects() {
  ResetInteraction();
  // The undo snapshot has to come before the release, while the records still hold their texts,
  // points and pictures.
  SaveObjectsUndo();
  ReleaseObjects();
  FSelection.clear();
  FObjects.clear();
  FObjects.shrink_to_fit();
  FZOrder.shrink_to_fit();
  // The template keeps its picture: take it out of the table before the table goes.
  std::unique_ptr<TIEBitmap> Kept;
  if (FTemplate.BitmapIndex >= 0 && static_cast<size_t>(FTemplate.BitmapIndex) < FBitmaps.size())
    Kept = std::move(FBitmaps[static_cast<size_t>(FTemplate.BitmapIndex)].Bitmap);
  // Set to -1 before the table is cleared, so that a template without a picture to keep is not
  // left with an index into the emptied table.
  FTemplate.BitmapIndex = -1;
  FBitmaps.clear();
  // The picture is copied into the new table, where it takes slot 0 with a use count of 1; Kept
  // then frees the original.
  if (Kept) SetObjectBitmap(IEV_NEXT_OBJECT, Kept.get());
  VectorialChanged();
  Update();
}

// ---------- selection ----------

void TZodivErVect::AddToSelection(Integer hobj) {
  AddToSelectionQuiet(hobj);
  if (OnSelectObject) OnSelectObject(this);
}

// Adds without an event and without looking for duplicates; callers that may meet a selected
// object check first, as SelectObjectsInRect does. The test for a negative handle keeps the
// template out, also when "last" is asked of an empty view.
void TZodivErVect::AddToSelectionQuiet(Integer hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<Integer>(FObjects.size()) - 1;
  TIEVObjectRec* R = hobj >= 0 ? GetObjectRec(hobj) : nullptr;
  if (R && (R->Style & ievsSelectable)) FSelection.push_back(hobj);
}

bool TZodivErVect::IsObjectSelected(Integer hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<Integer>(FObjects.size()) - 1;
  return std::find(FSelection.begin(), FSelection.end(), hobj) != FSelection.end();
}

// An object that is not selected causes no event. Only the first entry with this handle is
// removed.
void TZodivErVect::RemoveFromSelection(Integer hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<Integer>(FObjects.size()) - 1;
  auto it = std::find(FSelection.begin(), FSelection.end(), hobj);
  if (it == FSelection.end()) return;
  FSelection.erase(it);
  if (OnSelectObject) OnSelectObject(this);
}

void TZodivErVect::ClearSelection() {
  FSelection.clear();
  if (OnSelectObject) OnSelectObject(this);
}

void TZodivErVect::ClearSelectionAndUpdate() {
  ClearSelection();
  Update();
}

// The start value is an inside-out rectangle that the selected objects widen. With nothing
// selected it comes back unchanged, for example (640,480,0,0) for a 640 x 480 image, so callers
// need to check the count first.
TRect TZodivErVect::SelectionExtent() {
  TRect R{ImageWidth(), ImageHeight(), 0, 0};
  for (Integer h : FSelection) {
    const TIEVObjectRec& o = FObjects[static_cast<size_t>(h)];
    R.Left = std::min({R.Left, o.X1, o.X2});
    R.Top = std::min({R.Top, o.Y1, o.Y2});
    R.Right = std::max({R.Right, o.X1, o.X2});
    R.Bottom = std::max({R.Bottom, o.Y1, o.Y2});
  }
  return R;
}

// Selects objects that lie wholly inside the rectangle; touching its edge from inside counts,
// crossing it does not. X1 and Y1 must be the smaller corner, as a reversed rectangle matches
// nothing. What was already selected stays, and no selection event is fired.
void TZodivErVect::SelectObjectsInRect(Integer hobj, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (hobj == IEV_ALL_OBJECTS) {
    // The loop runs over a copy of the drawing order, so its iterators do not depend on the list
    // staying unchanged during the calls.
    for (Integer h : std::vector<Integer>(FZOrder)) SelectObjectsInRect(h, X1, Y1, X2, Y2);
    return;
  }
  TIEVObjectRec* o = GetObjectRec(hobj);
  if (!o || o == &FTemplate) return;
  const Integer ox1 = std::min(o->X1, o->X2), ox2 = std::max(o->X1, o->X2);
  const Integer oy1 = std::min(o->Y1, o->Y2), oy2 = std::max(o->Y1, o->Y2);
  if (ox1 >= X1 && ox2 <= X2 && oy1 >= Y1 && oy2 <= Y2 && !IsObjectSelected(hobj)) AddToSelectionQuiet(hobj);
}

// ---------- per-object setters ----------

void TZodivErVect::SetObjectUserData(Integer hobj, void* Data) {
  if (TIEVObjectRec* R = GetObjectRec(hobj)) R->UserData = Data;
  if (hobj != IEV_NEXT_OBJECT) Update();
}

void TZodivErVect::SetObjectUserDataLength(Integer hobj, Integer Length) {
  if (TIEVObjectRec* R = GetObjectRec(hobj)) R->UserDataLength = Length;
  // The template is not drawn, so changing it needs no repaint; the font and icon setters follow
  // the same rule.
  if (hobj != IEV_NEXT_OBJECT) Update();
}

void TZodivErVect::SetObjectFont(Integer hobj, TFont* Font) {
  if (TIEVObjectRec* R = GetObjectRec(hobj)) {
    R->Font = TIELogFont::FromFont(Font);
    R->PenColor = Font->Color();
  }
  if (hobj != IEV_NEXT_OBJECT) Update();
}

void TZodivErVect::SetObjectIcon(Integer hobj, Integer IconId, Integer Width, Integer Height) {
  // An empty size is refused before anything is touched, so the object keeps the picture it had.
  if (Width <= 0 || Height <= 0) return;
  TBitmap Picture;
  Picture.SetPixelFormat(pf24bit);
  Picture.SetSize(Width, Height);
  // The icon is drawn onto a 24-bit picture that has no transparency, so the ground is painted
  // white first to show where the icon does not cover.
  Picture.Canvas()->Brush()->SetColor(clWhite);
  Picture.Canvas()->FillRect(TRect{0, 0, Width, Height});
  DrawSystemIcon(&Picture, IconId, 0, 0, Width, Height);
  TIEBitmap Image;
  Image.CopyFromTBitmap(&Picture);
  // Image is local and may go out of scope afterwards, since the table takes a copy or finds an
  // equal picture it already holds.
  SetObjectBitmap(hobj, &Image);
  if (hobj != IEV_NEXT_OBJECT) Update();
}

void TZodivErVect::SetObjectText(Integer hobj, const AnsiString& Text) {
  if (TIEVObjectRec* R = GetObjectRec(hobj)) {
    // A memo's character formats belong to the old text, so they are dropped with it. Unlike the
    // font setter, this one does not repaint.
    FreeObjectText(*R);
    R->Text = Text;
  }
}

// Points an object at a picture already in the table. With ShareBitmaps on it only raises the use
// count; with it off the object gets its own copy in another slot. An index with no picture behind
// it leaves the object without one.
void TZodivErVect::ShareObjectBitmap(Integer hobj, Integer Index) {
  TIEVObjectRec* R = GetObjectRec(hobj);
  if (!R) return;
  const Integer Old = R->BitmapIndex;
  R->BitmapIndex = -1;
  ReleaseSharedBitmap(Old);
  if (Index < 0 || static_cast<size_t>(Index) >= FBitmaps.size() || !FBitmaps[static_cast<size_t>(Index)].Bitmap) {
    R->BitmapIndex = Index < 0 ? Index : -1;
    return;
  }
  if (ShareBitmaps) {
    ++FBitmaps[static_cast<size_t>(Index)].UseCount;
    R->BitmapIndex = Index;
  } else {
    // Taking a slot may grow the table and move its entries, so the source is looked up by index
    // afterwards instead of through a reference held across the call.
    const Integer n = NewSharedBitmapSlot();
    auto B = std::make_unique<TIEBitmap>();
    B->Assign(FBitmaps[static_cast<size_t>(Index)].Bitmap.get());
    FBitmaps[static_cast<size_t>(n)] = {std::move(B), 1};
    GetObjectRec(hobj)->BitmapIndex = n;
  }
}

// Gives an object a picture by value: the table keeps a copy, or, with sharing on, one more use of
// an equal picture it already has. A null Bitmap just takes the picture away.
void TZodivErVect::SetObjectBitmap(Integer hobj, TIEBitmap* Bitmap) {
  TIEVObjectRec* R = GetObjectRec(hobj);
  if (!R) return;
  const Integer Old = R->BitmapIndex;
  R->BitmapIndex = -1;
  ReleaseSharedBitmap(Old);
  if (!Bitmap) return;
  Integer i = ShareBitmaps ? FindSharedBitmap(Bitmap) : -1;
  if (i >= 0) {
    ++FBitmaps[static_cast<size_t>(i)].UseCount;
  } else {
    i = NewSharedBitmapSlot();
    auto B = std::make_unique<TIEBitmap>();
    B->Assign(Bitmap);
    FBitmaps[static_cast<size_t>(i)] = {std::move(B), 1};
  }
  GetObjectRec(hobj)->BitmapIndex = i;
}

// Drops one use and frees the picture with the last one. The slot itself stays, empty, because
// removing it would shift the indexes that other records hold.
void TZodivErVect::ReleaseSharedBitmap(Integer Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= FBitmaps.size()) return;
  TIEVSharedBitmap& E = FBitmaps[static_cast<size_t>(Index)];
  if (E.UseCount <= 1) {
    E.Bitmap.reset();
    E.UseCount = 0;
  } else {
    --E.UseCount;
  }
}

// Reuses the first empty slot before growing the table. The slot is not reserved: it counts as
// free until a picture is stored in it, so the caller must fill it before asking for another.
Integer TZodivErVect::NewSharedBitmapSlot() {
  for (size_t i = 0; i < FBitmaps.size(); ++i)
    if (!FBitmaps[i].Bitmap) return static_cast<Integer>(i);
  FBitmaps.emplace_back();
  return static_cast<Integer>(FBitmaps.size()) - 1;
}

TIEBitmap* TZodivErVect::GetSharedBitmap(Integer Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= FBitmaps.size()) return nullptr;
  return FBitmaps[static_cast<size_t>(Index)].Bitmap.get();
}

Integer TZodivErVect::SharedBitmapUseCount(Integer Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FBitmaps.size()) return 0;
  return FBitmaps[static_cast<size_t>(Index)].UseCount;
}

// Compares the picture with each filled slot from the highest down, so its cost grows with the
// table. It returns -1 when none is equal.
Integer TZodivErVect::FindSharedBitmap(TIEBitmap* Bitmap) {
  for (Integer i = static_cast<Integer>(FBitmaps.size()) - 1; i >= 0; --i) {
    TIEBitmap* B = FBitmaps[static_cast<size_t>(i)].Bitmap.get();
    if (B && IEBitmapsEqual(B, Bitmap)) return i;
  }
  return -1;
}

// Closes the gaps left by released pictures and renumbers the records. With slots 0 and 2 filled
// and 1 empty, index 2 becomes 1. Indexes held outside the records are stale afterwards.
void TZodivErVect::CompactSharedBitmaps() {
  std::vector<TIEVSharedBitmap> Table;
  std::map<Integer, Integer> NewIndex;
  for (size_t i = 0; i < FBitmaps.size(); ++i)
    if (FBitmaps[i].Bitmap) {
      NewIndex[static_cast<Integer>(i)] = static_cast<Integer>(Table.size());
      Table.push_back(std::move(FBitmaps[i]));
    }
  auto Map = [&](TIEVObjectRec& R) {
    if (R.BitmapIndex < 0) return;
    auto it = NewIndex.find(R.BitmapIndex);
    R.BitmapIndex = it == NewIndex.end() ? -1 : it->second;
  };
  // The template holds an index like the stored objects and is not in the drawing order, so it is
  // mapped on its own.
  Map(FTemplate);
  for (Integer h : FZOrder) Map(FObjects[static_cast<size_t>(h)]);
  FBitmaps = std::move(Table);
}

// ---------- geometry ----------

double TZodivErVect::ObjectDistance(TIEVObjectRec& o, Integer X, Integer Y) {
  const bool Filled = o.BrushStyle != bsClear;
  switch (o.Kind) {
    case ievkLine: {
      double d = IEDistPointSegment(X, Y, o.X1, o.Y1, o.X2, o.Y2);
      // The distance is measured to the middle of the stroke, so half the pen is taken off: with a
      // pen of 5, a point 4 away is 1.5 from the edge, and one 2 away gives 0.
      if (o.PenWidth > 1) d = std::max(0.0, d - o.PenWidth / 2.0);
      return d;
    }
    case ievkBox:
      return IEDistanceToRect(X, Y, o.X1, o.Y1, o.X2, o.Y2, Filled || SelectUnfilledBoxInside, o.PenWidth);
    case ievkEllipse: return IEDistanceToEllipse(X, Y, o.X1, o.Y1, o.X2, o.Y2, Filled, o.PenWidth);
    // An arc is measured as the whole unfilled ellipse; its start and end angles play no part.
    case ievkArc: return IEDistanceToEllipse(X, Y, o.X1, o.Y1, o.X2, o.Y2, false, o.PenWidth);
    case ievkBitmap:
    case ievkText:
    case ievkMemo:
    case ievkPlugIn: return IEDistanceToRect(X, Y, o.X1, o.Y1, o.X2, o.Y2, true, 1);
    case ievkRuler: return IEDistPointSegment(X, Y, o.X1, o.Y1, o.X2, o.Y2);
    case ievkPolyline: {
      if (o.PolyPoints.empty()) return -1;
      double sx, sy;
      // The points keep the coordinates they were entered with. The mapping carries them from
      // PolyBaseRect to the present box, so a moved or resized polyline is hit where it now lies.
      PolylineScale(o, sx, sy);
      TIEPointMapping M;
      M.OriginX = o.PolyBaseRect.Left, M.OriginY = o.PolyBaseRect.Top;
      M.ScaleX = sx, M.ScaleY = sy;
      M.DestX = o.X1, M.DestY = o.Y1;
      const Integer n = static_cast<Integer>(o.PolyPoints.size());
      // Only a closed and filled polyline can be hit inside; any other is measured to its outline.
      if (o.PolyClosed && Filled && IEPointInScaledPolygon(X, Y, o.PolyPoints.data(), n, M)) return 0;
      return IEDistPointPolyline(X, Y, o.PolyPoints.data(), n, o.PolyClosed, M, o.PenWidth);
    }
    case ievkAngle: {
      std::vector<TPoint> P;
      for (const TPoint& a : o.AnglePoints) {
        // Points are placed in order, so the first unplaced one ends the list. An angle still
        // being made is measured by the one or two points it has.
        if (a.X == IEV_UNPLACED) break;
        P.push_back(a);
      }
      if (P.empty()) return -1;
      if (P.size() == 1) return IEDistance(X, Y, P[0].X, P[0].Y);
      return IEDistPointPolyline(X, Y, P.data(), static_cast<Integer>(P.size()), false, TIEPointMapping(), 1);
    }
    case ievkLineLabel: {
      double d = IEDistPointSegment(X, Y, o.X1, o.Y1, o.X2, o.Y2);
      if (o.PenWidth > 1) d = std::max(0.0, d - o.PenWidth / 2.0);
      // Line and label count as one object, so the nearer of the two decides.
      return std::min(d, IEDistanceToRect(X, Y, o.LabelBox.Left, o.LabelBox.Top, o.LabelBox.Right,
                                          o.LabelBox.Bottom, true, 1));
    }
    default: return -1;
  }
}

// Finds the visible object nearest to a bitmap point and returns its handle, or IEV_ALL_OBJECTS,
// not IEV_NO_OBJECT, when there is none. Distance is in bitmap pixels and stays at 2147483647 if
// no object qualified.
Integer TZodivErVect::FindObjectAt(Integer X, Integer Y, bool SelectableOnly, double& Distance) {
  const TRect& V = VisibleBitmapRect();
  // The rectangle holds a width and a height in its last two fields, so they are added to the
  // origin to get edges. A zero edge is replaced by the largest integer, which lifts the limit on
  // that side.
  Integer VR = V.Left + V.Right, VB = V.Top + V.Bottom;  // x, y, width, height
  if (VR == 0) VR = 2147483647;
  if (VB == 0) VB = 2147483647;
  Distance = 2147483647.0;
  Integer Result = IEV_ALL_OBJECTS;
  for (auto it = FZOrder.rbegin(); it != FZOrder.rend(); ++it) {
    TIEVObjectRec& o = FObjects[static_cast<size_t>(*it)];
    if (!(o.Style & ievsVisible)) continue;
    if (SelectableOnly && !(o.Style & ievsSelectable)) continue;
    if (!IERectsIntersect(o.X1, o.Y1, o.X2, o.Y2, V.Left, V.Top, VR, VB)) continue;
    const double d = ObjectDistance(o, X, Y);
    // The walk goes from top to bottom and only a strictly smaller distance replaces the result,
    // so of two objects equally near the upper one wins.
    if (d >= 0 && d < Distance) {
      Distance = d;
      Result = *it;
    }
  }
  if (MaxSelectionDistance >= 0 && Result != IEV_ALL_OBJECTS) {
    // The limit is in screen pixels and is turned into bitmap pixels: at 200 % zoom a limit of 10
    // allows 5. A negative limit switches the test off.
    const double f = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0;
    if (Distance > MaxSelectionDistance * f) Result = IEV_ALL_OBJECTS;
  }
  return Result;
}

void TZodivErVect::AddPolylinePoint(Integer hobj, Integer X, Integer Y) {
  TIEVObjectRec* o = GetObjectRec(hobj);
  if (!o) return;
  // A repeat of the last point is ignored, so a second click on the same spot adds no segment of
  // zero length.
  if (!o->PolyPoints.empty() && o->PolyPoints.back().X == X && o->PolyPoints.back().Y == Y) return;
  if (o->PolyPoints.empty()) {
    // The box starts inside out, so the first point sets both corners. Points (10,20) and (30,5)
    // then give the box (10,5) to (30,20).
    o->X1 = o->Y1 = 1000000;
    o->X2 = o->Y2 = -1000000;
  }
  o->PolyPoints.push_back({X, Y});
  o->X1 = std::min(o->X1, X), o->Y1 = std::min(o->Y1, Y);
  o->X2 = std::max(o->X2, X), o->Y2 = std::max(o->Y2, Y);
  // The base rectangle follows the box, so that no scale or shift lies between the points and
  // where they are shown.
  o->PolyBaseRect = TRect{o->X1, o->Y1, o->X2, o->Y2};
}

// For a vertex at (50,50) and ray ends (80,40) and (45,90), the reach is 30 across and 40 down,
// which gives the box (20,10) to (80,90).
void TZodivErVect::AngleBoundingBox(const TPoint P[3], Integer& X1, Integer& Y1, Integer& X2, Integer& Y2) {
  // Centred on the vertex, as the arc is drawn about it, and reaching far enough on each axis
  // to hold both ray ends, whichever side of the vertex they lie on.
  const Integer dx = std::max(std::abs(P[1].X - P[0].X), std::abs(P[1].X - P[2].X));
  const Integer dy = std::max(std::abs(P[1].Y - P[0].Y), std::abs(P[1].Y - P[2].Y));
  X1 = P[1].X - dx, Y1 = P[1].Y - dy, X2 = P[1].X + dx, Y2 = P[1].Y + dy;
}

// Gives the size of one pixel in Unit on each axis. The factor m is the number of units in an
// inch, 1 for inches themselves, and is divided by the resolution: millimetres at 300 dpi give
// 25.4 / 300, about 0.085 per pixel. An unset resolution counts as 96.
void TZodivErVect::ComputeUnitScale(TIEUnits Unit, double& FX, double& FY) {
  if (Unit == ieuPIXELS) {
    FX = FY = 1.0;
  } else {
    const double dx = DpiX() > 0 ? DpiX() : 96, dy = DpiY() > 0 ? DpiY() : 96;
    double m = 1;
    switch (Unit) {
      case ieuKM: m = 2.54 / 100000; break;
      case ieuMETERS: m = 2.54 / 100; break;
      case ieuCENTIMETERS: m = 2.54; break;
      case ieuMILLIMETERS: m = 2.54 * 10; break;
      case ieuMICRONS: m = 2.54 * 10000; break;
      case ieuNANOMETERS: m = 2.54 * 10000000; break;
      default: break;
    }
    FX = m / dx;
    FY = m / dy;
  }
  // The measure scale applies to pixels too, so their factor is 1 only while the scale is 1.
  FX *= MeasureScale;
  FY *= MeasureScale;
}

void TZodivErVect::ComputeUnitScale() { ComputeUnitScale(FMUnit, FUnitX, FUnitY); }

void TZodivErVect::SetMUnit(TIEUnits Value) {
  FMUnit = Value;
  // New rulers are appended from the template and so take the new unit; rulers already stored keep
  // theirs.
  FTemplate.RulerUnit = Value;
  ComputeUnitScale();
  RefreshMeasureHint(IEV_UNPLACED, IEV_UNPLACED);
}

void TZodivErVect::SetDpiX(Integer Value) {
  TZodivErView::SetDpiX(Value);
  // The base class has to store the new resolution first, because the factors are computed from
  // DpiX and DpiY.
  ComputeUnitScale();
  RefreshMeasureHint(IEV_UNPLACED, IEV_UNPLACED);
  Update();
}

void TZodivErVect::SetDpiY(Integer Value) {
  TZodivErView::SetDpiY(Value);
  ComputeUnitScale();
  RefreshMeasureHint(IEV_UNPLACED, IEV_UNPLACED);
  Update();
}

void TZodivErVect::SetMouseInteract(TIEMouseInteract Value) {
  TZodivErView::SetMouseInteract(Value);
  if (Value != 0) {
    // A mode of the view itself and the object-making modes exclude each other. Only area, length
    // and no-click-create survive; a Value of 0 leaves the object modes alone.
    FMouseInteractObj &= mioArea | mioLength | mioNoClickCreate;
    ResetInteraction();
  }
}

void TZodivErVect::Select(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Op) {
  TZodivErView::Select(X1, Y1, X2, Y2, Op);
}

void TZodivErVect::AddSelectionPoint(Integer X, Integer Y) { TZodivErView::AddSelectionPoint(X, Y); }

// Total outline length of the selection in the current unit. The list can hold several polygons,
// separated by an entry whose X is 0xFFFFF, and each is closed back to its first point. With
// factors of 1, the points (0,0), (3,0), (3,4) give 3 + 4 + 5 = 12.
double TZodivErVect::SelectionPolygonLength() {
  const TPoint* P = SelectionPolygon();
  const Integer n = SelectionPolygonCount();
  if (!P || n < 2) return 0;
  double L = 0;
  auto Seg = [&](const TPoint& a, const TPoint& b) {
    // Each axis is scaled before the root is taken, since the horizontal and vertical resolution
    // may differ.
    return std::hypot((b.X - a.X) * FUnitX, (b.Y - a.Y) * FUnitY);
  };
  Integer First = 0;
  for (Integer i = 0; i + 1 < n; ++i) {
    if (P[i].X == 0xFFFFF) continue;
    if (P[i + 1].X == 0xFFFFF) {
      L += Seg(P[i], P[First]);
      // The next polygon starts after the separator at i + 1. The extra step of i together with
      // the loop's own lands on that point.
      First = i + 2;
      ++i;
    } else {
      L += Seg(P[i], P[i + 1]);
    }
  }
  // Closes the last polygon, which has no separator behind it. Two points alone are a single line
  // and are not counted back again; a list ending in a separator was already closed in the loop.
  if (n > 2 && First < n && P[n - 1].X != 0xFFFFF) L += Seg(P[First], P[n - 1]);
  return L;
}
