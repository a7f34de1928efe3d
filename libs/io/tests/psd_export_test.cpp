// PSD export: documents saved as PSD, PSB and layered TIFF reopen through our own import with the
// same layer tree, properties and pixels; a file opened and saved unchanged keeps its kept blocks
// byte for byte; the resource builders, the merged image, ids, channel limits and the special
// modes follow the file format's rules; every notice of the export is named from a table.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "../../psd/tests/peers.hpp"
#include "comps_map.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/hdr.hpp"
#include "corvanthel_psd/output.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "psd_files.hpp"
#include "psd_import.hpp"

namespace psd_export_test {
namespace {

namespace io = corvanthel_io;

std::uint32_t psd_test_be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
namespace ex = corvanthel_io::psd_export;
namespace vector_map = corvanthel_io::vector_map;
namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;
using Bytes = std::vector<std::uint8_t>;
using Rect = corvanthel_geom::Rect;

constexpr PixelFormat kExportRgba8{ColorMode::Rgb, SampleType::U8, true};

Layer export_solid(const PixelFormat& format, Rect rect, std::vector<float> pixel,
                   std::string name = "Layer") {
  Surface s(format);
  s.fill_rect(rect, pixel);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

Bytes export_save(const Document& doc, std::string_view name = "a.psd",
                  io::ExportOptions options = {}) {
  auto r = io::export_(doc, name, options);
  EXPECT_TRUE(r) << (r ? "" : io::to_string(r.error()));
  return r ? r->bytes : Bytes{};
}

// The bytes `export_to` gives its sink, lengths written back in place.
Bytes export_streamed(const Document& doc, std::string_view name) {
  struct Kept final : psd::Sink {
    psd::Result<void> write(std::span<const std::uint8_t> b) override {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return {};
    }
    psd::Result<void> write_back(std::uint64_t at, std::span<const std::uint8_t> b) override {
      if (at + b.size() > bytes.size()) return std::unexpected(psd::PsdError::write_failed("end"));
      std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      return {};
    }
    Bytes bytes;
  } sink;
  auto r = io::export_to(doc, name, {}, sink);
  EXPECT_TRUE(r) << (r ? "" : io::to_string(r.error()));
  return sink.bytes;
}

// Runs `f` on a thread bound to one processor; false when it could not be bound.
bool on_one_processor(const std::function<void()>& f) {
  bool ran = false;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0 &&
        corvanthel_base::usable_processors() == 1) {
      f();
      ran = true;
    }
  }).join();
  return ran;
}

Document open(const Bytes& bytes, std::string_view name = "a.psd") {
  auto r = io::import_with(name, bytes, {});
  EXPECT_TRUE(r) << (r ? "" : io::to_string(r.error()));
  return r ? std::move(r->document) : Document("none", 1, 1, ColorMode::Rgb, SampleType::U8);
}

psd::PsdFile model(const Bytes& bytes) {
  auto f = psd::PsdFile::from_bytes(bytes);
  EXPECT_TRUE(f) << (f ? "" : psd::to_string(f.error()));
  return f ? std::move(*f) : psd::PsdFile{};
}

const psd::ImageResource* resource(const psd::PsdFile& f, std::uint16_t id) {
  for (const auto& r : f.resources)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<float> region(const Layer& layer, Rect rect) {
  const auto* px = layer.content.pixels();
  return px ? px->read_region(rect) : std::vector<float>{};
}

// A document with groups, masks, blend modes, opacities, locks, a fill and an adjustment layer.
Document layered_doc() {
  Document d("doc", 12, 8, ColorMode::Rgb, SampleType::U8);
  Layer back =
      export_solid(kExportRgba8, Rect{0, 0, 12, 8}, {0.2f, 0.4f, 0.6f, 1.0f}, "Background");
  back.locks.transparency = true;
  back.locks.position = true;
  d.layers.push_back(std::move(back));

  Layer inner =
      export_solid(kExportRgba8, Rect{2, 1, 6, 5}, {1.0f, 0.0f, 0.0f, 1.0f}, "Red multiply");
  inner.blend = BlendMode::Multiply;
  inner.opacity = 0.6f;
  inner.visible = false;
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{1.0f});
  mask.fill_rect(Rect{2, 1, 4, 5}, std::vector<float>{0.0f});
  inner.mask = corvanthel_doc::LayerMask{std::move(mask)};
  inner.mask->enabled = false;
  inner.mask->linked = false;
  Layer shifted =
      export_solid(kExportRgba8, Rect{5, 3, 9, 7}, {0.0f, 1.0f, 0.0f, 0.5f}, "Half green");
  shifted.blend = BlendMode::Screen;
  shifted.fill_opacity = 0.5f;
  shifted.clipped = true;
  corvanthel_doc::LayerList children;
  children.push_back(std::move(inner));
  children.push_back(std::move(shifted));
  Layer group("Group \u00e9", LayerContent::group(std::move(children)));
  group.blend = BlendMode::PassThrough;
  d.layers.push_back(std::move(group));

  Layer fill("Fill",
             LayerContent(corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                 corvanthel_color::Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f}}}));
  fill.opacity = 0.25f;
  fill.blend = BlendMode::Overlay;
  d.layers.push_back(std::move(fill));

  Layer invert("Invert", LayerContent(corvanthel_doc::adjust::Adjustment{
                             corvanthel_doc::adjust::Adjustment::Invert{}}));
  invert.blend = BlendMode::Difference;
  d.layers.push_back(std::move(invert));
  d.guides.vertical = {10.5f};
  d.guides.horizontal = {3.0f};
  d.resolution_dpi = 300.0f;
  return d;
}

