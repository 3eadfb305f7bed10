/*
 * Implements an up-down, a progress bar, a track bar and a page control with its pages over Qt
 * widgets. The controls' own fields hold the state, and the widgets are brought into line from
 * them. User input arrives through Qt signals or a key filter, runs inside GuardedCall, updates
 * the fields and then fires the events. The track bar and the page control raise FCodeChange while
 * they write to their widgets, so that the signals this causes are not taken for user input. A
 * page joins or leaves its page control through SetParent, and the two point at each other until
 * one is destroyed.
 */
#include "platform/gui/comctrls.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>

#include "platform/gui/application.h"
#include "platform/rtl/flag_guard.h"
#include "platform/gui/qt_graphics_bridge.h"
#include "platform/gui/qt_strings.h"
#include "platform/gui/spin_qt.h"
#include "platform/gui/stdctrls_qt.h"
#include "platform/rtl/sysutils.h"

namespace {

// Puts a comma before each digit that has a multiple of three digits from itself to the end:
// 1234567 has seven, so commas go before indexes 1 and 4, giving 1,234,567. Widening to Int64
// before negating lets the lowest Integer be negated too.
AnsiString GroupThousands(Integer Value) {
  AnsiString Digits = IntToStr(static_cast<Int64>(Value) < 0 ? -static_cast<Int64>(Value) : static_cast<Int64>(Value));
  AnsiString Result;
  const std::size_t N = Digits.size();
  for (std::size_t I = 0; I < N; ++I) {
    if (I > 0 && (N - I) % 3 == 0) Result += ',';
    Result += Digits[I];
  }
  return Value < 0 ? "-" + Result : Result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TUpDown

struct UpDownAccess {
  // Answers true when the key is used up, even if the step itself is vetoed; a disabled up-down
  // leaves the arrows to the associate.
  static bool Key(TUpDown* U, int QtKey) {
    if (!U->Enabled()) return false;
    if (QtKey == Qt::Key_Up) {
      GuardedCall(U, [U] { U->Step(btNext); });
      return true;
    }
    if (QtKey == Qt::Key_Down) {
      GuardedCall(U, [U] { U->Step(btPrev); });
      return true;
    }
    return false;
  }
};

namespace {

// Lets the arrow keys typed in the associate step the up-down.
class AssociateKeyFilter : public QObject {
 public:
  AssociateKeyFilter(TUpDown* Owner, QObject* Parent) : QObject(Parent), FOwner(Owner) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Returning true stops the event here, so the associate does not also act on the arrow key.
    if (Event->type() == QEvent::KeyPress && UpDownAccess::Key(FOwner, static_cast<QKeyEvent*>(Event)->key()))
      return true;
    return QObject::eventFilter(Watched, Event);
  }

 private:
  TUpDown* FOwner;
};

}  // namespace

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, new clvqt::ArrowPairWidget()) {
  // The arrows report their clicks; OnClick here carries the arrow.
  ControlStyle = csDoubleClicks;
  auto* W = static_cast<clvqt::ArrowPairWidget*>(Widget());
  QObject::connect(W->Next, &QToolButton::clicked, [this] { GuardedCall(this, [this] { Step(btNext); }); });
  QObject::connect(W->Prev, &QToolButton::clicked, [this] { GuardedCall(this, [this] { Step(btPrev); }); });
  // The up-down's widget is the Qt parent and frees the filter, so nothing here deletes it.
  FKeyFilter = new AssociateKeyFilter(this, Widget());
  SetBounds(Left(), Top(), 17, 25);
}

// Takes the key filter and the free notification off the associate, which may live on and would
// otherwise still refer to this object.
TUpDown::~TUpDown() { SetAssociate(nullptr); }

// Leaves the old associate completely before joining the new one. Joining overwrites the new
// associate's text with the stored position; nullptr only detaches.
void TUpDown::SetAssociate(TWinControl* Value) {
  if (Value == FAssociate) return;
  if (Value == this) throw EInvalidOperation("An up-down cannot be its own associate");
  if (FAssociate) {
    if (FAssociate->Widget() && FKeyFilter) FAssociate->Widget()->removeEventFilter(FKeyFilter);
    FAssociate->RemoveFreeNotification(this);
  }
  FAssociate = Value;
  if (!FAssociate) return;
  FAssociate->FreeNotification(this);
  if (FAssociate->Widget() && FKeyFilter) FAssociate->Widget()->installEventFilter(FKeyFilter);
  PlaceAgainstAssociate();
  ShowPosition();
}

