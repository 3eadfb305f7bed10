// A user at the keyboard for modal-window tests: presses the given keys, one per tick, on
// whatever modal window is on top, and writes down each window it saw. Whatever is still open
// after the keys is dismissed, so that a fault fails the test instead of holding it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/gui/input_simulation.h"
#include "platform/gui/timers.h"

class TKeyboardUser {
 public:
  explicit TKeyboardUser(std::vector<Word> Keys) : FKeys(std::move(Keys)), FTimer(nullptr) {
    FTimer.SetInterval(5);
    FTimer.OnTimer = [this](TObject*) { Tick(); };
  }
  // "caption: text" of each window a key went to, and the texts alone.
  std::vector<AnsiString> Seen;
  std::vector<AnsiString> SeenTexts;

 private:
  void Tick() {
    if (FNext >= FKeys.size()) {
      if (++FIdle > 20) {
        FTimer.SetEnabled(false);
        DismissModalWindows();
      }
      return;
    }
    if (OpenModalWindows() == 0) return;
    Seen.push_back(TopWindowCaption() + ": " + TopWindowText());
    SeenTexts.push_back(TopWindowText());
    SimulateKeyToTopWindow(FKeys[FNext++]);
  }
  std::vector<Word> FKeys;
  size_t FNext = 0;
  int FIdle = 0;
  TTimer FTimer;
};

// A user who works a whole task from the keyboard: goes through the steps in order, one per
// tick, on whatever has the keyboard (an open menu, the modal window on top, else the active
// window), so that the steps go on inside the dialogs the keys open. A step presses a key
// once; or, given Until, presses it until Until holds (none: waits until it holds). A step
// that does not come true within its time stops the user, naming it.
class TKeyboardScript {
 public:
  struct Step {
    const char* What;
    Word Key = 0;
    TShiftState Shift = 0;
    std::function<bool()> Until = nullptr;
    int Limit = 60;  // presses of Key, or seconds of waiting
  };

  explicit TKeyboardScript(std::vector<Step> Steps) : FSteps(std::move(Steps)), FTimer(nullptr) {
    FTimer.SetInterval(10);
    FTimer.OnTimer = [this](TObject*) { Tick(); };
    FTimer.SetEnabled(true);
  }
  bool Done() const { return FNext >= FSteps.size() || !Stuck.empty(); }
  // The step that never came true; empty while all did.
  AnsiString Stuck;

 private:
  void Tick() {
    if (Done()) {
      FTimer.SetEnabled(false);
      return;
    }
    // A key pressed on the last tick has its turn in the loop first.
    if (FSettle > 0) {
      --FSettle;
      return;
    }
    const Step& S = FSteps[FNext];
    if (S.Until && S.Until()) {
      Advance();
      return;
    }
    if (S.Key == 0) {
      if (++FTries > S.Limit * 100) Stuck = S.What;
      return;
    }
    if (S.Until && FTries >= S.Limit) {
      Stuck = S.What;
      return;
    }
    ++FTries;
    SimulateKeyToTopWindow(S.Key, S.Shift);
    FSettle = 2;
    if (!S.Until) Advance();
  }
  void Advance() {
    ++FNext;
    FTries = 0;
  }
  std::vector<Step> FSteps;
  size_t FNext = 0;
  int FTries = 0;
  int FSettle = 0;
  TTimer FTimer;
};
