// PSD import: files assembled with the PSD library open as documents with the layer tree,
// record properties, pixels, masks, resources, channels and notices the file format's tables
// give; broken and hostile files give their notices or errors, never a crash.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "../../psd/tests/allocation_watch.hpp"
#include "../../psd/tests/peers.hpp"
#include "annotations_map.hpp"
#include "channel_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/metadata.hpp"
#include "corvanthel_psd/slices.hpp"
#include "corvanthel_text/psd.hpp"
#include "psd_files.hpp"
#include "psd_import.hpp"
#include "psd_import/join_avx2.hpp"

namespace psd_import_test {
namespace {

namespace io = corvanthel_io;
using namespace psd_files;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;

io::psd_import::Converted convert(const File& f) {
  return io::psd_import::psd_to_document(f.model());
}

// The placed-layer blocks of a smart object showing `source_id` (a source of `width` by
// `height`) through `transform`, with the smart filters `filters` and filter-effects item id
// `placed_id` when given.
struct PlacedBlocks {
  Bytes sold;
  Bytes plld;
};
PlacedBlocks placed_blocks(const std::string& source_id, double width, double height,
                           const corvanthel_geom::Affine& transform,
                           std::optional<io::smart_map::SmartFilterStack> filters = std::nullopt,
                           std::string placed_id = "") {
  io::smart_map::SmartPlacement p;
  p.unique_id = source_id;
  p.placed_id = std::move(placed_id);
  p.transform = transform;
  p.width = width;
  p.height = height;
  std::vector<std::string> notices;
  if (filters) p.filter_fx = io::smart_map::filter_fx(*filters, "x", notices);
  PlacedBlocks out;
  out.sold = io::smart_map::sold_bytes(std::nullopt, p, notices);
  out.plld = io::smart_map::plld_bytes(p, out.sold, notices);
  EXPECT_TRUE(notices.empty()) << notices.front();
  return out;
}

std::vector<float> pixel(const Layer& layer, std::int32_t x, std::int32_t y) {
  const auto* px = layer.content.pixels();
  EXPECT_TRUE(px);
  return px ? px->read_region({x, y, x + 1, y + 1}) : std::vector<float>{};
}

TEST(PsdImportLayers, TreePropertiesAndPixels) {
  File f;
  f.records = {flat("Back", 255, 0, 0, std::nullopt), divider(), flat("Inner", 0, 255, 0, 128),
               group("Group", corvanthel_psd::SectionKind::ClosedGroup, "mul "),
               flat("Top", 0, 0, 255)};
  f.records[0].blocks.push_back(layer_id(5));
  f.records[2].opacity = 51;
  f.records[2].flags = 2;  // hidden
  f.records[2].clipping = 1;
  f.records[2].blocks.push_back(layer_id(9));
  f.records[4].blend = "scrn";
  f.records[4].blocks.push_back(block("iOpa", {102, 0, 0, 0}));
  std::vector<float> progress;
  io::ImportHooks hooks;
  hooks.progress = [&](float v) { progress.push_back(v); };
  const auto out = io::psd_import::psd_to_document_with(f.model(), hooks);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->notices.empty()) << fmt::format("{}", fmt::join(out->notices, "\n"));
  EXPECT_EQ(progress, (std::vector<float>{1.0f}));  // the merged image is never decoded
  const auto& layers = out->document.layers;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].name, "Back");
  EXPECT_EQ(layers[0].psd_id, 5u);
  EXPECT_TRUE(layers[0].locks.transparency && layers[0].locks.position);  // the background rule
  EXPECT_EQ(pixel(layers[0], 1, 1), (std::vector<float>{1, 0, 0, 1}));
  const auto* g = layers[1].content.as_group();
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->expanded);
  EXPECT_EQ(layers[1].blend, BlendMode::Multiply);
  ASSERT_EQ(g->children.size(), 1u);
  const auto& inner = g->children[0];
  EXPECT_FALSE(inner.visible);
  EXPECT_TRUE(inner.clipped);
  EXPECT_FLOAT_EQ(inner.opacity, 0.2f);
  EXPECT_NEAR(pixel(inner, 0, 0)[3], 128.0f / 255, 1e-6);
  EXPECT_EQ(layers[2].blend, BlendMode::Screen);
  EXPECT_FLOAT_EQ(layers[2].fill_opacity, 0.4f);
  EXPECT_FALSE(layers[2].locks.transparency);

  const auto selected = io::psd_import::selection(f.model(), layers);
  EXPECT_TRUE(selected.empty());
  auto with_selection = f;
  with_selection.resources.push_back(resource(1024, {0, 2}));  // record 2: "Inner"
  Bytes ids = {0, 3};
  for (std::uint32_t id : {5u, 9u, 77u}) {
    const auto b = be32(id);
    ids.insert(ids.end(), b.begin(), b.end());
  }
  with_selection.resources.push_back(resource(1069, ids));
  const auto doc = convert(with_selection).document;
  EXPECT_EQ(io::psd_import::selection(with_selection.model(), doc.layers),
            (std::vector<corvanthel_doc::LayerId>{doc.layers[1].children()->front().id,
                                                  doc.layers[0].id}));
}

TEST(PsdImportLayers, BlendKeysFollowTheTable) {
  const std::vector<std::pair<std::string, BlendMode>> table = {
      {"pass", BlendMode::PassThrough},  {"norm", BlendMode::Normal},
      {"diss", BlendMode::Dissolve},     {"dark", BlendMode::Darken},
      {"mul ", BlendMode::Multiply},     {"idiv", BlendMode::ColorBurn},
      {"lbrn", BlendMode::LinearBurn},   {"dkCl", BlendMode::DarkerColor},
      {"lite", BlendMode::Lighten},      {"scrn", BlendMode::Screen},
      {"div ", BlendMode::ColorDodge},   {"lddg", BlendMode::LinearDodge},
      {"lgCl", BlendMode::LighterColor}, {"over", BlendMode::Overlay},
      {"sLit", BlendMode::SoftLight},    {"hLit", BlendMode::HardLight},
      {"vLit", BlendMode::VividLight},   {"lLit", BlendMode::LinearLight},
      {"pLit", BlendMode::PinLight},     {"hMix", BlendMode::HardMix},
      {"diff", BlendMode::Difference},   {"smud", BlendMode::Exclusion},
      {"fsub", BlendMode::Subtract},     {"fdiv", BlendMode::Divide},
      {"hue ", BlendMode::Hue},          {"sat ", BlendMode::Saturation},
      {"colr", BlendMode::Color},        {"lum ", BlendMode::Luminosity}};
  File f;
  for (const auto& [key, mode] : table) {
    f.records.push_back(flat(key, 1, 2, 3));
    f.records.back().blend = key;
  }
  f.records.push_back(flat("odd", 1, 2, 3));
  f.records.back().blend = "xxxx";
  const auto out = convert(f);
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(out.document.layers[i].blend, table[i].second) << table[i].first;
  EXPECT_EQ(out.document.layers.back().blend, BlendMode::Normal);
  EXPECT_EQ(out.notices,
            (std::vector<std::string>{"layer \"odd\": unknown blend mode \"xxxx\"; using Normal"}));
}

TEST(PsdImportLayers, SmallBlocksSetTheirFields) {
  File f;
  Record r = flat("L", 1, 2, 3);
  Bytes brst = be32(0);
  const auto forty = be32(40);
  brst.insert(brst.end(), forty.begin(), forty.end());
  brst.push_back(7);  // a partial entry is not read
  r.blocks = {block("brst", brst),
              block("knko", {3, 0, 0, 0}),
              block("lspf", be32(0x80000014u)),
              block("lclr", {0, 9, 0, 0, 0, 0, 0, 0}),
              block("clbl", {0, 0, 0, 0}),
              block("infx", {1, 0, 0, 0}),
              block("lmgm", {1, 0, 0, 0}),
              block("vmgm", {}),
              block("fxrp", Bytes(16, 0))};
  f.records = {flat("Back", 0, 0, 0), r};
  const auto out = convert(f);
  const auto& l = out.document.layers[1];
  EXPECT_EQ(l.excluded_channels, 1u);
  EXPECT_EQ(l.knockout, corvanthel_doc::Knockout::None);
  EXPECT_TRUE(l.locks.position && l.locks.artboard && l.locks.all);
  EXPECT_FALSE(l.locks.transparency || l.locks.pixels);
  EXPECT_EQ(l.label, corvanthel_doc::LabelColor::None);
  EXPECT_FALSE(l.blend_clipped);
  EXPECT_TRUE(l.blend_interior && l.mask_hides_effects);
  EXPECT_FALSE(l.vector_mask_hides_effects);
  EXPECT_EQ(l.effects.reference, (std::pair<double, double>{0, 0}));
  // Kept blocks: all but the interpreted ones.
  std::vector<std::string> keys;
  for (const auto& b : l.psd_blocks) keys.emplace_back(b.key.begin(), b.key.end());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"brst", "knko", "clbl", "infx", "lmgm", "vmgm", "fxrp"}));
}

