#include "corvanthel_uikit/fn_ref.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvanthel_uikit {
namespace {

int twice_of(int x) { return 2 * x; }

int call_with_three(FnRef<int(int)> f) { return f(3); }

// What the callable refers to is what is called: the caller's lambda with its captures (changes
// to them seen after the call), a function, and a std::function the caller keeps, each passed
// on through a second reference.
TEST(FnRef, CallsWhatItRefersTo) {
  int seen = 0;
  std::string log;
  const auto lambda = [&](int x) {
    seen = x;
    log += "lambda;";
    return x + 1;
  };
  const std::function<int(int)> kept = [&](int x) {
    log += "kept;";
    return x * x;
  };
  struct Counter {
    int calls = 0;
    int operator()(int x) { return x + ++calls; }
  } counter;
  EXPECT_EQ(call_with_three(lambda), 4);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(call_with_three(twice_of), 6);
  EXPECT_EQ(call_with_three(kept), 9);
  EXPECT_EQ(call_with_three(counter), 4);
  EXPECT_EQ(call_with_three(counter), 5);
  EXPECT_EQ(counter.calls, 2);
  const FnRef<int(int)> outer = lambda;
  EXPECT_EQ(call_with_three(outer), 4);
  EXPECT_EQ(log, "lambda;kept;lambda;");
}

}  // namespace
}  // namespace corvanthel_uikit
