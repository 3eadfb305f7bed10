/*
 * Drives the controls with simulated keys, clicks and window messages, and checks the text, state,
 * pixels and event order that come out. Most tests run on a fixture that shows a form, places
 * form-owned controls on it and collects what the handlers report in one log of strings, which is
 * compared as a whole so that order, repeats and missing events all count. The modal dialog test
 * and the picture rectangle test work without that form.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_simulation.h"
#include "platform/gui/spin.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/timers.h"
#include "tests/support/scripted_services.h"

namespace {

using Log = std::vector<AnsiString>;

// A shown, active form that the controls of one test sit on.
struct ControlsFixture : ::testing::Test {
  // The form is shown before a test adds its controls, so focus, clicks and screen pixels work
  // from the first line of the test body.
  void SetUp() override {
    Form = new TForm(nullptr);
    Form->SetBounds(50, 50, 500, 400);
    ShowActive(Form);
  }
  // Frees every control the form still owns. The locals of the test body are already gone by now,
  // so a handler that captured one by reference must not run during this delete.
  void TearDown() override { delete Form; }

  template <class T>
  T* Make(Integer Left, Integer Top, TWinControl* Parent = nullptr) {
    // The form is the owner even when another parent is given, so tests never delete what they get
    // from here. Left and Top count from the parent.
    auto* C = new T(Form);
    C->SetParent(Parent ? Parent : Form);
    C->SetLeft(Left);
    C->SetTop(Top);
    return C;
  }

  // The text is captured by value because callers pass temporaries; the log belongs to the fixture
  // and outlives the form.
  TNotifyEvent Note(const AnsiString& What) {
    return [this, What](TObject*) { L.push_back(What); };
  }

  TForm* Form = nullptr;
  Log L;
};

// The program's digit filter on its number fields: digits and backspace pass, the rest is dropped.
void DigitsOnly(TObject*, char& Key) {
  // Key is a reference, and setting it to 0 is what tells the control to drop the character.
  // Backspace has to pass because it arrives here as a character too.
  if (!((Key >= '0' && Key <= '9') || Key == '\b')) Key = 0;
}

// ---------------------------------------------------------------------------------------------
// Edit

TEST_F(ControlsFixture, EditEventsComeInOrderAndTheKeyFilterDropsKeys) {
  auto* Edit = Make<TEdit>(10, 10);
  // Key down and key up carry key codes, not characters: '4' is 52, and a small x reports 88, the
  // code of the X key.
  Edit->OnKeyDown = [&](TObject*, Word& K, TShiftState) { L.push_back("down " + std::to_string(K)); };
  Edit->OnKeyPress = [&](TObject* S, char& K) {
    // Logged before the filter runs, so a dropped key still leaves its "press" entry.
    L.push_back(AnsiString("press ") + K);
    DigitsOnly(S, K);
  };
  Edit->OnChange = [&](TObject*) { L.push_back("change " + Edit->Text()); };
  Edit->OnKeyUp = [&](TObject*, Word& K, TShiftState) { L.push_back("up " + std::to_string(K)); };

  // The x leaves no "change" entry: the filter has zeroed it before the text could change.
  SimulateTyping(Edit, "4x");
  EXPECT_EQ(L, (Log{"down 52", "press 4", "change 4", "up 52", "down 88", "press x", "up 88"}));
  EXPECT_EQ(Edit->Text(), "4");

  // Starting from "4", the 2 gives "42", the a and the space are dropped, the 7 gives "427" and
  // backspace takes the 7 away again.
  SimulateTyping(Edit, "2a 7");
  SimulateKey(Edit, VK_BACK, 0, '\b');
  EXPECT_EQ(Edit->Text(), "42");
}

TEST_F(ControlsFixture, EditOnChangeFiresForTextSetFromCodeOnlyWhenItChanges) {
  auto* Edit = Make<TEdit>(10, 10);
  int Changes = 0;
  Edit->OnChange = [&](TObject*) { ++Changes; };
  Edit->SetText("10");
  // The same text again is no change, so the count stays at 1.
  Edit->SetText("10");
  EXPECT_EQ(Changes, 1);
  Edit->Clear();
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Edit->Text(), "");
  // A handler that rewrites the field (as the exit handlers do) sees its own change once.
  Edit->OnChange = [&](TObject*) {
    // The typed "0" raises the count to 3; setting "10" runs this handler again inside itself and
    // raises it to 4. The nested run finds "10", not "0", and that ends the recursion.
    ++Changes;
    if (Edit->Text() == "0") Edit->SetText("10");
  };
  SimulateTyping(Edit, "0");
  EXPECT_EQ(Edit->Text(), "10");
  EXPECT_EQ(Changes, 4);
}

TEST_F(ControlsFixture, EditMaxLengthLimitsTypingButNeverCutsText) {
  auto* Edit = Make<TEdit>(10, 10);
  Edit->SetText("123456");
  Edit->SetMaxLength(3);
  EXPECT_EQ(Edit->Text(), "123456");
  // With the caret at the end of six characters and a limit of 3, there is no room for the 7.
  Edit->SetSelStart(6);
  SimulateTyping(Edit, "7");
  EXPECT_EQ(Edit->Text(), "123456");

  // The first typed character replaces the selection, which makes room: "9", "98", "987", and then
  // the 6 is refused.
  Edit->SelectAll();
  SimulateTyping(Edit, "9876");
  EXPECT_EQ(Edit->Text(), "987");

  // Raising the limit at run time lets typing go on; code is never limited.
  Edit->SetMaxLength(5);
  // "987" has room for two more characters, so 5 and 4 go in and 3 is refused.
  SimulateTyping(Edit, "543");
  EXPECT_EQ(Edit->Text(), "98754");
  Edit->SetText("abcdefgh");
  EXPECT_EQ(Edit->Text(), "abcdefgh");
  // A limit of 0 means no limit. Only the length is checked, 8 + 1, so the caret position after
  // SetText does not matter.
  Edit->SetMaxLength(0);
  SimulateTyping(Edit, "x");
  EXPECT_EQ(Edit->Text().size(), 9u);
}

TEST_F(ControlsFixture, EditSelection) {
  auto* Edit = Make<TEdit>(10, 10);
  Edit->SetText("abcdef");
  Edit->SetSelStart(2);
  Edit->SetSelLength(3);
  EXPECT_EQ(Edit->SelStart(), 2);
  EXPECT_EQ(Edit->SelText(), "cde");
  // Replaces "cde" and leaves the caret behind the X, at position 3.
  Edit->SetSelText("X");
  EXPECT_EQ(Edit->Text(), "abXf");
  // From position 3 of "abXf" only the f is left to select, so a length of 100 is cut to 1.
  Edit->SetSelLength(100);
  EXPECT_EQ(Edit->SelLength(), 1);
}

// The clipboard commands sent to an edit's window: cut, copy, paste and clear work on the
// selection, a paste takes the first line and respects MaxLength, undo takes back the last
// change, a read-only edit only copies; and a message sent from a worker thread is handled on
// the main thread.
TEST_F(ControlsFixture, EditTakesTheClipboardMessages) {
  // Takes the place of the system clipboard for this test, which can then read and set the
  // clipboard bytes directly.
  testsupport::ScriptedServices Services;
  auto ClipText = [&] {
    const std::vector<Byte>& T = Services.ClipboardData[CF_TEXT];
    return AnsiString(T.begin(), T.end());
  };
  auto* Edit = Make<TEdit>(10, 10);
  Edit->SetText("abcdef");
  // Assigned after the first SetText, so the log starts empty and holds only what the messages
  // cause.
  Edit->OnChange = Note("change");
  Edit->SetSelStart(1);
  Edit->SetSelLength(2);
  SendMessage(Edit, WM_COPY);
  EXPECT_EQ(ClipText(), "bc");
  EXPECT_TRUE(L.empty());
  SendMessage(Edit, WM_CUT);
  EXPECT_EQ(Edit->Text(), "adef");
  EXPECT_EQ(L, Log{"change"});
  // This must leave the clipboard alone as well: the paste below still expects "bc".
  SendMessage(Edit, WM_CUT);  // nothing selected any more
  EXPECT_EQ(Edit->Text(), "adef");
  Edit->SetSelStart(4);
  SendMessage(Edit, WM_PASTE);
  EXPECT_EQ(Edit->Text(), "adefbc");
  SendMessage(Edit, WM_UNDO);
  EXPECT_EQ(Edit->Text(), "adef");

  Services.ClipboardData.clear();
  const std::string TwoLines = "xy\r\nz";
  Services.ClipboardData[CF_TEXT] = std::vector<Byte>(TwoLines.begin(), TwoLines.end());
  // Selects the a of "adef". The paste replaces it with "xy" and drops everything from the line
  // break on.
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  SendMessage(Edit, WM_PASTE);
  EXPECT_EQ(Edit->Text(), "xydef");
  // Five characters under a limit of 6 leave room for one, so only the x of "xy" goes in.
  Edit->SetMaxLength(6);
  Edit->SetSelStart(5);
  SendMessage(Edit, WM_PASTE);
  EXPECT_EQ(Edit->Text(), "xydefx");
  // Removes "yde" from "xydefx". Unlike a cut, a clear does not touch the clipboard, which keeps
  // both lines.
  Edit->SetSelStart(1);
  Edit->SetSelLength(3);
  SendMessage(Edit, WM_CLEAR);
  EXPECT_EQ(Edit->Text(), "xfx");
  EXPECT_EQ(ClipText(), "xy\r\nz");

  Edit->SetReadOnly(true);
  // With everything selected and text on the clipboard, any of the three messages would alter the
  // field if it got through.
  Edit->SelectAll();
  for (Cardinal M : {WM_CUT, WM_CLEAR, WM_PASTE}) SendMessage(Edit, M);
  EXPECT_EQ(Edit->Text(), "xfx");
  SendMessage(Edit, WM_COPY);
  EXPECT_EQ(ClipText(), "xfx");

  // From a worker the message waits for the main thread, which handles it in its loop.
  Edit->SetReadOnly(false);
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  // Atomic because the worker writes it while the main thread polls it.
  std::atomic<bool> Done{false};
  std::thread Worker([&] {
    // Blocks the worker until the main thread has handled the message. The main thread must
    // therefore keep processing messages and may join only after Done is set; joining first would
    // leave both waiting for each other.
    SendMessage(Edit, WM_CUT);
    Done = true;
  });
  while (!Done) Application->ProcessMessages();
  Worker.join();
  EXPECT_EQ(Edit->Text(), "fx");
}

// ---------------------------------------------------------------------------------------------
// Check boxes and radio buttons

TEST_F(ControlsFixture, CheckBoxFiresOnClickOncePerChangeFromCodeOrMouse) {
  auto* Box = Make<TCheckBox>(10, 10);
  // Reads the box inside the handler, which shows that the new state is already in place when
  // OnClick fires.
  Box->OnClick = [&](TObject*) { L.push_back(Box->Checked() ? "on" : "off"); };
  Box->SetChecked(true);
  Box->SetChecked(true);
  EXPECT_EQ(L, (Log{"on"}));
  SimulateClick(Box);
  EXPECT_FALSE(Box->Checked());
  // Space toggles the box like a click, so the third entry is "on".
  SimulateKey(Box, VK_SPACE, 0, ' ');
  EXPECT_TRUE(Box->Checked());
  EXPECT_EQ(L, (Log{"on", "off", "on"}));
}

TEST_F(ControlsFixture, CheckBoxWithAllowGrayedCyclesThroughGrayed) {
  auto* Box = Make<TCheckBox>(10, 10);
  Box->SetAllowGrayed(true);
  int Clicks = 0;
  Box->OnClick = [&](TObject*) { ++Clicks; };
  // A fresh box is unchecked; the fourth click shows that the cycle starts over after cbUnchecked.
  const TCheckBoxState Expected[] = {cbGrayed, cbChecked, cbUnchecked, cbGrayed};
  for (TCheckBoxState S : Expected) {
    SimulateClick(Box);
    EXPECT_EQ(Box->State(), S);
  }
  EXPECT_EQ(Clicks, 4);
}

TEST_F(ControlsFixture, RadioButtonsAreExclusiveWithinTheirParent) {
  auto* Group = Make<TGroupBox>(200, 10);
  TRadioButton* R[3];
  for (int I = 0; I < 3; ++I) {
    R[I] = Make<TRadioButton>(10, 10 + 20 * I);
    R[I]->OnClick = Note("click " + std::to_string(I));
  }
  // Sits in the group box while the other three sit on the form. It has to stay checked whatever
  // happens among them.
  auto* Other = Make<TRadioButton>(10, 20, Group);
  Other->SetChecked(true);
  L.clear();

  R[0]->SetChecked(true);
  // Checking R[1] unchecks R[0], but the button that loses its mark fires no OnClick: the log gets
  // "click 1" and nothing for 0.
  SimulateClick(R[1]);
  EXPECT_FALSE(R[0]->Checked());
  EXPECT_TRUE(R[1]->Checked());
  EXPECT_TRUE(Other->Checked());
  // A click on the checked button and unchecking from code fire nothing.
  SimulateClick(R[1]);
  R[1]->SetChecked(false);
  EXPECT_EQ(L, (Log{"click 0", "click 1"}));

  // The arrow keys move within the group and check as they go.
  R[2]->SetChecked(true);
  // Down on the last button wraps round to the first and skips the button in the group box.
  SimulateKey(R[2], VK_DOWN);
  EXPECT_TRUE(R[0]->Checked());
  EXPECT_FALSE(R[2]->Checked());
}

// ---------------------------------------------------------------------------------------------
// Spin edit

TEST_F(ControlsFixture, SpinEditValueReadsTheTextOrTheMinimum) {
  auto* Spin = Make<TSpinEdit>(10, 10);
  Spin->SetMinValue(20);
  Spin->SetMaxValue(800);
  struct Case {
    const char* Text;
    Integer Value;
  };
  // 900 is above the maximum and still reads as 900: reading does not clamp. "12x" counts as no
  // number at all, not as 12, so it reads as the minimum.
  for (Case C : {Case{"100", 100}, Case{"900", 900}, Case{"", 20}, Case{"abc", 20}, Case{"12x", 20}}) {
    Spin->SetText(C.Text);
    EXPECT_EQ(Spin->Value(), C.Value) << C.Text;
  }
}

TEST_F(ControlsFixture, SpinEditSettingValueClampsAndFiresOnChange) {
  auto* Spin = Make<TSpinEdit>(10, 10);
  Spin->SetMinValue(2);
  Spin->SetMaxValue(10000);
  Spin->OnChange = [&](TObject*) { L.push_back(Spin->Text()); };
  // 1920 is in range, 20000 becomes 10000 and -5 becomes 2. The last call sets 2 again, which is
  // no change and logs nothing.
  Spin->SetValue(1920);
  Spin->SetValue(20000);
  Spin->SetValue(-5);
  Spin->SetValue(2);
  EXPECT_EQ(L, (Log{"1920", "10000", "2"}));

  // Without a range (MaxValue not above MinValue) nothing is clamped.
  auto* Free = Make<TSpinEdit>(10, 40);
  Free->SetValue(-7);
  EXPECT_EQ(Free->Text(), "-7");
}

TEST_F(ControlsFixture, SpinEditArrowsAndKeysStepByIncrement) {
  auto* Spin = Make<TSpinEdit>(10, 10);
  Spin->SetMinValue(1);
  Spin->SetMaxValue(15);
  Spin->SetIncrement(2);
  Spin->SetValue(3);
  // The up arrow is the top half of the button pair at the right edge.
  SimulateClick(Spin, Spin->Width() - 6, 4);
  EXPECT_EQ(Spin->Value(), 5);
  // Four pixels above the bottom edge lies in the lower half of the pair, the down arrow.
  SimulateClick(Spin, Spin->Width() - 6, Spin->Height() - 4);
  EXPECT_EQ(Spin->Value(), 3);
  SimulateKey(Spin, VK_UP);
  SimulateKey(Spin, VK_UP);
  EXPECT_EQ(Spin->Value(), 7);
  // 14 + 2 would be 16, so the step stops at the maximum of 15.
  Spin->SetValue(14);
  SimulateKey(Spin, VK_UP);
  EXPECT_EQ(Spin->Value(), 15);
  // The arrow key moved the value but typed nothing.
  EXPECT_EQ(Spin->Text(), "15");
}

TEST_F(ControlsFixture, SpinEditLeavingPutsATypedValueIntoRangeAfterOnExit) {
  auto* Spin = Make<TSpinEdit>(10, 10);
  auto* Next = Make<TEdit>(10, 50);
  Spin->SetMinValue(20);
  Spin->SetMaxValue(800);
  Spin->SetValue(100);
  Spin->OnKeyPress = DigitsOnly;
  Spin->OnExit = [&](TObject*) { L.push_back("exit " + Spin->Text()); };
  // The typed digits have to replace "100", not join it. The x is dropped by the filter, and "900"
  // may stand above the maximum while the field has the focus.
  Spin->SelectAll();
  SimulateTyping(Spin, "9x00");
  EXPECT_EQ(Spin->Text(), "900");
  // Leaving runs OnExit first, which still logs 900, and only then brings the value down to 800.
  Next->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(L, (Log{"exit 900"}));
  EXPECT_EQ(Spin->Text(), "800");

  // Text that is no number is left for the program's own exit handler.
  Spin->SetText("");
  // The field needs the focus again before it can be left a second time.
  Spin->SetFocus();
  Next->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(Spin->Text(), "");
  EXPECT_EQ(Spin->Value(), 20);
}

TEST_F(ControlsFixture, SpinButtonReportsWhichArrow) {
  auto* Arrows = Make<TSpinButton>(10, 10);
  Arrows->OnUpClick = Note("up");
  Arrows->OnDownClick = Note("down");
  // Two pixels from the top hits the up arrow and two from the bottom the down arrow; the up key
  // reports through the same event.
  SimulateClick(Arrows, 5, 2);
  SimulateClick(Arrows, 5, Arrows->Height() - 2);
  SimulateKey(Arrows, VK_UP);
  EXPECT_EQ(L, (Log{"up", "down", "up"}));
}

// ---------------------------------------------------------------------------------------------
// Combo box

TEST_F(ControlsFixture, ComboBoxSelectionFromCodeIsQuietAndFromTheUserFiresEvents) {
  auto* Combo = Make<TComboBox>(10, 10);
  Combo->SetStyle(csDropDownList);
  Combo->OnChange = Note("change");
  Combo->OnClick = Note("click");
  for (const char* S : {"*.JPG", "*.JPEG", "*.GIF"}) Combo->Items()->Add(S);
  // Filling the list selects nothing.
  EXPECT_EQ(Combo->ItemIndex(), -1);
  EXPECT_EQ(Combo->Text(), "");

  // Setting the index from code updates the text but fires neither OnClick nor OnChange.
  Combo->SetItemIndex(1);
  EXPECT_EQ(Combo->Text(), "*.JPEG");
  EXPECT_TRUE(L.empty());

  // Moves from item 1 to item 2; OnClick comes before OnChange.
  SimulateKey(Combo, VK_DOWN);
  EXPECT_EQ(Combo->ItemIndex(), 2);
  EXPECT_EQ(Combo->Text(), "*.GIF");
  EXPECT_EQ(L, (Log{"click", "change"}));

  // With OnSelect assigned the selection reports there instead of OnChange.
  L.clear();
  Combo->OnSelect = Note("select");
  SimulateKey(Combo, VK_UP);
  EXPECT_EQ(L, (Log{"click", "select"}));

  // Out-of-range indexes clear the selection; the lines can be read and replaced.
  Combo->SetItemIndex(7);
  EXPECT_EQ(Combo->ItemIndex(), -1);
  Combo->Items()->SetStrings(0, "*.BMP");
  EXPECT_EQ(Combo->Items()->Strings(0), "*.BMP");
  EXPECT_THROW(Combo->Items()->Strings(3), EStringListError);
  // The text is matched against the items without regard to case: "*.gif" finds "*.GIF" at index
  // 2.
  Combo->SetText("*.gif");
  EXPECT_EQ(Combo->ItemIndex(), 2);
}

TEST_F(ControlsFixture, ComboBoxWithEditFieldReportsTyping) {
  auto* Combo = Make<TComboBox>(10, 10);
  // The final line break adds no fourth, empty item: index 2 is the last line, "3".
  Combo->Items()->SetText("1\r\n2\r\n3\r\n");
  Combo->SetItemIndex(2);
  EXPECT_EQ(Combo->Text(), "3");
  int Changes = 0;
  Combo->OnChange = [&](TObject*) { ++Changes; };
  // Whether the 0 joins the 3 or replaces it, no item has that text, so the selection is lost.
  SimulateTyping(Combo, "0");
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Combo->ItemIndex(), -1);
  // Text set from code is silent here, whereas a plain edit fires OnChange for it.
  Combo->SetText("2");
  EXPECT_EQ(Changes, 1);
}

// ---------------------------------------------------------------------------------------------
// Buttons and modal forms

struct TModalProbe : TForm {
  // A dialog with one button for each way out. The children are owned by the dialog and go with
  // it.
  explicit TModalProbe(TComponent* AOwner) : TForm(AOwner) {
    SetBounds(100, 100, 200, 120);
    Edit = new TEdit(this);
    Edit->SetParent(this);
    Ok = new TButton(this);
    Ok->SetParent(this);
    Ok->SetTop(40);
    Ok->SetCaption("OK");
    Ok->SetModalResult(mrOk);
    // Makes Enter in the edit field act as a click on this button; SetCancel below does the same
    // for Esc.
    Ok->SetDefault(true);
    Cancel = new TButton(this);
    Cancel->SetParent(this);
    Cancel->SetTop(70);
    Cancel->SetCaption("Cancel");
    Cancel->SetModalResult(mrCancel);
    Cancel->SetCancel(true);
    // ShowModal does not return until the dialog ends, so the input has to come from inside its
    // message loop. The timer delivers it.
    Timer = new TTimer(this);
    Timer->SetInterval(5);
  }
  TEdit* Edit;
  TButton* Ok;
  TButton* Cancel;
  TTimer* Timer;
};

TEST(Buttons, ModalResultOfAClickedButtonEndsShowModal) {
  struct Case {
    const char* How;
    TModalResult Expected;
  };
  for (Case C : {Case{"click ok", mrOk}, Case{"click cancel", mrCancel}, Case{"enter", mrOk}, Case{"esc", mrCancel}}) {
    std::unique_ptr<TModalProbe> Dialog(new TModalProbe(nullptr));
    Log L;
    Dialog->Ok->OnClick = [&](TObject*) { L.push_back("ok clicked"); };
    // How is copied into an AnsiString so that the comparisons below compare text, not pointers.
    Dialog->Timer->OnTimer = [&, How = AnsiString(C.How)](TObject*) {
      // Stopped first, so that one tick sends one input and no later tick adds another.
      Dialog->Timer->SetEnabled(false);
      if (How == "click ok") SimulateClick(Dialog->Ok);
      if (How == "click cancel") SimulateClick(Dialog->Cancel);
      // Sent to the edit field, not to the button, so the key has to find the default button by
      // itself.
      if (How == "enter") SimulateKey(Dialog->Edit, VK_RETURN, 0, '\r');
      if (How == "esc") SimulateKey(Dialog->Edit, VK_ESCAPE, 0, '\x1b');
    };
    Dialog->Timer->SetEnabled(true);
    EXPECT_EQ(Dialog->ShowModal(), C.Expected) << C.How;
    // Enter has to run the OnClick of Ok just as a mouse click does, so both mrOk cases log one
    // entry and the two cancel cases none.
    EXPECT_EQ(L.size(), C.Expected == mrOk ? 1u : 0u) << C.How;
  }
}

TEST_F(ControlsFixture, ButtonClickFiresOnClickOnce) {
  auto* Button = Make<TButton>(10, 10);
  auto* Glyphed = Make<TBitBtn>(10, 50);
  int Clicks = 0;
  Button->OnClick = [&](TObject*) { ++Clicks; };
  Glyphed->OnClick = [&](TObject*) { ++Clicks; };
  SimulateClick(Button);
  SimulateKey(Button, VK_SPACE, 0, ' ');
  TBitmap Glyph;
  // Twice as wide as high, so the bitmap is taken as two 16 by 16 images side by side.
  Glyph.SetSize(32, 16);
  Glyphed->SetGlyph(&Glyph);
  EXPECT_EQ(Glyphed->NumGlyphs(), 2);
  SimulateClick(Glyphed);
  EXPECT_EQ(Clicks, 3);
}

// ---------------------------------------------------------------------------------------------
// Common controls

TEST_F(ControlsFixture, PageControlSwitchesPagesOnTabClicksOnly) {
  auto* Pages = Make<TPageControl>(10, 10);
  Pages->SetBounds(10, 10, 300, 200);
  TTabSheet* Sheet[3];
  for (int I = 0; I < 3; ++I) {
    Sheet[I] = new TTabSheet(Form);
    Sheet[I]->SetCaption("Page " + std::to_string(I));
    Sheet[I]->SetPageControl(Pages);
  }
  // Page 1 keeps its place among the pages but loses its tab, so Sheet[2] has page index 2 and tab
  // index 1.
  Sheet[1]->SetTabVisible(false);
  Pages->OnChanging = [&](TObject*, bool& Allow) {
    // The old page is still active at this point; OnChange below already sees the new one.
    L.push_back("changing from " + Pages->ActivePage()->Caption());
    Allow = Pages->Tag == 0;
  };
  Pages->OnChange = [&](TObject*) { L.push_back("change to " + Pages->ActivePage()->Caption()); };
  EXPECT_EQ(Pages->ActivePage(), Sheet[0]);
  EXPECT_EQ(Sheet[2]->TabIndex(), 1);
  EXPECT_EQ(Sheet[2]->PageIndex(), 2);

  // The 2 counts pages, not visible tabs: only tabs 0 and 1 are showing.
  SimulateTabClick(Pages, 2);
  EXPECT_EQ(Pages->ActivePage(), Sheet[2]);
  EXPECT_EQ(L, (Log{"changing from Page 0", "change to Page 2"}));
  EXPECT_TRUE(Sheet[2]->Visible());
  EXPECT_FALSE(Sheet[0]->Visible());

  // A refusal keeps the page; ActivePage from code fires nothing, even for a page with no tab.
  L.clear();
  // Makes OnChanging refuse. The click on page 0 then logs "changing from Page 2" and no change
  // follows.
  Pages->Tag = 1;
  SimulateTabClick(Pages, 0);
  EXPECT_EQ(Pages->ActivePage(), Sheet[2]);
  // Page 1 can be active without a tab, which gives page index 1 together with tab index -1.
  Pages->SetActivePage(Sheet[1]);
  EXPECT_EQ(Pages->ActivePageIndex(), 1);
  EXPECT_EQ(Pages->TabIndex(), -1);
  EXPECT_EQ(L, (Log{"changing from Page 2"}));

  // Deletes the active page. It leaves the page control, and the page that stood after it becomes
  // active.
  delete Sheet[1];
  EXPECT_EQ(Pages->PageCount(), 2);
  EXPECT_EQ(Pages->ActivePage(), Sheet[2]);
}

TEST_F(ControlsFixture, TrackBarOnChangeFollowsEveryPositionChange) {
  auto* Track = Make<TTrackBar>(10, 10);
  Track->SetMax(100);
  Track->OnChange = [&](TObject*) { L.push_back(std::to_string(Track->Position())); };
  Track->SetPosition(50);
  Track->SetPosition(50);
  // Cut to the maximum of 100, from where the left key steps to 99. The repeated 50 above logs
  // nothing.
  Track->SetPosition(1500);
  SimulateKey(Track, VK_LEFT);
  EXPECT_EQ(L, (Log{"50", "100", "99"}));
}

TEST_F(ControlsFixture, UpDownStepsItsAssociate) {
  auto* Edit = Make<TEdit>(10, 10);
  // Not built with Make because SetAssociate gives the arrows their parent and puts them against
  // the right edge of the edit.
  auto* Arrows = new TUpDown(Form);
  Arrows->SetMax(1000);
  Arrows->SetThousands(false);
  Arrows->SetAssociate(Edit);
  EXPECT_EQ(Arrows->Parent(), Form);
  EXPECT_EQ(Arrows->Left(), Edit->Left() + Edit->Width());
  Arrows->SetPosition(999);
  EXPECT_EQ(Edit->Text(), "999");
  Arrows->OnChanging = [&](TObject*, bool& Allow) { L.push_back("changing"); Allow = Arrows->Tag == 0; };
  Arrows->OnClick = [&](TObject*, TUDBtnType B) { L.push_back(B == btNext ? "next" : "prev"); };
  // Near the top edge, so a step up from 999 to 1000. OnChanging is asked before the move and
  // OnClick reports after it.
  SimulateClick(Arrows, Arrows->Width() / 2, 3);
  EXPECT_EQ(Edit->Text(), "1000");
  // At the end nothing moves but the click is still reported.
  SimulateClick(Arrows, Arrows->Width() / 2, 3);
  EXPECT_EQ(L, (Log{"changing", "next", "next"}));
  // A number typed into the field is where the next step starts; arrow keys in it step too.
  Edit->SetText("40");
  EXPECT_EQ(Arrows->Position(), 40);
  SimulateKey(Edit, VK_DOWN);
  EXPECT_EQ(Edit->Text(), "39");
  Arrows->Tag = 1;
  SimulateKey(Edit, VK_DOWN);
  EXPECT_EQ(Edit->Text(), "39");
  Arrows->SetThousands(true);
  // Tag is still 1, yet the position changes: the refusal in OnChanging does not hold back code.
  // The separator is skipped when the position is read back from "1,000".
  Arrows->SetPosition(1000);
  EXPECT_EQ(Edit->Text(), "1,000");
  EXPECT_EQ(Arrows->Position(), 1000);
}

TEST_F(ControlsFixture, ScrollBarReportsScrollsThenChanges) {
  auto* Bar = Make<TScrollBar>(10, 10);
  Bar->SetPageSize(10);
  Bar->SetLargeChange(25);
  Bar->OnScroll = [&](TObject*, TScrollCode Code, Integer& Pos) {
    // Pos is the proposed position and the handler may alter it. Page down proposes 0 + 25 = 25,
    // and the 80 set here is where the bar ends up.
    L.push_back("scroll " + std::to_string(Code) + " " + std::to_string(Pos));
    if (Code == scPageDown) Pos = 80;
  };
  Bar->OnChange = [&](TObject*) { L.push_back("change " + std::to_string(Bar->Position())); };
  // With a maximum of 100 and a page of 10, the last position is 100 - 10 + 1 = 91. A move from
  // code logs a change but no scroll.
  Bar->SetPosition(95);
  EXPECT_EQ(Bar->Position(), 91);  // the last position leaves room for the page
  SimulateKey(Bar, VK_HOME);
  SimulateKey(Bar, VK_NEXT);
  EXPECT_EQ(L, (Log{"change 91", "scroll 6 0", "change 0", "scroll 3 25", "change 80"}));
  // A minimum of 10 above a maximum of 5 is refused.
  EXPECT_THROW(Bar->SetParams(0, 10, 5), EInvalidOperation);
}

TEST_F(ControlsFixture, ProgressBarKeepsItsPositionInRange) {
  auto* Bar = Make<TProgressBar>(10, 10);
  struct Case {
    Integer Set;
    Integer Expected;
  };
  for (Case C : {Case{50, 50}, Case{150, 100}, Case{-3, 0}}) {
    Bar->SetPosition(C.Set);
    EXPECT_EQ(Bar->Position(), C.Expected);
  }
  Bar->SetPosition(95);
  // A step of 10 leads to 105, past the maximum of 100, and StepIt wraps round to 5 where
  // SetPosition would stop at 100.
  Bar->StepIt();
  EXPECT_EQ(Bar->Position(), 5);
}

// ---------------------------------------------------------------------------------------------
// Panel, image and label

TEST_F(ControlsFixture, PanelDrawsItsBevelsAroundItsColour) {
  auto* Panel = Make<TPanel>(10, 10);
  Panel->SetBounds(10, 10, 34, 17);
  Panel->SetColor(clRed);
  // Lowered means shadow along the top and left, highlight along the right and bottom. The two
  // corners where they meet belong to the highlight, and the panel's colour starts one pixel in.
  Panel->SetBevelOuter(bvLowered);
  EXPECT_EQ(PixelOnScreen(Panel, 0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(PixelOnScreen(Panel, 33, 0), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOnScreen(Panel, 0, 16), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOnScreen(Panel, 33, 16), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOnScreen(Panel, 1, 1), clRed);
  // With both bevels on, the outer ring is at pixel 0, the inner at pixel 1 and the colour starts
  // at pixel 2.
  Panel->SetBevelOuter(bvRaised);
  Panel->SetBevelInner(bvLowered);
  EXPECT_EQ(PixelOnScreen(Panel, 0, 0), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOnScreen(Panel, 1, 1), ColorToRGB(clBtnShadow));
  EXPECT_EQ(PixelOnScreen(Panel, 2, 2), clRed);
}

// A panel the keyboard reaches (a colour swatch) shows plainly while it has the focus, whatever
// its colour, and looks as before once the focus has moved on; a panel that is no tab stop looks
// the same whether or not it was clicked.
TEST_F(ControlsFixture, APanelThatTakesTheFocusShowsIt) {
  auto* Other = Make<TEdit>(10, 100);
  auto* Swatch = Make<TPanel>(10, 10);
  Swatch->SetBounds(10, 10, 34, 17);
  Swatch->SetBevelOuter(bvLowered);
  // This is what lets the panel take the focus; the plain panel further down goes without it.
  Swatch->SetTabStop(true);
  // Colours on which a simple focus mark could vanish: inverting 0x808080 gives 0x7F7F7F, hardly a
  // difference, and a mark in the highlight colour would not show on the last one.
  for (TColor Colour : {clBlack, clWhite, TColor(0x808080), ColorToRGB(clHighlight)}) {
    SCOPED_TRACE(Colour);
    Swatch->SetColor(Colour);
    Other->SetFocus();
    const std::vector<TColor> Before = OwnPixelsOnScreen(Swatch);
    Swatch->SetFocus();
    ASSERT_TRUE(Swatch->Focused());
    // The panel has 34 x 17 = 578 pixels. A ring one pixel wide just inside the bevel has 90, so
    // 80 asks for nearly a full frame.
    EXPECT_GE(PlainlyChangedPixels(Before, OwnPixelsOnScreen(Swatch)), 80);
    Other->SetFocus();
    EXPECT_EQ(OwnPixelsOnScreen(Swatch), Before);
  }
  auto* Plain = Make<TPanel>(60, 10);
  Plain->SetBounds(60, 10, 80, 40);
  Other->SetFocus();
  const std::vector<TColor> Before = OwnPixelsOnScreen(Plain);
  SimulateClick(Plain);
  EXPECT_EQ(OwnPixelsOnScreen(Plain), Before);
}

TEST_F(ControlsFixture, ImageCanvasDrawsOnAPictureOfTheControlsSizeThatShows) {
  auto* Image = Make<TImage>(10, 10);
  Image->SetBounds(10, 10, 43, 17);
  // No picture has been assigned; using the canvas creates one in the size of the control, 43 by
  // 17.
  Image->Canvas()->Brush()->SetColor(clBlack);
  Image->Canvas()->FillRect(Image->Canvas()->ClipRect());
  Image->Canvas()->Brush()->SetColor(clLime);
  // The right edge is exclusive, so this fills columns 40 to 42, the last three.
  Image->Canvas()->FillRect(Rect(40, 0, 43, 17));
  ASSERT_NE(Image->Picture()->Graphic(), nullptr);
  EXPECT_EQ(Image->Picture()->Width(), 43);
  EXPECT_EQ(Image->Picture()->Height(), 17);
  EXPECT_EQ(PixelOnScreen(Image, 5, 5), clBlack);
  EXPECT_EQ(PixelOnScreen(Image, 41, 5), clLime);
}

TEST(Image, DestRectFitsThePicture) {
  TImage Image(nullptr);
  Image.SetBounds(0, 0, 100, 50);
  TBitmap Picture;
  Picture.SetSize(40, 40);
  Image.Picture()->SetBitmap(&Picture);
  struct Case {
    bool Stretch, Proportional, Center;
    TRect Expected;
  };
  // Keeping proportions scales by the smaller of 100/40 and 50/40, which is 1.25, and gives 50 by
  // 50. Centred, that starts at (100 - 50) / 2 = 25; unstretched and centred, the picture starts
  // at 30 and 5.
  for (Case C : {Case{false, false, false, Rect(0, 0, 40, 40)}, Case{true, false, false, Rect(0, 0, 100, 50)},
                 Case{true, true, false, Rect(0, 0, 50, 50)}, Case{true, true, true, Rect(25, 0, 75, 50)},
                 Case{false, false, true, Rect(30, 5, 70, 45)}}) {
    Image.SetStretch(C.Stretch);
    Image.SetProportional(C.Proportional);
    Image.SetCenter(C.Center);
    EXPECT_EQ(Image.DestRect(), C.Expected) << C.Stretch << C.Proportional << C.Center;
  }
}

TEST_F(ControlsFixture, LabelSizesItselfToItsCaption) {
  auto* Label = Make<TLabel>(10, 10);
  Label->SetCaption("&Quality:");
  // Widths depend on the font, so they are only compared with each other.
  const Integer Short = Label->Width();
  Label->SetCaption("&Quality: and a good deal more text");
  EXPECT_GT(Label->Width(), Short);
  // With AutoSize off the label keeps its long width even for a caption of one letter.
  Label->SetAutoSize(false);
  Label->SetCaption("x");
  EXPECT_GT(Label->Width(), Short);
  // A single & marks the hotkey and disappears; a doubled one stands for a real &.
  EXPECT_EQ(StripHotkey("&Save && exit"), "Save & exit");
}

}  // namespace
