/*
 * Puts the standard controls on top of Qt widgets, with the control's fields and caption as the
 * state that is copied into the widget. A change from code usually sets the field first and then
 * the widget, while a signal blocker, flag or counter keeps the widget's signals from being taken
 * for user input. A change by the user runs the other way: a Qt signal or an overridden virtual
 * enters the control through GuardedCall, the field or caption is updated, and then the event
 * fires. The combo box differs in keeping its lines only in the widget.
 */
#include "platform/gui/stdctrls.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QValidator>

#include "platform/gui/application.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/flag_guard.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/qt_graphics_bridge.h"
#include "platform/gui/qt_strings.h"
#include "platform/gui/stdctrls_qt.h"

namespace {

// Holds a counter one higher for the length of a scope. Because it counts, guards may nest: when
// an inner one ends, the count is still above zero for the outer one. A copy would lower the count
// twice, so copying is ruled out.
class CountGuard {
 public:
  explicit CountGuard(Integer& Count) : FCount(Count) { ++FCount; }
  ~CountGuard() { --FCount; }
  CountGuard(const CountGuard&) = delete;
  CountGuard& operator=(const CountGuard&) = delete;

 private:
  Integer& FCount;
};

// Callers test the index before they touch the widget, because a QComboBox passes over a bad index
// quietly, giving empty text or doing nothing. Index 7 in a list of 3 gives "List index out of
// bounds (7)".
[[noreturn]] void ListIndexError(Integer Index) {
  throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

namespace clvqt {

// The result is UTF-8, so its length can differ from the QString's: "é" is one unit there and two
// bytes here. MaxLength, SelStart and SelLength are measured on QStrings and so are not byte
// offsets into the result.
AnsiString AStr(const QString& S) { return S.toUtf8().toStdString(); }

// A QFont carries no colour, so the font's colour has to go into the palette on its own. Does
// nothing when either pointer is null.
void ApplyFontColor(QWidget* Widget, const TFont* Font) {
  if (!Widget || !Font) return;
  QPalette P = Widget->palette();
  const QColor C = ToQColor(Font->Color());
  // The disabled group keeps the style's grey so that disabled text still looks disabled.
  for (QPalette::ColorGroup G : {QPalette::Active, QPalette::Inactive}) {
    // Qt draws labels and captions with WindowText, entry fields with Text and push buttons with
    // ButtonText; setting all three lets one function serve every kind of control here.
    P.setColor(G, QPalette::WindowText, C);
    P.setColor(G, QPalette::Text, C);
    P.setColor(G, QPalette::ButtonText, C);
  }
  Widget->setPalette(P);
}

// Base is the background role of entry fields, where Window would colour only the surroundings.
// The disabled group is left to the style here too.
void ApplyBaseColor(QWidget* Widget, TColor Color) {
  if (!Widget) return;
  QPalette P = Widget->palette();
  for (QPalette::ColorGroup G : {QPalette::Active, QPalette::Inactive}) P.setColor(G, QPalette::Base, ToQColor(Color));
  Widget->setPalette(P);
}

// Draws Thickness nested outlines, each one pixel inside the last, and stops early once the box is
// no more than 2 pixels wide or high. It opens its own painter on the widget, so call it from a
// paintEvent and only after any other painter on that widget has ended.
void PaintFocusRing(QWidget* Widget, const QRect& Box, int Thickness) {
  QPainter P(Widget);
  const QColor Mark = Widget->palette().color(QPalette::Highlight);
  QRect R = Box;
  for (int I = 0; I < Thickness && R.width() > 2 && R.height() > 2; ++I, R.adjust(1, 1, -1, -1)) {
    P.fillRect(R.left(), R.top(), R.width(), 1, Mark);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, Mark);
    // The sides leave out the first and last row, which the top and bottom strips have already
    // filled. In a box 10 high they are 8 high.
    P.fillRect(R.left(), R.top() + 1, 1, R.height() - 2, Mark);
    P.fillRect(R.right(), R.top() + 1, 1, R.height() - 2, Mark);
  }
}

}  // namespace clvqt

using clvqt::AStr;

// A doubled mark gives one "&" and is skipped as a pair, so "Save && &Quit" becomes "Save & Quit"
// and "&&&x" becomes "&x". A single mark at the very end is dropped. Going byte by byte does not
// harm UTF-8, whose multi-byte characters never contain the "&" byte.
AnsiString StripHotkey(const AnsiString& Caption) {
  AnsiString Result;
  Result.reserve(Caption.size());
  for (std::size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] == '&') {
      if (I + 1 < Caption.size() && Caption[I + 1] == '&') {
        Result += '&';
        ++I;
      }
      continue;
    }
    Result += Caption[I];
  }
  return Result;
}

