// Transform execution: sample coding, buffer loops, extra channels, units on the pool.
#include <corvanthel_base/panic.hpp>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "corvanthel_cms/builtin.hpp"
#include "transform/core.hpp"
#include "corvanthel_cms/transform.hpp"

namespace corvanthel_cms::transform {
namespace {

const Baked& baked(const Transform& t) { return TransformAccess::baked(t); }

using builtin::Builtin;
using pipeline::Pipeline;
using pipeline::Stage;

Transform make(Builtin s, Builtin d) {
  return *Transform::with_options(builtin::profile(s), builtin::profile(d), kFixedOptions);
}

// A one-channel transform whose output is the constant `v`.
Transform constant(float v) {
  Pipeline p{{Stage::Matrix{{0.0}, {static_cast<double>(v)}, 1, 1}}, 1, 1};
  return Transform::from_pipeline(std::move(p), Options{});
}

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(TransformRun, SampleCoding) {
  const std::pair<float, std::uint8_t> u8[] = {
      {0.5f, 128}, {-0.1f, 0}, {1.2f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}, {1.0f, 255}};
  for (const auto& [v, expected] : u8) {
    std::array<std::uint8_t, 1> in{0}, out{77};
    constant(v).run_u8(in, 1, out, 1, 0);
    EXPECT_EQ(out[0], expected) << v;
  }
  const std::pair<float, std::uint16_t> u16[] = {
      {0.5f, 32768}, {-3.0f, 0}, {7.0f, 65535}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& [v, expected] : u16) {
    std::array<std::uint16_t, 1> in{0}, out{77};
    constant(v).run_u16(in, 1, out, 1, 0);
    EXPECT_EQ(out[0], expected) << v;
  }
}

// The 8-bit and 16-bit paths agree with the float path to one step of their coding.
TEST(TransformRun, IntegerPathsAgreeWithFloatPath) {
  const std::pair<Builtin, Builtin> pairs[] = {{Builtin::Srgb, Builtin::DisplayP3},
                                               {Builtin::Srgb, Builtin::CoatedCmyk},
                                               {Builtin::CoatedCmyk, Builtin::Srgb},
                                               {Builtin::SGray, Builtin::Srgb},
                                               {Builtin::Srgb, Builtin::LabD50}};
  for (const auto& [s, d] : pairs) {
    const Transform t = make(s, d);
    const std::size_t n = 500;
    const auto src8 = noise(n * t.in_channels(), 3);
    std::vector<float> srcf(src8.size());
    std::vector<std::uint16_t> src16(src8.size());
    for (std::size_t i = 0; i < src8.size(); ++i) {
      srcf[i] = src8[i] / 255.0f;
      src16[i] = static_cast<std::uint16_t>(src8[i] * 257);
    }
    std::vector<std::uint8_t> out8(n * t.out_channels());
    std::vector<std::uint16_t> out16(n * t.out_channels());
    std::vector<float> outf(n * t.out_channels());
    t.run_u8(src8, t.in_channels(), out8, t.out_channels(), 0);
    t.run_u16(src16, t.in_channels(), out16, t.out_channels(), 0);
    std::vector<float> fast(n * t.out_channels());
    for (std::size_t p = 0; p < n; ++p) {
      t.eval_fast(std::span(srcf).subspan(p * t.in_channels(), t.in_channels()),
                  std::span(fast).subspan(p * t.out_channels(), t.out_channels()));
    }
    for (std::size_t i = 0; i < out8.size(); ++i) {
      const float v = std::clamp(fast[i], 0.0f, 1.0f);
      ASSERT_NEAR(out8[i], v * 255.0f, 0.5f + 1e-3f) << builtin::name_text(s) << " " << i;
      ASSERT_NEAR(out16[i], v * 65535.0f, 0.5f + 0.02f) << builtin::name_text(s) << " " << i;
    }
  }
}

// The 8-bit fast loops give exactly the bytes of the core's step-by-step definition.
std::uint8_t code8(float v) {
  if (!(v == v)) return 0;
  const float c = std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(c * 255.0f + 0.5f)));
}

