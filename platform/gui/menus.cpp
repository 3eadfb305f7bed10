/*
 * Builds the framework's menus on Qt: each item keeps its own state and mirrors it into a QAction,
 * and an item that gains sub-items is shown through a QMenu instead. A menu owns a root item,
 * whose sub-items fill the menu bar or pop-up widget. A click runs from the QAction through
 * Triggered to Click and OnClick, while IsShortCut reaches Click through a search of the tree.
 * Pictures come from the menu's image list and are refreshed when the list, its contents or the
 * tree changes. Shortcuts are packed words, converted here to and from text and Qt key sequences.
 */
#include "platform/gui/menus.h"

#include <algorithm>
#include <cctype>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTimer>

#include "platform/gui/application.h"
#include "platform/gui/forms.h"
#include "platform/gui/imglist.h"
#include "platform/gui/imglist_images.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_form_widget.h"
#include "platform/gui/qt_strings.h"

namespace {

// The desktop's English key names for shortcut texts; letters and digits name themselves.
struct KeyName {
  Word Key;
  const char* Name;
};

constexpr KeyName KeyNames[] = {
    {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},    {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
    {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},    {VK_END, "End"},
    {VK_HOME, "Home"},   {VK_LEFT, "Left"},  {VK_UP, "Up"},        {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"},   {VK_INSERT, "Ins"}, {VK_DELETE, "Del"},
};

// Gives the one spelling of a key that both ShortCutToText and TextToShortCut rely on; an empty
// result means the key has no name.
AnsiString KeyToText(Word Key) {
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) return AnsiString(1, static_cast<char>(Key));
  // Covers 24 keys from VK_F1: code 0x7B gives 0x7B - 0x70 + 1 = 12, so "F12".
  if (Key >= VK_F1 && Key <= VK_F1 + 23) return "F" + std::to_string(Key - VK_F1 + 1);
  for (const KeyName& K : KeyNames)
    if (K.Key == Key) return K.Name;
  return "";
}

bool SameTextAscii(const AnsiString& A, const AnsiString& B) {
  // The sizes are compared first because std::equal reads as many characters from B as A has.
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           // tolower is undefined for negative values, which a plain char above 0x7F can be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

QKeySequence ToKeySequence(TShortCut S) {
  Word Key = 0;
  TShiftState Shift = 0;
  ShortCutToKey(S, Key, Shift);
  const int QtKey = Key ? clvqt::QtKeyFromVirtualKey(Key) : Qt::Key_unknown;
  // An empty sequence takes the shortcut off the action it is given to, so scNone and keys that Qt
  // has no code for end up with no Qt shortcut.
  if (QtKey == Qt::Key_unknown) return QKeySequence();
  Qt::KeyboardModifiers Mods;
  if (Shift & ssShift) Mods |= Qt::ShiftModifier;
  if (Shift & ssCtrl) Mods |= Qt::ControlModifier;
  if (Shift & ssAlt) Mods |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(Mods, static_cast<Qt::Key>(QtKey)));
}

}  // namespace

TShortCut ShortCut(Word Key, TShiftState Shift) {
  // A high byte would run into the modifier bits and read back as Shift, Ctrl or Alt.
  if (Key > 0xFF) return scNone;
  // For example, VK_F1 with ssShift and ssCtrl gives 0x70 | 0x2000 | 0x4000 = 0x6070. Other bits
  // of Shift are dropped.
  TShortCut Result = Key;
  if (Shift & ssShift) Result |= scShift;
  if (Shift & ssCtrl) Result |= scCtrl;
  if (Shift & ssAlt) Result |= scAlt;
  return Result;
}

void ShortCutToKey(TShortCut S, Word& Key, TShiftState& Shift) {
  Key = S & 0xFF;
  Shift = 0;
  if (S & scShift) Shift |= ssShift;
  if (S & scCtrl) Shift |= ssCtrl;
  if (S & scAlt) Shift |= ssAlt;
}

AnsiString ShortCutToText(TShortCut S) {
  const AnsiString Name = KeyToText(S & 0xFF);
  // Modifiers without a named key give no text at all, not a dangling "Ctrl+".
  if (Name.empty()) return "";
  AnsiString Result;
  if (S & scShift) Result += "Shift+";
  if (S & scCtrl) Result += "Ctrl+";
  if (S & scAlt) Result += "Alt+";
  return Result + Name;
}

// Strips modifier prefixes until a pass finds none, then looks the rest up as a key name.
// "ctrl+shift+f1" loses "ctrl+" in the first pass and "shift+" in the second, leaving "f1" and the
// result 0x6070. The prefixes may therefore come in any order.
TShortCut TextToShortCut(const AnsiString& Text) {
  TShortCut Mods = 0;
  AnsiString Rest = Text;
  for (bool Found = true; Found;) {
    Found = false;
    for (auto [Prefix, Bit] : {std::pair<const char*, TShortCut>{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}) {
      const AnsiString P = Prefix;
      // The strict comparison leaves at least one character for the key, so "Ctrl+" alone is not
      // stripped and ends as scNone.
      if (Rest.size() > P.size() && SameTextAscii(Rest.substr(0, P.size()), P)) {
        Mods |= Bit;
        Rest = Rest.substr(P.size());
        Found = true;
      }
    }
  }
  // Searching through KeyToText keeps reading and writing in step: a name added there is
  // understood here too. Unnamed codes are skipped, so an empty text matches nothing.
  for (Word Key = 0x08; Key <= 0xFF; ++Key) {
    const AnsiString Name = KeyToText(Key);
    if (!Name.empty() && SameTextAscii(Name, Rest)) return static_cast<TShortCut>(Key | Mods);
  }
  return scNone;
}

// ---------------------------------------------------------------------------------------------
// TMenuItem

struct TMenuItem::Impl {
  // The action made for the item; it carries the shortcut and the clicks.
  QAction* Plain = nullptr;
  // Once the item has sub-items: their menu, whose own action stands for the item in its parent.
  QMenu* Sub = nullptr;
  // What the parent's container shows for this item (Plain, or Sub's action).
  QAction* Shown = nullptr;
};

struct TMenu::Impl {
  // The menu bar or pop-up menu that shows the root item's sub-items (owned).
  QWidget* Container = nullptr;
  // Registered with the current image list; its OnChange redraws the pictures of the whole tree.
  TChangeLink Link;
};

// Reaches into items and menus for the widgets behind them. Container finds, or creates on first
// need, the widget that shows an item's sub-items; ForEachAction applies a setting to each action
// that stands for the item.
struct MenuAccess {
  static QWidget* Container(TMenuItem* Item) {
    // A root item has no entry of its own: its sub-items go straight into the menu's bar or
    // pop-up.
    if (Item->FMenu) return Item->FMenu->Internals()->Container;
    TMenuItem::Impl* I = Item->FImpl.get();
    if (!I->Sub) {
      // The first sub-item turns the item into a sub-menu: its entry becomes the menu's action.
      I->Sub = new QMenu();
      QAction* M = I->Sub->menuAction();
      // Setters called before this point reached just the plain action, so its state is copied
      // over to the new one.
      M->setText(I->Plain->text());
      M->setEnabled(I->Plain->isEnabled());
      M->setVisible(I->Plain->isVisible());
      M->setIcon(I->Plain->icon());
      if (Item->FParent) {
        QWidget* C = Container(Item->FParent);
        // The new action goes in front of the old one before the old one leaves, which keeps the
        // entry's place among its neighbours.
        C->insertAction(I->Shown, M);
        C->removeAction(I->Shown);
      }
      I->Shown = M;
    }
    // The sub-menu stays until the item is destroyed, even when its last sub-item is removed.
    return I->Sub;
  }

  template <class Fn>
  static void ForEachAction(TMenuItem* Item, Fn F) {
    // The plain action is kept up to date even when the sub-menu's action is the one on show.
    F(Item->FImpl->Plain);
    if (Item->FImpl->Shown != Item->FImpl->Plain) F(Item->FImpl->Shown);
  }
};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<Impl>()) {
  FImpl->Plain = new QAction();
  FImpl->Shown = FImpl->Plain;
  FImpl->Plain->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(FImpl->Plain, &QAction::triggered, [this] { GuardedCall(this, [this] { Triggered(); }); });
}

TMenuItem::~TMenuItem() {
  // The order matters: the sub-items leave this item's container while it exists, then the item
  // leaves its parent while the shown action, which Remove needs, is still alive. The sub-menu and
  // the plain action go last.
  Clear();
  if (FParent) FParent->Remove(this);
  if (FImpl->Sub) {
    delete FImpl->Sub;
    FImpl->Sub = nullptr;
  }
  // A connection made without a context object has the sender as its receiver, so this call drops
  // the lambda that holds this item.
  QObject::disconnect(FImpl->Plain, nullptr, FImpl->Plain, nullptr);
  delete FImpl->Plain;
}

void TMenuItem::SetCaption(const AnsiString& Value) {
  FCaption = Value;
  ApplyCaption();
}

void TMenuItem::ApplyCaption() {
  // A line's "-" only marks it: a separator with text shows the text beside its line.
  MenuAccess::ForEachAction(this, [this](QAction* A) {
    A->setText(IsLine() ? QString() : QStr(FCaption));
    A->setSeparator(IsLine());
  });
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  ApplyCheck();
}

void TMenuItem::ApplyCheck() {
  QAction* A = FImpl->Plain;
  QSignalBlocker Block(A);
  // The action is checkable only while it is checked, so a click on an unchecked item has nothing
  // to flip. A click on a checked one clears Qt's mark, and Triggered calls this method again to
  // restore it.
  A->setCheckable(FChecked);
  A->setChecked(FChecked);
}

void TMenuItem::SetEnabled(bool Value) {
  FEnabled = Value;
  MenuAccess::ForEachAction(this, [Value](QAction* A) { A->setEnabled(Value); });
}

void TMenuItem::SetVisible(bool Value) {
  FVisible = Value;
  MenuAccess::ForEachAction(this, [Value](QAction* A) { A->setVisible(Value); });
}

void TMenuItem::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  // The plain action alone carries the key sequence. FShortCut keeps the value even if Qt has no
  // such key, so FindItem can still match it.
  FImpl->Plain->setShortcut(ToKeySequence(Value));
}