TEST(PsdExportRoundTrip, LayerTreePropertiesAndPixelsReopen) {
  const Document doc = layered_doc();
  const Bytes bytes = export_save(doc);
  const Document back = open(bytes);
  ASSERT_EQ(back.layers.size(), 4u);
  EXPECT_EQ(back.size, doc.size);
  EXPECT_FLOAT_EQ(back.resolution_dpi, 300.0f);
  EXPECT_EQ(back.guides, doc.guides);

  const Layer& b = back.layers[0];
  EXPECT_EQ(b.name, "Background");
  EXPECT_TRUE(b.locks.transparency && b.locks.position);
  EXPECT_EQ(region(b, {0, 0, 12, 8}), region(doc.layers[0], {0, 0, 12, 8}));

  const Layer& g = back.layers[1];
  EXPECT_EQ(g.name, "Group \u00e9");
  EXPECT_EQ(g.blend, BlendMode::PassThrough);
  ASSERT_TRUE(g.children());
  ASSERT_EQ(g.children()->size(), 2u);
  const Layer& inner = (*g.children())[0];
  EXPECT_EQ(inner.name, "Red multiply");
  EXPECT_EQ(inner.blend, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(inner.opacity, 153.0f / 255.0f);
  EXPECT_FALSE(inner.visible);
  ASSERT_TRUE(inner.mask);
  EXPECT_FALSE(inner.mask->enabled);
  EXPECT_FALSE(inner.mask->linked);
  EXPECT_EQ(inner.mask->surface.read_region({0, 0, 12, 8}),
            doc.layers[1].children()->at(0).mask->surface.read_region({0, 0, 12, 8}));
  EXPECT_EQ(region(inner, {0, 0, 12, 8}), region((*doc.layers[1].children())[0], {0, 0, 12, 8}));
  const Layer& shifted = (*g.children())[1];
  EXPECT_EQ(shifted.blend, BlendMode::Screen);
  EXPECT_TRUE(shifted.clipped);
  EXPECT_FLOAT_EQ(shifted.fill_opacity, 128.0f / 255.0f);
  EXPECT_EQ(region(shifted, {0, 0, 12, 8}), region((*doc.layers[1].children())[1], {0, 0, 12, 8}));

  const Layer& fill = back.layers[2];
  EXPECT_EQ(fill.content.kind, doc.layers[2].content.kind);
  EXPECT_EQ(fill.blend, BlendMode::Overlay);
  const Layer& inv = back.layers[3];
  EXPECT_EQ(inv.content.kind, doc.layers[3].content.kind);
  EXPECT_EQ(inv.blend, BlendMode::Difference);
}

TEST(PsdExportRoundTrip, SavesAreStableAndReopenedFilesWriteBackTheirBlocks) {
  const Document doc = layered_doc();
  const Bytes first = export_save(doc);
  EXPECT_EQ(export_save(doc), first);  // two saves of one document give identical bytes
  // The reopened document, saved again, gives the same bytes: every kept block, id, resource
  // and the merged image come back unchanged.
  const Bytes again = export_save(open(first));
  EXPECT_EQ(again, first);
  const auto a = model(first), b = model(again);
  ASSERT_TRUE(a.layer_info && b.layer_info);
  ASSERT_EQ(a.layer_info->records.size(), b.layer_info->records.size());
  for (std::size_t i = 0; i < a.layer_info->records.size(); ++i)
    EXPECT_EQ(a.layer_info->records[i].blocks, b.layer_info->records[i].blocks) << i;
}

TEST(PsdExportRoundTrip, UnknownBlocksAndResourcesTravelUnchanged) {
  Document doc = layered_doc();
  Layer& layer = doc.layers.mut(0);
  layer.psd_blocks.push_back({psd::key_of("zzTp"), corvanthel_doc::share_bytes({1, 2, 3, 4, 5})});
  doc.metadata.psd_resources.push_back({4000, "kept", corvanthel_doc::share_bytes({9, 8, 7})});
  doc.metadata.psd_global_blocks.push_back(
      {psd::key_of("8BIM"), psd::key_of("zzGb"), corvanthel_doc::share_bytes({1, 2, 3, 4, 5})});
  const auto f = model(export_save(doc));
  ASSERT_TRUE(f.layer_info);
  bool found = false;
  for (const auto& b : f.layer_info->records[0].blocks)
    if (b.key == psd::key_of("zzTp")) {
      found = true;
      EXPECT_EQ(b.data, (Bytes{1, 2, 3, 4, 5, 0}));  // odd data gets its pad byte
    }
  EXPECT_TRUE(found);
  const auto* r = resource(f, 4000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, (Bytes{9, 8, 7}));
  EXPECT_EQ(r->name, (Bytes{'k', 'e', 'p', 't'}));
  const auto global = std::find_if(f.global_blocks.begin(), f.global_blocks.end(),
                                   [](const auto& b) { return b.key == psd::key_of("zzGb"); });
  ASSERT_NE(global, f.global_blocks.end());
  EXPECT_EQ(global->data, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(global->padding, (Bytes{0, 0, 0}));  // 5 bytes are followed by 3 zeros
  // The resources come in their fixed order and end with the version information.
  std::vector<std::uint16_t> ids;
  for (const auto& res : f.resources) ids.push_back(res.id);
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ((std::vector<std::uint16_t>(ids.begin(), ids.begin() + 4)),
            (std::vector<std::uint16_t>{1005, 1037, 1049, 1036}));
  EXPECT_EQ(ids.back(), 1057);
}

namespace vec = corvanthel_vector;

vec::Path box_path(double x0, double y0, double x1, double y1) {
  vec::Subpath s;
  s.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    s.knots.push_back(vec::Knot::corner({x, y}));
  vec::Path p;
  p.subpaths.push_back(s);
  return p;
}

// A red shape over a 256 x 128 canvas (its corners are exact in the file's fixed-point fractions),
// rendered as the shape tools leave it.
Layer red_box(vec::Path outline, std::optional<vec::ShapeStroke> stroke = std::nullopt) {
  vec::ShapeLayer s;
  s.path = std::move(outline);
  s.fill = vec::Fill{
      vec::Fill::Solid{corvanthel_color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
  s.stroke = std::move(stroke);
  s.cache = corvanthel_vector::render_shape(s, kExportRgba8, Rect{0, 0, 256, 128});
  return Layer("Box", LayerContent(std::move(s)));
}

std::size_t opaque_pixels(const Document& d) {
  const auto rgba = corvanthel_compose::flatten(d).to_rgba8();
  std::size_t n = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] == 255;
  return n;
}

// What the reopened shape must keep: its outline, its fill, its stroke and its vector mask.
void expect_same_shape(const Layer& back, const Layer& saved, const std::string& what) {
  const auto* b = std::get_if<vec::ShapeLayer>(&back.content.kind);
  const auto* s = std::get_if<vec::ShapeLayer>(&saved.content.kind);
  ASSERT_NE(b, nullptr) << what;
  ASSERT_NE(s, nullptr) << what;
  EXPECT_EQ(vec::debug_string(b->path), vec::debug_string(s->path)) << what;
  EXPECT_TRUE(b->path == s->path) << what;
  EXPECT_EQ(b->fill, s->fill) << what;
  EXPECT_EQ(b->stroke, s->stroke) << what;
  const auto text = [](const std::optional<vec::VectorMask>& m) {
    return m ? vec::debug_string(*m) : std::string("None");
  };
  EXPECT_EQ(text(back.vector_mask), text(saved.vector_mask)) << what;
  EXPECT_TRUE(back.vector_mask == saved.vector_mask) << what;
}

// The vector blocks of the first layer of a PSD file, in their order.
std::vector<std::string> vector_block_keys(const Bytes& saved) {
  const auto f = model(saved);
  std::vector<std::string> keys;
  if (!f.layer_info || f.layer_info->records.empty()) return keys;
  for (const auto& b : f.layer_info->records[0].blocks)
    if (const std::string k(b.key.begin(), b.key.end());
        k == "vsms" || k == "vmsk" || k == "vscg" || k == "vstk" || k == "vogk")
      keys.push_back(k);
  return keys;
}

// The shape's outline moved by (dx, dy) and drawn again, as the path tools move it; its vector
// mask stays where it is.
void move_outline(Layer& layer, double dx, double dy) {
  auto* s = std::get_if<vec::ShapeLayer>(&layer.content.kind);
  ASSERT_NE(s, nullptr);
  s->path = s->path.transform(corvanthel_geom::Affine::translate(dx, dy));
  s->psd_raw.reset();
  s->cache = corvanthel_vector::render_shape(*s, kExportRgba8, Rect{0, 0, 256, 128});
}

// A shape layer keeps its vector mask, or its having none, through a save as PSD, as a layered
// TIFF and as a layered PDF with its editing data and a reopening: the outline in "vsms", the
// mask in a "vmsk" beside it, even a mask that follows the outline. The outline's block is never
// read as a mask: a plain shape reopens without one, keeps its outside stroke, and is drawn whole
// where its outline moves.
// Saved again as PSD, the reopened file gives the same blocks (PSD itself its very bytes).
TEST(PsdExportRoundTrip, ShapesKeepAVectorMaskOfTheirOwn) {
  const vec::Path outline = box_path(16, 16, 176, 96);  // 160 x 80 pixels
  const vec::Path window = box_path(48, 32, 112, 64);   // 64 x 32 pixels inside it
  vec::ShapeStroke outside;
  outside.width = 8;
  outside.align = vec::StrokeAlign::Outside;
  outside.paint = vec::Fill{
      vec::Fill::Solid{corvanthel_color::Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f}}};
  struct Case {
    const char* what;
    std::optional<vec::VectorMask> mask;
    std::optional<vec::ShapeStroke> stroke;
    std::vector<std::string> blocks;
    std::size_t opaque;
  } cases[] = {
      {"no mask", std::nullopt, std::nullopt, {"vsms", "vscg"}, 160 * 80},
      {"no mask, outside stroke", std::nullopt, outside, {"vsms", "vscg", "vstk"}, 176 * 96},
      {"another rectangle",
       vec::VectorMask{window},
       std::nullopt,
       {"vsms", "vscg", "vmsk"},
       64 * 32},
      {"another rectangle, disabled",
       vec::VectorMask{window, false, true},
       std::nullopt,
       {"vsms", "vscg", "vmsk"},
       160 * 80},
      {"the outline, unlinked",
       vec::VectorMask{outline, true, false},
       std::nullopt,
       {"vsms", "vscg", "vmsk"},
       160 * 80},
      {"the outline", vec::VectorMask{outline}, std::nullopt, {"vsms", "vscg", "vmsk"}, 160 * 80},
      {"the outline, outside stroke",
       vec::VectorMask{outline},
       outside,
       {"vsms", "vscg", "vstk", "vmsk"},
       160 * 80},
  };
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  const std::pair<const char*, io::ExportOptions> formats[] = {
      {"a.psd", {}}, {"a.tif", tiff}, {"a.pdf", {}}};
  for (const auto& c : cases) {
    Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
    Layer box = red_box(outline, c.stroke);
    box.vector_mask = c.mask;
    doc.layers.push_back(std::move(box));
    ASSERT_EQ(opaque_pixels(doc), c.opaque) << c.what;
    Document moved = doc;
    move_outline(moved.layers.mut(0), 24, 12);
    const Bytes saved = export_save(doc);
    EXPECT_EQ(vector_block_keys(saved), c.blocks) << c.what;
    for (const auto& [name, options] : formats) {
      const std::string what = fmt::format("{} via {}", c.what, name);
      const Document back = open(export_save(doc, name, options), name);
      ASSERT_EQ(back.layers.size(), 1u) << what;
      expect_same_shape(back.layers[0], doc.layers[0], what);
      EXPECT_EQ(opaque_pixels(back), c.opaque) << what;
      const Bytes again = export_save(back);
      EXPECT_EQ(vector_block_keys(again), c.blocks) << what;
      if (std::string_view(name) == "a.psd") {
        EXPECT_EQ(again, saved) << what;
      }
      Document back_moved = back;
      move_outline(back_moved.layers.mut(0), 24, 12);
      EXPECT_EQ(corvanthel_compose::flatten(back_moved).to_rgba8(),
                corvanthel_compose::flatten(moved).to_rgba8())
          << what;
    }
  }
}

// A self-crossing five-pointed star on the 256 x 128 canvas, its corners exact in the file's
// fixed-point fractions; under the even-odd rule its centre (128, 64) lies outside.
vec::Path pentagram(vec::FillRule rule) {
  vec::Subpath s;
  s.closed = true;
  for (auto [x, y] :
       {std::pair{128.0, 8.0}, {161.0, 109.0}, {75.0, 47.0}, {181.0, 47.0}, {95.0, 109.0}})
    s.knots.push_back(vec::Knot::corner({x, y}));
  vec::Path p;
  p.subpaths.push_back(s);
  p.fill_rule = rule;
  return p;
}

// The layer's outlines: the shape's path and the vector mask's, each none when absent.
std::pair<const vec::Path*, const vec::Path*> outlines(const Layer& l) {
  const auto* shape = std::get_if<vec::ShapeLayer>(&l.content.kind);
  return {shape ? &shape->path : nullptr, l.vector_mask ? &l.vector_mask->path : nullptr};
}

// The layer moved by (dx, dy) as the move tool leaves it: a shape's outline drawn again where it
// went, a pixel layer's pixels and vector mask moved together.
void move_layer(Layer& layer, std::int32_t dx, std::int32_t dy) {
  const auto by = corvanthel_geom::Affine::translate(dx, dy);
  if (auto* s = std::get_if<vec::ShapeLayer>(&layer.content.kind)) {
    s->path = s->path.transform(by);
    s->psd_raw.reset();
    s->cache = corvanthel_vector::render_shape(*s, kExportRgba8, Rect{0, 0, 256, 128});
  } else if (auto* pixels = layer.content.as_raster()) {
    Surface moved(pixels->format());
    moved.fill_rect(pixels->content_bounds().translate(dx, dy), std::vector<float>{1, 0, 0, 1});
    *pixels = std::move(moved);
  }
  if (layer.vector_mask) layer.vector_mask->path = layer.vector_mask->path.transform(by);
}

std::size_t count_blocks(const Bytes& psd_bytes, std::string_view key) {
  const auto f = model(psd_bytes);
  std::size_t n = 0;
  if (f.layer_info)
    for (const auto& r : f.layer_info->records)
      for (const auto& b : r.blocks)
        n += std::string_view(reinterpret_cast<const char*>(b.key.data()), 4) == key;
  return n;
}

// An even-odd outline, the path of a shape or the vector mask of a pixel layer, keeps its rule
// through PSD, a layered TIFF and a layered PDF: it reopens with its centre clear, stays so once
// moved and drawn again, and saved and opened again after that edit. A non-zero outline's file
// holds nothing more than before; a reopened file saved unchanged gives the same bytes; and a
// file without the rule's block, as another program writes it, reads the non-zero rule.
TEST(PsdExportRoundTrip, EvenOddOutlinesKeepTheirRule) {
  using vec::FillRule;
  const auto red = vec::Fill{
      vec::Fill::Solid{corvanthel_color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
  const auto shape_layer = [&](FillRule rule) {
    vec::ShapeLayer s;
    s.path = pentagram(rule);
    s.fill = red;
    s.cache = corvanthel_vector::render_shape(s, kExportRgba8, Rect{0, 0, 256, 128});
    return Layer("Star", LayerContent(std::move(s)));
  };
  const auto masked_layer = [&](FillRule rule) {
    Layer l = export_solid(kExportRgba8, Rect{0, 0, 256, 128}, {1, 0, 0, 1}, "Masked");
    l.vector_mask = vec::VectorMask{pentagram(rule)};
    return l;
  };
  const auto centre_alpha = [](const Document& d) {
    return corvanthel_compose::flatten(d).to_rgba8()[(64 * 256 + 128) * 4 + 3];
  };
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  const std::pair<const char*, io::ExportOptions> formats[] = {
      {"a.psd", {}}, {"a.tif", tiff}, {"a.pdf", {}}};
  const struct {
    const char* what;
    Layer layer;
    FillRule rule;
  } cases[] = {
      {"shape, even-odd", shape_layer(FillRule::EvenOdd), FillRule::EvenOdd},
      {"shape, non-zero", shape_layer(FillRule::NonZero), FillRule::NonZero},
      {"vector mask, even-odd", masked_layer(FillRule::EvenOdd), FillRule::EvenOdd},
      {"vector mask, non-zero", masked_layer(FillRule::NonZero), FillRule::NonZero},
  };
  const auto rules = [](const Layer& l) {
    const auto [path, mask] = outlines(l);
    return std::pair{path ? std::optional(path->fill_rule) : std::nullopt,
                     mask ? std::optional(mask->fill_rule) : std::nullopt};
  };
  for (const auto& c : cases) {
    Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(c.layer);
    const bool even_odd = c.rule == FillRule::EvenOdd;
    ASSERT_EQ(centre_alpha(doc), even_odd ? 0 : 255) << c.what;
    Document moved = doc;
    move_layer(moved.layers.mut(0), 8, 4);
    const Bytes saved = export_save(doc);
    EXPECT_EQ(count_blocks(saved, "fRul"), even_odd ? 1u : 0u) << c.what;
    for (const auto& [name, options] : formats) {
      const std::string what = fmt::format("{} via {}", c.what, name);
      const Document back = open(export_save(doc, name, options), name);
      ASSERT_EQ(back.layers.size(), 1u) << what;
      EXPECT_EQ(rules(back.layers[0]), rules(doc.layers[0])) << what;
      EXPECT_EQ(corvanthel_compose::flatten(back).to_rgba8(),
                corvanthel_compose::flatten(doc).to_rgba8())
          << what;
      // Saved again unchanged: the same file, with no block added.
      const Bytes again = export_save(back);
      EXPECT_EQ(count_blocks(again, "fRul"), even_odd ? 1u : 0u) << what;
      if (std::string_view(name) == "a.psd") {
        EXPECT_EQ(again, saved) << what;
      }
      // Moved and drawn again after the reopening, then saved and opened once more.
      Document back_moved = back;
      move_layer(back_moved.layers.mut(0), 8, 4);
      const auto want = corvanthel_compose::flatten(moved).to_rgba8();
      EXPECT_EQ(corvanthel_compose::flatten(back_moved).to_rgba8(), want) << what;
      EXPECT_EQ(centre_alpha(back_moved), centre_alpha(moved)) << what;
      const Document twice = open(export_save(back_moved, name, options), name);
      ASSERT_EQ(twice.layers.size(), 1u) << what;
      EXPECT_EQ(rules(twice.layers[0]), rules(doc.layers[0])) << what;
      Document redrawn = twice;
      move_layer(redrawn.layers.mut(0), 0, 0);
      EXPECT_EQ(corvanthel_compose::flatten(redrawn).to_rgba8(), want) << what;
    }
    // The file as another program writes it, without the rule's block: the non-zero rule.
    auto peer = model(saved);
    ASSERT_TRUE(peer.layer_info) << c.what;
    std::erase_if(peer.layer_info->records[0].blocks,
                  [](const psd::TaggedBlock& b) { return b.key == psd::key_of("fRul"); });
    const auto peer_bytes = peer.to_bytes();
    ASSERT_TRUE(peer_bytes) << c.what;
    const Document from_peer = open(*peer_bytes);
    ASSERT_EQ(from_peer.layers.size(), 1u) << c.what;
    const auto [path, mask] = rules(from_peer.layers[0]);
    EXPECT_EQ(path, outlines(doc.layers[0]).first ? std::optional(FillRule::NonZero) : std::nullopt)
        << c.what;
    EXPECT_EQ(mask,
              outlines(doc.layers[0]).second ? std::optional(FillRule::NonZero) : std::nullopt)
        << c.what;
  }
}

// Saved paths, a non-zero one below an even-odd one, keep their rules through PSD, a layered TIFF
// and a layered PDF: each reopens with its own rule, a reopened file saved unchanged gives the
// same bytes, and moved after the reopening, saved and opened again, both keep rule and place. A
// document of non-zero paths writes no more than before; a file without the rules' resource, as
// another program writes it, or with another program's resource of its id, reads non-zero.
TEST(PsdExportRoundTrip, EvenOddSavedPathsKeepTheirRule) {
  using vec::FillRule;
  const auto paths_doc = [](FillRule second) {
    Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 256, 128}, {1, 0, 0, 1}));
    doc.paths.push_back({"Plain", pentagram(FillRule::NonZero), nullptr});
    doc.paths.push_back({"Star", pentagram(second), nullptr});
    return doc;
  };
  const auto rules = [](const Document& d) {
    std::vector<FillRule> out;
    for (const auto& p : d.paths) out.push_back(p.path.fill_rule);
    return out;
  };
  const auto anchors = [](const Document& d) {
    std::vector<vec::Point> out;
    for (const auto& p : d.paths)
      for (const auto& s : p.path.subpaths)
        for (const auto& k : s.knots) out.push_back(k.anchor);
    return out;
  };
  const auto move = [](Document& d) {
    for (auto& p : d.paths) p.path = p.path.transform(corvanthel_geom::Affine::translate(8, 4));
  };
  const std::vector<FillRule> kBoth{FillRule::NonZero, FillRule::EvenOdd};
  const std::vector<FillRule> kNonZero{FillRule::NonZero, FillRule::NonZero};
  io::ExportOptions tiff;
  tiff.tiff_layers = true;
  const std::pair<const char*, io::ExportOptions> formats[] = {
      {"a.psd", {}}, {"a.tif", tiff}, {"a.pdf", {}}};

  const Document doc = paths_doc(FillRule::EvenOdd);
  Document moved = doc;
  move(moved);
  const Bytes saved = export_save(doc);
  const psd::PsdFile saved_model = model(saved);
  const auto* written = resource(saved_model, vector_map::kPathFillRulesId);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->data, (Bytes{'f', 'R', 'u', 'l', 0, 1}));
  for (const auto& [name, options] : formats) {
    const Bytes first = export_save(doc, name, options);
    const Document back = open(first, name);
    EXPECT_EQ(rules(back), kBoth) << name;
    EXPECT_EQ(anchors(back), anchors(doc)) << name;
    // Saved again unchanged: the same file.
    if (std::string_view(name) != "a.pdf") {
      EXPECT_EQ(export_save(back, name, options), first) << name;
    }
    EXPECT_EQ(export_save(back), saved) << name;
    // Moved after the reopening, saved and opened once more.
    Document back_moved = back;
    move(back_moved);
    const Document twice = open(export_save(back_moved, name, options), name);
    EXPECT_EQ(rules(twice), kBoth) << name;
    EXPECT_EQ(anchors(twice), anchors(moved)) << name;
  }

  // Non-zero paths only: no resource of the rules, and the file of before.
  const Bytes plain = export_save(paths_doc(FillRule::NonZero));
  EXPECT_FALSE(resource(model(plain), vector_map::kPathFillRulesId) != nullptr);
  EXPECT_EQ(rules(open(plain)), kNonZero);

  // The file without the resource, and with another program's resource of its id in its place,
  // which is kept as it was.
  const Bytes peers[] = {{}, {'8', 'B', 'I', 'M', 0, 1}};
  for (const Bytes& peer : peers) {
    psd::PsdFile f = saved_model;
    std::erase_if(f.resources,
                  [](const psd::ImageResource& r) { return r.id == vector_map::kPathFillRulesId; });
    if (!peer.empty())
      f.resources.push_back({psd::key_of("8BIM"), vector_map::kPathFillRulesId, {}, peer});
    const auto bytes = f.to_bytes();
    ASSERT_TRUE(bytes);
    const Document from_peer = open(*bytes);
    EXPECT_EQ(rules(from_peer), kNonZero) << peer.size();
    const psd::PsdFile again = model(export_save(from_peer));
    const auto* kept = resource(again, vector_map::kPathFillRulesId);
    EXPECT_EQ(kept ? std::optional(kept->data) : std::nullopt,
              peer.empty() ? std::nullopt : std::optional(peer));
  }
}

