// Vector masks, shape layers and path resources written by the mapping, read by other programs:
// psd-tools reads every mask, stroke and live shape with our knots and settings, and GIMP lists
// the saved paths with our names and anchor counts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "corvanthel_io/vector_map.hpp"
#include "interop_file.hpp"

namespace vector_map_interop_test {
namespace {

using namespace interop;
using namespace corvanthel_io::vector_map;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;
namespace vec = corvanthel_doc::vector;
using corvanthel_color::ColorMode;
using vec::Knot;
using vec::PathOp;
using vec::Subpath;

// Width and height of the document in pixels. The fixtures give points in pixels while psd-tools
// reports fractions, so every comparison divides by this: y = 2 is expected back as 0.25. Being a
// power of two, it adds no rounding of its own to the expected value. Coordinates passed to
// curved() should keep all the resulting points between 0 and 8.
constexpr std::uint32_t kSide = 8;

// psd-tools: for the file argv[1], lines of blank-separated tokens: "layer" and its name; "mask"
// and the inverted, not-linked and disabled flags; per subpath "sub", its operation, closed flag
// and knot count, then per knot "knot" and the preceding, anchor and leaving points (vertical,
// then horizontal, as fractions of the document); "stroke" and its settings; per live shape
// "origin", its type, box (left, top, right, bottom) and radii or line ends.
constexpr const char* kPsdToolsVectors = R"PY(
import sys
from psd_tools import PSDImage
psd = PSDImage.open(sys.argv[1])
def num(v):
    return repr(float(v.value if hasattr(v, 'value') else v))
for layer in psd:
    print('layer', layer.name)
    if layer.has_vector_mask():
        m = layer.vector_mask
        print('mask', int(m.inverted), int(m.not_linked), int(m.disabled))
        for sub in m.paths:
            print('sub', sub.operation, int(sub.is_closed()), len(sub))
            for k in sub:
                print('knot', *[num(c) for p in (k.preceding, k.anchor, k.leaving) for c in p])
    if layer.stroke is not None:
        s = layer.stroke
        dashes = [num(d) for d in (s.line_dash_set or [])]
        print('stroke', int(s.enabled), int(s.fill_enabled), num(s.line_width), s.line_cap_type,
              s.line_join_type, s.line_alignment, num(s.miter_limit), num(s.opacity), *dashes)
    if layer.has_origination():
        for o in layer.origination:
            extra = []
            if type(o).__name__ == 'RoundedRectangle':
                r = o.radii
                extra = [num(r.get(k)) for k in (b'topLeft', b'topRight', b'bottomRight', b'bottomLeft')]
            if type(o).__name__ == 'Line':
                extra = [num(c) for c in (o.line_start.get(b'Hrzn'), o.line_start.get(b'Vrtc'),
                                          o.line_end.get(b'Hrzn'), o.line_end.get(b'Vrtc'), o.line_weight)]
            print('origin', type(o).__name__, *[num(c) for c in o.bbox], *extra)
)PY";

// Builds a three-knot subpath: two knots with handles and a corner between them, all placed
// relative to (x, y). Offsets such as 0.3 and 0.7 have no exact binary fraction, so the stored
// fixed-point values get rounded and expect_path has to compare with a tolerance. The knot count
// of 3 also feeds the GIMP test's expected anchor counts.
Subpath curved(double x, double y, PathOp op, bool closed) {
  Subpath s;
  s.closed = closed;
  s.op = op;
  s.knots = {Knot{{x, y}, {x - 0.3, y + 0.1}, {x + 0.7, y - 0.2}, true},
             Knot::corner({x + 2.5, y + 0.25}),
             Knot{{x + 1.125, y + 3.3}, {x + 2, y + 3.1}, {x + 0.5, y + 3.4}, false}};
  return s;
}

Fill solid(float r, float g, float b) {
  return Fill{Fill::Solid{{ColorMode::Rgb, {r, g, b, 0}, 1}}};
}

// Runs the mapping for one shape and returns its blocks in the order shape_blocks listed them,
// ready for a FeatureLayer. The bytes are moved out of the local list, which is not used
// afterwards.
std::vector<psd::TaggedBlock> shape_layer_blocks(const ShapeLayer& s) {
  BlockList list;
  shape_blocks(s, list, kSide, kSide, 72.0f);
  std::vector<psd::TaggedBlock> out;
  for (auto& [k, b] : list) out.push_back(even_block(k, std::move(b)));
  return out;
}

// Input of the psd-tools test. The position in shapes matters: the test's names, strokes and
// origins arrays are indexed by it, so a shape added or moved here must be added or moved in all
// three.
struct Fixture {
  VectorMask mask;
  std::vector<ShapeLayer> shapes;
};

// Picks values that differ between layers, so that a swapped or ignored setting shows. The four
// subpath operations all occur, the mask has an open subpath beside a closed one, and each shape
// has its own live type. The live shapes do not describe the curved paths they sit on; path and
// live shape are checked separately.
Fixture fixture() {
  Fixture f;
  f.mask.path.subpaths = {curved(1, 1, PathOp::Combine, true),
                          curved(4.25, 2, PathOp::Subtract, false)};
  // Both flags are turned off here and left alone on the shapes, so psd-tools must report 1 1 for
  // this layer and 0 0 for the others.
  f.mask.enabled = false;
  f.mask.linked = false;
  ShapeLayer rect;
  rect.path.subpaths = {curved(0.5, 0.5, PathOp::Combine, true)};
  rect.fill = solid(1, 0, 0);
  rect.stroke = ShapeStroke{2.5f,
                            solid(0, 0, 1),
                            0.5f,
                            vec::StrokeAlign::Inside,
                            vec::LineCap::Round,
                            vec::LineJoin::Bevel,
                            10,
                            {2, 1},
                            0};
  // The rectangle is position and size, then radii clockwise from the top left. psd-tools reports
  // edges instead, so {1, 2, 5, 4} comes back as 1, 2, 6, 6.
  rect.live = LiveShape{LiveShape::Rect{{1, 2, 5, 4}, {0.5, 1, 1.5, 2}}};
  ShapeLayer ellipse;
  ellipse.path.subpaths = {curved(2, 2, PathOp::Intersect, true)};
  ellipse.fill = solid(0, 1, 0);
  ellipse.stroke = ShapeStroke{1,
                               solid(0, 0, 0),
                               1,
                               vec::StrokeAlign::Outside,
                               vec::LineCap::Square,
                               vec::LineJoin::Round,
                               4,
                               {},
                               0};
  ellipse.live = LiveShape{LiveShape::Ellipse{{0.5, 1.5, 6, 3}}};
  // This shape gets no stroke, which covers the case where the stroke line must be absent from the
  // dump.
  ShapeLayer line;
  line.path.subpaths = {curved(3, 1, PathOp::Exclude, true)};
  line.fill = solid(0, 0, 1);
  line.live = LiveShape{LiveShape::Line{{1, 2}, {7, 5}, 3}};
  f.shapes = {rect, ellipse, line};
  return f;
}

// Splits on runs of whitespace, so an empty or blank line gives an empty vector, which by_layer
// skips.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// What psd-tools gives for each layer: its lines after "layer".
std::map<std::string, std::vector<std::vector<std::string>>> by_layer(const std::string& out) {
  std::map<std::string, std::vector<std::vector<std::string>>> layers;
  std::string current;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    auto t = tokens(line);
    if (t.empty()) continue;
    // A layer line counts only with exactly two tokens, so layer names in these tests must be free
    // of blanks. A name of two words would be filed as data under the previous layer.
    if (t[0] == "layer" && t.size() == 2) {
      current = t[1];
      // Creates the entry even if no line follows, so a layer without vector data still counts
      // towards the map's size and can be looked up with at().
      layers[current];
    } else {
      layers[current].push_back(std::move(t));
    }
  }
  return layers;
}

