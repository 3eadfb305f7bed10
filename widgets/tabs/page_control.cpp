/*
 * Manages a set of pages of which one is active, with a strip of tabs to choose it. The pages hold
 * the data: RefreshTabs rebuilds the tab list from those whose tabs are visible, so tab numbers
 * and page numbers part as soon as one tab is hidden, and TabPosition and PageOfTab translate
 * between them. SwitchActivePage does the actual swap, including focus and window handles. FPages
 * and each page's FPageControl must agree, which is the work of AddPageToList and
 * DropPageFromList. A control docked here gets a page of its own, made in DockClient and deleted
 * in DoRemoveDockClient.
 */
#include "widgets/tabs/page_control.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/drag_dock.h"
#include "platform/gui/forms.h"
#include "platform/rtl/sysutils.h"

namespace {

// A control counts as inside itself, and a null Control is inside nothing.
bool IsInside(const TControl* Control, const TControl* Container) {
  for (const TControl* c = Control; c; c = c->Parent())
    if (c == Container) return true;
  return false;
}

// The windowed controls inside Root in tab order, each followed by the controls inside it.
void TabOrderList(TWinControl* Root, std::vector<TWinControl*>& List) {
  for (Integer i = 0; i < Root->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Root->Controls(i))) {
      List.push_back(w);
      TabOrderList(w, List);
    }
}

// The first control inside Root, in tab order, that can take the focus: one that is a tab stop
// when there is such a control, otherwise any.
TWinControl* FirstFocusableChild(TWinControl* Root) {
  std::vector<TWinControl*> list;
  TabOrderList(Root, list);
  for (TWinControl* w : list)
    if (w->TabStop() && w->CanFocus()) return w;
  for (TWinControl* w : list)
    if (w->CanFocus()) return w;
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------------------ page

TClTabSheet::TClTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks;
  // The inherited setter is named explicitly because the page's own SetVisible throws. From here
  // on ShowPage changes the visibility.
  TCustomControl::SetVisible(false);
  SetAlign(alClient);
  SetColor(clBtnFace);
}

TClTabSheet::~TClTabSheet() {
  if (FPageControl) FPageControl->DropPageFromList(this);
}

// The page leaves its old list before it joins the new one, so it is in one list at a time. A null
// Value only detaches it.
void TClTabSheet::AttachToPageControl(TClPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) FPageControl->DropPageFromList(this);
  SetParent(Value);
  if (Value) Value->AddPageToList(this);
}

void TClTabSheet::Changed() {
  if (FPageControl) FPageControl->RefreshTabs();
}

void TClTabSheet::SetPageColor(TColor Value) {
  // Giving one page a colour that differs from the control's turns coloured tabs on for the whole
  // control. In uncoloured mode the test below then lets one request through: the control's own
  // colour for a page that does not have it yet, which is what ColorChanged sends.
  if (FPageControl && !FPageControl->UseColoredTabs() && Value != FPageControl->Color())
    FPageControl->SetUseColoredTabs(true);
  // Without coloured tabs every page keeps the page control's colour.
  if (FPageControl && !FPageControl->UseColoredTabs() && !(Value == FPageControl->Color() && Color() != Value))
    return;
  SetColor(Value);
  Invalidate();
  Changed();
}

void TClTabSheet::SetDisabledIndex(Integer Value) {
  if (Value == FDisabledIndex) return;
  FDisabledIndex = Value;
  Changed();
}

void TClTabSheet::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed();
}

Integer TClTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& pages = FPageControl->FPages;
  const auto it = std::find(pages.begin(), pages.end(), this);
  // A page can have a page control and still be missing from its list: DropPageFromList erases it
  // before it clears FPageControl.
  return it == pages.end() ? -1 : Integer(it - pages.begin());
}

