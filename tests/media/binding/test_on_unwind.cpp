// The scope holders: which ways out of a scope each gives back on, and what a release that fails
// does to the failure the caller hears of.
#include <gtest/gtest.h>

#include <stdexcept>

#include "media/binding/on_unwind.h"

namespace {

// Leaves a scope of its own, normally, while the stack unwinds from another failure.
struct TCleanUpDuringAFailure {
  int& Unwound;
  int& Exited;
  ~TCleanUpDuringAFailure() {
    TOnUnwind onFailure([this] { ++Unwound; });
    TOnScopeExit always([this] { ++Exited; });
  }
};

TEST(ScopeHolders, EachGivesBackOnTheWaysOutItIsFor) {
  int unwound = 0, exited = 0;
  {
    TOnUnwind onFailure([&] { ++unwound; });
    TOnScopeExit always([&] { ++exited; });
  }
  EXPECT_EQ(unwound, 0);
  EXPECT_EQ(exited, 1);

  try {
    TOnUnwind onFailure([&] { ++unwound; });
    TOnScopeExit always([&] { ++exited; });
    throw std::runtime_error("step");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(unwound, 1);
  EXPECT_EQ(exited, 2);

  // A scope left normally counts as normal even while an older failure unwinds the stack.
  try {
    TCleanUpDuringAFailure cleanUp{unwound, exited};
    throw std::runtime_error("step");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(unwound, 1);
  EXPECT_EQ(exited, 3);
}

TEST(ScopeHolders, AReleaseThatFailsNeverHidesTheFailureUnderWay) {
  const auto failingRelease = [] { throw std::logic_error("release"); };
  // On a normal way out it is the caller's failure, as a release called by hand would be.
  EXPECT_THROW({ TOnScopeExit always(failingRelease); }, std::logic_error);
  try {
    TOnScopeExit always(failingRelease);
    TOnUnwind onFailure(failingRelease);
    throw std::runtime_error("step");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "step");
  } catch (...) {
    ADD_FAILURE() << "a release's failure replaced the step's";
  }
}

}  // namespace
