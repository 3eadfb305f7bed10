#include "platform/gui/qt_accessibility.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QAction>
#include <QKeySequence>
#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QDialogButtonBox>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/qt_form_widget.h"
#include "platform/gui/qt_surface.h"
#include "platform/gui/spin_qt.h"

namespace clvqt {

namespace {

// Set on a name this unit gave, so that the next showing may give a better one.
const char* const kGivenName = "clvGivenName";
// Set on a name that is a caption without its padding.
const char* const kTrimmedName = "clvTrimmedName";

void AfterTheAnswer(QObject* Target, std::function<void()> Act);

QString WithoutAccelerator(QString Text) {
  Text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return Text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Qt calls a checkable button that is not exclusive in Qt's sense a check box; the framework's
// radio buttons keep their exclusivity themselves.
class RadioButtonAccessible : public QAccessibleWidget {
 public:
  explicit RadioButtonAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::RadioButton) {}

  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }

  QString text(QAccessible::Text T) const override {
    if (T == QAccessible::Name) {
      if (!Button()->accessibleName().isEmpty()) return Button()->accessibleName();
      return WithoutAccelerator(Button()->text());
    }
    return QAccessibleWidget::text(T);
  }
  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    S.checkable = true;
    S.checked = Button()->isChecked();
    return S;
  }
  QStringList actionNames() const override {
    QStringList Names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled()) Names.prepend(pressAction());
    return Names;
  }
  void doAction(const QString& Action) override {
    if (!widget()->isEnabled()) return;
    if (Action != pressAction()) {
      QAccessibleWidget::doAction(Action);
      return;
    }
    QAbstractButton* B = Button();
    AfterTheAnswer(B, [B] {
      if (B->isEnabled()) B->click();
    });
  }
};

QString NameFromNeighbours(const TWinControl* Field);

// A pair of step buttons beside a value: named after what is written beside it, read afresh
// each time (the value it steps changes).
class StepButtonsAccessible : public QAccessibleWidget {
 public:
  explicit StepButtonsAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::SpinBox) {}

  QString text(QAccessible::Text T) const override {
    if (T == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      if (auto* C = dynamic_cast<TWinControl*>(FindControl(widget()))) return NameFromNeighbours(C);
    }
    return QAccessibleWidget::text(T);
  }
};

const char* const kShownText = "clvShownText";

// The list a drop-down list opens: Qt leaves it without a name, so that a reader would say only
// "list". It takes the drop-down list's name (the one its field is given) as it shows.
class PopupListNamer : public QObject {
 public:
  PopupListNamer(QComboBox* Box, QWidget* List) : QObject(List), FBox(Box) {
    List->installEventFilter(this);
    Name(List);
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show || Event->type() == QEvent::FocusIn) Name(static_cast<QWidget*>(Watched));
    return false;
  }

 private:
  void Name(QWidget* List) const {
    if (FBox && List->accessibleName() != FBox->accessibleName()) List->setAccessibleName(FBox->accessibleName());
  }

  QPointer<QComboBox> FBox;
};

// The list shown by an open drop-down list, or null.
QAbstractItemView* PopupListOf(QObject* Object) {
  auto* List = qobject_cast<QAbstractItemView*>(Object);
  QWidget* Popup = List ? List->window() : nullptr;
  auto* Box = Popup ? qobject_cast<QComboBox*>(Popup->parentWidget()) : nullptr;
  return Box && Box->view() == List ? List : nullptr;
}

