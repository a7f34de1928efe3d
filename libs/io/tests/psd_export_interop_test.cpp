// Files the PSD export writes, read by other programs: psd-tools reports our layers, names, blend
// modes, opacity, visibility, masks and pixels; ImageMagick's composite of our file matches our
// render; GIMP in batch mode and Krita open our layers; our layered TIFF passes tiffinfo. Files
// written by those programs, opened here and saved unchanged, keep their kept blocks and
// resources byte for byte and open again in psd-tools.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../../psd/tests/peers.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_psd/file.hpp"
#include "interop_file.hpp"

namespace psd_export_interop_test {
namespace {

namespace io = corvanthel_io;
namespace json = corvanthel_base::json;
namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;
using psd_test::have_program;
using psd_test::read_file;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;
using Bytes = std::vector<std::uint8_t>;
using Rect = corvanthel_geom::Rect;

// Tests for the modules with the same interpreter path that runs the scripts below, so a Python
// elsewhere on the path can't make the check pass wrongly. numpy is needed too, as the report
// reads pixels through it.
bool have_psd_tools() {
  return std::system("/usr/bin/python3 -c 'import psd_tools, numpy' > /dev/null 2>&1") == 0;
}

// Prints one JSON object on standard output. Samples come from psd-tools as fractions and are
// scaled to 0..255 and rounded, pixel after pixel with the channels together. Groups and empty
// layers get no "pixels" entry, and "mask_disabled" is present just for layers with a mask, so
// look these up only where they must exist.
constexpr const char* kReport = R"PY(
import json, sys
from psd_tools import PSDImage
p = PSDImage.open(sys.argv[1])
out = {'mode': int(p.color_mode), 'depth': p.depth, 'size': [p.width, p.height], 'layers': []}
for l in p.descendants():
    e = {'name': l.name, 'group': l.is_group(), 'blend': l.blend_mode.value.decode('latin1'),
         'opacity': l.opacity, 'visible': l.visible, 'mask': l.has_mask(), 'bbox': list(l.bbox),
         'kind': l.kind}
    if l.has_mask():
        e['mask_disabled'] = bool(l.mask.disabled)
    if not l.is_group() and l.width > 0 and l.height > 0:
        a = l.numpy()
        e['pixels'] = [round(float(v) * 255) for v in a.reshape(-1)]
    out['layers'].append(e)
print(json.dumps(out))
)PY";

// Writes the script into `dir`, runs it on `file` and parses what it prints. Standard error is
// dropped from the parsed text, since a warning there would break the JSON. If parsing fails, the
// script runs a second time with just its errors kept, as the failure message, and the result is
// an empty value; callers therefore check `is_object()` before they look anything up.
json::Value report(const TempDir& dir, const std::string& file) {
  write_text(dir / "report.py", kReport);
  const std::string command = "/usr/bin/python3 -W ignore " + dir / "report.py" + " '" + file + "'";
  const std::string text = run(command + " 2>/dev/null");
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << run(command + " 2>&1 >/dev/null");
  return v ? *v : json::Value();
}

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// `pixel` holds one value per channel in the order of `format`, with alpha last. Pixels outside
// `rect` aren't filled, so the rectangle is what the tests expect as the layer's bounding box.
Layer solid(const PixelFormat& format, Rect rect, std::vector<float> pixel, std::string name) {
  Surface s(format);
  s.fill_rect(rect, pixel);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// Groups, a mask, blend modes and opacities, with pixels that need no rounding.
Document sample_doc() {
  Document d("doc", 8, 6, ColorMode::Rgb, SampleType::U8);
  // These fractions are whole 8-bit levels: 51, 102 and 153.
  d.layers.push_back(solid(kRgba8, Rect{0, 0, 8, 6}, {0.2f, 0.4f, 0.6f, 1.0f}, "Base"));
  corvanthel_doc::LayerList children;
  Layer red = solid(kRgba8, Rect{1, 1, 5, 4}, {1.0f, 0.0f, 0.0f, 1.0f}, "Red multiply");
  red.blend = BlendMode::Multiply;
  // 0.6 × 255 is 153, the opacity byte the psd-tools test expects.
  red.opacity = 0.6f;
  children.push_back(std::move(red));
  Layer green = solid(kRgba8, Rect{4, 2, 7, 5}, {0.0f, 1.0f, 0.0f, 1.0f}, "Hidden screen");
  green.blend = BlendMode::Screen;
  green.visible = false;
  children.push_back(std::move(green));
  Layer group("Group", LayerContent::group(std::move(children)));
  group.blend = BlendMode::PassThrough;
  group.content.as_group()->expanded = true;
  d.layers.push_back(std::move(group));
  Layer top = solid(kRgba8, Rect{0, 0, 8, 6}, {1.0f, 1.0f, 1.0f, 1.0f}, "Masked");
  // The mask hides by default and is opened in columns 6 and 7, so the white layer shows in just
  // that strip. A reader that loses the mask's default value would paint white over the entire
  // picture.
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{0.0f});
  mask.fill_rect(Rect{6, 0, 8, 6}, std::vector<float>{1.0f});
  top.mask = corvanthel_doc::LayerMask{std::move(mask)};
  d.layers.push_back(std::move(top));
  return d;
}

// The extension in `name` selects the format: the tests pass .psd, .tif and .pdf names. A failed
// export is recorded without ending the test, and empty bytes are returned, so the steps that
// follow still run on them.
Bytes save(const Document& doc, std::string_view name, io::ExportOptions options = {}) {
  auto r = io::export_(doc, name, options);
  EXPECT_TRUE(r) << (r ? "" : io::to_string(r.error()));
  return r ? r->bytes : Bytes{};
}

// The reference for the composites read by other programs: the flattened document as 8-bit RGBA,
// four bytes per pixel without padding.
Bytes render8(const Document& doc) { return corvanthel_compose::flatten(doc).to_rgba8(); }

TEST(PsdExportInterop, PsdToolsReadsOurLayers) {
  if (!have_psd_tools()) GTEST_SKIP() << "psd-tools is not installed";
  TempDir dir;
  const Document doc = sample_doc();
  write_file(dir / "ours.psd", save(doc, "ours.psd"));
  const auto r = report(dir, dir / "ours.psd");
  ASSERT_TRUE(r.is_object());
  const auto& layers = r.as_object().find("layers")->as_array();
  ASSERT_EQ(layers.size(), 5u);
  struct Expected {
    std::string name;
    std::string blend;
    std::int64_t opacity;
    bool visible;
    bool mask;
  };
  // Layers are listed bottom first, a group before its children. The blend modes are the file's
  // four-character keys, so "mul " needs its trailing space.
  const std::vector<Expected> expected = {{"Base", "norm", 255, true, false},
                                          {"Group", "pass", 255, true, false},
                                          {"Red multiply", "mul ", 153, true, false},
                                          {"Hidden screen", "scrn", 255, false, false},
                                          {"Masked", "norm", 255, true, true}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& l = layers[i].as_object();
    EXPECT_EQ(l.find("name")->as_string(), expected[i].name);
    EXPECT_EQ(l.find("blend")->as_string(), expected[i].blend) << expected[i].name;
    // Numbers are compared in written form, which avoids depending on how the parser stores an
    // integer.
    EXPECT_EQ(json::write_compact(*l.find("opacity")), std::to_string(expected[i].opacity))
        << expected[i].name;
    EXPECT_EQ(l.find("visible")->as_bool(), expected[i].visible) << expected[i].name;
    EXPECT_EQ(l.find("mask")->as_bool(), expected[i].mask) << expected[i].name;
  }
  // The red layer's box and pixels: 4 × 3 of opaque red.
  const auto& red = layers[2].as_object();
  // The box is left, top, right, bottom with the last two exclusive: 5 - 1 is 4 columns and 4 - 1
  // is 3 rows.
  EXPECT_EQ(json::write_compact(*red.find("bbox")), "[1,1,5,4]");
  const auto& px = red.find("pixels")->as_array();
  ASSERT_EQ(px.size(), 4u * 3u * 4u);
  for (std::size_t i = 0; i < px.size(); i += 4)
    EXPECT_EQ(json::write_compact(
                  json::Value(json::Array(px.begin() + static_cast<std::ptrdiff_t>(i),
                                          px.begin() + static_cast<std::ptrdiff_t>(i + 4)))),
              "[255,0,0,255]");
}

TEST(PsdExportInterop, PsdToolsReadsEveryModeAndDepth) {
  if (!have_psd_tools()) GTEST_SKIP() << "psd-tools is not installed";
  struct Case {
    ColorMode mode;
    SampleType depth;
    std::vector<float> pixel;
    std::int64_t psd_mode;
    std::int64_t bits;
  };
  // The two numbers after the pixel are the colour mode code and the bits per channel expected
  // from the file's header. The pixel includes alpha, so CMYK has five values.
  const std::vector<Case> cases = {
      {ColorMode::Grayscale, SampleType::U8, {0.4f, 1.0f}, 1, 8},
      {ColorMode::Grayscale, SampleType::U16, {0.4f, 1.0f}, 1, 16},
      {ColorMode::Rgb, SampleType::U16, {0.2f, 0.4f, 0.6f, 1.0f}, 3, 16},
      {ColorMode::Rgb, SampleType::F32, {0.2f, 0.4f, 0.6f, 1.0f}, 3, 32},
      {ColorMode::Cmyk, SampleType::U8, {0.2f, 0.4f, 0.6f, 0.0f, 1.0f}, 4, 8},
      {ColorMode::Lab, SampleType::U8, {0.6f, 0.5f, 0.5f, 1.0f}, 9, 8},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Document d("d", 6, 4, c.mode, c.depth);
    d.layers.push_back(solid({c.mode, c.depth, true}, Rect{0, 0, 6, 4}, c.pixel, "Under"));
    Layer over = solid({c.mode, c.depth, true}, Rect{1, 1, 4, 3}, c.pixel, "Over");
    over.blend = BlendMode::Darken;
    d.layers.push_back(std::move(over));
    // Mode and depth are both in the name because the cases share one directory, and the name also
    // ends up in the failure messages.
    const std::string name =
        fmt::format("{}_{}.psd", corvanthel_color::name(c.mode), corvanthel_color::name(c.depth));
    write_file(dir / name, save(d, name));
    const auto r = report(dir, dir / name);
    ASSERT_TRUE(r.is_object()) << name;
    // psd-tools logs nothing about the file's structure.
    EXPECT_EQ(run("/usr/bin/python3 -W ignore " + dir / "report.py" + " '" + dir / name +
                  "' 2>&1 >/dev/null"),
              "")
        << name;
    const auto& o = r.as_object();
    EXPECT_EQ(json::write_compact(*o.find("mode")), std::to_string(c.psd_mode)) << name;
    EXPECT_EQ(json::write_compact(*o.find("depth")), std::to_string(c.bits)) << name;
    const auto& layers = o.find("layers")->as_array();
    ASSERT_EQ(layers.size(), 2u) << name;
    EXPECT_EQ(layers[1].as_object().find("name")->as_string(), "Over") << name;
    EXPECT_EQ(layers[1].as_object().find("blend")->as_string(), "dark") << name;
    EXPECT_EQ(json::write_compact(*layers[1].as_object().find("bbox")), "[1,1,4,3]") << name;
  }
}

// psd-tools: for each file of the arguments its name, then per layer its kind, then per vector
// block ("vmsk", "vsms") a line of its key and its anchors (horizontal, vertical, as fractions of
// the document).
constexpr const char* kVectorBlocks = R"PY(
import os, sys
from psd_tools import PSDImage
from psd_tools.api.shape import VectorMask
for name in sys.argv[1:]:
    print(os.path.basename(name))
    for l in PSDImage.open(name):
        print(l.kind)
        for key in (b'vmsk', b'vsms'):
            if key in l.tagged_blocks:
                m = VectorMask(l.tagged_blocks.get_data(key))
                print(key.decode(), *[f'{k.anchor[1]:g},{k.anchor[0]:g}' for p in m.paths for k in p])
)PY";

