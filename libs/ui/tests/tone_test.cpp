// The histograms of the reduced composite: the counts against ImageMagick's histogram of the
// same pixels and against counts taken here from the composite, the request key, the layer
// isolation, both caches with their revision rules and the panel's throttle on an injected
// clock, the scale of a drawn histogram and the panel's statistics.
#include "corvanthel_ui/tone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "app_fixture.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "widget_fixture.hpp"

namespace tone_test {
namespace {

using namespace corvanthel_ui;
namespace tone = corvanthel_ui::tone;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;

// 8-bit RGBA pixels of a small test picture: gradients, a few repeated colours, some
// half-transparent and some fully transparent pixels.
std::vector<std::uint8_t> tone_picture(std::uint32_t w, std::uint32_t h, bool with_clear) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixels lie row by row, four bytes each, so the index is computed in `size_t` before the
      // multiplication by 4.
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      // At x = 3, y = 2 this gives 133, 121 and 2. Blue changes with x only every fourth column,
      // while the modulo wraps the values back into a byte.
      p[0] = std::uint8_t((x * 37 + y * 11) % 256);
      p[1] = std::uint8_t((x * 5 + y * 53) % 256);
      p[2] = std::uint8_t(((x / 4) * 90 + y) % 256);
      // Alpha is either 0 or 255. With `with_clear`, the pixels whose x + y is a multiple of 7 are
      // clear, (0, 0) and (6, 1) among them.
      p[3] = with_clear && (x + y) % 7 == 0 ? 0 : 255;
    }
  return px;
}

doc::Layer tone_layer(std::string name, std::uint32_t w, std::uint32_t h,
                       const std::vector<std::uint8_t>& rgba) {
  const corvanthel_color::PixelFormat format{doc::ColorMode::Rgb, doc::SampleType::U8, true};
  return doc::Layer(std::move(name),
                    doc::LayerContent::raster(corvanthel_raster::Surface::from_interleaved(
                        format, {0, 0, std::int32_t(w), std::int32_t(h)}, rgba)));
}

// The single layer covers the whole canvas, so the expected counts can be taken straight from
// `tone_picture` called with the same arguments.
doc::Document tone_document(std::uint32_t w, std::uint32_t h, bool with_clear) {
  doc::Document d("pic", w, h, doc::ColorMode::Rgb, doc::SampleType::U8);
  d.layers.emplace_back(tone_layer("pixels", w, h, tone_picture(w, h, with_clear)));
  return d;
}

// ImageMagick's histogram of opaque RGB pixels written as a PPM file: count per colour.
std::map<std::array<int, 3>, std::uint64_t> magick_histogram(std::uint32_t w, std::uint32_t h,
                                                             const std::vector<std::uint8_t>& rgba) {
  const auto dir = std::filesystem::temp_directory_path();
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's picture.
  const auto path = dir / ("tone_test_" + std::to_string(::getpid()) + ".ppm");
  {
    // The enclosing block closes the stream, and so flushes the file, before the command below
    // reads it.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    // Steps over four bytes but writes three: PPM has no alpha. Clear pixels would be counted as
    // opaque ones, so callers pass an opaque picture.
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
  }
  // Error output is dropped. If the tool is not installed the pipe yields no lines and the map
  // stays empty, which the caller has to check.
  const std::string command = "convert '" + path.string() + "' -format %c histogram:info:- 2>/dev/null";
  std::map<std::array<int, 3>, std::uint64_t> counts;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      unsigned long long n = 0;
      int r = 0, g = 0, b = 0;
      // A line such as "12: (37,5,0)" adds 12 to the colour {37, 5, 0}. Lines that do not give all
      // four numbers are skipped.
      if (std::sscanf(line, " %llu: (%d,%d,%d)", &n, &r, &g, &b) == 4) counts[{r, g, b}] += n;
    }
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return counts;
}