// A shape read from a file that keeps its outline in "vmsk" beside a fill block, given a vector
// mask of its own, moves its outline to "vsms" so that the mask can take "vmsk".
TEST(PsdExportRoundTrip, AShapeKeptInVmskMovesItsOutlineForAMaskOfItsOwn) {
  const vec::Path outline = box_path(16, 16, 176, 96);
  const vec::Path window = box_path(48, 32, 112, 64);
  Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(red_box(outline));
  Document solid("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
  solid.layers.push_back(Layer(
      "Fill", LayerContent(corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                  corvanthel_color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}})));
  // The older form of a shape: its solid fill block and its outline in "vmsk", no "vscg".
  auto legacy = model(export_save(doc));
  const auto fill = model(export_save(solid));
  ASSERT_TRUE(legacy.layer_info && fill.layer_info);
  auto& blocks = legacy.layer_info->records[0].blocks;
  std::erase_if(blocks, [](const psd::TaggedBlock& b) { return b.key == psd::key_of("vscg"); });
  for (auto& b : blocks)
    if (b.key == psd::key_of("vsms")) b.key = psd::key_of("vmsk");
  for (const auto& b : fill.layer_info->records[0].blocks)
    if (b.key == psd::key_of("SoCo")) blocks.insert(blocks.begin(), b);
  const auto legacy_bytes = legacy.to_bytes();
  ASSERT_TRUE(legacy_bytes);
  Document opened = open(*legacy_bytes);
  ASSERT_EQ(opened.layers.size(), 1u);
  ASSERT_NE(std::get_if<vec::ShapeLayer>(&opened.layers[0].content.kind), nullptr);
  opened.layers.mut(0).vector_mask = vec::VectorMask{window};
  const Bytes saved = export_save(opened);
  const auto f = model(saved);
  ASSERT_TRUE(f.layer_info);
  std::vector<std::string> keys;
  for (const auto& b : f.layer_info->records[0].blocks)
    if (const std::string k(b.key.begin(), b.key.end());
        k == "SoCo" || k == "vsms" || k == "vmsk" || k == "vscg")
      keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"SoCo", "vsms", "vmsk"}));
  const Document back = open(saved);
  ASSERT_EQ(back.layers.size(), 1u);
  expect_same_shape(back.layers[0], opened.layers[0], "moved outline");
  EXPECT_EQ(opaque_pixels(back), 64u * 32u);
}

// Solid and gradient fill layers with a vector mask reopen as fill layers with that mask (their
// full vector mask density written says so), while the same records without it, as other
// programs keep a shape (a fill block and its outline in "vmsk"), reopen as shapes.
TEST(PsdExportRoundTrip, FillLayersWithAVectorMaskStayFillLayers) {
  const auto colour = [](float r, float g, float b) {
    return corvanthel_color::Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
  };
  vec::Fill::Gradient ramp;
  ramp.stops = {{0.0f, colour(1, 0, 0)}, {1.0f, colour(0, 0, 1)}};
  ramp.align = true;
  const struct {
    const char* what;
    corvanthel_doc::Fill fill;
  } cases[] = {
      {"solid", corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{colour(0, 1, 0)}}},
      {"gradient", corvanthel_doc::Fill{ramp}},
  };
  for (const auto& c : cases) {
    Document doc("doc", 256, 128, ColorMode::Rgb, SampleType::U8);
    Layer fill("Fill", LayerContent(c.fill));
    fill.vector_mask = vec::VectorMask{box_path(48, 32, 112, 64)};
    doc.layers.push_back(std::move(fill));
    const Bytes saved = export_save(doc);
    const Document back = open(saved);
    ASSERT_EQ(back.layers.size(), 1u) << c.what;
    const auto* got = std::get_if<corvanthel_doc::Fill>(&back.layers[0].content.kind);
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(*got, c.fill) << c.what;
    EXPECT_TRUE(back.layers[0].vector_mask == doc.layers[0].vector_mask) << c.what;
    EXPECT_EQ(opaque_pixels(back), 64u * 32u) << c.what;
    EXPECT_EQ(export_save(back), saved) << c.what;

    auto other = model(saved);
    ASSERT_TRUE(other.layer_info) << c.what;
    other.layer_info->records[0].mask.value = psd::MaskData::None{};
    const auto other_bytes = other.to_bytes();
    ASSERT_TRUE(other_bytes) << c.what;
    const Document shape = open(*other_bytes);
    ASSERT_EQ(shape.layers.size(), 1u) << c.what;
    const auto* s = std::get_if<vec::ShapeLayer>(&shape.layers[0].content.kind);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_TRUE(s->path == doc.layers[0].vector_mask->path) << c.what;
  }
}