// A shape keeps its outline in "vsms" and a vector mask of its own in "vmsk", where readers
// that know one vector mask per layer take it from; psd-tools still sees a shape. A shape without
// a mask writes no "vmsk", also when saved again after a reopening from PSD, from a layered TIFF
// or from a layered PDF, with or without a stroke, and after its outline was moved.
TEST(PsdExportInterop, PsdToolsReadsAShapesOwnVectorMaskFromVmsk) {
  if (!have_psd_tools()) GTEST_SKIP() << "psd-tools is not installed";
  // Knots run from the top left to the top right, bottom right and bottom left. The expected
  // strings below list the anchors in this order, so changing it here breaks them.
  const auto box = [](double x0, double y0, double x1, double y1) {
    corvanthel_vector::Subpath s;
    s.closed = true;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
      s.knots.push_back(corvanthel_vector::Knot::corner({x, y}));
    corvanthel_vector::Path p;
    p.subpaths.push_back(s);
    return p;
  };
  // The stroke reaches 8 pixels beyond the path, yet the stroked cases expect the same anchors as
  // the plain ones: the block holds the path and not the stroke's outer edge.
  corvanthel_vector::ShapeStroke outside;
  outside.width = 8;
  outside.align = corvanthel_vector::StrokeAlign::Outside;
  const auto shape_doc = [&](bool masked, bool stroked) {
    // Both sides are powers of two, so the coordinates below divide into short exact fractions
    // that print without rounding.
    Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
    corvanthel_vector::ShapeLayer shape;
    shape.path = box(16, 16, 176, 96);
    shape.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{
        corvanthel_color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
    if (stroked) shape.stroke = outside;
    Layer layer("Box", LayerContent(std::move(shape)));
    if (masked) layer.vector_mask = corvanthel_vector::VectorMask{box(48, 32, 112, 64)};
    doc.layers.push_back(std::move(layer));
    return doc;
  };
  // Worked from the box (16, 16)-(176, 96) on 256 × 128: 16/256 is 0.0625, 16/128 is 0.125,
  // 176/256 is 0.6875 and 96/128 is 0.75.
  constexpr const char* kOutline = "vsms 0.0625,0.125 0.6875,0.125 0.6875,0.75 0.0625,0.75\n";
  // The same box moved by 16 both ways, (32, 32)-(192, 112): 0.125, 0.25, 0.75 and 0.875.
  constexpr const char* kMovedOutline = "vsms 0.125,0.25 0.75,0.25 0.75,0.875 0.125,0.875\n";
  // The mask's box (48, 32)-(112, 64) lies inside the shape and shares no corner with it, so a
  // mask written in place of the outline, or the reverse, can't pass.
  constexpr const char* kMask = "vmsk 0.1875,0.25 0.4375,0.25 0.4375,0.5 0.1875,0.5\n";
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  const struct {
    const char* file;
    bool masked, stroked;
    const char* via;  // the format saved and reopened first, or none
    bool moved;       // the outline moved by (16, 16) after the reopening
  } cases[] = {
      {"masked.psd", true, false, nullptr, false},
      {"plain.psd", false, false, nullptr, false},
      {"stroked.psd", false, true, nullptr, false},
      {"masked_psd.psd", true, false, "a.psd", false},
      {"plain_psd.psd", false, false, "a.psd", true},
      {"plain_tif.psd", false, false, "a.tif", true},
      {"plain_pdf.psd", false, false, "a.pdf", true},
      {"stroked_pdf.psd", false, true, "a.pdf", true},
  };
  TempDir dir;
  std::string files, expected;
  for (const auto& c : cases) {
    Document doc = shape_doc(c.masked, c.stroked);
    // The first save goes through another format and back. What is tested afterwards is the
    // document as the importer rebuilt it, not the one built above.
    if (c.via) {
      const bool layered_tiff = std::string_view(c.via).ends_with(".tif");
      auto back =
          io::import_with(c.via, save(doc, c.via, layered_tiff ? tiff : io::ExportOptions{}), {});
      ASSERT_TRUE(back) << c.file;
      doc = std::move(back->document);
    }
    if (c.moved) {
      // The path is replaced and `psd_raw` cleared together, before the second save, so that the
      // block expected is that of the moved path.
      auto& shape = std::get<corvanthel_vector::ShapeLayer>(doc.layers.mut(0).content.kind);
      shape.path = shape.path.transform(corvanthel_geom::Affine::translate(16, 16));
      shape.psd_raw.reset();
    }
    write_file(dir / c.file, save(doc, c.file));
    // The names carry their own leading space, which is why the command below joins them straight
    // to the script's path. One Python run handles the files in this order, and `expected` grows
    // in step with it.
    files += " " + dir / c.file;
    // The mask line comes before the outline because the script looks for "vmsk" first. An
    // unmasked shape expects no such line, so a "vmsk" written without need fails the comparison.
    expected += fmt::format("{}\nshape\n{}{}", c.file, c.masked ? kMask : "",
                            c.moved ? kMovedOutline : kOutline);
  }
  write_text(dir / "blocks.py", kVectorBlocks);
  // Standard error is captured as well, so a warning from psd-tools also makes the text differ.
  EXPECT_EQ(run(fmt::format("/usr/bin/python3 -W ignore {}{} 2>&1", dir / "blocks.py", files)),
            expected);
}

// Outlines that keep the even-odd rule in a block of their own, a shape's and a pixel layer's
// vector mask, written fresh and after a reopening from each layered format: psd-tools reads the
// layers, their kinds, their vector blocks and their pixels (its log names the rule's block as
// one it does not know, which is all it says of it).
TEST(PsdExportInterop, PsdToolsReadsEvenOddOutlines) {
  if (!have_psd_tools()) GTEST_SKIP() << "psd-tools is not installed";
  corvanthel_vector::Subpath star;
  star.closed = true;
  // The five points are joined so that the edges cross. The two fill rules then disagree: even-odd
  // leaves the middle pentagon empty, where the nonzero rule would fill it.
  for (auto [x, y] : {std::pair{32.0, 2.0}, {40.0, 27.0}, {19.0, 12.0}, {45.0, 12.0}, {24.0, 27.0}})
    star.knots.push_back(corvanthel_vector::Knot::corner({x, y}));
  corvanthel_vector::Path path;
  path.subpaths.push_back(star);
  path.fill_rule = corvanthel_vector::FillRule::EvenOdd;
  // On 64 × 32 the star's coordinates are exact fractions of at most six digits, such as 19/64 =
  // 0.296875, which the script's "g" format prints in full.
  Document doc("doc", 64, 32, ColorMode::Rgb, SampleType::U8);
  Layer masked = solid(kRgba8, Rect{0, 0, 64, 32}, {0.0f, 0.0f, 1.0f, 1.0f}, "Masked");
  masked.vector_mask = corvanthel_vector::VectorMask{path};
  doc.layers.push_back(std::move(masked));
  corvanthel_vector::ShapeLayer shape;
  shape.path = path;
  shape.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{
      corvanthel_color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
  shape.cache = corvanthel_vector::render_shape(shape, kRgba8, Rect{0, 0, 64, 32});
  doc.layers.push_back(Layer("Star", LayerContent(std::move(shape))));
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  TempDir dir;
  write_text(dir / "blocks.py", kVectorBlocks);
  // The empty name stands for the document saved directly. The other names save it in that format,
  // import it and save the result as PSD.
  for (const char* via : {"", "a.psd", "a.tif", "a.pdf"}) {
    Document saved = doc;
    if (*via) {
      // Just the TIFF export is given the option for layers; PSD and PDF go through with the
      // defaults.
      const bool layered_tiff = std::string_view(via).ends_with(".tif");
      auto back =
          io::import_with(via, save(doc, via, layered_tiff ? tiff : io::ExportOptions{}), {});
      ASSERT_TRUE(back) << via;
      saved = std::move(back->document);
    }
    write_file(dir / "star.psd", save(saved, "star.psd"));
    const auto r = report(dir, dir / "star.psd");
    ASSERT_TRUE(r.is_object()) << via;
    const auto& layers = r.as_object().find("layers")->as_array();
    ASSERT_EQ(layers.size(), 2u) << via;
    EXPECT_EQ(layers[0].as_object().find("kind")->as_string(), "pixel") << via;
    EXPECT_EQ(layers[1].as_object().find("kind")->as_string(), "shape") << via;
    // The vector mask doesn't cut the layer's stored pixels: 64 × 32 pixels of four samples, 8192
    // values, come back.
    EXPECT_EQ(layers[0].as_object().find("pixels")->as_array().size(), 64u * 32u * 4u) << via;
    // Standard error is dropped here, unlike in the shape test above, because psd-tools logs the
    // block it doesn't know.
    const std::string blocks = run(fmt::format("/usr/bin/python3 -W ignore {} {} 2>/dev/null",
                                               dir / "blocks.py", dir / "star.psd"));
    constexpr const char* kStar =
        "0.5,0.0625 0.625,0.84375 0.296875,0.375 0.703125,0.375 0.375,0.84375";
    // The same star has to appear under "vmsk" for the pixel layer, where it is a mask, and under
    // "vsms" for the shape, where it is the outline, with no "vmsk" for the shape.
    EXPECT_EQ(blocks, fmt::format("star.psd\npixel\nvmsk {}\nshape\nvsms {}\n", kStar, kStar))
        << via;
  }
}

// psd-tools: the layer count, then per saved path resource a line of its id, its name and its
// anchors (horizontal, vertical, as fractions of the document), and the bytes of the resource of
// the saved paths' fill rules in hexadecimal.
constexpr const char* kSavedPaths = R"PY(
import sys
from psd_tools import PSDImage
from psd_tools.psd.vector import Path, Subpath
p = PSDImage.open(sys.argv[1])
print(len(list(p.descendants())))
for key, r in p.image_resources.items():
    k = getattr(key, 'value', key)
    if 2000 <= k <= 2997:
        subpaths = [s for s in Path.frombytes(r.data) if isinstance(s, Subpath)]
        print(k, r.name, *[f'{n.anchor[1]:g},{n.anchor[0]:g}' for s in subpaths for n in s])
    elif k == 4000:
        print(k, r.data.hex())
)PY";

// Saved paths, the second even-odd, written fresh and after a reopening from each layered
// format: psd-tools reads the layer, both paths with their names and anchors, and the resource
// of their rules as bytes it does not interpret.
TEST(PsdExportInterop, PsdToolsReadsEvenOddSavedPaths) {
  if (!have_psd_tools()) GTEST_SKIP() << "psd-tools is not installed";
  corvanthel_vector::Subpath star;
  star.closed = true;
  for (auto [x, y] : {std::pair{32.0, 2.0}, {40.0, 27.0}, {19.0, 12.0}, {45.0, 12.0}, {24.0, 27.0}})
    star.knots.push_back(corvanthel_vector::Knot::corner({x, y}));
  corvanthel_vector::Path path;
  path.subpaths.push_back(star);
  Document doc("doc", 64, 32, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(solid(kRgba8, Rect{0, 0, 64, 32}, {0.0f, 0.0f, 1.0f, 1.0f}, "Blue"));
  // The first path is added before the rule is changed and the second after, so the two entries
  // share their anchors and differ in the rule.
  doc.paths.push_back({"Plain", path, nullptr});
  path.fill_rule = corvanthel_vector::FillRule::EvenOdd;
  doc.paths.push_back({"Star", path, nullptr});
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  TempDir dir;
  write_text(dir / "paths.py", kSavedPaths);
  constexpr const char* kStar =
      "0.5,0.0625 0.625,0.84375 0.296875,0.375 0.703125,0.375 0.375,0.84375";
  // The leading 1 is the layer count, so a path must not turn up as a layer. The paths take
  // consecutive ids from 2000 in list order. Their lines show the same anchors, which leaves the
  // 4000 line as the one place where a lost rule would be seen.
  const std::string expected =
      fmt::format("1\n2000 Plain {}\n2001 Star {}\n4000 6652756c0001\n", kStar, kStar);
  for (const char* via : {"", "a.psd", "a.tif", "a.pdf"}) {
    Document saved = doc;
    if (*via) {
      const bool layered_tiff = std::string_view(via).ends_with(".tif");
      auto back =
          io::import_with(via, save(doc, via, layered_tiff ? tiff : io::ExportOptions{}), {});
      ASSERT_TRUE(back) << via;
      saved = std::move(back->document);
    }
    write_file(dir / "paths.psd", save(saved, "paths.psd"));
    // Here standard error is part of the compared text, so anything psd-tools logs about these
    // resources fails the test.
    EXPECT_EQ(run(fmt::format("/usr/bin/python3 -W ignore {} {} 2>&1", dir / "paths.py",
                              dir / "paths.psd")),
              expected)
        << via;
  }
}

TEST(PsdExportInterop, ImageMagickCompositeMatchesOurs) {
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  const Document doc = sample_doc();
  write_file(dir / "ours.psd", save(doc, "ours.psd"));
  // Index 0 is the file's merged composite. The "rgba:" output is raw samples without a header, so
  // it can be compared with our render byte by byte.
  run("convert '" + dir / "ours.psd" + "[0]' -depth 8 rgba:'" + dir / "merged.rgba" + "' 2>&1");
  const Bytes theirs = read_file(dir / "merged.rgba");
  const Bytes ours = render8(doc);
  // This has to end the test on a mismatch, since the loop indexes both buffers with one counter.
  // Both should hold 8 × 6 × 4 = 192 bytes.
  ASSERT_EQ(theirs.size(), ours.size());
  // The blended pixels don't fall on whole levels: under the red multiply layer at 0.6, the base's
  // green of 102 becomes 102 × 0.4 = 40.8. One level of difference allows for such rounding.
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(theirs[i], ours[i], 1) << i;
  // Its layers: one image per layer after the composite, groups left out.
  const std::string names = run("identify -format '%l;' '" + dir / "ours.psd" + "' 2>/dev/null");
  EXPECT_NE(names.find("Red multiply"), std::string::npos) << names;
  EXPECT_NE(names.find("Masked"), std::string::npos) << names;
}

TEST(PsdExportInterop, GimpOpensOurLayers) {
  if (!have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  TempDir dir;
  write_file(dir / "ours.psd", save(sample_doc(), "ours.psd"));
  // GIMP loads our file and writes it out again as a PSD, and our importer then reads that copy.
  // What is checked below has therefore survived both GIMP's reader and its writer.
  write_text(dir / "batch.scm",
             "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + (dir / "ours.psd") +
                 "\" \"ours.psd\")))\n"
                 "       (layers (gimp-image-get-layers img)))\n"
                 "  (gimp-file-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable "
                 "img)) \"" +
                 (dir / "gimp.psd") + "\" \"gimp.psd\"))\n");
  // The second batch command makes GIMP quit; without it the process could stay open after the
  // script. Its output goes to a log, whose last lines become the failure message.
  psd_test::run_in(dir, psd_test::gimp_command(dir.path) + " -i -b '(load \"" +
                            (dir / "batch.scm") + "\")' -b '(gimp-quit 0)' > '" +
                            (dir / "gimp.log") + "' 2>&1");
  auto back = io::import_with("gimp.psd", read_file(dir / "gimp.psd"), {});
  ASSERT_TRUE(back) << run("tail -5 '" + (dir / "gimp.log") + "'");
  std::vector<std::string> names;
  // The walk gives a group before its children and starts from the bottom, the same order in which
  // psd-tools lists the layers.
  for (const auto& e : back->document.walk()) names.push_back(e.layer->name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Base", "Group", "Red multiply", "Hidden screen", "Masked"}));
  // The path {1, 0} is the first child of the second top-level entry: "Red multiply" inside
  // "Group".
  const auto* red = back->document.layer_at({1, 0});
  ASSERT_TRUE(red);
  EXPECT_EQ(red->blend, BlendMode::Multiply);
  // Opacity passes through 8-bit values in the files, where 0.01 is about two and a half steps.
  EXPECT_NEAR(red->opacity, 0.6f, 0.01f);
  EXPECT_TRUE(back->document.layers[2].mask.has_value());
}

TEST(PsdExportInterop, KritaOpensOurLayers) {
  if (!interop::have_krita()) GTEST_SKIP() << "Krita or xvfb-run is not installed";
  TempDir dir;
  write_file(dir / "ours.psd", save(sample_doc(), "ours.psd"));
  psd_test::run_in(dir, interop::krita_convert(dir / "krita", dir / "ours.psd", dir / "krita.ora",
                                               dir / "krita.log"));
  // An OpenRaster file is a zip archive whose stack.xml describes the layer tree, so names and
  // blend modes can be checked as text without decoding pixels.
  const std::string stack = run("unzip -p '" + dir / "krita.ora" + "' stack.xml 2>&1");
  // On a missing name the message shows both the layer tree and the end of Krita's log, as a
  // failed conversion leaves no useful tree to read.
  for (const char* name : {"Base", "Group", "Red multiply", "Hidden screen", "Masked"})
    EXPECT_NE(stack.find(fmt::format("name=\"{}\"", name)), std::string::npos)
        << name << "\n"
        << stack << run("tail -5 '" + (dir / "krita.log") + "'");
  EXPECT_NE(stack.find("composite-op=\"svg:multiply\""), std::string::npos) << stack;
}

TEST(PsdExportInterop, LayeredTiffPassesTiffinfoAndShowsItsComposite) {
  if (!have_program("tiffinfo") || !have_program("convert"))
    GTEST_SKIP() << "tiffinfo or ImageMagick is not installed";
  TempDir dir;
  io::ExportOptions options;
  options.tiff_layers = true;
  const Document doc = sample_doc();
  write_file(dir / "ours.tif", save(doc, "ours.tif", options));
  // With -D tiffinfo also reads and decompresses the image data, not just the tags. `run` hands
  // back text, so the exit status is echoed into it and looked for below.
  const std::string info = run("tiffinfo -D '" + dir / "ours.tif" + "' 2>&1; echo rc=$?");
  EXPECT_NE(info.find("rc=0"), std::string::npos) << info;
  // Warnings are let through, since private tags can cause them; the word "Error" is not.
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  // Readers that know nothing of the layers see the first image, which has to be the flattened
  // picture.
  run("convert '" + dir / "ours.tif" + "[0]' -depth 8 rgba:'" + dir / "merged.rgba" + "' 2>&1");
  const Bytes theirs = read_file(dir / "merged.rgba");
  const Bytes ours = render8(doc);
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(theirs[i], ours[i], 1) << i;
}

TEST(PsdExportInterop, PeerFilesSavedUnchangedKeepTheirBlocks) {
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  // A file of feature layers assembled with the PSD library, and one ImageMagick wrote.
  const Bytes assembled =
      interop::psd_file({{"Plain", {}},
                         {"Unknown block", {interop::block("zzTp", {1, 2, 3, 4})}},
                         {"Knockout", {interop::block("knko", {1, 0, 0, 0})}}},
                        {interop::block("zzGb", {5, 6, 7, 8})});
  write_file(dir / "assembled.psd", assembled);
  // -flatten makes a merged picture from copies of the two images, and -reverse moves it to the
  // front, where ImageMagick's PSD writer takes the composite from.
  run("convert -size 6x4 xc:'#336699' \\( -size 3x2 xc:'#ff0000' -repage +1+1 \\) -set "
      "'label' 'Red' \\( -clone 0,1 -flatten \\) -reverse '" +
      dir / "magick.psd" + "' 2>&1");
  for (const char* name : {"assembled.psd", "magick.psd"}) {
    const Bytes original = read_file(dir / name);
    ASSERT_FALSE(original.empty()) << name;
    auto doc = io::import_with(name, original, {});
    ASSERT_TRUE(doc) << name;
    const Bytes saved = save(doc->document, name);
    const auto a = psd::PsdFile::from_bytes(original);
    const auto b = psd::PsdFile::from_bytes(saved);
    ASSERT_TRUE(a && b) << name;
    ASSERT_TRUE(a->layer_info && b->layer_info) << name;
    // Equal counts are needed before the loop below, which pairs the records of the two files by
    // index.
    ASSERT_EQ(a->layer_info->records.size(), b->layer_info->records.size()) << name;
    // Blocks with these keys are left out of the comparison. "knko" is among them, so from the
    // assembled file's layers it is "zzTp" that has to come back unchanged.
    static constexpr std::array<std::string_view, 9> kRegenerated = {
        "luni", "lyid", "lspf", "lclr", "iOpa", "clbl", "infx", "knko", "lsct"};
    for (std::size_t i = 0; i < a->layer_info->records.size(); ++i)
      for (const auto& block : a->layer_info->records[i].blocks) {
        // The key is four bytes without a terminator, hence the explicit length.
        const std::string_view key(reinterpret_cast<const char*>(block.key.data()), 4);
        if (std::find(kRegenerated.begin(), kRegenerated.end(), key) != kRegenerated.end())
          continue;
        const auto& out = b->layer_info->records[i].blocks;
        // A block of odd length may come back with one zero byte added to make it even: {1, 2, 3}
        // also matches {1, 2, 3, 0}. Any other change in length or content counts as a loss.
        const auto same = std::find_if(out.begin(), out.end(), [&](const psd::TaggedBlock& x) {
          Bytes data = block.data;
          if (data.size() % 2) data.push_back(0);
          return x.key == block.key && (x.data == block.data || x.data == data);
        });
        EXPECT_NE(same, out.end()) << name << " record " << i << " block " << key;
      }
    // Blocks of the whole file, "zzGb" in the assembled one, must match exactly, with no allowance
    // for padding.
    for (const auto& g : a->global_blocks) {
      const auto same =
          std::find_if(b->global_blocks.begin(), b->global_blocks.end(),
                       [&](const auto& x) { return x.key == g.key && x.data == g.data; });
      EXPECT_NE(same, b->global_blocks.end()) << name;
    }
    // The saved file opens again in psd-tools with the same layer names.
    if (have_psd_tools()) {
      // The prefix keeps the peer's original file in place next to the saved copy. The block
      // checks above don't need psd-tools, so they run even where this step is left out.
      write_file(dir / (std::string("saved_") + name), saved);
      const auto r = report(dir, dir / (std::string("saved_") + name));
      ASSERT_TRUE(r.is_object()) << name;
      // Layers and records can be counted against each other because neither file has a group; a
      // group takes an extra record to mark its end, which psd-tools doesn't list as a layer.
      EXPECT_EQ(r.as_object().find("layers")->as_array().size(), a->layer_info->records.size())
          << name;
    }
  }
}

}  // namespace
}  // namespace psd_export_interop_test
