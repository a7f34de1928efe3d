#include "corvanthel_algo/gallery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "corvanthel_algo/fxutil.hpp"

namespace corvanthel_algo {
namespace gallery_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

Image gallery_image(const Rect& r, std::size_t c, bool alpha) {
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        float v = 0.5f + 0.45f * std::sin(0.9f * float(x) + 1.3f * float(y * (k + 1)));
        if (alpha && k + 1 == c) v = x < 10 ? 0.0f : 0.5f + 0.5f * std::cos(0.2f * float(y));
        im.samples.push_back(v);
      }
  return im;
}

// The whole image blurred by the three boxes at σ, its samples at the tile.
std::vector<float> level_blur(const Image& im, const Rect& tile, float sigma) {
  std::vector<float> w = im.samples;
  fxutil::gauss_blur_n(w, std::size_t(im.rect.width()), std::size_t(im.rect.height()), im.channels,
                       sigma);
  return Image{w, im.rect, im.channels}.crop(tile);
}

// The levels 0, σ/32, …, σ: a strength on a level takes that level alone, one between two
// levels mixes them linearly, 0 is the image itself.
TEST(GalleryTest, LayeredBlendMixesTheBracketingLevels) {
  const Rect rect{0, 0, 40, 30}, tile{6, 5, 34, 25};
  const Image im = gallery_image(rect, 3, false);
  const float smax = 12.0f;
  const auto n = std::size_t(tile.area());
  const auto flat = [&](float s) { return std::vector<float>(n, s); };
  EXPECT_EQ(gallery::layered_blend(im, tile, false, flat(0), smax), im.crop(tile));
  EXPECT_EQ(gallery::layered_blend(im, tile, false, flat(smax), smax), level_blur(im, tile, smax));
  EXPECT_EQ(gallery::layered_blend(im, tile, false, flat(smax / 4), smax),
            level_blur(im, tile, smax / 4));
  // 0.6 of the way from σ/8 to σ/4.
  const float s = smax / 8 + 0.6f * (smax / 4 - smax / 8);
  const auto mixed = gallery::layered_blend(im, tile, false, flat(s), smax);
  const auto a = level_blur(im, tile, smax / 8), b = level_blur(im, tile, smax / 4);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    ASSERT_NEAR(mixed[i], 0.4 * a[i] + 0.6 * b[i], 1e-6);
  // Below σ 0.3 nothing is blurred.
  EXPECT_EQ(gallery::layered_blend(im, tile, false, flat(0.2f), 0.25f), im.crop(tile));
}

// Tilt-Shift on 100 × 60 bounds, focus 0.1 and transition 0.15: sharp within 6 pixels of the
// line, fully blurred from 15 pixels on; at angle 90 the band stands upright.
TEST(GalleryTest, TiltShiftBand) {
  const Rect rect{0, 0, 100, 60};
  const Image im = gallery_image(rect, 3, false);
  const TileContext ctx{rect, ColorMode::Rgb, false};
  const float blur = 5;  // σ 3
  const auto full = level_blur(im, rect, 3.0f);
  for (float angle : {0.0f, 90.0f}) {
    const auto out = gallery::tilt_shift(im, rect, ctx, blur, 0.5f, 0.5f, angle, 0.1f, 0.15f);
    std::size_t sharp = 0, blurred = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        const float d =
            angle == 0 ? std::abs(float(y) + 0.5f - 30) : std::abs(float(x) + 0.5f - 50);
        const std::size_t i = std::size_t(y * 100 + x) * 3;
        for (std::size_t j = 0; j < 3; ++j) {
          if (d < 5.9f) {
            ASSERT_EQ(out[i + j], im.samples[i + j]) << angle << " at " << x << "," << y;
          } else if (d > 15.1f) {
            ASSERT_EQ(out[i + j], full[i + j]) << angle << " at " << x << "," << y;
          }
        }
        sharp += d < 5.9f;
        blurred += d > 15.1f;
      }
    EXPECT_GT(sharp, 500u);
    EXPECT_GT(blurred, 2000u);
  }
  EXPECT_EQ(gallery::tilt_shift(im, rect, ctx, 0.4f, 0.5f, 0.5f, 0, 0.1f, 0.15f), im.crop(rect));
}