// Takes the arrows' width out of the associate, so the pair fills its former space: a field at 10,
// 100 wide, with arrows of 17 shrinks to 83 and the arrows go to 93. The parent is matched first
// because both positions must be relative to the same one.
void TUpDown::PlaceAgainstAssociate() {
  TWinControl* A = FAssociate;
  if (A->Parent() != Parent()) SetParent(A->Parent());
  const Integer W = Width();
  // The field gives up the arrows' width, as the desktop's buddy does.
  A->SetWidth(std::max<Integer>(A->Width() - W, 0));
  // Reads the width again after the change, so the arrows touch the field at whatever width it
  // really took.
  SetBounds(A->Left() + A->Width(), A->Top(), W, A->Height());
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // Only the pointer is dropped; SetAssociate would call into a component that is going away.
  if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TUpDown::SetMin(Integer Value) {
  FMin = Value;
  // std::clamp is undefined when the lower bound exceeds the upper, so the position waits until
  // the range is in order. With Max at 100, setting Min to 200 leaves it alone, and setting Max to
  // 300 then lifts it to at least 200.
  if (FMin <= FMax) FPosition = std::clamp(FPosition, FMin, FMax);
}

void TUpDown::SetMax(Integer Value) {
  FMax = Value;
  if (FMin <= FMax) FPosition = std::clamp(FPosition, FMin, FMax);
}

// Text typed into the associate counts before the stored position: "1,250" with a Max of 1000
// answers 1000. Text that is no number falls back to FPosition. Nothing is stored here; Step does
// that.
Integer TUpDown::Position() const {
  if (FAssociate) {
    AnsiString T = StringReplace(Trim(FAssociate->Text()), ",", "", rfReplaceAll);
    Integer V = 0;
    if (TryStrToInt(T, V)) return FMin <= FMax ? std::clamp(V, FMin, FMax) : V;
  }
  return FPosition;
}

void TUpDown::SetPosition(Integer Value) {
  FPosition = FMin <= FMax ? std::clamp(Value, FMin, FMax) : Value;
  ShowPosition();
}

void TUpDown::SetThousands(bool Value) {
  FThousands = Value;
  ShowPosition();
}

void TUpDown::ShowPosition() {
  if (FAssociate) FAssociate->SetText(FThousands ? GroupThousands(FPosition) : IntToStr(FPosition));
}

void TUpDown::Step(TUDBtnType Button) {
  const Integer Cur = Position();
  // Computed in 64 bits so that a step near either end of the Integer range cannot overflow before
  // it is clamped.
  Int64 Next = static_cast<Int64>(Cur) + (Button == btNext ? FIncrement : -static_cast<Int64>(FIncrement));
  Next = std::clamp<Int64>(Next, FMin, std::max(FMin, FMax));
  // The second test catches a typed value that was never stored: with Max 100, FPosition 50 and
  // "100" typed, Next equals Cur, yet FPosition must still become 100.
  if (Next != Cur || Cur != FPosition) {
    // A veto also suppresses OnClick, whereas a step at the limit that changes nothing still
    // reports the click.
    if (!CanChange()) return;
    FPosition = static_cast<Integer>(Next);
    ShowPosition();
  }
  Click(Button);
}

bool TUpDown::CanChange() {
  bool Allow = true;
  if (OnChanging) OnChanging(this, Allow);
  return Allow;
}

void TUpDown::Click(TUDBtnType Button) {
  if (OnClick) OnClick(this, Button);
}

// ---------------------------------------------------------------------------------------------
// TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner, new QProgressBar()) {
  static_cast<QProgressBar*>(Widget())->setTextVisible(false);
  Apply();
  SetBounds(Left(), Top(), 150, 16);
}

void TProgressBar::Apply() {
  auto* P = static_cast<QProgressBar*>(Widget());
  // The range goes first because QProgressBar ignores a value outside the range it currently has.
  P->setRange(FMin, std::max(FMin, FMax));
  P->setValue(FPosition);
}