void TMenuItem::SetImageIndex(Integer Value) {
  FImageIndex = Value;
  ApplyIcon();
}

void TMenuItem::ApplyIcon() {
  TMenu* M = GetParentMenu();
  // Stays empty when the item is in no menu, the menu has no list, the index is negative or the
  // picture is null; setting the empty icon then removes an earlier one.
  QIcon Icon;
  if (M && M->Images() && FImageIndex >= 0) {
    const QImage Picture = clvqt::ImageListPicture(M->Images(), FImageIndex);
    if (!Picture.isNull()) Icon = QIcon(QPixmap::fromImage(Picture));
  }
  MenuAccess::ForEachAction(this, [&Icon](QAction* A) { A->setIcon(Icon); });
}

TMenuItem* TMenuItem::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<std::size_t>(Index)];
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// Checks everything before it changes the tree, so a rejected item leaves both the list and the
// widgets as they were. A null item is ignored, and Index may equal Count() to append.
void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item) return;
  // FMenu is set on the root of a menu, which cannot become an entry elsewhere.
  if (Item->FParent || Item->FMenu) throw EInvalidOperation("Menu inserted twice");
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // Putting an item under itself or its own descendant would close a loop, and the walks along
  // FParent would not end.
  for (const TMenuItem* P = this; P; P = P->FParent)
    if (P == Item) throw EInvalidOperation("A menu item cannot hold itself");
  QWidget* C = MenuAccess::Container(this);
  // Looked up before the list changes, since afterwards this index holds the new item itself. With
  // a null action Qt appends.
  QAction* Before = Index < Count() ? FItems[static_cast<std::size_t>(Index)]->FImpl->Shown : nullptr;
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  C->insertAction(Before, Item->FImpl->Shown);
  // Pictures depend on the menu at the top, so the item and its sub-items get theirs on joining
  // one. In a tree not yet in a menu they wait until its top item is inserted.
  if (TMenu* M = GetParentMenu()) M->RefreshIcons(Item);
}

