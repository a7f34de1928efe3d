// PSD and PSB files written at test time by ImageMagick, GIMP in batch mode, Krita (from an
// OpenRaster stack the test writes) and psd-tools (re-saving a file after editing it) open here
// with the layer tree, names, blend modes, opacity, visibility, masks and pixels psd-tools
// reports, and a file of Normal layers renders to the merged image its writer stored.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "../../psd/tests/peers.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/io.hpp"
#include "psd_files.hpp"

namespace psd_import_interop_test {
namespace {

namespace io = corvanthel_io;
namespace json = corvanthel_base::json;
using psd_test::have_program;
using psd_test::read_file;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_text;

// Both modules are imported because the report calls numpy() on layers. The interpreter has the
// same absolute path as in import_report, so the check holds for the Python that later runs the
// scripts.
bool have_psd_tools_for_import() {
  return std::system("/usr/bin/python3 -c 'import psd_tools, numpy' > /dev/null 2>&1") == 0;
}

// What psd-tools reads: every layer in pre-order (bottom first, a group before its children)
// with its pixels as 0..1 values over its box, the stored merged image and the layer selection.
constexpr const char* kImportReport = R"PY(
import json, sys
from psd_tools import PSDImage
from psd_tools.constants import Resource
p = PSDImage.open(sys.argv[1])
out = {'mode': int(p.color_mode), 'depth': p.depth, 'layers': [], 'selection': None}
for l in p.descendants():
    e = {'name': l.name.rstrip('\x00'), 'group': l.is_group(), 'blend': l.blend_mode.value.decode('latin1'),
         'opacity': l.opacity, 'visible': l.visible, 'mask': l.has_mask(), 'bbox': list(l.bbox)}
    if not l.is_group() and l.width > 0 and l.height > 0:
        a = l.numpy()
        e['channels'] = int(a.shape[2])
        e['pixels'] = [float(v) for v in a.reshape(-1)]
    out['layers'].append(e)
m = p.numpy()
out['merged'] = [float(v) for v in m.reshape(-1)]
out['merged_channels'] = int(m.shape[2])
if Resource.LAYER_SELECTION_IDS in p.image_resources:
    out['selection'] = list(p.image_resources.get_data(Resource.LAYER_SELECTION_IDS))
out['ids'] = [l.layer_id for l in p.descendants()]
print(json.dumps(out))
)PY";

json::Value import_report(const TempDir& dir, const std::string& file) {
  write_text(dir / "report.py", kImportReport);
  // stderr is folded into the text, so a Python traceback ends up in the failure message below
  // instead of getting lost.
  const std::string text = run("/usr/bin/python3 " + dir / "report.py" + " '" + file + "' 2>&1");
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // The failed expectation does not stop the test; the caller carries on with a null value.
  return v ? *v : json::Value();
}

// A failed import is recorded as a nonfatal failure and a 1 by 1 RGB document is returned, because
// ASSERT cannot be used in a function that returns a value. Callers therefore go on to their own
// comparisons after a failure.
io::ImportResult open(const std::string& file) {
  const auto bytes = read_file(file);
  auto r = io::import_with(file, bytes, {});
  EXPECT_TRUE(r.has_value()) << file << ": " << (r ? "" : io::to_string(r.error()));
  return r ? std::move(*r)
           : io::ImportResult{corvanthel_doc::Document("x", 1, 1, corvanthel_color::ColorMode::Rgb,
                                                       corvanthel_color::SampleType::U8),
                              {},
                              {}};
}

// JSON numbers arrive as three kinds: opacity 255 is an integer while a sample of 0.5 is a float.
// Any other kind, null included, counts as 0.
double num(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<double>(v.as_uint());
    case json::Kind::Int: return static_cast<double>(v.as_int());
    case json::Kind::Float: return v.as_float();
    default: return 0;
  }
}

// The member `key` of an object (null when it is missing).
const json::Value& at(const json::Value& v, std::string_view key) {
  // Static, so that the returned reference outlives the call.
  static const json::Value null;
  const auto* found = v.find(key);
  return found ? *found : null;
}