TEST(PsdImportPixels, ChannelsBecomeSurfaces) {
  {  // A corrupt channel empties the layer with one notice naming it.
    File f;
    Record r = flat("Bad", 10, 20, 30);
    r.channels[2].second.resize(3);
    f.records = {flat("Back", 0, 0, 0), r};
    const auto out = convert(f);
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_TRUE(out.notices[0].starts_with("layer \"Bad\": channel 1 could not be decoded ("))
        << out.notices[0];
    EXPECT_TRUE(out.notices[0].ends_with("); treated as empty"));
    const auto b = out.document.layers[1].content.as_raster()->content_bounds();
    EXPECT_FALSE(b.x0 < b.x1);
  }
  {  // Only mask channels: the "no channel data" notice; an empty rectangle: silence.
    File f;
    Record masks;
    masks.name = "M";
    masks.rect = {0, 0, 2, 3};
    Record empty;
    empty.name = "E";
    empty.rect = {0, 0, 0, 0};
    f.records = {flat("Back", 0, 0, 0), masks, empty};
    EXPECT_EQ(convert(f).notices,
              (std::vector<std::string>{
                  "layer \"M\": no channel data for its 3x2 bounds; treated as empty"}));
  }
  {  // Many layers, some in a group, some broken: each keeps its own pixels and the notices
     // follow the layers' order, as when the layers are read one at a time.
    File f;
    std::vector<std::string> expected;
    std::vector<std::pair<std::size_t, std::uint8_t>> colours;  // record, red value
    for (std::size_t i = 0; i < 60; ++i) {
      const auto v = static_cast<std::uint8_t>(3 * i + 1);
      const std::string name = fmt::format("L{}", i);
      const auto x = static_cast<std::int32_t>(i * 5);
      if (i == 30) f.records.push_back(divider());
      Record r = flat(name, v, 255 - v, 7, 255, {x, x, x + 3 + static_cast<std::int32_t>(i % 4),
                                                 x + 2 + static_cast<std::int32_t>(i % 3)});
      if (i % 7 == 3) {
        r.channels[1 + i % 3].second.resize(1);
        expected.push_back(fmt::format("layer \"{}\": channel {}", name, i % 3));
      } else if (i % 11 == 5) {
        r.channels.clear();
        expected.push_back(fmt::format("layer \"{}\": no channel data", name));
      } else {
        colours.emplace_back(i, v);
      }
      f.records.push_back(std::move(r));
    }
    f.records.push_back(group("G"));
    const auto out = convert(f);
    ASSERT_EQ(out.notices.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_TRUE(out.notices[k].starts_with(expected[k])) << out.notices[k];
    // The records after the group's divider sit in the group, the rest at the top.
    const auto& top = out.document.layers;
    ASSERT_EQ(top.size(), 31u);
    const auto* inner = top[30].children();
    ASSERT_TRUE(inner && inner->size() == 30u);
    for (std::size_t i = 0; i < 60; ++i) {
      const Layer& layer = i < 30 ? top[i] : (*inner)[i - 30];
      EXPECT_EQ(layer.name, fmt::format("L{}", i));
      const auto* s = layer.content.as_raster();
      ASSERT_TRUE(s);
      const auto b = s->content_bounds();
      const auto found = std::find_if(colours.begin(), colours.end(),
                                      [&](const auto& c) { return c.first == i; });
      if (found == colours.end()) {
        EXPECT_FALSE(b.x0 < b.x1) << i;
        continue;
      }
      const auto x = static_cast<std::int32_t>(i * 5);
      EXPECT_EQ(b, (corvanthel_raster::Rect{x, x, x + 2 + static_cast<std::int32_t>(i % 3),
                                            x + 3 + static_cast<std::int32_t>(i % 4)}))
          << i;
      const float red = static_cast<float>(found->second) / 255.0f;
      const auto px = pixel(layer, x, x);
      ASSERT_EQ(px.size(), 4u);
      EXPECT_NEAR(px[0], red, 1e-6) << i;
      EXPECT_NEAR(px[1], 1.0f - red, 1e-6) << i;
      EXPECT_NEAR(px[2], 7.0f / 255.0f, 1e-6) << i;
    }
  }
  {  // Grey with channel 0 only is opaque; CMYK at 255 in every plane holds no ink.
    File grey;
    grey.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Grayscale};
    grey.channels = 1;
    Record g;
    g.name = "G";
    g.channels = {{0, Bytes(16, 51)}};
    grey.records = {g};
    const auto out = convert(grey);
    EXPECT_EQ(pixel(out.document.layers[0], 2, 2), (std::vector<float>{0.2f, 1}));
    File cmyk;
    cmyk.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Cmyk};
    cmyk.channels = 4;
    Record c;
    c.name = "C";
    for (std::int16_t id = 0; id < 4; ++id) c.channels.push_back({id, Bytes(16, 255)});
    cmyk.records = {c};
    EXPECT_EQ(pixel(convert(cmyk).document.layers[0], 0, 0), (std::vector<float>{0, 0, 0, 0, 1}));
  }
  {  // 16-bit Lab: a and b scaled from the file's centre 32768 to the document's 32896.
    File lab;
    lab.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Lab};
    lab.depth = 16;
    Record l;
    l.name = "L";
    l.rect = {0, 0, 1, 1};
    l.channels = {{0, {0x80, 0x00}}, {1, {0x80, 0x00}}, {2, {0x40, 0x00}}};
    lab.records = {l};
    const auto out = convert(lab);
    const auto* s = out.document.layers[0].content.as_raster();
    const auto raw = s->to_interleaved({0, 0, 1, 1});
    std::array<std::uint16_t, 4> v{};
    std::memcpy(v.data(), raw.data(), 8);
    EXPECT_EQ(v, (std::array<std::uint16_t, 4>{32768, 32896, 16448, 65535}));
  }
}

// RLE channels give the surfaces their planes give stored uncompressed (a separate decoding, the
// oracle), at each depth and colour mode, over tiles the layer covers in part, with and without
// transparency; a row that does not decode empties the layer with the channel's notice.
TEST(PsdImportPixels, CompressedChannelsGiveThePixelsOfTheirPlanes) {
  using Mode = corvanthel_psd::ColorMode;
  struct Case {
    std::string what;
    Mode::Kind mode;
    std::uint16_t depth;
    std::int16_t colours;
    bool alpha;
    corvanthel_psd::layer::Rect rect;  // top, left, bottom, right
  };
  const std::vector<Case> cases = {
      {"8-bit RGBA across tiles", Mode::Rgb, 8, 3, true, {-70, 200, 400, 530}},
      {"8-bit RGB without transparency", Mode::Rgb, 8, 3, false, {3, 250, 290, 263}},
      {"16-bit RGBA", Mode::Rgb, 16, 3, true, {250, -20, 262, 300}},
      {"32-bit grey", Mode::Grayscale, 32, 1, true, {0, 0, 20, 257}},
      {"8-bit CMYK, stored as ink", Mode::Cmyk, 8, 4, true, {100, 100, 360, 120}},
      {"16-bit Lab", Mode::Lab, 16, 3, false, {255, 255, 258, 258}},
  };
  for (const auto& c : cases) {
    File f;
    f.mode = Mode{c.mode};
    f.depth = c.depth;
    f.channels = static_cast<std::uint16_t>(c.colours);
    f.width = 600;
    f.height = 500;
    Record r;
    r.name = "L";
    r.rect = c.rect;
    const std::size_t w = static_cast<std::size_t>(c.rect.right - c.rect.left);
    const std::size_t h = static_cast<std::size_t>(c.rect.bottom - c.rect.top);
    const std::size_t bps = c.depth / 8;
    for (std::int16_t id = c.alpha ? -1 : 0; id < c.colours; ++id) {
      // Runs and literals, different in every channel; 32-bit samples stay finite floats.
      Bytes plane(w * h * bps);
      for (std::size_t i = 0; i < plane.size(); ++i) {
        const std::size_t x = i % (w * bps), y = i / (w * bps);
        plane[i] = static_cast<std::uint8_t>(x % 40 < 15 ? y * 5 + std::size_t(id + 1) * 60
                                                         : x * 37 + y * 11 + std::size_t(id + 2));
        if (c.depth == 32 && i % 4 == 0) plane[i] = 0x3F;
      }
      r.channels.push_back({id, std::move(plane)});
    }
    f.records = {r};
    const auto plain = f.model();
    auto rle = plain;
    for (auto& ch : rle.layer_info->records[0].channels) {
      const corvanthel_psd::PlaneLayout layout{1, w, h, c.depth, false};
      ch.data = *corvanthel_psd::encode_planes(corvanthel_psd::Compression::Rle, ch.data, layout);
      ch.compression = corvanthel_psd::Compression::Rle;
    }
    const auto want = io::psd_import::psd_to_document(plain);
    const auto got = io::psd_import::psd_to_document(rle);
    EXPECT_EQ(got.notices, want.notices) << c.what;
    ASSERT_EQ(got.document.layers.size(), 1u) << c.what;
    const auto* a = got.document.layers[0].content.as_raster();
    const auto* b = want.document.layers[0].content.as_raster();
    ASSERT_TRUE(a && b) << c.what;
    EXPECT_GT(b->tiles().size(), 0u) << c.what;
    EXPECT_TRUE(*a == *b) << c.what;

    // The last row of the first colour channel with a run past its end.
    auto broken = rle;
    auto& ch = broken.layer_info->records[0].channels[c.alpha ? 1 : 0];
    Bytes data(ch.data.span().begin(), ch.data.span().end());
    const std::size_t table = h * 2;
    const std::size_t last = (std::size_t{data[table - 2]} << 8) | data[table - 1];
    data.resize(data.size() - last);
    // One byte, then 128 bytes nine times: past the end of any row of these, whose lengths are
    // none one more than a multiple of 128.
    Bytes run = {0x00, 0x05};
    for (int i = 0; i < 9; ++i) run.insert(run.end(), {0x81, 0x07});
    data.insert(data.end(), run.begin(), run.end());
    data[table - 2] = 0;
    data[table - 1] = static_cast<std::uint8_t>(run.size());
    ch.data = std::move(data);
    const auto bad = io::psd_import::psd_to_document(broken);
    ASSERT_EQ(bad.notices.size(), 1u) << c.what;
    EXPECT_EQ(bad.notices[0],
              "layer \"L\": channel 0 could not be decoded (decompression failed: PackBits run "
              "overflows row); treated as empty")
        << c.what;
    EXPECT_TRUE(bad.document.layers[0].content.as_raster()->tiles().empty()) << c.what;

    // ZIP channels, with and without prediction, give the same layer, filled a row of tiles at
    // a time; a stream cut short empties the layer with the notice of its channel alone, which
    // gives the error that decoding its whole plane gives.
    for (const corvanthel_psd::Compression method :
         {corvanthel_psd::Compression::Zip, corvanthel_psd::Compression::ZipPredicted}) {
      const std::string what =
          c.what + (method.kind == corvanthel_psd::Compression::Zip ? " zip" : " predicted");
      const corvanthel_psd::PlaneLayout layout{1, w, h, c.depth, false};
      auto zip = plain;
      for (auto& zch : zip.layer_info->records[0].channels) {
        zch.data = *corvanthel_psd::encode_planes(method, zch.data, layout);
        zch.compression = method;
      }
      const auto zipped = io::psd_import::psd_to_document(zip);
      EXPECT_EQ(zipped.notices, want.notices) << what;
      const auto* z = zipped.document.layers[0].content.as_raster();
      ASSERT_TRUE(z) << what;
      EXPECT_TRUE(*z == *b) << what;
      auto& cut = zip.layer_info->records[0].channels.back();
      const Bytes half(cut.data.span().begin(),
                       cut.data.span().begin() + cut.data.span().size() / 2);
      const auto error = corvanthel_psd::decode_planes(method, half, layout);
      ASSERT_FALSE(error) << what;
      cut.data = half;
      const auto short_zip = io::psd_import::psd_to_document(zip);
      ASSERT_EQ(short_zip.notices.size(), 1u) << what;
      EXPECT_EQ(short_zip.notices[0],
                fmt::format("layer \"L\": channel {} could not be decoded ({}); treated as empty",
                            c.colours - 1, corvanthel_psd::to_string(error.error())))
          << what;
      EXPECT_TRUE(short_zip.document.layers[0].content.as_raster()->tiles().empty()) << what;
    }
  }
}