// A group carrying more than one artboard block, opened and saved unedited, keeps every one of
// them byte for byte, whichever order they come in: the saved artboard is compared with the
// block the import read it from.
TEST(PsdExportRoundTrip, UneditedArtboardGroupsKeepTheirBlocks) {
  namespace cm = corvanthel_io::comps_map;
  using Board = corvanthel_doc::comps::Artboard;
  namespace bg = corvanthel_doc::comps;
  const Board first{{0, 0, 4, 3}, {bg::ArtboardBackground::Black{}}, "Icon"};
  const Board second{{1, 1, 4, 4}, {bg::ArtboardBackground::Transparent{}}, "Other"};
  const struct {
    const char* what;
    std::vector<std::pair<std::string, Board>> blocks;
  } cases[] = {
      {"artb alone", {{"artb", first}}},
      {"abdd before artd", {{"abdd", first}, {"artd", second}}},
      {"artd before artb", {{"artd", first}, {"artb", second}}},
      {"abdd before artb", {{"abdd", first}, {"artb", second}}},
      {"all three", {{"abdd", first}, {"artd", second}, {"artb", first}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    psd_files::File f;
    psd_files::Record board = psd_files::group("Board");
    for (const auto& [key, value] : c.blocks)
      board.blocks.push_back(psd_files::block(key, cm::write_artboard(value, {})));
    f.records = {psd_files::flat("Back", 0, 0, 0), psd_files::divider(),
                 psd_files::flat("Inner", 9, 9, 9), board};
    const Bytes saved = export_save(open(f.bytes()));
    const auto back = model(saved);
    ASSERT_TRUE(back.layer_info);
    const psd::LayerRecord* group = nullptr;
    for (const auto& r : back.layer_info->records)
      if (r.name() == "Board") group = &r;
    ASSERT_TRUE(group);
    std::vector<std::pair<std::string, Bytes>> got, want;
    for (const auto& b : group->blocks) {
      const std::string key(b.key.begin(), b.key.end());
      if (std::ranges::any_of(cm::kArtboardKeys, [&](const char* k) { return key == k; }))
        got.emplace_back(key, b.data);
    }
    for (const auto& [key, value] : c.blocks) want.emplace_back(key, cm::write_artboard(value, {}));
    EXPECT_EQ(got, want);
  }
}

TEST(PsdExportRecords, GroupsDividersBlendKeysAndDefaults) {
  const auto f = model(export_save(layered_doc()));
  ASSERT_TRUE(f.layer_info);
  const auto& recs = f.layer_info->records;
  // Background, divider, two children, group, fill, invert.
  ASSERT_EQ(recs.size(), 7u);
  EXPECT_EQ(recs[1].name(), "</Layer group>");
  EXPECT_EQ(recs[1].flags, 24);
  const auto divider = recs[1].section_divider();
  ASSERT_TRUE(divider);
  EXPECT_EQ(divider->kind.kind, psd::SectionKind::BoundingDivider);
  const auto open_group = recs[4].section_divider();
  ASSERT_TRUE(open_group && open_group->blend);
  EXPECT_EQ(open_group->kind.kind, psd::SectionKind::ClosedGroup);
  EXPECT_EQ(open_group->blend->bytes, psd::key_of("pass"));
  EXPECT_EQ(recs[4].blend_mode.bytes, psd::key_of("norm"));  // the group record says "norm"
  EXPECT_EQ(recs[2].blend_mode.bytes, psd::key_of("mul "));
  // A group never gets the "clbl", "infx" and "knko" defaults; other layers do, once.
  const auto count = [](const psd::LayerRecord& r, const char(&key)[5]) {
    return std::count_if(r.blocks.begin(), r.blocks.end(),
                         [&](const auto& b) { return b.key == psd::key_of(key); });
  };
  EXPECT_EQ(count(recs[4], "knko"), 0);
  EXPECT_EQ(count(recs[0], "knko"), 1);
  EXPECT_EQ(count(recs[0], "clbl"), 1);
  // Fill opacity 0.5 gives "iOpa" 128; full fill opacity gives none.
  EXPECT_EQ(count(recs[0], "iOpa"), 0);
  for (const auto& b : recs[3].blocks) {
    if (b.key == psd::key_of("iOpa")) {
      EXPECT_EQ(b.data[0], 128);
    }
  }
  // The locked opaque background covering the canvas has no transparency channel.
  EXPECT_TRUE(std::none_of(recs[0].channels.begin(), recs[0].channels.end(),
                           [](const auto& c) { return c.id == -1; }));
  EXPECT_TRUE(std::any_of(recs[2].channels.begin(), recs[2].channels.end(),
                          [](const auto& c) { return c.id == -1; }));
  // Mask flags: unlinked and disabled give 3, with the 20-byte form's padding.
  const auto* m = recs[2].mask.mask();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->flags, 3);
  EXPECT_EQ(recs[2].channels.back().id, -2);
  // The adjustment layer and the fill layer carry flag 16; hidden layers flag 2.
  EXPECT_EQ(recs[6].flags & 16, 16);
  EXPECT_EQ(recs[2].flags & 2, 2);
}

TEST(PsdExportRecords, EmptyLayersNamesAndCompressionByDepth) {
  Document doc("d", 4, 4, ColorMode::Rgb, SampleType::F32);
  doc.layers.push_back(Layer(std::string(300, 'a'), LayerContent::raster(Surface(
                                                        {ColorMode::Rgb, SampleType::F32, true}))));
  doc.layers.push_back(export_solid({ColorMode::Rgb, SampleType::F32, true}, Rect{0, 0, 2, 2},
                                    {0.5f, 0.5f, 0.5f, 1.0f}, "\u00c9t\u00e9"));
  const auto f = model(export_save(doc));
  ASSERT_TRUE(f.layer_info);
  const auto& recs = f.layer_info->records;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].rect, (psd::layer::Rect{0, 0, 0, 0}));
  ASSERT_EQ(recs[0].channels.size(), 4u);
  for (const auto& c : recs[0].channels) {
    EXPECT_EQ(c.compression, psd::Compression::Uncompressed);
    EXPECT_TRUE(c.data.empty());
  }
  EXPECT_EQ(recs[0].pascal_name.size(), 255u);
  EXPECT_EQ(recs[1].pascal_name, (Bytes{'?', 't', '?'}));
  for (const auto& c : recs[1].channels) EXPECT_EQ(c.compression, psd::Compression::ZipPredicted);
  // 32-bit: the layers sit in a leading "Lr32" block, the merged image is raw and the colour
  // mode data is the default toning data.
  ASSERT_TRUE(f.layer_info_origin);
  EXPECT_EQ(f.layer_info_origin->key, psd::key_of("Lr32"));
  EXPECT_EQ(f.layer_info_origin->index, 0u);
  EXPECT_EQ(f.image_data.compression, psd::Compression::Uncompressed);
  EXPECT_EQ(f.color_mode_data, psd::default_toning_data());

  Document sixteen("d", 4, 4, ColorMode::Rgb, SampleType::U16);
  sixteen.layers.push_back(export_solid({ColorMode::Rgb, SampleType::U16, true}, Rect{0, 0, 2, 2},
                                        {0.5f, 0.5f, 0.5f, 1.0f}));
  const auto g = model(export_save(sixteen));
  ASSERT_TRUE(g.layer_info_origin);
  EXPECT_EQ(g.layer_info_origin->key, psd::key_of("Lr16"));
  EXPECT_EQ(g.layer_info->records[0].channels[0].compression, psd::Compression::Rle);
  EXPECT_EQ(region(open(export_save(sixteen)).layers[0], {0, 0, 4, 4}),
            region(sixteen.layers[0], {0, 0, 4, 4}));
}

TEST(PsdExportRecords, ChannelsAcrossTilesGapsAndNegativeCoordinates) {
  // Two patches of varied pixels, one reaching left of and above the canvas and one far to the
  // right, with absent tiles between them: every channel of the record holds the layer's pixels
  // over its bounds, the absent ones transparent.
  struct Case {
    ColorMode mode;
    SampleType sample;
  };
  for (const Case c : {Case{ColorMode::Rgb, SampleType::U8}, Case{ColorMode::Rgb, SampleType::U16},
                       Case{ColorMode::Cmyk, SampleType::U8}, Case{ColorMode::Grayscale, SampleType::U8}}) {
    const PixelFormat format{c.mode, c.sample, true};
    const std::size_t spp = format.samples_per_pixel();
    Document doc("d", 700, 300, c.mode, c.sample);
    Surface s(format);
    for (const Rect r : {Rect{-40, -10, 100, 60}, Rect{530, 200, 590, 290}}) {
      std::vector<float> values;
      for (std::uint64_t i = 0; i < r.area(); ++i)
        for (std::size_t k = 0; k < spp; ++k)
          values.push_back(static_cast<float>((i * 7 + k * 50) % 256) /
                           255.0f);
      s.write_region(r, values);
    }
    doc.layers.push_back(Layer("Patches", LayerContent::raster(s)));
    const Bytes bytes = export_save(doc);
    const auto f = model(bytes);
    ASSERT_TRUE(f.layer_info);
    EXPECT_EQ(f.layer_info->records[0].rect, (psd::layer::Rect{-10, -40, 290, 590}));
    const Rect all{-40, -10, 590, 290};
    EXPECT_EQ(region(open(bytes).layers[0], all), s.read_region(all))
        << corvanthel_color::debug_string(format);
  }
}

TEST(PsdExportRecords, ChannelsEncodedAsTheFileIsWrittenMatchTheModelsOwn) {
  // A save encodes the 8-bit layers' pixel channels while it writes the file; the bytes are those
  // of the conversion's records holding their encoded channels: a background, a masked layer in
  // a group, a fill, several tiles with a gap, a row too long for PSD RLE, in PSD and PSB.
  Document doc = layered_doc();
  Surface s(kExportRgba8);
  for (const Rect r : {Rect{-40, -10, 100, 60}, Rect{530, 200, 590, 290}}) {
    std::vector<float> values;
    for (std::uint64_t i = 0; i < r.area(); ++i)
      for (std::size_t k = 0; k < 4; ++k)
        values.push_back(static_cast<float>((i * 7 + k * 50) % 256) / 255.0f);
    s.write_region(r, values);
  }
  doc.layers.push_back(Layer("Patches", LayerContent::raster(std::move(s))));
  Surface long_row(kExportRgba8);
  std::vector<float> row;
  for (std::size_t i = 0; i < 70000; ++i)
    for (std::size_t k = 0; k < 4; ++k)
      row.push_back(static_cast<float>((i * 37 + k) % 256) / 255.0f);
  long_row.write_region(Rect{0, 3, 70000, 4}, row);
  doc.layers.push_back(Layer("Long", LayerContent::raster(std::move(long_row))));
  for (const bool psb : {false, true}) {
    corvanthel_io::psd_export::PsdExportOptions options;
    options.compression = 1;
    options.psb = psb;
    options.matte_white = true;
    options.keep_special_modes = true;
    const auto eager = corvanthel_io::psd_export::document_to_psd_nested(doc, options, 0);
    EXPECT_TRUE(eager.deferred.empty());
    const auto expected = eager.file.to_bytes();
    ASSERT_TRUE(expected);
    EXPECT_EQ(export_save(doc, psb ? "a.psb" : "a.psd"), *expected) << psb;
    EXPECT_EQ(export_streamed(doc, psb ? "a.psb" : "a.psd"), *expected) << psb;
    // On one processor the channels are packed one after another straight into the file's
    // bytes rather than side by side: the same file, in memory and streamed.
    Bytes narrow, narrow_streamed;
    on_one_processor([&] {
      narrow = export_save(doc, psb ? "a.psb" : "a.psd");
      narrow_streamed = export_streamed(doc, psb ? "a.psb" : "a.psd");
    });
    EXPECT_EQ(narrow, *expected) << psb;
    EXPECT_EQ(narrow_streamed, *expected) << psb;
  }
}

TEST(PsdExportRecords, RleRowTooLongForPsdFallsBackToRaw) {
  // A layer reaching 70000 pixels past a small canvas, of varying values: PackBits needs more
  // than a PSD row count holds, so its channels are stored raw and still read back.
  Document doc("d", 4, 1, ColorMode::Grayscale, SampleType::U8);
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, true};
  Surface s(gray);
  std::vector<float> values;
  for (std::size_t i = 0; i < 70000; ++i) {
    values.push_back(static_cast<float>((i * 37) % 256) / 255.0f);
    values.push_back(1.0f);
  }
  s.write_region(Rect{0, 0, 70000, 1}, values);
  doc.layers.push_back(Layer("Long", LayerContent::raster(std::move(s))));
  const Bytes bytes = export_save(doc);
  const auto f = model(bytes);
  ASSERT_TRUE(f.layer_info);
  for (const auto& c : f.layer_info->records[0].channels)  // the opaque alpha plane packs well
    EXPECT_EQ(c.compression,
              c.id == 0 ? psd::Compression::Uncompressed : psd::Compression(psd::Compression::Rle))
        << c.id;
  EXPECT_EQ(region(open(bytes).layers[0], Rect{0, 0, 70000, 1}), values);
}

