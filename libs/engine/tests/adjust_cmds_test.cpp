#include "adjust/adjust_cmds.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/tone.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace adjust_cmds_test {
namespace {

using namespace testing;
namespace tone = corvanthel_algo::tone;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;
using adjust_cmds::Adjustment;
using adjust_cmds::PixelFn;

const PixelFormat kRgbF32{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kGrayF32{ColorMode::Grayscale, SampleType::F32, false};

// A 16 × 12 float RGB document whose one pixel layer holds a ramp over (2, 1)-(14, 11) with
// alpha falling to the right, and a selection feathered from 1 at the left to 0 at x = 10.
Document feathered_document() {
  Document doc("Ramp", 16, 12, ColorMode::Rgb, SampleType::F32);
  Surface s(kRgbF32);
  for (std::int32_t y = 1; y < 11; ++y)
    for (std::int32_t x = 2; x < 14; ++x) {
      const std::vector<float> px = {static_cast<float>(x) / 15.0f, static_cast<float>(y) / 11.0f,
                                     static_cast<float>((x * 5 + y * 3) % 16) / 15.0f,
                                     1.0f - static_cast<float>(x) / 20.0f};
      s.write_pixel(x, y, px);
    }
  doc.layers.emplace_back("Ramp", LayerContent::raster(std::move(s)));
  Surface sel(kGrayF32);
  for (std::int32_t y = 0; y < 12; ++y)
    for (std::int32_t x = 0; x < 16; ++x) {
      const std::vector<float> w = {std::clamp(1.0f - static_cast<float>(x) / 10.0f, 0.0f, 1.0f)};
      sel.write_pixel(x, y, w);
    }
  doc.selection = std::move(sel);
  return doc;
}

// Every sample of the layer's content rectangle: before + (after − before) × w, after being
// `kernel` run on the straight RGBA floats of the rectangle.
template <typename Kernel>
void expect_blended(const Surface& before, const Surface& result, const Surface& selection,
                    Kernel kernel) {
  const Rect r = before.content_bounds();
  ASSERT_FALSE(r.is_empty());
  std::vector<float> b = before.read_region(r);
  std::vector<float> a = b;
  kernel(std::span<float>(a), r);
  const std::vector<float> got = result.read_region(r);
  const auto width = static_cast<std::size_t>(r.width());
  for (std::size_t i = 0; i < b.size() / 4; ++i) {
    const float w = value_at(selection, r.x0 + static_cast<std::int32_t>(i % width),
                             r.y0 + static_cast<std::int32_t>(i / width));
    for (std::size_t k = 0; k < 4; ++k)
      ASSERT_NEAR(got[i * 4 + k], b[i * 4 + k] + (a[i * 4 + k] - b[i * 4 + k]) * w, 1e-6f)
          << "pixel " << i << " channel " << k;
  }
  // Outside the selection's reach the pixels are exactly as they were.
  std::vector<float> p(4), q(4);
  before.read_pixel(12, 5, p);
  result.read_pixel(12, 5, q);
  EXPECT_EQ(p, q);
}

TEST(AdjustCmdsTest, ProcessSurfaceBlendsByTheSelection) {
  const Document doc = feathered_document();
  const Surface& before = *doc.layers.back().content.as_raster();
  // A pixel function that inverts the colours and halves alpha, so every channel moves.
  const PixelFn invert = [](const void*, std::span<float> px, const Rect&) {
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (std::size_t k = 0; k < 3; ++k) px[i + k] = 1.0f - px[i + k];
      px[i + 3] *= 0.5f;
    }
  };
  Surface surface = before;
  adjust_cmds::process_surface(surface, doc.selection, nullptr, invert);
  expect_blended(before, surface, *doc.selection, [&](std::span<float> px, const Rect& r) {
    invert(nullptr, px, r);
  });
  // Without a selection every pixel takes the new value; an empty surface is left alone.
  Surface whole = before;
  adjust_cmds::process_surface(whole, std::nullopt, nullptr, invert);
  std::vector<float> px(4);
  whole.read_pixel(2, 1, px);
  EXPECT_FLOAT_EQ(px[0], 1.0f - 2.0f / 15.0f);
  EXPECT_FLOAT_EQ(px[3], 0.5f * (1.0f - 2.0f / 20.0f));
  Surface empty(kRgbF32);
  adjust_cmds::process_surface(empty, std::nullopt, nullptr, invert);
  EXPECT_TRUE(empty.tiles().empty());
}

// A content rectangle over several rows and columns of tiles, cut by none of their edges, is
// read, worked and written in pieces side by side: the result equals the whole rectangle read,
// worked and written at once, for straight RGBA (worked in place) and RGB without alpha (worked
// on a converted copy), with and without a selection; the layer's earlier copy, which shares its
// tiles, keeps its pixels.
TEST(AdjustCmdsTest, ProcessSurfaceOverManyTilesEqualsTheWholeRegionAtOnce) {
  const Rect r{200, 130, 300, 800};
  const std::size_t width = std::size_t(r.width());
  // A function whose every value depends on the pixel's place, so that a piece out of place
  // shows.
  const PixelFn fn = [](const void*, std::span<float> px, const Rect&) {
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = std::fmod(px[i] + 0.37f * float(i % 977) / 977.0f, 1.0f);
  };
  for (const PixelFormat format : {PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                   PixelFormat{ColorMode::Rgb, SampleType::U16, false}}) {
    const std::size_t spp = format.samples_per_pixel();
    Surface before(format);
    std::vector<float> v(std::size_t(r.area()) * spp);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float((i * 7919) % 1000) / 999.0f;
    before.write_region(r, v);
    Surface sel(kGrayF32);
    std::vector<float> w(std::size_t(r.area()));
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = float(i % width) / float(width);
    sel.write_region(r, w);
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(::testing::Message() << spp << " samples, selection " << selected);
      const std::optional<Surface> selection =
          selected ? std::optional<Surface>(sel) : std::nullopt;
      Surface got = before;
      adjust_cmds::process_surface(got, selection, nullptr, fn);
      // The reference: straight RGBA of the whole rectangle, the function, the blend, back.
      const std::vector<float> in = before.read_region(r);
      std::vector<float> rgba(in.size() / spp * 4);
      for (std::size_t i = 0; i < rgba.size() / 4; ++i)
        for (std::size_t k = 0; k < 4; ++k) rgba[i * 4 + k] = k < spp ? in[i * spp + k] : 1.0f;
      std::vector<float> after = rgba;
      fn(nullptr, after, r);
      std::vector<float> out = in;
      for (std::size_t i = 0; i < rgba.size() / 4; ++i)
        for (std::size_t k = 0; k < spp; ++k) {
          const float a = after[i * 4 + k], b = rgba[i * 4 + k];
          out[i * spp + k] = selected ? b + (a - b) * w[i] : a;
        }
      Surface want = before;
      want.write_region(r, out);
      EXPECT_TRUE(got == want);
      EXPECT_EQ(before.read_region(r), in);
    }
  }
}

