/*
 * Checks image pyramids, box blur and focus stacking against kernels and means computed here in
 * double precision. The reduce, expand and collapse checks come first, since the later blends rest
 * on levels being built and undone correctly. The focus tests share one synthetic stack: a
 * rendered scene is blurred, and each image keeps the sharp version in its own band of rows.
 * Weights are computed from those images, handed to the blend, and the result is measured against
 * the sharp scene. The last test runs the same stack through enfuse via temporary PGM files and is
 * skipped where that program is absent.
 */
#include "corvanthel_algo/pyramid.hpp"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panorama_scene.hpp"

namespace corvanthel_algo::pyramid {
namespace pyramid_test {
namespace {

TEST(Pyramid, LevelSizesAndReconstruction) {
  // Sizes halve rounding up, so 5 becomes 3 and a side of 1 stays 1.
  EXPECT_EQ(reduce({std::vector<float>(5, 1.0f), 5, 1}, 1).width, 3u);
  // All taps of a single pixel clamp onto it and the weights sum to 16 / 16, so its value is kept
  // exactly.
  const Level one = reduce({{0.25f}, 1, 1}, 1);
  EXPECT_EQ(one, (Level{{0.25f}, 1, 1}));
  // A pyramid stops at 1 × 1 however many levels are asked for: one level here instead of 6, and
  // four instead of 5 for the column of 8 below.
  EXPECT_EQ(gaussian(1, 1, 1, std::vector<float>{0.5f}, 6).size(), 1u);
  const auto tall = gaussian(1, 8, 1, std::vector<float>(8, 0.5f), 5);
  ASSERT_EQ(tall.size(), 4u);
  const std::uint64_t heights[] = {8, 4, 2, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tall[i].width, 1u);
    EXPECT_EQ(tall[i].height, heights[i]);
  }
  // A 1-D reduce against the kernel written out, edges clamped.
  const std::vector<float> row{1, 2, 4, 8, 16, 32, 64};
  const Level r = reduce({row, 7, 1}, 1);
  auto at = [&](int i) {
    return static_cast<double>(row[static_cast<std::size_t>(std::clamp(i, 0, 6))]);
  };
  // Output 0 is (1 + 4 · 1 + 6 · 1 + 4 · 2 + 4) / 16 = 1.4375, with the first sample standing in
  // for the two before it. Output 3 is centred on the last sample and gives 848 / 16 = 53.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(
        r.data[static_cast<std::size_t>(i)],
        (at(2 * i - 2) + 4 * at(2 * i - 1) + 6 * at(2 * i) + 4 * at(2 * i + 1) + at(2 * i + 2)) /
            16,
        1e-5);
  // Constant levels expand to the constant; collapse inverts the Laplacian pyramid.
  for (float v : expand({std::vector<float>(12, 0.3f), 4, 3}, 1, 7, 5)) EXPECT_NEAR(v, 0.3f, 1e-6);
  // Odd sides make each level round: 37 × 23, 19 × 12, 10 × 6, 5 × 3, 3 × 2.
  const std::size_t w = 37, h = 23, c = 3;
  std::vector<float> img(w * h * c);
  for (std::size_t i = 0; i < img.size(); ++i)
    img[i] = static_cast<float>((i * 7919) % 101) / 100.0f;
  const auto lap = laplacian(w, h, c, img, 5);
  ASSERT_EQ(lap.size(), 5u);
  // Each level holds what the expanded next one lacks, and collapse adds it back, so only rounding
  // error should remain.
  const auto back = collapse(lap, c);
  ASSERT_EQ(back.size(), img.size());
  for (std::size_t i = 0; i < img.size(); ++i) EXPECT_NEAR(back[i], img[i], 1e-5);
  EXPECT_TRUE(collapse({}, 1).empty());
}

// Reduce and expand of 1, 3 and 4 channels, at sizes whose rows hold no inner pixels, a few and
// many, against the separable kernels written out in double precision with clamped edges.
TEST(Pyramid, ReduceAndExpandAreTheKernelsWrittenOut) {
  struct Case {
    std::size_t w, h;
  };
  const Case sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {8, 7}, {13, 6}, {30, 3}};
  // Weights and offsets of one output coordinate: reduce's five taps around 2i, expand's three
  // (even) or two (odd) around i / 2.
  struct Tap {
    // Despite its name, offset holds an absolute source coordinate; src clamps it into the image.
    double weight;
    int offset;
  };
  const auto reduce_taps = [](int i) {
    return std::vector<Tap>{{1.0 / 16, 2 * i - 2},
                            {4.0 / 16, 2 * i - 1},
                            {6.0 / 16, 2 * i},
                            {4.0 / 16, 2 * i + 1},
                            {1.0 / 16, 2 * i + 2}};
  };
  // These are the weights 1, 4, 6, 4, 1 over 8, split by parity. Output 4 takes 1/8, 6/8, 1/8 of
  // sources 1, 2, 3; output 5 takes half each of 2 and 3. Both sets sum to 1, which keeps
  // constants constant.
  const auto expand_taps = [](int i) {
    if (i % 2 == 0) return std::vector<Tap>{{0.125, i / 2 - 1}, {0.75, i / 2}, {0.125, i / 2 + 1}};
    return std::vector<Tap>{{0.5, i / 2}, {0.5, i / 2 + 1}};
  };
  for (const std::size_t c : {1u, 3u, 4u})
    for (const Case& size : sizes) {
      SCOPED_TRACE(testing::Message() << c << " channels, " << size.w << " x " << size.h);
      const int w = static_cast<int>(size.w), h = static_cast<int>(size.h);
      std::vector<float> img(size.w * size.h * c);
      // The values run from −0.25 to 0.75, so a reduce or expand that clamped to 0..1 would fail.
      for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<float>((i * 7919 + 13) % 97) / 96.0f - 0.25f;
      const auto src = [&](int x, int y, std::size_t ch) {
        return static_cast<double>(img[(static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * size.w +
                                        static_cast<std::size_t>(std::clamp(x, 0, w - 1))) *
                                           c +
                                       ch]);
      };
      // The two-dimensional weight is the product of the row and column weights, so one list of
      // taps serves both axes.
      const auto written_out = [&](int x, int y, std::size_t ch, const auto& taps) {
        double v = 0.0;
        for (const Tap& ty : taps(y))
          for (const Tap& tx : taps(x)) v += ty.weight * tx.weight * src(tx.offset, ty.offset, ch);
        return v;
      };
      const Level r = reduce({img, size.w, size.h}, c);
      ASSERT_EQ(r.width, (size.w + 1) / 2);
      ASSERT_EQ(r.height, (size.h + 1) / 2);
      for (int y = 0; y < static_cast<int>(r.height); ++y)
        for (int x = 0; x < static_cast<int>(r.width); ++x)
          for (std::size_t ch = 0; ch < c; ++ch)
            ASSERT_NEAR(
                r.data[(static_cast<std::size_t>(y) * r.width + static_cast<std::size_t>(x)) * c +
                       ch],
                written_out(x, y, ch, reduce_taps), 1e-5)
                << "reduce at " << x << ", " << y;
      // The width takes the odd target size and the height the even one, so both are covered. With
      // h = 3 the last row, 5, takes sources 2 and 3, and 3 clamps to 2. A width of 1 expands to
      // 2.
      const std::size_t ew = 2 * size.w - (size.w > 1 ? 1 : 0), eh = 2 * size.h;
      const auto e = expand({img, size.w, size.h}, c, ew, eh);
      ASSERT_EQ(e.size(), ew * eh * c);
      for (int y = 0; y < static_cast<int>(eh); ++y)
        for (int x = 0; x < static_cast<int>(ew); ++x)
          for (std::size_t ch = 0; ch < c; ++ch)
            ASSERT_NEAR(
                e[(static_cast<std::size_t>(y) * ew + static_cast<std::size_t>(x)) * c + ch],
                written_out(x, y, ch, expand_taps), 1e-5)
                << "expand at " << x << ", " << y;
    }
}

