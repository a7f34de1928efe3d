// Smart-object layers written by the mapping, read by psd-tools: the same unique id, corners,
// warp and smart filter items in the placed-layer blocks, and the same planes in the
// filter-effects items; ImageMagick, GIMP and Krita open them with the layers' pixels, and every
// smart filter comes back from the file as it was written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "corvanthel_io/smart_map.hpp"
#include "interop_file.hpp"

namespace smart_map_interop_test {
namespace {

using namespace interop;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;

// psd-tools: one line per filter-effects item of the file argv[1]: its id, version, rectangle
// (top, left, bottom, right), depth and channel count; then per written plane slot its index,
// compression and data in hexadecimal; then the mask's rectangle, compression and data.
constexpr const char* kPsdToolsFilterEffects = R"PY(
import sys
from psd_tools.psd import PSD
from psd_tools.constants import Tag
with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)
blocks = psd.layer_and_mask_information.tagged_blocks
for fx in blocks.get_data(Tag.FILTER_EFFECTS1):
    parts = [fx.uuid, str(fx.version), ','.join(map(str, fx.rectangle)), str(fx.depth), str(fx.max_channels)]
    for i, c in enumerate(fx.channels):
        if c.is_written:
            parts.append('%d:%d:%s' % (i, c.compression, c.data.hex()))
    e = fx.extra
    if e is not None and e.is_written:
        parts.append('mask:%s:%d:%s' % (','.join(map(str, e.rectangle)), e.compression, e.data.hex()))
    print(' '.join(parts))
)PY";

// Two lower-case digits per byte with a leading zero, as bytes.hex() prints in the Python scripts:
// 10 and 255 give "0aff".
std::string hex(const std::vector<std::uint8_t>& b) {
  std::string out;
  for (const auto v : b) out += fmt::format("{:02x}", v);
  return out;
}

// What psd-tools should list for an item.
std::string expected_line(const corvanthel_psd::FilterEffectsItem& item) {
  // The fields and separators must follow the print order of kPsdToolsFilterEffects exactly,
  // because the test compares the text as a whole.
  std::string line =
      fmt::format("{} {} {},{},{},{} {} {}", item.id, item.version, item.rect.top, item.rect.left,
                  item.rect.bottom, item.rect.right, item.depth, item.max_channels);
  // Empty slots are left out but still counted, so planes in slots 0 and 2 print as 0 and 2. The
  // script does the same through is_written.
  for (std::size_t i = 0; i < item.planes.size(); ++i)
    if (item.planes[i])
      line +=
          fmt::format(" {}:{}:{}", i, item.planes[i]->compression.code, hex(item.planes[i]->data));
  // The pair holds the mask's rectangle first and its plane second.
  if (item.mask)
    line += fmt::format(" mask:{},{},{},{}:{}:{}", item.mask->first.top, item.mask->first.left,
                        item.mask->first.bottom, item.mask->first.right,
                        item.mask->second.compression.code, hex(item.mask->second.data));
  // Python's print ends each line this way, so lines for several items can simply be joined.
  return line + "\n";
}

// Has an independent reader decode two items from one file and compares its dump with the
// structures in memory, down to the compressed bytes of each plane.
TEST(SmartInterop, PsdToolsReadsOurFilterEffectsItems) {
  if (!have_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  // Six pixels of four bytes, placed away from the origin so that a lost offset shows up in the
  // rectangle. Alpha takes the values 0, 4, 8 and 12 as well as 255.
  Surface source(rgba8);
  source.write_interleaved({2, 1, 5, 3}, Bytes{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255,
                                               1,  2,  3,  4,   5,  6,  7,  8, 9,  10, 11, 12});
  // Outside the two pixels written below, the mask reads as its default of 1.0.
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{1.0f});
  mask.write_interleaved({3, 1, 5, 2}, Bytes{0, 90});
  const PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  const auto first =
      corvanthel_io::smart_map::feid_item("placed-one", source, mask, {0, 0, 6, 4}, rgba8);
  // Differs from the first item on purpose: no mask, an empty rectangle, and a 16-bit format for
  // an 8-bit source.
  const auto second =
      corvanthel_io::smart_map::feid_item("placed-two", source, std::nullopt, {}, rgba16);
  // Both results are dereferenced next, so a failure has to end the test here.
  ASSERT_TRUE(first && second);
  const corvanthel_psd::FilterEffects fx{1, {*first, *second}};
  TempDir dir;
  // The one layer carries no blocks of its own; the items travel in a block of the file as a
  // whole.
  write_file(dir / "fx.psd",
             psd_file({{"smart", {}}}, {even_block(psd::key_of("FXid"), fx.to_bytes())}));
  write_text(dir / "dump.py", kPsdToolsFilterEffects);
  // Error output joins the captured text, so a Python traceback appears in the failed comparison
  // instead of getting lost.
  const std::string out =
      run(fmt::format("{} {} {} 2>&1", kPython, dir / "dump.py", dir / "fx.psd"));
  EXPECT_EQ(out, expected_line(*first) + expected_line(*second));
}