std::vector<std::uint8_t> reference_u8(const Transform& t, std::span<const std::uint8_t> src) {
  const std::size_t n = src.size() / t.in_channels();
  std::vector<std::uint8_t> out(n * t.out_channels());
  for (std::size_t p = 0; p < n; ++p) {
    std::array<float, 16> in{}, mid{}, res{};
    const std::uint8_t* b = &src[p * t.in_channels()];
    if (const auto* sh = std::get_if<Core::Shaper>(&baked(t).core.value)) {
      for (std::size_t i = 0; i < t.in_channels(); ++i) in[i] = sh->tables8[i][b[i]];
      apply_matrix(sh->matrix, in, mid, t.in_channels());
    } else {
      const auto& g = std::get<Core::Clut>(baked(t).core.value).clut;
      std::size_t base = 0;
      std::array<float, 3> f{};
      for (std::size_t i = 0; i < 3; ++i) {
        base += baked(t).grid_index8[i][b[i]].offset;
        f[i] = baked(t).grid_index8[i][b[i]].fraction;
      }
      std::array<float, 15> r{};
      g.tetra(base, g.strides()[0], g.strides()[1], g.strides()[2], f[0], f[1], f[2], r);
      std::copy(r.begin(), r.end(), mid.begin());
    }
    finish(baked(t), t.out_channels(), mid, res);
    for (std::size_t c = 0; c < t.out_channels(); ++c) out[p * t.out_channels() + c] = code8(res[c]);
  }
  return out;
}

TEST(TransformRun, EightBitLoopsMatchTheirDefinition) {
  // A NaN coefficient makes some pixels take the scalar path inside the vector loop.
  Pipeline nan_matrix{{Stage::Curves{{curve::Curve::gamma(2.2), curve::Curve::gamma(2.2), curve::Curve::gamma(2.2)}},
                       Stage::Matrix{{0.5, 0.3, 0.2, 0.1, std::numeric_limits<double>::quiet_NaN(), 0.1, 0.2, 0.2, 0.6},
                                     {0.0, 0.0, 0.01},
                                     3,
                                     3},
                       Stage::InverseCurves{{curve::Curve::gamma(1.8), curve::Curve::gamma(1.8), curve::Curve::gamma(1.8)}}},
                      3,
                      3};
  const Transform transforms[] = {make(Builtin::Srgb, Builtin::DisplayP3), make(Builtin::ProPhotoCompat, Builtin::Srgb),
                                  make(Builtin::Srgb, Builtin::CoatedCmyk), make(Builtin::LabD50, Builtin::CoatedCmyk),
                                  Transform::from_pipeline(nan_matrix, Options{})};
  auto src = noise(3 * 100003, 11);
  for (int v = 0; v < 256; ++v) src.insert(src.end(), {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v)});
  for (const Transform& t : transforms) {
    ASSERT_FALSE(std::holds_alternative<Core::None>(baked(t).core.value));
    std::vector<std::uint8_t> out(src.size() / 3 * t.out_channels());
    t.run_u8(src, 3, out, t.out_channels(), 0);
    EXPECT_EQ(out, reference_u8(t, src));
  }
}

