// Colour lookup table export: lattices of Invert, Levels and Curves against their formulas at
// every grid point, which layers count, the size and title parameters, writing to a path and the
// enabled rule.
#include "file/clut_export.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "file/file_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/cube_text.hpp"
#include "file/file_rows.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace clut_export_test {
namespace {

namespace fs = std::filesystem;
namespace file_cmds = corvanthel_engine::file_cmds;
namespace adj = corvanthel_doc::adjust;
using namespace corvanthel_engine::testing;
using corvanthel_doc::Document;
using corvanthel_doc::LayerMask;
using corvanthel_engine::Session;
using Adjustment = adj::Adjustment;
using Rgb = std::array<double, 3>;

// Reads in binary mode, so tests can compare a written file with bake_cube's text byte for byte. A
// file that cannot be opened gives an empty string, which then fails the caller's comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Layer adjustment_layer(std::string name, Adjustment a) {
  return Layer(std::move(name), corvanthel_doc::LayerContent{std::move(a)});
}
Layer invert_layer() { return adjustment_layer("Invert", Adjustment{Adjustment::Invert{}}); }

// A table read back: the five header lines and the data points in file order. Every data line
// must be three values in fixed notation with six decimals.
struct Cube {
  std::vector<std::string> header;
  std::vector<Rgb> points;
};

// Splits the text into lines; the first five go to the header unchecked, for the caller to compare
// with header_of. The checks are EXPECT, because ASSERT needs a function that returns void.
Cube read_cube(const std::string& text) {
  Cube cube;
  EXPECT_TRUE(!text.empty() && text.back() == '\n');
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (cube.header.size() < 5) {
      cube.header.push_back(line);
      continue;
    }
    // Three numbers of eight characters and two spaces make 26: "1.000000 0.500000 0.000000" has
    // its spaces at 8 and 17 and its points at 1, 10 and 19. The length is tested first, so the
    // indexes after it stay inside the line.
    const bool shaped = line.size() == 26 && line[8] == ' ' && line[17] == ' ' && line[1] == '.' &&
                        line[10] == '.' && line[19] == '.';
    EXPECT_TRUE(shaped) << "data line " << cube.points.size() << ": \"" << line << "\"";
    // Stops at the first misshapen line, because the parsing below starts at fixed columns and a
    // short line may not reach them. The points read so far are returned, so worst_error's count
    // check fails as well.
    if (!shaped) break;
    Rgb p{};
    // The numbers start at columns 0, 9 and 18, and strtod stops at the space after each.
    for (int c = 0; c < 3; ++c) p[c] = std::strtod(line.c_str() + 9 * c, nullptr);
    cube.points.push_back(p);
  }
  return cube;
}

// The title goes between the quotes unchanged, so a caller passes it in the form the table is
// expected to show.
std::vector<std::string> header_of(std::string_view title, std::uint32_t n) {
  return {"TITLE \"" + std::string(title) + "\"", "# Created by Ondrel",
          "LUT_3D_SIZE " + std::to_string(n), "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MAX 1.0 1.0 1.0"};
}

// The largest distance between the table of size n and `f` at every grid point; red changes
// fastest, then green, then blue.
double worst_error(const Cube& cube, std::uint32_t n, const std::function<Rgb(const Rgb&)>& f) {
  // The loop below walks the points that are there, so a table that is too short shows up here and
  // not in the distance.
  EXPECT_EQ(cube.points.size(), std::size_t(n) * n * n);
  double worst = 0.0;
  for (std::size_t i = 0; i < cube.points.size(); ++i) {
    // The grid includes both 0 and 1, so n points have n - 1 steps between them; n must be at
    // least 2.
    const double step = 1.0 / double(n - 1);
    // For n = 3 and i = 14, red is 14 % 3 = 2, green is 14 / 3 % 3 = 1 and blue is 14 / 9 = 1,
    // which gives the input (1.0, 0.5, 0.5).
    const Rgb in{double(i % n) * step, double(i / n % n) * step, double(i / n / n) * step};
    const Rgb want = f(in);
    // Only the formula's value is clamped, since a table holds 0 to 1. The table's own value is
    // taken as printed, so one outside the range would count as an error.
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(cube.points[i][c] - std::clamp(want[c], 0.0, 1.0)));
  }
  return worst;
}