// A drop-down list named after its caption, as any field is (Qt names one by the item it shows
// on this desktop), whose list is there only while it is open: its current item claims the
// focus whether shown or not. Open or closed, it shows the chosen item as its text, and says
// when that changes.
class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ComboBoxAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    QComboBox* B = Box();
    new PopupListNamer(B, B->view());
    B->setProperty(kShownText, B->currentText());
    QObject::connect(B, &QComboBox::currentTextChanged, B, [B](const QString& Now) {
      const QString Before = B->property(kShownText).toString();
      B->setProperty(kShownText, Now);
      if (Before == Now || B->isEditable() || !QAccessible::isActive()) return;
      QAccessibleTextUpdateEvent E(B, 0, Before, Now);
      QAccessible::updateAccessibility(&E);
    });
  }

  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
  bool Open() const { return Box()->view() && Box()->view()->isVisible(); }
  QList<QWidget*> Parts() const {
    QList<QWidget*> P;
    if (Open()) P.append(Box()->view());
    if (Box()->isEditable() && Box()->lineEdit()) P.append(Box()->lineEdit());
    return P;
  }

  int childCount() const override { return int(Parts().size()); }
  QAccessibleInterface* child(int Index) const override {
    const QList<QWidget*> P = Parts();
    return Index >= 0 && Index < P.size() ? QAccessible::queryAccessibleInterface(P[Index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    return Child ? int(Parts().indexOf(qobject_cast<QWidget*>(Child->object()))) : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text T) const override {
    if (T == QAccessible::Name) {
      if (!Box()->accessibleName().isEmpty()) return Box()->accessibleName();
      return QAccessibleWidget::text(T);
    }
    if (T == QAccessible::Value) return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText();
    return QAccessibleWidget::text(T);
  }
  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    S.expandable = true;
    S.expanded = Open();
    S.collapsed = !Open();
    S.editable = Box()->isEditable();
    return S;
  }
  QStringList actionNames() const override {
    QStringList Names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled()) Names.prepend(showMenuAction());
    return Names;
  }
  void doAction(const QString& Action) override {
    if (Action != showMenuAction() || !widget()->isEnabled()) {
      QAccessibleWidget::doAction(Action);
      return;
    }
    if (Open())
      Box()->hidePopup();
    else
      Box()->showPopup();
  }

  // An editable box's text is its edit's, reached as its child.
  void* interface_cast(QAccessible::InterfaceType T) override {
    if (T == QAccessible::TextInterface && !Box()->isEditable()) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(T);
  }

  // The shown item as read-only text.
  QString Shown() const { return Box()->currentText(); }
  QString text(int Start, int End) const override {
    const QString T = Shown();
    if (End < 0 || End > T.size()) End = int(T.size());
    Start = std::clamp(Start, 0, End);
    return T.mid(Start, End - Start);
  }
  int characterCount() const override { return int(Shown().size()); }
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void selection(int, int* Start, int* End) const override { *Start = *End = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int Offset, int* Start, int* End) const override {
    *Start = 0;
    *End = std::max(Offset, 0);
    return QString();
  }
};

// A form's window: a dialog while it has a dialog's border or runs modally, else a frame.
class FormAccessible : public QAccessibleWidget {
 public:
  explicit FormAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::Window) {}

  TCustomForm* Form() const { return dynamic_cast<TCustomForm*>(FindControl(widget())); }

  QAccessible::Role role() const override {
    TCustomForm* F = Form();
    if (F && (F->BorderStyle() == bsDialog || F->Modal())) return QAccessible::Dialog;
    return QAccessible::Window;
  }
  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    if (TCustomForm* F = Form(); F && F->Modal()) S.modal = true;
    return S;
  }
};

// What an action does comes after the reader has its answer. An action that opens a modal
// window (the full-size picture, the about box) would otherwise answer only once that window
// closes, and a reader that hears no answer in time takes the program for hung.
void AfterTheAnswer(QObject* Target, std::function<void()> Act) {
  QPointer<QObject> Alive = Target;
  QMetaObject::invokeMethod(
      qApp,
      [Alive, Act = std::move(Act)] {
        if (Alive) Act();
      },
      Qt::QueuedConnection);
}

class TabListAccessible;

// One tab of a list that draws its own tabs: no widget of its own, so it lives as long as the
// list's record and reads the list afresh on each question.
class PageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PageTabAccessible(TabListAccessible* Parent, int Index) : FParent(Parent), FIndex(Index) {}

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text T) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType T) override {
    return T == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return state().invisible ? QStringList() : QStringList{pressAction()}; }
  void doAction(const QString& Action) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  PageTabAccessible* Self() const { return const_cast<PageTabAccessible*>(this); }
  TabListAccessible* FParent;
  int FIndex;
};

// A list of page tabs whose tabs are asked of the list. While the list has the keyboard's focus
// the chosen tab holds it, and only the tab says it is focused: a reader hears one focused
// object, and one that has a name.
class TabListAccessible : public QAccessibleWidget {
 public:
  TabListAccessible(QWidget* W, QAccessible::Role Role) : QAccessibleWidget(W, Role) {}
  ~TabListAccessible() override {
    for (const auto& [Index, Id] : FTabs) QAccessible::deleteAccessibleInterface(Id);
  }

  virtual int TabCount() const = 0;
  // Tab Index as shown: its name, its place in the coordinates of TabSurface, whether it is the
  // chosen one; Shown is false for a tab the list hides.
  virtual bool TabAt(int Index, TAccessibleTab& Out, bool& Shown) const = 0;
  virtual QWidget* TabSurface() const = 0;
  // A reader's choice of tab Index.
  virtual void ChooseTab(int Index) = 0;