// The 8-bit loop of the cores without tables gives every pixel the codes of its own evaluation,
// through runs of one colour (whose alpha changes), single pixels between them and in place.
TEST(TransformRun, EvaluatedEightBitRunsGiveEachPixelItsCodes) {
  const Transform transforms[] = {
      make(Builtin::Srgb, Builtin::SGray),       make(Builtin::SGray, Builtin::Srgb),
      make(Builtin::SGray, Builtin::CoatedCmyk), make(Builtin::Srgb, Builtin::LabD50),
      make(Builtin::LabD50, Builtin::Srgb),      make(Builtin::GrayGamma22, Builtin::SGray)};
  for (const Transform& t : transforms) {
    const std::size_t in = t.in_channels(), out = t.out_channels();
    const auto* grid = std::get_if<Core::Clut>(&baked(t).core.value);
    ASSERT_TRUE(std::holds_alternative<Core::None>(baked(t).core.value) ||
                (grid && grid->clut.inputs() <= 2));
    // Pixels of the colour plus an alpha: runs of 1 to 6 of one colour, each pixel's alpha its own;
    // each colour differs from the one before it in one channel, the channels taken in turn.
    const std::size_t ss = in + 1, ds = out + 1;
    std::vector<std::uint8_t> src;
    const auto changes = noise(64, 5);
    std::array<std::uint8_t, 16> colour{};
    for (std::size_t k = 0, a = 0; k < 64; ++k) {
      colour[k % in] = std::uint8_t(colour[k % in] + 1 + changes[k] % 255);
      for (std::size_t r = 0; r <= k % 6; ++r, ++a) {
        src.insert(src.end(), colour.begin(), colour.begin() + std::ptrdiff_t(in));
        src.push_back(std::uint8_t(a * 37));
      }
    }
    const std::size_t n = src.size() / ss;
    std::vector<std::uint8_t> want(n * ds);
    for (std::size_t p = 0; p < n; ++p) {
      std::array<float, 16> x{}, res{};
      for (std::size_t i = 0; i < in; ++i) x[i] = static_cast<float>(src[p * ss + i]) / 255.0f;
      t.eval_fast(x, res);
      for (std::size_t c = 0; c < out; ++c) want[p * ds + c] = code8(res[c]);
      want[p * ds + out] = src[p * ss + in];
    }
    std::vector<std::uint8_t> got(n * ds, 99);
    t.run_u8(src, ss, got, ds, 1);
    EXPECT_EQ(got, want) << "from " << in << " to " << out << " channels";
    if (ss == ds) {
      std::vector<std::uint8_t> same = src;
      t.run_u8(same, ss, same, ds, 1);
      EXPECT_EQ(same, want) << "in place, " << in << " channels";
    }
  }
}

TEST(TransformRun, SixteenBitLoopMatchesItsDefinition) {
  const Transform transforms[] = {make(Builtin::Srgb, Builtin::Rec2020), make(Builtin::ProPhotoCompat, Builtin::Srgb),
                                  make(Builtin::Srgb, Builtin::CoatedCmyk)};
  std::vector<std::uint16_t> src;
  std::mt19937 rng(17);
  for (int i = 0; i < 3 * 50001; ++i) src.push_back(static_cast<std::uint16_t>(rng()));
  for (std::uint16_t v : {0, 1, 65534, 65535}) src.insert(src.end(), {v, v, v});
  for (const Transform& t : transforms) {
    const std::size_t n = src.size() / 3;
    std::vector<std::uint16_t> out(n * t.out_channels()), expected(out.size());
    t.run_u16(src, 3, out, t.out_channels(), 0);
    for (std::size_t p = 0; p < n; ++p) {
      std::array<float, 16> in{}, res{};
      for (std::size_t i = 0; i < 3; ++i) in[i] = static_cast<float>(src[p * 3 + i]) / 65535.0f;
      t.eval_fast(in, res);
      for (std::size_t c = 0; c < t.out_channels(); ++c) {
        const float v = std::clamp(res[c], 0.0f, 1.0f);
        expected[p * t.out_channels() + c] =
            static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(v * 65535.0f + 0.5f)));
      }
    }
    EXPECT_EQ(out, expected);
  }
}