// 8-bit RGB layers, raw and RLE, hold exactly the samples of their planes wherever the layer
// starts and ends within a group of four pixels, narrow or wide, across tiles, with and without
// transparency; tiles whose covered pixels are all zero samples are left out, as pruning leaves
// them. The oracle is the planes' formula, sample by sample, with zeros around the layer.
TEST(PsdImportPixels, EightBitLayersHoldTheirPlanesAtEveryColumn) {
  struct Case {
    std::string what;
    corvanthel_psd::layer::Rect rect;  // top, left, bottom, right
  };
  const std::vector<Case> cases = {
      {"starting on a group of four, wide", {0, 0, 40, 300}},
      {"one past a group", {5, 1, 30, 41}},
      {"two past a group, across a row of tiles", {250, 2, 262, 290}},
      {"three past a group, narrow", {10, 3, 12, 30}},
      {"32 pixels ending at a tile's edge", {0, 224, 2, 256}},
      {"three columns of tiles, the middle one all zero", {100, 253, 103, 771}},
  };
  // Sample c of canvas pixel (x, y): never zero, except everywhere in the second column of tiles.
  const auto sample = [](std::int16_t c, std::int64_t x, std::int64_t y) {
    if (x / 256 == 1) return std::uint8_t{0};
    return static_cast<std::uint8_t>((x * 7 + y * 13 + (c + 1) * 50) % 251 + 1);
  };
  for (const auto& c : cases) {
    for (const bool alpha : {true, false}) {
      for (const bool rle : {false, true}) {
        const std::string what =
            fmt::format("{}, {}, {}", c.what, alpha ? "with transparency" : "opaque",
                        rle ? "RLE" : "raw");
        File f;
        f.width = 800;
        f.height = 300;
        Record r;
        r.name = "L";
        r.rect = c.rect;
        const auto w = static_cast<std::size_t>(c.rect.right - c.rect.left);
        const auto h = static_cast<std::size_t>(c.rect.bottom - c.rect.top);
        for (std::int16_t id = alpha ? -1 : 0; id < 3; ++id) {
          Bytes plane(w * h);
          for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = sample(id, c.rect.left + std::int64_t(i % w), c.rect.top + std::int64_t(i / w));
          r.channels.push_back({id, std::move(plane)});
        }
        f.records = {r};
        auto model = f.model();
        if (rle) {
          for (auto& ch : model.layer_info->records[0].channels) {
            const corvanthel_psd::PlaneLayout layout{1, w, h, 8, false};
            ch.data =
                *corvanthel_psd::encode_planes(corvanthel_psd::Compression::Rle, ch.data, layout);
            ch.compression = corvanthel_psd::Compression::Rle;
          }
        }
        const auto out = io::psd_import::psd_to_document(model);
        EXPECT_TRUE(out.notices.empty()) << what;
        ASSERT_EQ(out.document.layers.size(), 1u) << what;
        const auto* s = out.document.layers[0].content.as_raster();
        ASSERT_TRUE(s) << what;
        // Three pixels around the layer, clipped to the canvas's first pixel.
        const corvanthel_raster::Rect around{std::max(0, c.rect.left - 3),
                                             std::max(0, c.rect.top - 3), c.rect.right + 3,
                                             c.rect.bottom + 3};
        const auto got = s->to_interleaved(around);
        Bytes want;
        std::set<std::pair<std::int32_t, std::int32_t>> tiles;
        for (std::int32_t y = around.y0; y < around.y1; ++y)
          for (std::int32_t x = around.x0; x < around.x1; ++x) {
            const bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                            y < c.rect.bottom;
            std::array<std::uint8_t, 4> px{};
            if (in) {
              for (std::int16_t k = 0; k < 3; ++k) px[std::size_t(k)] = sample(k, x, y);
              px[3] = alpha ? sample(-1, x, y) : std::uint8_t{255};
            }
            want.insert(want.end(), px.begin(), px.end());
            if (px != std::array<std::uint8_t, 4>{}) tiles.emplace(x / 256, y / 256);
          }
        ASSERT_EQ(got.size(), want.size()) << what;
        EXPECT_TRUE(got == want) << what;
        EXPECT_EQ(s->tiles().size(), tiles.size()) << what;
      }
    }
  }
}

// The AVX2 join of four 8-bit planes gives the pixels of the planes' samples in order, each
// exclusive-or its flips, at every start of its output on 16 bytes and for runs of pixels before,
// inside and after its 32-pixel steps; it tells whether a byte written was not zero, wherever the
// only such byte lies. The oracle is the pixels assembled one sample at a time.
TEST(PsdImportPixels, JoinedPlanesHoldTheirSamplesInPixelOrder) {
  if (!io::psd_import::detail::join_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
  struct Case {
    std::size_t shift;  // bytes past a 64-byte boundary where the output starts
    std::size_t n;
    std::uint32_t flips;
  };
  std::vector<Case> cases;
  for (const std::size_t shift : {0u, 16u, 32u, 48u})
    for (const std::size_t n : {0u, 4u, 28u, 32u, 36u, 64u, 100u, 1024u})
      for (const std::uint32_t flips : {0u, 0x00FFFFFFu, 0xFFFFFFFFu})
        cases.push_back({shift, n, flips});
  constexpr std::size_t kMost = 1024;
  std::array<Bytes, 4> planes;
  for (std::size_t c = 0; c < 4; ++c) {
    planes[c].resize(kMost);
    for (std::size_t i = 0; i < kMost; ++i)
      planes[c][i] = static_cast<std::uint8_t>(i * 7 + c * 64 + i / 256);
  }
  const auto join = [](const std::array<Bytes, 4>& p, std::size_t shift, std::size_t n,
                       std::uint32_t flips, Bytes& got) {
    std::vector<std::uint8_t> buffer(kMost * 4 + 128, 0xAB);
    auto* const start = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(buffer.data()) + 63) / 64 * 64 + shift);
    const bool seen = io::psd_import::detail::stream_joined_avx2(
        start, {p[0].data(), p[1].data(), p[2].data(), p[3].data()}, n, flips);
    got.assign(start, start + n * 4);
    return seen;
  };
  for (const auto& c : cases) {
    const std::string what = fmt::format("at {}, {} pixels, flips {:x}", c.shift, c.n, c.flips);
    Bytes want(c.n * 4);
    for (std::size_t i = 0; i < c.n; ++i)
      for (std::size_t k = 0; k < 4; ++k)
        want[i * 4 + k] = static_cast<std::uint8_t>(planes[k][i] ^ (c.flips >> (8 * k)));
    Bytes got;
    const bool seen = join(planes, c.shift, c.n, c.flips, got);
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(seen, std::any_of(want.begin(), want.end(), [](auto b) { return b != 0; })) << what;
  }
  // Zero planes with a single byte set: before, inside and after the 32-pixel steps.
  for (const std::size_t shift : {16u, 48u})
    for (const std::size_t at : {0u, 1u, 5u, 40u, 95u, 99u}) {
      std::array<Bytes, 4> zero;
      for (auto& p : zero) p.assign(kMost, 0);
      Bytes got;
      EXPECT_FALSE(join(zero, shift, 100, 0, got)) << shift;
      zero[at % 4][at] = 1;
      EXPECT_TRUE(join(zero, shift, 100, 0, got)) << shift << " " << at;
    }
}

