/*
 * Checks that splitting work across threads neither skips nor repeats data, and that it leaves the
 * results of the selection and matting filters unchanged to the last bit. The row splitter is
 * tested directly on small buffers. The filters then share one set of inputs, built from a fixed
 * seed and only read afterwards, and each runs on one and on eight threads before its two outputs
 * are compared byte by byte.
 */
#include "corvanthel_algo/photo_util.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

#include "corvanthel_algo/livewire.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/selection.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo {
namespace photo_util_test {
namespace {

using test_support::on_one_and_eight;

TEST(ParRowsTest, RowsCoverTheBufferOnce) {
  const struct {
    // Ten values in rows of 3 make four calls, the last with one value. A row length of 0 acts as
    // 1, an empty buffer makes no call, and a row longer than the buffer is cut to its 7 values.
    std::size_t size, row_len, rows, last;
  } cases[] = {{10, 3, 4, 1}, {9, 3, 3, 3}, {5, 0, 5, 1}, {0, 4, 0, 0}, {7, 100, 1, 7}};
  for (const auto& c : cases) {
    std::vector<float> buffer(c.size, 0.0f);
    // The callback may run on several threads at once, so the counters are atomic; the buffer
    // needs no lock because rows do not overlap.
    std::atomic<std::size_t> calls = 0, last_len = 0;
    photo_util::par_rows(buffer, c.row_len, [&](std::size_t row, std::span<float> values) {
      ++calls;
      // Adding instead of assigning exposes a value visited twice: with rows of 3, index 4 must
      // end as exactly 2.
      for (float& v : values) v += static_cast<float>(row + 1);
      if (row + 1 == c.rows) last_len = values.size();
    });
    EXPECT_EQ(calls, c.rows) << c.size << "/" << c.row_len;
    EXPECT_EQ(last_len, c.last) << c.size << "/" << c.row_len;
    const std::size_t len = std::max<std::size_t>(c.row_len, 1);
    for (std::size_t i = 0; i < c.size; ++i) EXPECT_EQ(buffer[i], static_cast<float>(i / len + 1));
  }
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  // Comparing bytes is stricter than comparing floats, as 0 and -0 differ. Empty vectors skip
  // memcmp because their data pointer may be null.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(ThreadCountTest, IdenticalBytesOnOneAndEightThreads) {
  std::mt19937 rng(21);
  const std::size_t w = 700, h = 300;
  std::vector<float> mask(w * h, 0.0f);
  for (std::size_t y = 40; y < 260; ++y)
    for (std::size_t x = 90; x < 610; ++x) mask[y * w + x] = rng() % 9 == 0 ? 0.4f : 1.0f;
  // Shifted off the origin but still w by h, so it matches the buffers' size.
  const corvanthel_geom::Rect rect{-20, 5, int(w) - 20, int(h) + 5};
  std::vector<std::array<std::uint8_t, 4>> px(w * h);
  for (auto& p : px) p = {std::uint8_t(rng() % 4 * 60), 0, std::uint8_t(rng() % 2 * 200), 255};
  segment::RgbImage guide{std::vector<segment::Rgb>(w * h), w, h};
  for (auto& p : guide.pixels)
    p = {float(rng() % 256) / 255, float(rng() % 256) / 255, float(rng() % 256) / 255};

  const auto check = [](const char* name, auto&& f) {
    const auto [one, eight] = on_one_and_eight(f);
    EXPECT_TRUE(same_bytes(one, eight)) << name;
  };
  check("feather taps", [&] { return selection::feather(mask, w, h, 6.0f); });
  check("feather cosine", [&] { return selection::feather(mask, w, h, 60.0f); });
  check("smooth", [&] { return selection::smooth(mask, w, h, 5.0f); });
  check("expand", [&] { return selection::expand(mask, w, h, 7.5f); });
  check("coverage",
        [&] { return selection::to_coverage8(rect, [&](std::size_t i) { return mask[i]; }); });
  check("surface read",
        [&] { return selection::mask_from_surface(selection::mask_to_surface(mask, rect), rect); });
  check("wand", [&] {
    // No region becomes an empty vector, so finding one on only one of the two runs shows as a
    // size mismatch.
    const auto r = selection::wand_region(px, rect, 100, 100, false, true, 30.0f);
    return r ? r->data : std::vector<std::uint8_t>{};
  });
  check("box mean", [&] { return matting::box_mean(mask, w, h, 9); });
  check("gaussian", [&] { return matting::gaussian_blur(mask, w, h, 3.0f); });
  check("guided", [&] { return matting::guided_filter_color(guide, mask, 8, 1e-4f); });
  check("morph", [&] { return matting::morph(mask, w, h, 5, false); });
}

}  // namespace
}  // namespace photo_util_test
}  // namespace corvanthel_algo
