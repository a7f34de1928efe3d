/*
 * Checks that Expected compares, converts and assigns like std::expected and that the two try
 * macros pass errors on to the caller. The comparison test takes std::expected as its oracle,
 * while the propagation test runs a chain of small functions, boxed, unboxed and checked, in which
 * an error has to cross different value types.
 */
#include "corvanthel_base/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "corvanthel_base/try.hpp"

namespace corvanthel_base {
namespace {

struct Err {
  std::string text;
  friend bool operator==(const Err&, const Err&) = default;
};

Expected<int, Err> value(int v) { return v; }
Expected<int, Err> failure(std::string text) { return std::unexpected(Err{std::move(text)}); }

// Every comparison must behave exactly as on the `std::expected` the operands stand for, from
// either side and across the derived and the standard type.
TEST(Expected, ComparesAsStdExpected) {
  // Two values and two errors, paired with each other, cover equal and unequal operands in
  // matching and differing states.
  const Expected<int, Err> cases[] = {value(1), value(2), failure("a"), failure("b")};
  for (const auto& a : cases) {
    const std::expected<int, Err> sa = a;
    for (const auto& b : cases) {
      const std::expected<int, Err> sb = b;
      const bool same = sa == sb;
      EXPECT_EQ(a == b, same);
      EXPECT_EQ(a != b, !same);
      EXPECT_EQ(a == sb, same);
      EXPECT_EQ(sb == a, same);
    }
    // The same content with long as its value type must still compare equal.
    const Expected<long, Err> wider = sa.has_value()
                                          ? Expected<long, Err>(*sa)
                                          : Expected<long, Err>(std::unexpected(sa.error()));
    EXPECT_TRUE(a == wider);
    EXPECT_EQ(a == 1, sa == 1);
    EXPECT_EQ(1 == a, sa == 1);
    EXPECT_EQ(a == std::unexpected(Err{"a"}), sa == std::unexpected(Err{"a"}));
    EXPECT_EQ(std::unexpected(Err{"a"}) == a, sa == std::unexpected(Err{"a"}));
  }
  const Expected<void, Err> ok, bad = std::unexpected(Err{"x"});
  EXPECT_TRUE((ok == Expected<void, Err>{}));
  EXPECT_FALSE(ok == bad);
  EXPECT_TRUE(bad == std::unexpected(Err{"x"}));
}

Expected<std::unique_ptr<int>, Err> boxed(int v) { return std::make_unique<int>(v); }

Expected<int, Err> unboxed(int v) {
  // unique_ptr cannot be copied, so the macro has to move the value out of the result.
  CORVANTHEL_TRY_ASSIGN(const auto box, boxed(v));
  if (*box < 0) return std::unexpected(Err{"negative"});
  return *box;
}

Expected<void, Err> checked(int v) {
  // The int is dropped, while an error crosses from Expected<int, Err> to Expected<void, Err>: -1
  // comes back as "negative".
  CORVANTHEL_TRY(unboxed(v));
  return {};
}

TEST(Expected, ConvertsBothWaysAndPropagates) {
  std::expected<int, Err> standard = value(7);
  EXPECT_EQ(standard, 7);
  Expected<int, Err> back = standard;
  EXPECT_EQ(back, 7);
  // Assignment takes the object from value to error, and the next one takes it back again.
  back = failure("f");
  EXPECT_EQ(back.error().text, "f");
  back = 3;
  EXPECT_EQ(*back, 3);

  auto moved = boxed(5);
  const auto taken = std::move(*moved);
  EXPECT_EQ(*taken, 5);
  EXPECT_EQ(unboxed(4), 4);
  EXPECT_EQ(unboxed(-4).error().text, "negative");
  EXPECT_TRUE(checked(1).has_value());
  EXPECT_EQ(checked(-1).error().text, "negative");
}

}  // namespace
}  // namespace corvanthel_base