TEST(PsdExportIds, KeptDuplicatedAndFreshIds) {
  struct Case {
    std::vector<std::optional<std::uint32_t>> stored;
    std::optional<std::uint32_t> seed;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {{7, 7}, std::nullopt, {7, 8}},
      {{40, std::nullopt, std::nullopt}, 100, {40, 101, 102}},
      {{500, std::nullopt}, 100, {500, 501}},
      {{4294967295u, std::nullopt, 1}, std::nullopt, {4294967295u, 2, 1}},
  };
  for (const auto& c : cases) {
    Document doc("d", 2, 2, ColorMode::Rgb, SampleType::U8);
    for (const auto& id : c.stored) {
      Layer l = export_solid(kExportRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1});
      l.psd_id = id;
      doc.layers.push_back(std::move(l));
    }
    if (c.seed) {
      Bytes seed;
      psd::put_u32(seed, *c.seed);
      doc.metadata.psd_resources.push_back({1044, "", corvanthel_doc::share_bytes(seed)});
    }
    const auto f = model(export_save(doc));
    std::vector<std::uint32_t> ids;
    for (const auto& r : f.layer_info->records) ids.push_back(r.layer_id().value_or(0));
    EXPECT_EQ(ids, c.expected);
  }
}

TEST(PsdExportMerged, TransparencyFlagsInksLabAndMatting) {
  // Layers hold 32-bit samples so that the values are exact; the target depth is the case's.
  struct Case {
    std::string what;
    ColorMode mode;
    std::vector<float> pixel;  // in the document's mode
    PixelFormat target;
    bool invert;
    bool matte;
    std::vector<int> first;  // sample of channel 0, 1, 2, ... of pixel 0
    int tolerance;
    bool has_transparency;
    bool alpha_below_one;
  };
  const std::vector<Case> cases = {
      {"alpha 0.999 rounds to opaque",
       ColorMode::Rgb,
       {1, 0, 0, 0.999f},
       {ColorMode::Rgb, SampleType::U8, true},
       false,
       false,
       {255, 0, 0, 255},
       0,
       false,
       true},
      {"matted red at half alpha",
       ColorMode::Rgb,
       {1, 0, 0, 0.5f},
       {ColorMode::Rgb, SampleType::U8, true},
       false,
       true,
       {255, 128, 128, 128},
       0,
       true,
       true},
      {"red at half alpha unmatted",
       ColorMode::Rgb,
       {1, 0, 0, 0.5f},
       {ColorMode::Rgb, SampleType::U8, true},
       false,
       false,
       {255, 0, 0, 128},
       0,
       true,
       true},
      {"16-bit matted red at half alpha",
       ColorMode::Rgb,
       {1, 0, 0, 0.5f},
       {ColorMode::Rgb, SampleType::U16, true},
       false,
       true,
       {65535, 32768, 32768, 32768},
       0,
       true,
       true},
      {"16-bit opaque",
       ColorMode::Rgb,
       {0.25f, 0.5f, 1, 1},
       {ColorMode::Rgb, SampleType::U16, true},
       false,
       false,
       {16384, 32768, 65535, 65535},
       0,
       false,
       false},
      {"no ink is 255 in CMYK",
       ColorMode::Cmyk,
       {0, 0, 0, 0, 1},
       {ColorMode::Cmyk, SampleType::U8, true},
       true,
       true,
       {255, 255, 255, 255, 255},
       0,
       false,
       false},
      {"transparent CMYK matted is no ink",
       ColorMode::Cmyk,
       {1, 1, 1, 1, 0},
       {ColorMode::Cmyk, SampleType::U8, true},
       true,
       true,
       {255, 255, 255, 255, 0},
       0,
       true,
       true},
      {"neutral 16-bit Lab chroma",
       ColorMode::Rgb,
       {1, 1, 1, 1},
       {ColorMode::Lab, SampleType::U16, true},
       false,
       false,
       {65535, 32768, 32768, 65535},
       1,
       false,
       false},
      {"neutral 8-bit Lab chroma",
       ColorMode::Rgb,
       {1, 1, 1, 1},
       {ColorMode::Lab, SampleType::U8, true},
       false,
       false,
       {255, 128, 128, 255},
       0,
       false,
       false},
      {"32-bit values above 1 stay",
       ColorMode::Rgb,
       {2, 0.5f, 0, 1},
       {ColorMode::Rgb, SampleType::F32, true},
       false,
       false,
       {0x40000000, 0x3F000000, 0, 0x3F800000},
       0,
       false,
       false},
  };
  // Enough pixels that every thread converts some sixteen at a time, and every pixel checked.
  constexpr std::uint32_t kW = 67, kH = 40;
  for (const auto& c : cases) {
    Document doc("d", kW, kH, c.mode, SampleType::F32);
    doc.layers.push_back(
        export_solid({c.mode, SampleType::F32, true}, Rect{0, 0, kW, kH}, c.pixel));
    const auto m = ex::merged_planes(doc, c.target, c.invert, c.matte, nullptr);
    const std::size_t bps = corvanthel_color::bytes(c.target.sample);
    const std::size_t plane = std::size_t{kW} * kH * bps;
    ASSERT_EQ(m.planes.size(), plane * c.first.size()) << c.what;
    for (std::size_t ch = 0; ch < c.first.size(); ++ch)
      for (std::size_t p = 0; p < std::size_t{kW} * kH; ++p) {
        std::int64_t v = 0;
        for (std::size_t i = 0; i < bps; ++i) v = v << 8 | m.planes[ch * plane + p * bps + i];
        ASSERT_NEAR(v, c.first[ch], c.tolerance) << c.what << " channel " << ch << " pixel " << p;
      }
    EXPECT_EQ(m.has_transparency, c.has_transparency) << c.what;
    EXPECT_EQ(m.alpha_below_one, c.alpha_below_one) << c.what;
  }
  // One pixel below opaque among opaque ones raises both flags wherever it lies.
  for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{kW * kH - 1}}) {
    Document doc("d", kW, kH, ColorMode::Rgb, SampleType::F32);
    Surface s({ColorMode::Rgb, SampleType::F32, true});
    s.fill_rect(Rect{0, 0, kW, kH}, std::vector<float>{0, 0, 1, 1});
    s.write_pixel(static_cast<std::int32_t>(at % kW), static_cast<std::int32_t>(at / kW),
                  std::vector<float>{0, 0, 1, 0.5f});
    doc.layers.push_back(Layer("L", LayerContent::raster(std::move(s))));
    const auto m = ex::merged_planes(doc, kExportRgba8, false, true, nullptr);
    const std::size_t plane = std::size_t{kW} * kH;
    EXPECT_TRUE(m.has_transparency && m.alpha_below_one) << at;
    EXPECT_EQ((std::vector<int>{m.planes[at], m.planes[plane + at], m.planes[2 * plane + at],
                                m.planes[3 * plane + at]}),
              (std::vector<int>{128, 128, 255, 128}))
        << at;
    EXPECT_EQ(m.planes[3 * plane + (at + 1) % plane], 255) << at;
  }
  Document empty("d", 0, 3, ColorMode::Rgb, SampleType::U8);
  const auto none = ex::merged_planes(empty, kExportRgba8, false, true, nullptr);
  EXPECT_TRUE(none.planes.empty());
  EXPECT_FALSE(none.has_transparency || none.alpha_below_one);
}

TEST(PsdExportMerged, MergedImageIsItsRowsPackedInOrder) {
  // The merged image's RLE data (packed on several threads where there are several processors)
  // is exactly one pass packing its rows in order, and holds the composite's values: rows of long
  // runs, of literals and of both give row lengths that differ, at 8 and 16 bits, in PSD and PSB,
  // opaque and with a transparency channel.
  constexpr std::int32_t kW = 61, kH = 47;
  const auto value = [](std::int32_t x, std::int32_t y, std::size_t c) -> std::uint8_t {
    switch (y % 3) {
      case 0: return static_cast<std::uint8_t>(40 * c + 7);                        // one run
      case 1: return static_cast<std::uint8_t>((x * 29 + y * 13 + c * 71) % 256);  // literals
      default: return static_cast<std::uint8_t>(x < y ? 200 : (x * 5 + c) % 256);  // both
    }
  };
  for (const SampleType sample : {SampleType::U8, SampleType::U16})
    for (const bool psb : {false, true})
      for (const bool opaque : {true, false}) {
        SCOPED_TRACE(fmt::format("{} bits, psb {}, opaque {}", corvanthel_color::bytes(sample) * 8,
                                 psb, opaque));
        const PixelFormat format{ColorMode::Rgb, sample, true};
        Document doc("d", kW, kH, ColorMode::Rgb, sample);
        const Rect area = opaque ? Rect{0, 0, kW, kH} : Rect{5, 3, kW - 9, kH - 4};
        std::vector<float> values;
        for (std::int32_t y = area.y0; y < area.y1; ++y)
          for (std::int32_t x = area.x0; x < area.x1; ++x) {
            for (std::size_t c = 0; c < 3; ++c) values.push_back(value(x, y, c) / 255.0f);
            values.push_back(1.0f);
          }
        Surface s(format);
        s.write_region(area, values);
        doc.layers.push_back(Layer("Rows", LayerContent::raster(std::move(s))));
        const auto f = model(export_save(doc, psb ? "a.psb" : "a.psd"));
        ASSERT_EQ(f.image_data.compression, psd::Compression::Rle);
        ASSERT_EQ(f.header.channels, opaque ? 3 : 4);
        const std::uint16_t depth = sample == SampleType::U8 ? 8 : 16;
        const psd::PlaneLayout layout{f.header.channels, kW, kH, depth, psb};
        const auto planes = psd::decode_planes(f.image_data.compression, f.image_data.data, layout);
        ASSERT_TRUE(planes) << psd::to_string(planes.error());
        const auto packed = psd::encode_planes(psd::Compression::Rle, *planes, layout);
        ASSERT_TRUE(packed);
        EXPECT_TRUE(std::ranges::equal(*packed, f.image_data.data));
        if (!opaque) continue;
        const std::size_t bps = depth / 8, plane = bps * kW * kH;
        for (std::size_t c = 0; c < 3; ++c)
          for (std::int32_t y = 0; y < kH; ++y)
            for (std::int32_t x = 0; x < kW; x += 6)
              ASSERT_EQ((*planes)[c * plane + bps * static_cast<std::size_t>(y * kW + x)],
                        value(x, y, c))
                  << c << " " << x << " " << y;
      }
}