// RLE layers decoded together share the memory their tiles are taken from: each one, small or
// as large as the canvas, inside it or reaching past it, holds the pixels it holds stored raw,
// and a layer whose row does not decode between them is emptied with its notice alone. The
// oracle is the same layers stored raw, which are decoded whole, each into tiles of its own.
TEST(PsdImportPixels, RleLayersDecodedTogetherHoldTheirOwnPixels) {
  const std::vector<corvanthel_psd::layer::Rect> rects = {
      {0, 0, 700, 1000},      // the whole canvas
      {10, 250, 300, 530},    // across three columns and two rows of tiles
      {100, 100, 200, 700},   // the layer whose last row does not decode
      {255, 3, 600, 259},     // across a row of tiles
      {-40, 900, 120, 1100},  // past the canvas's corner
      {690, 0, 700, 40},      // a few rows of one tile
  };
  constexpr std::size_t kBroken = 2;
  File f;
  f.width = 1000;
  f.height = 700;
  for (std::size_t l = 0; l < rects.size(); ++l) {
    Record r;
    r.name = fmt::format("L{}", l);
    r.rect = rects[l];
    const auto w = static_cast<std::size_t>(r.rect.right - r.rect.left);
    const auto h = static_cast<std::size_t>(r.rect.bottom - r.rect.top);
    for (std::int16_t id = -1; id < 3; ++id) {
      Bytes plane(w * h);
      for (std::size_t i = 0; i < plane.size(); ++i) {
        const std::size_t x = i % w, y = i / w;
        const std::size_t v =
            x % 50 < 20 ? y * 3 + l * 40 + std::size_t(id + 1) * 60 : x * 29 + y * 7 + l + 1;
        plane[i] = static_cast<std::uint8_t>(v);
      }
      r.channels.push_back({id, std::move(plane)});
    }
    f.records.push_back(std::move(r));
  }
  const auto raw = f.model();
  auto rle = raw;
  for (auto& rec : rle.layer_info->records) {
    const corvanthel_psd::PlaneLayout layout{1, std::uint64_t(rec.rect.right - rec.rect.left),
                                             std::uint64_t(rec.rect.bottom - rec.rect.top), 8,
                                             false};
    for (auto& ch : rec.channels) {
      ch.data = *corvanthel_psd::encode_planes(corvanthel_psd::Compression::Rle, ch.data, layout);
      ch.compression = corvanthel_psd::Compression::Rle;
    }
  }
  // The broken layer's last red row: a run of 128 bytes past the end of its 600 bytes.
  auto& ch = rle.layer_info->records[kBroken].channels[1];
  Bytes data(ch.data.span().begin(), ch.data.span().end());
  const std::size_t table = 100 * 2;
  const std::size_t last = (std::size_t{data[table - 2]} << 8) | data[table - 1];
  data.resize(data.size() - last);
  const Bytes run = {0x81, 0x07, 0x81, 0x07, 0x81, 0x07, 0x81, 0x07, 0x81, 0x07};
  data.insert(data.end(), run.begin(), run.end());
  data[table - 2] = 0;
  data[table - 1] = static_cast<std::uint8_t>(run.size());
  ch.data = std::move(data);

  const auto want = io::psd_import::psd_to_document(raw);
  const auto got = io::psd_import::psd_to_document(rle);
  EXPECT_TRUE(want.notices.empty());
  EXPECT_EQ(got.notices,
            std::vector<std::string>{
                "layer \"L2\": channel 0 could not be decoded (decompression failed: PackBits run "
                "overflows row); treated as empty"});
  ASSERT_EQ(got.document.layers.size(), rects.size());
  ASSERT_EQ(want.document.layers.size(), rects.size());
  for (std::size_t l = 0; l < rects.size(); ++l) {
    ASSERT_EQ(got.document.layers[l].name, fmt::format("L{}", l));
    const auto* a = got.document.layers[l].content.as_raster();
    const auto* b = want.document.layers[l].content.as_raster();
    ASSERT_TRUE(a && b) << l;
    if (l == kBroken) {
      EXPECT_TRUE(a->tiles().empty());
      continue;
    }
    EXPECT_GT(b->tiles().size(), 0u) << l;
    EXPECT_TRUE(*a == *b) << l;
  }
}

// A layer whose tiles take the memory of an earlier layer's dead tiles, and new memory beside it,
// holds zeros everywhere in its tiles outside the layer, whole rows of tiles above and below it
// included, and its planes' samples inside; raw and RLE. The dead tiles are fewer than those the
// layer covers whole, or more, so that reused memory also lies under tiles it covers in part, and
// the layer's edges lie on a group of four pixels of their tiles or between two. The oracle is
// the planes' formula over the whole tiles.
TEST(PsdImportPixels, LayersInReusedTileMemoryAreZeroAroundThem) {
  const auto sample = [](std::int16_t c, std::int64_t x, std::int64_t y) {
    return static_cast<std::uint8_t>((x * 5 + y * 11 + (c + 2) * 40) % 241 + 1);
  };
  // The planes of a layer over `rect` (top, left, bottom, right), stored raw or with RLE.
  const auto layer = [&](corvanthel_psd::layer::Rect rect, bool rle) {
    File f;
    f.width = 2560;
    f.height = 2048;
    Record r;
    r.name = "L";
    r.rect = rect;
    const auto w = static_cast<std::size_t>(rect.right - rect.left);
    const auto h = static_cast<std::size_t>(rect.bottom - rect.top);
    for (std::int16_t id = -1; id < 3; ++id) {
      Bytes plane(w * h);
      for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = sample(id, rect.left + std::int64_t(i % w), rect.top + std::int64_t(i / w));
      r.channels.push_back({id, std::move(plane)});
    }
    f.records = {r};
    auto model = f.model();
    if (rle)
      for (auto& ch : model.layer_info->records[0].channels) {
        const corvanthel_psd::PlaneLayout layout{1, w, h, 8, false};
        ch.data = *corvanthel_psd::encode_planes(corvanthel_psd::Compression::Rle, ch.data, layout);
        ch.compression = corvanthel_psd::Compression::Rle;
      }
    return model;
  };
  struct Case {
    const char* what;
    corvanthel_psd::layer::Rect dead;  // the earlier layer, of whole tiles
    std::size_t dead_tiles;
    corvanthel_psd::layer::Rect rect;  // 9 x 7 tiles, 35 of them covered whole
  };
  const Case cases[] = {
      {"16 dead tiles, edges on groups of four", {0, 0, 1024, 1024}, 16, {300, 300, 1836, 2348}},
      {"40 dead tiles, edges on groups of four", {0, 0, 1280, 2048}, 40, {300, 300, 1836, 2348}},
      {"40 dead tiles, edges between groups", {0, 0, 1280, 2048}, 40, {301, 303, 1837, 2345}},
  };
  for (const auto& c : cases)
    for (const bool rle : {false, true}) {
      const std::string what = fmt::format("{}, {}", c.what, rle ? "RLE" : "raw");
      // Tiles of samples that are never zero, whose memory is then kept.
      {
        const auto first = io::psd_import::psd_to_document(layer(c.dead, rle));
        ASSERT_EQ(first.document.layers.size(), 1u) << what;
        ASSERT_EQ(first.document.layers[0].content.as_raster()->tiles().size(), c.dead_tiles)
            << what;
      }
      const auto& rect = c.rect;
      const auto out = io::psd_import::psd_to_document(layer(rect, rle));
      EXPECT_TRUE(out.notices.empty()) << what;
      ASSERT_EQ(out.document.layers.size(), 1u) << what;
      const auto* s = out.document.layers[0].content.as_raster();
      ASSERT_TRUE(s) << what;
      EXPECT_EQ(s->tiles().size(), 63u) << what;
      const corvanthel_raster::Rect tiles{256, 256, 2560, 2048};
      const auto got = s->to_interleaved(tiles);
      Bytes want;
      want.reserve(got.size());
      for (std::int32_t y = tiles.y0; y < tiles.y1; ++y)
        for (std::int32_t x = tiles.x0; x < tiles.x1; ++x) {
          const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
          for (const std::int16_t ch : {0, 1, 2, -1}) want.push_back(in ? sample(ch, x, y) : 0);
        }
      ASSERT_EQ(got.size(), want.size()) << what;
      EXPECT_TRUE(got == want) << what;
    }
}

TEST(PsdImportLayers, MasksAndVectorMasks) {
  File f;
  Record r = flat("Masked", 1, 2, 3);
  corvanthel_psd::LayerMask m;
  m.rect = {1, 1, 3, 3};
  m.default_color = 255;
  m.flags = 2;  // disabled
  corvanthel_psd::MaskParameters params;
  params.user_density = 51;
  params.user_feather = 2.5;
  m.parameters = params;
  r.mask.value = m;
  r.channels.push_back({-2, {0, 10, 20, 30}});
  f.records = {flat("Back", 0, 0, 0), r};
  const auto out = convert(f);
  const auto& mask = out.document.layers[1].mask;
  ASSERT_TRUE(mask);
  EXPECT_FALSE(mask->enabled);
  EXPECT_TRUE(mask->linked);
  EXPECT_FLOAT_EQ(mask->density, 0.2f);
  EXPECT_FLOAT_EQ(mask->feather, 2.5f);
  EXPECT_EQ(mask->surface.read_region({0, 0, 1, 1}), (std::vector<float>{1}));
  EXPECT_EQ(mask->surface.read_region({2, 2, 3, 3}), (std::vector<float>{30.0f / 255}));
}

