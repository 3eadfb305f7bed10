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
