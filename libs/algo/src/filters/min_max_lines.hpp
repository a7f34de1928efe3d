// The sliding-window extremes of lines of samples that Maximum and Minimum are built on, as
// templates over a `Lanes` type whose `extreme<Max>(dst, x, y, n)` gives the extreme of two lines
// of n samples (y where it beats x, else x). other.cpp instantiates them with the build's own
// instructions and min_max_lines_avx2.cpp with AVX2; each unit's lanes type lives in its
// anonymous namespace, so that no instantiation is shared between units compiled for different
// processors. Nothing here but templates: an inline function would be such a shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::other::detail {

// The level the 8-bit square extreme runs at: the best this processor has, which tests lower to
// run every level. Every level gives the same codes.
corvanthel_base::simd::LevelSwitch& code_levels();

// The extremes of windows of w lines over n lines of `width` samples: output line i (n − w + 1
// of them) is the extreme of lines i .. i + w − 1, sample by sample, the backward extremes of each
// block of w lines combined with the forward extreme from the next block's start. `line(j)` points
// at line j; output line i is written where `into(i)` points, and `done(i)` follows. `back` holds
// w lines and `forward` one: only the backward extremes of the block that holds line i are kept,
// so that they stay in the cache.
template <typename Lanes, bool Max, typename T, typename Line, typename Into, typename Done>
void window_lines(Line line, std::size_t n, std::size_t width, std::size_t w, T* back, T* forward,
                  Into into, Done done) {
  const std::size_t bytes = width * sizeof(T);
  if (w < 2) {
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(into(i), line(i), bytes);
      done(i);
    }
    return;
  }
  if (n < w) return;
  std::memcpy(forward, line(0), bytes);
  for (std::size_t j = 1; j + 1 < w; ++j)
    Lanes::template extreme<Max>(forward, forward, line(j), width);
  // `phase` is (i + w − 1) mod w, the place in its block of the line the forward extreme adds.
  for (std::size_t i = 0, phase = w - 1; i + w <= n; ++i) {
    if (i % w == 0) {
      // The backward extremes run from the end of the block to its start.
      const std::size_t end = i + w < n ? i + w : n, last = end - 1 - i;
      std::memcpy(back + last * width, line(end - 1), bytes);
      for (std::size_t k = last; k > 0; --k)
        Lanes::template extreme<Max>(back + (k - 1) * width, back + k * width, line(i + k - 1),
                                     width);
    }
    const T* vj = line(i + w - 1);
    if (phase == 0)
      std::memcpy(forward, vj, bytes);
    else
      Lanes::template extreme<Max>(forward, forward, vj, width);
    Lanes::template extreme<Max>(into(i), back + (i % w) * width, forward, width);
    done(i);
    phase = phase + 1 == w ? 0 : phase + 1;
  }
}

// The square extreme of window `win` (odd, at least 3) of 8-bit codes, `ch` a pixel, into `out`
// (th rows of tw pixels one after the other), from the image rows at `first` (`stride` codes
// apart), the first of which starts (win − 1) / 2 pixels left of and above the tile. Each row of
// column extremes goes at once through windows that double in width along the row, one
// comparison a code a step, and ends with two windows that overlap: no code moves across lanes,
// and the row is still in the cache. `back` holds win rows of the grown width
// (tw + win − 1) × ch, `forward` and `row` one each.
template <typename Lanes, bool Max>
void square_code_rows(const std::uint8_t* first, std::size_t stride, std::size_t ch, std::size_t tw,
                      std::size_t th, std::size_t win, std::uint8_t* back, std::uint8_t* forward,
                      std::uint8_t* row, std::uint8_t* out) {
  const std::size_t grown = (tw + win - 1) * ch;
  window_lines<Lanes, Max>([&](std::size_t j) { return first + j * stride; }, th + win - 1, grown,
                           win, back, forward, [&](std::size_t) { return row; },
                           [&](std::size_t y) {
                             std::size_t len = grown, span = 1;
                             // row[i] is the extreme of `span` pixels from pixel i on.
                             for (; span * 2 < win; span *= 2) {
                               len -= span * ch;
                               Lanes::template extreme<Max>(row, row, row + span * ch, len);
                             }
                             Lanes::template extreme<Max>(out + y * tw * ch, row,
                                                          row + (win - span) * ch, tw * ch);
                           });
}

// `square_code_rows` with AVX2, for processors that have it.
void square_code_rows_avx2(bool maximum, const std::uint8_t* first, std::size_t stride,
                           std::size_t ch, std::size_t tw, std::size_t th, std::size_t win,
                           std::uint8_t* back, std::uint8_t* forward, std::uint8_t* row,
                           std::uint8_t* out);

}  // namespace corvanthel_algo::other::detail