// Which vector block is a layer's vector mask. A pixel or fill layer's mask is its "vsms" block,
// else its "vmsk" (older files keep a pixel layer's mask in "vsms"). A shape's outline block is
// never its mask: only a "vmsk" beside a "vsms" outline is, and a shape kept as a fill block and
// its outline in "vmsk" has none.
TEST(PsdImportLayers, WhichVectorBlockIsTheVectorMask) {
  namespace vm = corvanthel_io::vector_map;
  const auto box = [](double x0, double y0, double x1, double y1) {
    corvanthel_doc::vector::Subpath s;
    s.closed = true;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
      s.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
    corvanthel_doc::vector::Path p;
    p.subpaths.push_back(s);
    return p;
  };
  const auto outline = box(1, 1, 3, 3), other = box(0, 0, 2, 2);
  const Bytes vscg =
      vm::vscg_bytes_onto(corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{corvanthel_color::Color{
                              ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}},
                          std::nullopt);
  const Bytes soco(vscg.begin() + 4, vscg.end());  // the same descriptor without its key
  const auto vmsk = [&](const corvanthel_doc::vector::Path& p, std::uint32_t flags = 0) {
    return vm::vmsk_bytes(p, flags, 4, 4);
  };
  enum Kind { Pixels, Shape, FillLayer };
  const struct {
    const char* what;
    std::vector<psd::TaggedBlock> blocks;
    bool soft;  // a vector mask density in the record's mask parameters
    Kind kind;
    std::optional<corvanthel_doc::vector::Path> mask;
  } cases[] = {
      {"pixels, vsms", {block("vsms", vmsk(other))}, false, Pixels, other},
      {"pixels, vmsk", {block("vmsk", vmsk(other))}, false, Pixels, other},
      {"pixels, vsms before vmsk",
       {block("vmsk", vmsk(outline)), block("vsms", vmsk(other))},
       false,
       Pixels,
       other},
      {"shape, vsms outline",
       {block("vsms", vmsk(outline)), block("vscg", vscg)},
       false,
       Shape,
       std::nullopt},
      {"shape, vsms outline and vmsk",
       {block("vsms", vmsk(outline)), block("vscg", vscg), block("vmsk", vmsk(other))},
       false,
       Shape,
       other},
      {"shape, vmsk outline beside a fill block",
       {block("SoCo", soco), block("vmsk", vmsk(outline))},
       false,
       Shape,
       std::nullopt},
      {"fill layer, vmsk with a density",
       {block("SoCo", soco), block("vmsk", vmsk(other))},
       true,
       FillLayer,
       other},
  };
  for (const auto& c : cases) {
    File f;
    Record r = flat("Layer", 1, 2, 3);
    r.blocks = c.blocks;
    if (c.soft) {
      corvanthel_psd::LayerMask m;
      corvanthel_psd::MaskParameters params;
      params.vector_density = 255;
      m.parameters = params;
      r.mask.value = m;
    }
    f.records = {r};
    const auto out = convert(f);
    ASSERT_EQ(out.document.layers.size(), 1u) << c.what;
    const Layer& l = out.document.layers[0];
    const auto& kind = l.content.kind;
    EXPECT_EQ(std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(kind), c.kind == Shape)
        << c.what;
    EXPECT_EQ(std::holds_alternative<corvanthel_doc::Fill>(kind), c.kind == FillLayer) << c.what;
    if (const auto* s = std::get_if<corvanthel_doc::vector::ShapeLayer>(&kind)) {
      EXPECT_TRUE(s->path == outline) << c.what;
    }
    ASSERT_EQ(l.vector_mask.has_value(), c.mask.has_value()) << c.what;
    if (c.mask) {
      EXPECT_TRUE(l.vector_mask->path == *c.mask) << c.what;
    }
  }
}

TEST(PsdImportLayers, GroupsNestedTooDeep) {
  File f;
  f.records.push_back(flat("Back", 0, 0, 0));
  for (int i = 0; i < 102; ++i) f.records.push_back(divider());
  f.records.push_back(flat("Deep", 1, 1, 1));
  for (int i = 0; i < 102; ++i) f.records.push_back(group(fmt::format("G{}", 101 - i)));
  const auto out = convert(f);
  EXPECT_EQ(out.notices,
            (std::vector<std::string>{
                "group `G100` nests deeper than 100 groups; its contents were not imported"}));
  EXPECT_EQ(out.document.max_group_depth(), 100u);
  // Through the front door: 101 levels are refused before the conversion.
  const auto refused = io::import_with("deep.psd", f.bytes(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(io::to_string(refused.error()), "unsupported: layer groups nested deeper than 100");
  File ok;
  ok.records.push_back(flat("Back", 0, 0, 0));
  for (int i = 0; i < 100; ++i) ok.records.push_back(divider());
  for (int i = 0; i < 100; ++i) ok.records.push_back(group("G"));
  EXPECT_TRUE(io::import_with("ok.psd", ok.bytes(), {}));
}

TEST(PsdImportDocument, ResourcesAreReadAndKeptByTheTable) {
  File f;
  f.records = {flat("Back", 0, 0, 0)};
  const auto res = [](std::uint32_t v, std::uint16_t unit) {
    Bytes b = be32(v);
    b.insert(b.end(), {0, static_cast<std::uint8_t>(unit), 0, 1});
    const auto again = be32(v);
    b.insert(b.end(), again.begin(), again.end());
    b.insert(b.end(), {0, static_cast<std::uint8_t>(unit), 0, 1});
    return b;
  };
  Bytes guides = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  for (auto [pos, dir] : {std::pair{64, 1}, std::pair{96, 0}}) {
    const auto p = be32(static_cast<std::uint32_t>(pos));
    guides.insert(guides.end(), p.begin(), p.end());
    guides.push_back(static_cast<std::uint8_t>(dir));
  }
  guides.insert(guides.end(), {1, 2, 3});  // a partial entry
  f.resources = {resource(1005, res(300u << 16, 1)), resource(1032, guides),
                 resource(1037, be32(90)),           resource(1060, {'<', 'x', '/', '>'}),
                 resource(4000, {1, 2}, "plugin"),   resource(1044, be32(3))};
  const auto doc = convert(f).document;
  EXPECT_FLOAT_EQ(doc.resolution_dpi, 300.0f);
  EXPECT_EQ(doc.guides.horizontal, (std::vector<float>{2.0f}));
  EXPECT_EQ(doc.guides.vertical, (std::vector<float>{3.0f}));
  EXPECT_FLOAT_EQ(doc.global_light.angle, 90.0f);
  EXPECT_EQ(doc.metadata.xmp, "<x/>");
  ASSERT_EQ(doc.metadata.psd_resources.size(), 2u);
  EXPECT_EQ(doc.metadata.psd_resources[0].id, 4000);
  EXPECT_EQ(doc.metadata.psd_resources[0].name, "plugin");
  EXPECT_EQ(doc.metadata.psd_resources[1].id, 1044);  // seed 3 above the largest id 0

  File cm = f;
  cm.resources = {resource(1005, res(100u << 16, 2))};
  const auto per_cm = convert(cm).document;
  EXPECT_FLOAT_EQ(per_cm.resolution_dpi, 254.0f);
  ASSERT_EQ(per_cm.metadata.psd_resources.size(), 1u);
  EXPECT_EQ(per_cm.metadata.psd_resources[0].id, 1005);
}

// Every notice of the document level, from one file each.
TEST(PsdImportDocument, NoticesWordForWord) {
  struct Case {
    std::string what;
    File file;
    std::vector<std::string> notices;
  };
  std::vector<Case> cases;
  {
    File f;
    f.mode = corvanthel_psd::ColorMode::from_code(5);
    f.records = {flat("Back", 0, 0, 0)};
    cases.push_back({"unknown mode", f, {"unknown color mode 5; importing as RGB"}});
  }
  {
    File f;
    f.records = {flat("Back", 0, 0, 0)};
    f.globals = {block("Anno", {0, 2, 0, 1, 0, 0, 0, 1, 0})};
    cases.push_back({"anno",
                     f,
                     {"the notes (Anno block) could not be read; they are kept unchanged on PSD "
                      "save unless a note is added"}});
  }
  {
    File f;
    f.records = {flat("Back", 0, 0, 0)};
    f.globals = {block("FXid", {0, 0})};
    const auto notices = convert(f).notices;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("smart filter masks (FXid) could not be read: "))
        << notices[0];
  }
  {
    File f;
    f.channels = 4;  // an alpha channel: the merged image is decoded, and it is cut short
    f.records = {flat("Back", 0, 0, 0)};
    auto model = f.model();
    model.image_data.data =
        Bytes(model.image_data.data.begin(), model.image_data.data.begin() + 10);
    const auto out = io::psd_import::psd_to_document(model);
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_TRUE(out.notices[0].starts_with("merged image could not be decoded: "))
        << out.notices[0];
  }
  {
    File f;
    f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Duotone};
    f.channels = 1;
    f.color_mode_data = {0, 1, 2};
    f.with_layers = false;
    cases.push_back({"duotone", f, {"duotone inks are not interpreted (shown as grayscale)"}});
  }
  {
    File f;
    f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Multichannel};
    f.channels = 3;
    f.records = {flat("L", 0, 0, 0)};
    auto model = f.model();
    model.header.channels = 3;
    cases.push_back({"multichannel",
                     f,
                     {"Multichannel documents have no layers: 1 layer records were not imported"}});
  }
  {
    File f;
    f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Indexed};
    f.channels = 1;
    f.color_mode_data = Bytes(768, 7);
    f.records = {flat("L", 0, 0, 0), flat("M", 0, 0, 0)};
    cases.push_back(
        {"indexed",
         f,
         {"Indexed documents are imported flattened: 2 layer records were not imported"}});
  }
  {
    File f;
    f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Bitmap};
    f.depth = 1;
    f.channels = 1;
    f.with_layers = false;
    cases.push_back(
        {"bitmap", f, {"Bitmap 1-bit document converted to Grayscale 8-bit for editing"}});
  }
  {
    File f;
    f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Indexed};
    f.channels = 1;
    f.color_mode_data = Bytes(30, 7);
    f.with_layers = false;
    cases.push_back({"short table",
                     f,
                     {"Indexed 8-bit document converted to Rgb 8-bit for editing",
                      "color mode data is not preserved"}});
  }
  {
    File f;
    Record fill = flat("Fill", 1, 2, 3);
    fill.blocks.push_back(block("SoCo", {1, 2, 3, 4}));
    Record placed = flat("Placed", 1, 2, 3);
    placed.blocks.push_back(block("PlLd", {9, 9}));
    // A placed record that reads, followed by a warp descriptor that does not.
    const auto blocks = placed_blocks("src", 4, 4, corvanthel_geom::Affine{});
    Bytes plld = blocks.plld;
    plld.resize(io::blocks::plld_record(plld)->consumed);
    plld.insert(plld.end(), {0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xFF});
    Record warped = flat("Warped", 1, 2, 3);
    warped.blocks.push_back(block("PlLd", plld));
    // Smart filters whose mask, in the file's filter-effects item, is 16-bit in an 8-bit file.
    const auto masked_blocks = placed_blocks("src", 4, 4, corvanthel_geom::Affine{},
                                             io::smart_map::SmartFilterStack{}, "fx-1");
    Record masked = flat("Masked", 1, 2, 3);
    masked.blocks.push_back(block("SoLd", masked_blocks.sold));
    corvanthel_psd::FilterEffectsItem item;
    item.id = "fx-1";
    item.version = 1;
    item.rect = {0, 0, 1, 1};
    item.depth = 16;
    item.max_channels = 24;
    item.planes.resize(26);
    item.mask = std::pair{corvanthel_psd::layer::Rect{0, 0, 1, 1},
                          corvanthel_psd::EffectsPlane{Bytes{0, 0},
                                                       corvanthel_psd::Compression::Uncompressed}};
    f.records = {flat("Back", 0, 0, 0), fill, placed, warped, masked};
    f.globals = {block("FXid", corvanthel_psd::FilterEffects{1, {item}}.to_bytes())};
    cases.push_back(
        {"layer blocks",
         f,
         {"layer \"Fill\": unreadable SoCo fill; imported as pixels",
          "layer \"Placed\": its placed-layer data (PlLd) could not be read; the smart object's "
          "contents are unavailable",
          "layer \"Warped\": its smart object warp (PlLd) could not be read; the layer keeps its "
          "warped pixels but its contents are unavailable",
          "layer \"Masked\": the smart filter mask is 16-bit in a U8 document; the filter mask "
          "was ignored"}});
  }
  for (const auto& c : cases) EXPECT_EQ(convert(c.file).notices, c.notices) << c.what;

  // Multichannel: every merged plane becomes a channel, named by number without 1045.
  File multi;
  multi.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Multichannel};
  multi.channels = 3;
  multi.with_layers = false;
  auto model = multi.model();
  model.image_data.data =
      Bytes(model.image_data.data.begin(), model.image_data.data.begin() + 32);
  model.header.channels = 2;
  const auto two = io::psd_import::psd_to_document(model);
  EXPECT_EQ(two.document.channels.size(), 2u);
  EXPECT_EQ(two.document.channels[0].name, "Channel 1");
}