TEST(Histograms, RedGreenAndBlueCountsEqualImageMagicksHistogramOfTheSamePixels) {
  // Both sides are below 384, so the histogram is taken at cache level 1 and its counts can be
  // compared pixel for pixel with the full picture.
  const std::uint32_t w = 48, h = 32;
  const doc::Document d = tone_document(w, h, false);
  const tone::Histograms got = tone::compute_histograms(d, false, tone::kNoLayer, tone::kRgb);
  const auto magick = magick_histogram(w, h, tone_picture(w, h, false));
  ASSERT_FALSE(magick.empty()) << "ImageMagick's convert gave no histogram";
  std::array<tone::Counts, 3> want{};
  // Folds the counts per colour into counts per channel: 12 pixels of (37, 5, 0) add 12 to red bin
  // 37, green bin 5 and blue bin 0.
  for (const auto& [rgb, n] : magick)
    for (std::size_t c = 0; c < 3; ++c) want[c][std::size_t(rgb[c])] += std::uint32_t(n);
  ASSERT_EQ(got.channels.size(), 4u);
  // Channel 0 is the composite, so red, green and blue sit one place further on.
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(got.channels[c + 1], want[c]) << c;
  // The panel shows the composite (r + g + b) / 3: its mean and standard deviation from
  // ImageMagick's counts.
  double n = 0, sum = 0;
  std::array<double, 256> composite{};
  // The integer division matters: (37, 5, 0) sums to 42 and falls in bin 14, and any remainder is
  // cut off, not rounded.
  for (const auto& [rgb, count] : magick) composite[std::size_t((rgb[0] + rgb[1] + rgb[2]) / 3)] += double(count);
  for (std::size_t i = 0; i < 256; ++i) {
    n += composite[i];
    sum += double(i) * composite[i];
  }
  const double mean = sum / n;
  double var = 0;
  // Sums squared distances weighted by count. The division by `n` follows where the text is
  // compared, which makes it the deviation of the whole population and not of a sample.
  for (std::size_t i = 0; i < 256; ++i) var += (double(i) - mean) * (double(i) - mean) * composite[i];
  app_fixture::Harness app;
  (void)app.app.engine.add_document(tone_document(w, h, false), std::nullopt);
  app.app.sync_views();
  app.backend.frame([&](uik::Context& ctx) {
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"),
                 uik::Rect{{0, 0}, {300, 400}}, ctx.screen_rect());
    tone::histogram_panel(app.app, root);
  });
  const auto texts = widget_fixture::texts(app.backend.last_output());
  // Relies on the panel drawing a value directly after its label. A missing label gives an empty
  // string, which then fails the comparison.
  const auto after = [&](std::string_view label) {
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i].first == label) return texts[i + 1].first;
    return std::string();
  };
  EXPECT_EQ(after("Mean:"), fmt::format("{:.2f}", mean));
  EXPECT_EQ(after("Std Dev:"), fmt::format("{:.2f}", std::sqrt(var / n)));
  EXPECT_EQ(after("Pixels:"), std::to_string(w * h));
  EXPECT_EQ(after("Cache Level:"), "1");
}