void TClTabSheet::SetPageIndex(Integer Value) {
  if (!FPageControl) return;
  const Integer last = FPageControl->PageTotal() - 1;
  if (Value < 0 || Value > last)
    throw EClTabControlError(
        Format("%d is an invalid PageIndex value. PageIndex must be between 0 and %d", Value, last));
  FPageControl->MovePage(this, Value);
}

void TClTabSheet::SetTabEnabled(bool Value) {
  if (Value == FTabEnabled) return;
  FTabEnabled = Value;
  Changed();
}

void TClTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  FTabVisible = Value;
  Changed();
}

// Counts the visible tabs that come before this page. With pages A, B and C and B's tab hidden, C
// is at page index 2 but tab position 1. A page whose own tab is hidden gets -1.
Integer TClTabSheet::TabPosition() const {
  if (!FTabVisible || !FPageControl) return -1;
  Integer n = 0;
  for (TClTabSheet* p : FPageControl->FPages) {
    if (p == this) return n;
    if (p->FTabVisible) ++n;
  }
  return -1;
}

void TClTabSheet::SetVisible(bool) { throw EClTabControlError("You cannot change the Visible property of a page"); }

void TClTabSheet::ShowPage(bool Value) {
  // Returning here when nothing changes keeps OnShow and OnHide to one call per real change.
  if (Value == Visible()) return;
  TCustomControl::SetVisible(Value);
  // A failing handler is reported like any event handler's failure and the switch goes on.
  GuardedCall(this, [this, Value] {
    if (Value) {
      if (OnShow) OnShow(this);
    } else if (OnHide) {
      OnHide(this);
    }
  });
}

void TClTabSheet::Paint() {
  // The page is declared opaque, so a handler that sets handled takes over filling the whole
  // rectangle.
  bool handled = false;
  const TRect r = Rect(0, 0, Width(), Height());
  if (OnPaintBackground) OnPaintBackground(this, Canvas(), r, handled);
  if (!handled) {
    Canvas()->Brush()->SetStyle(bsSolid);
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
  }
}

void TClTabSheet::TextChanged() {
  TCustomControl::TextChanged();
  Changed();
}

// ------------------------------------------------------------------------------ page control

TClPageControl::TClPageControl(TComponent* AOwner) : TClCustomTabControl(AOwner) {
  ControlStyle |= csOpaque;
  SetHeight(150);
  SetUseColoredTabs(false);
}