// The document against psd-tools' report: tree, properties, masks and pixels within `tolerance`.
// psd-tools gives CMYK samples as stored, 1 - ink, where the document holds the ink.
void expect_same(const io::ImportResult& got, const json::Value& want, double tolerance,
                 const std::string& what) {
  const bool cmyk = got.document.mode == corvanthel_color::ColorMode::Cmyk;
  // walk() and the report are paired by index, which works only because both go in pre-order from
  // the bottom. The size check comes first so that layers[i] stays in range; being an ASSERT it
  // leaves this function but not the calling test.
  const auto walk = got.document.walk();
  const auto& layers = at(want, "layers").as_array();
  ASSERT_EQ(walk.size(), layers.size()) << what;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const auto& l = *walk[i].layer;
    const auto& w = layers[i];
    const std::string where = what + " layer " + l.name;
    EXPECT_EQ(l.name, at(w, "name").as_string()) << where;
    EXPECT_EQ(l.is_group(), at(w, "group").as_bool()) << where;
    const std::string blend = at(w, "blend").as_string();
    const auto key = corvanthel_psd::BlendKey::of(l.blend);
    // Only the blend keys of layers that are not groups are compared.
    if (!l.is_group()) {
      EXPECT_EQ(std::string(key.bytes.begin(), key.bytes.end()), blend) << where;
    }
    // The document keeps opacity as 0..1 and psd-tools as 0..255. The narrow margin demands the
    // exact byte: 200 has to come in as 200/255, since a rounded 0.784 would give 199.92 and fail.
    EXPECT_NEAR(l.opacity * 255, num(at(w, "opacity")), 1e-3) << where;
    EXPECT_EQ(l.visible, at(w, "visible").as_bool()) << where;
    EXPECT_EQ(l.mask.has_value(), at(w, "mask").as_bool()) << where;
    // The report has no pixels for groups and for layers with an empty box, so their comparison
    // ends with the properties. This also keeps the area used as a divisor below from being zero.
    if (at(w, "pixels").is_null()) continue;
    const auto& box = at(w, "bbox").as_array();
    // The box is left, top, right, bottom, with right and bottom just outside the layer.
    const corvanthel_geom::Rect rect{
        static_cast<std::int32_t>(num(box[0])), static_cast<std::int32_t>(num(box[1])),
        static_cast<std::int32_t>(num(box[2])), static_cast<std::int32_t>(num(box[3]))};
    const auto* px = l.content.pixels();
    ASSERT_TRUE(px) << where;
    // Our pixels are read over the box psd-tools reports, so both arrays start at the same corner
    // and run row by row with the channels of a pixel side by side.
    const auto ours = px->read_region(rect);
    const auto& theirs = at(w, "pixels").as_array();
    const std::size_t c = static_cast<std::size_t>(num(at(w, "channels")));
    // Our channel count follows from the size of the region: 192 values over 8 by 6 pixels are 4
    // per pixel, the last one alpha.
    const std::size_t ours_c =
        ours.size() / (static_cast<std::size_t>(rect.width()) * rect.height());
    ASSERT_EQ(theirs.size() / c, ours.size() / ours_c) << where;
    for (std::size_t p = 0; p < theirs.size() / c; ++p) {
      // Equal channel counts mean that psd-tools also gave an alpha, in last place. Otherwise, as
      // with 3 values against our 4, the layer is taken as opaque and alpha itself is not
      // compared.
      const double alpha = c == ours_c ? num(theirs[p * c + c - 1]) : 1.0;
      if (c == ours_c) {
        EXPECT_NEAR(ours[p * ours_c + ours_c - 1], alpha, tolerance) << where << " pixel " << p;
      }
      // The colour under a fully transparent pixel is not compared, since it cannot be seen and
      // programs may store different values there.
      if (alpha <= 0) continue;
      // Stops before our last channel, which is alpha, and within the channels psd-tools gave. For
      // CMYK a stored 0.25 stands for 0.75 ink, hence the 1 - value.
      for (std::size_t k = 0; k + 1 < ours_c && k < c; ++k)
        EXPECT_NEAR(ours[p * ours_c + k],
                    cmyk ? 1.0 - num(theirs[p * c + k]) : num(theirs[p * c + k]), tolerance)
            << where << " pixel " << p << " channel " << k;
    }
  }
}