// ---------------------------------------------------------------------------------------------
// TLabel

namespace {
// The cast is unchecked: pass only a TLabel, whose constructor always supplies a QLabel.
QLabel* LabelOf(const TControl* C) { return static_cast<QLabel*>(C->Widget()); }
}  // namespace

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel()) {
  ControlStyle = csClickEvents | csDoubleClicks;
  // Without this Qt guesses the format, and a caption that looks like markup would be rendered
  // instead of shown as written.
  LabelOf(this)->setTextFormat(Qt::PlainText);
  LabelOf(this)->setFocusPolicy(Qt::NoFocus);
  SetBounds(Left(), Top(), 65, 17);
  // The setters return early when the value is unchanged, so the default alignment, background and
  // font colour must be applied to the new widget directly.
  ApplyAlignment();
  ApplyBackground();
  clvqt::ApplyFontColor(Widget(), Font());
  AdjustBounds();
}

TLabel::~TLabel() = default;

void TLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  ApplyAlignment();
}

void TLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  LabelOf(this)->setWordWrap(Value);
  AdjustBounds();
}

void TLabel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  ApplyBackground();
}

void TLabel::ApplyText() {
  // Qt turns "&x" into a mnemonic only for a label with a buddy; the marks are taken out here so
  // that they do not show.
  LabelOf(this)->setText(QStr(StripHotkey(Caption())));
  AdjustBounds();
}

void TLabel::ApplyAlignment() {
  Qt::Alignment A = Qt::AlignTop;
  switch (FAlignment) {
    case taLeftJustify: A |= Qt::AlignLeft; break;
    case taRightJustify: A |= Qt::AlignRight; break;
    case taCenter: A |= Qt::AlignHCenter; break;
  }
  LabelOf(this)->setAlignment(A);
}

void TLabel::ApplyBackground() {
  QLabel* L = LabelOf(this);
  L->setAutoFillBackground(!FTransparent);
  QPalette P = L->palette();
  P.setColor(QPalette::Window, ToQColor(Color()));
  L->setPalette(P);
}

// Without word wrap both sizes come from the text. With it the width is the caller's and only the
// height follows, so a narrower label grows taller. This has to run again after anything that
// alters the text's extent: caption, font or wrapping.
void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  QLabel* L = LabelOf(this);
  const QSize Hint = L->sizeHint();
  Integer W = Hint.width();
  Integer H = Hint.height();
  if (FWordWrap) {
    W = Width();
    H = L->heightForWidth(W);
    // heightForWidth gives -1 when the widget has no height that depends on its width.
    if (H < 0) H = Hint.height();
  }
  Integer NewLeft = Left();
  // A right-aligned label grows to the left, keeping its right edge where it was.
  if (FAlignment == taRightJustify && !FWordWrap) NewLeft = Left() + Width() - W;
  SetBounds(NewLeft, Top(), W, H);
}

// The widget gets its text and its new size first, so the inherited handling already meets the
// label at its final bounds.
void TLabel::TextChanged() {
  ApplyText();
  TControl::TextChanged();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
  AdjustBounds();
}

void TLabel::ColorChanged() {
  ApplyBackground();
  TControl::ColorChanged();
}

// ---------------------------------------------------------------------------------------------
// TButton

