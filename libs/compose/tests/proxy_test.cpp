#include "corvanthel_compose/proxy.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "corvanthel_compose/compose.hpp"
#include "fx_fixtures.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;

Document noisy(std::uint32_t w, std::uint32_t h) {
  Document doc = document(w, h);
  Surface s(kRgbaF32);
  for (std::int32_t y = 0; y < std::int32_t(h); ++y)
    for (std::int32_t x = 0; x < std::int32_t(w); ++x) {
      const float a = noise(x, y, 4) < 0.2f ? 0.0f : noise(x, y, 3);
      const float px[4] = {noise(x, y, 0), noise(x, y, 1), noise(x, y, 2), a};
      s.write_pixel(x, y, px);
    }
  doc.layers.push_back(raster("noise", std::move(s)));
  return doc;
}

// The box of output pixel c of m over n source pixels, as the reduction defines it.
std::pair<std::int64_t, std::int64_t> box(std::int64_t n, std::int64_t m, std::int64_t c) {
  const std::int64_t a = n * c / m;
  return {a, std::min(n, std::max(n * (c + 1) / m, a + 1))};
}

// Brute force: alpha-weighted colour average and mean alpha of each box of the full render.
Buffer brute_reduce(const Buffer& full, std::int64_t W, std::int64_t H, std::int64_t m, std::int64_t n) {
  Buffer out = Buffer::transparent({0, 0, std::int32_t(m), std::int32_t(n)});
  for (std::int64_t r = 0; r < n; ++r)
    for (std::int64_t c = 0; c < m; ++c) {
      const auto [x0, x1] = box(W, m, c);
      const auto [y0, y1] = box(H, n, r);
      double s[4] = {0, 0, 0, 0};
      for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
          const Rgba& p = full.pixels[std::size_t(y * W + x)];
          for (int k = 0; k < 3; ++k) s[k] += double(p[k]) * p[3];
          s[3] += p[3];
        }
      Rgba& o = out.pixels[std::size_t(r * m + c)];
      if (s[3] > 0) o = {float(s[0] / s[3]), float(s[1] / s[3]), float(s[2] / s[3]), float(s[3] / double((x1 - x0) * (y1 - y0)))};
    }
  return out;
}

TEST(ReducedTest, BoxAveragesOfTheFullRender) {
  struct Case {
    std::uint32_t w, h, m, n;
  };
  for (const Case c : {Case{100, 100, 30, 30}, Case{97, 61, 13, 60}, Case{50, 40, 7, 3}, Case{64, 64, 1, 1}}) {
    const Document doc = noisy(c.w, c.h);
    const Buffer full = flatten(doc);
    const Buffer want = brute_reduce(full, c.w, c.h, c.m, c.n);
    const Buffer got = render_reduced_in_bands(doc, c.m, c.n);
    ASSERT_EQ(got.rect, want.rect);
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.pixels[i][k], want.pixels[i][k], 2e-5f) << c.w << "→" << c.m << " pixel " << i;
  }
}

