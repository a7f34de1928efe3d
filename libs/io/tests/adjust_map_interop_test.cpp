// Adjustment layers written by the mapping, read by other programs: psd-tools reads every kind
// with the values we wrote, and ImageMagick, GIMP and Krita open the files with the layers'
// pixels.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "adjust_map.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "interop_file.hpp"

namespace adjust_map_interop_test {
namespace {

using namespace interop;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;
namespace adj = corvanthel_doc::adjust;
using A = adj::Adjustment;

// psd-tools: for the file argv[1], one line per layer: its name, the kind psd-tools gives it and
// the values it reads, tab-separated; numbers of a record joined by commas.
constexpr const char* kPsdToolsAdjustments = R"PY(
import sys, logging
from psd_tools import PSDImage
logging.disable(logging.WARNING)
psd = PSDImage.open(sys.argv[1])
def text(v):
    if hasattr(v, 'value'):
        v = v.value
    if isinstance(v, bool):
        return str(int(v))
    if isinstance(v, float):
        return '%g' % v
    if isinstance(v, bytes):
        return v.decode('latin-1').strip()
    if isinstance(v, str):
        return v.rstrip('\0')
    if isinstance(v, (list, tuple)):
        return ','.join(text(x) for x in v)
    if hasattr(v, 'enum'):
        return text(v.enum)
    return str(v)
for layer in psd:
    k = layer.kind
    d = layer._data
    if k == 'brightnesscontrast':
        v = [layer.brightness, layer.contrast, layer.use_legacy]
    elif k == 'levels':
        v = [(r.input_floor, r.input_ceiling, r.output_floor, r.output_ceiling, r.gamma) for r in list(d)[:4]]
    elif k == 'curves':
        v = [d.count_map] + [[x for p in pts for x in p] for pts in d.data]
    elif k == 'exposure':
        v = [layer.exposure, layer.offset, layer.gamma]
    elif k == 'vibrance':
        v = [layer.vibrance, layer.saturation]
    elif k == 'huesaturation':
        v = [d.enable, d.colorization, d.master] + [list(r) + list(s) for r, s in d.items]
    elif k == 'colorbalance':
        v = [layer.shadows, layer.midtones, layer.highlights, layer.luminosity]
    elif k == 'blackandwhite':
        v = [layer.red, layer.yellow, layer.green, layer.cyan, layer.blue, layer.magenta, layer.use_tint]
        if layer.use_tint:
            t = layer.tint_color
            v.append([t.get(b'Rd  '), t.get(b'Grn '), t.get(b'Bl  ')])
    elif k == 'photofilter':
        v = [d.version, d.color_space, d.color_components, d.density, d.luminosity]
    elif k == 'channelmixer':
        v = [layer.monochrome, layer.data[:20]]
    elif k == 'colorlookup':
        v = [d.get(b'lookupType'), d.get(b'LUT3DFileName'), d.get(b'NM  '), d.get(b'Dthr'),
             d.get(b'LUT3DFileData').value.split(b'\n')[0]]
    elif k == 'posterize':
        v = [layer.posterize]
    elif k == 'threshold':
        v = [layer.threshold]
    elif k == 'selectivecolor':
        v = [layer.method] + [list(r) for r in layer.data]
    elif k == 'gradientmap':
        v = [layer.reversed, layer.dithered, layer.gradient_name] + [
            [s.location, s.midpoint, s.mode] + list(s.color) for s in layer.color_stops]
    else:
        v = []
    print('\t'.join([layer.name, k] + [text(x) for x in v]))
)PY";

// One adjustment and the text line psd-tools must print for it. The name becomes the layer's name
// and later the key of the plane maps, so two cases must not share one.
struct Case {
  const char* name;
  A adjustment;
  const char* expected;  // what psd-tools gives after the name
};

// Builds the table afresh on each call. The layers and the expected text come from separate calls,
// so the list has to come out the same, in the same order, every time.
std::vector<Case> cases() {
  A::Levels levels;
  // The model puts gamma third, while the dump prints it last: 10, 200, 1.5, 5, 250 over 255 is
  // expected as "10,200,5,250,150", with gamma in hundredths.
  levels.master = {10 / 255.0f, 200 / 255.0f, 1.5f, 5 / 255.0f, 250 / 255.0f};
  // The master takes the first record, so per_channel[1] appears as the third one,
  // "0,255,0,128,25", and the untouched channels around it show identity records.
  levels.per_channel[1] = {0, 1, 0.25f, 0, 128 / 255.0f};
  A::Curves curves;
  // Points here are input then output, but the block holds output first, which is why {64, 100}
  // over 255 is expected as "100,64".
  curves.master = {{0, 0}, {64 / 255.0f, 100 / 255.0f}, {1, 1}};
  // psd-tools reads curves of 2 to 19 points only, so no channel is left empty.
  curves.per_channel = {
      std::vector<adj::CurvePoint>{{0, 1}, {1, 0}}, {{0, 0.2f}, {1, 1}}, {{0, 0}, {0.8f, 1}}};
  // Lists of fewer than two points draw as the identity and are written as it.
  A::Curves short_curves;
  short_curves.master = {{0, 0}, {64 / 255.0f, 100 / 255.0f}, {1, 1}};
  // An empty list, a single point and another empty list. All three are expected as "0,0,255,255",
  // and the count map stays 15, one bit each for the master and three channels.
  short_curves.per_channel = {std::vector<adj::CurvePoint>{}, {{0.5f, 0.5f}}, {}};
  // Colorize is off, so the flag prints 0. The same triple is expected in both the colorize and
  // the master slots of the block.
  A::HueSaturation hue;
  hue.hue = -40;
  hue.saturation = 25;
  hue.lightness = -3;
  // The first range starts below zero. The block holds degrees from 0 up, so -45 and -15 are
  // expected as 315 and 345.
  const std::array<std::array<float, 4>, 6> bounds = {{{-45, -15, 15, 45},
                                                       {15, 45, 75, 105},
                                                       {75, 105, 135, 165},
                                                       {135, 165, 195, 225},
                                                       {195, 225, 255, 285},
                                                       {255, 285, 315, 345}}};
  // Hue k and saturation -k differ for each range, so a swapped or shifted record changes the
  // text. Range 3, for example, must end in "3,-3,2".
  for (std::size_t k = 0; k < 6; ++k)
    hue.ranges[k] = {static_cast<float>(k), -static_cast<float>(k), 2, bounds[k]};
  A::ColorLookup lookup;
  lookup.name = "Warm look";
  lookup.size = 2;
  // A grid of 2 needs 2 x 2 x 2 entries of three floats, 24 in all, with the first component
  // changing fastest. This is the identity table; the dump checks just its size line, not these
  // values.
  lookup.lut = std::make_shared<const std::vector<float>>(
      std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1});
  // The flag true means relative and is expected as method 0. A zero record precedes the
  // ten-record list's first adjustment, so adjustments[0] prints as the second record and
  // adjustments[8] as the tenth.
  A::SelectiveColor selective{true, {}};
  selective.adjustments[0] = {10, -20, 30, -40};
  selective.adjustments[8] = {-100, 0, 0, 100};
  // Scales differ by kind: a tint of 0.25 prints as 63.75 (of 255), a photo filter component of
  // 0.5 as 32768 (of 65535, rounded), and a density of 0.25 as 25. The mixer row gains a zero
  // black source before its constant: 100,50,-25,0,10.
  return {
      {"brightness", A{A::BrightnessContrast{-20, 35, false}}, "brightnesscontrast\t-20\t35\t0"},
      {"levels", A{levels},
       "levels\t10,200,5,250,150\t0,255,0,255,100\t0,255,0,128,25\t0,255,0,255,100"},
      {"curves", A{curves},
       "curves\t15\t0,0,100,64,255,255\t255,0,0,255\t51,0,255,255\t0,0,255,204"},
      {"short curves", A{short_curves},
       "curves\t15\t0,0,100,64,255,255\t0,0,255,255\t0,0,255,255\t0,0,255,255"},
      {"exposure", A{A::Exposure{1.25f, -0.0625f, 0.8f}}, "exposure\t1.25\t-0.0625\t0.8"},
      {"vibrance", A{A::Vibrance{-30, 45}}, "vibrance\t-30\t45"},
      {"hue", A{hue},
       "huesaturation\t0\t-40,25,-3\t-40,25,-3\t315,345,15,45,0,0,2\t15,45,75,105,1,-1,2\t75,105,"
       "135,165,2,-2,2"
       "\t135,165,195,225,3,-3,2\t195,225,255,285,4,-4,2\t255,285,315,345,5,-5,2"},
      {"balance", A{A::ColorBalance{{1, 2, 3}, {-4, -5, -6}, {100, -100, 0}, false}},
       "colorbalance\t1,2,3\t-4,-5,-6\t100,-100,0\t0"},
      {"black white", A{A::BlackWhite{{10, -20, 300, -200, 0, 55}, adj::Rgb{0.25f, 0.5f, 1}}},
       "blackandwhite\t10\t-20\t300\t-200\t0\t55\t1\t63.75,127.5,255"},
      {"photo filter", A{A::PhotoFilter{{1, 0.5f, 0}, 0.25f, true}},
       "photofilter\t2\t0\t65535,32768,0,0\t25\t1"},
      {"mixer",
       A{A::ChannelMixer{
           {{{1, 0.5f, -0.25f, 0.1f}, {0, 1, 0, 0}, {0, 0, 2, -2}}}, false, std::nullopt}},
       "channelmixer\t0\t100,50,-25,0,10"},
      {"lookup", A{lookup}, "colorlookup\t3DLUT\tWarm look\tWarm look\t0\tLUT_3D_SIZE 2"},
      {"invert", A{A::Invert{}}, "invert"},
      {"posterize", A{A::Posterize{7}}, "posterize\t7"},
      {"threshold", A{A::Threshold{200 / 255.0f}}, "threshold\t200"},
      {"gradient", A{A::GradientMap{{{0.0f, {0, 0, 0}}, {1.0f, {1, 0.5f, 0}}}, true, true, {}}},
       "gradientmap\t1\t1\tCustom\t0,50,0,0,0,0,0\t4096,50,0,65535,32768,0,0"},
      {"selective", A{selective},
       "selectivecolor\t0\t0,0,0,0\t10,-20,30,-40\t0,0,0,0\t0,0,0,0\t0,0,0,0\t0,0,0,0\t0,0,0,0\t0,"
       "0,0,0\t0,0,0,0"
       "\t-100,0,0,100"},
  };
}