namespace {

// The style draws a default button's dark frame whether or not it has the focus, so the focus
// on it would not show at all; every push button therefore wears a ring of the focus colour
// inside its frame while it has the focus, the default one and the others alike.
class PushButtonWidget : public QPushButton {
 protected:
  // The ring goes on after the base class has painted, otherwise the button's own face would cover
  // it. The 2 pixel inset keeps it inside the frame.
  void paintEvent(QPaintEvent* E) override {
    QPushButton::paintEvent(E);
    if (hasFocus()) clvqt::PaintFocusRing(this, rect().adjusted(2, 2, -2, -2), 1);
  }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TButton(AOwner, new PushButtonWidget()) {}

// AWidget must be a QPushButton or derived from it: Init, SetDefault and TextChanged cast to that
// type without a check.
TButton::TButton(TComponent* AOwner, QWidget* AWidget) : TWinControl(AOwner, AWidget) { Init(); }

void TButton::Init() {
  // The push button reports its own clicks (mouse, space bar); pressing and releasing is not
  // counted a second time.
  ControlStyle = csDoubleClicks;
  auto* B = static_cast<QPushButton*>(Widget());
  // With auto-default on, Qt makes a focused button in a dialog the default one by itself, which
  // would leave the widget out of step with FDefault.
  B->setAutoDefault(false);
  QObject::connect(B, &QPushButton::clicked, [this] { GuardedCall(this, [this] { Click(); }); });
  SetTabStop(true);
  SetBounds(Left(), Top(), 75, 25);
}

TButton::~TButton() = default;

void TButton::SetDefault(bool Value) {
  FDefault = Value;
  static_cast<QPushButton*>(Widget())->setDefault(Value);
}

// The form gets the result before the inherited Click runs the handler, so a handler finds it
// already set and can still put another in its place. A ModalResult of 0 means none, and the form
// is then left alone.
void TButton::Click() {
  if (FModalResult != 0) {
    if (TCustomForm* F = GetParentForm()) F->SetModalResult(FModalResult);
  }
  TWinControl::Click();
}

// The key can arrive while another control has the focus, so a disabled or hidden button has to
// turn it down here.
void TButton::DialogKeyClick() {
  if (Enabled() && Visible()) Click();
}

void TButton::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

// The "&" marks stay in the caption, unlike in TLabel: Qt itself reads "&x" on a button as a
// mnemonic and "&&" as a plain "&".
void TButton::TextChanged() {
  static_cast<QPushButton*>(Widget())->setText(QStr(Caption()));
  TWinControl::TextChanged();
}

// ---------------------------------------------------------------------------------------------
// TCustomEdit

// Keeps typing and pasting within MaxLength without ever cutting text that is already there.
struct EditAccess {
  // Runs before QLineEdit accepts an edit. With MaxLength 5 and "abcd", pasting "XYZ" after "ab"
  // offers "abXYZcd" with Pos 5: two are too many, so the two before the caret go, leaving "abXcd"
  // with the caret at 3. Text being written from code is accepted at any length.
  static QValidator::State Validate(TCustomEdit* Edit, QString& Input, int& Pos) {
    if (Edit->FWritingWidget || Edit->FMaxLength <= 0) return QValidator::Acceptable;
    const QString Old = QStr(Edit->Text());
    // Text already longer than MaxLength raises the limit to its own length, so it can still be
    // shortened or have parts replaced, but cannot grow.
    const int Limit = std::max<int>(Edit->FMaxLength, static_cast<int>(Old.size()));
    if (Input.size() <= Limit) return QValidator::Acceptable;
    // The new characters end at the caret: drop as many of them as do not fit, as a paste that
    // is too long is cut.
    const int Excess = static_cast<int>(Input.size()) - Limit;
    const int Start = Pos - Excess;
    if (Start < 0) return QValidator::Invalid;
    QString Cut = Input;
    Cut.remove(Start, Excess);
    // Nothing of the new input fitted, as when "d" is typed after a full "abc". Invalid makes the
    // widget refuse the edit, so no change is reported.
    if (Cut == Old) return QValidator::Invalid;
    Input = Cut;
    Pos = Start;
    return QValidator::Acceptable;
  }
};

namespace {

class EditLengthValidator : public QValidator {
 public:
  EditLengthValidator(TCustomEdit* Edit, QObject* Parent) : QValidator(Parent), FEdit(Edit) {}
  State validate(QString& Input, int& Pos) const override { return EditAccess::Validate(FEdit, Input, Pos); }

 private:
  TCustomEdit* FEdit;
};

}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner, QLineEdit* AEdit) : TWinControl(AOwner, AEdit) {
  // Qt's own limit cuts text set from code; the validator above takes its place.
  AEdit->setMaxLength(std::numeric_limits<int>::max());
  // The widget is the validator's parent and frees it. The validator keeps a plain pointer to this
  // control, which is why the destructor takes it off the widget.
  AEdit->setValidator(new EditLengthValidator(this, AEdit));
  // The insert, del and undo calls in WndProc also raise this signal, so clipboard commands reach
  // OnChange by the same path as typing.
  QObject::connect(AEdit, &QLineEdit::textChanged, [this](const QString&) {
    if (FWritingWidget) return;
    GuardedCall(this, [this] { TextEditedByUser(); });
  });
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(Left(), Top(), 121, 21);
}

TCustomEdit::~TCustomEdit() {
  // The widget outlives this part of the control; it must not call back into it.
  if (QLineEdit* E = Edit()) {
    QObject::disconnect(E, &QLineEdit::textChanged, nullptr, nullptr);
    E->setValidator(nullptr);
  }
}

QLineEdit* TCustomEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }

void TCustomEdit::TextEditedByUser() {
  // The caption mirrors the widget; TextChanged then finds nothing to write and fires OnChange.
  TControl::SetCaption(AStr(Edit()->text()));
}