// psd-tools: one line per smart-object layer of the file argv[1]: its name, the "SoLd" unique id,
// placed id, corners and warp style, each smart filter item as name:filterID:class, then the
// "PlLd" unique id, corners and warp style.
constexpr const char* kPsdToolsPlaced = R"PY(
import sys
from psd_tools.psd import PSD
from psd_tools.constants import Tag
with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)
def text(v): return str(v.value).rstrip('\x00')
def key(v):
    v = getattr(v, 'value', v)
    return v.decode('latin-1') if isinstance(v, bytes) else str(v)
def nums(values): return ','.join('%g' % float(v) for v in values)
for rec in psd.layer_and_mask_information.layer_info.layer_records:
    b = rec.tagged_blocks
    sold = b.get_data(Tag.SMART_OBJECT_LAYER_DATA1)
    if sold is None:
        continue
    d = sold.data
    parts = [str(b.get_data(Tag.UNICODE_LAYER_NAME)).rstrip('\x00'), text(d[b'Idnt']),
             text(d[b'placed']), nums(d[b'Trnf']), key(d[b'warp'][b'warpStyle'].enum)]
    if b'filterFX' in d:
        for item in d[b'filterFX'][b'filterFXList']:
            cls = key(item[b'Fltr'].classID) if b'Fltr' in item else '-'
            parts.append('%s:%d:%s' % (text(item[b'Nm  ']), int(item[b'filterID']), cls))
    p = b.get_data(Tag.PLACED_LAYER2)
    parts += [p.uuid, nums(p.transform), key(p.warp[b'warpStyle'].enum)]
    print(' '.join(parts))
)PY";

namespace sm = corvanthel_io::smart_map;
using corvanthel_doc::SmartFilter;
namespace json = corvanthel_base::json;

// The parse result is dereferenced unchecked, so params must be valid JSON.
SmartFilter smart_filter(std::string command, std::string_view params) {
  SmartFilter f;
  f.command = std::move(command);
  f.params = *json::parse(params);
  return f;
}

// Every classic filter, a gallery effect, Camera Raw and an item no filter recognises.
sm::SmartFilterStack filter_stack() {
  sm::SmartFilterStack stack;
  // Parallel to sm::PSD_FILTERS: entry i holds the settings for filter i. A row added to that
  // table needs an entry at the same position, or the loop below pairs wrong settings or reads
  // past the end.
  const char* classic_params[] = {
      R"({"radius": 3})",
      R"({"radius": 12.5})",
      R"({"angle": 45, "distance": 20})",
      R"({"amount": 120, "radius": 0.8, "threshold": 4})",
      R"({"distribution": "gaussian", "amount": 8, "monochromatic": true, "seed": 99})",
      R"({"radius": 2})",
      R"({"radius": 10.5})",
      R"({"radius": 4})",
      R"({"radius": 2})",
      R"({"cellSize": 16})",
      R"({"angle": -30, "height": 5, "amount": 250})",
      R"({"inBlack": 10, "inWhite": 240, "gamma": 1.2})",
      R"({"points": [[0, 0], [128, 150], [255, 255]]})",
      "{}"};
  for (std::size_t i = 0; i < sm::PSD_FILTERS.size(); ++i)
    stack.filters.push_back(
        smart_filter(std::string(sm::PSD_FILTERS[i].command), classic_params[i]));
  // Stands directly after the classic filters. The round-trip test finds it at index
  // PSD_FILTERS.size(), so nothing may be inserted before it.
  stack.filters.push_back(smart_filter("filter.gallery.cutout", R"({"numberOfLevels": 6})"));
  stack.filters.push_back(smart_filter("filter.cameraRaw", R"({"temperature": 10})"));
  // Stands in for a filter the mapping has no command for. It is built as a raw item and passed
  // through filter_from_item, the way a foreign file would deliver it.
  corvanthel_psd::Descriptor twirl({}, corvanthel_psd::Id("Twrl"));
  twirl.with("Angl", corvanthel_psd::Value{corvanthel_psd::Value::Integer{50}});
  const auto kept = sm::filter_item("Twirl...", sm::BlendMode::Normal, 1, true, twirl, 1467245676);
  stack.filters.push_back(sm::filter_from_item(kept));
  // The raw item was made with opacity 1, so reading 0.5 back proves that the filter's own opacity
  // is written, not the one kept with the item. The round-trip test looks at the last filter, so
  // this one must stay at the end.
  stack.filters.back().opacity = 0.5f;
  return stack;
}

