// "paint.gradient" against two independent painters of the same gradients, every pixel within
// 2/255: GIMP's gradient fill in batch mode (linear and radial, perceptual RGB, no supersampling,
// no dither) on an opaque image written out as a binary PPM, and cairo's linear and radial
// patterns with the pad extend, which clamps t as the Gradient does. The reflected shape is a
// cairo linear gradient from one point mirrored through the start to the end, its stops
// mirrored about the middle; a one-colour transparency ramp compares premultiplied values.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../psd/tests/peers.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_gradient_peers_test {
namespace {

using namespace testing;

// Wider than one tile, so that the gradient crosses a tile edge.
constexpr int kGradW = 300, kGradH = 120;

struct GradStop {
  double t;
  std::array<int, 3> rgb;
};
// The four colours of every case, evenly spaced as "colors" places them.
const std::array<GradStop, 4> kGradStops{{{0.0, {208, 28, 48}},
                                          {1.0 / 3.0, {32, 176, 64}},
                                          {2.0 / 3.0, {24, 64, 224}},
                                          {1.0, {240, 232, 192}}}};

std::string grad_hex(const std::array<int, 3>& c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c[0], c[1], c[2]);
  return out;
}

std::string grad_colors_param() {
  std::string out = "[";
  for (const GradStop& s : kGradStops) out += (out.size() > 1 ? ", \"" : "\"") + grad_hex(s.rgb) + "\"";
  return out + "]";
}

// The 8-bit RGBA bytes of the active layer after one "paint.gradient" over an opaque white
// document (`over_transparent`: a transparent layer above it instead).
std::vector<std::uint8_t> grad_ours(const std::string& params, bool over_transparent = false) {
  Document doc = Document::with_background(
      "Gradient", kGradW, kGradH, ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  if (over_transparent) doc.layers.push_back(pixel_layer("Top", Rect{}, {}));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "paint.gradient", params);
  const DocState& d = *s.active_doc();
  return d.doc->layer(*d.active_layer())
      ->content.as_raster()
      ->to_interleaved(Rect{0, 0, kGradW, kGradH});
}

// How many of the colour samples (alpha left out) differ by more than 2.
int grad_rgb_beyond_two(const std::vector<std::uint8_t>& rgba, const std::vector<std::uint8_t>& rgb) {
  EXPECT_EQ(rgba.size() / 4, rgb.size() / 3);
  int beyond = 0;
  for (std::size_t i = 0; i < rgba.size() / 4 && i < rgb.size() / 3; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(rgba[i * 4 + c]) - int(rgb[i * 3 + c])) > 2) ++beyond;
  return beyond;
}

// The pixels of a binary PPM (P6, 8 bits), or nothing when it is not one of the expected size.
std::vector<std::uint8_t> grad_read_ppm(const std::string& bytes) {
  std::size_t at = 0;
  std::vector<long> fields;
  if (bytes.rfind("P6", 0) != 0) return {};
  at = 2;
  while (fields.size() < 3 && at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (std::isdigit(static_cast<unsigned char>(bytes[at]))) {
      long v = 0;
      while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
        v = v * 10 + (bytes[at++] - '0');
      fields.push_back(v);
      continue;
    }
    ++at;
  }
  ++at;  // the one white-space byte before the samples
  if (fields != std::vector<long>{kGradW, kGradH, 255} ||
      bytes.size() < at + std::size_t(kGradW) * kGradH * 3)
    return {};
  return {bytes.begin() + long(at), bytes.begin() + long(at) + long(kGradW) * kGradH * 3};
}

struct GradCase {
  const char* style;
  std::array<double, 4> points;  // from x, y, to x, y
};
const GradCase kGradCases[] = {
    {"linear", {20.5, 30.0, 270.0, 100.0}},
    {"radial", {150.0, 60.0, 260.0, 80.0}},
};