// Serves both directions. Text set from code differs from the widget's and is written to it; text
// that came from the widget is already equal. Skipping the write then matters, because it would
// throw the caret back to the start after every typed character.
void TCustomEdit::TextChanged() {
  QLineEdit* E = Edit();
  const QString Want = QStr(Caption());
  if (E->text() != Want) {
    FlagGuard Writing(FWritingWidget);
    E->setText(Want);
    E->setCursorPosition(0);
  }
  TWinControl::TextChanged();
  Change();
}

void TCustomEdit::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

void TCustomEdit::ColorChanged() {
  TWinControl::ColorChanged();
  clvqt::ApplyBaseColor(Widget(), Color());
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// A negative value counts as 0, no limit. Lowering the limit leaves the present text alone, since
// only the validator reads it.
void TCustomEdit::SetMaxLength(Integer Value) { FMaxLength = std::max<Integer>(Value, 0); }

void TCustomEdit::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Edit()->setReadOnly(Value);
}

// Qt reports a selection start of -1 when nothing is selected, so the caret position is used in
// that case.
Integer TCustomEdit::SelStart() const {
  QLineEdit* E = Edit();
  return E->hasSelectedText() ? E->selectionStart() : E->cursorPosition();
}

void TCustomEdit::SetSelStart(Integer Value) {
  Edit()->deselect();
  Edit()->setCursorPosition(std::max<Integer>(Value, 0));
}

Integer TCustomEdit::SelLength() const { return static_cast<Integer>(Edit()->selectedText().size()); }

// The length is measured from SelStart and cut to what follows it: in a text of 5 with SelStart 3,
// a value of 10 selects 2. Zero or less drops the selection and leaves the caret where the
// selection began.
void TCustomEdit::SetSelLength(Integer Value) {
  const Integer Start = SelStart();
  const Integer Len = static_cast<Integer>(Edit()->text().size());
  Value = std::clamp<Integer>(Value, 0, std::max<Integer>(Len - Start, 0));
  if (Value == 0)
    SetSelStart(Start);
  else
    Edit()->setSelection(Start, Value);
}

AnsiString TCustomEdit::SelText() const { return AStr(Edit()->selectedText()); }

void TCustomEdit::SetSelText(const AnsiString& Value) {
  {
    // The flag lets the inserted text past MaxLength and keeps textChanged from reporting it. The
    // SetCaption below then passes on the finished text once; without the flag the signal would
    // pass it on as well.
    FlagGuard Writing(FWritingWidget);
    Edit()->insert(QStr(Value));
  }
  TControl::SetCaption(AStr(Edit()->text()));
}

void TCustomEdit::SelectAll() { Edit()->selectAll(); }

// Edits are made on the widget, and the textChanged connection carries them to the caption and
// OnChange. The clipboard commands go on to the inherited WndProc even when they did nothing;
// WM_UNDO ends here with a result of 1, even for a read-only edit.
void TCustomEdit::WndProc(TMessage& Message) {
  QLineEdit* E = Edit();
  switch (Message.Msg) {
    case WM_COPY:
    case WM_CUT:
    case WM_CLEAR:
      if (!E->hasSelectedText() || (FReadOnly && Message.Msg != WM_COPY)) break;
      if (Message.Msg != WM_CLEAR) Clipboard()->SetAsText(AStr(E->selectedText()));
      if (Message.Msg != WM_COPY) E->del();
      break;
    case WM_PASTE: {
      if (FReadOnly || !Clipboard()->HasFormat(CF_TEXT)) break;
      // The resize below is given npos when there is no line break, and the smaller of the two
      // values then keeps the whole text.
      AnsiString Text = Clipboard()->AsText();
      // One line holds no line break: the first line is what is pasted.
      Text.resize(std::min(Text.find_first_of("\r\n"), Text.size()));
      // Through the widget's own editing, so the length limit and the undo step apply.
      E->insert(QStr(Text));
      break;
    }
    case WM_UNDO:
      if (!FReadOnly) E->undo();
      Message.Result = 1;
      return;
    default: break;
  }
  TWinControl::WndProc(Message);
}

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner, new QLineEdit()) {}

// ---------------------------------------------------------------------------------------------
// TCheckBox

namespace {

class CheckBoxWidget : public QCheckBox {
 public:
  // The owner is still being constructed when this runs, so the pointer may be stored here but not
  // used.
  explicit CheckBoxWidget(TCheckBox* Owner) : FOwner(Owner) {}

 protected:
  // A click asks the control, which decides the next state and fires OnClick.
  void nextCheckState() override { GuardedCall(FOwner, [this] { FOwner->Toggle(); }); }
  // The whole control answers clicks, not only the box and the caption's text.
  bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }

 private:
  TCheckBox* FOwner;
};

Qt::CheckState ToQt(TCheckBoxState S) {
  switch (S) {
    case cbChecked: return Qt::Checked;
    case cbGrayed: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, new CheckBoxWidget(this)) {
  ControlStyle = csDoubleClicks;
  SetTabStop(true);
  SetBounds(Left(), Top(), 97, 17);
}

TCheckBox::~TCheckBox() = default;

// The early return is what limits OnClick to real changes. FState is set before the widget and
// before Click, so a handler reads the new state, and the blocker keeps the widget silent
// meanwhile.
void TCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  {
    auto* B = static_cast<QCheckBox*>(Widget());
    QSignalBlocker Block(B);
    if (Value == cbGrayed) B->setTristate(true);
    B->setCheckState(ToQt(Value));
  }
  Click();
}

void TCheckBox::SetAllowGrayed(bool Value) {
  FAllowGrayed = Value;
  // Turning AllowGrayed off does not change a grayed State, so the widget must stay tristate for
  // as long as it has to show one. The next click then goes to checked.
  static_cast<QCheckBox*>(Widget())->setTristate(Value || FState == cbGrayed);
}

void TCheckBox::SetAlignment(TLeftRight Value) {
  FAlignment = Value;
  // A right-to-left layout is how Qt puts the caption on the left of the box.
  Widget()->setLayoutDirection(Value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCheckBox::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

void TCheckBox::TextChanged() {
  static_cast<QCheckBox*>(Widget())->setText(QStr(Caption()));
  TWinControl::TextChanged();
}

// ---------------------------------------------------------------------------------------------
// TRadioButton

namespace {

class RadioButtonWidget : public QRadioButton {
 public:
  explicit RadioButtonWidget(TRadioButton* Owner) : FOwner(Owner) {
    // Qt's own exclusion would uncheck sibling widgets without their FChecked and tab stops
    // following. TurnSiblingsOff does that work instead.
    setAutoExclusive(false);
    // Screen readers still learn it is a radio button.
    setProperty("clvRadioButton", true);
  }

 protected:
  // A click always asks for true, so clicking the checked button ends at the early return in
  // SetChecked and it stays checked.
  void nextCheckState() override { GuardedCall(FOwner, [this] { FOwner->SetChecked(true); }); }
  bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }

 private:
  TRadioButton* FOwner;
};

}  // namespace

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner, new RadioButtonWidget(this)) {
  ControlStyle = csDoubleClicks;
  SetBounds(Left(), Top(), 113, 17);
  // Only the checked button of a group is reached with Tab; the arrows move within the group.
  SetTabStop(false);
}

TRadioButton::~TRadioButton() = default;

// When B is checked while A is on, B is marked first, A is switched off and loses its tab stop,
// and only then does B fire OnClick, so the handler finds one button checked. The calls on
// siblings pass false and never enter the last branch, which ends the recursion.
void TRadioButton::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  {
    QSignalBlocker Block(Widget());
    static_cast<QRadioButton*>(Widget())->setChecked(Value);
  }
  SetTabStop(Value);
  if (Value) {
    TurnSiblingsOff();
    Click();
  }
}

// Looks at direct children of the same parent only; radio buttons in a group box of their own form
// a separate group. Without a parent there is nothing to switch off.
void TRadioButton::TurnSiblingsOff() {
  if (!Parent()) return;
  for (Integer I = 0; I < Parent()->ControlCount(); ++I) {
    auto* R = dynamic_cast<TRadioButton*>(Parent()->Controls(I));
    if (R && R != this) R->SetChecked(false);
  }
}

