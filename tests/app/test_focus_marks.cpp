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

// Pixels that changed plainly between two pictures of the same control (a channel moved by at
// least 48 of 255); pixels a child control covered in either are not counted.
Integer PlainlyChanged(const std::vector<TColor>& A, const std::vector<TColor>& B) {
  if (A.size() != B.size()) return -1;
  Integer Changed = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i] == clNone || B[i] == clNone) continue;
    for (int Shift : {0, 8, 16}) {
      const int a = (A[i] >> Shift) & 0xFF, b = (B[i] >> Shift) & 0xFF;
      if (std::abs(a - b) >= 48) {
        ++Changed;
        break;
      }
    }
  }
  return Changed;
}

// On each output page, with a video loaded so that every field is live, Tab goes once round the
// window; each control it reaches is grabbed (its own pixels, without the controls inside it)
// while it has the focus and again once Tab has moved on. A focus mark is a plain change: at
// least as many pixels as the outline of the smallest button here (a thin dotted line down one
// edge of a tab is not one).
TEST_F(AppWindows, EveryControlTabReachesShowsThatItHasTheFocus) {
  constexpr Integer PlainMark = 80;
  ShowActive(main);
  main->load_videofile(apptest::Clip(2));
  std::map<AnsiString, Integer> changed;  // control name: pixels changed by its focus (fewest seen)
  for (TClTabSheet* page : {main->imagesheet, main->audiosheet, main->videosheet}) {
    SCOPED_TRACE(page->Name());
    main->pageto->SetActivePage(page);
    main->split_begin->SetFocus();
    SimulateKeyToTopWindow(VK_TAB);
    Application->ProcessMessages();
    TWinControl* first = main->ActiveControl();
    ASSERT_NE(first, nullptr);
    TWinControl* focused = first;
    std::vector<TColor> withFocus = OwnPixelsOnScreen(focused);
    for (int step = 0; step < 60; ++step) {
      SimulateKeyToTopWindow(VK_TAB);
      Application->ProcessMessages();
      const Integer n = PlainlyChanged(withFocus, OwnPixelsOnScreen(focused));
      auto at = changed.find(focused->Name());
      if (at == changed.end() || n < at->second) changed[focused->Name()] = n;
      focused = main->ActiveControl();
      ASSERT_NE(focused, nullptr);
      if (focused == first) break;
      withFocus = OwnPixelsOnScreen(focused);
    }
    ASSERT_EQ(focused, first) << "Tab never came back";
  }
  std::ostringstream table;
  std::vector<AnsiString> unmarked;
  for (const auto& [name, n] : changed) {
    table << "\n  " << name << ": " << n << " pixels";
    if (n < PlainMark) unmarked.push_back(name);
  }
  for (const char* name : {"SpinButton1", "SpinButton2", "split_begin", "split_end", "pageto", "btn_extract", "BitBtn2"})
    EXPECT_TRUE(changed.count(name)) << name << " never reached";
  EXPECT_EQ(unmarked, std::vector<AnsiString>{}) << "pixels each control's focus changes:" << table.str();
}

}  // namespace