  int SelectedTab() const {
    for (int I = 0; I < TabCount(); ++I) {
      TAccessibleTab T;
      bool Shown = false;
      if (TabAt(I, T, Shown) && Shown && T.Selected) return I;
    }
    return -1;
  }
  bool TabHoldsFocus() const { return widget()->hasFocus() && SelectedTab() >= 0; }
  QWidget* ListWidget() const { return widget(); }
  // The tab chosen when screen readers were last told.
  int ToldTab = -1;

  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    if (TabHoldsFocus()) S.focused = false;
    return S;
  }
  int childCount() const override { return TabCount() + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int Index) const override {
    const int Tabs = TabCount();
    if (Index < 0) return nullptr;
    if (Index >= Tabs) return QAccessibleWidget::child(Index - Tabs);
    auto It = FTabs.find(Index);
    if (It != FTabs.end()) return QAccessible::accessibleInterface(It->second);
    auto* Tab = new PageTabAccessible(const_cast<TabListAccessible*>(this), Index);
    FTabs[Index] = QAccessible::registerAccessibleInterface(Tab);
    return Tab;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    for (const auto& [Index, Id] : FTabs)
      if (QAccessible::accessibleInterface(Id) == Child) return Index;
    const int I = QAccessibleWidget::indexOfChild(Child);
    return I < 0 ? I : I + TabCount();
  }
  QAccessibleInterface* focusChild() const override {
    if (TabHoldsFocus()) return child(SelectedTab());
    return QAccessibleWidget::focusChild();
  }
  QAccessibleInterface* childAt(int X, int Y) const override {
    for (int I = 0; I < TabCount(); ++I) {
      QAccessibleInterface* C = child(I);
      if (C && !C->state().invisible && C->rect().contains(X, Y)) return C;
    }
    return QAccessibleWidget::childAt(X, Y);
  }

 private:
  mutable std::map<int, QAccessible::Id> FTabs;
};

bool PageTabAccessible::isValid() const {
  TAccessibleTab T;
  bool Shown = false;
  return FParent->isValid() && FParent->TabAt(FIndex, T, Shown);
}

QWindow* PageTabAccessible::window() const { return FParent->window(); }
QAccessibleInterface* PageTabAccessible::parent() const { return FParent; }

QString PageTabAccessible::text(QAccessible::Text T) const {
  TAccessibleTab Tb;
  bool Shown = false;
  if (T != QAccessible::Name || !FParent->TabAt(FIndex, Tb, Shown)) return QString();
  return QString::fromStdString(Tb.Name);
}

QRect PageTabAccessible::rect() const {
  TAccessibleTab T;
  bool Shown = false;
  QWidget* Surface = FParent->TabSurface();
  if (!FParent->TabAt(FIndex, T, Shown) || !Shown || !Surface) return QRect();
  const QPoint Origin = Surface->mapToGlobal(QPoint(T.Bounds.Left, T.Bounds.Top));
  return QRect(Origin, QSize(T.Bounds.Width(), T.Bounds.Height()));
}

QAccessible::State PageTabAccessible::state() const {
  QAccessible::State S;
  TAccessibleTab T;
  bool Shown = false;
  if (!FParent->TabAt(FIndex, T, Shown)) {
    S.invalid = true;
    return S;
  }
  const QAccessible::State P = FParent->state();
  S.selectable = true;
  S.selected = T.Selected && Shown;
  S.invisible = P.invisible || !Shown;
  S.offscreen = P.offscreen || !Shown;
  S.disabled = P.disabled;
  S.focusable = P.focusable;
  S.focused = FParent->TabHoldsFocus() && FParent->SelectedTab() == FIndex;
  return S;
}

void PageTabAccessible::doAction(const QString& Action) {
  if (Action != pressAction()) return;
  const QAccessible::Id Id = QAccessible::uniqueId(Self());
  const int Index = FIndex;
  AfterTheAnswer(FParent->ListWidget(), [Id, Index] {
    if (auto* Tab = static_cast<PageTabAccessible*>(QAccessible::accessibleInterface(Id)); Tab && Tab->isValid())
      Tab->FParent->ChooseTab(Index);
  });
}