// With an alpha sample after the colour: the colour as without it, the alpha copied unchanged.
TEST(TransformRun, SixteenBitLoopCarriesTheExtraSample) {
  const Transform transforms[] = {make(Builtin::Srgb, Builtin::CoatedCmyk),
                                  make(Builtin::Srgb, Builtin::Rec2020)};
  std::mt19937 rng(23);
  std::vector<std::uint16_t> src(4 * 3001);
  for (auto& v : src) v = static_cast<std::uint16_t>(rng());
  for (const Transform& t : transforms) {
    const std::size_t n = src.size() / 4, no = t.out_channels();
    std::vector<std::uint16_t> colour(n * 3), plain(n * no), with(n * (no + 1));
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t i = 0; i < 3; ++i) colour[p * 3 + i] = src[p * 4 + i];
    t.run_u16(colour, 3, plain, no, 0);
    t.run_u16(src, 4, with, no + 1, 1);
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t c = 0; c < no; ++c) ASSERT_EQ(with[p * (no + 1) + c], plain[p * no + c]);
      ASSERT_EQ(with[p * (no + 1) + no], src[p * 4 + 3]);
    }
  }
}

TEST(TransformRun, FloatPathExactOrFast) {
  // sRGB to linear sRGB: the exact pipeline extends beyond 1, the 8-bit path uses the tables.
  const Transform exact = make(Builtin::Srgb, Builtin::LinearSrgb);
  ASSERT_TRUE(exact.options().exact_float);
  std::array<float, 3> in{1.2f, 0.5f, -0.1f}, out{};
  exact.run_f32(in, 3, out, 3, 0);
  EXPECT_GT(out[0], 1.0f);
  EXPECT_LT(out[2], 0.0f);
  std::array<float, 3> reference{};
  exact.pipeline().eval(in, reference);
  EXPECT_EQ(out, reference);

  // Without exact_float a Shaper core without output tables extends its tables unclamped.
  Pipeline curves{{Stage::Curves{{curve::Curve::gamma(2.0), curve::Curve::gamma(2.0),
                                  curve::Curve::gamma(2.0)}}},
                  3,
                  3};
  const Transform fast = Transform::from_pipeline(curves, Options{});
  ASSERT_FALSE(baked(fast).output_tables);
  fast.run_f32(in, 3, out, 3, 0);
  // 1.2 extends the last segment of x^2 (slope 2 at 1): 1 + 0.2 * 2.
  EXPECT_NEAR(out[0], 1.4f, 0.001f);
  EXPECT_LT(out[2], 0.0f);
  EXPECT_NEAR(out[1], 0.25f, 1e-6f);

  // A Clut core clamps its inputs first.
  const Transform grid = make(Builtin::Srgb, Builtin::CoatedCmyk);
  std::array<float, 4> a{}, b{};
  grid.eval_fast(std::array<float, 3>{1.5f, 0.0f, -2.0f}, a);
  grid.eval_fast(std::array<float, 3>{1.0f, 0.0f, 0.0f}, b);
  EXPECT_EQ(a, b);
}

TEST(TransformRun, FourInputGridOnNodeUsesOneStep) {
  const Transform t = make(Builtin::CoatedCmyk, Builtin::Srgb);
  const auto& g = std::get<Core::Clut>(baked(t).core.value).clut;
  // Byte 255 lands on the last cell with fraction 1 (17 points: 255/255*16 = 16 -> idx 15).
  EXPECT_EQ(baked(t).grid_index8[0][255].offset, 15 * g.strides()[0]);
  EXPECT_EQ(baked(t).grid_index8[0][255].fraction, 1.0f);
  EXPECT_EQ(baked(t).grid_index8[0][0].fraction, 0.0f);
  // C = 0 (fraction 0) and C = 255: both agree with the float evaluation.
  for (std::uint8_t c : {std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{128}}) {
    std::array<std::uint8_t, 4> in{c, 40, 200, 90};
    std::array<std::uint8_t, 3> out{};
    t.run_u8(in, 4, out, 3, 0);
    std::array<float, 3> f{};
    t.eval_fast(std::array<float, 4>{c / 255.0f, 40 / 255.0f, 200 / 255.0f, 90 / 255.0f}, f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], f[k] * 255.0f, 0.51f);
  }
}