// The name is also the layer's name in the file and the stem of both its ids.
struct SmartLayer {
  std::string name;
  sm::SmartPlacement placement;
};

// Gives equal layers on every call. The tests depend on that: they write the file from one call
// and build their expectations from another, so nothing random or stateful may enter here.
std::vector<SmartLayer> smart_layers() {
  std::vector<SmartLayer> out;
  // Shared 8 by 8 placement, with ids made from the name: "affine" gives "affine-source" and
  // "affine-placed". The ids are built before the name is moved into the result.
  const auto base = [](std::string name) {
    sm::SmartPlacement p;
    p.unique_id = name + "-source";
    p.placed_id = name + "-placed";
    p.width = 8;
    p.height = 8;
    p.resolution = 72;
    return SmartLayer{std::move(name), p};
  };
  SmartLayer affine = base("affine");
  // Six different coefficients, so that exchanging two of them changes the corners the tests
  // compare.
  affine.placement.transform = corvanthel_geom::Affine{{2, 0.5, -0.25, 1.5, 10, 20}};
  out.push_back(affine);
  SmartLayer tilted = base("perspective");
  // Maps the 8 by 8 square onto a quad with no parallel sides, from (1, 1) over (30, 0) and (28,
  // 20) to (0, 12), which an affine transform could not express.
  tilted.placement.perspective =
      corvanthel_algo::Homography::rect_to_quad(0, 0, 8, 8, {1, 1, 30, 0, 28, 20, 0, 12});
  out.push_back(tilted);
  SmartLayer warped = base("warped");
  warped.placement.warp = corvanthel_geom::warp::Warp{};
  warped.placement.warp->style = corvanthel_geom::warp::WarpStyle::Arch;
  warped.placement.warp->bend = 40;
  // Matches the 8 by 8 size set by base.
  warped.placement.warp->bounds = {0, 0, 8, 8};
  out.push_back(warped);
  SmartLayer filtered = base("filtered");
  std::vector<std::string> notices;
  filtered.placement.filter_fx = sm::filter_fx(filter_stack(), "filtered", notices);
  // A notice would mean that the mapping had something to report about a filter. The check sits in
  // this helper, so it runs in each test that builds the layers.
  EXPECT_TRUE(notices.empty());
  out.push_back(filtered);
  return out;
}

std::vector<FeatureLayer> smart_feature_layers() {
  std::vector<FeatureLayer> out;
  for (const SmartLayer& l : smart_layers()) {
    std::vector<std::string> notices;
    const auto sold = sm::sold_bytes(std::nullopt, l.placement, notices);
    // plld_bytes takes the finished "SoLd" bytes, so that block has to be built first.
    const auto plld = sm::plld_bytes(l.placement, sold, notices);
    out.push_back({l.name, {block(psd::key_of("SoLd"), sold), block(psd::key_of("PlLd"), plld)}});
  }
  return out;
}

// The smart-object file: the layers with their blocks, and the filtered layer's unfiltered
// pixels and mask in a filter-effects item.
Bytes smart_file() {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Surface source(rgba8);
  // Two pixels, the second with partial alpha.
  source.write_interleaved({0, 0, 2, 1}, Bytes{10, 20, 30, 255, 40, 50, 60, 128});
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{1.0f});
  mask.write_interleaved({2, 2, 4, 3}, Bytes{0, 90});
  // The id equals the placed id that base gives the "filtered" layer, which links these pixels to
  // that layer. Renaming the layer means changing it here too.
  const auto item = sm::feid_item("filtered-placed", source, mask, {0, 0, 8, 8}, rgba8);
  const corvanthel_psd::FilterEffects fx{1, {*item}};
  return psd_file(smart_feature_layers(), {even_block(psd::key_of("FXid"), fx.to_bytes())});
}