TEST(PsdExportMerged, MergedImagePackedBandByBandIsTheWholeImagePacked) {
  // A save packs the merged image's rows as each band of 256 rows is rendered, the rows of a band
  // cut into runs on threads of their own; the file is the one whose whole planes are packed at
  // once. Three bands, the last short: opaque (no transparency channel), with a transparent
  // border, nearly opaque (rendered again unmatted), at 8 and 16 bits, in PSD and PSB, on every
  // processor and on one.
  constexpr std::int32_t kW = 2100, kH = 520;
  struct Case {
    std::string what;
    SampleType sample;
    bool psb;
    Rect area;
    float opacity;
    std::uint16_t channels;
  };
  const Rect whole{0, 0, kW, kH}, inset{7, 3, kW - 5, kH - 11};
  const std::vector<Case> cases = {
      {"opaque", SampleType::U8, false, whole, 1.0f, 3},
      {"transparent border", SampleType::U8, true, inset, 1.0f, 4},
      {"nearly opaque", SampleType::U8, false, whole, 0.999f, 3},
      {"16 bits, transparent border", SampleType::U16, false, inset, 1.0f, 4},
      {"16 bits, opaque", SampleType::U16, true, whole, 1.0f, 3},
  };
  // Rows of one run, of literals, and of both.
  const auto value = [](std::int32_t x, std::int32_t y, std::size_t c) {
    switch (y % 3) {
      case 0: return static_cast<float>(40 * c + 7) / 255.0f;
      case 1: return static_cast<float>((x * 29 + y * 13 + c * 71) % 256) / 255.0f;
      default: return static_cast<float>(x < 4 * y ? 200 : (x / 3 * 5 + c) % 256) / 255.0f;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc("d", kW, kH, ColorMode::Rgb, c.sample);
    std::vector<float> values;
    for (std::int32_t y = c.area.y0; y < c.area.y1; ++y)
      for (std::int32_t x = c.area.x0; x < c.area.x1; ++x) {
        for (std::size_t k = 0; k < 3; ++k) values.push_back(value(x, y, k));
        values.push_back(1.0f);
      }
    Surface s({ColorMode::Rgb, c.sample, true});
    s.write_region(c.area, values);
    Layer layer("Rows", LayerContent::raster(std::move(s)));
    layer.opacity = c.opacity;
    doc.layers.push_back(std::move(layer));
    corvanthel_io::psd_export::PsdExportOptions options;
    options.compression = 1;
    options.psb = c.psb;
    options.matte_white = true;
    options.keep_special_modes = true;
    const auto whole_planes = corvanthel_io::psd_export::document_to_psd_nested(doc, options, 0);
    const auto expected = whole_planes.file.to_bytes();
    ASSERT_TRUE(expected);
    EXPECT_EQ(model(*expected).header.channels, c.channels);
    const char* name = c.psb ? "a.psb" : "a.psd";
    EXPECT_EQ(export_save(doc, name), *expected);
    EXPECT_EQ(export_streamed(doc, name), *expected);
    Bytes narrow, narrow_streamed;
    on_one_processor([&] {
      narrow = export_save(doc, name);
      narrow_streamed = export_streamed(doc, name);
    });
    EXPECT_EQ(narrow, *expected);
    EXPECT_EQ(narrow_streamed, *expected);
  }
}

TEST(PsdExportMerged, ThumbnailSizesAndSampling) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  for (const auto& c :
       std::vector<Case>{{4000, 1000, 160, 40}, {100, 50, 100, 50}, {1, 10000, 1, 160}}) {
    const auto t = ex::Thumb::for_size(c.w, c.h);
    EXPECT_EQ(t.width, c.tw);
    EXPECT_EQ(t.height, c.th);
  }
  // 160 × 100 into 160 × 100: one sample per cell, each counted once.
  auto t = ex::Thumb::for_size(160, 100);
  std::vector<std::array<float, 4>> px(160 * 100, {1, 0, 0, 0.5f});
  t.add(0, px);
  for (const auto& s : t.sums) EXPECT_EQ(s, (std::array<float, 4>{1.0f, 0.5f, 0.5f, 1.0f}));
  const auto rgb = t.rgb8();
  EXPECT_EQ((Bytes(rgb.begin(), rgb.begin() + 3)), (Bytes{255, 128, 128}));
  // Row bytes of the thumbnail resource: widths 3, 4 and 5 give 12, 12 and 16.
  for (auto [w, row] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 12}, {4, 12}, {5, 16}}) {
    const auto r = ex::thumbnail_resource(ex::Thumb::for_size(w, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(psd_test_be32(*r, 12), row);
    EXPECT_EQ(psd_test_be32(*r, 8), 1u);
  }
}

// A sink of the merged image's rows is told each band once, in order, holding those rows of the
// planes a conversion without a sink keeps. One that takes every band leaves the file without
// merged image bytes; one that declines a band is told no more, and the file then keeps the
// planes and the thumbnail of a conversion without a sink. Over two bands (RGB) and the inks'
// road (CMYK).
TEST(PsdExportMerged, MergedRowsSinkTakesOrDeclinesTheBands) {
  const struct {
    ColorMode mode;
    std::uint32_t width, height;  // RGB: two bands of 256 and 44 rows
    std::vector<std::optional<std::size_t>> declined;
  } cases[] = {{ColorMode::Rgb, 2100, 300, {std::nullopt, 0, 1}},
               {ColorMode::Cmyk, 300, 40, {std::nullopt, 0}}};
  const auto thumbnail = [](const psd::PsdFile& f) {
    for (const auto& r : f.resources)
      if (r.id == 1036) return r.data;
    return Bytes{};
  };
  for (const auto& c : cases) {
    Document doc("d", c.width, c.height, c.mode, SampleType::U8);
    // Samples that differ from pixel to pixel and channel to channel, some columns translucent.
    const Rect rect{0, 0, std::int32_t(c.width), std::int32_t(c.height)};
    Bytes bytes;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        for (std::uint8_t v : {std::uint8_t(x * 7 + y), std::uint8_t(x + y * 3),
                               std::uint8_t(x ^ y), std::uint8_t(x % 3 == 0 ? 128 : 255)})
          bytes.push_back(v);
    doc.layers.push_back(
        Layer("Noise", LayerContent::raster(Surface::from_interleaved(kExportRgba8, rect, bytes))));
    ex::PsdExportOptions options;
    options.compression = 0;
    options.matte_white = true;
    const auto plain = ex::document_to_psd_nested(doc, options, 0);
    const auto planes = plain.file.image_data.data.span();
    const std::size_t plane = std::size_t{c.width} * c.height;
    ASSERT_EQ(planes.size(), (corvanthel_color::channels(c.mode) + 1) * plane);
    ASSERT_FALSE(plain.merged_taken);
    for (const auto declined : c.declined) {
      SCOPED_TRACE(fmt::format("{} x {}, band declined {}", c.width, c.height,
                               declined ? std::to_string(*declined) : "none"));
      std::vector<std::pair<std::uint32_t, std::uint32_t>> told;
      Bytes made(planes.size());
      options.merged_rows = [&](const ex::MergedRows& r) {
        told.emplace_back(r.y0, r.y1);
        const std::size_t rows = std::size_t{r.y1 - r.y0} * r.width;
        EXPECT_EQ(r.plane_bytes, rows);
        EXPECT_EQ(r.planes.size(), made.size() / plane * rows);
        for (std::size_t p = 0; p * r.plane_bytes < r.planes.size(); ++p)
          std::copy_n(r.planes.begin() + p * r.plane_bytes, rows,
                      made.begin() + p * plane + std::size_t{r.y0} * r.width);
        return told.size() != (declined ? *declined + 1 : 0);
      };
      const auto converted = ex::document_to_psd_nested(doc, options, 0);
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.front().first, 0u);
      for (std::size_t i = 1; i < told.size(); ++i) EXPECT_EQ(told[i].first, told[i - 1].second);
      EXPECT_EQ(converted.file.header.channels, plain.file.header.channels);
      EXPECT_EQ(thumbnail(converted.file), thumbnail(plain.file));
      if (declined) {
        EXPECT_EQ(told.size(), *declined + 1);
        EXPECT_FALSE(converted.merged_taken);
        EXPECT_TRUE(std::ranges::equal(converted.file.image_data.data.span(), planes));
        continue;
      }
      EXPECT_EQ(told.back().second, c.height);
      if (c.mode == ColorMode::Rgb) {
        EXPECT_EQ(told.size(), 2u);
      }
      EXPECT_TRUE(converted.merged_taken);
      EXPECT_EQ(converted.file.image_data.compression, psd::Compression::Uncompressed);
      EXPECT_TRUE(converted.file.image_data.data.empty());
      EXPECT_TRUE(std::ranges::equal(made, planes));
    }
  }
}

TEST(PsdExportResources, BuildersGiveTheFileFormatsBytes) {
  Document doc("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(ex::resolution_resource(doc), (Bytes{0x00, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                                 0x00, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}));
  // A stored 28.3465 pixels per centimetre stays for 72 dpi and is rebuilt for 300 dpi.
  Bytes cm;
  const std::uint32_t fixed = static_cast<std::uint32_t>(std::lround(28.3465 * 65536));
  for (int half = 0; half < 2; ++half) {
    psd::put_u32(cm, fixed);
    psd::put_u16(cm, 2);
    psd::put_u16(cm, 2);
  }
  doc.metadata.psd_resources.push_back({1005, "", corvanthel_doc::share_bytes(cm)});
  EXPECT_EQ(ex::resolution_resource(doc), cm);
  doc.resolution_dpi = 300.0f;
  const Bytes rebuilt = ex::resolution_resource(doc);
  EXPECT_EQ(psd_test_be32(rebuilt, 0),
            static_cast<std::uint32_t>(std::lround(300.0 / 2.54 * 65536.0)));
  EXPECT_EQ(rebuilt[5], 2);

  doc.guides.vertical = {10.5f};
  doc.guides.horizontal = {3.0f};
  EXPECT_EQ(ex::guides_resource(doc), (Bytes{0, 0, 0, 1, 0, 0, 2,    0x40, 0, 0, 2, 0x40, 0,
                                             0, 0, 2, 0, 0, 1, 0x50, 0,    0, 0, 0, 0x60, 1}));
  const std::vector<std::string> names = {"Alpha 1"};
  const Bytes unicode = ex::unicode_names_resource(names);
  EXPECT_EQ(psd_test_be32(unicode, 0), 8u);
  EXPECT_EQ(ex::unicode_names_resource(std::vector<std::string>{""}), (Bytes{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(ex::pascal_names_resource(std::vector<std::string>{"ab", "\u00e9"}),
            (Bytes{2, 'a', 'b', 1, '?'}));
  // Link groups 3 and 70000 are renumbered 1 and 2; values that fit are kept.
  EXPECT_EQ(
      ex::link_group_resource(std::vector<std::optional<std::uint64_t>>{3, std::nullopt, 70000, 3}),
      (Bytes{0, 1, 0, 0, 0, 2, 0, 1}));
  EXPECT_EQ(ex::link_group_resource(std::vector<std::optional<std::uint64_t>>{3, 9}),
            (Bytes{0, 3, 0, 9}));
  // The walk: a group with two children gives empty, child 1, child 2, group.
  corvanthel_doc::LayerList children;
  children.push_back(export_solid(kExportRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1}));
  children.mut_back().link_group = 4;
  children.push_back(export_solid(kExportRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1}));
  corvanthel_doc::LayerList top;
  top.push_back(Layer("G", LayerContent::group(std::move(children))));
  std::vector<std::optional<std::uint64_t>> walk;
  ex::link_group_walk(top, walk);
  EXPECT_EQ(walk, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 4, std::nullopt,
                                                             std::nullopt}));
}

TEST(PsdExportResources, SavedPathsWorkPathAndClippingPath) {
  Document doc("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  corvanthel_doc::vector::Path path;
  corvanthel_doc::vector::Subpath sub;
  sub.closed = true;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 1}, {8, 1}, {8, 8}})
    sub.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
  path.subpaths.push_back(sub);
  doc.paths.push_back({"Path 1", path, nullptr});
  doc.clipping_path = corvanthel_doc::vector::ClippingPath{"Path 1", 0.5f};
  std::vector<std::string> notices;
  auto res = ex::path_resources(doc, notices);
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0].id, 2000);
  EXPECT_EQ(res[1].id, 2999);
  EXPECT_EQ(res[1].data, (Bytes{6, 'P', 'a', 't', 'h', ' ', '1', 0, 0, 0x80, 0}));
  // A reopened path writes its stored bytes; a moved knot regenerates it.
  const Document back = open(export_save(doc));
  ASSERT_EQ(back.paths.size(), 1u);
  ASSERT_TRUE(back.paths[0].psd_raw);
  EXPECT_EQ(ex::path_resources(back, notices)[0].data, *back.paths[0].psd_raw);
  Document moved = back;
  moved.paths[0].path.subpaths[0].knots[0].anchor.x += 1e-3;
  EXPECT_NE(ex::path_resources(moved, notices)[0].data, *back.paths[0].psd_raw);
  // The stored clipping-path resource names "Path 1": no new one while the name stays.
  ASSERT_TRUE(back.clipping_path);
  EXPECT_EQ(back.clipping_path->name, "Path 1");
  EXPECT_TRUE(notices.empty());
}