TEST(Pyramid, BlendWeightsAndLimits) {
  const std::size_t w = 20, h = 16;
  std::vector<float> a(w * h), b(w * h);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<float>(i % 7) / 6.0f;
    // b reaches 1.2, so the clamp at 1 has something to cut.
    b[i] = 1.2f - a[i];
  }
  const std::vector<std::vector<float>> imgs{a, b};
  const std::vector<float> ones(w * h, 1.0f), zeros(w * h, 0.0f);
  const auto single =
      blend(w, h, 1, std::vector<std::vector<float>>{a}, std::vector<std::vector<float>>{ones}, 5);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(single[i], a[i], 1e-5);
  // One level: the weighted mean, 0 where no weight.
  std::vector<float> wa(w * h), wb(w * h);
  for (std::size_t i = 0; i < wa.size(); ++i) {
    // Weights vanish at multiples of 3 and of 5, so some pixels have one image, some both, and
    // every fifteenth none. At i = 21 only b counts, and its 1.2 becomes 1.
    wa[i] = i % 3 == 0 ? 0.0f : 0.25f;
    wb[i] = i % 5 == 0 ? 0.0f : 0.75f;
  }
  // 0 levels is expected to behave like 1.
  for (std::size_t levels : {0u, 1u}) {
    const auto mean = blend(w, h, 1, imgs, std::vector<std::vector<float>>{wa, wb}, levels);
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double s = wa[i] + wb[i];
      const double expected =
          s > 1e-6 ? std::clamp((wa[i] * a[i] + wb[i] * b[i]) / s, 0.0, 1.0) : 0.0;
      EXPECT_NEAR(mean[i], expected, 1e-6);
    }
  }
  for (float v : blend(w, h, 1, imgs, std::vector<std::vector<float>>{ones, ones}, 4))
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  // With no images the result is still full size: 3 · 2 · 2 = 12 zeros.
  EXPECT_EQ(blend(3, 2, 2, {}, {}, 3), std::vector<float>(12, 0.0f));
}

