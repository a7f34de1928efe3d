// "edit.fill" of a colour in the separable blend modes at partial opacity, against libvips
// compositing the same colour over the same opaque 8-bit image. The peer blends the opaque
// colour, and the test mixes its result with the image at the fill's opacity: libvips applies
// a blend mode to premultiplied colours, so a translucent overlay would count its alpha twice.
#include <gtest/gtest.h>

#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_fill_vips_test {
namespace {

using namespace testing;

constexpr int kVipsSide = 16;

// An opaque image whose channels run through the whole 8-bit range at different rates.
std::vector<std::uint8_t> vips_base_bytes() {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < kVipsSide; ++y)
    for (int x = 0; x < kVipsSide; ++x) {
      out.push_back(std::uint8_t((x * 17 + y) & 255));
      out.push_back(std::uint8_t((y * 17 + x * 3) & 255));
      out.push_back(std::uint8_t(255 - ((x * y * 5) & 255)));
      out.push_back(255);
    }
  return out;
}

// libvips' composite of the opaque `colour` over the base in `mode`: RGBA on the 8-bit scale,
// unrounded.
std::vector<double> vips_composite(const std::vector<std::uint8_t>& base,
                                   const std::uint8_t (&colour)[4], VipsBlendMode mode) {
  EXPECT_EQ(vips_init("engine_tests"), 0);
  std::vector<std::uint8_t> top;
  for (int i = 0; i < kVipsSide * kVipsSide; ++i) top.insert(top.end(), colour, colour + 4);
  VipsImage* a = vips_image_new_from_memory_copy(base.data(), base.size(), kVipsSide, kVipsSide, 4,
                                                 VIPS_FORMAT_UCHAR);
  VipsImage* b = vips_image_new_from_memory_copy(top.data(), top.size(), kVipsSide, kVipsSide, 4,
                                                 VIPS_FORMAT_UCHAR);
  // Both are sRGB with alpha, so that the peer composites in sRGB as the Fill does.
  for (VipsImage* i : {a, b})
    if (i) i->Type = VIPS_INTERPRETATION_sRGB;
  // In floats, so that the peer's result is not truncated to 8 bits.
  VipsImage* fa = nullptr;
  VipsImage* fb = nullptr;
  VipsImage* out = nullptr;
  VipsImage* wide = nullptr;
  std::vector<double> values;
  if (a && b && vips_cast(a, &fa, VIPS_FORMAT_FLOAT, nullptr) == 0 &&
      vips_cast(b, &fb, VIPS_FORMAT_FLOAT, nullptr) == 0 &&
      vips_composite2(fa, fb, &out, mode, nullptr) == 0 &&
      vips_cast(out, &wide, VIPS_FORMAT_DOUBLE, nullptr) == 0) {
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(wide, &size);
    const auto* d = static_cast<const double*>(mem);
    values.assign(d, d + size / sizeof(double));
    g_free(mem);
  } else {
    ADD_FAILURE() << vips_error_buffer();
  }
  for (VipsImage* i : {a, b, fa, fb, out, wide})
    if (i) g_object_unref(i);
  return values;
}

TEST(EditFillPeer, BlendModesAtPartialOpacityEqualLibvips) {
  const std::vector<std::uint8_t> base = vips_base_bytes();
  std::vector<float> working(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) working[i] = float(base[i]) / 255.0f;
  struct Mode {
    const char* ours;
    VipsBlendMode vips;
  };
  const Mode modes[] = {
      {"multiply", VIPS_BLEND_MODE_MULTIPLY},   {"screen", VIPS_BLEND_MODE_SCREEN},
      {"overlay", VIPS_BLEND_MODE_OVERLAY},     {"darken", VIPS_BLEND_MODE_DARKEN},
      {"lighten", VIPS_BLEND_MODE_LIGHTEN},     {"difference", VIPS_BLEND_MODE_DIFFERENCE},
      {"exclusion", VIPS_BLEND_MODE_EXCLUSION},
  };
  const std::uint8_t colour[4] = {200, 100, 50, 255};
  const double opacity = 0.6;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.ours);
    Document doc("peer", kVipsSide, kVipsSide, ColorMode::Rgb, SampleType::U8);
    Surface surface(kRgba8);
    surface.write_region(Rect{0, 0, kVipsSide, kVipsSide}, working);
    doc.layers.push_back(Layer("Base", LayerContent::raster(std::move(surface))));
    Session s;
    s.add_document(std::move(doc), std::nullopt);
    run(s, "edit.fill",
        std::string(R"({"contents": "color", "color": "#c86432", "opacity": 60, "mode": ")") +
            mode.ours + R"("})");
    const DocState& d = *s.active_doc();
    const std::vector<std::uint8_t> ours = d.doc->layer(*d.active_layer())
                                               ->content.as_raster()
                                               ->to_interleaved(Rect{0, 0, kVipsSide, kVipsSide});
    const std::vector<double> peer = vips_composite(base, colour, mode.vips);
    ASSERT_EQ(peer.size(), ours.size());
    int differing = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const double want = (1.0 - opacity) * base[i] + opacity * peer[i];
      if (std::abs(double(ours[i]) - want) > 1.0) ++differing;
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace paint_fill_vips_test
}  // namespace corvanthel_engine