TEST(TransformRun, ShortDestinationAndPartialPixels) {
  const Transform t = make(Builtin::Srgb, Builtin::DisplayP3);
  const auto src = noise(30, 5);  // ten pixels
  std::vector<std::uint8_t> dst(3 * 4 + 2, 0xAB);  // four pixels and two spare bytes
  t.convert_u8(src, 3, dst, 3, false);
  std::vector<std::uint8_t> ref(12);
  t.run_u8(std::span(src).first(12), 3, ref, 3, 0);
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), dst.begin()));
  EXPECT_EQ(dst[12], 0xAB);
  EXPECT_EQ(dst[13], 0xAB);
}

TEST(TransformRun, ExtraChannels) {
  const Transform t = make(Builtin::Srgb, Builtin::CoatedCmyk);
  const std::vector<std::uint8_t> rgba{10, 200, 30, 77, 250, 250, 250, 13};
  std::vector<std::uint8_t> copied(10, 99), kept(10, 99);
  t.convert_u8(rgba, 4, copied, 5, true);
  t.convert_u8(rgba, 4, kept, 5, false);
  EXPECT_EQ(copied[4], 77);
  EXPECT_EQ(copied[9], 13);
  EXPECT_EQ(kept[4], 99);
  EXPECT_EQ(kept[9], 99);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(copied[i], kept[i]);
}

TEST(TransformRun, ExtraChannelsOfEveryPixelOfGroupsAndTails) {
  // Eleven pixels: whole groups of four and eight for the vector loops and a tail; every extra
  // sample is carried with `copy_extra` and kept without it, and the colours do not change.
  struct Case {
    Builtin from, to;
    std::size_t ss, ds;
  };
  const Case cases[] = {{Builtin::Srgb, Builtin::CoatedCmyk, 4, 5},
                        {Builtin::Srgb, Builtin::CoatedCmyk, 5, 6},
                        {Builtin::Srgb, Builtin::DisplayP3, 4, 4},
                        {Builtin::Srgb, Builtin::DisplayP3, 5, 5}};
  for (const Case& c : cases) {
    const Transform t = make(c.from, c.to);
    const std::size_t pixels = 11, in = t.in_channels(), out = t.out_channels();
    const auto src = noise(pixels * c.ss, static_cast<unsigned>(c.ss * 10 + c.ds));
    std::vector<std::uint8_t> copied(pixels * c.ds, 99), kept(pixels * c.ds, 99);
    t.run_u8(src, c.ss, copied, c.ds, std::min(c.ss - in, c.ds - out));
    t.run_u8(src, c.ss, kept, c.ds, 0);
    for (std::size_t p = 0; p < pixels; ++p) {
      for (std::size_t k = 0; k < c.ds - out; ++k) {
        const std::uint8_t want = k < c.ss - in ? src[p * c.ss + in + k] : 99;
        EXPECT_EQ(copied[p * c.ds + out + k], want) << "pixel " << p << ", extra " << k << ", strides " << c.ss << " and " << c.ds;
        EXPECT_EQ(kept[p * c.ds + out + k], 99);
      }
      for (std::size_t k = 0; k < out; ++k) EXPECT_EQ(copied[p * c.ds + k], kept[p * c.ds + k]);
    }
  }
}

TEST(TransformRun, InPlace) {
  const Transform t = make(Builtin::Srgb, Builtin::DisplayP3);
  std::vector<float> buf{0.2f, 0.4f, 0.6f, 0.9f, 1.0f, 0.0f, 0.5f, 0.25f, 0.7f, 0.7f};
  const std::vector<float> before = buf;
  t.apply(buf, 4);
  std::array<float, 3> expected{};
  t.pipeline().eval(std::span(before).first(3), expected);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(buf[k], expected[k]);
  EXPECT_EQ(buf[3], 0.9f);
  EXPECT_EQ(buf[7], 0.25f);
  EXPECT_EQ(buf[8], 0.7f);  // trailing partial pixel untouched
  EXPECT_EQ(buf[9], 0.7f);
}