TEST(Histograms, EveryColourSpaceCountsTheCompositesPixelsSkippingTransparentOnes) {
  const doc::Document d = tone_document(40, 24, true);
  const auto rgba = corvanthel_compose::thumbnail_buffer(d, 384).to_rgba8();
  // Clamps first, since a value outside 0 to 1 would index past the 256 bins, then rounds to the
  // nearest: 0.5 becomes 127.5 and goes to bin 128.
  const auto bin = [](float v) {
    return std::size_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  std::array<tone::Counts, 4> rgb{};
  std::array<tone::Counts, 5> cmyk{};
  std::array<tone::Counts, 3> lab{};
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) continue;
    const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    ++rgb[0][std::size_t((r + g + b) / 3)];
    ++rgb[1][std::size_t(r)];
    ++rgb[2][std::size_t(g)];
    ++rgb[3][std::size_t(b)];
    const auto ink = corvanthel_color::convert::rgb_to_cmyk(r / 255.0f, g / 255.0f, b / 255.0f);
    // Ink is counted inverted, so no ink stands at 255 like a bright pixel. A mean ink of 0.25
    // goes to bin 191, from 0.75 × 255 = 191.25.
    ++cmyk[0][bin(1.0f - (ink[0] + ink[1] + ink[2] + ink[3]) / 4.0f)];
    for (std::size_t k = 0; k < 4; ++k) ++cmyk[k + 1][bin(1.0f - ink[k])];
    const auto l = corvanthel_color::convert::srgb_to_lab(r / 255.0f, g / 255.0f, b / 255.0f);
    ++lab[0][bin(l[0] / 100.0f)];
    // The two colour axes are signed; adding 128 puts neutral 0 in bin 128.
    ++lab[1][bin((l[1] + 128.0f) / 255.0f)];
    ++lab[2][bin((l[2] + 128.0f) / 255.0f)];
  }
  const auto rgb_got = tone::compute_histograms(d, false, tone::kNoLayer, tone::kRgb);
  const auto cmyk_got = tone::compute_histograms(d, false, tone::kNoLayer, tone::kCmyk);
  // Code 7 is expected to give Lab: three channels, lightness first, with no composite in front.
  const auto lab_got = tone::compute_histograms(d, false, tone::kNoLayer, 7);
  EXPECT_EQ(rgb_got.channels, std::vector<tone::Counts>(rgb.begin(), rgb.end()));
  EXPECT_EQ(cmyk_got.channels, std::vector<tone::Counts>(cmyk.begin(), cmyk.end()));
  EXPECT_EQ(lab_got.channels, std::vector<tone::Counts>(lab.begin(), lab.end()));
  std::uint64_t counted = 0;
  // Any one channel counts each visible pixel once. Of the 960 pixels 136 are clear, which leaves
  // 824.
  for (auto n : rgb_got.channels[1]) counted += n;
  EXPECT_LT(counted, 40u * 24u);  // the transparent pixels are skipped
}

TEST(Histograms, TheRequestKeyMixesTheSourceTheLayerAndTheColourSpace) {
  struct Case {
    bool only;
    std::uint64_t layer;
    std::uint8_t code;
    std::uint64_t want;
  };
  // The source sets bit 60 or 61, the layer is multiplied in, and the code is XORed in from bit 56
  // up. Layer 0 adds nothing, and the largest layer id checks that the product wraps modulo 2^64.
  const Case cases[] = {
      {false, 0, 0, 1ull << 60},
      {true, 0, 0, 1ull << 61},
      {false, 1, 1, (1ull << 60) ^ 0x9E3779B97F4A7C15ull ^ (1ull << 56)},
      {true, 3, 2, (1ull << 61) ^ (3 * 0x9E3779B97F4A7C15ull) ^ (2ull << 56)},
      {false, ~0ull, 0, (1ull << 60) ^ (~0ull * 0x9E3779B97F4A7C15ull)},
  };
  for (const Case& c : cases) EXPECT_EQ(tone::request_key(c.only, c.layer, c.code), c.want);
  const doc::Document d = tone_document(4, 4, false);
  // The result carries the key of its own request, so a cache can tell which request it answers.
  EXPECT_EQ(tone::compute_histograms(d, true, 5, 1).key, tone::request_key(true, 5, 1));
}