void TProgressBar::SetMin(Integer Value) {
  FMin = Value;
  // If Min is above Max, the upper bound is raised to Min, which keeps the clamp valid and puts
  // the position at Min.
  FPosition = std::clamp(FPosition, FMin, std::max(FMin, FMax));
  Apply();
}

void TProgressBar::SetMax(Integer Value) {
  FMax = Value;
  FPosition = std::clamp(FPosition, FMin, std::max(FMin, FMax));
  Apply();
}

void TProgressBar::SetPosition(Integer Value) {
  FPosition = std::clamp(Value, FMin, std::max(FMin, FMax));
  Apply();
}

void TProgressBar::StepIt() {
  Int64 P = static_cast<Int64>(FPosition) + FStep;
  const Int64 Range = static_cast<Int64>(FMax) - FMin;
  // Passing the end wraps round and keeps the excess: in 0..100, 95 plus a step of 10 gives 105
  // and then 5. Landing exactly on Max stays there, and an empty range goes to Min.
  if (P > FMax) P = Range > 0 ? FMin + (P - FMin) % Range : FMin;
  // A negative step stops at Min and does not wrap.
  if (P < FMin) P = FMin;
  SetPosition(static_cast<Integer>(P));
}

// ---------------------------------------------------------------------------------------------
// TTrackBar

struct TrackBarAccess {
  static void Moved(TTrackBar* T, int Value) {
    // Only a move by the user gets past this test; ApplyRange raises the flag around its own
    // writes.
    if (T->FCodeChange || Value == T->FPosition) return;
    T->FPosition = Value;
    T->Changed();
  }
};

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner, new QSlider(Qt::Horizontal)) {
  ControlStyle = csDoubleClicks;
  auto* S = static_cast<QSlider*>(Widget());
  QObject::connect(S, &QSlider::valueChanged,
                   [this](int V) { GuardedCall(this, [this, V] { TrackBarAccess::Moved(this, V); }); });
  ApplyRange();
  ApplyTicks();
  SetTabStop(true);
  SetBounds(Left(), Top(), 150, 45);
}

TTrackBar::~TTrackBar() {
  // A lambda connected without a context object has the sender as its receiver, so this call
  // removes it. Otherwise a late slider signal could run on a partly destroyed control.
  if (Widget()) QObject::disconnect(Widget(), nullptr, Widget(), nullptr);
}

// Writes all slider settings from the fields. The value comes after the range because QSlider
// limits it to the range in force, and the flag covers the whole call because setRange alone can
// move the value and emit valueChanged.
void TTrackBar::ApplyRange() {
  auto* S = static_cast<QSlider*>(Widget());
  FlagGuard Code(FCodeChange);
  S->setRange(FMin, FMax);
  S->setSingleStep(FLineSize);
  S->setPageStep(FPageSize);
  S->setValue(FPosition);
}

void TTrackBar::ApplyTicks() {
  auto* S = static_cast<QSlider*>(Widget());
  // QSlider takes an interval of 0 as leave to choose one itself, so the least passed on is 1.
  S->setTickInterval(std::max<Integer>(FFrequency, 1));
  if (FTickStyle == tsNone) {
    S->setTickPosition(QSlider::NoTicks);
    return;
  }
  switch (FTickMarks) {
    case tmBottomRight: S->setTickPosition(QSlider::TicksBelow); break;
    case tmTopLeft: S->setTickPosition(QSlider::TicksAbove); break;
    case tmBoth: S->setTickPosition(QSlider::TicksBothSides); break;
  }
}

void TTrackBar::SetMin(Integer Value) {
  // Refusing a crossed range keeps Min <= Max, which the clamp in SetPosition needs. To go from
  // 0..10 to 20..30, Max must therefore be set first; Min 20 would be ignored.
  if (Value > FMax) return;
  FMin = Value;
  FPosition = std::max(FPosition, FMin);
  ApplyRange();
}

void TTrackBar::SetMax(Integer Value) {
  if (Value < FMin) return;
  FMax = Value;
  FPosition = std::min(FPosition, FMax);
  ApplyRange();
}

void TTrackBar::SetPosition(Integer Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  ApplyRange();
  // Called by hand because ApplyRange mutes the slider's signal; a change from code thus raises
  // OnChange once, like one by the user.
  Changed();
}