// The Levels channel of a 32-bit document by hand: stretch the input range, bend by the gamma
// (keeping the sign of values outside the range) and map to the output range.
double levels(const adj::LevelsChannel& c, double v) {
  // The input points must differ. With input 0.2 to 0.8, gamma 1 and output 0.1 to 0.9, v = 0.5
  // gives t = 0.5 and the result 0.5, while v = 0 gives t = -0.333 and about -0.167. Results
  // outside 0 to 1 are left for the caller to clamp.
  const double t = (v - c.in_black) / (c.in_white - c.in_black);
  // pow of a negative number with a fractional exponent is NaN, so the magnitude is raised and the
  // sign put back.
  const double bent = std::copysign(std::pow(std::abs(t), 1.0 / c.gamma), t);
  return c.out_black + (c.out_white - c.out_black) * bent;
}

Document source_with(std::vector<Layer> layers, ColorMode mode = ColorMode::Rgb,
                     SampleType depth = SampleType::U8) {
  // The name matters: tests that give no title expect "Sunset", the name without its extension.
  Document doc("Sunset.psd", 16, 16, mode, depth);
  doc.layers = std::move(layers);
  return doc;
}

}  // namespace

TEST(ClutExport, InvertAtTheSmallestSizeGivesTheWholeText) {
  // Size 2 samples just the corners of the cube. The first line is the inverse of black; in the
  // second red alone has moved to 1, so red alone prints as 0, which pins the order of the axes.
  const std::string text = file_cmds::bake_cube(source_with({invert_layer()}), 2, "Negative");
  EXPECT_EQ(text,
            "TITLE \"Negative\"\n# Created by Ondrel\nLUT_3D_SIZE 2\nDOMAIN_MIN 0.0 0.0 "
            "0.0\nDOMAIN_MAX 1.0 1.0 1.0\n"
            "1.000000 1.000000 1.000000\n0.000000 1.000000 1.000000\n1.000000 0.000000 1.000000\n"
            "0.000000 0.000000 1.000000\n1.000000 1.000000 0.000000\n0.000000 1.000000 0.000000\n"
            "1.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n");
}

TEST(ClutExport, ValuesPrintAsPrintfWithSixDecimals) {
  // The function under test appends to its string, so each value starts with an empty one.
  const auto ours = [](float v) {
    std::string out;
    file_cmds::detail::append_cube_value(out, v);
    return out;
  };
  const auto printf6 = [](float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    return std::string(text);
  };
  // Exact ties (k/128 × 10^6 ends in .5) round to even; out-of-range values clamp; NaN is 0.
  const std::pair<float, const char*> fixed[] = {
      {128.0f / 255.0f, "0.501961"},
      {1.0f / 128.0f, "0.007812"},
      {3.0f / 128.0f, "0.023438"},
      {0.0f, "0.000000"},
      {-0.0f, "0.000000"},
      {1.0f, "1.000000"},
      {-0.25f, "0.000000"},
      {1.5f, "1.000000"},
      {std::numeric_limits<float>::infinity(), "1.000000"},
      {-std::numeric_limits<float>::infinity(), "0.000000"},
      {std::numeric_limits<float>::quiet_NaN(), "0.000000"},
      {std::numeric_limits<float>::denorm_min(), "0.000000"},
      {0.9999994f, "0.999999"},
      {0.9999996f, "1.000000"},
  };
  // By the numbers, 1/128 is 7812.5 millionths and goes down to the even 7812, while 3/128 is
  // 23437.5 and goes up to 23438. Rounding halves upwards would fail the first of these.
  for (const auto& [v, text] : fixed) EXPECT_EQ(ours(v), text) << v;
  // Every k/2^j and a sweep of bit patterns across 0..1 against printf.
  for (int j = 0; j <= 24; ++j)
    for (std::uint32_t k = 0; k <= (1u << std::min(j, 12)); ++k) {
      // Equals k / 2^j, split in two so that k stays at 4096 or less: for j = 20 it is k / 2^12 /
      // 2^8. Both divisions are by powers of two, so the float is exact.
      const float v = std::ldexp(static_cast<float>(k), -std::min(j, 12)) /
                      static_cast<float>(1u << (j - std::min(j, 12)));
      ASSERT_EQ(ours(v), printf6(v)) << v;
    }
  // The bit patterns of positive floats are ordered like their values, so counting up to the
  // pattern of 1.0 runs from zero through the denormals to one. The step leaves about 134,500
  // samples, and ASSERT ends the test at the first that differs.
  for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); bits += 7919) {
    const float v = std::bit_cast<float>(bits);
    ASSERT_EQ(ours(v), printf6(v)) << v;
  }
}