TClPageControl::~TClPageControl() {
  // Clears the back pointers so that a page destroyed later does not call DropPageFromList on a
  // control that is gone.
  for (TClTabSheet* p : FPages) p->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

TClTabSheet* TClPageControl::PageAt(Integer Index) const {
  if (Index < 0 || Index >= PageTotal()) return nullptr;
  return FPages[std::size_t(Index)];
}

void TClPageControl::AddPageToList(TClTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  RefreshTabs();
}

void TClPageControl::DropPageFromList(TClTabSheet* Page) {
  // The page is deselected first, so that FActivePage does not keep pointing at a page that may be
  // in its destructor. It must also be out of FPages before RefreshTabs runs, or its tab would be
  // built again.
  if (Page == FActivePage) SetActivePage(nullptr);
  FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
  RefreshTabs();
  Page->FPageControl = nullptr;
}

// NewIndex is the page's final position in both directions, because it is applied after the erase.
// Moving A to 2 in A B C D leaves B C D and then gives B C A D.
void TClPageControl::MovePage(TClTabSheet* Page, Integer NewIndex) {
  const Integer old = Page->PageIndex();
  if (old < 0 || old == NewIndex) return;
  FPages.erase(FPages.begin() + old);
  FPages.insert(FPages.begin() + NewIndex, Page);
  RefreshTabs();
  NotifyTabOrderChange(old, NewIndex);
}

void TClPageControl::RefreshTabs() {
  TClTabDataList* tabs = TabDataList();
  tabs->ClearTabData();
  for (TClTabSheet* p : FPages) {
    if (!p->TabVisible()) continue;
    auto* data = new TClTabData();
    data->Caption = p->Caption();
    data->Color = p->Color();
    data->Enabled = p->TabEnabled();
    data->Visible = p->TabVisible();
    data->Hint = p->Hint();
    data->ImageIndex = p->ImageIndex();
    data->DisabledIndex = p->DisabledIndex();
    tabs->AddTabData(data);
  }
  // Hiding, moving or adding pages can shift the active page's tab, so the index is made to follow
  // the page. If its tab is hidden, no tab is selected although the page may still be active.
  if (FActivePage) {
    const Integer t = FActivePage->TabPosition();
    if (t >= 0) {
      if (t != TabIndex()) SetTabIndex(t);
    } else {
      SetTabIndex(-1);
    }
  }
  TClCustomTabControl::RefreshTabs();
  TabFocusChanged();
}

bool TClPageControl::TakesTabFocus() const {
  return TClCustomTabControl::TakesTabFocus() && !(FActivePage && !FActivePage->TabVisible());
}

AnsiString TClPageControl::TabAccessibleName(Integer Index) const {
  const TClTabSheet* Page = PageOfTab(Index);
  if (Page && !Page->AccessibleName().empty()) return Page->AccessibleName();
  return TClCustomTabControl::TabAccessibleName(Index);
}

TClTabSheet* TClPageControl::PageOfTab(Integer Tab) const {
  // Pages with hidden tabs report position -1, so without this test a Tab of -1 would match the
  // first of them.
  if (Tab < 0) return nullptr;
  for (TClTabSheet* p : FPages)
    if (p->TabPosition() == Tab) return p;
  return nullptr;
}

// Walks round the list from Current, wrapping at the ends, and gives nullptr once it is back at
// the start. With three pages, forward from 2 gives 0, and backward from 0 gives (0 + 3 - 1) % 3 =
// 2. If Current is not in a list of several pages, the start is chosen so that the first page
// examined is page 0 going forward and the last page going backward.
TClTabSheet* TClPageControl::NextPageFrom(TClTabSheet* Current, bool GoForward, bool CheckTabVisible) const {
  const Integer n = PageTotal();
  if (n == 0) return nullptr;
  const auto it = std::find(FPages.begin(), FPages.end(), Current);
  const Integer start = it == FPages.end() ? (GoForward ? n - 1 : 0) : Integer(it - FPages.begin());
  Integer i = start;
  for (Integer step = 0; step < n; ++step) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    if (i == start) return nullptr;
    TClTabSheet* p = FPages[std::size_t(i)];
    if (!CheckTabVisible || p->TabVisible()) return p;
  }
  return nullptr;
}

void TClPageControl::StepActivePage(bool GoForward) {
  if (TClTabSheet* p = NextPageFrom(FActivePage, GoForward, true)) SetActivePage(p);
}

// The pages are swapped here, as soon as the change is allowed. While Loaded runs, the inherited
// query is left out and AllowChange keeps the value passed in.
void TClPageControl::QueryTabChange(Integer NewIndex, bool& AllowChange) {
  if (!FLoadingPages) TClCustomTabControl::QueryTabChange(NewIndex, AllowChange);
  if (AllowChange) SwitchActivePage(PageOfTab(NewIndex));
}

void TClPageControl::NotifyChange() {
  if (!FLoadingPages) TClCustomTabControl::NotifyChange();
}

void TClPageControl::NotifyPageChange() {
  if (!FLoadingPages) TClCustomTabControl::NotifyPageChange();
}

