/*
 * Exercises the small helpers of the base library: enum names, error records, saturating
 * arithmetic, sample coding, clamping, shared bytes, a compute-once cell, visitor overloads,
 * variant replacement and interrupt defaults. The tests share no mutable state. Some expected
 * results are derived independently, from a wider integer type or from limits written out by hand;
 * elsewhere tables and round trips fix the boundary cases.
 */
#include "corvanthel_base/clamp.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/error_record.hpp"
#include "corvanthel_base/interrupt.hpp"
#include "corvanthel_base/once_cell.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_base/variant_assign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace corvanthel_base {
namespace {

enum class Cap : std::uint8_t { Butt, Round, Square };
// The names must stand in enumerator order: Square, the third value, takes the third name.
constexpr auto kCapNames = enum_names<Cap>("Butt", "Round", "Square");

TEST(EnumNames, NamesAndParsesEveryValue) {
  static_assert(kCapNames.size() == 3);
  static_assert(kCapNames.name(Cap::Square) == "Square");
  static_assert(kCapNames.parse("Round") == Cap::Round);
  for (Cap c : kCapNames.values()) EXPECT_EQ(kCapNames.parse(kCapNames.name(c)), c);
  // Parsing is exact: case, a trailing space and a longer word are rejected, and so is the ? that
  // name returns for an unknown value.
  for (const char* text : {"", "butt", "Round ", "Squares", "?"})
    EXPECT_EQ(kCapNames.parse(text), std::nullopt) << text;
  // The fixed underlying type makes 7 a legal Cap value, though no enumerator has it.
  EXPECT_EQ(kCapNames.name(static_cast<Cap>(7)), "?");
}

enum class FetchCode : std::uint8_t { Missing, Refused };
using FetchError = ErrorRecord<FetchCode>;

TEST(ErrorRecord, ShowsItsMessageAndTellsCodesApart) {
  const FetchError missing{FetchCode::Missing, "no file `a b`"};
  EXPECT_EQ(to_string(missing), "no file `a b`");
  EXPECT_EQ(fmt::format("[{}]", missing), "[no file `a b`]");
  std::ostringstream shown;
  shown << missing;
  EXPECT_EQ(shown.str(), "no file `a b`");
  // The same text under another code is another error.
  EXPECT_NE(missing, (FetchError{FetchCode::Refused, "no file `a b`"}));
  EXPECT_EQ(missing, (FetchError{FetchCode::Missing, "no file `a b`"}));
}

TEST(Saturating, AddStopsAtTheLimits) {
  // Oracle: the exact sum in a wider type, clamped.
  const std::int64_t values[] = {INT32_MIN, INT32_MIN + 1, -5,       -1, 0, 1,
                                 7,         INT32_MAX - 1, INT32_MAX};
  for (std::int64_t a : values)
    for (std::int64_t b : values) {
      // The 64-bit sum of two 32-bit values cannot overflow: INT32_MAX + 1 is exact here and then
      // clamps to INT32_MAX.
      const std::int64_t exact = std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX);
      EXPECT_EQ(saturating_add(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)), exact)
          << a << " + " << b;
    }
  // At 64 bits the limits are tested by hand: adding 2 to kMax - 2 lands on the limit, adding 3
  // passes it by one.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_add<std::uint64_t>(kMax - 2, 2), kMax);
  EXPECT_EQ(saturating_add<std::uint64_t>(kMax - 2, 3), kMax);
  EXPECT_EQ(saturating_add<std::uint64_t>(kMax, kMax), kMax);
  EXPECT_EQ(saturating_add<std::uint64_t>(40, 2), 42u);
  // Stored in eight bits, 300 would wrap to 44; 200 + 55 reaches the limit exactly.
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 100), 255);
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 55), 255);
  EXPECT_EQ(saturating_add<std::uint8_t>(200, 54), 254);
}