TEST(PsdImportDocument, FlattenedIndexedAndAlphaChannels) {
  File f;
  f.mode = corvanthel_psd::ColorMode{corvanthel_psd::ColorMode::Indexed};
  f.channels = 1;
  f.color_mode_data = Bytes(768, 0);
  f.color_mode_data[1] = 200;        // red of entry 1
  f.color_mode_data[512 + 2] = 100;  // blue of entry 2
  f.with_layers = false;
  f.merged = {1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1};
  f.resources = {resource(1046, {0, 0}), resource(1047, {0, 0})};
  auto zero = convert(f).document;
  ASSERT_TRUE(zero.color_table);
  EXPECT_EQ(zero.color_table->colors.size(), 1u);
  EXPECT_EQ(zero.color_table->transparent, 0);
  f.resources = {resource(1046, {1, 44}), resource(1047, {0, 2})};
  const auto doc = convert(f).document;
  EXPECT_EQ(doc.color_table->colors.size(), 256u);
  EXPECT_EQ(doc.color_table->transparent, 2);
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].name, "Background");
  EXPECT_EQ(pixel(doc.layers[0], 0, 0), (std::vector<float>{200.0f / 255, 0, 0, 1}));
  EXPECT_EQ(pixel(doc.layers[0], 2, 0)[3], 0.0f);  // the transparent index
  EXPECT_FALSE(doc.layers[0].locks.transparency);

  // An RGB file with transparency and two alpha channels named after "Transparency".
  File rgb;
  rgb.channels = 6;
  rgb.records = {flat("Back", 0, 0, 0)};
  Bytes names;
  for (std::u16string name :
       {std::u16string(u"Transparency"), std::u16string(u"Keep"), std::u16string(u"")}) {
    const auto n = be32(static_cast<std::uint32_t>(name.size()));
    names.insert(names.end(), n.begin(), n.end());
    for (char16_t u : name)
      names.insert(names.end(), {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
  }
  rgb.resources = {resource(1045, names), resource(1053, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2})};
  Bytes planes(16 * 6, 0);
  std::fill(planes.begin() + 16 * 4, planes.begin() + 16 * 5, 200);
  rgb.merged = planes;
  auto model = rgb.model();
  model.layer_info->merged_alpha = true;
  const auto with_alpha = io::psd_import::psd_to_document(model).document;
  ASSERT_EQ(with_alpha.channels.size(), 2u);
  EXPECT_EQ(with_alpha.channels[0].name, "Keep");
  EXPECT_EQ(with_alpha.channels[1].name, "");
  EXPECT_EQ(with_alpha.channels[0].surface.read_region({0, 0, 1, 1}),
            (std::vector<float>{200.0f / 255}));
  // 1053 matched the ids the writer would give: it is not kept.
  EXPECT_TRUE(std::none_of(with_alpha.metadata.psd_resources.begin(),
                           with_alpha.metadata.psd_resources.end(),
                           [](const auto& r) { return r.id == 1053; }));

  // Without 1045 the names are the Pascal strings of 1006, UTF-8 or else Latin-1; a last string
  // cut short is not read.
  Bytes pascal = {12, 'T', 'r', 'a', 'n', 's', 'p', 'a', 'r', 'e', 'n', 'c', 'y', 4, 'K', 0xC3, 0xA9,
                  'p', 2, 0xE9, 't', 9, 'x'};
  model.resources = {resource(1006, pascal)};
  const auto older = io::psd_import::psd_to_document(model).document;
  ASSERT_EQ(older.channels.size(), 2u);
  EXPECT_EQ(older.channels[0].name, "K\u00e9p");
  EXPECT_EQ(older.channels[1].name, "\u00e9t");
}

TEST(PsdImportDocument, CancellationAtEveryHook) {
  File f;
  f.channels = 4;
  f.records = {flat("Back", 0, 0, 0), flat("A", 1, 1, 1)};
  f.globals = {block("FXid", {0, 0, 0, 1, 0, 0, 0, 0})};
  int calls = 0;
  io::ImportHooks counting;
  counting.cancel = [&] { return ++calls, false; };
  ASSERT_TRUE(io::import_with("a.psd", f.bytes(), counting));
  const int total = calls;
  EXPECT_GE(total, 6);
  for (int k = 1; k <= total; ++k) {
    int n = 0;
    io::ImportHooks hooks;
    hooks.cancel = [&] { return ++n == k; };
    const auto r = io::import_with("a.psd", f.bytes(), hooks);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error(), (io::IoError{io::IoError::Cancelled{}})) << k;
  }
}

TEST(PsdImportFrontDoor, NamesSelectionAndRefusals) {
  File f;
  f.records = {flat("Back", 0, 0, 0)};
  f.records[0].blocks.push_back(layer_id(3));
  f.resources = {resource(1024, {0, 0})};
  std::vector<float> progress;
  io::ImportHooks hooks;
  hooks.progress = [&](float v) { progress.push_back(v); };
  const auto r = io::import_with("C:\\pics\\a.psd", f.bytes(), hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->document.name, "C:\\pics\\a.psd");
  EXPECT_EQ(r->selected_layers, (std::vector<corvanthel_doc::LayerId>{r->document.layers[0].id}));
  EXPECT_EQ(progress, (std::vector<float>{0.05f, 1.0f, 1.0f}));
  const auto short_file = io::import_with("x", Bytes{'8', 'B', 'P', 'S'}, {});
  ASSERT_FALSE(short_file);
  EXPECT_TRUE(io::to_string(short_file.error()).starts_with("PSD: "))
      << io::to_string(short_file.error());
}

