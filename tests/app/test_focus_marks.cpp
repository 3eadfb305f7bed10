// Where the focus is, as a keyboard user sees it: every control the Tab key reaches in the main
// window looks different while it has the focus.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/gui/application.h"
#include "platform/gui/input_simulation.h"
#include "tests/app/app_windows_fixture.h"
#include "widgets/tabs/page_control.h"

namespace {

using apptest::AppWindows;

// Tab once round Form from Start; for each control reached, the pixels its focus changes (the
// fewest, when it is reached more than once) into Changed.
void WalkRound(TCustomForm* Form, TWinControl* Start, std::map<AnsiString, Integer>& Changed) {
  Start->SetFocus();
  SimulateKeyToTopWindow(VK_TAB);
  Application->ProcessMessages();
  TWinControl* first = Form->ActiveControl();
  ASSERT_NE(first, nullptr);
  TWinControl* focused = first;
  std::vector<TColor> withFocus = OwnPixelsOnScreen(focused);
  for (int step = 0; step < 60; ++step) {
    SimulateKeyToTopWindow(VK_TAB);
    Application->ProcessMessages();
    const Integer n = PlainlyChangedPixels(withFocus, OwnPixelsOnScreen(focused));
    auto at = Changed.find(focused->Name());
    if (at == Changed.end() || n < at->second) Changed[focused->Name()] = n;
    focused = Form->ActiveControl();
    ASSERT_NE(focused, nullptr);
    if (focused == first) return;
    withFocus = OwnPixelsOnScreen(focused);
  }
  ADD_FAILURE() << "Tab never came back to " << first->Name();
}

// A focus mark is a plain change: at least as many pixels as the outline of the smallest button
// here (a thin dotted line down one edge of a tab is not one). The names of the controls whose
// focus changes fewer, with a table of all.
std::vector<AnsiString> Unmarked(const std::map<AnsiString, Integer>& Changed, std::string& Table) {
  constexpr Integer PlainMark = 80;
  std::ostringstream table;
  std::vector<AnsiString> unmarked;
  for (const auto& [name, n] : Changed) {
    table << "\n  " << name << ": " << n << " pixels";
    if (n < PlainMark) unmarked.push_back(name);
  }
  Table = table.str();
  return unmarked;
}

// On each output page, with a video loaded so that every field is live, Tab goes once round the
// window; each control it reaches is grabbed (its own pixels, without the controls inside it)
// while it has the focus and again once Tab has moved on.
TEST_F(AppWindows, EveryControlTabReachesShowsThatItHasTheFocus) {
  ShowActive(main);
  main->load_videofile(apptest::Clip(2));
  std::map<AnsiString, Integer> changed;
  for (TClTabSheet* page : {main->imagesheet, main->audiosheet, main->videosheet}) {
    SCOPED_TRACE(page->Name());
    main->pageto->SetActivePage(page);
    WalkRound(main, main->split_begin, changed);
  }
  for (const char* name : {"SpinButton1", "SpinButton2", "split_begin", "split_end", "pageto", "btn_extract", "BitBtn2"})
    EXPECT_TRUE(changed.count(name)) << name << " never reached";
  std::string table;
  EXPECT_EQ(Unmarked(changed, table), std::vector<AnsiString>{}) << "pixels each control's focus changes:" << table;
}

// The same in the crop dialog, whose picture takes the focus too.
TEST_F(AppWindows, EveryControlOfTheCropDialogShowsThatItHasTheFocus) {
  ShowActive(main);
  main->load_videofile(apptest::Clip(2));
  std::map<AnsiString, Integer> changed;
  ASSERT_TRUE(apptest::WhileCropDialogOpen(main, false, [&](TCropDialog* dialog) {
    ShowActive(dialog);
    WalkRound(dialog, dialog->ZodivErView1, changed);
    SimulateKeyToTopWindow(VK_ESCAPE);
  }));
  EXPECT_TRUE(changed.count("ZodivErView1"));
  std::string table;
  EXPECT_EQ(Unmarked(changed, table), std::vector<AnsiString>{}) << "pixels each control's focus changes:" << table;
}

}  // namespace