std::string grad_params(const GradCase& c, const std::string& extra = "") {
  return std::string(R"({"style": ")") + c.style + R"(", "from": [)" + std::to_string(c.points[0]) +
         ", " + std::to_string(c.points[1]) + R"(], "to": [)" + std::to_string(c.points[2]) + ", " +
         std::to_string(c.points[3]) + R"(], "colors": )" + grad_colors_param() +
         R"(, "dither": false)" + extra + "}";
}

TEST(PaintGradientPeer, LinearAndRadialEqualGimpsGradientFill) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  const psd_test::TempDir dir;
  // One gradient of three segments, each blending its two colours linearly (the middle point
  // of each segment left where the uniform split puts it), painted in perceptual RGB.
  std::string script =
      "(define (paint-one type x1 y1 x2 y2 file)\n"
      "  (let* ((image (car (gimp-image-new " + std::to_string(kGradW) + " " +
      std::to_string(kGradH) + " RGB)))\n"
      "         (layer (car (gimp-layer-new image " + std::to_string(kGradW) + " " +
      std::to_string(kGradH) + " RGB-IMAGE \"L\" 100 LAYER-MODE-NORMAL))))\n"
      "    (gimp-image-insert-layer image layer 0 0)\n"
      "    (gimp-drawable-edit-gradient-fill layer type 0 FALSE 1 0 FALSE x1 y1 x2 y2)\n"
      "    (file-pnm-save RUN-NONINTERACTIVE image layer file file 1)))\n"
      "(let* ((grad (car (gimp-gradient-new \"ondrel-oracle\"))))\n"
      "  (gimp-gradient-segment-range-split-uniform grad 0 0 3)\n";
  for (int seg = 0; seg < 3; ++seg) {
    const auto rgb = [](const std::array<int, 3>& c) {
      return "'(" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
             std::to_string(c[2]) + ")";
    };
    script += "  (gimp-gradient-segment-set-left-color grad " + std::to_string(seg) + " " +
              rgb(kGradStops[std::size_t(seg)].rgb) + " 100)\n";
    script += "  (gimp-gradient-segment-set-right-color grad " + std::to_string(seg) + " " +
              rgb(kGradStops[std::size_t(seg) + 1].rgb) + " 100)\n";
  }
  script +=
      "  (gimp-context-set-gradient grad)\n"
      "  (gimp-context-set-gradient-blend-color-space GRADIENT-BLEND-RGB-PERCEPTUAL)\n"
      "  (gimp-context-set-gradient-repeat-mode REPEAT-NONE)\n"
      "  (gimp-context-set-gradient-reverse FALSE)\n"
      "  (gimp-context-set-opacity 100)\n"
      "  (gimp-context-set-paint-mode LAYER-MODE-NORMAL)\n";
  for (const GradCase& c : kGradCases)
    script += std::string("  (paint-one ") +
              (std::string(c.style) == "linear" ? "GRADIENT-LINEAR" : "GRADIENT-RADIAL") + " " +
              std::to_string(c.points[0]) + " " + std::to_string(c.points[1]) + " " +
              std::to_string(c.points[2]) + " " + std::to_string(c.points[3]) + " \"" +
              (dir / (std::string(c.style) + ".ppm")) + "\")\n";
  script += "  (gimp-gradient-delete grad))\n";
  psd_test::write_text(dir.path / "batch.scm", script);
  psd_test::run_in(dir, "gimp -i -b '(load \"" + (dir / "batch.scm") +
                            "\")' -b '(gimp-quit 0)' > '" + (dir / "gimp.log") + "' 2>&1");
  for (const GradCase& c : kGradCases) {
    SCOPED_TRACE(c.style);
    const std::vector<std::uint8_t> peer = grad_read_ppm(
        psd_test::peer_runs::read_text(dir.path / (std::string(c.style) + ".ppm")));
    ASSERT_FALSE(peer.empty()) << psd_test::run("tail -5 '" + (dir / "gimp.log") + "'");
    EXPECT_EQ(grad_rgb_beyond_two(grad_ours(grad_params(c)), peer), 0);
  }
}