TEST(ClutExport, AdjustmentsMatchTheirFormulasAtEveryGridPoint) {
  Adjustment::Levels lv;
  lv.master = {0.2f, 0.8f, 1.0f, 0.1f, 0.9f};
  lv.per_channel[0] = {0.0f, 1.0f, 2.0f, 0.0f, 1.0f};
  const Layer levels_layer = adjustment_layer("Levels", Adjustment{lv});
  // The red channel's own setting comes first and the master second, with clamping after both. Red
  // 0.25 becomes 0.5 through gamma 2 and stays 0.5 in the master; green 0.25 has the master alone
  // and becomes about 0.167.
  const auto levels_fn = [&](const Rgb& v) {
    const auto clamp = [](double x) { return std::clamp(x, 0.0, 1.0); };
    return Rgb{clamp(levels(lv.master, levels(lv.per_channel[0], v[0]))),
               clamp(levels(lv.master, v[1])), clamp(levels(lv.master, v[2]))};
  };
  Adjustment::Curves cv;
  cv.master = {{0.25f, 0.0f}, {0.75f, 1.0f}};
  cv.per_channel[1] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  const Layer curves_layer = adjustment_layer("Curves", Adjustment{cv});
  // The master curve's two points as a formula: a line of slope 1 / (0.75 - 0.25) = 2 between
  // them, flat on either side. So 0.25 gives 0, 0.5 gives 0.5 and 0.9 gives 1.
  const auto curve = [](double v) { return std::clamp((v - 0.25) * 2.0, 0.0, 1.0); };
  const auto invert = [](const Rgb& v) { return Rgb{1 - v[0], 1 - v[1], 1 - v[2]}; };

  Layer half_invert = invert_layer();
  // Half of v and half of 1 - v add up to 0.5 for any v, so the expected table is one flat grey.
  half_invert.opacity = 0.5f;
  // Masks and clipping do not limit an adjustment in the table.
  Layer masked_invert = invert_layer();
  // In a composite this mask would hide the whole effect. The matching case expects the full
  // inversion, so a table that honoured the mask would come out as the identity and fail.
  masked_invert.mask = LayerMask::hide_all();
  masked_invert.clipped = true;

  // Layers that never count: hidden adjustments, adjustments inside groups, pixel and text layers.
  Layer hidden = invert_layer();
  hidden.visible = false;
  Layer group("Group", corvanthel_doc::LayerContent::group({invert_layer()}));
  // Far larger than the 16 by 16 canvas, so if pixel layers had a say in the table, the identity
  // expected below would not hold.
  Layer red = pixel_layer("Red", {0, 0, 10000, 10000}, {1, 0, 0, 1});
  Layer text("Text", corvanthel_doc::LayerContent{corvanthel_doc::text::TextLayer{}});

  // The layers apply in list order, and red tells the two mixed orders apart. At 0.25, inverting
  // first gives 0.75, then 0.866 by the gamma and about 0.99 by the master; Levels first gives
  // 0.5, and its inverse is 0.5. Green comes to 0.833 either way, because the master is symmetric.
  const struct {
    const char* name;
    std::vector<Layer> layers;
    std::function<Rgb(const Rgb&)> expected;
  } cases[] = {
      {"invert", {invert_layer()}, invert},
      {"levels", {levels_layer}, levels_fn},
      {"curves",
       {curves_layer},
       [&](const Rgb& v) {
         // The green curve runs from 1 down to 0, an inversion that is applied before the master
         // curve.
         return Rgb{curve(v[0]), curve(1 - v[1]), curve(v[2])};
       }},
      {"invert, then levels",
       {invert_layer(), levels_layer},
       [&](const Rgb& v) { return levels_fn(invert(v)); }},
      {"levels, then invert",
       {levels_layer, invert_layer()},
       [&](const Rgb& v) { return invert(levels_fn(v)); }},
      {"invert at half opacity",
       {half_invert},
       [](const Rgb&) {
         return Rgb{0.5, 0.5, 0.5};
       }},
      {"masked and clipped invert", {red, masked_invert}, invert},
      {"nothing that counts", {hidden, group, red, text}, [](const Rgb& v) { return v; }},
  };
  for (const auto& c : cases) {
    // The steps are 1/2 and 1/8, which binary floats hold exactly, so the inputs computed in
    // worst_error carry no rounding.
    for (const std::uint32_t n : {3u, 9u}) {
      const Cube cube = read_cube(file_cmds::bake_cube(source_with(c.layers), n, "t"));
      EXPECT_EQ(cube.header, header_of("t", n)) << c.name;
      // Six printed decimals; tone curves go through 4096-entry tables.
      EXPECT_LE(worst_error(cube, n, c.expected), 2e-4) << c.name << " at size " << n;
    }
  }
}