// A large working copy may sit in storage an earlier command filled: the function still sees
// exactly the layer's values (absent tiles included), and the result is its own, with and
// without a selection.
TEST(AdjustCmdsTest, AWorkingCopyInUsedStorageHoldsOnlyTheLayersValues) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  // 1024 × 640 pixels (10 MiB of floats) whose middle row of tiles is absent: only rows 0..63
  // and 576..639 are written.
  const Rect r{0, 0, 1024, 640};
  const Rect bands[] = {{0, 0, 1024, 64}, {0, 576, 1024, 640}};
  Surface layer(rgba8), sel(kGrayF32);
  for (const Rect& b : bands) {
    std::vector<float> v(std::size_t(b.area()) * 4), w(std::size_t(b.area()));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float((i * 7919 + 13) % 256) / 255.0f;
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = float(i % 1000) / 999.0f;
    layer.write_region(b, v);
    sel.write_region(b, w);
  }
  ASSERT_EQ(layer.content_bounds(), r);
  const PixelFn scribble = [](const void*, std::span<float> px, const Rect&) {
    std::fill(px.begin(), px.end(), 0.6f);
  };
  // Keeps what it is given in the vector its data points to, then inverts it.
  const PixelFn invert = [](const void* sink, std::span<float> px, const Rect&) {
    (*static_cast<std::vector<float>* const*>(sink))->assign(px.begin(), px.end());
    for (float& v : px) v = 1.0f - v;
  };
  // The earlier command: a full layer of the same size whose working copy is scribbled over. (Each
  // run below leaves its own results in the storage for the next.)
  Surface full(rgba8);
  full.fill_rect(r, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
  adjust_cmds::process_surface(full, std::nullopt, nullptr, scribble);
  // On the pool, and on one thread (whose reads take longer runs of rows, written around the
  // caches).
  for (const auto& [selected, one_thread] : {std::pair{false, false}, std::pair{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "selection " << selected << ", one thread " << one_thread);
    const std::optional<Surface> selection = selected ? std::optional<Surface>(sel) : std::nullopt;
    Surface got = layer;
    std::vector<float> seen;
    std::vector<float>* const sink = &seen;
    tbb::task_arena(one_thread ? 1 : tbb::task_arena::automatic).execute([&] {
      adjust_cmds::process_surface(got, selection, &sink, invert);
    });
    const std::vector<float> in = layer.read_region(r);
    EXPECT_EQ(seen, in);
    const std::vector<float> w = sel.read_region(r);
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      out[i] = selected ? in[i] + ((1.0f - in[i]) - in[i]) * w[i / 4] : 1.0f - in[i];
    Surface want(rgba8);
    want.write_region(r, out);
    EXPECT_TRUE(got.read_region(r) == want.read_region(r));
  }
}

TEST(AdjustCmdsTest, ShadowsHighlightsWithoutASelectionEqualsTheToneFunction) {
  // Layers of 200 × 330 pixels from (200, 200): three bands of tile rows, each written a few rows
  // at a time, and two tile columns, some pixels transparent and, in float, some samples outside
  // 0..1; and a flat layer, which the clips leave unstretched.
  const Rect r{200, 200, 400, 530};
  const auto layer_of = [&](SampleType depth, bool flat) {
    Surface s(PixelFormat{ColorMode::Rgb, depth, true});
    std::vector<float> v(std::size_t(r.area()) * 4);
    for (std::size_t i = 0; i < v.size() / 4; ++i) {
      float* p = &v[i * 4];
      for (std::size_t c = 0; c < 3; ++c)
        p[c] = flat ? 0.3f : float((i * (7 + c * 4) + i / 200 * 5) % 251) / 250.0f;
      p[3] = flat || i % 11 != 3 ? float(1 + i % 4) / 4.0f : 0.0f;
      if (depth == SampleType::F32 && !flat && i % 17 == 5) p[i % 3] = i % 2 ? 1.25f : -0.5f;
    }
    s.write_region(r, v);
    return s;
  };
  constexpr const char* kSharedRadius =
      R"({"shadowAmount": 60, "highlightAmount": 30, "shadowRadius": 6, "highlightRadius": 6})";
  const struct {
    const char* params;
    bool flat, one_thread;  // one thread reads longer runs of rows
  } cases[] = {
      {kSharedRadius, false, false},
      {kSharedRadius, false, true},
      {kSharedRadius, true, false},
      {R"({"shadowAmount": 60, "highlightAmount": 30, "shadowRadius": 3, "highlightRadius": 12,
           "midtone": 40, "color": -50})",
       false, false},
      {R"({"shadowAmount": 100, "shadowRadius": 9, "blackClip": 20, "whiteClip": 20})", false,
       false},
      {R"({"shadowAmount": 50, "highlightAmount": 50, "shadowRadius": 5, "blackClip": 0,
           "whiteClip": 0})",
       false, false},
  };
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "depth " << int(depth) << ", flat " << c.flat << ", "
                                        << c.params << ", one thread " << c.one_thread);
      const Surface layer = layer_of(depth, c.flat);
      const auto record = adjust_cmds::shadows_highlights_params(parse(c.params));
      Surface got = layer;
      tbb::task_arena(c.one_thread ? 1 : tbb::task_arena::automatic).execute([&] {
        adjust_cmds::adjust_as_filter(got, std::nullopt, record);
      });
      std::vector<float> px = layer.read_region(r);
      tone::shadows_highlights(px, std::size_t(r.width()), std::size_t(r.height()), record);
      Surface want(layer.format());
      want.write_region(r, px);
      EXPECT_EQ(got.content_bounds(), r);
      EXPECT_TRUE(got.read_region(r) == want.read_region(r));
    }
}