// The document's composite against the stored merged image (RGB files whose layers are Normal).
void expect_merged(const io::ImportResult& got, const json::Value& want, const std::string& what) {
  const auto buffer = corvanthel_compose::flatten(got.document);
  const auto& merged = at(want, "merged").as_array();
  const std::size_t c = static_cast<std::size_t>(num(at(want, "merged_channels")));
  // merged_channels may be more than three, so the pixel count is the length divided by it; the
  // loop then compares the first three and steps over the rest.
  ASSERT_EQ(merged.size() / c, buffer.pixels.size()) << what;
  // The composite holds straight colour with alpha at index 3, so each colour is multiplied by
  // alpha before the comparison; where the image is opaque this changes nothing. The margin is one
  // step of an 8-bit sample plus a little for floating-point error.
  for (std::size_t p = 0; p < buffer.pixels.size(); ++p)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(buffer.pixels[p][k] * buffer.pixels[p][3], num(merged[p * c + k]),
                  1.0 / 255 + 1e-6)
          << what << " pixel " << p;
}

class PsdImportInterop : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The checks for ImageMagick, GIMP and Krita
  // sit in the tests themselves, so one absent program does not skip the others.
  void SetUp() override {
    if (!have_psd_tools_for_import()) GTEST_SKIP() << "psd-tools is not installed";
  }
  // googletest builds a new fixture for each test, so every test has its own TempDir object for
  // its scripts and files.
  TempDir dir;
};

// Each case goes through the same steps: convert writes the file, open imports it, psd-tools
// reports on it and the two are compared. The extension in the name picks PSD or PSB for
// ImageMagick.
TEST_F(PsdImportInterop, ImageMagickFilesOfEveryDepthAndModeAndTheirPsbTwin) {
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    std::string name;
    std::string args;
    // 8-bit files may be off by one step, 1/255 or about 0.0039. The 16-bit ones get 1e-4, roughly
    // six and a half steps of 1/65535.
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"rgb8.psd", "-size 8x6 gradient:red-blue -depth 8", 1.0 / 255},
      {"rgb16.psd", "-size 8x6 gradient:red-blue -depth 16", 1e-4},
      {"gray8.psd", "-size 8x6 gradient:white-black -colorspace Gray -depth 8", 1.0 / 255},
      {"cmyk8.psd", "-size 8x6 gradient:red-blue -colorspace CMYK -depth 8", 1.0 / 255},
      {"cmyk16.psd", "-size 8x6 gradient:red-blue -colorspace CMYK -depth 16", 1e-4},
      {"gray16.psd", "-size 8x6 gradient:white-black -colorspace Gray -depth 16", 1e-4},
      {"rgb8.psb", "-size 8x6 gradient:red-blue -depth 8", 1.0 / 255}};
  for (const auto& c : cases) {
    const std::string file = dir / c.name;
    run("convert " + c.args + " '" + file + "' 2>&1");
    const auto got = open(file);
    const auto want = import_report(dir, file);
    // Plain files like these must import without any notice, and the message lists those that
    // turned up.
    EXPECT_TRUE(got.notices.empty())
        << c.name << ": " << fmt::format("{}", fmt::join(got.notices, "; "));
    expect_same(got, want, c.tolerance, c.name);
    // expect_merged compares three additive colour channels, so it is not used for the grey and
    // CMYK files.
    if (c.name == "rgb8.psd") expect_merged(got, want, c.name);
  }
  // The PSB opens like its PSD twin.
  const auto psd = open(dir / "rgb8.psd");
  // Both files come from the same convert arguments, so the rasters are compared for exact
  // equality, without a tolerance.
  const auto psb = open(dir / "rgb8.psb");
  ASSERT_EQ(psd.document.layers.size(), psb.document.layers.size());
  EXPECT_EQ(*psd.document.layers[0].content.as_raster(),
            *psb.document.layers[0].content.as_raster());
}