TEST(PsdExportSize, PsbChoiceAndEstimate) {
  EXPECT_TRUE(
      ex::psd_size_exceeds_limit(Document("d", 30000, 30000, ColorMode::Rgb, SampleType::U8)));
  EXPECT_FALSE(
      ex::psd_size_exceeds_limit(Document("d", 20000, 20000, ColorMode::Rgb, SampleType::U8)));
  // A fill layer without a cached rendering counts the whole canvas: 4 × 17000² more bytes.
  Document fill("d", 17000, 17000, ColorMode::Rgb, SampleType::U8);
  EXPECT_FALSE(ex::psd_size_exceeds_limit(fill));
  fill.layers.push_back(
      Layer("F", LayerContent(corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{}})));
  EXPECT_TRUE(ex::psd_size_exceeds_limit(fill));
  Document multi("d", 30000, 30000, ColorMode::Multichannel, SampleType::U8);
  EXPECT_FALSE(ex::psd_size_exceeds_limit(multi));  // one channel when there are none
  // Pixels count over their content, not over the tiles that hold it: on a 20000² canvas, tiles
  // at opposite corners holding one pixel, then a pixel at each corner.
  const auto cornered = [](bool both) {
    Document d("d", 20000, 20000, ColorMode::Rgb, SampleType::U8);
    Surface s(kExportRgba8);
    s.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{1, 0, 0, 1});
    (void)s.tile_mut({78, 78});
    if (both) s.fill_rect(Rect{19999, 19999, 20000, 20000}, std::vector<float>{1, 0, 0, 1});
    d.layers.push_back(Layer("P", LayerContent::raster(std::move(s))));
    return d;
  };
  EXPECT_FALSE(ex::psd_size_exceeds_limit(cornered(false)));
  EXPECT_TRUE(ex::psd_size_exceeds_limit(cornered(true)));

  const auto wide =
      io::export_(Document("d", 30001, 1, ColorMode::Rgb, SampleType::U8), "w.psd", {});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->notices, std::vector<std::string>{"document exceeds 30000 px; written as PSB"});
  EXPECT_TRUE(model(wide->bytes).header.psb);
  const auto edge =
      io::export_(Document("d", 30000, 1, ColorMode::Rgb, SampleType::U8), "w.psd", {});
  ASSERT_TRUE(edge);
  EXPECT_TRUE(edge->notices.empty());
  EXPECT_FALSE(model(edge->bytes).header.psb);
  const auto asked =
      io::export_(Document("d", 30001, 1, ColorMode::Rgb, SampleType::U8), "w.PSB", {});
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->notices.empty());
  EXPECT_TRUE(model(asked->bytes).header.psb);
}

TEST(PsdExportChannels, AlphaChannelLimitAndQuickMask) {
  const auto channel = [](std::string name) {
    corvanthel_doc::AlphaChannel c{std::move(name),
                                   Surface({ColorMode::Grayscale, SampleType::U8, false}),
                                   std::nullopt,
                                   {},
                                   0.5f,
                                   {}};
    c.surface.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{1.0f});
    return c;
  };
  // Transparent composite: 56 − 3 − 1 = 52 slots.
  Document a("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 53; ++i) a.channels.push_back(channel(fmt::format("A{}", i)));
  a.quick_mask = channel("Quick Mask");
  const auto ra = io::export_(a, "a.psd", {});
  ASSERT_TRUE(ra);
  EXPECT_EQ(ra->notices, (std::vector<std::string>{
                             "only 52 alpha channels fit in PSD; the rest were dropped",
                             "Quick Mask was dropped because the PSD channel limit was reached"}));
  EXPECT_EQ(model(ra->bytes).header.channels, 56);
  // Opaque composite: 53 slots hold 52 channels and the quick mask.
  Document b("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  b.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 2, 2}, {1, 1, 1, 1}));
  for (int i = 0; i < 52; ++i) b.channels.push_back(channel(fmt::format("A{}", i)));
  b.quick_mask = channel("Quick Mask");
  const auto rb = io::export_(b, "b.psd", {});
  ASSERT_TRUE(rb);
  EXPECT_TRUE(rb->notices.empty());
  const auto fb = model(rb->bytes);
  EXPECT_EQ(fb.header.channels, 56);
  const auto* quick = resource(fb, 1022);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->data, (Bytes{0, 55, 0}));
  const Document back = open(rb->bytes);
  EXPECT_EQ(back.channels.size(), 52u);
  EXPECT_EQ(back.channels[3].name, "A3");
  EXPECT_EQ(back.channels[3].surface.read_region({0, 0, 2, 1}), (std::vector<float>{1.0f, 0.0f}));
  // An opaque document without channels writes no channel-name resources.
  const auto fc = model(export_save(layered_doc()));
  for (std::uint16_t id : {1006, 1045, 1053, 1077}) EXPECT_FALSE(resource(fc, id)) << id;
}

TEST(PsdExportModes, IndexedBitmapAndMultichannelInTheirOwnMode) {
  // Indexed, 16 colours, transparent index 15.
  Document idx("i", 4, 2, ColorMode::Indexed, SampleType::U8);
  Layer l = export_solid(kExportRgba8, Rect{0, 0, 2, 2}, {0.0f, 0.0f, 1.0f, 1.0f});
  idx.layers.push_back(std::move(l));
  corvanthel_doc::ColorTable table;
  for (int i = 0; i < 16; ++i)
    table.colors.push_back(
        {static_cast<std::uint8_t>(i * 16), 0, static_cast<std::uint8_t>(255 - i * 16)});
  table.transparent = 15;
  idx.color_table = table;
  const auto fi = model(export_save(idx));
  EXPECT_EQ(fi.header.color_mode, psd::ColorMode::Indexed);
  EXPECT_EQ(fi.header.channels, 1);
  EXPECT_FALSE(fi.layer_info);
  ASSERT_EQ(fi.color_mode_data.size(), 768u);
  EXPECT_EQ(fi.color_mode_data[512 + 0], 255);
  ASSERT_TRUE(resource(fi, 1046));
  EXPECT_EQ(resource(fi, 1046)->data, (Bytes{0, 16}));
  ASSERT_TRUE(resource(fi, 1047));
  EXPECT_EQ(resource(fi, 1047)->data, (Bytes{0, 15}));
  const auto indices =
      psd::decode_planes(fi.image_data.compression, fi.image_data.data, {1, 4, 2, 8, false});
  ASSERT_TRUE(indices);
  EXPECT_EQ(*indices, (Bytes{0, 0, 15, 15, 0, 0, 15, 15}));
  const Document idx_back = open(export_save(idx));
  EXPECT_EQ(idx_back.mode, ColorMode::Indexed);
  // Two layers: written as RGB with the mode notice.
  idx.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1}));
  const auto two = io::export_(idx, "i.psd", {});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->notices, std::vector<std::string>{"Indexed document written as Rgb"});
  EXPECT_EQ(model(two->bytes).header.color_mode, psd::ColorMode::Rgb);

  // Bitmap 10 wide: 2 bytes a row; black is set, 50 % grey is white.
  Document bmp("b", 10, 1, ColorMode::Bitmap, SampleType::U8);
  Surface s({ColorMode::Grayscale, SampleType::U8, true});
  s.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.0f, 1.0f});
  s.fill_rect(Rect{1, 0, 10, 1}, std::vector<float>{0.5f, 1.0f});
  bmp.layers.push_back(Layer("B", LayerContent::raster(std::move(s))));
  const auto fb = model(export_save(bmp));
  EXPECT_EQ(fb.header.color_mode, psd::ColorMode::Bitmap);
  EXPECT_EQ(fb.header.depth, 1);
  const auto bits =
      psd::decode_planes(fb.image_data.compression, fb.image_data.data, {1, 10, 1, 1, false});
  ASSERT_TRUE(bits);
  EXPECT_EQ(*bits, (Bytes{0x80, 0x00}));
  EXPECT_EQ(open(export_save(bmp)).mode, ColorMode::Bitmap);

  // Multichannel: values 0, 1 and 0.5 become 255, 0 and 128.
  Document multi("m", 3, 1, ColorMode::Multichannel, SampleType::U8);
  corvanthel_doc::AlphaChannel c{
      "Cyan", Surface({ColorMode::Grayscale, SampleType::F32, false}), std::nullopt, {}, 0.5f, {}};
  c.surface.write_region(Rect{0, 0, 3, 1}, std::vector<float>{0.0f, 1.0f, 0.5f});
  multi.channels.push_back(c);
  const auto fm = model(export_save(multi));
  EXPECT_EQ(fm.header.color_mode, psd::ColorMode::Multichannel);
  const auto inks =
      psd::decode_planes(fm.image_data.compression, fm.image_data.data, {1, 3, 1, 8, false});
  ASSERT_TRUE(inks);
  EXPECT_EQ(*inks, (Bytes{255, 0, 128}));
  const Document mback = open(export_save(multi));
  EXPECT_EQ(mback.mode, ColorMode::Multichannel);
  ASSERT_EQ(mback.channels.size(), 1u);
  EXPECT_EQ(mback.channels[0].name, "Cyan");
  // No channels: one white plane and no channel-name resources.
  const auto fn = model(export_save(Document("m", 2, 2, ColorMode::Multichannel, SampleType::U8)));
  EXPECT_EQ(fn.header.channels, 1);
  EXPECT_FALSE(resource(fn, 1006));
}

TEST(PsdExportTiff, LayeredTiffReopensWithLayersAndCmykValues) {
  io::ExportOptions layers;
  layers.tiff_layers = true;
  Document doc("c", 4, 3, ColorMode::Cmyk, SampleType::U8);
  doc.layers.push_back(export_solid({ColorMode::Cmyk, SampleType::U8, true}, Rect{0, 0, 4, 3},
                                    {0.1f, 0.2f, 0.6f, 0.0f, 1.0f}, "Paper"));
  doc.layers.push_back(export_solid({ColorMode::Cmyk, SampleType::U8, true}, Rect{1, 1, 3, 2},
                                    {0.8f, 0.0f, 0.2f, 0.4f, 1.0f}, "Ink"));
  corvanthel_doc::AlphaChannel c{
      "Spot", Surface({ColorMode::Grayscale, SampleType::U8, false}), std::nullopt, {}, 0.5f, {}};
  doc.channels = {c, c};
  const auto r = io::export_(doc, "c.tif", layers);
  ASSERT_TRUE(r) << io::to_string(r.error());
  EXPECT_EQ(r->notices,
            std::vector<std::string>{
                "2 alpha channel(s) are not written to TIFF (one transparency channel only)"});
  const auto back = io::import_with("c.tif", r->bytes, {});
  ASSERT_TRUE(back) << io::to_string(back.error());
  EXPECT_TRUE(back->notices.empty()) << fmt::format("{}", fmt::join(back->notices, "\n"));
  ASSERT_EQ(back->document.layers.size(), 2u);
  EXPECT_EQ(back->document.mode, ColorMode::Cmyk);
  EXPECT_EQ(back->document.layers[1].name, "Ink");
  EXPECT_EQ(region(back->document.layers[1], {0, 0, 4, 3}), region(doc.layers[1], {0, 0, 4, 3}));
  EXPECT_EQ(region(back->document.layers[0], {0, 0, 4, 3}), region(doc.layers[0], {0, 0, 4, 3}));
  // The composite the codec reads is the document's CMYK, not inverted.
  auto image = corvanthel_codecs::decode_as_with(corvanthel_codecs::Format::Tiff, r->bytes, {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout, corvanthel_codecs::ChannelLayout::Cmyk);
  EXPECT_EQ(image->data[0], std::lround(0.1 * 255));
  EXPECT_EQ(image->data[2], std::lround(0.6 * 255));
  // No ICC or XMP resource rides in the resource block.
  ASSERT_TRUE(image->metadata.image_resources);
  auto res = psd::tiff::resources_from_bytes(*image->metadata.image_resources);
  ASSERT_TRUE(res);
  for (const auto& x : res->first) EXPECT_TRUE(x.id != 1039 && x.id != 1060) << x.id;
}

TEST(PsdExportTiff, LayeredTiffWithAnotherSignatureOpensFlattened) {
  io::ExportOptions layers;
  layers.tiff_layers = true;
  const auto r = io::export_(layered_doc(), "l.tif", layers);
  ASSERT_TRUE(r);
  auto image = corvanthel_codecs::decode_as_with(corvanthel_codecs::Format::Tiff, r->bytes, {});
  ASSERT_TRUE(image && image->metadata.layer_data);
  auto back = io::import_with("l.tif", r->bytes, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document.layers.size(), 4u);
  (*image->metadata.layer_data)[0] = 'X';
  const auto tiff = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Tiff, {});
  ASSERT_TRUE(tiff);
  back = io::import_with("l.tif", *tiff, {});
  ASSERT_TRUE(back);
  ASSERT_FALSE(back->notices.empty());
  EXPECT_EQ(back->notices.back(),
            "the Duruzuvaz layer data could not be read (invalid data: not Duruzuvaz image source "
            "data (missing \"Tavel Duruzuvaz Document Data Block\")); opened flattened");
  EXPECT_EQ(back->document.layers.size(), 1u);
}