// Size and title are the same in all three, so the whole texts can be compared. A table worked out
// in the document's own grey, ink or 8-bit values would differ in its decimals.
TEST(ClutExport, TheSourceModeAndDepthPlayNoPart) {
  Adjustment::Levels lv;
  lv.master = {0.1f, 0.7f, 1.6f, 0.0f, 1.0f};
  const Layer layer = adjustment_layer("Levels", Adjustment{lv});
  const std::string rgb32 =
      file_cmds::bake_cube(source_with({layer}, ColorMode::Rgb, SampleType::F32), 5, "t");
  const std::string gray8 =
      file_cmds::bake_cube(source_with({layer}, ColorMode::Grayscale, SampleType::U8), 5, "t");
  const std::string cmyk16 =
      file_cmds::bake_cube(source_with({layer}, ColorMode::Cmyk, SampleType::U16), 5, "t");
  EXPECT_EQ(gray8, rgb32);
  EXPECT_EQ(cmyk16, rgb32);
}

TEST(ClutExport, SizeAndTitleParameters) {
  Session s;
  s.add_document(source_with({invert_layer()}), std::nullopt);
  // Whole numbers below 2 are raised to 2. A fraction, 4.0 included, a negative number or a string
  // gives the default of 33. Double quotes in a title become single ones, since the header puts
  // the title in double quotes; an empty title stays empty, and one that is not a string gives way
  // to the document's name. A path that is not a string is ignored, so the text comes back in the
  // reply.
  const struct {
    const char* params;
    std::uint32_t size;
    const char* title;
  } cases[] = {
      {"{}", 33, "Sunset"},
      {R"({"size":1})", 2, "Sunset"},
      {R"({"size":0})", 2, "Sunset"},
      {R"({"size":3})", 3, "Sunset"},
      {R"({"size":17.5})", 33, "Sunset"},
      {R"({"size":4.0})", 33, "Sunset"},
      {R"({"size":-4})", 33, "Sunset"},
      {R"({"size":"9"})", 33, "Sunset"},
      {R"({"size":2,"title":"My \"best\" look"})", 2, "My 'best' look"},
      {R"({"size":2,"title":"two\nlines"})", 2, "two\nlines"},
      {R"({"size":2,"title":""})", 2, ""},
      {R"({"size":2,"title":5})", 2, "Sunset"},
      {R"({"size":2,"path":7})", 2, "Sunset"},
  };
  for (const auto& c : cases) {
    const json::Value result = run(s, "file.export.colorLookupTables", c.params);
    ASSERT_TRUE(result.is_object()) << c.params;
    // Just the size and the text: without a usable path the reply has no "path" entry.
    EXPECT_EQ(result.as_object().size(), 2u) << c.params;
    ASSERT_NE(result.find("size"), nullptr) << c.params;
    EXPECT_EQ(result.find("size")->as_uint(), c.size) << c.params;
    ASSERT_NE(result.find("cube"), nullptr) << c.params;
    const std::string& text = result.find("cube")->as_string();
    EXPECT_EQ(text, file_cmds::bake_cube(*s.active_doc()->doc, c.size, c.title)) << c.params;
    // Checked against a literal as well, because the comparison above would still hold if
    // bake_cube itself wrote a wrong header.
    EXPECT_TRUE(text.starts_with("TITLE \"" + std::string(c.title) +
                                 "\"\n# Created by Ondrel\nLUT_3D_SIZE " + std::to_string(c.size) +
                                 "\n"))
        << c.params;
  }
  // bake_cube clamps by itself as well.
  EXPECT_EQ(file_cmds::bake_cube(*s.active_doc()->doc, 0, "t"),
            file_cmds::bake_cube(*s.active_doc()->doc, 2, "t"));
}