TEST(ReducedTest, ReusedStorageGivesTheFreshRender) {
  // Storage handed back frame after frame holds the last render (larger or smaller than the
  // next, filled with garbage here): the result is the fresh render, full size and reduced.
  const Document doc = noisy(97, 61);
  struct Case {
    std::uint32_t m, n;
    std::optional<Rect> region;
    std::size_t stale;
  };
  for (const Case c : {Case{97, 61, Rect{5, 7, 60, 50}, 10'000}, Case{97, 61, std::nullopt, 30},
                       Case{30, 20, Rect{10, 3, 90, 40}, 5'000}, Case{30, 20, std::nullopt, 7}}) {
    std::vector<Rgba> storage(c.stale, Rgba{0.25f, -3.0f, 9.0f, 0.5f});
    const Buffer want = render_reduced_in_bands(doc, c.m, c.n, c.region);
    const Buffer got = render_reduced_in_bands(doc, c.m, c.n, c.region, std::move(storage));
    EXPECT_EQ(got, want) << c.m << " x " << c.n << " over " << c.stale << " stale pixels";
  }
}

TEST(ReducedTest, UnitsCoverTheRegionOnceWithThePixelsOfTheRender) {
  // A region clipped to the canvas, small (one unit) and large (several tile columns and unit
  // rows, and a layer style): every pixel of it arrives in exactly one unit, with the pixel the
  // whole render has there; none from outside it.
  Document doc = noisy(600, 300);
  doc.layers.mut(doc.layers.size() - 1).effects.items = {drop_shadow(shadow(rgb(0, 0, 0), 120, 6, 0, 4))};
  const Buffer whole = flatten(doc);
  for (const Rect region : {Rect{-20, 40, 700, 290}, Rect{10, 10, 40, 30}, Rect{700, 0, 800, 9}}) {
    const Rect want = region.intersect({0, 0, 600, 300});
    std::vector<int> seen(std::size_t(600 * 300), 0);
    std::vector<Rgba> got(seen.size());
    std::mutex lock;
    render_in_units(doc, region, [&](const Buffer& unit) {
      const std::lock_guard held(lock);
      ASSERT_TRUE(want.contains(unit.rect)) << unit.rect.x0 << "," << unit.rect.y0;
      for (std::int32_t y = unit.rect.y0; y < unit.rect.y1; ++y)
        for (std::int32_t x = unit.rect.x0; x < unit.rect.x1; ++x) {
          ++seen[std::size_t(y * 600 + x)];
          got[std::size_t(y * 600 + x)] = at(unit, x, y);
        }
    });
    for (std::int32_t y = 0; y < 300; ++y)
      for (std::int32_t x = 0; x < 600; ++x) {
        const bool inside = want.contains(x, y);
        ASSERT_EQ(seen[std::size_t(y * 600 + x)], inside ? 1 : 0) << x << "," << y;
        if (inside) {
          ASSERT_EQ(got[std::size_t(y * 600 + x)], at(whole, x, y)) << x << "," << y;
        }
      }
  }
}

TEST(ReducedTest, BoxesAndRegions) {
  // 1000 → 300: column 0 covers 0..2, column 1 covers 3..5.
  EXPECT_EQ(box(1000, 300, 0), (std::pair<std::int64_t, std::int64_t>{0, 3}));
  EXPECT_EQ(box(1000, 300, 1), (std::pair<std::int64_t, std::int64_t>{3, 6}));
  const Document doc = noisy(1000, 40);
  Document tall = document(1000, 1000);
  const Buffer one = render_reduced_in_bands(tall, 300, 300, Rect{10, 10, 11, 11});
  EXPECT_EQ(one.rect, (Rect{3, 3, 4, 4}));
  EXPECT_EQ(one.pixels.size(), 1u);
  EXPECT_TRUE(render_reduced_in_bands(tall, 300, 300, Rect{2000, 0, 2100, 10}).pixels.empty());
  // A region's pixels equal the same pixels of the whole reduced render.
  const Buffer whole = render_reduced_in_bands(doc, 300, 12);
  const Buffer part = render_reduced_in_bands(doc, 300, 12, Rect{100, 5, 400, 30});
  ASSERT_FALSE(part.pixels.empty());
  for (std::int32_t y = part.rect.y0; y < part.rect.y1; ++y)
    for (std::int32_t x = part.rect.x0; x < part.rect.x1; ++x) EXPECT_EQ(at(part, x, y), at(whole, x, y));
  // The full size is the plain render; sizes are clamped to the document.
  EXPECT_EQ(render_reduced_in_bands(doc, 1000, 40), flatten(doc));
  EXPECT_EQ(render_reduced_in_bands(doc, 5000, 0).rect, (Rect{0, 0, 1000, 1}));
  // A zero-sized document gives transparency of the clamped size, or nothing for a region.
  const Document empty = document(0, 5);
  EXPECT_EQ(render_reduced_in_bands(empty, 3, 3).rect, (Rect{0, 0, 1, 3}));
  EXPECT_TRUE(render_reduced_in_bands(empty, 3, 3, Rect{0, 0, 1, 1}).pixels.empty());
}

TEST(ReducedTest, HalfTransparentRedBesideTransparentBlack) {
  Document doc = document(2, 1);
  doc.layers.push_back(raster("r", {0, 0, 1, 1}, {1, 0, 0, 0.5f}));
  const Buffer b = render_reduced_in_bands(doc, 1, 1);
  EXPECT_EQ(b.pixels.at(0), (Rgba{1, 0, 0, 0.25f}));
}

TEST(ProxyTest, DownsampleKeepsEveryFactorthPixel) {
  Surface s(kRgba8);
  for (std::int32_t x = 5; x < 40; ++x) {
    const float px[4] = {float(x) / 255.0f, 0, 0, 1};
    s.write_pixel(x, 3, px);
  }
  const Surface d = proxy::downsample(s, 4);
  // Content from x = 5: output 1 is source 4 (transparent), output 2 source 8, output 3 source 12.
  EXPECT_EQ(d.rgba(1, 0)[3], 0.0f);
  EXPECT_EQ(d.rgba(2, 0), s.rgba(8, 0));
  EXPECT_EQ(d.rgba(2, 0)[3], 0.0f);  // row 0 is source row 0
  const Surface e = proxy::downsample(s, 3);
  EXPECT_EQ(e.rgba(2, 1), s.rgba(6, 3));
  EXPECT_EQ(e.rgba(13, 1), s.rgba(39, 3));
  EXPECT_EQ(e.content_bounds(), (Rect{2, 1, 14, 2}));
  EXPECT_EQ(proxy::downsample(s, 1), s);
}

TEST(ProxyTest, DownsampleAcrossTilesAndGaps) {
  // Content in separate tiles with absent tiles between them, negative coordinates included:
  // every output pixel is the source pixel at the factor's multiple.
  Surface s(kRgba8);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 0.5f};
  s.fill_rect({-300, -20, 700, 300}, red);
  s.fill_rect({900, 520, 1301, 601}, green);
  for (std::int32_t x = -300; x < 1301; x += 37) {
    const float px[4] = {float(x & 255) / 255.0f, 0.5f, 0.25f, 1};
    s.write_pixel(x, (x * 7) & 511, px);
  }
  for (const std::uint32_t f : {2u, 3u, 4u, 7u}) {
    const Surface d = proxy::downsample(s, f);
    const std::int32_t fi = std::int32_t(f);
    const auto down = [&](std::int32_t v) { return v >= 0 ? v / fi : -((-v + fi - 1) / fi); };
    const auto up = [&](std::int32_t v) { return v >= 0 ? (v + fi - 1) / fi : -(-v / fi); };
    // The first output pixel whose sample is content, to the last one.
    EXPECT_EQ(d.content_bounds(), (Rect{up(-300), up(-20), down(1300) + 1, down(600) + 1})) << f;
    for (std::int32_t y = down(-20); y < up(601); y += 3)
      for (std::int32_t x = down(-300); x < up(1301); x += 5)
        ASSERT_EQ(d.rgba(x, y), s.rgba(x * fi, y * fi)) << f << " " << x << "," << y;
  }
}

TEST(ProxyTest, ProxyDocumentAndFaithfulness) {
  Document doc = document(1001, 10);
  doc.layers.push_back(raster("a", {0, 0, 1001, 10}, {0.5f, 0.5f, 0.5f, 1}));
  const Document p = proxy::proxy_document(doc, 3);
  EXPECT_EQ(p.size.width, 334u);
  EXPECT_EQ(p.size.height, 4u);
  EXPECT_EQ(p.layers[0].content.as_raster()->content_bounds(), (Rect{0, 0, 334, 4}));
  EXPECT_TRUE(proxy::proxy_faithful(doc));
  Layer hidden = raster("hidden", {0, 0, 1, 1}, {1, 1, 1, 1});
  hidden.visible = false;
  hidden.vector_mask = corvanthel_doc::vector::VectorMask{};
  doc.layers.push_back(group("g", {hidden}));
  EXPECT_FALSE(proxy::proxy_faithful(doc));
}

// Proxies made through a memo, frame after frame of documents sharing tiles as a preview's
// copies do, equal the proxies made afresh: a copy, a pixel changed in one layer (its tiles are
// new), a layer whose tiles are shared but whose default pixel differs, another factor, a layer
// removed and one added back, and a memo that was kept empty.
TEST(ProxyTest, AMemoGivesTheProxyMadeAfresh) {
  // The second layer holds one tile of the canvas's three: the rest shows its default pixel.
  Document doc = noisy(300, 280);
  doc.size.width = 700;
  doc.layers.push_back(raster("b", {20, 30, 200, 200}, {0.2f, 0.7f, 0.1f, 0.6f}));
  const auto pixels = [](const Document& d) { return flatten(d).pixels; };
  proxy::ProxyMemo memo;
  const auto check = [&](const Document& d, std::uint32_t factor, const char* what) {
    SCOPED_TRACE(what);
    const Document fresh = proxy::proxy_document(d, factor);
    const Document kept = proxy::proxy_document(d, factor, memo);
    EXPECT_EQ(kept.size.width, fresh.size.width);
    EXPECT_EQ(kept.size.height, fresh.size.height);
    EXPECT_EQ(pixels(kept), pixels(fresh));
  };
  check(doc, 3, "first");
  Document copy = doc;
  check(copy, 3, "copy");
  copy.layers.mut(0).content.as_raster()->write_pixel(3, 3, std::array{1.0f, 0.0f, 0.0f, 1.0f});
  check(copy, 3, "a pixel of the first layer");
  Document other_default = copy;
  {
    const Surface& s = *copy.layers[1].content.as_raster();
    Surface grey = Surface::with_default(s.format(), std::array{0.5f, 0.5f, 0.5f, 1.0f});
    for (const auto& [coord, tile] : s.tiles()) grey.set_tile(coord, tile);
    other_default.layers.mut(1).content = corvanthel_doc::LayerContent::raster(std::move(grey));
  }
  check(other_default, 3, "the same tiles over another default pixel");
  check(other_default, 4, "another factor");
  Document fewer = other_default;
  fewer.layers.erase(fewer.layers.begin());
  check(fewer, 4, "a layer removed");
  check(other_default, 4, "the layer back");
  proxy::ProxyMemo empty;
  EXPECT_EQ(pixels(proxy::proxy_document(doc, 1, empty)), pixels(doc));
}

}  // namespace
}  // namespace corvanthel_compose