TEST(Saturating, CastTruncatesAndStopsAtTheLimits) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Oracle: the limits written out, and truncation toward zero of values that fit.
  EXPECT_EQ(saturating_cast<std::int32_t>(1e12), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-1e12), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(kInf), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-kInf), -2147483647 - 1);
  // NaN has no nearest integer and gives 0.
  EXPECT_EQ(saturating_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0), 2147483647);
  // The fraction is cut toward zero first, so 2147483647.9 fits, and so does -2147483648.9 below.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.9), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.9), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
  EXPECT_EQ(saturating_cast<std::int32_t>(2.9f), 2);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(9007199254740992.0), 9007199254740992);
  EXPECT_EQ(saturating_cast<std::uint64_t>(2e19), std::numeric_limits<std::uint64_t>::max());
  // The values next to each limit that floats and doubles hold, where a limit of 2^k - 1 is not
  // one of theirs: the largest below 2^k fits, 2^k does not.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0f), -2147483647 - 1);
  // Past 2^31 the spacing is 256, which makes this the first float below the lower limit.
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483904.0f), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483520.0f), -2147483520);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0f), 4294967295u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.9f), 0u);
  // 2^63 - 2^39, the float next below 2^63.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223371487098961920.0f), 9223371487098961920);
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0f),
            std::numeric_limits<std::int64_t>::max());
  // Doubles are finer: the one next below 2^63 is 2^63 - 1024.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854774784.0), 9223372036854774784);
  // Unlike 2^63, -2^63 is itself a limit and converts exactly.
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854774784.0), -9223372036854774784);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446742974197923840.0f), 18446742974197923840u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0f),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  EXPECT_EQ(saturating_cast<std::int16_t>(32767.5f), 32767);
  EXPECT_EQ(saturating_cast<std::int16_t>(-32768.5), -32768);
  EXPECT_EQ(saturating_cast<std::uint8_t>(255.99f), 255);
}

TEST(SampleCoding, EncodesRoundToNearestAndClamps) {
  // Every code decodes to a value that encodes back to it.
  for (int c = 0; c <= 255; ++c) EXPECT_EQ(encode_u8(decode_u8(static_cast<std::uint8_t>(c))), c);
  // ASSERT stops at the first bad code, where EXPECT could report thousands.
  for (int c = 0; c <= 65535; ++c)
    ASSERT_EQ(encode_u16(decode_u16(static_cast<std::uint16_t>(c))), c);
  struct Case {
    float v;
    std::uint8_t u8;
    std::uint16_t u16;
  };
  // A sample is scaled by 255 or 65535 and rounded: 1/510 gives 0.5 and 128.5, hence 1 and 129,
  // and 0.4/255 gives 0.4 and 102.8, hence 0 and 103. NaN encodes as 0.
  const Case cases[] = {
      {-1.0f, 0, 0},
      {0.0f, 0, 0},
      {1.0f, 255, 65535},
      {2.0f, 255, 65535},
      {std::numeric_limits<float>::infinity(), 255, 65535},
      {-std::numeric_limits<float>::infinity(), 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {0.5f, 128, 32768},       // 127.5 and 32767.5 round up
      {1.0f / 510.0f, 1, 129},  // just past half a step
      {0.4f / 255.0f, 0, 103},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_u8(c.v), c.u8) << c.v;
    EXPECT_EQ(encode_u16(c.v), c.u16) << c.v;
  }
  EXPECT_EQ(encode_sample(0.5f, 4095.0f), 2048u);
  // Full scale must decode to exactly 1, with no rounding error.
  EXPECT_EQ(decode_u8(255), 1.0f);
  EXPECT_EQ(decode_u16(65535), 1.0f);
}