void TRadioButton::SetAlignment(TLeftRight Value) {
  FAlignment = Value;
  Widget()->setLayoutDirection(Value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TRadioButton::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

void TRadioButton::TextChanged() {
  static_cast<QRadioButton*>(Widget())->setText(QStr(Caption()));
  TWinControl::TextChanged();
}

void TRadioButton::KeyDown(Word& Key, TShiftState Shift) {
  // The inherited handling comes first and gets Key by reference, so if it sets Key to 0 the arrow
  // no longer moves anything.
  TWinControl::KeyDown(Key, Shift);
  if (!Parent()) return;
  int Step = 0;
  if (Key == VK_DOWN || Key == VK_RIGHT) Step = 1;
  if (Key == VK_UP || Key == VK_LEFT) Step = -1;
  if (Step == 0) return;
  // Only buttons that can take the focus are stepped through, so disabled or hidden ones are
  // passed over. With fewer than two of them the key is left unused.
  std::vector<TRadioButton*> Group;
  for (Integer I = 0; I < Parent()->ControlCount(); ++I)
    if (auto* R = dynamic_cast<TRadioButton*>(Parent()->Controls(I)); R && R->CanFocus()) Group.push_back(R);
  auto It = std::find(Group.begin(), Group.end(), this);
  if (Group.size() < 2 || It == Group.end()) return;
  const auto N = static_cast<std::ptrdiff_t>(Group.size());
  // Adding N keeps the left side of % from going negative. With three buttons, up from the first
  // gives (0 - 1 + 3) % 3 = 2, the last; down from the last gives (2 + 1 + 3) % 3 = 0.
  const std::ptrdiff_t Next = ((It - Group.begin()) + Step + N) % N;
  Key = 0;
  // The focus moves before the check, so the OnClick fired by SetChecked runs after the new button
  // has been given the focus.
  Group[static_cast<std::size_t>(Next)]->SetFocus();
  Group[static_cast<std::size_t>(Next)]->SetChecked(true);
}

// ---------------------------------------------------------------------------------------------
// TComboBox

// The lines of a combo box, kept in the widget itself.
class TComboBoxStrings : public TStrings {
 public:
  explicit TComboBoxStrings(TComboBox* Combo) : FCombo(Combo) {}

  void Insert(Integer Index, const AnsiString& S) override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index > C->count()) ListIndexError(Index);
    CountGuard Code(FCombo->FCodeChange);
    const int Before = C->currentIndex();
    C->insertItem(Index, QStr(S));
    // Qt selects the first line added to an empty list; the framework leaves the list unselected.
    if (Before < 0) C->setCurrentIndex(-1);
    FCombo->FLastIndex = C->currentIndex();
  }

  void Delete(Integer Index) override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index >= C->count()) ListIndexError(Index);
    CountGuard Code(FCombo->FCodeChange);
    const int Before = C->currentIndex();
    C->removeItem(Index);
    // Qt would move the selection to a neighbouring line when the selected one is removed; here
    // the list becomes unselected. Removing a line above the selected one only lowers its index.
    if (Before == Index) C->setCurrentIndex(-1);
    FCombo->FLastIndex = C->currentIndex();
  }

  void Clear() override {
    CountGuard Code(FCombo->FCodeChange);
    FCombo->Combo()->clear();
    FCombo->FLastIndex = -1;
  }

 protected:
  AnsiString Get(Integer Index) const override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index >= C->count()) ListIndexError(Index);
    return AStr(C->itemText(Index));
  }

  Integer GetCount() const override { return FCombo->Combo()->count(); }

  // The pointer is kept as a number in the item's user data, and a line without one gives null.
  // The list does not own the object: removing the line leaves the object alive.
  TObject* GetObject(Integer Index) const override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index >= C->count()) ListIndexError(Index);
    return reinterpret_cast<TObject*>(C->itemData(Index).value<quintptr>());
  }

  void Put(Integer Index, const AnsiString& S) override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index >= C->count()) ListIndexError(Index);
    CountGuard Code(FCombo->FCodeChange);
    C->setItemText(Index, QStr(S));
  }

  void PutObject(Integer Index, TObject* AObject) override {
    QComboBox* C = FCombo->Combo();
    if (Index < 0 || Index >= C->count()) ListIndexError(Index);
    C->setItemData(Index, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(AObject)));
  }

 private:
  TComboBox* FCombo;
};

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner, new QComboBox()) {
  ControlStyle = csDoubleClicks;
  // The strings object works through Combo(), so it can be made only once the base class holds the
  // widget.
  FItems = std::make_unique<TComboBoxStrings>(this);
  QComboBox* C = Combo();
  C->setMaxVisibleItems(FDropDownCount);
  QObject::connect(C, &QComboBox::currentIndexChanged, [this](int Index) {
    if (FCodeChange > 0) return;
    GuardedCall(this, [this, Index] { SelectedByUser(Index); });
  });
  SetStyle(csDropDown);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(Left(), Top(), 145, 21);
}