void TClPageControl::SwitchActivePage(TClTabSheet* Page) {
  if (Page == FActivePage) return;
  TCustomForm* form = GetParentForm();
  // A focused control inside the outgoing page is about to be hidden, so the focus is first parked
  // on the page itself. The test after ShowPage recognises this and carries the focus on to the
  // new page, or to the page control if the page cannot take it.
  if (form && FActivePage && form->ActiveControl() && IsInside(form->ActiveControl(), FActivePage))
    form->SetActiveControl(FActivePage);
  if (Page) {
    // The new page is raised and shown before the old one is hidden, so that the area between them
    // is not left bare.
    Page->BringToFront();
    Page->ShowPage(true);
    if (form && form->ActiveControl() == FActivePage && FActivePage)
      form->SetActiveControl(Page->CanFocus() ? static_cast<TWinControl*>(Page) : this);
  }
  if (TClTabSheet* old = FActivePage) {
    old->ShowPage(false);
    if (FSaveResources && !Designing()) old->DestroyHandle();
  }
  // Set only after both ShowPage calls, so OnShow and OnHide handlers still find the old page
  // here.
  FActivePage = Page;
  TabFocusChanged();
  // The focus does not stay on the page itself: it goes on to the page's first control.
  if (form && Page && form->ActiveControl() == Page)
    if (TWinControl* first = FirstFocusableChild(Page)) form->SetActiveControl(first);
}

// Switching this on frees the handles of the inactive pages at once; later ones are freed by
// SwitchActivePage as each page is left. Switching it off does nothing further here.
void TClPageControl::SetSaveResources(bool Value) {
  if (Value == FSaveResources) return;
  FSaveResources = Value;
  if (Value && !Designing())
    for (TClTabSheet* p : FPages)
      if (p != FActivePage) p->DestroyHandle();
}

void TClPageControl::ShowControl(TControl* AControl) {
  if (auto* page = dynamic_cast<TClTabSheet*>(AControl); page && page->PageControl() == this) SetActivePage(page);
  TClCustomTabControl::ShowControl(AControl);
}

void TClPageControl::SetActivePage(TClTabSheet* Page) {
  if (Page && Page->PageControl() != this) return;
  // During loading the page is only remembered, without being shown; Loaded activates it
  // afterwards.
  if (Loading()) {
    FActivePage = Page;
    return;
  }
  const Integer t = Page ? Page->TabPosition() : -1;
  if (t < 0) {
    SwitchActivePage(Page);
    NotifyPageChange();
  }
  SetTabIndex(t);
}

// The free notification lets Notification clear the pointer when the page is destroyed, so the old
// page's request is withdrawn and the new one's made.
void TClPageControl::SetActivePageDefault(TClTabSheet* Page) {
  if (Page == FActivePageDefault) return;
  if (FActivePageDefault) FActivePageDefault->RemoveFreeNotification(this);
  FActivePageDefault = Page;
  if (Page) Page->FreeNotification(this);
}

void TClPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TClCustomTabControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FActivePageDefault) FActivePageDefault = nullptr;
}

Integer TClPageControl::ActivePagePosition() const { return FActivePage ? FActivePage->PageIndex() : -1; }

// Value counts all pages, those with hidden tabs included. A value out of range selects no tab.
void TClPageControl::SetActivePagePosition(Integer Value) {
  if (Value < 0 || Value >= PageTotal())
    SetTabIndex(-1);
  else
    SetActivePage(FPages[std::size_t(Value)]);
}

void TClPageControl::DialogKey(Word& Key, TShiftState Shift) {
  TClCustomTabControl::DialogKey(Key, Shift);
  // The key is tested only after the inherited method has seen it. Ctrl+Tab steps forward and
  // Ctrl+Shift+Tab backward, provided the focus is somewhere inside this control.
  if (Key != VK_TAB || !(Shift & ssCtrl)) return;
  TCustomForm* form = GetParentForm();
  TControl* active = form ? form->ActiveControl() : nullptr;
  if (!active || !IsInside(active, this)) return;
  // Marks the key as used, so that an enclosing page control that sees it next does not step as
  // well.
  Key = 0;
  StepActivePage(!(Shift & ssShift));
}

void TClPageControl::DoEnter() {
  TClCustomTabControl::DoEnter();
  // With the active page's tab hidden there is no tab to carry the focus, which is why
  // TakesTabFocus refuses it. It goes instead to the first direct child of the page that can take
  // it.
  if (FActivePage && !FActivePage->TabVisible()) {
    for (Integer i = 0; i < FActivePage->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(FActivePage->Controls(i)); w && w->CanFocus()) {
        w->SetFocus();
        break;
      }
  }
}