// A control that paints itself, presented as what it says it is (TControl::AccessibleKind): a
// slider with its value, a list of page tabs, a picture a click acts on, or a plain area.
class PaintedControlAccessible : public TabListAccessible, public QAccessibleValueInterface {
 public:
  explicit PaintedControlAccessible(QWidget* W) : TabListAccessible(W, QAccessible::Client) { ToldTab = SelectedTab(); }

  TControl* Control() const { return FindControl(widget()); }
  TAccessibleRole Kind() const {
    TControl* C = Control();
    return C && C->Widget() == widget() ? C->AccessibleKind() : arClient;
  }
  std::vector<TAccessibleTab> Tabs() const {
    TControl* C = Control();
    return C && Kind() == arPageTabList ? C->AccessibleTabs() : std::vector<TAccessibleTab>();
  }

  int TabCount() const override { return int(Tabs().size()); }
  bool TabAt(int Index, TAccessibleTab& Out, bool& Shown) const override {
    const std::vector<TAccessibleTab> T = Tabs();
    if (Index < 0 || Index >= int(T.size())) return false;
    Out = T[size_t(Index)];
    Shown = true;
    return true;
  }
  QWidget* TabSurface() const override {
    TControl* C = Control();
    return C ? C->ClientWidget() : nullptr;
  }
  void ChooseTab(int Index) override {
    TControl* C = Control();
    if (C && C->Enabled()) GuardedCall(C, [C, Index] { C->SelectAccessibleTab(Index); });
  }

  QAccessible::Role role() const override {
    switch (Kind()) {
      case arSlider: return QAccessible::Slider;
      // A page control whose only page shows no tab is a plain area.
      case arPageTabList: return Tabs().empty() ? QAccessible::Client : QAccessible::PageTabList;
      case arPicture: return QAccessible::Graphic;
      default: return QAccessible::Client;
    }
  }
  QString text(QAccessible::Text T) const override {
    // Only a name of the control's own: the title of the group it sits in names the group,
    // not each thing in it.
    if (T == QAccessible::Name) return widget()->accessibleName();
    return QAccessibleWidget::text(T);
  }
  QAccessible::State state() const override {
    QAccessible::State S = TabListAccessible::state();
    // A picture takes the focus only where the keys act on it.
    if (Kind() == arPicture && !(widget()->focusPolicy() & Qt::TabFocus)) S.focusable = false;
    return S;
  }

  void* interface_cast(QAccessible::InterfaceType T) override {
    if (T == QAccessible::ValueInterface && Kind() == arSlider) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(T);
  }
  QStringList actionNames() const override {
    QStringList Names = QAccessibleWidget::actionNames();
    TControl* C = Control();
    if (Kind() == arPicture && C && C->OnClick && C->Enabled()) Names.prepend(pressAction());
    return Names;
  }
  void doAction(const QString& Action) override {
    if (Action == pressAction() && Kind() == arPicture) {
      QPointer<QWidget> W = widget();
      AfterTheAnswer(widget(), [W] {
        TControl* C = FindControl(W);
        if (C && C->Widget() == W && C->Enabled()) GuardedCall(C, [C] { C->Click(); });
      });
    } else {
      QAccessibleWidget::doAction(Action);
    }
  }

  QVariant currentValue() const override { return Read(2); }
  QVariant minimumValue() const override { return Read(0); }
  QVariant maximumValue() const override { return Read(1); }
  QVariant minimumStepSize() const override { return Read(3); }
  void setCurrentValue(const QVariant& Value) override {
    TControl* C = Control();
    if (C && C->Enabled()) GuardedCall(C, [C, &Value] { C->SetAccessibleValue(Value.toInt()); });
  }

 private:
  QVariant Read(int Which) const {
    Integer V[4] = {0, 0, 0, 1};
    TControl* C = Control();
    if (!C || !C->GetAccessibleValue(V[0], V[1], V[2], V[3])) return QVariant();
    return QVariant(int(V[Which]));
  }
};

// The row of tabs of a page control: each tab as a page tab, named by its caption, with the
// tabs the control hides there but not showing. (Qt's own tabs each say they are focused while
// they are the current one, wherever the keyboard's focus is.)
class TabBarAccessible : public TabListAccessible {
 public:
  explicit TabBarAccessible(QWidget* W) : TabListAccessible(W, QAccessible::PageTabList) {}

  QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
  int TabCount() const override { return Bar()->count(); }
  bool TabAt(int Index, TAccessibleTab& Out, bool& Shown) const override {
    if (Index < 0 || Index >= Bar()->count()) return false;
    Out.Name = WithoutAccelerator(Bar()->tabText(Index)).trimmed().toStdString();
    const QRect R = Bar()->tabRect(Index);
    Out.Bounds = TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
    Out.Selected = Index == Bar()->currentIndex();
    Shown = Bar()->isTabVisible(Index);
    return true;
  }
  QWidget* TabSurface() const override { return widget(); }
  void ChooseTab(int Index) override {
    if (Index < Bar()->count() && Bar()->isTabVisible(Index) && Bar()->isTabEnabled(Index) && Bar()->isEnabled())
      Bar()->setCurrentIndex(Index);
  }
};

// An area whose keyboard focus a part of it holds for it (Qt says a widget has the focus while
// its focus proxy has it): the part says it is focused, the area does not.
class FocusHeldByPartAccessible : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;

  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    S.focused = false;
    return S;
  }
  QAccessibleInterface* focusChild() const override {
    QWidget* F = QApplication::focusWidget();
    return F && F != widget() && widget()->isAncestorOf(F) ? QAccessible::queryAccessibleInterface(F) : nullptr;
  }
};

// A form's client area, as Qt presents it, but for the controls of no size it holds (a button
// that only carries Enter and Escape): nothing a reader could show or the user reach.
class ClientAreaAccessible : public QAccessibleWidget {
 public:
  explicit ClientAreaAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::Client) {}

  QList<QAccessibleInterface*> Shown() const {
    QList<QAccessibleInterface*> L;
    for (int I = 0; I < QAccessibleWidget::childCount(); ++I) {
      QAccessibleInterface* C = QAccessibleWidget::child(I);
      auto* W = C ? qobject_cast<QWidget*>(C->object()) : nullptr;
      if (C && !(W && (W->width() <= 0 || W->height() <= 0))) L.append(C);
    }
    return L;
  }
  int childCount() const override { return int(Shown().size()); }
  QAccessibleInterface* child(int Index) const override {
    const QList<QAccessibleInterface*> L = Shown();
    return Index >= 0 && Index < L.size() ? L[Index] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    return int(Shown().indexOf(const_cast<QAccessibleInterface*>(Child)));
  }
};

