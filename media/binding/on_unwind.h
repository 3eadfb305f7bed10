// Gives something back when a scope is left by a failure, and only then: the engine's set-up
// steps hold a half-made context or a borrowed setting that a normal return keeps or hands on.
#pragma once

#include <exception>
#include <utility>

template <class TRelease>
class TOnUnwind {
 public:
  explicit TOnUnwind(TRelease Release) : FRelease(std::move(Release)) {}
  TOnUnwind(const TOnUnwind&) = delete;
  TOnUnwind& operator=(const TOnUnwind&) = delete;
  ~TOnUnwind() {
    if (std::uncaught_exceptions() <= FPending) return;
    // The failure under way is the one the caller hears of; one in the release itself cannot
    // replace it while the stack unwinds.
    try {
      FRelease();
    } catch (...) {
    }
  }

 private:
  TRelease FRelease;
  int FPending = std::uncaught_exceptions();
};

// Gives something back however a scope is left: a lock, a depth count or a borrowed context that
// both a normal return and a failure hand back.
template <class TRelease>
class TOnScopeExit {
 public:
  explicit TOnScopeExit(TRelease Release) : FRelease(std::move(Release)) {}
  TOnScopeExit(const TOnScopeExit&) = delete;
  TOnScopeExit& operator=(const TOnScopeExit&) = delete;
  // A release that fails on a normal return is the caller's failure, as if it were called by
  // hand; while another failure unwinds the stack, that one is kept.
  ~TOnScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() <= FPending) {
      FRelease();
      return;
    }
    try {
      FRelease();
    } catch (...) {
    }
  }

 private:
  TRelease FRelease;
  int FPending = std::uncaught_exceptions();
};