// Iris: the inner half of a pin's ellipse sharp, outside it fully blurred; the sharper of two
// pins wins. Field: one pin blurs everywhere alike. No pins, or blurs below half a pixel, leave
// the tile as it is.
TEST(GalleryTest, IrisAndFieldPins) {
  const Rect rect{0, 0, 80, 60};
  const Image im = gallery_image(rect, 3, false);
  const TileContext ctx{rect, ColorMode::Rgb, false};
  const params_ext::IrisPin pin{0.5f, 0.5f, 0.5f, 0.25f, 0, 0, 0.5f, 10};  // radii 30 × 15
  const auto full = level_blur(im, rect, 6.0f);
  const auto one = gallery::iris(im, rect, ctx, std::vector{pin});
  params_ext::IrisPin left = pin;
  left.x = 0.1f;
  left.radius_x = 0.2f;
  const auto two = gallery::iris(im, rect, ctx, std::vector{pin, left});
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const double u = (x + 0.5 - 40) / 30, v = (y + 0.5 - 30) / 15, rho = std::hypot(u, v);
      const double ul = (x + 0.5 - 8) / 12, rl = std::hypot(ul, v);
      const std::size_t i = std::size_t(y * 80 + x) * 3;
      if (rho < 0.49 || rl < 0.49) {
        ASSERT_EQ(two[i], im.samples[i]) << x << "," << y;
      }
      if (rho < 0.49) {
        ASSERT_EQ(one[i], im.samples[i]) << x << "," << y;
      } else if (rho > 1.01) {
        ASSERT_EQ(one[i], full[i]) << x << "," << y;
      }
    }
  // One pin: its strength everywhere, up to the rounding of the weighted mean.
  const auto field =
      gallery::field(im, rect, ctx, std::vector{params_ext::FieldPin{0.2f, 0.9f, 10}});
  for (std::size_t i = 0; i < field.size(); ++i) ASSERT_NEAR(field[i], full[i], 1e-5);
  EXPECT_EQ(gallery::iris(im, rect, ctx, {}), im.crop(rect));
  EXPECT_EQ(gallery::field(im, rect, ctx, {}), im.crop(rect));
  EXPECT_EQ(gallery::field(im, rect, ctx, std::vector{params_ext::FieldPin{0.2f, 0.9f, 0.4f}}),
            im.crop(rect));
}

// Transparent areas stay colour 0 and alpha 0; colours are mixed premultiplied, so no dark
// fringe: an image of one colour keeps it wherever alpha is left.
TEST(GalleryTest, PremultipliedBlurKeepsColour) {
  const Rect rect{0, 0, 40, 30};
  Image im{{}, rect, 2};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) im.samples.insert(im.samples.end(), {0.8f, x < 20 ? 0.0f : 1.0f});
  const TileContext ctx{rect, ColorMode::Grayscale, true};
  const auto out = gallery::field(im, rect, ctx, std::vector{params_ext::FieldPin{0.5f, 0.5f, 5}});
  for (std::size_t i = 0; i < out.size(); i += 2) {
    if (out[i + 1] > 1e-3f) {
      ASSERT_NEAR(out[i], 0.8f, 1e-5);
    }
    if (out[i + 1] == 0.0f) {
      ASSERT_EQ(out[i], 0.0f);
    }
  }
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
}

// The bilinear sample in double precision with positions clamped into the image.
std::vector<double> bilinear_clamped(const Image& im, double x, double y) {
  const std::size_t c = im.channels;
  const double fx = std::clamp(x - 0.5, 0.0, im.rect.x1 - 1.0);
  const double fy = std::clamp(y - 0.5, 0.0, im.rect.y1 - 1.0);
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const int x1 = std::min(im.rect.x1 - 1, x0 + 1), y1 = std::min(im.rect.y1 - 1, y0 + 1);
  const double tx = fx - x0, ty = fy - y0;
  std::vector<double> s(c);
  for (std::size_t j = 0; j < c; ++j)
    s[j] = (1 - tx) * (1 - ty) * im.at(x0, y0, j) + tx * (1 - ty) * im.at(x1, y0, j) +
           (1 - tx) * ty * im.at(x0, y1, j) + tx * ty * im.at(x1, y1, j);
  return s;
}

// Spin Blur against its arc in double precision: full inside 0.85 of the ellipse, half at 0.925,
// nothing outside; blurAngle 0 keeps the pixels; the first pin wins.
TEST(GalleryTest, SpinAlongTheEllipse) {
  const Rect rect{0, 0, 60, 40};
  const Image im = gallery_image(rect, 3, false);
  const TileContext ctx{rect, ColorMode::Rgb, false};
  const params_ext::SpinPin pin{0.5f, 0.5f, 0.5f, 0.5f, 0, 40};  // a circle of radius 20
  const auto out = gallery::spin(im, rect, ctx, std::vector{pin});
  const double beta = 40 * 0.017453292;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const double dx = x + 0.5 - 30, dy = y + 0.5 - 20, rho = std::hypot(dx, dy) / 20;
      const std::size_t i = std::size_t(y * 60 + x) * 3;
      if (rho >= 1.001) {
        ASSERT_EQ(out[i], im.samples[i]);
        continue;
      }
      if (rho > 0.84 || rho < 0.05) continue;
      const int n = std::clamp(int(std::ceil(0.5 * rho * 40 * beta * 0.5)), 2, 64);
      std::vector<double> mean(3, 0.0);
      for (int k = 0; k < n; ++k) {
        const double t = beta * (double(k) / (n - 1) - 0.5);
        const auto s = bilinear_clamped(im, 30 + dx * std::cos(t) - dy * std::sin(t),
                                        20 + dx * std::sin(t) + dy * std::cos(t));
        for (int j = 0; j < 3; ++j) mean[std::size_t(j)] += s[std::size_t(j)] / n;
      }
      for (std::size_t j = 0; j < 3; ++j) ASSERT_NEAR(out[i + j], mean[j], 2e-5) << x << "," << y;
    }
  params_ext::SpinPin still = pin;
  still.blur_angle = 0;
  EXPECT_EQ(gallery::spin(im, rect, ctx, std::vector{still, pin}), im.crop(rect));
  EXPECT_EQ(gallery::spin(im, rect, ctx, {}), im.crop(rect));
}