TEST(ClutExport, LargestSize) {
  Session s;
  s.add_document(source_with({invert_layer()}), std::nullopt);
  const json::Value result = run(s, "file.export.colorLookupTables", R"({"size":1000})");
  EXPECT_EQ(result.find("size")->as_uint(), 256u);
  const std::string& text = result.find("cube")->as_string();
  // 16,777,216 data lines of 27 bytes after the header.
  const std::string header =
      "TITLE \"Sunset\"\n# Created by Ondrel\nLUT_3D_SIZE 256\nDOMAIN_MIN 0.0 0.0 0.0\n"
      "DOMAIN_MAX 1.0 1.0 1.0\n";
  // The product is 452,984,832, which fits 32 bits. ASSERT comes before the checks of both ends of
  // the text.
  ASSERT_EQ(text.size(), header.size() + 16777216u * 27u);
  // The second point has red at 1/255, so its inverse is 254/255 = 0.996078; the last but one has
  // red at 254/255 and gives 0.003922.
  EXPECT_TRUE(
      text.starts_with(header + "1.000000 1.000000 1.000000\n0.996078 1.000000 1.000000\n"));
  EXPECT_TRUE(text.ends_with("\n0.003922 0.000000 0.000000\n0.000000 0.000000 0.000000\n"));
}