void TTrackBar::SetFrequency(Integer Value) {
  FFrequency = Value;
  ApplyTicks();
}

void TTrackBar::SetLineSize(Integer Value) {
  FLineSize = Value;
  ApplyRange();
}

void TTrackBar::SetPageSize(Integer Value) {
  FPageSize = Value;
  ApplyRange();
}

void TTrackBar::SetTickStyle(TTickStyle Value) {
  FTickStyle = Value;
  ApplyTicks();
}

void TTrackBar::SetTickMarks(TTickMark Value) {
  FTickMarks = Value;
  ApplyTicks();
}

void TTrackBar::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  // A page is shown only while it is the active one.
  SetVisible(false);
}

TTabSheet::~TTabSheet() {
  // The pointer is already null when the page control was destroyed first, so a dead control is
  // not called.
  if (FPageControl) FPageControl->RemovePage(this);
  FPageControl = nullptr;
}

void TTabSheet::SetPageControl(TPageControl* APageControl) { SetParent(APageControl); }

void TTabSheet::SetParent(TWinControl* AParent) {
  TWinControl::SetParent(AParent);
  auto* Now = dynamic_cast<TPageControl*>(AParent);
  if (Now == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  // Must be set before InsertPage, which looks up the page's index through this pointer and would
  // get -1 without it.
  FPageControl = Now;
  if (Now) Now->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  FTabVisible = Value;
  if (FPageControl) FPageControl->UpdateTab(this);
}

// Position among all pages, hidden tabs included. A page missing from the list would answer the
// page count, which UpdateTab rejects.
Integer TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& P = FPageControl->FPages;
  return static_cast<Integer>(std::find(P.begin(), P.end(), this) - P.begin());
}

void TTabSheet::SetPageIndex(Integer Value) {
  if (FPageControl) FPageControl->MovePage(this, Value);
}

// Counts visible tabs only: with the second of three tabs hidden, the third page has PageIndex 2
// but TabIndex 1, and the second answers -1.
Integer TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  Integer Result = 0;
  for (TTabSheet* P : FPageControl->FPages) {
    if (P == this) return Result;
    if (P->FTabVisible) ++Result;
  }
  return -1;
}

void TTabSheet::TextChanged() {
  if (FPageControl) FPageControl->UpdateTab(this);
  TWinControl::TextChanged();
}

// ---------------------------------------------------------------------------------------------
// TPageControl

struct PageControlAccess {
  static void Clicked(TPageControl* P, int Index) { P->TabClicked(Index); }
};

namespace {

// The style marks a tab row that has the focus with no more than a dotted line at one edge of
// the current tab; the current tab wears a ring of the focus colour instead, as the platform's
// buttons do.
class PageTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  void paintEvent(QPaintEvent* E) override {
    QTabBar::paintEvent(E);
    const int Current = currentIndex();
    if (hasFocus() && Current >= 0) clvqt::PaintFocusRing(this, tabRect(Current).adjusted(3, 3, -3, -2), 2);
  }
};

class PageControlWidget : public QWidget {
 public:
  PageControlWidget() : Tabs(new PageTabBar(this)) {
    Tabs->setDrawBase(false);
    Tabs->setExpanding(false);
    // The control is one stop for Tab, held by its tab row, where the arrow keys change pages;
    // the focus policy the control is given passes on to the row.
    setFocusProxy(Tabs);
  }

  QTabBar* Tabs;
  // The page area in widget coordinates. Relayout sets it, paintEvent frames it and DisplayRect
  // gives it to the active page.
  QRect Display;

 protected:
  // A raised two-line frame around the page area; the pages show their own colour inside.
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    const QRect R = Display.adjusted(-2, -2, 1, 1);
    // The top right and bottom left corners take the BottomRight colour because its lines are
    // drawn last.
    auto Edge = [&](const QRect& Box, TColor TopLeft, TColor BottomRight) {
      P.setPen(ToQColor(TopLeft));
      P.drawLine(Box.left(), Box.bottom(), Box.left(), Box.top());
      P.drawLine(Box.left(), Box.top(), Box.right(), Box.top());
      P.setPen(ToQColor(BottomRight));
      P.drawLine(Box.right(), Box.top(), Box.right(), Box.bottom());
      P.drawLine(Box.right(), Box.bottom(), Box.left(), Box.bottom());
    };
    Edge(R, clBtnHighlight, cl3DDkShadow);
    Edge(R.adjusted(1, 1, -1, -1), cl3DLight, clBtnShadow);
  }
};