void TClPageControl::Loaded() {
  TClCustomTabControl::Loaded();
  FLoadingPages = true;
  try {
    ArrangeTabs();
    SetTabIndex(-1);
    TClTabSheet* chosen = FActivePage;
    // A default page takes precedence over the active page that was stored, which is hidden first.
    if (FActivePageDefault && FActivePageDefault != FActivePage) {
      if (FActivePage) FActivePage->ShowPage(false);
      chosen = FActivePageDefault;
    }
    // SwitchActivePage ignores a page that is already active. Clearing the pointer makes it really
    // show the chosen page, which so far was only remembered.
    FActivePage = nullptr;
    RefreshTabs();
    SetActivePage(chosen);
  } catch (...) {
    // The flag silences the change events, so it must be cleared on failure too, or the control
    // would stay mute.
    FLoadingPages = false;
    throw;
  }
  FLoadingPages = false;
}

void TClPageControl::QueryPaintCardBackground(TCanvas* ACanvas, Integer Row, const TRect& R, bool& Handled) {
  TClCustomTabControl::QueryPaintCardBackground(ACanvas, Row, R, Handled);
  if (!Handled && Row == 0 && TabIndex() >= 0 && FActivePage) {
    ACanvas->Brush()->SetStyle(bsSolid);
    ACanvas->Brush()->SetColor(FActivePage->Color());
    ACanvas->FillRect(R);
    Handled = true;
  }
}

void TClPageControl::CloseActiveTab() {
  if (!FActivePage) return;
  // Worked out before the delete, because the page's destructor rebuilds the tabs. Closing tab 2
  // selects tab 1; closing tab 0 selects tab 0 again, now the tab that moved up.
  const Integer previous = std::max(TabIndex() - 1, 0);
  delete FActivePage;
  SetTabIndex(previous);
}

void TClPageControl::MoveActiveTab(Integer NewIndex) {
  // NewIndex counts tabs; pages whose tabs are hidden lie between them in the page list.
  TClTabSheet* there = PageOfTab(NewIndex);
  // With pages A, B, C and D and B's tab hidden, tab 2 is D, so the active page moves to page
  // index 3.
  if (FActivePage && there) FActivePage->SetPageIndex(there->PageIndex());
}

void TClPageControl::HideAllTabs() {
  // Works on a copy of the list, since each change refreshes the tabs and could lead to code that
  // alters FPages. ShowAllTabs does the same.
  for (TClTabSheet* p : std::vector<TClTabSheet*>(FPages)) p->SetTabVisible(false);
}

void TClPageControl::ShowAllTabs() {
  for (TClTabSheet* p : std::vector<TClTabSheet*>(FPages)) p->SetTabVisible(true);
}

void TClPageControl::SetUseColoredTabs(bool Value) {
  TClCustomTabControl::SetUseColoredTabs(Value);
  // Turning coloured tabs off gives the pages the control's colour again. Without a parent, as in
  // the constructor, this is left out.
  if (Parent() && !Value) ColorChanged();
}

void TClPageControl::ColorChanged() {
  if (!UseColoredTabs())
    for (TClTabSheet* p : FPages) p->SetPageColor(Color());
  TClCustomTabControl::ColorChanged();
}

// ------------------------------------------------------------------------------ docking

TClTabSheet* TClPageControl::DockPageOf(const TControl* Client) const {
  if (!Client || Client->HostDockSite() != this) return nullptr;
  auto* page = dynamic_cast<TClTabSheet*>(Client->Parent());
  return page && page->PageControl() == this ? page : nullptr;
}