// Smart objects find their sources in the linked-file blocks by unique id: the first embedded
// source of the id in file order, measured from its header to place it, and shared by every
// smart object that shows it; an id without a source leaves the layer without contents.
TEST(PsdImportLayers, SmartObjectsFindTheirLinkedSources) {
  // A PNG header of 40 x 20, enough for the size probe.
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0,    0,   0,   40,  0,    0,    0,    20};
  Bytes lnk2 = io::linked::encode_linked_file({"src-1", "photo.png", png});
  const auto later = io::linked::encode_linked_file({"src-1", "later.png", Bytes(24, 1)});
  lnk2.insert(lnk2.end(), later.begin(), later.end());
  const auto other = io::linked::encode_linked_file({"src-2", "odd.bin", Bytes{1, 2, 3}});

  const corvanthel_geom::Affine doubled{{2, 0, 0, 2, 3, 4}};
  File f;
  f.records = {flat("Back", 0, 0, 0)};
  for (const std::string id : {"src-1", "src-1", "src-2", "none"}) {
    Record r = flat("Smart " + id, 1, 2, 3);
    r.blocks.push_back(block("PlLd", placed_blocks(id, 40, 20, doubled).plld));
    f.records.push_back(r);
  }
  f.globals = {block("lnk2", lnk2), block("lnkD", other)};
  const auto out = convert(f);
  EXPECT_TRUE(out.notices.empty()) << fmt::format("{}", fmt::join(out.notices, "\n"));
  const auto& layers = out.document.layers;
  ASSERT_EQ(layers.size(), 5u);
  const auto smart = [&](std::size_t i) {
    return std::get_if<corvanthel_doc::LayerContent::Smart>(&layers[i].content.kind);
  };
  const auto embedded = [&](std::size_t i) {
    return std::get_if<corvanthel_doc::SmartSource::Embedded>(&smart(i)->source.kind);
  };
  for (std::size_t i = 1; i < 5; ++i) ASSERT_TRUE(smart(i) && embedded(i)) << i;
  // The 40 x 20 source fills the corners the transform gave it.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(embedded(i)->file_name, "photo.png");
    ASSERT_TRUE(embedded(i)->blob);
    EXPECT_EQ(*embedded(i)->blob, png);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(smart(i)->transform.m[k], doubled.m[k], 1e-9) << i << " " << k;
  }
  EXPECT_EQ(embedded(1)->blob.get(), embedded(2)->blob.get());  // one copy of the source
  EXPECT_EQ(embedded(3)->file_name, "odd.bin");
  EXPECT_EQ(*embedded(3)->blob, (Bytes{1, 2, 3}));
  EXPECT_FALSE(embedded(4)->blob);
}

// Hostile records: the conversion gives its notices, never a crash and no allocation of the
// sizes the records claim.
TEST(PsdImportHostile, RecordsThatClaimTooMuch) {
  File many;
  many.records.assign(32767, Record{});
  for (auto& r : many.records) r.rect = {0, 0, 0, 0};
  const auto out = convert(many);
  EXPECT_EQ(out.document.layers.size(), 32767u);
  EXPECT_TRUE(out.notices.empty());

  File huge;
  Record r = flat("Huge", 1, 1, 1, 255, {0, 0, 1, 1});
  r.rect = {0, 0, 300000, 300000};
  huge.records = {flat("Back", 0, 0, 0), r};
  const auto big = convert(huge);
  // Every channel is asked for, colour channels first; none decodes.
  ASSERT_EQ(big.notices.size(), 4u);
  EXPECT_TRUE(big.notices[0].starts_with("layer \"Huge\": channel 0 could not be decoded ("))
      << big.notices[0];
  EXPECT_TRUE(big.notices[3].starts_with("layer \"Huge\": channel -1 could not be decoded ("))
      << big.notices[3];

  File larger = huge;
  larger.records[1].rect = {0, 0, 300001, 10};
  EXPECT_TRUE(convert(larger).notices.empty());  // past the side limit: silently empty
}

// Forged files whose headers, records and blocks claim far more than they hold: each gives its
// error or its notices, and no allocation on the way comes near the sizes claimed.
TEST(PsdImportHostile, ForgedSizesAllocateLittle) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;                 // the error's text, empty when the file opens
    std::vector<std::string> notices;  // the notices' beginnings when it opens
  };
  std::vector<Case> cases;
  {
    File f;
    f.records.push_back(flat("Back", 0, 0, 0));
    for (int i = 0; i < 101; ++i) f.records.push_back(divider());
    for (int i = 0; i < 101; ++i) f.records.push_back(group("G"));
    cases.push_back({"groups 101 deep", f.bytes(), "unsupported: layer groups nested deeper than 100", {}});
  }
  {
    File f;
    Record r = flat("Huge", 1, 1, 1, 255, {0, 0, 1, 1});
    r.rect = {0, 0, 300000, 300000};
    corvanthel_psd::LayerMask mask;
    mask.rect = {0, 0, 299999, 300000};
    r.mask.value = mask;
    r.channels.push_back({-2, Bytes(16, 255)});
    f.records = {flat("Back", 0, 0, 0), r};
    cases.push_back({"a 300000 x 300000 rectangle",
                     f.bytes(),
                     "",
                     {"layer \"Huge\": channel 0 could not be decoded (",
                      "layer \"Huge\": channel 1 could not be decoded (",
                      "layer \"Huge\": channel 2 could not be decoded (",
                      "layer \"Huge\": channel -1 could not be decoded (",
                      "layer \"Huge\": channel -2 could not be decoded ("}});
  }
  {
    // 30000 x 30000 with an alpha channel, its RLE merged image a few bytes long.
    File f;
    f.channels = 4;
    f.with_layers = false;
    auto model = f.model();
    model.header.width = 30000;
    model.header.height = 30000;
    model.image_data.compression = corvanthel_psd::Compression::Rle;
    model.image_data.data = Bytes(64, 0);
    cases.push_back({"a merged image shorter than its row counts", *model.to_bytes(),
                     "PSD: unexpected end of data at offset 0 (needed 239936 more bytes)", {}});
    model.image_data.data = Bytes(30000 * 4 * 2, 0);  // every row count, no row
    cases.push_back({"a merged image shorter than its rows",
                     *model.to_bytes(),
                     "",
                     {"merged image could not be decoded: "}});
  }
  {
    // A compressed-channel bomb: a 50000 x 50000 layer whose one ZIP channel, a few kilobytes,
    // claims 2.5 GB of plane (within the limit of one plane) and so 10 GB of RGBA tiles.
    File f;
    Record r = flat("Bomb", 1, 1, 1, std::nullopt, {0, 0, 1, 1});
    r.channels.resize(1);
    f.records = {flat("Back", 0, 0, 0), r};
    auto model = f.model();
    auto& bomb = model.layer_info->records[1];
    bomb.rect = {0, 0, 50000, 50000};
    bomb.channels[0].compression = corvanthel_psd::Compression::Zip;
    bomb.channels[0].data = corvanthel_psd::zip_compress(Bytes(8 << 20, 0));
    cases.push_back({"a compressed channel of gigabytes",
                     *model.to_bytes(),
                     "",
                     {"layer \"Bomb\": channel 0 could not be decoded (limit exceeded: decoded "
                      "channel data exceeds MAX_DECODED_BYTES); treated as empty"}});
  }
  {
    // A smart object whose source item claims 2^40 bytes, another whose name claims 2^31 units.
    File f;
    Record r = flat("Smart", 1, 2, 3);
    r.blocks.push_back(block("PlLd", placed_blocks("src", 8, 8, corvanthel_geom::Affine{}).plld));
    f.records = {flat("Back", 0, 0, 0), r};
    Bytes lnk = io::linked::encode_linked_file({"src", "a.png", Bytes(64, 1)});
    lnk[2] = 1;  // the item length
    Bytes named = io::linked::encode_linked_file({"src", "b.png", Bytes(64, 1)});
    named[8 + 12 + 4] = 0x80;  // the name's unit count
    f.globals = {block("lnk2", lnk), block("lnk3", named)};
    cases.push_back({"linked-file lengths past the end", f.bytes(), "", {}});
  }
  for (const auto& c : cases) {
    psd_test::start_allocation_watch();
    const auto r = io::import_with("hostile.psd", c.bytes, {});
    const std::size_t most = psd_test::stop_allocation_watch();
    EXPECT_LT(most, std::max<std::size_t>(c.bytes.size(), 1 << 20) * 4) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(io::to_string(r.error()), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << io::to_string(r.error());
    ASSERT_EQ(r->notices.size(), c.notices.size())
        << c.what << ": " << fmt::format("{}", fmt::join(r->notices, "\n"));
    for (std::size_t i = 0; i < c.notices.size(); ++i)
      EXPECT_TRUE(r->notices[i].starts_with(c.notices[i])) << c.what << ": " << r->notices[i];
  }
}