// Text that is not a number reads as 0, which fails the comparison in expect_path because no
// fixture point has a coordinate at 0.
double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The subpaths psd-tools lists match ours to one step of the 8.24 fixed point.
void expect_path(const std::vector<std::vector<std::string>>& lines, std::size_t& at,
                 const vec::Path& path, const std::string& where) {
  // `at` is a cursor shared with the caller: it enters on the first "sub" line and leaves just
  // past the last knot, where the stroke or origin line is expected. A failed ASSERT returns from
  // this helper only, so the caller goes on with the cursor wherever it stopped. The strings are
  // the operation numbers as psd-tools prints them.
  static const std::map<PathOp, std::string> ops = {{PathOp::Combine, "1"},
                                                    {PathOp::Subtract, "2"},
                                                    {PathOp::Intersect, "3"},
                                                    {PathOp::Exclude, "0"}};
  // Allows for either rounding or truncation when a fraction is stored. For example y = 1.1 is
  // 0.1375 of the height, or 2306867.2 steps, and only a whole number of steps can be kept.
  const double step = std::ldexp(1.0, -24);
  for (const Subpath& s : path.subpaths) {
    ASSERT_LT(at, lines.size()) << where;
    const auto& sub = lines[at++];
    ASSERT_EQ(sub.size(), 4u) << where;
    EXPECT_EQ(sub[0], "sub") << where;
    EXPECT_EQ(sub[1], ops.at(s.op)) << where;
    EXPECT_EQ(sub[2], s.closed ? "1" : "0") << where;
    ASSERT_EQ(sub[3], std::to_string(s.knots.size())) << where;
    for (const Knot& k : s.knots) {
      const auto& knot = lines[at++];
      ASSERT_EQ(knot.size(), 7u) << where;
      // Same order as the script prints: preceding, anchor, leaving. Each point takes two tokens
      // after the word "knot", vertical first, so the anchor (p = 1) is read from tokens 3 for y
      // and 4 for x.
      const vec::Point points[] = {k.in_ctrl, k.anchor, k.out_ctrl};
      for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(number(knot[1 + 2 * p]), points[p].y / kSide, step)
            << where << " knot point " << p;
        EXPECT_NEAR(number(knot[2 + 2 * p]), points[p].x / kSide, step)
            << where << " knot point " << p;
      }
    }
  }
}