TEST(Histograms, ASelectedLayerInsideHiddenGroupsCountsWithThemAndAnyOtherLayerIsHidden) {
  doc::Document d("d", 8, 8, doc::ColorMode::Rgb, doc::SampleType::U8);
  // Both buffers start as all zeros, so only the colour and the alpha need to be set.
  std::vector<std::uint8_t> red(8 * 8 * 4), blue(8 * 8 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255, red[i + 3] = 255;
    blue[i + 2] = 255, blue[i + 3] = 255;
  }
  d.layers.emplace_back(tone_layer("red", 8, 8, red));
  doc::LayerList inner;
  inner.emplace_back(tone_layer("blue", 8, 8, blue));
  // The id has to be read here, because `inner` is moved into the group below.
  const std::uint64_t blue_id = inner[0].id.value;
  inner.mut(0).visible = false;
  doc::Layer group("group", doc::LayerContent::group(std::move(inner)));
  // Layer and group are both hidden, so showing the layer alone would still leave nothing to
  // count.
  group.visible = false;
  d.layers.emplace_back(std::move(group));
  const std::uint64_t red_id = d.layers[0].id.value;
  // Only the hidden blue layer, with its hidden group: 64 pixels of blue 255.
  const auto only = tone::compute_histograms(d, true, blue_id, tone::kRgb);
  EXPECT_EQ(only.channels[3][255], 64u);
  // The same 64 pixels have no red, so they all stand in red bin 0; a red layer showing through
  // would move them to 255.
  EXPECT_EQ(only.channels[1][0], 64u);
  // Without the red layer nothing is visible; an id that names no layer counts all of it.
  const auto without = tone::compute_histograms(d, false, red_id, tone::kRgb);
  // Both bins are zero because clear pixels are not counted at all; counted as black they would
  // fill bin 0.
  EXPECT_EQ(without.channels[1][255] + without.channels[1][0], 0u);
  const auto all = tone::compute_histograms(d, false, 999999999, tone::kRgb);
  EXPECT_EQ(all.channels[1][255], 64u);
  // `isolate` leaves the children of the isolated layer as they were.
  doc::LayerList list = d.layers;
  // Works on the list it is given, here a copy. The sibling is hidden, the group on the way to the
  // layer is made visible, and true means the id was found.
  EXPECT_TRUE(tone::isolate(list, blue_id));
  EXPECT_FALSE(list[0].visible);
  EXPECT_TRUE(list[1].visible);
  EXPECT_FALSE(tone::isolate(list, 424242424242));
}

TEST(Histograms, TheEditorsCacheHoldsByRevisionAndAcrossAnEditThatChangedNoPixels) {
  app_fixture::Harness h;
  h.add_document("a", 16, 16);
  CorvanthelApp& app = h.app;
  // The comparisons below ask whether the very same result came back, not whether the counts
  // agree: a recomputation of unchanged pixels must still differ from it.
  const auto first = tone::histograms(app, false, tone::kNoLayer, tone::kRgb);
  EXPECT_EQ(tone::histograms(app, false, tone::kNoLayer, tone::kRgb), first);
  // Another request key is computed anew.
  EXPECT_NE(tone::histograms(app, false, tone::kNoLayer, tone::kCmyk), first);
  // This call is answered from the cache and becomes the result the next steps are measured
  // against.
  const auto cmyk = tone::histograms(app, false, tone::kNoLayer, tone::kCmyk);
  // A new revision whose change touched no pixels keeps the histograms.
  auto* state = app.engine.active_doc();
  state->revision += 1;
  // An empty rect says that no pixels changed. That is different from having no rect, which says
  // nothing about the change and has to count as a change of everything.
  state->dirty_rect = corvanthel_geom::Rect{0, 0, 0, 0};
  EXPECT_EQ(tone::histograms(app, false, tone::kNoLayer, tone::kCmyk), cmyk);
  // The kept histograms take over the new revision, so the next lookup matches without looking at
  // the rect again.
  EXPECT_EQ(tone::editor_cache(app).revision, state->revision);
  // One that did not say which pixels changed computes again.
  state->revision += 1;
  state->dirty_rect.reset();
  EXPECT_NE(tone::histograms(app, false, tone::kNoLayer, tone::kCmyk), cmyk);
  EXPECT_TRUE(app.gpu_info.spans.contains("histogram"));
  app_fixture::Harness empty;
  // Without a document the result is still there to be dereferenced, only with no channels in it.
  EXPECT_TRUE(tone::histograms(empty.app, false, 0, 0)->channels.empty());
}