TComboBox::~TComboBox() {
  // The widget goes with the control; the lines must not be reached through it any more.
  if (Widget()) QObject::disconnect(Widget(), nullptr, Widget(), nullptr);
}

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TComboBox::SetStyle(TComboBoxStyle Value) {
  FStyle = Value;
  QComboBox* C = Combo();
  CountGuard Code(FCodeChange);
  // csSimple is treated like csDropDown: both get an edit field.
  const bool Editable = Value != csDropDownList;
  if (C->isEditable() != Editable) C->setEditable(Editable);
  if (Editable) {
    // By default Qt would add typed text to the lines on Enter and complete it while typing; both
    // are switched off so that the lines change only through Items.
    C->setInsertPolicy(QComboBox::NoInsert);
    C->setCompleter(nullptr);
    // Qt makes a new edit field each time the combo box becomes editable.
    QLineEdit* E = C->lineEdit();
    // The property marks a field that is already connected. Without it a second SetStyle would
    // connect again, and each keystroke would fire OnChange twice.
    if (!E->property("clvTyping").isValid()) {
      E->setProperty("clvTyping", true);
      QObject::connect(E, &QLineEdit::textEdited, [this](const QString&) {
        if (FCodeChange > 0) return;
        GuardedCall(this, [this] { EditedByUser(); });
      });
    }
  }
}

void TComboBox::SetItems(TStrings* Value) {
  if (Value) FItems->Assign(Value);
}

// The widget keeps its index while the user types over the selected line. With "Green" selected at
// 1 and "Gre" in the field, Qt still says 1, and the text comparison turns that into -1.
Integer TComboBox::ItemIndex() const {
  QComboBox* C = Combo();
  const int I = C->currentIndex();
  if (I >= 0 && C->isEditable() && C->currentText() != C->itemText(I)) return -1;
  return I;
}

// An index out of range clears the selection instead of raising an error. The edit text is written
// too, so that text typed over the selected line is replaced even when Value is already the
// widget's index.
void TComboBox::SetItemIndex(Integer Value) {
  QComboBox* C = Combo();
  if (Value < -1 || Value >= C->count()) Value = -1;
  CountGuard Code(FCodeChange);
  C->setCurrentIndex(Value);
  if (C->isEditable()) C->setEditText(Value >= 0 ? C->itemText(Value) : QString());
  FLastIndex = Value;
  TControl::SetCaption(Text());
}

AnsiString TComboBox::Text() const { return AStr(Combo()->currentText()); }

// The caption is taken from the widget afterwards, not from Value, because a list without an edit
// field keeps its old selection when no line matches.
void TComboBox::SetText(const AnsiString& Value) {
  QComboBox* C = Combo();
  if (C->isEditable()) {
    CountGuard Code(FCodeChange);
    C->setEditText(QStr(Value));
  } else {
    const Integer I = FItems->IndexOf(Value);
    if (I >= 0) SetItemIndex(I);
  }
  TControl::SetCaption(Text());
}

void TComboBox::SetDropDownCount(Integer Value) {
  FDropDownCount = std::max<Integer>(Value, 1);
  Combo()->setMaxVisibleItems(FDropDownCount);
}

void TComboBox::Clear() {
  FItems->Clear();
  SetText("");
}

// FLastIndex is kept up to date by every change from code, so an index equal to it is no new
// selection. The caption is set first, so the handlers read the new text.
void TComboBox::SelectedByUser(int Index) {
  if (Index == FLastIndex) return;
  FLastIndex = Index;
  TControl::SetCaption(Text());
  Click();
  Select();
}

void TComboBox::EditedByUser() {
  TControl::SetCaption(Text());
  Change();
}

void TComboBox::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

void TComboBox::ColorChanged() {
  TWinControl::ColorChanged();
  clvqt::ApplyBaseColor(Widget(), Color());
}

void TComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TComboBox::Select() {
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

// ---------------------------------------------------------------------------------------------
// TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, new QGroupBox()) {
  SetBounds(Left(), Top(), 185, 105);
}

void TGroupBox::FontChanged() {
  TWinControl::FontChanged();
  clvqt::ApplyFontColor(Widget(), Font());
}

void TGroupBox::TextChanged() {
  static_cast<QGroupBox*>(Widget())->setTitle(QStr(Caption()));
  TWinControl::TextChanged();
}

// ---------------------------------------------------------------------------------------------
// TScrollBar

struct ScrollBarAccess {
  // Takes actionTriggered, which Qt sends after moving the slider position but before the value
  // changes. Moved takes the valueChanged that follows; this order puts OnScroll ahead of
  // OnChange.
  static void Action(TScrollBar* S, int A) { S->ActionByUser(A); }
  static void Moved(TScrollBar* S, int Value) {
    if (S->FCodeChange || Value == S->FPosition) return;
    S->FPosition = Value;
    S->Change();
  }
};

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner, new QScrollBar(Qt::Horizontal)) {
  ControlStyle = csDoubleClicks;
  auto* B = static_cast<QScrollBar*>(Widget());
  QObject::connect(B, &QAbstractSlider::actionTriggered,
                   [this](int A) { GuardedCall(this, [this, A] { ScrollBarAccess::Action(this, A); }); });
  QObject::connect(B, &QAbstractSlider::valueChanged,
                   [this](int V) { GuardedCall(this, [this, V] { ScrollBarAccess::Moved(this, V); }); });
  SetTabStop(true);
  ApplyRange();
  SetBounds(Left(), Top(), 121, 17);
}