// The column pass equals the row pass of the transposed image bit for bit, and both equal the
// running mean of the edge-extended line written out in double precision, over widths around
// the column pass's bands of columns and radii beyond the line's length.
TEST(Pyramid, BoxBlurAlongColumnsIsTheTransposedRowPass) {
  for (const auto [w, h, radius] : {std::array<std::size_t, 3>{1, 1, 2},
                                    {7, 3, 5},
                                    {513, 9, 3},
                                    {1030, 6, 1}}) {
    std::vector<float> img(w * h), transposed(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const float v = float((x * 37 + y * 101) % 53) / 53.0f;
        img[y * w + x] = v;
        // The transposed image is h wide and w high, so the sizes swap in the second blur call.
        transposed[x * h + y] = v;
      }
    const std::vector<float> down = box_blur1(img, w, h, radius, false);
    const std::vector<float> across = box_blur1(transposed, h, w, radius, true);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        ASSERT_EQ(down[y * w + x], across[x * h + y]) << w << "x" << h << " at " << x << "," << y;
        double mean = 0.0;
        // k is signed because the radius is unsigned and y + k goes below 0 at the top edge.
        for (std::ptrdiff_t k = -std::ptrdiff_t(radius); k <= std::ptrdiff_t(radius); ++k)
          mean += img[std::size_t(std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y) + k, 0,
                                                             std::ptrdiff_t(h) - 1)) *
                          w +
                      x];
        // The divisor stays 2 · radius + 1 at the edges, since clamped samples are counted again:
        // a 1 × 1 image with radius 2 averages five copies of its pixel.
        mean /= double(2 * radius + 1);
        ASSERT_NEAR(down[y * w + x], mean, 1e-5) << w << "x" << h << " at " << x << "," << y;
      }
  }
}