// cairo's paint of `pattern` over a transparent ARGB32 image: premultiplied RGBA bytes.
std::vector<std::uint8_t> grad_cairo(cairo_pattern_t* pattern) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kGradW, kGradH);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> out;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kGradH; ++y)
    for (int x = 0; x < kGradW; ++x) {
      std::uint32_t p;
      std::memcpy(&p, data + y * stride + x * 4, 4);
      out.push_back(std::uint8_t(p >> 16));
      out.push_back(std::uint8_t(p >> 8));
      out.push_back(std::uint8_t(p));
      out.push_back(std::uint8_t(p >> 24));
    }
  cairo_surface_destroy(surface);
  return out;
}

void grad_add_stop(cairo_pattern_t* p, double t, const std::array<int, 3>& c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, t, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha);
}

// How many samples of our straight RGBA bytes, premultiplied, differ from cairo's by more than 2.
int grad_premultiplied_beyond_two(const std::vector<std::uint8_t>& ours,
                                  const std::vector<std::uint8_t>& peer) {
  EXPECT_EQ(ours.size(), peer.size());
  int beyond = 0;
  for (std::size_t i = 0; i + 3 < ours.size() && i + 3 < peer.size(); i += 4)
    for (int c = 0; c < 4; ++c) {
      const double a = ours[i + 3] / 255.0;
      const double mine = c == 3 ? ours[i + 3] : ours[i + std::size_t(c)] * a;
      if (std::abs(mine - peer[i + std::size_t(c)]) > 2.0) ++beyond;
    }
  return beyond;
}

TEST(PaintGradientPeer, ShapesAndTransparencyEqualCairosPaddedGradients) {
  for (const GradCase& c : kGradCases) {
    SCOPED_TRACE(c.style);
    const auto [x0, y0, x1, y1] = c.points;
    cairo_pattern_t* p =
        std::string(c.style) == "linear"
            ? cairo_pattern_create_linear(x0, y0, x1, y1)
            : cairo_pattern_create_radial(x0, y0, 0.0, x0, y0, std::hypot(x1 - x0, y1 - y0));
    for (const GradStop& s : kGradStops) grad_add_stop(p, s.t, s.rgb);
    EXPECT_EQ(grad_premultiplied_beyond_two(grad_ours(grad_params(c)), grad_cairo(p)), 0);
  }
  {
    // Reflected: t = |a| / L is a linear gradient from start − d to start + d whose stops run
    // from the last to the first and back.
    SCOPED_TRACE("reflected");
    const GradCase c{"reflected", {140.0, 50.0, 230.0, 80.0}};
    const auto [x0, y0, x1, y1] = c.points;
    cairo_pattern_t* p = cairo_pattern_create_linear(2 * x0 - x1, 2 * y0 - y1, x1, y1);
    for (auto it = kGradStops.rbegin(); it != kGradStops.rend(); ++it)
      grad_add_stop(p, 0.5 - it->t / 2, it->rgb);
    for (auto it = kGradStops.begin() + 1; it != kGradStops.end(); ++it)
      grad_add_stop(p, 0.5 + it->t / 2, it->rgb);
    EXPECT_EQ(grad_premultiplied_beyond_two(grad_ours(grad_params(c)), grad_cairo(p)), 0);
  }
  {
    // One colour fading out along the line over a transparent layer: with one colour, straight
    // and premultiplied interpolation agree, so the premultiplied bytes compare directly.
    SCOPED_TRACE("transparency");
    const GradCase c = kGradCases[0];
    const auto [x0, y0, x1, y1] = c.points;
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    grad_add_stop(p, 0.0, kGradStops[1].rgb, 1.0);
    grad_add_stop(p, 0.4, kGradStops[1].rgb, 0.75);
    grad_add_stop(p, 1.0, kGradStops[1].rgb, 0.0);
    const std::string params =
        R"({"from": [20.5, 30], "to": [270, 100], "stops": [[0, ")" + grad_hex(kGradStops[1].rgb) +
        R"("], [1, ")" + grad_hex(kGradStops[1].rgb) +
        R"("]], "transparency": [[0, 100], [0.4, 75], [1, 0]], "dither": false})";
    EXPECT_EQ(grad_premultiplied_beyond_two(grad_ours(params, true), grad_cairo(p)), 0);
  }
}

}  // namespace
}  // namespace paint_gradient_peers_test
}  // namespace corvanthel_engine