TScrollBar::~TScrollBar() {
  // The lambdas were connected without a context object, so Qt counts the widget itself as their
  // receiver; naming it as both ends is what removes them.
  if (Widget()) QObject::disconnect(Widget(), nullptr, Widget(), nullptr);
}

// The position is the first unit of the visible page, so Max 100 with PageSize 10 ends at 91,
// where the page covers 91 to 100. The result never falls below Min, which keeps the widget's
// range from being reversed.
Integer TScrollBar::LastPosition() const {
  return std::max(FMin, FPageSize > 0 ? FMax - FPageSize + 1 : FMax);
}

// The range goes in before the value, since Qt clamps a value to the range it has at that moment.
// The flag hides the valueChanged that either step may raise, so OnChange is left to the callers.
void TScrollBar::ApplyRange() {
  auto* B = static_cast<QScrollBar*>(Widget());
  FlagGuard Code(FCodeChange);
  B->setRange(FMin, LastPosition());
  B->setSingleStep(FSmallChange);
  B->setPageStep(FPageSize > 0 ? FPageSize : FLargeChange);
  B->setValue(FPosition);
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  static_cast<QScrollBar*>(Widget())->setOrientation(Value == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Width and height change places: the default 121 by 17 bar becomes 17 by 121.
  SetBounds(Left(), Top(), Height(), Width());
}

// The checks come before any field is written, so a refused call changes nothing. A position
// outside the new range is clamped without an error: 95 with Max 100 and PageSize 10 becomes 91.
// OnChange fires only if the position really moved, and after all three values are stored.
void TScrollBar::SetParams(Integer APosition, Integer AMin, Integer AMax) {
  if (AMax < AMin || AMax < FPageSize) throw EInvalidOperation("Scroll bar property out of range");
  const Integer Last = std::max(AMin, FPageSize > 0 ? AMax - FPageSize + 1 : AMax);
  APosition = std::clamp(APosition, AMin, Last);
  const bool Changed = APosition != FPosition;
  FMin = AMin;
  FMax = AMax;
  FPosition = APosition;
  ApplyRange();
  if (Changed) Change();
}

void TScrollBar::SetPageSize(Integer Value) {
  if (Value < 0 || Value > FMax - FMin + 1) throw EInvalidOperation("Scroll bar property out of range");
  // Stored before SetParams, which works out the last position from it. A larger page can
  // therefore pull Position back and fire OnChange: at 100 in 0 to 100, a page of 10 moves it to
  // 91.
  FPageSize = Value;
  SetParams(FPosition, FMin, FMax);
  ApplyRange();
}

void TScrollBar::SetSmallChange(Integer Value) {
  FSmallChange = Value;
  ApplyRange();
}

void TScrollBar::SetLargeChange(Integer Value) {
  FLargeChange = Value;
  ApplyRange();
}

// Decides where a user's action leads before Qt commits it. FPosition is still the old position
// here: at 20 with LargeChange 25, a page down proposes 45 whatever the thumb size. The slider
// position set at the end is the one Qt then takes as its value.
void TScrollBar::ActionByUser(int A) {
  auto* B = static_cast<QScrollBar*>(Widget());
  TScrollCode Code = scPosition;
  Integer Pos = B->sliderPosition();
  switch (A) {
    case QAbstractSlider::SliderSingleStepAdd: Code = scLineDown; break;
    case QAbstractSlider::SliderSingleStepSub: Code = scLineUp; break;
    // Qt pages by the thumb size; the framework by LargeChange.
    case QAbstractSlider::SliderPageStepAdd: Code = scPageDown; Pos = FPosition + FLargeChange; break;
    case QAbstractSlider::SliderPageStepSub: Code = scPageUp; Pos = FPosition - FLargeChange; break;
    case QAbstractSlider::SliderToMinimum: Code = scTop; break;
    case QAbstractSlider::SliderToMaximum: Code = scBottom; break;
    case QAbstractSlider::SliderMove: Code = scTrack; break;
    default: return;
  }
  Pos = std::clamp(Pos, FMin, LastPosition());
  Scroll(Code, Pos);
  // OnScroll may have put any number in Pos or changed the range, so it is clamped again. If the
  // handler puts back the old position, the value does not change and OnChange stays silent.
  Pos = std::clamp(Pos, FMin, LastPosition());
  B->setSliderPosition(Pos);
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, Integer& ScrollPos) {
  if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}