// Item is dereferenced after it was found in the list, so null or an item from elsewhere does
// nothing.
void TMenuItem::Remove(TMenuItem* Item) {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  if (It == FItems.end()) return;
  FItems.erase(It);
  MenuAccess::Container(this)->removeAction(Item->FImpl->Shown);
  Item->FParent = nullptr;
}

// The item's destructor calls Remove on its parent, which takes it out of the list.
void TMenuItem::Delete(Integer Index) { delete Items(Index); }

// Each deleted item erases itself from FItems, which is what ends the loop; an iterator would be
// invalidated by that.
void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

Integer TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<Integer>(It - FItems.begin());
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* Root = this;
  while (Root->FParent) Root = Root->FParent;
  return Root->FMenu;
}

void TMenuItem::Triggered() {
  // Qt flips a checkable action before reporting it; the framework leaves Checked to the handler.
  ApplyCheck();
  Click();
}

void TMenuItem::Click() {
  // FEnabled is tested here because direct calls do not pass through the QAction, which holds back
  // clicks when disabled.
  if (FEnabled && OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------------------------
// TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<Impl>()) {
  // The root has no owner and is freed by the destructor. Its FMenu link is what GetParentMenu
  // finds at the top of the tree.
  FItems = new TMenuItem(nullptr);
  FItems->FMenu = this;
  FImpl->Link.OnChange = [this](TObject*) { RefreshIcons(FItems); };
}

TMenu::~TMenu() {
  // The items leave the container, so they go first.
  delete FItems;
  // RefreshIcons and Notification test this pointer before they walk the tree.
  FItems = nullptr;
  delete FImpl->Container;
  FImpl->Container = nullptr;
}

void TMenu::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  // Both registrations with the old list are undone before the pointer changes, so that list no
  // longer reports to this menu.
  if (FImages) {
    FImages->UnRegisterChanges(&FImpl->Link);
    FImages->RemoveFreeNotification(this);
  }
  FImages = Value;
  if (FImages) {
    FImages->RegisterChanges(&FImpl->Link);
    FImages->FreeNotification(this);
  }
  RefreshIcons(FItems);
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) {
    // Cleared before the refresh, so that ApplyIcon finds no list and removes the pictures instead
    // of reading a list that is being freed.
    FImages = nullptr;
    if (FItems) RefreshIcons(FItems);
  }
}

