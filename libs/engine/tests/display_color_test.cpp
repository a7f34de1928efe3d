// Display colour: the encode table against a double-precision sRGB encoding, canvas
// conversion, the monitor under a window and the monitor status record.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_engine/display_color.hpp"

namespace corvanthel_engine::display_color {
namespace display_color_test {
namespace {

using corvanthel_compose::Buffer;

// Index i of the table stands for the linear value i / 65535. Index 13107 is 0.2, which encodes to
// about 0.4845, times 255 is 123.5, and rounds to 124. The last indices all give 255, so the top
// of the range must not run past a byte.
TEST(EncodeTableTest, EntriesAndWholeTable) {
  const auto& t = encode_table();
  const struct {
    std::size_t index;
    std::uint8_t value;
  } cases[] = {{0, 0}, {13107, 124}, {32768, 188}, {65531, 255}, {65534, 255}, {65535, 255}};
  for (const auto& c : cases) EXPECT_EQ(t[c.index], c.value) << c.index;
  // Every entry within one step of the sRGB encoding computed in double precision, never
  // decreasing.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double v = static_cast<double>(i) / 65535.0;
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const double exact = std::min(std::trunc(e * 255.0 + 0.5), 255.0);
    // One step of difference is allowed because the table need not round like the double-precision
    // formula near a half. The order check below allows no such slack: a single entry lower than
    // its neighbour fails.
    ASSERT_LE(std::abs(t[i] - exact), 1.0) << i;
    if (i > 0) {
      ASSERT_GE(t[i], t[i - 1]) << i;
    }
  }
  // Equal addresses show that a second call hands out the same table and does not build another.
  EXPECT_EQ(&encode_table(), &t);
}

TEST(CanvasDisplayTest, LinearAndPlainConversions) {
  Buffer b;
  b.rect = {0, 0, 3, 1};
  b.pixels = {{2.0f, -1.0f, 0.5f, 0.5f}, {NAN, 1.0f, 0.0f, 2.0f}};  // the third pixel is missing
  CanvasDisplay linear;
  linear.linear = true;
  // Colour is clamped, then looked up: 2.0 gives 255, -1.0 gives 0, and 0.5 lands on entry 32768.
  // Alpha skips the table, so 0.5 becomes 128 and 2.0 becomes 255. NaN turns into 0, and the pixel
  // that the 3-wide rect promises but the buffer lacks comes out as four zero bytes.
  EXPECT_EQ(linear.to_rgba8(b), (std::vector<std::uint8_t>{255, 0, encode_table()[32768], 128, 0, 255, 0, 255, 0, 0, 0, 0}));
  const CanvasDisplay plain;
  EXPECT_EQ(plain.to_rgba8(b), b.to_rgba8());
  const Buffer tex = linear.texture_buffer(b);
  // The texture stays in floats: colour is encoded by the formula without rounding to bytes,
  // negatives become 0, and alpha passes unclamped, here still 2.0.
  EXPECT_FLOAT_EQ(tex.pixels[0][2], 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f);
  EXPECT_EQ(tex.pixels[0][1], 0.0f);
  EXPECT_EQ(tex.pixels[1][3], 2.0f);
  // Without linear input the texture is the very buffer given.
  Buffer given = b;
  const auto* data = given.pixels.data();
  EXPECT_EQ(plain.texture_buffer(std::move(given)).pixels.data(), data);
}

TEST(CanvasDisplayTest, MonitorTransformInChunks) {
  // More than 4 MiB of output: the chunked conversion equals one conversion of the whole, and
  // alpha passes through.
  namespace cms = corvanthel_cms;
  auto transform = cms::transform::Transform::with_options(cms::builtin::profile(cms::builtin::Builtin::Srgb),
                                                           cms::builtin::profile(cms::builtin::Builtin::DisplayP3),
                                                           cms::transform::kFixedOptions);
  ASSERT_TRUE(transform);
  Buffer b;
  // 1025 × 1024 pixels of 4 bytes are 4,198,400 bytes, 4096 more than 4 MiB, so the last chunk is
  // a short one.
  b.rect = {0, 0, 1025, 1024};
  b.pixels.resize(1025 * 1024);
  for (std::size_t i = 0; i < b.pixels.size(); ++i)
    b.pixels[i] = {static_cast<float>(i % 251) / 250.0f, static_cast<float>(i % 127) / 126.0f, 0.25f,
                   static_cast<float>(i % 7) / 6.0f};
  const auto plain = b.to_rgba8();
  std::vector<std::uint8_t> whole(plain.size());
  // The whole-image reference has to be computed here, because the transform is moved into the
  // display just after.
  transform->convert_u8(plain, 4, whole, 4, true);
  CanvasDisplay display;
  display.transform = std::make_shared<const cms::transform::Transform>(std::move(*transform));
  const auto out = display.to_rgba8(b);
  EXPECT_EQ(out, whole);
  EXPECT_NE(out, plain);
  // Starting at 3 and stepping by a multiple of 4 stays on alpha bytes, sampling one pixel in
  // 4099.
  for (std::size_t i = 3; i < out.size(); i += 4 * 4099) EXPECT_EQ(out[i], plain[i]);
}

TEST(DisplayAtTest, LargestOverlapLaterOnTies) {
  const std::vector<Display> displays = {{1, {0, 0, 100, 100}}, {2, {100, 0, 100, 100}}};
  // Rects are x, y, width, height. This window spans x 50 to 150 and covers 50 × 20 of each
  // display, so the later one wins. The next spans 10 to 110, 90 wide on the first display against
  // 10 on the second.
  EXPECT_EQ(display_at(displays, {50, 10, 100, 20}), 2u);
  EXPECT_EQ(display_at(displays, {10, 10, 100, 20}), 1u);
  EXPECT_EQ(display_at(displays, {300, 300, 10, 10}), std::nullopt);
}

TEST(MonitorStatusTest, SummaryJsonAndCopies) {
  MonitorStatus s;
  s.requested = "auto";
  s.profile = "Studio Display";
  s.profile_name = "monitor.icc";
  s.fingerprint = "ab12";
  s.detection.state = MonitorDetection::Found{};
  EXPECT_EQ(s.summary(), "Studio Display (auto)");
  s.reason = "no profile on the display";
  s.source = "fallback";
  EXPECT_EQ(s.summary(), "Studio Display (fallback: no profile on the display)");
  s.detection.state = MonitorDetection::Retained{"display changed"};
  EXPECT_EQ(corvanthel_base::json::write_compact(s.to_value()),
            R"({"detection":{"reason":"display changed","state":"retained"},"display":null,"fingerprint":"ab12","profile":"Studio Display","profileName":"monitor.icc","reason":"no profile on the display","requested":"auto","source":"fallback"})");
  // The original is destroyed before the copy is read, so the copy has to hold its own text and
  // detection state.
  std::optional<MonitorStatus> original = s;
  const MonitorStatus copy = *original;
  original.reset();
  EXPECT_EQ(copy.summary(), "Studio Display (fallback: no profile on the display)");
  EXPECT_EQ(copy.detection.name(), "retained");
}

}  // namespace
}  // namespace display_color_test
}  // namespace corvanthel_engine::display_color