PageControlWidget* PageWidget(const TPageControl* P) { return static_cast<PageControlWidget*>(P->Widget()); }

}  // namespace

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner, new PageControlWidget()) {
  QObject::connect(TabBar(), &QTabBar::currentChanged, [this](int Index) {
    // Adding, removing, moving or selecting tabs from code emits this signal too, and must not
    // reach OnChanging or OnChange.
    if (FCodeChange) return;
    GuardedCall(this, [this, Index] { PageControlAccess::Clicked(this, Index); });
  });
  SetTabStop(true);
  SetBounds(Left(), Top(), 289, 193);
}

TPageControl::~TPageControl() {
  // Keeps the tab row from calling into the control while it is being taken apart.
  if (Widget()) QObject::disconnect(TabBar(), nullptr, TabBar(), nullptr);
  // The pages outlive this part of the control while the child controls are freed.
  for (TTabSheet* P : FPages) P->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

QTabBar* TPageControl::TabBar() const { return PageWidget(this)->Tabs; }

TTabSheet* TPageControl::Pages(Integer Index) const {
  if (Index < 0 || Index >= PageCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FPages[static_cast<std::size_t>(Index)];
}

// Appends to the page list and the tab row alike. Both must keep the same order, hidden tabs
// included, since a tab's index is used directly as an index into FPages. The first page becomes
// active at once.
void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  {
    FlagGuard Code(FCodeChange);
    const int I = TabBar()->addTab(QStr(Page->Caption()));
    TabBar()->setTabVisible(I, Page->FTabVisible);
  }
  if (!FActivePage) FActivePage = Page;
  ShowActivePage();
  Relayout();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto It = std::find(FPages.begin(), FPages.end(), Page);
  if (It == FPages.end()) return;
  const int Index = static_cast<int>(It - FPages.begin());
  // Chosen before the erase, because the search starts from the page's place in the list.
  TTabSheet* Next = Page == FActivePage ? FindNextPage(Page, true, true) : FActivePage;
  // The search wraps round and tries its starting page last, so it returns Page when no other tab
  // is visible; no page is active then.
  if (Next == Page) Next = nullptr;
  FPages.erase(It);
  {
    FlagGuard Code(FCodeChange);
    TabBar()->removeTab(Index);
  }
  FActivePage = Next;
  ShowActivePage();
  Relayout();
}

void TPageControl::MovePage(TTabSheet* Page, Integer NewIndex) {
  auto It = std::find(FPages.begin(), FPages.end(), Page);
  if (It == FPages.end()) return;
  const int From = static_cast<int>(It - FPages.begin());
  // The limit counts the page being moved. After the erase, PageCount() - 1 of this value is the
  // end of the list, a valid place to insert.
  NewIndex = std::clamp<Integer>(NewIndex, 0, PageCount() - 1);
  FPages.erase(It);
  FPages.insert(FPages.begin() + NewIndex, Page);
  FlagGuard Code(FCodeChange);
  // Qt's move means the same as erase and insert: moving A in A B C D to 2 gives B C A D in both.
  TabBar()->moveTab(From, NewIndex);
  ShowActivePage();
}

// Hiding a tab can make Qt select another, so the active page is shown again afterwards. The
// layout follows because the tab row disappears with its last visible tab.
void TPageControl::UpdateTab(TTabSheet* Page) {
  const Integer I = Page->PageIndex();
  if (I < 0 || I >= PageCount()) return;
  {
    FlagGuard Code(FCodeChange);
    TabBar()->setTabText(I, QStr(Page->Caption()));
    TabBar()->setTabVisible(I, Page->FTabVisible);
  }
  ShowActivePage();
  Relayout();
}

// Changes the page without asking OnChanging or raising OnChange; those belong to TabClicked.
// nullptr hides all pages.
void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page && Page->FPageControl != this) throw EInvalidOperation("The page belongs to another page control");
  if (Page == FActivePage) return;
  FActivePage = Page;
  ShowActivePage();
}