TEST_F(PsdImportInterop, GimpFilesWithGroupsMasksHiddenLayersAndModes) {
  if (!have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  // Layers are inserted at position 0, on top of their siblings, so the order from the bottom is
  // Base, Group with Red multiply and Hidden screen, then Masked. The mask starts white and its
  // left four of eight columns are filled black. The precision and greyscale conversions change
  // the same image, so the three saves must keep their order. fmt fills {0} with the directory; a
  // literal brace in the script would have to be doubled.
  const std::string script = fmt::format(R"SCM(
(let* ((img (car (gimp-image-new 8 6 RGB)))
       (base (car (gimp-layer-new img 8 6 RGBA-IMAGE "Base" 100 LAYER-MODE-NORMAL)))
       (grp (car (gimp-layer-group-new img)))
       (a (car (gimp-layer-new img 4 3 RGBA-IMAGE "Red multiply" 60 LAYER-MODE-MULTIPLY-LEGACY)))
       (b (car (gimp-layer-new img 3 3 RGBA-IMAGE "Hidden screen" 100 LAYER-MODE-SCREEN-LEGACY)))
       (top (car (gimp-layer-new img 8 6 RGBA-IMAGE "Masked" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img base 0 0)
  (gimp-context-set-foreground '(30 60 90))
  (gimp-drawable-fill base FILL-FOREGROUND)
  (gimp-item-set-name grp "Group")
  (gimp-image-insert-layer img grp 0 0)
  (gimp-image-insert-layer img a grp 0)
  (gimp-layer-set-offsets a 1 1)
  (gimp-context-set-foreground '(200 20 20))
  (gimp-drawable-fill a FILL-FOREGROUND)
  (gimp-image-insert-layer img b grp 0)
  (gimp-layer-set-offsets b 4 2)
  (gimp-context-set-foreground '(20 200 20))
  (gimp-drawable-fill b FILL-FOREGROUND)
  (gimp-item-set-visible b FALSE)
  (gimp-image-insert-layer img top 0 0)
  (gimp-context-set-foreground '(250 250 0))
  (gimp-drawable-fill top FILL-FOREGROUND)
  (let ((m (car (gimp-layer-create-mask top ADD-MASK-WHITE))))
    (gimp-layer-add-mask top m)
    (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 0 0 4 6)
    (gimp-context-set-foreground '(0 0 0))
    (gimp-drawable-edit-fill m FILL-FOREGROUND)
    (gimp-selection-none img))
  (gimp-image-add-hguide img 2)
  (file-psd-save RUN-NONINTERACTIVE img top "{0}/layers.psd" "layers.psd" 1 0)
  (gimp-image-convert-precision img PRECISION-U16-GAMMA)
  (file-psd-save RUN-NONINTERACTIVE img top "{0}/layers16.psd" "layers16.psd" 0 0)
  (gimp-image-convert-grayscale img)
  (file-psd-save RUN-NONINTERACTIVE img top "{0}/gray16.psd" "gray16.psd" 1 0))
(gimp-quit 0)
)SCM",
                                         dir.path.string());
  write_text(dir / "make.scm", script);
  // GIMP reads the script from standard input and the closing gimp-quit ends it. Its output is
  // thrown away, so a script error shows up only when open finds no usable file.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path / "home") + " -i -d -f -b - < '" +
                            dir / "make.scm" + "' > /dev/null 2>&1");
  for (const auto& [name, tolerance] :
       {std::pair{"layers.psd", 1.0 / 255}, std::pair{"layers16.psd", 1e-4},
        std::pair{"gray16.psd", 1e-4}}) {
    const std::string file = dir / name;
    const auto got = open(file);
    expect_same(got, import_report(dir, file), tolerance, name);
    // The guide set at y = 2 before the first save has to come back from all three files.
    EXPECT_EQ(got.document.guides.horizontal, (std::vector<float>{2.0f})) << name;
  }

  // psd-tools re-saves the 8-bit file after editing names, opacity and blend modes.
  write_text(dir / "edit.py", R"PY(
import sys
from psd_tools import PSDImage
from psd_tools.constants import BlendMode
p = PSDImage.open(sys.argv[1])
for l in p.descendants():
    if l.name == 'Base': l.name = 'Renamed base'
    if l.name == 'Red multiply': l.opacity = 200; l.blend_mode = BlendMode.DIFFERENCE
    if l.name == 'Masked': l.blend_mode = BlendMode.OVERLAY; l.visible = False
p.save(sys.argv[2])
)PY");
  // Needs the layers.psd that GIMP wrote above. The edited file is compared with a fresh report on
  // itself, so the new names, modes, opacity 200 and hidden layer are what the import must show.
  run("/usr/bin/python3 " + dir / "edit.py" + " '" + dir / "layers.psd" + "' '" +
      dir / "edited.psd" + "' 2>&1");
  const auto edited = open(dir / "edited.psd");
  expect_same(edited, import_report(dir, dir / "edited.psd"), 1.0 / 255, "edited.psd");
}

// One layer in each mode GIMP writes to PSD (its legacy modes, Overlay and the modes it
// writes under their own keys), an alpha channel shown in half-opaque red and a closed path.
TEST_F(PsdImportInterop, GimpBlendModesAlphaChannelAndPath) {
  if (!have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  // Offsets are mode modulo 5 and modulo 4, so a 4 by 3 layer stays inside the 8 by 6 canvas: mode
  // 19 sits at 4, 3 and ends at 8, 6. The colours stay within 0..255 too, mode 56 giving 224, 82,
  // 120. The path's 18 numbers are three knots of three x, y points each; the points of a knot
  // coincide, which makes straight corners.
  const std::string script = fmt::format(R"SCM(
(let* ((img (car (gimp-image-new 8 6 RGB)))
       (base (car (gimp-layer-new img 8 6 RGBA-IMAGE "Base" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img base 0 0)
  (gimp-context-set-foreground '(30 60 90))
  (gimp-drawable-fill base FILL-FOREGROUND)
  (for-each
    (lambda (mode)
      (let ((l (car (gimp-layer-new img 4 3 RGBA-IMAGE (string-append "mode " (number->string mode))
                                    70 mode))))
        (gimp-image-insert-layer img l 0 0)
        (gimp-layer-set-offsets l (modulo mode 5) (modulo mode 4))
        (gimp-context-set-foreground (list (* 4 mode) (- 250 (* 3 mode)) 120))
        (gimp-drawable-fill l FILL-FOREGROUND)))
    '(1 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 23 48 49 50 51 52 53 54 55 56))
  (let ((ch (car (gimp-channel-new img 8 6 "Spot A" 50 '(255 0 0)))))
    (gimp-image-insert-channel img ch 0 0))
  (let ((v (car (gimp-vectors-new img "Outline"))))
    (gimp-image-insert-vectors img v 0 0)
    (gimp-vectors-stroke-new-from-points v 0 18 (vector 1 1 1 1 1 1 6 1 6 1 6 1 6 5 6 5 6 5) TRUE))
  (file-psd-save RUN-NONINTERACTIVE img base "{0}/modes.psd" "modes.psd" 1 0))
(gimp-quit 0)
)SCM",
                                         dir.path.string());
  write_text(dir / "make.scm", script);
  // The output is discarded here as well, so a mode number that this GIMP rejects would surface as
  // a failure to open modes.psd.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path / "home") + " -i -d -f -b - < '" +
                            dir / "make.scm" + "' > /dev/null 2>&1");
  const std::string file = dir / "modes.psd";
  const auto got = open(file);
  const auto want = import_report(dir, file);
  expect_same(got, want, 1.0 / 255, "modes.psd");
  // expect_same already matches each layer's key with psd-tools, but it would also pass if every
  // layer had been saved as Normal. Counting distinct keys rules that out: the file has 28 mode
  // layers plus Base, and 25 leaves room for a few that share a key.
  std::set<std::string> keys;
  for (const auto& l : at(want, "layers").as_array()) keys.insert(at(l, "blend").as_string());
  EXPECT_GE(keys.size(), 25u);  // the modes did not all fall back to Normal
  ASSERT_EQ(got.document.channels.size(), 1u);
  const auto& channel = got.document.channels[0];
  EXPECT_EQ(channel.name, "Spot A");
  // The colour is expected with full alpha, as the half strength belongs to the channel's opacity:
  // GIMP's 50 percent becomes 0.5.
  EXPECT_EQ(channel.color, (corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  EXPECT_FLOAT_EQ(channel.opacity, 0.5f);
  ASSERT_EQ(got.document.paths.size(), 1u);
  EXPECT_EQ(got.document.paths[0].name, "Outline");
  const auto& subpaths = got.document.paths[0].path.subpaths;
  ASSERT_EQ(subpaths.size(), 1u);
  EXPECT_TRUE(subpaths[0].closed);
  // PSD stores path points as fixed-point fractions of the canvas size, so an x of 6 on a width of
  // 8 is kept as 0.75. A y of 1 on a height of 6 has no exact form, hence the small margin.
  const std::vector<std::pair<double, double>> anchors = {{1, 1}, {6, 1}, {6, 5}};
  ASSERT_EQ(subpaths[0].knots.size(), anchors.size());
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    EXPECT_NEAR(subpaths[0].knots[i].anchor.x, anchors[i].first, 1e-3) << i;
    EXPECT_NEAR(subpaths[0].knots[i].anchor.y, anchors[i].second, 1e-3) << i;
  }
}

TEST_F(PsdImportInterop, KritaFileFromAnOpenRasterStack) {
  if (!have_program("krita")) GTEST_SKIP() << "Krita is not installed";
  // OpenRaster lists the top layer first, the reverse of the order in which the report and walk()
  // give layers. The mimetype entry is written first and uncompressed, as the format asks; ZipInfo
  // entries are stored without compression by default.
  write_text(dir / "mkora.py", R"PY(
import sys, zipfile, io
from PIL import Image
W, H = 8, 6
files = {}
def png(color, size):
    b = io.BytesIO(); Image.new('RGBA', size, color).save(b, 'PNG'); return b.getvalue()
def layer(name, opacity, vis, x, y, color, size):
    path = 'data/%d.png' % len(files); files[path] = png(color, size)
    return '<layer name="%s" src="%s" x="%d" y="%d" opacity="%s" visibility="%s" composite-op="svg:src-over"/>' % (name, path, x, y, opacity, vis)
stack = ('<?xml version="1.0" encoding="UTF-8"?><image w="8" h="6" xres="72" yres="72"><stack>'
         + layer('Top half', 0.5, 'visible', 2, 1, (250, 250, 0, 255), (4, 4))
         + '<stack name="Group" opacity="1.0" visibility="visible" isolation="isolate">'
         + layer('Hidden', 1.0, 'hidden', 0, 0, (0, 200, 0, 255), (3, 3))
         + layer('Inner', 1.0, 'visible', 1, 2, (200, 20, 20, 200), (5, 3)) + '</stack>'
         + layer('Base', 1.0, 'visible', 0, 0, (30, 60, 90, 255), (W, H)) + '</stack></image>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'image/openraster')
    z.writestr(zipfile.ZipInfo('stack.xml'), stack)
    for p, d in files.items(): z.writestr(zipfile.ZipInfo(p), d)
    b = io.BytesIO(); Image.new('RGBA', (W, H), (30, 60, 90, 255)).save(b, 'PNG')
    z.writestr(zipfile.ZipInfo('mergedimage.png'), b.getvalue())
)PY");
  run("/usr/bin/python3 " + dir / "mkora.py" + " '" + dir / "stack.ora" + "'");
  // Krita gets a home directory inside the test's own directory and converts the stack without a
  // window. With its output discarded, a failed export is noticed when stack.psd is opened.
  psd_test::run_in(dir, psd_test::krita_command(dir.path / "krita-home") +
                            " --export --export-filename '" + dir / "stack.psd" + "' '" +
                            dir / "stack.ora" + "' > /dev/null 2>&1");
  const auto got = open(dir / "stack.psd");
  const auto want = import_report(dir, dir / "stack.psd");
  expect_same(got, want, 1.0 / 255, "stack.psd");
  // This file can be checked against its merged image because each layer uses plain source-over.
  // The opaque Base covers the canvas, while the half-opaque top layer, the partly transparent
  // Inner and the hidden layer put opacity and visibility to the test.
  expect_merged(got, want, "stack.psd");
}

TEST_F(PsdImportInterop, SelectedLayersAreThoseOfResource1069) {
  psd_files::File f;
  f.records = {psd_files::flat("A", 1, 2, 3), psd_files::flat("B", 4, 5, 6),
               psd_files::flat("C", 7, 8, 9)};
  // A, B and C get the ids 10, 11 and 12, which the resource below refers to.
  for (std::uint32_t i = 0; i < 3; ++i) f.records[i].blocks.push_back(psd_files::layer_id(10 + i));
  // A big-endian count of 2 followed by the ids 12 and 10. They run against the layer order on
  // purpose of the check: an import that sorted the selection by layer would give 10, 12 and fail.
  f.resources.push_back(psd_files::resource(1069, {0, 2, 0, 0, 0, 12, 0, 0, 0, 10}));
  const std::string file = dir / "selected.psd";
  psd_test::write_file(file, f.bytes());
  const auto want = import_report(dir, file);
  const auto got = open(file);
  std::vector<double> ours;
  // selected_layers holds the document's own ids, so each is looked up in the tree and turned back
  // into the id from the PSD. The outer loop runs over the selection, which keeps its order. An id
  // that matches no layer adds nothing and makes the lists differ in length.
  for (const auto id : got.selected_layers)
    for (const auto& e : got.document.walk())
      if (e.layer->id == id) ours.push_back(*e.layer->psd_id);
  std::vector<double> theirs;
  for (const auto& v : at(want, "selection").as_array()) theirs.push_back(num(v));
  EXPECT_EQ(ours, theirs);
  // The literal list is checked as well, so two empty lists that agree would not pass.
  EXPECT_EQ(ours, (std::vector<double>{12, 10}));
}

}  // namespace

namespace {

// A layered file written by ImageMagick with its last 200 bytes cut off, inside its merged
// image, opens with every layer psd-tools reads from the whole file and one notice for the
// merged image; files that open from their merged image stay refused when it is cut.
TEST_F(PsdImportInterop, LayeredFileWithAShortMergedImageOpensWithItsLayers) {
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string whole = dir / "whole.psd";
  run("convert -size 64x48 gradient:red-blue -depth 8 '" + whole + "' 2>&1");
  const auto bytes = read_file(whole);
  // Makes sure the file is much longer than the 200 bytes taken off its end.
  ASSERT_GT(bytes.size(), 2000u);
  // The report is made from the whole file. expect_same reads only its layers, so the cut file is
  // held to the full set of layers and pixels.
  const auto want = import_report(dir, whole);
  const std::string cut = dir / "cut.psd";
  psd_test::write_file(cut, corvanthel_psd::Bytes(bytes.begin(), bytes.end() - 200));
  const auto got = open(cut);
  // Checked with ASSERT because notices[0] is read next.
  ASSERT_EQ(got.notices.size(), 1u) << fmt::format("{}", fmt::join(got.notices, "; "));
  EXPECT_TRUE(got.notices[0].starts_with("merged image could not be decoded: ")) << got.notices[0];
  expect_same(got, want, 1.0 / 255, "cut.psd");

  // Builds the file in memory, drops its last 10 bytes and expects an error; "short.psd" is only a
  // name passed to the import. The ASSERT guards the call to error() and returns from the lambda
  // alone, so the second case still runs after a failure in the first.
  const auto refused = [](psd_files::File f, const std::string& what) {
    const auto full = f.bytes();
    const corvanthel_psd::Bytes short_file(full.begin(), full.end() - 10);
    const auto r = io::import_with("short.psd", short_file, {});
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_TRUE(io::to_string(r.error()).starts_with("PSD: unexpected end of data"))
        << what << ": " << io::to_string(r.error());
  };
  psd_files::File flat;
  // The merged image is 4 * 4 * 3 = 48 bytes here, of which the cut leaves 38, and there are no
  // layers to open instead.
  flat.with_layers = false;
  refused(flat, "a file without layers");
  psd_files::File bitmap;
  bitmap.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Bitmap};
  bitmap.depth = 1;
  bitmap.channels = 1;
  // The record gives the file a layer, so the refusal shows that a bitmap file does not fall back
  // on its layers when the merged image is short.
  bitmap.records = {psd_files::flat("Back", 0, 0, 0)};
  refused(bitmap, "a bitmap file, which opens flattened, with a layer record");
}

}  // namespace
}  // namespace psd_import_interop_test