TEST(HistogramPanel, TwoEditsWithinAQuarterSecondShowTheSecondAfterTheRepaint) {
  app_fixture::Harness h;
  h.add_document("a", 16, 16);
  double now = 1000.0;
  // The panel reads time through this function, so time passes only where the test raises `now`.
  h.app.clock_ms = [&now] { return now; };
  const auto draw = [&] {
    h.backend.frame([&](uik::Context& ctx) {
      uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"),
                   uik::Rect{{0, 0}, {300, 400}}, ctx.screen_rect());
      tone::histogram_panel(h.app, root);
    });
  };
  draw();
  EXPECT_EQ(tone::panel_cache(h.app).computed, 1u);
  draw();
  EXPECT_EQ(tone::panel_cache(h.app).computed, 1u);  // an idle frame computes nothing
  auto* state = h.app.engine.active_doc();
  // The revision alone marks the document as edited.
  state->revision += 1;
  now += 100.0;
  draw();
  EXPECT_EQ(tone::panel_cache(h.app).computed, 1u);  // within 250 ms: the old one shows
  state->revision += 1;
  now += 100.0;
  draw();
  // Now 200 ms after the computation. The second edit neither forces a new one nor is lost.
  EXPECT_EQ(tone::panel_cache(h.app).computed, 1u);
  // Brings the clock to 460 ms after the first computation, past the 250 ms limit.
  now += 260.0;
  draw();
  // One computation covers both edits: the count goes from 1 to 2, and the revision held is the
  // latest.
  EXPECT_EQ(tone::panel_cache(h.app).computed, 2u);  // the repaint shows the last edit
  EXPECT_EQ(tone::panel_cache(h.app).revision, state->revision);
}

TEST(HistogramPanel, AGreyImageReadsItsStatisticsAndTheCacheLevel) {
  app_fixture::Harness h(uik::Vec2{800.0f, 600.0f});
  // The document has no layers, so its composite is fully transparent.
  doc::Document d("g", 40, 30, doc::ColorMode::Rgb, doc::SampleType::U8);
  (void)h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  // The level is 1 plus the halvings that bring the longer side down to 384: 4000 goes to 2000,
  // 1000, 500, 250, four halvings, hence 5. Exactly 384 needs none, and 385 already needs one.
  EXPECT_EQ(tone::cache_level(4000, 3000), 5u);
  EXPECT_EQ(tone::cache_level(384, 10), 1u);
  EXPECT_EQ(tone::cache_level(385, 10), 2u);
  EXPECT_EQ(tone::cache_level(768, 10), 2u);
  EXPECT_EQ(tone::cache_level(1536, 10), 3u);
  tone::Counts grey{};
  // With all counts in one bin, mean and median are that bin and the deviation is exactly 0, so
  // plain equality will do.
  grey[128] = 500;
  const auto s = tone::stats(grey);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mean, 128.0);
  EXPECT_EQ(s->std_dev, 0.0);
  EXPECT_EQ(s->median, 128u);
  // With no counts there is nothing to divide by, so no statistics come back. The panel below then
  // leaves out the labels as well.
  EXPECT_FALSE(tone::stats(tone::Counts{}));
  // A transparent document: an empty area and no statistics.
  h.backend.frame([&](uik::Context& ctx) {
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"),
                 uik::Rect{{0, 0}, {300, 400}}, ctx.screen_rect());
    tone::histogram_panel(h.app, root);
  });
  bool mean_shown = false;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
    mean_shown |= t == "Mean:";
  EXPECT_FALSE(mean_shown);
}

TEST(DrawHistogram, TheScaleIsTheSixthLargestCountSoAPeakIsCut) {
  tone::Counts counts{};
  for (std::size_t i = 0; i < 256; ++i) counts[i] = 10;
  // Only two bins rise above 10, so the sixth largest count is still 10 and the peak has no say in
  // the scale.
  counts[7] = 100000;
  counts[8] = 20;
  uik::NullBackend backend;
  // At 256 wide each bin is one point wide, and at 110 high a count equal to the scale of 11 would
  // fill the height.
  const uik::Rect rect{{0, 0}, {256, 110}};
  backend.frame([&](uik::Context& ctx) {
    tone::draw_histogram(ctx.layer_painter(uik::LayerId::background()), rect, counts,
                         uik::Color32::white());
  });
  // Points into the backend's last output, so it is used before another frame is drawn. If there
  // are several meshes, the last one counts.
  const uik::shape::MeshShape* mesh = nullptr;
  for (const auto& c : backend.last_output().shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v)) mesh = m;
  ASSERT_NE(mesh, nullptr);
  // Vertex 2i + 1 is the top of bin i: scale 10 × 1.1, so a count of 10 stands 100 high.
  const auto top = [&](std::size_t i) { return mesh->mesh->vertices[2 * i + 1].pos; };
  EXPECT_FLOAT_EQ(top(0).y, 110.0f - 100.0f);
  EXPECT_FLOAT_EQ(top(7).y, 0.0f);  // cut at the top
  EXPECT_FLOAT_EQ(top(8).y, 0.0f);  // 20 / 11 is above 1 too
  // The vertex stands in the middle of its bin: 3 + 0.5.
  EXPECT_FLOAT_EQ(top(3).x, 3.5f);
  // Six indices, or two triangles, for each of the 256 bins.
  EXPECT_EQ(mesh->mesh->indices.size(), 256u * 6u);
}