// Path Blur along one horizontal path: every pixel the mean of its smear along x, the taper
// shrinking it towards the end; paths of one point or none leave the tile.
TEST(GalleryTest, PathSmearsAlongThePath) {
  const Rect rect{0, 0, 60, 20};
  const Image im = gallery_image(rect, 3, false);
  const TileContext ctx{rect, ColorMode::Rgb, false};
  for (float taper : {0.0f, 100.0f}) {
    const params_ext::BlurPath p{{{0.0f, 0.5f}, {1.0f, 0.5f}}, 13, taper};
    const auto out = gallery::path(im, rect, ctx, std::vector{p});
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) {
        const double px = x + 0.5, along = px / 60;
        const double smear = 13 * (1 - taper / 100 * along);
        const std::size_t i = std::size_t(y * 60 + x) * 3;
        if (smear < 0.5) {
          ASSERT_EQ(out[i], im.samples[i]);
          continue;
        }
        const int n = std::clamp(int(std::ceil(smear / 1.5)) + 1, 2, 64);
        std::vector<double> mean(3, 0.0);
        for (int k = 0; k < n; ++k) {
          const auto s = bilinear_clamped(im, px + smear * (double(k) / (n - 1) - 0.5), y + 0.5);
          for (int j = 0; j < 3; ++j) mean[std::size_t(j)] += s[std::size_t(j)] / n;
        }
        for (std::size_t j = 0; j < 3; ++j)
          ASSERT_NEAR(out[i + j], mean[j], 2e-5) << taper << " at " << x << "," << y;
      }
  }
  EXPECT_EQ(gallery::path(im, rect, ctx, std::vector{params_ext::BlurPath{{{0.5f, 0.5f}}, 30, 0}}),
            im.crop(rect));
  EXPECT_EQ(gallery::path(im, rect, ctx, {}), im.crop(rect));
}

// With large blurs a tile reads a window many times its size, and copying and blurring the
// window is most of the work: the kernels ask the cancel query across the window's rows, not
// only the tile's, so that a cancel stops them within a few rows of the window. The queries of
// one uncancelled call on a tile of 4 × 4 pixels are counted.
TEST(GalleryTest, LargeBlursAskTheCancelQueryAcrossTheirWindow) {
  const Rect tile{0, 0, 4, 4};
  const float blur = 200.0f;
  // The window a tile reads at this blur: 3σ + 2 around it.
  const std::int32_t reach = std::int32_t(std::ceil(gallery::blur_sigma(blur) * 3.0f + 2.0f));
  const Rect window{-reach, -reach, tile.x1 + reach, tile.y1 + reach};
  for (const bool alpha : {false, true}) {
    const Image im = gallery_image(window, alpha ? 4 : 3, alpha);
    const TileContext ctx{tile, ColorMode::Rgb, alpha};
    const std::vector<params_ext::FieldPin> field_pins = {{0.0f, 0.0f, blur}, {1.0f, 1.0f, 0.0f}};
    const std::vector<params_ext::IrisPin> iris_pins = {
        {0.5f, 0.5f, 0.25f, 0.25f, 0.0f, 50.0f, 0.5f, blur}};
    struct Kernel {
      const char* name;
      std::function<std::vector<float>(const TileStop&)> run;
    };
    const Kernel kernels[] = {
        {"Field Blur",
         [&](const TileStop& stop) { return gallery::field(im, tile, ctx, field_pins, stop); }},
        {"Iris Blur",
         [&](const TileStop& stop) { return gallery::iris(im, tile, ctx, iris_pins, stop); }},
        {"Tilt-Shift",
         [&](const TileStop& stop) {
           return gallery::tilt_shift(im, tile, ctx, blur, 0.5f, 0.5f, 0.0f, 0.0f, 0.1f, stop);
         }},
    };
    for (const Kernel& k : kernels) {
      std::atomic<int> queries = 0;
      const std::function<bool()> count = [&] {
        queries.fetch_add(1);
        return false;
      };
      const TileStop stop(count);
      const std::vector<float> out = k.run(stop);
      EXPECT_EQ(out.size(), std::size_t(tile.area()) * im.channels) << k.name;
      EXPECT_GE(queries.load(), window.height() / 16) << k.name << (alpha ? " with alpha" : "");
    }
  }
}

}  // namespace
}  // namespace gallery_test
}  // namespace corvanthel_algo