// A native bundle holding a document whose only layer is a smart object holding `inner`.
Bytes bundle_of(const Document& doc) {
  auto r = io::export_(doc, "n.zorvik", {});
  EXPECT_TRUE(r);
  return r ? r->bytes : Bytes{};
}

Layer smart_layer(std::string name, corvanthel_doc::SmartSource source) {
  corvanthel_doc::LayerContent::Smart s{std::move(source), {},          {},           std::nullopt,
                                        nullptr,           true,        std::nullopt, std::nullopt,
                                        std::nullopt,      std::nullopt};
  Surface cache(kExportRgba8);
  cache.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{0.3f, 0.3f, 0.3f, 1.0f});
  s.cache = std::move(cache);
  return Layer(std::move(name), LayerContent(std::move(s)));
}

TEST(PsdExportSmart, SharedSourcesNestingAndWriteBack) {
  // Two layers sharing one embedded source: one linked-file entry, one unique id.
  Document inner("inner", 2, 2, ColorMode::Rgb, SampleType::U8);
  inner.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 2, 2}, {1, 0, 0, 1}));
  const auto png = io::export_(inner, "s.png", {});
  ASSERT_TRUE(png);
  const auto shared = corvanthel_doc::share_bytes(png->bytes);
  Document doc("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(smart_layer("A", {corvanthel_doc::SmartSource::Embedded{"s.png", shared}}));
  doc.layers.push_back(smart_layer("B", {corvanthel_doc::SmartSource::Embedded{"s.png", shared}}));
  doc.layers.push_back(smart_layer("C", {corvanthel_doc::SmartSource::Embedded{
                                            "s.png", corvanthel_doc::share_bytes(png->bytes)}}));
  const auto r = io::export_(doc, "d.psd", {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->notices.empty()) << fmt::format("{}", fmt::join(r->notices, "\n"));
  const Document back = open(r->bytes);
  ASSERT_EQ(back.layers.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& l : back.layers) {
    const auto* s = std::get_if<corvanthel_doc::LayerContent::Smart>(&l.content.kind);
    ASSERT_TRUE(s) << l.name;
    const auto* e = std::get_if<corvanthel_doc::SmartSource::Embedded>(&s->source.kind);
    ASSERT_TRUE(e && e->blob) << l.name;
    EXPECT_EQ(*e->blob, png->bytes);
    ASSERT_TRUE(s->psd_raw);
    const auto placed = io::smart_map::parse_sold(*s->psd_raw);
    ASSERT_TRUE(placed);
    ids.push_back(placed->unique_id);
  }
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]);
  // Saved again unchanged: the placed blocks are written back byte for byte.
  EXPECT_EQ(export_save(back), export_save(open(export_save(back))));

  // A native source nests as a PSB entry; nine levels stop at the eighth with the message.
  Document level("l0", 2, 2, ColorMode::Rgb, SampleType::U8);
  level.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 2, 2}, {0, 1, 0, 1}));
  for (int i = 1; i <= 9; ++i) {
    Document outer(fmt::format("l{}", i), 2, 2, ColorMode::Rgb, SampleType::U8);
    outer.layers.push_back(smart_layer(
        fmt::format("S{}", i),
        {corvanthel_doc::SmartSource::Embedded{fmt::format("l{}.zorvik", i - 1),
                                               corvanthel_doc::share_bytes(bundle_of(level))}}));
    level = std::move(outer);
  }
  const auto nested = io::export_(level, "n.psd", {});
  ASSERT_TRUE(nested);
  ASSERT_FALSE(nested->notices.empty());
  EXPECT_EQ(nested->notices.back(),
            "smart object l8: smart object l7: smart object l6: smart object l5: smart object l4: "
            "smart object l3: smart object l2: smart object l1: layer \"S1\": smart object "
            "written as pixels (smart objects nest more than 8 deep)");
}

TEST(PsdExportSmart, SmartFiltersAndTheirMaskReopen) {
  // A smart object with a Gaussian Blur and a filter mask hiding its left half: the filter
  // stack, its switches and the mask come back from the file; the layer's pixels reopen as
  // rendered, unmixed on the way out and mixed again on the way in.
  Document inner("inner", 4, 4, ColorMode::Rgb, SampleType::U8);
  inner.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 4, 4}, {0.0f, 0.0f, 1.0f, 1.0f}));
  const auto png = io::export_(inner, "s.png", {});
  ASSERT_TRUE(png);
  Document doc("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = smart_layer("Blurred", {corvanthel_doc::SmartSource::Embedded{
                                       "s.png", corvanthel_doc::share_bytes(png->bytes)}});
  auto& s = std::get<corvanthel_doc::LayerContent::Smart>(l.content.kind);
  s.cache = Surface(kExportRgba8);
  s.cache->fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f});
  s.cache->fill_rect(Rect{2, 0, 4, 4}, std::vector<float>{0.0f, 0.0f, 0.6f, 1.0f});
  s.smart_filters.push_back(
      {"filter.blur.gaussianBlur", *corvanthel_base::json::parse(R"({"radius": 2.0})")});
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{1.0f});
  mask.fill_rect(Rect{0, 0, 2, 4}, std::vector<float>{0.0f});
  s.filter_mask = corvanthel_doc::LayerMask{std::move(mask)};
  doc.layers.push_back(std::move(l));
  const auto& placed = std::get<corvanthel_doc::LayerContent::Smart>(doc.layers[0].content.kind);
  const auto r = io::export_(doc, "d.psd", {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->notices.empty()) << fmt::format("{}", fmt::join(r->notices, "\n"));
  const auto back = io::import_with("d.psd", r->bytes, {});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->notices.empty()) << fmt::format("{}", fmt::join(back->notices, "\n"));
  ASSERT_EQ(back->document.layers.size(), 1u);
  const auto* b =
      std::get_if<corvanthel_doc::LayerContent::Smart>(&back->document.layers[0].content.kind);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->smart_filters.size(), 1u);
  EXPECT_EQ(b->smart_filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_EQ(b->smart_filters[0].params, placed.smart_filters[0].params);
  EXPECT_TRUE(b->filters_enabled);
  ASSERT_TRUE(b->filter_mask);
  EXPECT_EQ(b->filter_mask->surface.read_region({0, 0, 4, 4}),
            placed.filter_mask->surface.read_region({0, 0, 4, 4}));
  ASSERT_TRUE(b->cache);
  EXPECT_EQ(b->cache->read_region({0, 0, 4, 4}), placed.cache->read_region({0, 0, 4, 4}));
  // Saved again unchanged, the placed block and the filter item are written back as read.
  EXPECT_EQ(export_save(back->document), export_save(open(export_save(back->document))));
}

TEST(PsdExportNotices, EveryNoticeOfTheExport) {
  struct Case {
    std::string expected;
    std::function<std::vector<std::string>()> produce;
  };
  const auto notices = [](const Document& d, std::string_view name = "a.psd",
                          io::ExportOptions o = {}) {
    auto r = io::export_(d, name, o);
    return r ? r->notices : std::vector<std::string>{"error: " + io::to_string(r.error())};
  };
  const std::vector<Case> cases = {
      {"document exceeds 30000 px; written as PSB",
       [&] { return notices(Document("d", 1, 30001, ColorMode::Rgb, SampleType::U8)); }},
      {"Indexed document written as Rgb",
       [&] {
         Document d("d", 2, 2, ColorMode::Indexed, SampleType::U8);
         return notices(d);
       }},
      {"Duotone document written as Grayscale",
       [&] {
         Document d("d", 2, 2, ColorMode::Duotone, SampleType::U8);
         d.duotone = corvanthel_doc::mode::Duotone{};
         d.duotone->psd_raw = Bytes{0, 1, 2, 3};
         io::ExportOptions o;
         o.tiff_layers = true;
         d.layers.push_back(export_solid({ColorMode::Grayscale, SampleType::U8, true},
                                         Rect{0, 0, 1, 1}, {0.5f, 1}));
         return notices(d, "d.tif", o);
       }},
      {"layer \"Deep\": pixels converted from PixelFormat { mode: Rgb, sample: U16, alpha: true } "
       "to "
       "PixelFormat { mode: Rgb, sample: U8, alpha: true }",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(export_solid({ColorMode::Rgb, SampleType::U16, true}, Rect{0, 0, 1, 1},
                                         {1, 1, 1, 1}, "Deep"));
         return notices(d);
       }},
      {"layer \"Odd\": Adjustment adjustment is not yet written to PSD",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(
             Layer("Odd", LayerContent(corvanthel_doc::adjust::Adjustment{
                              corvanthel_doc::adjust::Adjustment::Unsupported{"ab", {1}}})));
         return notices(d);
       }},
      {"layer \"T\": text layer written as pixels (no TySh data)",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         corvanthel_doc::text::TextLayer t;
         t.psd_raw = corvanthel_doc::share_bytes({});
         d.layers.push_back(Layer("T", LayerContent(std::move(t))));
         return notices(d);
       }},
      {"layer \"L\": smart object written as pixels (the linked file /nonexistent/x.png can't be "
       "read: No such file or directory)",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(
             smart_layer("L", {corvanthel_doc::SmartSource::Linked{"/nonexistent/x.png"}}));
         return notices(d);
       }},
      {"the linked smart object s.png was embedded (PSD export keeps no external links)",
       [&] {
         psd_test::TempDir dir;
         Document inner("i", 2, 2, ColorMode::Rgb, SampleType::U8);
         psd_test::write_file(dir / "s.png", export_save(inner, "s.png"));
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(smart_layer("L", {corvanthel_doc::SmartSource::Linked{dir / "s.png"}}));
         return notices(d);
       }},
      {"layer \"F\": the smart filter mask was not written to PSD",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         Layer l =
             smart_layer("F", {corvanthel_doc::SmartSource::Embedded{
                                  "s.png", corvanthel_doc::share_bytes(export_save(d, "s.png"))}});
         auto& s = std::get<corvanthel_doc::LayerContent::Smart>(l.content.kind);
         s.smart_filters.push_back(
             {"filter.blur.gaussianBlur", *corvanthel_base::json::parse(R"({"radius": 2.0})")});
         s.filter_mask = corvanthel_doc::LayerMask::reveal_all();
         d.layers.push_back(std::move(l));
         return notices(d);
       }},
      {"only 998 saved paths fit in PSD; the rest were dropped",
       [&] {
         Document d("d", 2, 2, ColorMode::Rgb, SampleType::U8);
         d.paths.resize(1000);
         return notices(d);
       }},
      {"32-bit Multichannel written as 16 bits/channel (Duruzuvaz has no 32-bit Multichannel)",
       [&] { return notices(Document("d", 2, 2, ColorMode::Multichannel, SampleType::F32)); }},
      {"Multichannel documents have no layers: the layers were not written",
       [&] {
         Document d("d", 2, 2, ColorMode::Multichannel, SampleType::U8);
         d.layers.push_back(export_solid(kExportRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1}));
         return notices(d);
       }},
      {"only 56 channels fit in PSD; the rest were dropped",
       [&] {
         Document d("d", 2, 2, ColorMode::Multichannel, SampleType::U8);
         corvanthel_doc::AlphaChannel c{
             "", Surface({ColorMode::Grayscale, SampleType::U8, false}), std::nullopt, {}, 0.5f,
             {}};
         d.channels.assign(57, c);
         return notices(d);
       }},
  };
  for (const auto& c : cases) {
    const auto got = c.produce();
    EXPECT_NE(std::find(got.begin(), got.end(), c.expected), got.end())
        << c.expected << "\n got: " << fmt::format("{}", fmt::join(got, " | "));
  }
}

}  // namespace
}  // namespace psd_export_test