void TMenu::RefreshIcons(TMenuItem* Item) {
  if (!Item) return;
  // The root is skipped because it is not shown; its sub-items are still visited.
  if (Item != FItems) Item->ApplyIcon();
  for (TMenuItem* Sub : Item->FItems) RefreshIcons(Sub);
}

// Walks the tree depth first with its own stack, each item before its sub-items, so among items
// sharing a shortcut the first enabled one in menu order wins. A disabled item is passed over, but
// its sub-items are still searched.
TMenuItem* TMenu::FindItem(TShortCut S) const {
  // Items without a shortcut hold scNone, so a search for it would hit the first of them.
  if (S == scNone) return nullptr;
  std::vector<TMenuItem*> Stack{FItems};
  while (!Stack.empty()) {
    TMenuItem* I = Stack.back();
    Stack.pop_back();
    if (I != FItems && I->ShortCut() == S && I->Enabled()) return I;
    // Pushed in reverse so that the first sub-item is popped first.
    for (auto It = I->FItems.rbegin(); It != I->FItems.rend(); ++It) Stack.push_back(*It);
  }
  return nullptr;
}

bool TMenu::IsShortCut(TShortCut S) {
  TMenuItem* I = FindItem(S);
  if (!I) return false;
  // The result is true even when the item has no OnClick handler.
  I->Click();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TMainMenu

namespace {

// Going from one open menu of a menu bar to the next with Left or Right, Qt closes the first
// menu before it opens the next, and in between gives the focus back to the window's control
// for a moment: that control is told the focus came back (and a screen reader speaks its name
// between the two menus), then at once that it left again. On the framework's desktop the focus
// stays in the menus, so the notices of that moment, to the control and to the accessibility
// bus, are not passed on.
class MenuSwitchFocusKeeper : public QObject {
 public:
  using QObject::QObject;

  // Runs for each main menu but installs once. Without an application object it does nothing, and
  // a later call tries again.
  static void Install() {
    static MenuSwitchFocusKeeper* Keeper = nullptr;
    if (Keeper || !qApp) return;
    Keeper = new MenuSwitchFocusKeeper(qApp);
    qApp->installEventFilter(Keeper);
    // The replaced handler is kept so that PassOn can hand notices on to it.
    Previous() = QAccessible::installUpdateHandler(&PassOn);
  }

 private:
  static bool& Switching() {
    static bool Value = false;
    return Value;
  }
  static QAccessible::UpdateHandler& Previous() {
    static QAccessible::UpdateHandler Value = nullptr;
    return Value;
  }
  static bool InMenus(QObject* Object) {
    return qobject_cast<QMenu*>(Object) || qobject_cast<QMenuBar*>(Object) || qobject_cast<QAction*>(Object);
  }
  // Every accessibility notice but the focus's stop between two menus goes where it went before.
  static void PassOn(QAccessibleEvent* Event) {
    if (Switching() && Event->type() == QAccessible::Focus && !InMenus(Event->object())) return;
    if (Previous()) {
      Previous()(Event);
      return;
    }
    // Qt's own delivery runs when no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    // With PassOn still installed this call would come straight back here and recurse without end,
    // so it is taken out for the one delivery.
    QAccessible::updateAccessibility(Event);
    QAccessible::installUpdateHandler(&PassOn);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress: {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        const bool MenuKey = Key == Qt::Key_Left || Key == Qt::Key_Right;
        if (MenuKey && (qobject_cast<QMenu*>(Watched) || qobject_cast<QMenuBar*>(Watched))) {
          // The menus change while this key is handled; the loop's next turn is past it.
          Switching() = true;
          // The zero timer fires when control is back in the event loop; passing the keeper as
          // context cancels it if the keeper is gone.
          QTimer::singleShot(0, this, [] { Switching() = false; });
        }
        break;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // Focus changes for other reasons, and those of the menus themselves, pass even during a
        // switch.
        if (Switching() && static_cast<QFocusEvent*>(Event)->reason() == Qt::PopupFocusReason && !InMenus(Watched))
          return true;
        break;
      default: break;
    }
    // The key press itself is passed on, as the menus still have to act on it.
    return false;
  }
};

}  // namespace

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {
  MenuSwitchFocusKeeper::Install();
  auto* Bar = new QMenuBar();
  Internals()->Container = Bar;
  // Null when the owner is not a form; the bar then exists without being attached to a window.
  FForm = dynamic_cast<TCustomForm*>(AOwner);
  if (FForm && FForm->Widget()) static_cast<clvqt::FormWidget*>(FForm->Widget())->SetMenuBar(Bar);
}

TMainMenu::~TMainMenu() = default;

// ---------------------------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) { Internals()->Container = new QMenu(); }

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::SetPopupComponent(TComponent* Value) {
  if (Value == FPopupComponent) return;
  // The old component must stop notifying this menu unless it is set again; the new one reports
  // its destruction, which clears the pointer in Notification.
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = Value;
  if (FPopupComponent) FPopupComponent->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

void TPopupMenu::Popup(Integer X, Integer Y) {
  if (OnPopup) OnPopup(this);
  auto* M = static_cast<QMenu*>(Internals()->Container);
  // Measured after OnPopup, whose handler may have changed the items and so the width. With X =
  // 300 and a width of 120, paRight starts at 180 and paCenter at 240.
  const int W = M->sizeHint().width();
  if (FAlignment == paRight) X -= W;
  if (FAlignment == paCenter) X -= W / 2;
  M->popup(QPoint(X, Y));
}