// Shows the active page alone and keeps the tab row in step with it (Qt moves its current tab
// by itself when tabs are hidden or removed).
void TPageControl::ShowActivePage() {
  {
    FlagGuard Code(FCodeChange);
    const Integer I = ActivePageIndex();
    // An active page with a hidden tab is still shown, but there is no tab to select for it.
    if (I >= 0 && FActivePage->FTabVisible) TabBar()->setCurrentIndex(I);
  }
  for (TTabSheet* P : FPages) {
    if (P == FActivePage) continue;
    P->SetVisible(false);
  }
  if (FActivePage) {
    // Placed before it is made visible, so it does not appear at its old bounds first.
    FActivePage->SetBoundsRect(DisplayRect());
    FActivePage->SetVisible(true);
    FActivePage->BringToFront();
  }
}

Integer TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer Value) {
  // An index out of range leaves no page active, whereas SetTabIndex ignores one it cannot match.
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[static_cast<std::size_t>(Value)] : nullptr);
}

Integer TPageControl::TabIndex() const { return FActivePage ? FActivePage->TabIndex() : -1; }

void TPageControl::SetTabIndex(Integer Value) {
  // Value counts visible tabs. Hidden ones answer -1, so the test for a negative Value keeps -1
  // from selecting a hidden page.
  for (TTabSheet* P : FPages)
    if (P->TabIndex() == Value && Value >= 0) {
      SetActivePage(P);
      return;
    }
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  if (FPages.empty()) return nullptr;
  const auto N = static_cast<std::ptrdiff_t>(FPages.size());
  auto It = std::find(FPages.begin(), FPages.end(), CurPage);
  // For a page not in the list, the start is set so that the first step lands on page 0 going
  // forward or on the last page going back.
  std::ptrdiff_t Start = It == FPages.end() ? (GoForward ? N - 1 : 0) : It - FPages.begin();
  std::ptrdiff_t I = Start;
  for (std::ptrdiff_t K = 0; K < N; ++K) {
    // Adding N keeps the remainder from going negative: back from 0 among three pages gives (0 - 1
    // + 3) % 3 = 2. After N steps the starting page itself has been tried.
    I = (I + (GoForward ? 1 : -1) + N) % N;
    TTabSheet* P = FPages[static_cast<std::size_t>(I)];
    if (!CheckTabVisible || P->FTabVisible) return P;
  }
  return nullptr;
}

TRect TPageControl::DisplayRect() const {
  const QRect R = PageWidget(this)->Display;
  // QRect's right() is left + width - 1, while TRect's Right lies one past the last pixel, so the
  // edges are built from width and height.
  return Rect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height());
}

// Gives the tab row its natural height and the rest, less a margin of 4 on each side, to the page
// area. At 289 x 193 with a row 20 high, the area starts at (4, 24) and measures 281 x 165.
// Without a visible tab the row takes no space, and a control too small for the margins gets an
// empty area.
void TPageControl::Relayout() {
  auto* W = PageWidget(this);
  bool AnyTab = false;
  for (TTabSheet* P : FPages) AnyTab = AnyTab || P->FTabVisible;
  int Top = 0;
  if (AnyTab) {
    const int H = W->Tabs->sizeHint().height();
    W->Tabs->setGeometry(0, 0, std::max(Width(), 0), H);
    W->Tabs->show();
    Top = H;
  } else {
    W->Tabs->hide();
  }
  W->Display = QRect(4, Top + 4, std::max(Width() - 8, 0), std::max(Height() - Top - 8, 0));
  if (FActivePage) FActivePage->SetBoundsRect(DisplayRect());
  W->update();
}

void TPageControl::Resize() {
  // Comes before the base call, so that anything it triggers finds the new page area in place.
  Relayout();
  TWinControl::Resize();
}

void TPageControl::TabClicked(int Index) {
  if (Index < 0 || Index >= PageCount()) return;
  TTabSheet* Page = FPages[static_cast<std::size_t>(Index)];
  if (Page == FActivePage) return;
  if (!CanChange()) {
    // Qt has already moved its current tab by now; this sets it back to the page that stays
    // active.
    ShowActivePage();
    return;
  }
  SetActivePage(Page);
  Change();
}

bool TPageControl::CanChange() {
  bool Allow = true;
  if (OnChanging) OnChanging(this, Allow);
  return Allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}