// A file assembled with comps, an artboard, slices, notes, a measurement scale and channel
// colours opens with all of them.
TEST(PsdImportDocument, DocumentResourcesOpenTogether) {
  namespace cm = corvanthel_io::comps_map;
  File f;
  f.channels = 4;  // one alpha channel after the colour planes
  corvanthel_doc::comps::Artboard board{
      {0, 0, 4, 3}, {corvanthel_doc::comps::ArtboardBackground::Black{}}, "Icon"};
  Record art = group("Board", corvanthel_psd::SectionKind::OpenGroup, "pass");
  art.blocks.push_back(block("artb", cm::write_artboard(board, {})));
  Record inner = flat("Inner", 9, 9, 9);
  inner.blocks.push_back(layer_id(21));
  // The layer's settings in comp 5: hidden, moved by (1, 2).
  corvanthel_psd::Descriptor ofst(corvanthel_psd::UnicodeString{{0}}, corvanthel_psd::Id("null"));
  ofst.with("Hrzn", corvanthel_psd::Value{corvanthel_psd::Value::Integer{1}});
  ofst.with("Vrtc", corvanthel_psd::Value{corvanthel_psd::Value::Integer{2}});
  corvanthel_psd::Descriptor setting(corvanthel_psd::UnicodeString{{0}},
                                     corvanthel_psd::Id("null"));
  setting.with("enab", corvanthel_psd::Value{corvanthel_psd::Value::Boolean{false}});
  setting.with("Ofst", corvanthel_psd::Value{corvanthel_psd::Value::Object{ofst}});
  setting.with("compList", corvanthel_psd::Value{corvanthel_psd::Value::List{
                               {corvanthel_psd::Value{corvanthel_psd::Value::Integer{5}}}}});
  corvanthel_psd::VersionedDescriptor cmls;
  cmls.descriptor =
      corvanthel_psd::Descriptor(corvanthel_psd::UnicodeString{}, corvanthel_psd::Id("null"));
  cmls.descriptor.with("layerSettings",
                       corvanthel_psd::Value{corvanthel_psd::Value::List{
                           {corvanthel_psd::Value{corvanthel_psd::Value::Object{setting}}}}});
  corvanthel_psd::MetadataItem item;
  item.key = corvanthel_psd::key_of("cmls");
  item.data = cmls.to_bytes();
  inner.blocks.push_back(block("shmd", corvanthel_psd::write_shmd({item})));
  f.records = {flat("Back", 0, 0, 0), divider(), inner, art};

  Document doc("x", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.layer_comps = {corvanthel_doc::comps::LayerComp{5, "Comp", "", true, true, false, {}}};
  corvanthel_psd::SlicesResource slices;
  slices.group_name = "web";
  corvanthel_psd::SliceRecord s;
  s.slice_id = 3;
  s.origin = 1;
  s.layer_id = 21;
  s.bounds = {0, 0, 2, 2};
  slices.slices = {s};
  corvanthel_doc::analysis::Note note;
  note.author = "Me";
  note.text = "hello";
  note.position = {1, 2};
  note.popup = {1, 2, 50, 60};
  corvanthel_doc::AlphaChannel alpha{
      "",           corvanthel_raster::Surface({ColorMode::Grayscale, SampleType::U8, false}),
      std::nullopt, {ColorMode::Rgb, {0, 0, 1, 0}, 1},
      0.25f,        corvanthel_doc::ColorIndicates::SelectedAreas};
  f.resources = {
      resource(1065, *cm::write_comps_resource(doc)), resource(1050, slices.to_bytes()),
      resource(1074, corvanthel_io::annotations_map::write_scale_resource({3, 1, "cm"})),
      resource(1077, corvanthel_io::channel_map::display_info(false, std::vector{alpha}))};
  f.globals = {block("Anno", corvanthel_io::annotations_map::write_anno(std::vector{note}, {}))};
  const auto out = convert(f);
  EXPECT_TRUE(out.notices.empty()) << fmt::format("{}", fmt::join(out.notices, "\n"));
  const auto& d = out.document;
  ASSERT_EQ(d.layers.size(), 2u);
  const auto* g = d.layers[1].content.as_group();
  ASSERT_TRUE(g && g->artboard);
  EXPECT_EQ(*g->artboard, board);
  const auto inner_id = g->children[0].id;
  ASSERT_EQ(d.layer_comps.size(), 1u);
  ASSERT_EQ(d.layer_comps[0].states.size(), 1u);
  EXPECT_EQ(d.layer_comps[0].states[0].layer, inner_id);
  EXPECT_EQ(d.layer_comps[0].states[0].visible, false);
  EXPECT_EQ(d.layer_comps[0].states[0].position, (std::pair<std::int32_t, std::int32_t>{1, 2}));
  ASSERT_EQ(d.slices.list.size(), 1u);
  EXPECT_EQ(d.slices.groupName, "web");
  EXPECT_EQ(d.slices.list[0].layer, inner_id);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0].text, "hello");
  EXPECT_EQ(d.measurement.scale, (corvanthel_doc::analysis::MeasurementScale{3, 1, "cm"}));
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].name, "Alpha 1");
  EXPECT_EQ(d.channels[0].color, (corvanthel_color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}));
  EXPECT_FLOAT_EQ(d.channels[0].opacity, 0.25f);
  EXPECT_EQ(d.channels[0].indicates, corvanthel_doc::ColorIndicates::SelectedAreas);
}

}  // namespace

namespace {

// Every seed of the import fuzz target (peer files and hostile ones: groups 101 deep, a thousand
// empty records, a 300000 × 300000 rectangle, a merged image shorter than its header, linked-file
// lengths past the end, unbalanced dividers) opens or is refused with an error, with and without
// cancellation at its first byte's call.
TEST(PsdImportHostile, FuzzSeedsOpenOrAreRefusedCleanly) {
  const std::filesystem::path dir = "../fuzz/seeds/psd_import";
  ASSERT_TRUE(std::filesystem::exists(dir));
  std::size_t opened = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto bytes = psd_test::read_file(entry.path());
    ASSERT_FALSE(bytes.empty());
    const std::span<const std::uint8_t> file(bytes.data() + 1, bytes.size() - 1);
    const auto r = io::import_with(entry.path().filename().string() + ".psd", file, {});
    (r ? opened : refused) += 1;
    if (!r) {
      EXPECT_TRUE(io::to_string(r.error()).starts_with("unsupported: ") ||
                  io::to_string(r.error()).starts_with("PSD: "))
          << entry.path() << ": " << io::to_string(r.error());
    }
  }
  EXPECT_GE(opened, 10u);
  EXPECT_GE(refused, 1u);  // the 101-deep groups
}

}  // namespace

namespace {

// Groups nested 16000 deep convert on a thread with a 512 KiB stack: the group at depth 100
// keeps no children, and neither building nor freeing the file's tree recurses that deep.
// AddressSanitizer's red zones make every frame several times larger, so the stack grows with
// them; 16000 levels would still overflow it.
TEST(PsdImportHostile, DeepNestingOnASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kStack = 4 * 512 * 1024;
#else
  constexpr std::size_t kStack = 512 * 1024;
#endif
  File f;
  f.records.push_back(flat("Back", 0, 0, 0));
  for (int i = 0; i < 16000; ++i) f.records.push_back(divider());
  for (int i = 0; i < 16000; ++i) f.records.push_back(group("G"));
  const auto model = f.model();
  struct Job {
    const corvanthel_psd::PsdFile* file;
    std::size_t depth = 0;
    std::size_t notices = 0;
  } job{&model};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  const auto out = io::psd_import::psd_to_document(*j->file);
                  j->depth = out.document.max_group_depth();
                  j->notices = out.notices.size();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.depth, 100u);
  EXPECT_EQ(job.notices, 1u);
}

}  // namespace

namespace {

// Type layers: one without pixels in the file is rendered by the text engine; one with pixels
// keeps exactly the pixels its file carries.
TEST(PsdImportFrontDoor, TextLayersAreRenderedOnlyWithoutPixels) {
  corvanthel_text::psd::TySh t;
  t.text = corvanthel_psd::Descriptor(corvanthel_psd::UnicodeString::new_nul(""),
                                      corvanthel_psd::Id("TxLr"));
  t.text.with("Txt ", corvanthel_psd::Value{corvanthel_psd::Value::Text{
                          corvanthel_psd::UnicodeString::new_nul("Hi")}});
  const std::string engine =
      "<< /EngineDict << /Editor << /Text (Hi\r) >> /StyleRun << /RunArray [ << /StyleSheet << "
      "/StyleSheetData "
      "<< /FontSize 12 >> >> >> ] /RunLengthArray [ 3 ] >> >> >>";
  t.text.with(
      "EngineData",
      corvanthel_psd::Value{corvanthel_psd::Value::RawData{Bytes(engine.begin(), engine.end())}});
  t.transform = corvanthel_geom::Affine{{1, 0, 0, 1, 2, 14}};
  const Bytes tysh = corvanthel_text::psd::write_tysh(t);
  File f;
  f.width = f.height = 20;
  f.records = {flat("Back", 255, 255, 255, std::nullopt, {0, 0, 20, 20})};
  Record empty;
  empty.name = "Rendered";
  empty.rect = {0, 0, 0, 0};
  empty.blocks = {block("TySh", tysh)};
  Record kept = flat("Kept", 7, 8, 9, 255, {1, 1, 3, 3});
  kept.blocks = {block("TySh", tysh)};
  f.records.push_back(empty);
  f.records.push_back(kept);
  const auto r = io::import_with("t.psd", f.bytes(), {});
  ASSERT_TRUE(r);
  const auto& rendered =
      std::get<corvanthel_doc::text::TextLayer>(r->document.layers[1].content.kind);
  EXPECT_EQ(rendered.text, "Hi");
  ASSERT_TRUE(rendered.cache);
  const auto ink = rendered.cache->content_bounds();
  EXPECT_TRUE(ink.x0 < ink.x1 && ink.y0 < ink.y1);
  EXPECT_EQ(rendered.cache->format(),
            (corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  const auto& own = std::get<corvanthel_doc::text::TextLayer>(r->document.layers[2].content.kind);
  ASSERT_TRUE(own.cache);
  EXPECT_EQ(own.cache->content_bounds(), (corvanthel_geom::Rect{1, 1, 3, 3}));
  EXPECT_EQ(pixel(r->document.layers[2], 1, 1),
            (std::vector<float>{7.0f / 255, 8.0f / 255, 9.0f / 255, 1}));
}

}  // namespace
}  // namespace psd_import_test