TEST(TransformRun, BrokenPreconditionsPanic) {
  const Transform t = make(Builtin::Srgb, Builtin::CoatedCmyk);
  std::vector<std::uint8_t> a(64), b(64);
  std::vector<float> f(64);
  const auto message = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const corvanthel_base::Panic& p) {
      return p.what();
    }
    return "";
  };
  EXPECT_EQ(message([&] { t.convert_u8(a, 2, b, 4, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.convert_u8(a, 3, b, 3, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.convert_f32(f, 0, f, 4, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.apply(f, 3); }), "stride too small");
  EXPECT_EQ(message([&] { t.run_u8(a, 0, b, 4, 0); }), "chunk size must be non-zero");
}

// Large buffers run in units on the pool; the result does not depend on the thread count.
TEST(TransformRun, ResultsIndependentOfThreads) {
  const std::pair<Builtin, Builtin> pairs[] = {{Builtin::Srgb, Builtin::DisplayP3},
                                               {Builtin::Srgb, Builtin::CoatedCmyk},
                                               {Builtin::CoatedCmyk, Builtin::Srgb}};
  for (const auto& [s, d] : pairs) {
    const Transform t = make(s, d);
    for (std::size_t pixels : {16383u, 16384u, 20000u}) {
      const auto src = noise(pixels * t.in_channels(), static_cast<unsigned>(pixels));
      std::vector<std::uint8_t> serial(pixels * t.out_channels()), one(serial.size()), many(serial.size());
      t.run_u8(src, t.in_channels(), serial, t.out_channels(), 0);
      tbb::task_arena(1).execute([&] { t.convert_u8(src, t.in_channels(), one, t.out_channels(), false); });
      tbb::task_arena(4).execute([&] { t.convert_u8(src, t.in_channels(), many, t.out_channels(), false); });
      EXPECT_EQ(serial, one);
      EXPECT_EQ(serial, many);

      std::vector<float> fs(src.size()), fd1(serial.size()), fd4(serial.size());
      for (std::size_t i = 0; i < src.size(); ++i) fs[i] = src[i] / 255.0f;
      tbb::task_arena(1).execute([&] { t.convert_f32(fs, t.in_channels(), fd1, t.out_channels(), false); });
      tbb::task_arena(4).execute([&] { t.convert_f32(fs, t.in_channels(), fd4, t.out_channels(), false); });
      EXPECT_EQ(fd1, fd4);
    }
  }
  // In place on a large buffer equals the serial evaluation.
  const Transform t = make(Builtin::Srgb, Builtin::Rec2020);
  std::vector<float> buf(20000 * 3);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<float>(i % 997) / 996.0f;
  std::vector<float> ref(buf.size());
  t.run_f32(buf, 3, ref, 3, 0);
  tbb::task_arena(4).execute([&] { t.apply(buf, 3); });
  EXPECT_EQ(buf, ref);
}

TEST(TransformRun, ManyByteJobs) {
  const Transform t = make(Builtin::Srgb, Builtin::CoatedCmyk);
  const auto src8 = noise(300, 9);
  std::vector<std::uint16_t> src16(src8.size());
  std::vector<float> srcf(src8.size());
  for (std::size_t i = 0; i < src8.size(); ++i) {
    src16[i] = static_cast<std::uint16_t>(src8[i] * 257);
    srcf[i] = src8[i] / 255.0f;
  }
  std::vector<std::uint8_t> out8(400), ref8(400);
  std::vector<std::uint16_t> out16(400, 5), ref16(400, 5);
  std::vector<float> outf(400), reff(400);
  std::vector<std::uint8_t> b16(800), bf(1600);
  std::memcpy(b16.data(), out16.data(), 800);
  const auto bytes = [](const auto& v) {
    return std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(v[0]));
  };
  t.convert_bytes_many(SampleKind::U8, {{src8, out8}}, 3, 4, false);
  t.convert_bytes_many(SampleKind::U16, {{bytes(src16), b16}}, 3, 4, false);
  t.convert_bytes_many(SampleKind::F32, {{bytes(srcf), bf}}, 3, 4, false);
  t.run_u8(src8, 3, ref8, 4, 0);
  t.run_u16(src16, 3, ref16, 4, 0);
  t.run_f32(srcf, 3, reff, 4, 0);
  std::memcpy(out16.data(), b16.data(), 800);
  std::memcpy(outf.data(), bf.data(), 1600);
  EXPECT_EQ(out8, ref8);
  EXPECT_EQ(out16, ref16);
  EXPECT_EQ(outf, reff);
}

// Byte jobs go through buffers each thread keeps from job to job. A job whose run sets only part
// of its destination (no extra samples copied into a wider stride, or more destination pixels
// than source ones) keeps the rest as it was, whatever the job before it on that thread left in
// the buffer; one whose run sets every sample gives the run's values. The jobs of each row run
// in that order on one thread, the first setting every sample of a larger destination.
TEST(TransformRun, ByteJobsKeepWhatTheirRunDoesNotSet) {
  const Transform t = make(Builtin::Srgb, Builtin::Rec2020);
  struct Job {
    std::size_t src_pixels, dst_pixels, ss, ds;
    bool copy_extra;
  };
  const Job first{40, 40, 4, 4, true};
  const Job rows[] = {
      {16, 16, 4, 4, false},  // the fourth sample of each pixel is not set
      {16, 16, 4, 5, true},   // one extra sample copied, the fifth left
      {10, 16, 4, 4, true},   // six destination pixels past the source's
      {16, 16, 4, 4, true},   // every sample set
      {16, 16, 3, 3, false},  // every sample set, no extra ones
  };
  const auto run_pair = [&](SampleKind kind, const auto& sample, auto tag) {
    using T = decltype(tag);
    for (const Job& job : rows) {
      const auto bytes_of = [](auto& v) {
        return std::span(reinterpret_cast<std::uint8_t*>(v.data()), v.size() * sizeof(T));
      };
      std::vector<T> src0(first.src_pixels * first.ss), dst0(first.dst_pixels * first.ds);
      std::vector<T> src(job.src_pixels * job.ss), dst(job.dst_pixels * job.ds);
      for (std::size_t i = 0; i < src0.size(); ++i) src0[i] = sample(i * 7 + 3);
      for (std::size_t i = 0; i < src.size(); ++i) src[i] = sample(i * 13 + 1);
      for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = sample(i * 5 + 2);
      // The run straight into (a copy of) the destination leaves what it does not set.
      std::vector<T> want = dst;
      const std::size_t extra =
          job.copy_extra ? std::min(job.ds - t.out_channels(), job.ss - t.in_channels()) : 0;
      if constexpr (std::is_same_v<T, float>)
        t.run_f32(src, job.ss, want, job.ds, extra);
      else
        t.run_u16(src, job.ss, want, job.ds, extra);
      tbb::task_arena(1).execute([&] {
        t.convert_bytes_many(kind, {{bytes_of(src0), bytes_of(dst0)}}, first.ss, first.ds,
                             first.copy_extra);
        t.convert_bytes_many(kind, {{bytes_of(src), bytes_of(dst)}}, job.ss, job.ds,
                             job.copy_extra);
      });
      EXPECT_EQ(dst, want) << job.src_pixels << " to " << job.dst_pixels << " pixels, strides "
                           << job.ss << " and " << job.ds << (job.copy_extra ? ", extra" : "");
    }
  };
  run_pair(
      SampleKind::U16, [](std::size_t i) { return std::uint16_t(i * 2654435761u >> 16); },
      std::uint16_t{});
  run_pair(
      SampleKind::F32, [](std::size_t i) { return float(i % 1009) / 1008.0f; }, float{});
}

}  // namespace
}  // namespace corvanthel_cms::transform