TEST(ClutExport, WritesToAPathAtomically) {
  TempDir dir{"clut_export"};
  Session s;
  s.add_document(source_with({invert_layer()}), std::nullopt);
  const std::string path = dir / "look.cube";
  {
    // The old file is longer than the new table, which has 64 lines of 27 bytes and a short
    // header. If the command wrote over it without cutting it, the leftover x's would show in the
    // comparison.
    std::ofstream old(path, std::ios::binary);
    old << std::string(5000, 'x');
  }
  const std::string params =
      R"({"size":4,"title":"Look","path":)" + json::write_compact(json::Value(path)) + "}";
  const json::Value result = run(s, "file.export.colorLookupTables", params);
  // With a path given, the reply names the path and size and leaves out the text.
  EXPECT_EQ(result,
            json::Value(json::Object{{"path", json::Value(path)}, {"size", json::Value(4u)}}));
  EXPECT_EQ(slurp(path), file_cmds::bake_cube(*s.active_doc()->doc, 4, "Look"));
  // No extension is required, and nothing but the targets is left in the folder.
  const std::string bare = dir / "bare";
  run(s, "file.export.colorLookupTables",
      R"({"size":2,"path":)" + json::write_compact(json::Value(bare)) + "}");
  EXPECT_EQ(slurp(bare), file_cmds::bake_cube(*s.active_doc()->doc, 2, "Sunset"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no set order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bare", "look.cube"}));
  // Replacing a file that a reader holds open leaves the reader with the complete old text.
  std::ifstream reader(path, std::ios::binary);
  // The reader is open but has read nothing yet, so what it reads next comes from the file it
  // opened. Overwriting in place would give it the new table; replacing the directory entry leaves
  // it the old one.
  run(s, "file.export.colorLookupTables",
      R"({"size":3,"path":)" + json::write_compact(json::Value(path)) + "}");
  std::stringstream old_text;
  old_text << reader.rdbuf();
  EXPECT_EQ(old_text.str(), file_cmds::bake_cube(*s.active_doc()->doc, 4, "Look"));
  EXPECT_EQ(slurp(path), file_cmds::bake_cube(*s.active_doc()->doc, 3, "Sunset"));

  // Missing folders on the way are made.
  const std::string nested = dir / "new/folder/look.cube";
  run(s, "file.export.colorLookupTables",
      R"({"size":2,"path":)" + json::write_compact(json::Value(nested)) + "}");
  EXPECT_EQ(slurp(nested), file_cmds::bake_cube(*s.active_doc()->doc, 2, "Sunset"));
  // A folder that cannot be made (a file stands in its place): the writer's own error, and the
  // file in the way is left as it was.
  const std::string blocked = dir / "bare/look.cube";
  const std::string error =
      run_error(s, "file.export.colorLookupTables",
                R"({"size":2,"path":)" + json::write_compact(json::Value(blocked)) + "}");
  // Writing one byte to the same blocked path yields the expected message, so its wording is not
  // repeated here.
  const std::vector<std::uint8_t> some{1};
  EXPECT_EQ(error, error_text(file_cmds::write_file(blocked, some)));
  EXPECT_NE(error.find(dir / "bare"), std::string::npos) << error;
  EXPECT_EQ(slurp(bare), file_cmds::bake_cube(*s.active_doc()->doc, 2, "Sunset"));
}

TEST(ClutExport, EnabledOnlyWithAVisibleTopLevelAdjustment) {
  const std::string reason =
      "command `file.export.colorLookupTables` is not available right now: the document has no "
      "visible "
      "adjustment layers to export";
  Layer hidden = invert_layer();
  hidden.visible = false;
  Layer group("Group", corvanthel_doc::LayerContent::group({invert_layer()}));
  const std::pair<const char*, std::vector<Layer>> refused[] = {
      {"no layers", {}},
      {"pixels only", {pixel_layer("P", {0, 0, 4, 4}, {1, 0, 0, 1})}},
      {"hidden adjustment", {hidden}},
      {"adjustment in a group", {group}},
  };
  for (const auto& [name, layers] : refused) {
    Session s;
    s.add_document(source_with(layers), std::nullopt);
    // Run through the session, the command is stopped by its enabled rule; the direct call below
    // goes past that rule.
    EXPECT_EQ(run_error(s, "file.export.colorLookupTables", "{}"), reason) << name;
    // Called directly, the command still gives a valid identity table.
    const auto direct = file_cmds::color_lookup_tables(s, parse(R"({"size":3})"), corvanthel_engine::RunCtx{});
    ASSERT_TRUE(direct) << name;
    const Cube cube = read_cube(direct->find("cube")->as_string());
    // The grid values 0, 0.5 and 1 print exactly with six decimals, so the tolerance can be far
    // tighter than for the curves.
    EXPECT_LE(worst_error(cube, 3, [](const Rgb& v) { return v; }), 1e-6) << name;
  }
  Session s;
  // One visible adjustment is enough, even with a hidden one beside it.
  s.add_document(source_with({hidden, invert_layer()}), std::nullopt);
  EXPECT_TRUE(s.is_enabled("file.export.colorLookupTables"));

  Session empty;
  EXPECT_EQ(run_error(empty, "file.export.colorLookupTables", "{}"),
            "command `file.export.colorLookupTables` is not available right now: no document open");
  // Called directly, the command has its own check for a missing document, with a message
  // different from the session's.
  EXPECT_EQ(error_text(file_cmds::color_lookup_tables(empty, parse("{}"), corvanthel_engine::RunCtx{})), "no active document");
}

}  // namespace clut_export_test