// Joins the eight numbers with commas in the same short form as '%g' in the Python script, so both
// sides round to six significant digits: 1, 1, 30 and 0 start the text as "1,1,30,0".
std::string corners(const std::array<double, 8>& q) {
  std::string out;
  for (const double v : q) out += fmt::format("{}{:g}", out.empty() ? "" : ",", v);
  return out;
}

// Compares the script's dump of both placed-layer blocks with text built from the placements, line
// by line in layer order.
TEST(SmartInterop, PsdToolsReadsOurPlacedLayerBlocks) {
  if (!have_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  write_file(dir / "smart.psd", smart_file());
  write_text(dir / "dump.py", kPsdToolsPlaced);
  const std::string out =
      run(fmt::format("{} {} {} 2>&1", kPython, dir / "dump.py", dir / "smart.psd"));
  std::string expected;
  for (const SmartLayer& l : smart_layers()) {
    const std::string quad = corners(sm::quad_points(l.placement));
    // Only two styles occur, since one layer has a warp and that warp is an arch.
    const std::string warp = l.placement.warp ? "warpArch" : "warpNone";
    expected += fmt::format("{} {} {} {} {}", l.name, l.placement.unique_id, l.placement.placed_id,
                            quad, warp);
    if (l.name == "filtered") {
      // The script prints "-" for an item without a "Fltr" descriptor, which is the case for the
      // row with class "adaptCorrect".
      for (const auto& row : sm::PSD_FILTERS)
        expected += fmt::format(" {}:{}:{}", row.name, row.filter_id,
                                row.class_id == "adaptCorrect" ? "-" : row.class_id);
      // The three items after the classic ones, in the order filter_stack adds them.
      expected += " Filter Gallery...:1195730531:GEfc";
      expected += " Camera Raw Filter:2783:Tavel Camera Raw Filter";
      expected += " Twirl...:1467245676:Twrl";
    }
    // The "PlLd" block must repeat the unique id, corners and warp style of "SoLd"; a difference
    // between the two blocks fails here.
    expected += fmt::format(" {} {} {}\n", l.placement.unique_id, quad, warp);
  }
  EXPECT_EQ(out, expected);
}

// The same file goes through the project's own reader: records, then the "SoLd" block of each,
// then its filters, compared with a freshly built stack.
TEST(SmartInterop, FiltersComeBackFromTheFileAsWritten) {
  const auto file = corvanthel_psd::PsdFile::from_bytes(smart_file());
  ASSERT_TRUE(file);
  const auto& records = file->layer_info->records;
  ASSERT_EQ(records.size(), 4u);
  const sm::SmartFilterStack written = filter_stack();
  for (const auto& rec : records) {
    const auto sold = std::find_if(rec.blocks.begin(), rec.blocks.end(),
                                   [](const auto& b) { return b.key == psd::key_of("SoLd"); });
    ASSERT_NE(sold, rec.blocks.end());
    const auto placed = sm::parse_sold(sold->data);
    ASSERT_TRUE(placed) << rec.name();
    EXPECT_EQ(placed->placed_id, rec.name() + "-placed");
    // The other layers were written without filters, and reading must not invent an empty stack
    // for them.
    if (rec.name() != "filtered") {
      EXPECT_FALSE(placed->filters);
      continue;
    }
    ASSERT_TRUE(placed->filters);
    const auto& read = placed->filters->filters;
    // Ends the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(read.size(), written.filters.size());
    // The classic filters come back with the same command and parameters, numbers as the item
    // kinds hold them.
    for (std::size_t i = 0; i < read.size(); ++i) {
      // The gallery effect was written as "filter.gallery.cutout" but is read in the stack form;
      // the other commands return unchanged.
      EXPECT_EQ(read[i].command,
                i == sm::PSD_FILTERS.size() ? "filter.filterGallery" : written.filters[i].command);
      // Parameters are compared through the items they produce. A direct comparison would fail on
      // harmless differences, such as defaults filled in on reading or a gallery effect now
      // wrapped in a list.
      EXPECT_EQ(sm::item_for_filter(read[i]), sm::item_for_filter(written.filters[i]))
          << read[i].command;
    }
    EXPECT_EQ(read.back().opacity, 0.5f);
  }
}

// Takes planes by layer name as another program saved them. Each must be 64 bytes of the single
// value layer_sample gives for that layer and channel. The index is the layer's position in
// smart_layers, so the order there has to match the file. Only the three colour channels are
// compared.
void expect_smart_layers(const std::map<std::string, std::vector<Bytes>>& theirs) {
  const auto layers = smart_layers();
  EXPECT_EQ(theirs.size(), layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const auto it = theirs.find(layers[i].name);
    // Returns from this helper alone; the calling test carries on, already marked as failed.
    ASSERT_NE(it, theirs.end()) << "missing: " << layers[i].name;
    for (int id = 0; id < 3; ++id)
      EXPECT_EQ(it->second[id], Bytes(64, layer_sample(i, id))) << layers[i].name << " " << id;
  }
}

TEST(SmartInterop, ImageMagickOpensSmartLayersWithTheirPixels) {
  if (!psd_test::have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  write_file(dir / "smart.psd", smart_file());
  const auto layers = smart_layers();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // Image 0 of a PSD is the merged picture, so layer i is image i + 1. The raw bytes arrive on
    // standard output, so messages are discarded to keep them out of the pixels.
    const std::string rgb =
        run(fmt::format("convert '{}[{}]' -depth 8 rgb:- 2>/dev/null", dir / "smart.psd", i + 1));
    Bytes expected;
    // The output is interleaved: 64 pixels of three bytes, each pixel repeating the layer's red,
    // green and blue.
    for (int p = 0; p < 64; ++p)
      for (int id = 0; id < 3; ++id) expected.push_back(layer_sample(i, id));
    EXPECT_EQ(Bytes(rgb.begin(), rgb.end()), expected) << layers[i].name;
  }
}

// GIMP loads the file and saves it as a new PSD, which the project's reader then opens. The pixels
// compared are therefore the ones GIMP understood.
TEST(SmartInterop, GimpOpensSmartLayersWithTheirPixels) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  TempDir dir;
  write_file(dir / "smart.psd", smart_file());
  // The paths go into the script in double quotes and without escaping, so the temporary directory
  // must not contain quotes or backslashes.
  write_text(
      dir / "batch.scm",
      "(let ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + (dir / "smart.psd") +
          "\" \"smart.psd\"))))\n"
          "  (file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) \"" +
          (dir / "gimp.psd") + "\" \"gimp.psd\" 0 0))\n");
  // The second batch command ends GIMP; without it the program would stay running after the script
  // and the test would hang.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path) + " -i -b '(load \"" +
                            (dir / "batch.scm") + "\")' -b '(gimp-quit 0)' > '" +
                            (dir / "gimp.log") + "' 2>&1");
  const auto f = psd::PsdFile::from_bytes(psd_test::read_file(dir / "gimp.psd"));
  // If no readable file came out, the end of GIMP's log is shown, as that is where a script error
  // lands.
  ASSERT_TRUE(f) << run("tail -5 '" + (dir / "gimp.log") + "'");
  expect_smart_layers(record_planes(*f));
}

// Follows the same path as the GIMP test, but through Krita's own conversion, so no script is
// needed.
TEST(SmartInterop, KritaOpensSmartLayersWithTheirPixels) {
  if (!have_krita()) GTEST_SKIP() << "Krita or xvfb-run is not installed";
  TempDir dir;
  write_file(dir / "smart.psd", smart_file());
  psd_test::run_in(
      dir, krita_convert(dir / "krita", dir / "smart.psd", dir / "krita.psd", dir / "krita.log"));
  const auto f = psd::PsdFile::from_bytes(psd_test::read_file(dir / "krita.psd"));
  ASSERT_TRUE(f) << run("tail -5 '" + (dir / "krita.log") + "'");
  // Layers are matched by name, so the order in which Krita saves them does not matter.
  expect_smart_layers(record_planes(*f));
}

}  // namespace
}  // namespace smart_map_interop_test