TEST(DrawHistogram, EachDrawingFollowsItsOwnCountsPlaceAndColour) {
  // Histograms drawn frame after frame, alike but for one bin, the place or the colour, in turn
  // and again: each drawing shows what it was given, never what a similar one drew before.
  tone::Counts flat{};
  flat.fill(10);
  tone::Counts peak = flat;
  // Lowering one bin leaves the sixth largest count at 10, so the scale stays and only bin 40
  // moves: 5 / 11 × 110 = 50 high.
  peak[40] = 5;
  const uik::Rect a{{0, 0}, {256, 110}}, b{{10, 20}, {266, 130}};
  const uik::Color32 white = uik::Color32::white(), red = uik::Color32::from_rgb(255, 0, 0);
  struct Case {
    const tone::Counts* counts;
    uik::Rect rect;
    uik::Color32 color;
    // Heights are measured up from the bottom edge: in `a` 110 - 100 = 10 and 110 - 50 = 60, in
    // `b` 130 - 100 = 30 and 130 - 50 = 80.
    float top40;  // the top of bin 40
  } cases[] = {{&flat, a, white, 10.0f},  {&peak, a, white, 60.0f}, {&flat, b, white, 30.0f},
               {&flat, a, red, 10.0f},    {&peak, a, white, 60.0f}, {&flat, a, white, 10.0f},
               {&peak, b, red, 80.0f}};
  // One backend serves all the cases, so anything kept from an earlier drawing would show up in a
  // later one.
  uik::NullBackend backend;
  for (const Case& c : cases) {
    backend.frame([&](uik::Context& ctx) {
      tone::draw_histogram(ctx.layer_painter(uik::LayerId::background()), c.rect, *c.counts,
                           c.color);
    });
    const uik::shape::MeshShape* mesh = nullptr;
    for (const auto& s : backend.last_output().shapes)
      if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.shape.v)) mesh = m;
    ASSERT_NE(mesh, nullptr);
    const uik::Vertex& top = mesh->mesh->vertices[2 * 40 + 1];
    EXPECT_FLOAT_EQ(top.pos.y, c.top40) << c.rect.min.x << " " << c.color.r;
    // Bin 40 is centred at 40.5 from the left edge, so at 50.5 in `b`.
    EXPECT_FLOAT_EQ(top.pos.x, c.rect.min.x + 40.5f);
    EXPECT_EQ(top.color, c.color);
  }
}

TEST(ChannelColor, NamedChannelsHaveTheirColoursAndOthersThePrimaryText) {
  const Tokens t = Tokens::for_kind(ThemeKind::Ondrel);
  EXPECT_EQ(tone::channel_color("red", t), uik::Color32::from_rgb(0xeb, 0x50, 0x50));
  // "b" is the yellow of a Lab axis, not a short form of blue.
  EXPECT_EQ(tone::channel_color("b", t), uik::Color32::from_rgb(0xc8, 0xb4, 0x3c));
  EXPECT_EQ(tone::channel_color("black", t), t.text);
  // Names are matched with their case: "Red" is not "red" and falls back to the text colour, as
  // "black" does.
  EXPECT_EQ(tone::channel_color("Red", t), t.text);
}

}  // namespace
}  // namespace tone_test
