/*
 * Checks the two text forms of floating-point numbers, plain and debug, and the message carried by
 * a Panic. Tables pair inputs with exact strings, covering signed zeros, NaN, infinities and the
 * magnitudes at which the debug form turns to an exponent.
 */
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/panic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_base {
namespace {

struct DoubleCase {
  double value;
  // Null skips the display check; the one such value is compared after the loop.
  const char* display;
  const char* debug;
};

TEST(FloatText, DoubleForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // The debug form marks whole numbers with .0 and uses an exponent for 1e16 and for 0.00001,
  // while 1e15 and 0.0001 stay positional.
  const DoubleCase cases[] = {
      {0.1, "0.1", "0.1"},
      {1e16, "10000000000000000", "1e16"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {-0.0, "-0", "-0.0"},
      {0.0, "0", "0.0"},
      {1.0, "1", "1.0"},
      {-42.0, "-42", "-42.0"},
      {1.5, "1.5", "1.5"},
      {123.456, "123.456", "123.456"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-5"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e21, "1000000000000000000000", "1e21"},
      {2.5e300, nullptr, "2.5e300"},
      {std::nan(""), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    if (c.display) {
      EXPECT_EQ(float_text(c.value), c.display) << c.debug;
    }
    EXPECT_EQ(float_debug_text(c.value), c.debug) << c.debug;
  }
  // 2.5e300 has 301 digits: 25 and 299 zeros.
  EXPECT_EQ(float_text(2.5e300), "25" + std::string(299, '0'));
}

TEST(FloatText, FloatUsesItsOwnWidth) {
  struct Case {
    float value;
    const char* display;
    const char* debug;
  };
  // The digits are those that identify the value as a float, so a third ends at 0.33333334.
  const Case cases[] = {
      {0.1f, "0.1", "0.1"},
      {1e16f, "10000000000000000", "1e16"},
      {-0.0f, "-0", "-0.0"},
      {3.0f, "3", "3.0"},
      {0.3f, "0.3", "0.3"},
      {16777216.0f, "16777216", "16777216.0"},
      {1.0f / 3.0f, "0.33333334", "0.33333334"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.display);
    EXPECT_EQ(float_debug_text(c.value), c.debug);
  }
  // The same value widened to double shows its binary expansion.
  EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(Panic, CarriesItsMessage) {
  try {
    panic("tile index out of range");
    // Reached only if panic returns instead of throwing.
    FAIL() << "panic returned";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "tile index out of range");
  }
}

}  // namespace
}  // namespace corvanthel_base