// One scene, each image sharp only inside its own horizontal band and blurred elsewhere.
struct FocusStack {
  std::size_t w = 0, h = 0;
  std::vector<float> sharp;
  std::vector<std::vector<float>> images;
  // One mask per image, 1 where that image holds the sharp pixel; the test below counts right
  // choices with it.
  std::vector<std::vector<std::uint8_t>> sharp_band;
};

FocusStack focus_stack(std::size_t w, std::size_t h, std::size_t count) {
  FocusStack s;
  s.w = w;
  s.h = h;
  // Pixel (10, 5) looks at scene point (320, 210): two scene units per pixel from a fixed corner.
  s.sharp = test_support::render_view(w, h, [](double x, double y, double& u, double& v) {
    u = x * 2.0 + 300;
    v = y * 2.0 + 200;
    return true;
  });
  std::vector<float> blurred = s.sharp;
  // Three passes of a 7-wide box on both axes come close to a Gaussian and reach 9 pixels each
  // way.
  for (int pass = 0; pass < 3; ++pass) {
    blurred = box_blur1(blurred, w, h, 3, true);
    blurred = box_blur1(blurred, w, h, 3, false);
  }
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<float> img(w * h);
    std::vector<std::uint8_t> band(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // Multiplying before dividing matters, as y / h alone is 0. With 120 rows and 3 images,
        // rows 0–39, 40–79 and 80–119 go to images 0, 1 and 2, so each pixel is sharp in exactly
        // one.
        const bool mine = y * count / h == k;
        img[y * w + x] = mine ? s.sharp[y * w + x] : blurred[y * w + x];
        band[y * w + x] = mine;
      }
    s.images.push_back(std::move(img));
    s.sharp_band.push_back(std::move(band));
  }
  return s;
}

TEST(PyramidFocusStack, WeightsChooseTheSharpImage) {
  EXPECT_EQ(stack_weights(100, 100, {}, {}).size(), 0u);
  const FocusStack s = focus_stack(160, 120, 3);
  const std::vector<std::vector<float>> masks(3, std::vector<float>(s.w * s.h, 1.0f));
  const auto weights = stack_weights(s.w, s.h, s.images, masks);
  ASSERT_EQ(weights.size(), 3u);
  std::size_t right = 0;
  for (std::size_t p = 0; p < s.w * s.h; ++p) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      sum += weights[k][p];
      if (weights[k][p] == 1.0f && s.sharp_band[k][p]) ++right;
    }
    // The sum can be compared exactly because one image should take the whole weight and the
    // others 0.
    ASSERT_EQ(sum, 1.0f);
  }
  const double share = static_cast<double>(right) / static_cast<double>(s.w * s.h);
  std::printf("focus weights choose the sharp image on %.2f %% of pixels\n", 100 * share);
  // Of 19,200 pixels 960 may go wrong, as many as six full rows, which leaves room for the two
  // borders between bands.
  EXPECT_GE(share, 0.95);
  const auto fused = blend(s.w, s.h, 1, s.images, weights, 5);
  double err = 0;
  for (std::size_t p = 0; p < fused.size(); ++p) err += std::abs(fused[p] - s.sharp[p]);
  std::printf("focus blend mean error against the sharp scene: %.5f\n",
              err / static_cast<double>(fused.size()));
  EXPECT_LT(err / static_cast<double>(fused.size()), 0.01);
  // Nothing covered: the first image wins everywhere; identical images: the first.
  const std::vector<std::vector<float>> none(3, std::vector<float>(s.w * s.h, 0.0f));
  const auto uncovered = stack_weights(s.w, s.h, s.images, none);
  for (float v : uncovered[0]) EXPECT_EQ(v, 1.0f);
  const auto same = stack_weights(s.w, s.h, std::vector<std::vector<float>>(2, s.sharp),
                                  std::vector<std::vector<float>>(2, masks[0]));
  // A tie goes to the earlier image, so the second copy gets no weight anywhere.
  for (float v : same[1]) EXPECT_EQ(v, 0.0f);
}