void TClPageControl::DockClient(TDragDockObject* Source, TPoint) {
  TControl* client = Source->Control();
  // While FNewDockSheet is set, DoAddDockClient places the client on this new page instead of on
  // the control itself, so it must be set before Dock is called and cleared afterwards.
  FNewDockSheet = new TClTabSheet(this);
  try {
    if (auto* form = dynamic_cast<TCustomForm*>(client)) FNewDockSheet->SetCaption(form->Caption());
    FNewDockSheet->SetPageControl(this);
    client->Dock(this, Source->DockRect());
  } catch (...) {
    // The field is cleared before the delete so that it does not point at a dying page. The page's
    // destructor takes it out of the list.
    TClTabSheet* page = FNewDockSheet;
    FNewDockSheet = nullptr;
    delete page;
    throw;
  }
  TClTabSheet* page = FNewDockSheet;
  FNewDockSheet = nullptr;
  page->SetTabVisible(client->Visible());
  if (client->Visible()) SetActivePage(page);
  client->SetAlign(alClient);
}

void TClPageControl::DoAddDockClient(TControl* Client, const TRect& ARect) {
  if (FNewDockSheet) {
    Client->SetParent(FNewDockSheet);
    return;
  }
  TClCustomTabControl::DoAddDockClient(Client, ARect);
}

void TClPageControl::DockNotification(TControl* Client, bool VisibilityChanged) {
  if (TClTabSheet* page = DockPageOf(Client)) {
    if (VisibilityChanged) {
      page->SetTabVisible(Client->Visible());
    } else {
      const AnsiString& text = Client->Caption();
      // A tab shows only the first line: "Report\r\nDraft" becomes "Report". Without a line break
      // the search gives npos and substr keeps the whole text.
      page->SetCaption(text.substr(0, text.find_first_of("\r\n")));
    }
  }
  TClCustomTabControl::DockNotification(Client, VisibilityChanged);
}

void TClPageControl::UndockClient(TWinControl* NewTarget, TControl* Client) {
  if (TClTabSheet* page = DockPageOf(Client)) {
    // Remembered now, because DockPageOf can no longer find the page once the client has left it.
    // DoRemoveDockClient deletes it.
    FUndockingPage = page;
    Client->SetAlign(alNone);
  }
  TClCustomTabControl::UndockClient(NewTarget, Client);
}

void TClPageControl::DoRemoveDockClient(TControl* Client) {
  TClCustomTabControl::DoRemoveDockClient(Client);
  if (!FUndockingPage || (ComponentState() & csDestroying)) return;
  // Done before the delete: if the active page is the one leaving, its neighbour is found from its
  // place in the list, which is lost afterwards.
  StepActivePage(true);
  TClTabSheet* page = FUndockingPage;
  FUndockingPage = nullptr;
  delete page;
}

void TClPageControl::GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock) {
  // A client already docked here is refused, since docking it again would make a second page for
  // it.
  if (DockPageOf(Client)) {
    CanDock = false;
    return;
  }
  TClCustomTabControl::GetSiteInfo(Client, InfluenceRect, MousePos, CanDock);
}

TControl* TClPageControl::DockClientAt(Integer X, Integer Y) {
  const Integer tab = TabAtPos(X, Y);
  TClTabSheet* page = PageOfTab(tab);
  if (!page) return nullptr;
  for (Integer i = 0; i < DockClientCount(); ++i)
    if (DockPageOf(DockClients(i)) == page) return DockClients(i);
  return nullptr;
}

void TClPageControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The inherited handling comes first, so the press acts on the tab before any docking starts.
  TClCustomTabControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  TControl* client = DockClientAt(X, Y);
  if (!client) return;
  if (Shift & ssDouble) {
    if (FDblClickUndocks) {
      // The client floats where it is now, at its present size, so it does not jump on the screen.
      const TPoint at = client->ClientToScreen(Point(0, 0));
      client->ManualFloat(Bounds(at.X, at.Y, client->Width(), client->Height()));
    }
  } else {
    // Passing false delays the drag until the mouse has moved a little, so a plain click on the
    // tab remains a click.
    client->BeginDrag(false);
  }
}
