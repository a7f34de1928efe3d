// Custom shapes: the preset path language's rules and refusals, fitting into a box, star texts,
// the 34 built-in shapes whole, and their thumbnails against cairo filling the same paths.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine {
namespace presets_shapes_test {
namespace {

namespace shapes = presets::shapes;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;

// Each subpath's knot count, and its operation as C (combine) or S (subtract).
struct Outline {
  std::vector<std::size_t> knots;
  std::string ops;
  friend bool operator==(const Outline&, const Outline&) = default;
};
Outline outline_of(const Path& p) {
  Outline out;
  for (const auto& s : p.subpaths) {
    out.knots.push_back(s.knots.size());
    out.ops += s.op == PathOp::Subtract ? 'S' : s.op == PathOp::Combine ? 'C' : '?';
    EXPECT_TRUE(s.closed);
  }
  return out;
}

TEST(ShapePathLanguage, EdgeCasesTable) {
  struct Row {
    const char* text;
    Outline want;       // when it reads
    const char* error;  // else
  };
  const Row rows[] = {
      {"M 0 0 L 10 0 L 10 10 L 0 0 Z", {{3}, "C"}, nullptr},
      {"M 0,0 L 10,0 10,10", {{3}, "C"}, nullptr},
      {"O 50 50 20 !O 50 50 9", {{4, 4}, "CS"}, nullptr},
      {"! M 0 0 L 5 0 L 5 5", {{3}, "S"}, nullptr},
      {"M 0 0 L 5 5 ! L 6 6 M 1 1 L 2 2", {{3, 2}, "CS"}, nullptr},
      {"M 0 0 Q 5 5 10 0 C 1 1 2 2 3 3 4 4 5 5 6 6", {{4}, "C"}, nullptr},
      {"M .5 5. L +1e1 -2E-1 L inf -NaN", {{3}, "C"}, nullptr},
      {"M 0 0 L", {{1}, "C"}, nullptr},
      {"M 0 0 ! Z", {{1}, "C"}, nullptr},
      {"m 0 0", {}, "unknown command `m`"},
      {"M10 10", {}, "unknown command `M10`"},
      {"M 0 0 10 10", {}, "unknown command `10`"},
      {"M 0 0 L 10", {}, "unexpected end"},
      {"M 0 0 L 10 x", {}, "expected a number at `x`"},
      {"M 0 0 L +-1 2", {}, "unknown command `+-1`"},
      {"M 0 0 C 1 2 3 4 5 x", {}, "expected a number at `x`"},
      {"L 0 0", {}, "L before M"},
      {"Q 1 1 2 2", {}, "curve before M"},
      {"M 0 0 L 1 1 Z L 2 2", {}, "L before M"},
      {"M 0", {}, "unexpected end"},
      {"O 1 2", {}, "unexpected end"},
      {"Z", {}, "empty path"},
      {"", {}, "empty path"},
      {" \t\u3000 ", {}, "empty path"},
      {"!", {}, "empty path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = shapes::parse(row.text);
    if (row.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), row.error);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(outline_of(*read), row.want);
      EXPECT_EQ(read->fill_rule, corvanthel_vector::FillRule::NonZero);
      EXPECT_FALSE(read->inverted);
    }
  }
  // The merged start keeps the last segment's arriving control; a quadratic becomes the cubic
  // of its two thirds.
  const Path q = *shapes::parse("M 0 0 Q 3 6 9 0 C 9 3 1 2 0 0");
  ASSERT_EQ(q.subpaths[0].knots.size(), 2u);
  const auto& k = q.subpaths[0].knots;
  EXPECT_EQ(k[0].in_ctrl.x, 1.0);
  EXPECT_EQ(k[0].out_ctrl.x, 2.0);
  EXPECT_EQ(k[0].out_ctrl.y, 4.0);
  EXPECT_EQ(k[1].in_ctrl.x, 5.0);
  EXPECT_EQ(k[1].in_ctrl.y, 4.0);
  EXPECT_EQ(k[1].out_ctrl.x, 9.0);
  // A circle: four smooth knots from the top, clockwise on screen.
  const Path c = *shapes::parse("O 10 20 5");
  const auto& top = c.subpaths[0].knots[0];
  EXPECT_TRUE(top.smooth);
  EXPECT_EQ(top.anchor.y, 15.0);
  EXPECT_EQ(top.out_ctrl.x, 10.0 + 5 * 0.55228475);
  EXPECT_EQ(c.subpaths[0].knots[1].anchor.x, 15.0);
}

TEST(ShapeGeometry, FitAndStar) {
  const Path line = *shapes::parse("M 0 5 L 10 5");
  const Path kept = shapes::fit(line, {0, 0, 100, 100}, true);
  EXPECT_EQ(kept.subpaths[0].knots[1].anchor.x, 100.0);
  // A flat box counts as 1e-9 high: scaled by 10 and centred, the line lies 5e-9 above 50.
  EXPECT_NEAR(kept.subpaths[0].knots[0].anchor.y, 50.0 - 5e-9, 1e-12);
  const Path stretched = shapes::fit(line, {0, 0, 100, 100}, false);
  EXPECT_EQ(stretched.subpaths[0].knots[0].anchor.y, 0.0);
  EXPECT_EQ(stretched.subpaths[0].knots[1].anchor.x, 100.0);
  // Scaled by 2.5 and centred: (10, 20)–(30, 60) becomes (25, 0)–(75, 100).
  const Path tall = shapes::fit(*shapes::parse("M 10 20 L 30 60"), {0, 0, 100, 100}, true);
  EXPECT_EQ(tall.subpaths[0].knots[0].anchor, (corvanthel_geom::Point{25, 0}));
  EXPECT_EQ(tall.subpaths[0].knots[1].anchor, (corvanthel_geom::Point{75, 100}));
  const Path none;
  EXPECT_EQ(shapes::fit(none, {1, 2, 3, 4}, true), none);

  EXPECT_TRUE(shapes::star(5, 0.4).starts_with("M 50.000 0.000 L 61.756 33.820 "));
  EXPECT_TRUE(shapes::star(5, 0.4).ends_with(" Z"));
  EXPECT_EQ(shapes::star(2, 0.5),
            "M 50.000 0.000 L 75.000 50.000 L 50.000 100.000 L 25.000 50.000 Z");
}

TEST(ShapeLibrary, TheThirtyFourWhole) {
  struct Row {
    const char* group;
    const char* name;
    Outline outline;
  };
  // Counted from the texts by hand: a text drawn back to its start ends one knot short.
  const Row rows[] = {
      {"Symbols", "Heart", {{6}, "C"}},
      {"Symbols", "Star", {{10}, "C"}},
      {"Symbols", "Six-Point Star", {{12}, "C"}},
      {"Symbols", "Burst", {{32}, "C"}},
      {"Symbols", "Check Mark", {{6}, "C"}},
      {"Symbols", "Cross", {{12}, "C"}},
      {"Symbols", "Plus", {{12}, "C"}},
      {"Symbols", "Ring", {{4, 4}, "CS"}},
      {"Symbols", "Lightning", {{7}, "C"}},
      {"Symbols", "Diamond", {{4}, "C"}},
      {"Arrows", "Arrow Right", {{7}, "C"}},
      {"Arrows", "Arrow Left", {{7}, "C"}},
      {"Arrows", "Arrow Up", {{7}, "C"}},
      {"Arrows", "Arrow Down", {{7}, "C"}},
      {"Arrows", "Double Arrow", {{10}, "C"}},
      {"Arrows", "Chevron", {{6}, "C"}},
      {"Arrows", "Curved Arrow", {{7}, "C"}},
      {"Speech Bubbles", "Speech Bubble", {{11}, "C"}},
      {"Speech Bubbles", "Round Bubble", {{7}, "C"}},
      {"Speech Bubbles", "Thought Bubble", {{4, 4, 4}, "CCC"}},
      {"Speech Bubbles", "Shout Bubble", {{28, 3}, "CC"}},
      {"Nature", "Leaf", {{7, 4}, "CS"}},
      {"Nature", "Sun", {{4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, "CCCCCCCCCCCCC"}},
      {"Nature", "Crescent Moon", {{4, 4}, "CS"}},
      {"Nature", "Cloud", {{7}, "C"}},
      {"Nature", "Raindrop", {{4}, "C"}},
      {"Nature", "Flower", {{4, 4, 4, 4, 4, 4, 4, 4}, "CCCCCCCS"}},
      {"Nature", "Tree", {{11}, "C"}},
      {"Animals", "Fish", {{6, 4}, "CS"}},
      {"Animals", "Cat", {{7, 4, 4}, "CSS"}},
      {"Animals", "Bird", {{4}, "C"}},
      {"Animals", "Butterfly", {{8}, "C"}},
      {"Animals", "Paw Print", {{6, 4, 4, 4, 4}, "CCCCC"}},
      {"Animals", "Rabbit", {{4, 3, 3}, "CCC"}},
  };
  const auto library = shapes::builtin();
  std::vector<std::string> groups;
  std::size_t i = 0;
  for (const auto& g : library) {
    groups.push_back(g.name);
    for (const auto& shape : g.items) {
      ASSERT_LT(i, std::size(rows));
      SCOPED_TRACE(shape.name);
      EXPECT_EQ(g.name, rows[i].group);
      EXPECT_EQ(shape.name, rows[i].name);
      EXPECT_EQ(outline_of(shape.path), rows[i].outline);
      ++i;
    }
  }
  EXPECT_EQ(i, 34u);
  EXPECT_EQ(groups,
            (std::vector<std::string>{"Symbols", "Arrows", "Speech Bubbles", "Nature", "Animals"}));
  // A fresh preset state starts with the library; each call builds the same one afresh.
  EXPECT_EQ(presets::PresetState::initial().shapes, library);
  EXPECT_EQ(shapes::builtin(), library);
}

// cairo's coverage of `path` in an n × n image: each combined subpath painted over an A8
// image, each subtracted one cleared out of it. Where two subpaths' edges cross one pixel,
// painting multiplies coverages instead of measuring the area they leave; drawn four times as
// large and averaged down, such pixels come within the comparison's tolerance.
std::vector<float> cairo_coverage(const Path& path, int n) {
  constexpr int kScale = 4;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, n * kScale, n * kScale);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  cairo_set_tolerance(cr, 0.01 * kScale);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (const auto& s : path.subpaths) {
    const auto& k = s.knots;
    cairo_new_path(cr);
    cairo_move_to(cr, k[0].anchor.x, k[0].anchor.y);
    for (std::size_t i = 1; i <= k.size(); ++i) {
      const auto& from = k[i - 1];
      const auto& to = k[i % k.size()];
      cairo_curve_to(cr, from.out_ctrl.x, from.out_ctrl.y, to.in_ctrl.x, to.in_ctrl.y, to.anchor.x,
                     to.anchor.y);
    }
    cairo_close_path(cr);
    cairo_set_operator(cr,
                       s.op == PathOp::Subtract ? CAIRO_OPERATOR_DEST_OUT : CAIRO_OPERATOR_OVER);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<float> out;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      int sum = 0;
      for (int dy = 0; dy < kScale; ++dy)
        for (int dx = 0; dx < kScale; ++dx)
          sum += data[(y * kScale + dy) * stride + x * kScale + dx];
      out.push_back(float(sum) / (255.0f * kScale * kScale));
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

TEST(ShapeThumbnails, SizesAndTheLibraryAgainstCairo) {
  const Path square = *shapes::parse("M 0 0 L 10 0 L 10 10 L 0 10 Z");
  EXPECT_EQ(shapes::thumbnail(square, 0).size(), 16u);
  EXPECT_EQ(shapes::thumbnail(square, 1000).size(), 512u * 512u);
  // At 64 px the square spans 5.12 to 58.88: columns 6 to 57 whole, 5 and 58 at 0.88.
  const auto t = shapes::thumbnail(square, 64);
  EXPECT_NEAR(t[32 * 64 + 5], 0.88f, 1e-4);
  EXPECT_EQ(t[32 * 64 + 6], 1.0f);
  EXPECT_EQ(t[32 * 64 + 4], 0.0f);
  EXPECT_NEAR(t[32 * 64 + 58], 0.88f, 1e-4);

  constexpr int kEdge = 64;
  const double m = 0.08 * kEdge;
  std::vector<std::uint8_t> sheet(std::size_t(kEdge) * 7 * kEdge * 5, 255);
  std::size_t cell = 0;
  for (const auto& g : shapes::builtin())
    for (const auto& shape : g.items) {
      SCOPED_TRACE(shape.name);
      const auto ours = shapes::thumbnail(shape.path, kEdge);
      const auto peer = cairo_coverage(
          shapes::fit(shape.path, {m, m, kEdge - 2 * m, kEdge - 2 * m}, true), kEdge);
      ASSERT_EQ(ours.size(), peer.size());
      double worst = 0, total = 0, total_peer = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        worst = std::max(worst, double(std::abs(ours[i] - peer[i])));
        total += ours[i];
        total_peer += peer[i];
      }
      EXPECT_LE(worst, 0.06);
      EXPECT_NEAR(total, total_peer, 0.005 * total_peer);
      const std::size_t ox = (cell % 7) * kEdge, oy = (cell / 7) * kEdge;
      for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x)
          sheet[(oy + y) * 7 * kEdge + ox + x] =
              std::uint8_t(255.0f - 255.0f * ours[std::size_t(y) * kEdge + x] + 0.5f);
      ++cell;
    }
  // The sheet of the 34 at 64 px, seven to a row, dark on white, against the stored one
  // (CORVANTHEL_UPDATE_GOLDEN=1 rewrites it: look at it first).
  const std::filesystem::path path = "golden/shape_thumbnails.png";
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    auto raw = corvanthel_codecs::Image::from_raw(7 * kEdge, 5 * kEdge,
                                                  corvanthel_codecs::ChannelLayout::Gray,
                                                  corvanthel_codecs::SampleType::U8, sheet);
    ASSERT_TRUE(raw.has_value());
    auto png = corvanthel_codecs::encode(*raw, corvanthel_codecs::Format::Png, {});
    ASSERT_TRUE(png.has_value());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto stored = corvanthel_codecs::decode(bytes);
  ASSERT_TRUE(stored.has_value()) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(stored->data.size(), sheet.size());
  int worst = 0;
  for (std::size_t i = 0; i < sheet.size(); ++i)
    worst = std::max(worst, std::abs(int(sheet[i]) - int(stored->data[i])));
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace presets_shapes_test
}  // namespace corvanthel_engine