TEST(VectorInterop, PsdToolsReadsMasksStrokesAndLiveShapes) {
  if (!have_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  const Fixture f = fixture();
  std::vector<FeatureLayer> layers = {
      {"mask", {even_block(psd::key_of("vmsk"), vector_mask_bytes(f.mask, kSide, kSide))}}};
  const char* names[] = {"rect", "ellipse", "line"};
  for (std::size_t i = 0; i < f.shapes.size(); ++i)
    layers.push_back({names[i], shape_layer_blocks(f.shapes[i])});
  TempDir dir;
  write_file(dir / "vec.psd", psd_file(layers));
  write_text(dir / "dump.py", kPsdToolsVectors);
  // Error output is merged in, so a Python traceback ends up in the text that the failing
  // assertions print.
  const std::string out =
      run(fmt::format("{} {} {} 2>&1", kPython, dir / "dump.py", dir / "vec.psd"));
  const auto got = by_layer(out);
  ASSERT_EQ(got.size(), 4u) << out;  // anything psd-tools says before the first layer is a fifth

  const auto& mask = got.at("mask");
  ASSERT_FALSE(mask.empty()) << out;
  EXPECT_EQ(mask[0], (std::vector<std::string>{"mask", "0", "1", "1"}));
  std::size_t at = 1;
  expect_path(mask, at, f.mask.path, "mask");
  // Nothing may follow the path on this layer, neither stroke nor origin. With two subpaths of
  // three knots the cursor ends at 1 + 2 * (1 + 3) = 9.
  EXPECT_EQ(at, mask.size()) << out;

  // Opacity comes back in percent, so 0.5 reads as 50.0, and the dash lengths close the line.
  // These tokens are compared as text, which works because the chosen numbers are exact in binary
  // and print the same way every time.
  const std::vector<std::vector<std::string>> strokes = {
      {"stroke", "1", "1", "2.5", "round", "bevel", "inner", "10.0", "50.0", "2.0", "1.0"},
      {"stroke", "1", "1", "1.0", "square", "round", "outer", "4.0", "100.0"},
      {}};
  // Boxes are left, top, right, bottom: the ellipse at 0.5, 1.5 sized 6 by 3 ends at 6.5, 4.5. The
  // line's box is spanned by its two ends, which are then repeated, followed by its weight.
  const std::vector<std::vector<std::string>> origins = {
      {"origin", "RoundedRectangle", "1.0", "2.0", "6.0", "6.0", "0.5", "1.0", "1.5", "2.0"},
      {"origin", "Ellipse", "0.5", "1.5", "6.5", "4.5"},
      {"origin", "Line", "1.0", "2.0", "7.0", "5.0", "1.0", "2.0", "7.0", "5.0", "3.0"}};
  for (std::size_t i = 0; i < f.shapes.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto& lines = got.at(names[i]);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(lines[0], (std::vector<std::string>{"mask", "0", "0", "0"}));
    at = 1;
    expect_path(lines, at, f.shapes[i].path, names[i]);
    ASSERT_LT(at, lines.size()) << out;
    // A shape without a stroke has no stroke block.
    if (!strokes[i].empty()) {
      EXPECT_EQ(lines[at++], strokes[i]);
    }
    ASSERT_LT(at, lines.size()) << out;
    // For the line shape this also proves the stroke is absent, since a stroke line would stand at
    // this position instead.
    EXPECT_EQ(lines[at], origins[i]);
  }
}

// GIMP: the saved paths of a file, one line each: the name, then the anchor count of each stroke.
std::string gimp_paths_script(const std::string& in, const std::string& out) {
  // A stroke's point count in GIMP is a count of coordinates: each anchor has three points of two
  // numbers, so 18 / 6 gives 3 anchors. Both file names are pasted into Scheme string literals and
  // must not contain quotes or backslashes.
  return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + in +
         "\" \"in.psd\")))\n"
         "       (port (open-output-file \"" +
         out +
         "\")))\n"
         "  (for-each (lambda (v)\n"
         "      (display (car (gimp-item-get-name v)) port)\n"
         "      (for-each (lambda (s)\n"
         "          (display \" \" port)\n"
         "          (display (/ (cadr (gimp-vectors-stroke-get-points v s)) 6) port))\n"
         "        (vector->list (cadr (gimp-vectors-get-strokes v))))\n"
         "      (newline port))\n"
         "    (vector->list (cadr (gimp-image-get-vectors img))))\n"
         "  (close-output-port port))\n";
}

psd::ImageResource path_resource(std::uint16_t id, const std::string& name, const vec::Path& path) {
  psd::ImageResource r;
  r.id = id;
  r.name.assign(name.begin(), name.end());
  r.data = path_to_records(path, kSide, kSide);
  return r;
}

TEST(VectorInterop, GimpListsTheSavedPathsWithOurNamesAndAnchors) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  vec::Path outline, wave;
  outline.subpaths = {curved(1, 1, PathOp::Combine, true), curved(4, 4, PathOp::Combine, true)};
  // Leaves the second subpath with 2 knots, so the two counts differ and their order within the
  // path is checked too.
  outline.subpaths[1].knots.pop_back();
  wave.subpaths = {curved(0.5, 2, PathOp::Combine, false)};
  // Adds four corners, from (1, 6) to (4, 3), to the three curved knots, hence the expected 7.
  for (int k = 0; k < 4; ++k) wave.subpaths[0].knots.push_back(Knot::corner({1.0 + k, 6.0 - k}));
  TempDir dir;
  write_file(dir / "paths.psd", psd_file({{"pixels", {}}}, {},
                                         {path_resource(2000, "Outline", outline),
                                          path_resource(2001, "Wave", wave)}));
  write_text(dir / "batch.scm", gimp_paths_script(dir / "paths.psd", dir / "paths.txt"));
  // The batch commands run in order: the script writes and closes paths.txt, then the second one
  // makes GIMP exit so that the test can go on.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path) + " -i -b '(load \"" +
                            (dir / "batch.scm") + "\")' -b '(gimp-quit 0)' > '" +
                            (dir / "gimp.log") + "' 2>&1");
  // Sorting makes the result independent of the order in which GIMP lists the paths.
  std::istringstream in(run("sort '" + (dir / "paths.txt") + "'"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The end of GIMP's log is fetched only when the comparison fails.
  EXPECT_EQ(lines, (std::vector<std::string>{"Outline 3 2", "Wave 7"}))
      << run("tail -5 '" + (dir / "gimp.log") + "'");
}

}  // namespace
}  // namespace vector_map_interop_test