TEST(Clamp01, ClampsAndKeepsNaN) {
  EXPECT_EQ(clamp01(-0.5f), 0.0f);
  EXPECT_EQ(clamp01(0.25f), 0.25f);
  EXPECT_EQ(clamp01(3.0), 1.0);
  // NaN compares unequal to itself, so an equality check could not test this.
  EXPECT_TRUE(std::isnan(clamp01(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SharedBytes, ComparesContentNotIdentity) {
  const SharedBytes a = share_bytes({1, 2, 3});
  const SharedBytes b = share_bytes({1, 2, 3});
  const SharedBytes c = share_bytes({1, 2, 4});
  const SharedBytes empty = share_bytes({});
  // The handles differ although their bytes agree; same_bytes is what looks at the content.
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_bytes(a, b));
  EXPECT_TRUE(same_bytes(a, a));
  EXPECT_FALSE(same_bytes(a, c));
  EXPECT_FALSE(same_bytes(a, nullptr));
  // A null handle and an empty buffer are different, while two nulls are the same.
  EXPECT_FALSE(same_bytes(nullptr, empty));
  EXPECT_TRUE(same_bytes(nullptr, nullptr));
}

TEST(OnceCell, ComputesOnceAcrossThreadsAndCopiesTheValue) {
  OnceCell<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  // Atomic, because a cell that ran the initializer twice could do so on two threads at once.
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element without a lock.
  std::vector<std::string> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      seen[t] = cell.get_or_init([&] {
        ++calls;
        return std::string("value");
      });
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(calls.load(), 1);
  for (const auto& s : seen) EXPECT_EQ(s, "value");

  OnceCell<std::string> copy = cell;
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(*copy.get(), "value");
  // The copy arrives filled, so this initializer is not used; after reset the next one is.
  EXPECT_EQ(copy.get_or_init([] { return std::string("other"); }), "value");

  copy.reset();
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_EQ(copy.get_or_init([] { return std::string("other"); }), "other");
  // Assignment replaces a value already held, and an empty source below empties the cell.
  cell = copy;
  EXPECT_EQ(*cell.get(), "other");
  cell = OnceCell<std::string>();
  EXPECT_EQ(cell.get(), nullptr);
}

TEST(Overloaded, PicksTheAlternativesCallable) {
  const std::variant<int, std::string> values[] = {3, std::string("ab")};
  std::string out;
  for (const auto& v : values)
    out += std::visit(overloaded{[](int i) { return std::to_string(i); },
                                 [](const std::string& s) { return "s:" + s; }},
                      v);
  EXPECT_EQ(out, "3s:ab");
}

// A record whose alternatives may hold lists of the record itself, so that a source can live
// inside the target it is assigned to.
struct Tree {
  // std::vector accepts Tree while it is still incomplete, which allows the recursion.
  std::variant<int, std::string, std::vector<Tree>> v;
  friend bool operator==(const Tree&, const Tree&) = default;
};

TEST(ReplaceVariant, TakesTheSourcesValueByCopyAndByMove) {
  using V = decltype(Tree::v);
  const std::vector<V> values = {V{7}, V{std::string(40, 'x')},
                                 V{std::vector<Tree>{Tree{V{1}}, Tree{V{std::string("leaf")}}}}};
  for (const V& from : values)
    for (const V& start : values) {
      // Nine pairs cover a change of alternative as well as a new value within the same one.
      V to = start;
      replace_variant(to, from);
      EXPECT_EQ(to, from);
      // A separate source, since the move may leave it empty while from is still needed for the
      // check.
      V source = from;
      V moved_to = start;
      replace_variant(moved_to, std::move(source));
      EXPECT_EQ(moved_to, from);
    }
}

TEST(ReplaceVariant, ReadsASourceHeldInsideTheTarget) {
  const Tree inner{std::vector<Tree>{Tree{3}, Tree{std::string(40, 'y')}}};
  Tree t{std::vector<Tree>{inner, Tree{4}}};
  // The source is a child of the target's own list. Destroying that list before the value is taken
  // out would destroy the source too.
  replace_variant(t.v, std::get<2>(t.v)[0].v);
  EXPECT_EQ(t, inner);
  // t now equals inner, so child 1 is the string of 40 y.
  replace_variant(t.v, std::move(std::get<2>(t.v)[1].v));
  EXPECT_EQ(t, Tree{std::string(40, 'y')});
  replace_variant(t.v, t.v);
  EXPECT_EQ(t, Tree{std::string(40, 'y')});
}

// Copying throws while moving is noexcept, so a failed replacement can only come from the copy.
struct CopyThrows {
  int value = 0;
  CopyThrows(int v) : value(v) {}
  CopyThrows(const CopyThrows&) { throw std::runtime_error("copy"); }
  CopyThrows(CopyThrows&&) noexcept = default;
};

TEST(ReplaceVariant, ACopyThatThrowsLeavesTheTarget) {
  std::variant<std::string, CopyThrows> to{std::string("kept")};
  // The temporary is moved in, so building from does not throw.
  const std::variant<std::string, CopyThrows> from{CopyThrows{1}};
  // The copy has to be made before the string in the target is given up.
  EXPECT_THROW(replace_variant(to, from), std::runtime_error);
  EXPECT_EQ(std::get<std::string>(to), "kept");
}

TEST(Interrupt, Defaults) {
  EXPECT_FALSE(interrupt::never());
  interrupt::ignore(0.5f);
  interrupt::ignore(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(interrupt::Cancelled{}, interrupt::Cancelled{});
}

}  // namespace
}  // namespace corvanthel_base