TEST(AdjustCmdsTest, ShadowsHighlightsAndReplaceColorBlendUnderAFeatheredSelection) {
  const struct {
    const char* id;
    const char* params;
    const char* label;
  } cases[] = {
      {"image.adjustments.shadowsHighlights", R"({"shadowAmount": 80, "highlightAmount": 40})",
       "Shadows/Highlights"},
      {"image.adjustments.replaceColor",
       R"({"color": "#808080", "fuzziness": 200, "hue": 90, "saturation": 30})", "Replace Color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    s.add_document(feathered_document(), std::nullopt);
    const std::shared_ptr<const Document> before = s.active_doc()->doc;
    // A "layer" naming no layer is not consulted: the active layer changes.
    const std::string params = std::string(c.params).insert(1, R"("layer": 999, )");
    EXPECT_TRUE(run(s, c.id, params).is_null());
    EXPECT_EQ(s.active_doc()->history.current_label(), c.label);
    const Surface& result = *s.active_doc()->doc->layers.back().content.as_raster();
    const json::Value p = parse(c.params);
    expect_blended(*before->layers.back().content.as_raster(), result, *before->selection,
                   [&](std::span<float> px, const Rect& r) {
                     if (std::string_view(c.id).ends_with("shadowsHighlights")) {
                       tone::shadows_highlights(px, static_cast<std::size_t>(r.width()),
                                                static_cast<std::size_t>(r.height()),
                                                adjust_cmds::shadows_highlights_params(p));
                     } else {
                       (void)tone::replace_color(px, {128.0f / 255, 128.0f / 255, 128.0f / 255},
                                                 200, 90, 30, 0);
                     }
                   });
  }
}

TEST(AdjustCmdsTest, ShadowsHighlightsRecordDefaultsAndClamps) {
  const tone::ShadowsHighlightsParams defaults{35, 50, 30, 0, 50, 30, 20, 0, 0.01f, 0.01f};
  EXPECT_EQ(adjust_cmds::shadows_highlights_params(parse("{}")), defaults);
  EXPECT_EQ(adjust_cmds::shadows_highlights_params(parse("[1]")), defaults);
  tone::ShadowsHighlightsParams clamped = defaults;
  clamped.shadow_radius = 2500;
  clamped.black_clip = 0;
  EXPECT_EQ(adjust_cmds::shadows_highlights_params(
                parse(R"({"shadowRadius": 5000, "blackClip": -1, "color": "x"})")),
            clamped);
}

TEST(AdjustCmdsTest, ChannelTargetsAndRefusals) {
  // An alpha channel targeted: the channel changes, the layers stay.
  {
    Session s;
    Document doc = feathered_document();
    doc.selection.reset();
    Surface alpha(kGrayF32);
    for (std::int32_t x = 0; x < 16; ++x)
      for (std::int32_t y = 0; y < 12; ++y) {
        const std::vector<float> v = {static_cast<float>(x) / 30.0f};
        alpha.write_pixel(x, y, v);
      }
    doc.channels.push_back({"Alpha 1", std::move(alpha), std::nullopt, {}, 0.5f, {}});
    s.add_document(std::move(doc), std::nullopt);
    const std::shared_ptr<const Document> before = s.active_doc()->doc;
    run(s, "image.adjustments.shadowsHighlights",
        R"({"shadowAmount": 100, "target": {"channel": 0}})");
    const Document& after = *s.active_doc()->doc;
    EXPECT_EQ(*after.layers.back().content.as_raster(),
              *before->layers.back().content.as_raster());
    EXPECT_NE(value_at(after.channels[0].surface, 3, 5), value_at(before->channels[0].surface, 3, 5));
    // The quick mask outside Quick Mask mode cannot be served, and nothing is recorded.
    const auto steps = s.active_doc()->history.past().size();
    EXPECT_FALSE(run_error(s, "image.adjustments.replaceColor", R"({"target": "quickMask"})").empty());
    EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  }
  // A locked layer answers with its lock, leaving the document as it was.
  {
    Session s;
    Document doc = small_document();
    doc.layers.mut_back().locks.pixels = true;
    s.add_document(std::move(doc), std::nullopt);
    const std::shared_ptr<const Document> before = s.active_doc()->doc;
    for (const char* id : {"image.adjustments.shadowsHighlights", "image.adjustments.replaceColor",
                           "image.adjustments.matchColor"}) {
      EXPECT_EQ(run_error(s, id, "{}"),
                "Could not complete your request because the layer \"Layer 1\" is locked")
          << id;
      EXPECT_EQ(s.active_doc()->doc, before);
    }
  }
  // Without a document the three are refused by their rule; the list needs none.
  Session s;
  EXPECT_EQ(adjust_cmds::has_pixels(s), std::optional<std::string>("no document open"));
  const json::Value looks = run(s, "image.adjustments.colorLookup.list", "{}");
  ASSERT_EQ(looks.as_array().size(), 8u);
  EXPECT_EQ(looks.as_array()[2], parse(R"({"id": "tealOrange", "label": "Teal & Orange"})"));
}

TEST(AdjustCmdsTest, HdrToningLeavesOneBackgroundWithoutSelection) {
  Session s;
  Document doc = small_document(20, 16);
  doc.layers.push_back(pixel_layer("Layer 2", {0, 0, 6, 6}, {0, 0, 1, 0.5f}));
  Surface sel(kGrayF32);
  sel.fill_rect({2, 2, 8, 8}, std::vector<float>{1.0f});
  doc.selection = std::move(sel);
  s.add_document(std::move(doc), std::nullopt);
  run(s, "image.adjustments.hdrToning", R"({"curve": [[0, 0], [128], "x", [255, 255, 9]]})");
  const DocState& d = *s.active_doc();
  ASSERT_EQ(d.doc->layers.size(), 1u);
  const auto& layer = d.doc->layers.back();
  EXPECT_EQ(layer.name, "Background");
  EXPECT_EQ(d.active_layer(), std::optional<LayerId>(layer.id));
  EXPECT_FALSE(d.doc->selection.has_value());
  EXPECT_EQ(d.history.current_label(), "HDR Toning");
  const Document fresh = Document::with_background("x", 1, 1, ColorMode::Rgb, SampleType::U8,
                                                   corvanthel_color::Color{});
  EXPECT_EQ(layer.locks, fresh.layers.back().locks);
  EXPECT_TRUE(layer.visible);
  EXPECT_EQ(layer.content.as_raster()->format(), kRgba8);
  EXPECT_EQ(layer.content.as_raster()->content_bounds(), (Rect{0, 0, 20, 16}));
}

TEST(AdjustCmdsTest, MatchColorTakesTheSourceStatistics) {
  // Source: a 4 × 4 document of opaque sRGB red, whose Lab (D50) is 54.29, 80.81, 69.89.
  Document source("Red", 4, 4, ColorMode::Rgb, SampleType::F32);
  Surface red(kRgbF32);
  red.fill_rect({0, 0, 4, 4}, std::vector<float>{1, 0, 0, 1});
  source.layers.emplace_back("Red", LayerContent::raster(std::move(red)));
  std::vector<float> px(16 * 4);
  for (std::size_t i = 0; i < 16; ++i) px[i * 4] = 1, px[i * 4 + 3] = 1;
  const auto stats = tone::lab_stats(px, std::nullopt);
  ASSERT_TRUE(stats);
  EXPECT_NEAR(stats->mean_l, 54.29f, 0.05f);
  EXPECT_NEAR(stats->mean_a, 80.81f, 0.05f);
  EXPECT_NEAR(stats->mean_b, 69.89f, 0.05f);
  EXPECT_NEAR(stats->std_l, 0.0f, 1e-3f);

  Session s;
  Document target = feathered_document();
  target.selection.reset();
  s.add_document(std::move(target), std::nullopt);
  s.add_document(std::move(source), std::nullopt);
  ASSERT_TRUE(s.execute("document.activate", parse(R"({"document": 0})")));
  // A source without spread moves every target colour onto the source's mean.
  run(s, "image.adjustments.matchColor", R"({"source": 1})");
  const Surface& out = *s.active_doc()->doc->layers.back().content.as_raster();
  std::vector<float> p(4);
  out.read_pixel(12, 5, p);
  EXPECT_NEAR(p[0], 1.0f, 0.01f);
  EXPECT_NEAR(p[1], 0.0f, 0.01f);
  EXPECT_NEAR(p[2], 0.0f, 0.01f);
  EXPECT_FLOAT_EQ(p[3], 1.0f - 12.0f / 20.0f);

  EXPECT_NE(run_error(s, "image.adjustments.matchColor", R"({"source": 5})").find("no document 5"),
            std::string::npos);
  Session empty;
  empty.add_document(small_document(), std::nullopt);
  empty.add_document(Document("Empty", 4, 4, ColorMode::Rgb, SampleType::U8), std::nullopt);
  ASSERT_TRUE(empty.execute("document.activate", parse(R"({"document": 0})")));
  EXPECT_NE(run_error(empty, "image.adjustments.matchColor", R"({"source": 1})")
                .find("the source has no opaque pixels"),
            std::string::npos);
  // A floating or negative index means no source.
  run(empty, "image.adjustments.matchColor", R"({"source": 1.0})");
  run(empty, "image.adjustments.matchColor", R"({"source": -1})");
}

TEST(AdjustCmdsTest, LookupFileOverDataOverLut) {
  const auto cube = [](float v) {
    std::string text = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) text += fmt::format("{} {} {}\n", v, v, v);
    return text;
  };
  const auto dir = std::filesystem::temp_directory_path() /
                   fmt::format("adjust_cmds_lut_{}", ::testing::UnitTest::GetInstance()->random_seed());
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "grey.cube").string();
  std::ofstream(path) << cube(0.25f);
  const std::string data = cube(0.75f);
  json::Object p{{"lut", json::Value("warm")}};
  auto look = adjust_cmds::lookup_from_params(json::Value(p), nullptr);
  ASSERT_TRUE(look);
  EXPECT_EQ(std::get<Adjustment::ColorLookup>(look->kind).name, "Warm Filter");
  p.insert_or_assign("data", json::Value(data));
  look = adjust_cmds::lookup_from_params(json::Value(p), nullptr);
  ASSERT_TRUE(look);
  EXPECT_EQ(std::get<Adjustment::ColorLookup>(look->kind).name, "lut.cube");
  EXPECT_FLOAT_EQ(std::get<Adjustment::ColorLookup>(look->kind).lut->at(0), 0.75f);
  p.insert_or_assign("file", json::Value(path));
  look = adjust_cmds::lookup_from_params(json::Value(p), nullptr);
  ASSERT_TRUE(look);
  EXPECT_EQ(std::get<Adjustment::ColorLookup>(look->kind).name, "grey.cube");
  EXPECT_FLOAT_EQ(std::get<Adjustment::ColorLookup>(look->kind).lut->at(0), 0.25f);
  // An unreadable file fails even when the data parsed; a folder is no lookup file.
  for (const std::string& bad : {(dir / "missing.cube").string(), dir.string()}) {
    p.insert_or_assign("file", json::Value(bad));
    look = adjust_cmds::lookup_from_params(json::Value(p), nullptr);
    EXPECT_EQ(error_text(look), to_string(EngineError::invalid_params("colorLookup", "can't read " + bad)));
  }
  std::filesystem::remove_all(dir);
}

TEST(AdjustCmdsTest, HugeCanvasRefusedBeforeTheFloatComposite) {
  const memory::ScopedLimit limit(8e9);
  Session s;
  Document doc("Huge", 30000, 30000, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixel_layer("Dot", {0, 0, 4, 4}, {1, 0, 0, 1}));
  s.add_document(std::move(doc), std::nullopt);
  const auto before = s.active_doc()->doc;
  for (const auto& [id, params] : {std::pair{"image.adjustments.hdrToning", "{}"},
                                   std::pair{"image.adjustments.matchColor", R"({"source": 0})"}}) {
    EXPECT_NE(run_error(s, id, params).find("not enough memory"), std::string::npos) << id;
    EXPECT_EQ(s.active_doc()->doc, before);
  }
}

}  // namespace
}  // namespace adjust_cmds_test
}  // namespace corvanthel_engine
