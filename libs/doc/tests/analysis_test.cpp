/*
 * Checks the measurement scale and the defaults of a measurement record. The scale is tested for
 * when it counts as default and for the sentence that describe() builds from it.
 */
#include "corvanthel_doc/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvanthel_doc::analysis {
namespace {

TEST(MeasurementScaleTest, DefaultAndIsDefault) {
  const MeasurementScale d;
  EXPECT_TRUE(d.is_default());
  EXPECT_EQ(d.describe(), "1 pixels = 1.0000 pixels");
  // Changes one field at a time, starting again from the default each time, so each field is shown
  // to matter alone. The last change shows that the unit's letter case counts.
  MeasurementScale s = d;
  s.units = "cm";
  EXPECT_FALSE(s.is_default());
  s = d;
  s.pixel_length = 2.0;
  EXPECT_FALSE(s.is_default());
  s = d;
  s.logical_length = 2.0;
  EXPECT_FALSE(s.is_default());
  s = d;
  s.units = "Pixels";
  EXPECT_FALSE(s.is_default());
}

TEST(MeasurementScaleTest, Describe) {
  struct Case {
    double pixels;
    double logical;
    const char* units;
    const char* expected;
  };
  // Pixel lengths print without padding, logical lengths with four decimals: 2.5 stays "2.5" and
  // 0.123456 rounds to "0.1235". An empty unit leaves the trailing space.
  const std::vector<Case> cases = {
      {100.0, 2.54, "cm", "100 pixels = 2.5400 cm"},
      {0.5, 1.0, "mm", "0.5 pixels = 1.0000 mm"},
      {2.0, 1.0, "in", "2 pixels = 1.0000 in"},
      {2.5, 0.123456, "in", "2.5 pixels = 0.1235 in"},
      {0.1, 1234.5, "m", "0.1 pixels = 1234.5000 m"},
      {72.0, 1.0, "", "72 pixels = 1.0000 "},
      {1.0, -0.5, "ft", "1 pixels = -0.5000 ft"},
      {1.0, std::nan(""), "ft", "1 pixels = NaN ft"},
  };
  for (const Case& c : cases) {
    MeasurementScale s{c.pixels, c.logical, c.units};
    EXPECT_EQ(s.describe(), c.expected);
  }
}

TEST(MeasurementTest, DefaultHasTheDefaultScaleAndNothingElse) {
  const Measurement m;
  EXPECT_TRUE(m.scale.is_default());
  EXPECT_TRUE(m.count_groups.empty());
  EXPECT_EQ(m.active_count_group, 0u);
  EXPECT_FALSE(m.ruler.has_value());
  EXPECT_EQ(debug_string(m.scale), "MeasurementScale { pixel_length: 1.0, logical_length: 1.0, units: \"pixels\" }");
}

}  // namespace
}  // namespace corvanthel_doc::analysis