// An entry of a menu bar or menu, named by its caption without the accelerator's mark and
// without the spaces that pad it on the screen; an entry that opens a menu holds that menu.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit MenuItemAccessible(QAction* A) : FAction(A) {}

  // The menu bar or menu the entry stands in.
  QWidget* Owner() const {
    if (!FAction) return nullptr;
    for (QObject* O : FAction->associatedObjects()) {
      auto* W = qobject_cast<QWidget*>(O);
      if ((qobject_cast<QMenu*>(W) || qobject_cast<QMenuBar*>(W)) && W->actions().contains(FAction.data())) return W;
    }
    return nullptr;
  }
  QMenu* Opens() const { return FAction ? FAction->menu<QMenu*>() : nullptr; }

  bool isValid() const override { return FAction && Owner(); }
  QObject* object() const override { return FAction.data(); }
  QWindow* window() const override {
    QWidget* O = Owner();
    return O ? O->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    QWidget* O = Owner();
    return O ? QAccessible::queryAccessibleInterface(O) : nullptr;
  }
  int childCount() const override { return Opens() ? 1 : 0; }
  QAccessibleInterface* child(int Index) const override {
    return Index == 0 && Opens() ? QAccessible::queryAccessibleInterface(Opens()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    return Child && Opens() && Child->object() == Opens() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text T) const override {
    if (!FAction) return QString();
    if (T == QAccessible::Name) return WithoutAccelerator(FAction->text()).trimmed();
    if (T == QAccessible::Accelerator) return FAction->shortcut().toString(QKeySequence::NativeText);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    QWidget* O = Owner();
    if (!O) return QRect();
    QRect R;
    if (auto* M = qobject_cast<QMenu*>(O)) R = M->actionGeometry(FAction.data());
    else if (auto* B = qobject_cast<QMenuBar*>(O)) R = B->actionGeometry(FAction.data());
    return R.isValid() ? QRect(O->mapToGlobal(R.topLeft()), R.size()) : QRect();
  }
  QAccessible::Role role() const override {
    return FAction && FAction->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State S;
    QWidget* O = Owner();
    if (!FAction || !O) {
      S.invalid = true;
      return S;
    }
    QAction* Active = nullptr;
    if (auto* M = qobject_cast<QMenu*>(O)) Active = M->activeAction();
    else if (auto* B = qobject_cast<QMenuBar*>(O)) Active = B->activeAction();
    S.invisible = !FAction->isVisible() || !O->isVisible();
    S.disabled = !FAction->isEnabled();
    S.focusable = true;
    S.focused = Active == FAction.data();
    S.checkable = FAction->isCheckable();
    S.checked = FAction->isChecked();
    S.hasPopup = Opens() != nullptr;
    return S;
  }

  void* interface_cast(QAccessible::InterfaceType T) override {
    return T == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override {
    return FAction && FAction->isEnabled() && !FAction->isSeparator() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& Action) override {
    if (Action != pressAction() || !FAction || !FAction->isEnabled()) return;
    if (auto* B = qobject_cast<QMenuBar*>(Owner())) B->setActiveAction(FAction.data());
    else if (auto* M = qobject_cast<QMenu*>(Owner()); M && Opens()) M->setActiveAction(FAction.data());
    else {
      // An entry's command may open a window of its own (About): it runs after the answer.
      QAction* A = FAction.data();
      AfterTheAnswer(A, [A] {
        if (A->isEnabled()) A->trigger();
      });
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QAction> FAction;
};

QAccessibleInterface* Factory(const QString&, QObject* Object) {
  if (auto* A = qobject_cast<QAction*>(Object)) {
    auto* Item = new MenuItemAccessible(A);
    if (Item->Owner()) return Item;
    delete Item;
    return nullptr;
  }
  if (!Object || !Object->isWidgetType()) return nullptr;
  auto* W = static_cast<QWidget*>(Object);
  if (W->property("clvRadioButton").toBool()) return new RadioButtonAccessible(W);
  if (dynamic_cast<ArrowPairWidget*>(W)) return new StepButtonsAccessible(W);
  if (qobject_cast<FormWidget*>(W)) return new FormAccessible(W);
  if (qobject_cast<FormClientArea*>(W)) return new ClientAreaAccessible(W);
  if (qobject_cast<QComboBox*>(W) && FindControl(W) && FindControl(W)->Widget() == W) return new ComboBoxAccessible(W);
  if (qobject_cast<PaintedWidget*>(W)) return new PaintedControlAccessible(W);
  if (qobject_cast<QTabBar*>(W) && W->parentWidget() && FindControl(W->parentWidget()) &&
      FindControl(W->parentWidget())->Widget() == W->parentWidget())
    return new TabBarAccessible(W);
  QWidget* Proxy = W->focusProxy();
  if (Proxy && Proxy != W && W->isAncestorOf(Proxy)) {
    if (W->metaObject() == &QWidget::staticMetaObject) return new FocusHeldByPartAccessible(W, QAccessible::Client);
    if (qobject_cast<QDialogButtonBox*>(W)) return new FocusHeldByPartAccessible(W, QAccessible::Grouping);
  }
  return nullptr;
}

bool IsField(QWidget* W) { return qobject_cast<QLineEdit*>(W) || qobject_cast<QComboBox*>(W); }

QString CaptionOf(const TControl* C) {
  QWidget* W = C->Widget();
  if (!W || !C->Visible()) return QString();
  if (auto* L = qobject_cast<QLabel*>(W)) return WithoutAccelerator(L->text()).trimmed();
  if (qobject_cast<QCheckBox*>(W) || qobject_cast<QRadioButton*>(W))
    return WithoutAccelerator(static_cast<QAbstractButton*>(W)->text()).trimmed();
  return QString();
}

Integer Middle(const TControl* C) { return C->Top() + C->Height() / 2; }

QString NameFromNeighbours(const TWinControl* Field) {
  const TWinControl* Parent = Field->Parent();
  if (!Parent) return QString();
  const TControl* Before = nullptr;
  const TControl* Above = nullptr;
  for (Integer I = 0; I < Parent->ControlCount(); ++I) {
    const TControl* C = Parent->Controls(I);
    if (C == Field || CaptionOf(C).isEmpty()) continue;
    // On one row: the middle of the lower one lies within the height of the taller.
    const TControl* Low = C->Height() <= Field->Height() ? C : static_cast<const TControl*>(Field);
    const TControl* Tall = Low == C ? static_cast<const TControl*>(Field) : C;
    const bool SameRow = Middle(Low) > Tall->Top() && Middle(Low) < Tall->Top() + Tall->Height();
    if (SameRow && C->Left() + C->Width() <= Field->Left() + 2) {
      if (!Before || C->Left() > Before->Left()) Before = C;
    } else if (C->Top() + C->Height() <= Field->Top() + 2 && C->Left() < Field->Left() + Field->Width() &&
               Field->Left() < C->Left() + C->Width()) {
      if (!Above || C->Top() > Above->Top()) Above = C;
    }
  }
  if (Before) return CaptionOf(Before);
  if (Above) return CaptionOf(Above);
  // Alone in its group: the group's title says what it holds.
  if (auto* Group = qobject_cast<QGroupBox*>(Parent->Widget())) return WithoutAccelerator(Group->title()).trimmed();
  return QString();
}

}  // namespace

namespace {

// Set when the focus events are handed to the desktop through this unit; otherwise null (the
// desktop bridge itself).
QAccessible::UpdateHandler Passed = nullptr;
// The list whose item's focus was told last; null when the last focus told was no item's.
QPointer<QObject> ItemFocusToldOf;

// Tells the desktop again which object has the keyboard's focus (none while a menu is open,
// which tells its own entries).
void TellTheFocusAgain() {
  QWidget* Focus = QApplication::focusWidget();
  if (!Focus || !QAccessible::isActive() || qobject_cast<QMenu*>(QApplication::activePopupWidget())) return;
  ItemFocusToldOf = nullptr;
  QAccessibleEvent Told(Focus, QAccessible::Focus);
  QAccessible::updateAccessibility(&Told);
}

}  // namespace

// Screen readers that start listening while the program runs. The desktop bridge tells a
// control that it lost the focus only when it told that control's focus itself, which it does
// not while no reader listens: a reader started since would hold the control that had the
// focus then focused beside every control that takes it after. Each reader that starts
// listening for the focus is told where it is. The bridge hears of the reader on the same
// connection and learns there what to send it; the telling waits until that is handled.
class ReaderWatch : public QObject, public QAccessible::ActivationObserver {
  Q_OBJECT

 public:
  ReaderWatch() {
    QAccessible::installActivationObserver(this);
    if (QAccessible::isActive()) Listen();
  }
  void accessibilityActiveChanged(bool Active) override {
    if (Active) Listen();
  }

  // Listens on the desktop bridge's own connection to the accessibility bus (Qt names it
  // "a11y"), once that is open; true from then on.
  bool Listen() {
    if (FListening) return true;
    QDBusConnection Bus(QStringLiteral("a11y"));
    if (!Bus.isConnected()) return false;
    FListening = Bus.connect(QString(), QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                             QStringLiteral("EventListenerRegistered"), this,
                             SLOT(ListenerRegistered(QString, QString)));
    return FListening;
  }

 private Q_SLOTS:
  void ListenerRegistered(const QString& Reader, const QString& Event) {
    // "focus:", "object:state-changed:focused" or a family that holds it ("object:", all).
    const QString Kind = Event.toLower();
    const bool OfFocus = Kind.startsWith(QStringLiteral("focus")) ||
                         QStringLiteral("object:state-changed:focused").startsWith(Kind);
    if (!OfFocus || FReaders.contains(Reader)) return;
    FReaders.insert(Reader);
    QMetaObject::invokeMethod(this, [] { TellTheFocusAgain(); }, Qt::QueuedConnection);
  }

 private:
  bool FListening = false;
  QSet<QString> FReaders;
};

namespace {

ReaderWatch* Readers = nullptr;

// Every event reaches the desktop through here. The keyboard's focus arriving on a list of page
// tabs is told as the chosen tab's (which holds it), not as the list's: a reader then speaks
// the page that is open, and hears of one focused object, not of a list without a name first.
// The same holds for the list a drop-down list opens, whose current item holds the focus.
void TellTheDesktop(QAccessibleEvent* Event) {
  QAccessibleInterface* Holder = nullptr;
  if (Event->type() == QAccessible::Focus && QAccessible::isActive()) {
    if (auto* List = dynamic_cast<TabListAccessible*>(Event->accessibleInterface()); List && List->TabHoldsFocus())
      Holder = List->focusChild();
    // An open drop-down list's list: its current item holds the focus, and is told once (Qt
    // tells the item's focus as the list takes the focus, then the list's).
    if (Event->child() < 0 && PopupListOf(Event->object())) {
      if (ItemFocusToldOf == Event->object()) return;
      if (QAccessibleInterface* List = Event->accessibleInterface()) Holder = List->focusChild();
    }
    ItemFocusToldOf = Event->child() >= 0 ? Event->object() : nullptr;
  }
  auto Hand = [](QAccessibleEvent* Told) {
    if (Passed) {
      Passed(Told);
      return;
    }
    // Qt's own delivery runs while no handler is installed; the handlers in force (this one, or
    // one installed after it that handed the event on) are put back after.
    const QAccessible::UpdateHandler InForce = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(Told);
    QAccessible::installUpdateHandler(InForce);
  };
  if (Holder) {
    QAccessibleEvent Focus(Holder, QAccessible::Focus);
    Hand(&Focus);
  } else {
    Hand(Event);
  }
}

}  // namespace

void InstallAccessibility() {
  QAccessible::installFactory(&Factory);
  Passed = QAccessible::installUpdateHandler(&TellTheDesktop);
  if (!Readers) Readers = new ReaderWatch;
}

void NotifyAccessibleName(TControl* Control) {
  if (!QAccessible::isActive() || !Control->Widget()) return;
  QAccessibleEvent E(Control->Widget(), QAccessible::NameChanged);
  QAccessible::updateAccessibility(&E);
}

void NameAfterCaption(TControl* Control) {
  QWidget* W = Control->Widget();
  if (!W || W->isWindow() || !Control->AccessibleName().empty()) return;
  QString Shown;
  if (auto* L = qobject_cast<QLabel*>(W)) Shown = L->text();
  else if (auto* B = qobject_cast<QAbstractButton*>(W)) Shown = B->text();
  else if (auto* G = qobject_cast<QGroupBox*>(W)) Shown = G->title();
  else return;
  // The spaces that pad a caption on the screen are not read: the name is given only where
  // the caption has them, and goes again when a later caption has none.
  Shown = WithoutAccelerator(Shown);
  const QString Spoken = Shown.trimmed();
  if (Spoken != Shown) {
    W->setAccessibleName(Spoken);
    W->setProperty(kTrimmedName, true);
  } else if (W->property(kTrimmedName).toBool()) {
    W->setAccessibleName(QString());
    W->setProperty(kTrimmedName, false);
  }
}

void NotifyAccessibleValue(TControl* Control) {
  Integer Min = 0, Max = 0, Value = 0, Step = 1;
  if (!QAccessible::isActive() || !Control->Widget() || !Control->GetAccessibleValue(Min, Max, Value, Step)) return;
  QAccessibleValueChangeEvent E(Control->Widget(), int(Value));
  QAccessible::updateAccessibility(&E);
}

void NotifyAccessibleTabs(TControl* Control) {
  if (!QAccessible::isActive() || !Control->Widget()) return;
  QAccessibleEvent E(Control->Widget(), QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&E);
  // The tab left and the tab chosen say so themselves; the chosen one takes the focus when the
  // list has it (the keys that changed the page went to it), so a reader speaks the new page.
  // (The desktop bridge turns a tab's selection events into its selected-state changes.)
  auto* List = dynamic_cast<TabListAccessible*>(QAccessible::queryAccessibleInterface(Control->Widget()));
  if (!List) return;
  const int Before = List->ToldTab, Now = List->SelectedTab();
  List->ToldTab = Now;
  if (Before >= 0 && Before != Now && Before < List->childCount()) {
    if (QAccessibleInterface* Left = List->child(Before)) {
      QAccessibleEvent Change(Left, QAccessible::SelectionRemove);
      QAccessible::updateAccessibility(&Change);
    }
  }
  if (Now < 0) return;
  QAccessibleInterface* Chosen = List->child(Now);
  if (!Chosen) return;
  QAccessibleEvent Change(Chosen, QAccessible::SelectionAdd);
  QAccessible::updateAccessibility(&Change);
  if (Control->Widget()->hasFocus()) {
    QAccessibleEvent Focus(Chosen, QAccessible::Focus);
    QAccessible::updateAccessibility(&Focus);
  }
}

void NameFieldsAfterTheirLabels(TWinControl* Root) {
  for (Integer I = 0; I < Root->ControlCount(); ++I) {
    auto* W = dynamic_cast<TWinControl*>(Root->Controls(I));
    if (!W) continue;
    QWidget* Q = W->Widget();
    if (Q && !Q->isWindow() && IsField(Q) &&
        (Q->accessibleName().isEmpty() || Q->property(kGivenName).toBool())) {
      const QString Name = NameFromNeighbours(W);
      Q->setAccessibleName(Name);
      Q->setProperty(kGivenName, !Name.isEmpty());
    }
    NameFieldsAfterTheirLabels(W);
  }
}

}  // namespace clvqt

#include "qt_accessibility.moc"