// Turns each case into one layer named after it. The order of the cases must be kept, because the
// psd-tools test compares the whole dump as one string.
std::vector<FeatureLayer> adjustment_layers() {
  std::vector<FeatureLayer> layers;
  for (const auto& c : cases()) {
    FeatureLayer l{c.name, {}};
    // One adjustment may need more than one block: brightness and contrast, for instance, write a
    // second one that holds a descriptor. All of them go on the same layer.
    for (const auto& [key, bytes] : corvanthel_io::adjust_map::write(c.adjustment))
      l.blocks.push_back(even_block(key, bytes));
    layers.push_back(std::move(l));
  }
  return layers;
}

TEST(AdjustInterop, PsdToolsReadsEveryKindWithOurValues) {
  if (!have_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  write_file(dir / "adj.psd", psd_file(adjustment_layers()));
  write_text(dir / "dump.py", kPsdToolsAdjustments);
  // Standard error is joined to the output, so a Python traceback ends up in the comparison and is
  // shown when the test fails.
  const std::string out =
      run(fmt::format("{} {} {} 2>&1", kPython, dir / "dump.py", dir / "adj.psd"));
  std::string expected;
  // A kind without values still prints its name and kind, so the last part of the invert line has
  // no trailing tab: "invert", tab, "invert".
  for (const auto& c : cases()) expected += std::string(c.name) + "\t" + c.expected + "\n";
  EXPECT_EQ(out, expected);
}

// Adjustment and shape layers over a pixel layer, every layer carrying pixels of its own.
std::vector<FeatureLayer> mixed_layers() {
  // Positions matter from here on, since sample values are derived from a layer's index. Callers
  // must hand this same list to psd_file and to the code that computes the expected pixels.
  auto layers = adjustment_layers();
  corvanthel_io::vector_map::ShapeLayer shape;
  // A triangle with corners (1, 1), (6, 1) and (6, 6), filled with solid red below. The pixel
  // checks expect the layer's own samples, not a rendering of this path.
  shape.path.subpaths.push_back(
      {true,
       {corvanthel_doc::vector::Knot::corner({1, 1}), corvanthel_doc::vector::Knot::corner({6, 1}),
        corvanthel_doc::vector::Knot::corner({6, 6})},
       corvanthel_doc::vector::PathOp::Combine});
  shape.fill = corvanthel_doc::Fill{
      corvanthel_doc::Fill::Solid{{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  corvanthel_io::vector_map::BlockList list;
  corvanthel_io::vector_map::shape_blocks(shape, list, 8, 8, 72);
  FeatureLayer s{"shape", {}};
  // The binding is a non-const reference so that the bytes can be moved out. The list is local and
  // not read again.
  for (auto& [k, b] : list) s.blocks.push_back(even_block(k, std::move(b)));
  layers.insert(layers.begin(), {"pixels", {}});
  layers.push_back(std::move(s));
  return layers;
}

// Each layer's pixels as written, by name.
std::map<std::string, std::vector<Bytes>> written_planes(const std::vector<FeatureLayer>& layers) {
  // The inner vector grows by three planes per layer. Two layers of one name would pile six planes
  // under one key and break the comparison.
  std::map<std::string, std::vector<Bytes>> out;
  // Three colour planes of 64 equal samples each. The value depends on both layer and plane, so
  // exchanged layers or channels can be told apart.
  for (std::size_t i = 0; i < layers.size(); ++i)
    for (int id = 0; id < 3; ++id) out[layers[i].name].push_back(Bytes(64, layer_sample(i, id)));
  return out;
}

// The layers a peer gave back have the pixels written; with `all`, every layer came back. The
// pixel and shape layers always do.
void expect_pixels(const std::map<std::string, std::vector<Bytes>>& theirs,
                   const std::map<std::string, std::vector<Bytes>>& ours, bool all) {
  // The first pass goes from the peer's layers to ours and catches unknown names and changed
  // pixels. Layers the peer dropped can't show up here, hence the second pass.
  for (const auto& [name, planes] : theirs) {
    const auto it = ours.find(name);
    // Guards the dereference of `it` below. A fatal assertion leaves just this function, not the
    // calling test, and needs it to return void.
    ASSERT_NE(it, ours.end()) << "a layer we did not write: " << name;
    EXPECT_TRUE(planes == it->second) << "the pixels of " << name;
  }
  for (const auto& [name, planes] : ours) {
    // GIMP may drop adjustment layers, so with `all` false a missing "levels" passes while a
    // missing "shape" still fails.
    if (all || name == "pixels" || name == "shape") {
      EXPECT_TRUE(theirs.contains(name)) << "missing: " << name;
    }
  }
}

TEST(AdjustInterop, ImageMagickOpensEveryLayerWithItsPixels) {
  if (!psd_test::have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const auto layers = mixed_layers();
  TempDir dir;
  write_file(dir / "mixed.psd", psd_file(layers));
  // Image 0 is the merged image; the layers follow in file order.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // The quotes keep the shell from treating the brackets as a pattern. Errors are discarded, so
    // a failed conversion gives empty output, which then differs from the 192 bytes expected.
    const std::string rgb =
        run(fmt::format("convert '{}[{}]' -depth 8 rgb:- 2>/dev/null", dir / "mixed.psd", i + 1));
    // The rgb format interleaves its samples, so the three plane values are repeated pixel by
    // pixel instead of plane by plane as in written_planes.
    Bytes expected;
    for (int p = 0; p < 64; ++p)
      for (int id = 0; id < 3; ++id) expected.push_back(layer_sample(i, id));
    EXPECT_EQ(Bytes(rgb.begin(), rgb.end()), expected) << layers[i].name;
  }
}

TEST(AdjustInterop, GimpOpensEveryLayerWithItsPixels) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  const auto layers = mixed_layers();
  TempDir dir;
  write_file(dir / "mixed.psd", psd_file(layers));
  // The script loads the file and saves it again as a PSD, so GIMP's view of the layers can be
  // read with our own parser.
  write_text(
      dir / "batch.scm",
      "(let ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + (dir / "mixed.psd") +
          "\" \"mixed.psd\"))))\n"
          "  (file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) \"" +
          (dir / "gimp.psd") + "\" \"gimp.psd\" 0 0))\n");
  // The explicit quit ends the process once the script has run; without it GIMP would stay open
  // after the batch commands.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path) + " -i -b '(load \"" +
                            (dir / "batch.scm") + "\")' -b '(gimp-quit 0)' > '" +
                            (dir / "gimp.log") + "' 2>&1");
  const auto f = psd::PsdFile::from_bytes(psd_test::read_file(dir / "gimp.psd"));
  // The exit status isn't checked. A result that does not parse stops the test before `*f` is used
  // and shows the end of GIMP's log.
  ASSERT_TRUE(f) << run("tail -5 '" + (dir / "gimp.log") + "'");
  // GIMP leaves out the adjustment layers it knows (and cannot apply); every layer it keeps has
  // its pixels.
  expect_pixels(record_planes(*f), written_planes(layers), false);
}

TEST(AdjustInterop, KritaOpensEveryLayerWithItsPixels) {
  if (!have_krita()) GTEST_SKIP() << "Krita or xvfb-run is not installed";
  const auto layers = mixed_layers();
  TempDir dir;
  write_file(dir / "mixed.psd", psd_file(layers));
  // Krita's own conversion from PSD to PSD takes the place of the script used for GIMP; the result
  // is read back in the same way.
  psd_test::run_in(
      dir, krita_convert(dir / "krita", dir / "mixed.psd", dir / "krita.psd", dir / "krita.log"));
  const auto f = psd::PsdFile::from_bytes(psd_test::read_file(dir / "krita.psd"));
  ASSERT_TRUE(f) << run("tail -5 '" + (dir / "krita.log") + "'");
  // Unlike GIMP, Krita must return every layer, adjustment layers included.
  expect_pixels(record_planes(*f), written_planes(layers), true);
}

}  // namespace
}  // namespace adjust_map_interop_test