void write_pgm16(const std::filesystem::path& path, std::size_t w, std::size_t h,
                 const std::vector<float>& v) {
  std::ofstream f(path, std::ios::binary);
  f << "P5 " << w << " " << h << " 65535\n";
  for (float x : v) {
    // Adding 0.5 rounds to the nearest: 0.5 becomes 32768. A value of 1 gives 65535.5, which
    // truncates to 65535 and still fits.
    const auto q = static_cast<std::uint16_t>(std::clamp(x, 0.0f, 1.0f) * 65535.0f + 0.5f);
    // 16-bit PGM samples are stored high byte first.
    const char bytes[2] = {static_cast<char>(q >> 8), static_cast<char>(q & 0xFF)};
    f.write(bytes, 2);
  }
}

// A binary 16-bit PGM, comment lines allowed; empty when unreadable. The writer of enfuse's
// output puts the largest sample in the header, so samples are read against 65535.
std::vector<float> read_pgm(const std::filesystem::path& path, std::size_t w, std::size_t h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic;
  std::size_t fields[3] = {0, 0, 0};
  for (std::size_t& field : fields) {
    f >> std::ws;
    while (f.peek() == '#') {
      std::string line;
      std::getline(f, line);
      f >> std::ws;
    }
    f >> field;
  }
  // Exactly one whitespace byte ends the header. Skipping more could swallow sample bytes that
  // happen to equal a space or newline.
  f.get();
  if (magic != "P5" || fields[0] != w || fields[1] != h) return {};
  std::vector<float> out(w * h);
  // A largest value up to 255 would mean one byte per sample, which the loop below does not read.
  if (fields[2] <= 255) return {};
  for (float& v : out) {
    const int hi = f.get(), lo = f.get();
    v = static_cast<float>(hi * 256 + lo) / 65535.0f;
  }
  // Reading past the end sets the stream's fail state, so a truncated file gives an empty result,
  // not wrong samples.
  return f ? out : std::vector<float>{};
}

TEST(PyramidFocusStack, BlendAgainstEnfuse) {
  if (std::system("enfuse --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "enfuse is not installed";
  const FocusStack s = focus_stack(160, 120, 3);
  const std::vector<std::vector<float>> masks(3, std::vector<float>(s.w * s.h, 1.0f));
  const auto fused = blend(s.w, s.h, 1, s.images, stack_weights(s.w, s.h, s.images, masks), 5);
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("focus_stack_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(reinterpret_cast<std::uintptr_t>(&s)));
  std::filesystem::create_directories(dir);
  // Only contrast counts, and the hard mask picks one image per pixel, which makes enfuse's choice
  // comparable with stack_weights.
  std::string cmd =
      "enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask -o '" +
      (dir / "out.pgm").string() + "'";
  for (std::size_t k = 0; k < s.images.size(); ++k) {
    const auto p = dir / ("in" + std::to_string(k) + ".pgm");
    write_pgm16(p, s.w, s.h, s.images[k]);
    cmd += " '" + p.string() + "'";
  }
  cmd += " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<float> theirs = read_pgm(dir / "out.pgm", s.w, s.h);
  // The result is in memory by now, so the folder goes before the size check, which may end the
  // test.
  std::filesystem::remove_all(dir);
  // A failed read returns an empty vector, which the loop below must not index.
  ASSERT_EQ(theirs.size(), s.sharp.size());
  double ours_err = 0, their_err = 0;
  for (std::size_t p = 0; p < s.sharp.size(); ++p) {
    ours_err += std::abs(fused[p] - s.sharp[p]);
    their_err += std::abs(theirs[p] - s.sharp[p]);
  }
  ours_err /= static_cast<double>(s.sharp.size());
  their_err /= static_cast<double>(s.sharp.size());
  std::printf("focus blend mean error: ours %.5f, enfuse %.5f\n", ours_err, their_err);
  // The blend may be at most 5 % worse than enfuse on the same images.
  EXPECT_LE(ours_err, 1.05 * their_err);
}

}  // namespace
}  // namespace pyramid_test
}  // namespace corvanthel_algo::pyramid
