// The Sketch pattern effects: Graphic Pen, Halftone Pattern and Water Paper.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "artistic_rows.hpp"
#include "artistic_sketch_paint.hpp"
#include "corvanthel_algo/artistic_sketch.hpp"
#include "corvanthel_algo/artistic_texture.hpp"

namespace corvanthel_algo::artistic_fx::sketch::pattern {

namespace {

using artistic::GalleryEffect;
using px8::Field;
using px8::Img;
using px8::Plane;

// The rounded-up mean ⌈(R + G + B) / 3⌉ of a pixel.
std::uint8_t pen_grey(const std::uint8_t* px) {
  return std::uint8_t((px[0] + px[1] + px[2] + 2) / 3);
}

// g / 255 in single precision for every byte g.
constexpr std::array<float, 256> kPenGrey = [] {
  std::array<float, 256> t{};
  for (std::size_t g = 0; g < 256; ++g) t[g] = float(g) / 255.0f;
  return t;
}();

// The state a pen stroke carries from pixel to pixel and line to line.
struct Pen {
  bool has_previous = false;
  float previous = 0.0f;
  std::int64_t run = 0;
  std::uint8_t ink = 255;
};

// For the draws whose mixes are given: R = ⌊u³ × 1.3 × strokes⌋ of the first `runs` (u the draw,
// mix / 2^32; strokes at most 153, so R is below 200) and whether u > 0.1 for all `flags` of
// them, four or eight at a time, each value as the pixel-by-pixel walk works it out.
__attribute__((target_clones("avx2", "default"))) void pen_tables(const std::uint32_t* mixes,
                                                                  std::size_t runs,
                                                                  std::size_t flags, double strokes,
                                                                  std::uint8_t* run,
                                                                  std::uint8_t* high) {
  using VU = std::uint32_t __attribute__((vector_size(16)));
  using VI = std::int32_t __attribute__((vector_size(16)));
  using VD = double __attribute__((vector_size(32)));
  std::size_t i = 0;
  for (; i + 4 <= runs; i += 4) {
    VU m;
    std::memcpy(&m, mixes + i, sizeof m);
    const VD u = __builtin_convertvector(m, VD) / 4294967296.0;
    const VI r = __builtin_convertvector((u * u * u) * 1.3 * strokes, VI);
    for (std::size_t l = 0; l < 4; ++l) run[i + l] = std::uint8_t(r[l]);
  }
  for (; i < runs; ++i) {
    const double u = double(mixes[i]) / 4294967296.0;
    run[i] = std::uint8_t(static_cast<std::int64_t>((u * u * u) * 1.3 * strokes));
  }
  // u > 0.1 exactly where the mix exceeds 429496729.
  static_assert(429496729.0 / 4294967296.0 <= 0.1 && 429496730.0 / 4294967296.0 > 0.1);
  for (std::size_t j = 0; j < flags; ++j) high[j] = mixes[j] > 429496729u ? 1 : 0;
}

// How many draws the pen strokes make before each line (pixels in drawing order, lines from
// `starts`), stroke by stroke instead of pixel by pixel. A pixel that starts a stroke draws three
// numbers, the third giving the stroke's run R; each further pixel draws one, and the stroke ends
// after R of them, after one whose draw is at most 0.1, or where the grey steps by more than
// 0.0625 from the pixel drawn before, whichever comes first; a line ends every stroke. So a
// stroke starting at draw d covers min(R + 1, m + 2, e) pixels, m being the run of draws above
// 0.1 from d + 3 and e the pixels to the next step of grey: tables of R and m for every draw,
// made on the pool a window at a time, and of e for every pixel leave one short step a stroke
// on the calling thread. Runs stay below 200, so no count is cut short by its byte.
std::vector<std::uint64_t> pen_line_starts(const Plane& grey, const Plane& decided,
                                           const std::vector<std::size_t>& starts, double strokes,
                                           const texture::Noise& noise) {
  const std::size_t lines = starts.size() - 1;
  // Per line, its pixels not decided, in order, each holding the distance to the next step of
  // grey or the line's end (capped at 255), and how many there are.
  Plane steps(starts.back());
  std::vector<std::size_t> drawn(lines);
  px8::for_rows(lines, [&](std::size_t l) {
    std::uint8_t* g = steps.data() + starts[l];
    std::size_t count = 0;
    for (std::size_t j = starts[l]; j < starts[l + 1]; ++j)
      if (decided.empty() || decided[j] == 0) g[count++] = grey[j];
    drawn[l] = count;
    std::size_t next = count;
    for (std::size_t i = count; i-- > 0;) {
      const bool step = i > 0 && std::abs(kPenGrey[g[i]] - kPenGrey[g[i - 1]]) > 0.0625f;
      g[i] = std::uint8_t(std::min<std::size_t>(next - i, 255));
      if (step) next = i;
    }
  });
  // The window of draws [base, base + size) after the stream's start, each holding the pixels
  // min(R + 1, m + 2) that a stroke starting there covers when no step of grey cuts it short
  // (R of the draw two on, m counted from the draw three on and capped at 250).
  constexpr std::size_t kPiece = std::size_t(1) << 13, kRunCap = 250;
  // The window holds the draws of the longest line.
  std::size_t longest = 0;
  for (std::size_t l = 0; l < lines; ++l) longest = std::max(longest, drawn[l]);
  const std::size_t kWindow = std::max(std::size_t(1) << 18, 3 * longest + 4);
  Plane cover(kWindow);
  std::uint64_t base = 0, size = 0;
  const auto fill = [&](std::uint64_t from) {
    // Kept draws move to the front; the rest are made in pieces, each piece drawing on past its
    // end far enough to count its last runs.
    const std::uint64_t keep = from < base + size ? base + size - from : 0;
    std::copy_n(cover.data() + (from - base), keep, cover.data());
    base = from;
    px8::for_rows((kWindow - keep + kPiece - 1) / kPiece, [&](std::size_t p) {
      const std::size_t first = keep + p * kPiece, last = std::min(kWindow, first + kPiece);
      const std::size_t len = last - first;
      texture::Noise at = noise;
      at.skip(base + first);
      std::array<std::uint32_t, kPiece + 3 + kRunCap> mixed;
      std::array<std::uint8_t, kPiece + 3 + kRunCap> high;
      std::array<std::uint8_t, kPiece + 3> run;
      const std::size_t drawn_here = len + 3 + kRunCap;
      at.mixes(mixed.data(), drawn_here);
      pen_tables(mixed.data(), len + 3, drawn_here, strokes, run.data(), high.data());
      // From the last draw back: m, the run of draws above 0.1 from draw i, and the cover of the
      // stroke starting three draws before.
      std::size_t m = 0;
      for (std::size_t i = drawn_here; i-- > 3;) {
        m = high[i] != 0 ? std::min(m + 1, kRunCap) : 0;
        if (i - 3 < len)
          cover[first + i - 3] = std::uint8_t(std::min<std::size_t>(run[i - 1] + 1, m + 2));
      }
    });
    size = kWindow;
  };
  std::vector<std::uint64_t> at_start(lines);
  std::uint64_t d = 0;
  for (std::size_t l = 0; l < lines; ++l) {
    at_start[l] = d;
    const std::size_t count = drawn[l];
    if (count == 0) continue;
    if (d + 3 * std::uint64_t(count) + 4 > base + size) fill(d);
    const std::uint8_t* g = steps.data() + starts[l];
    std::size_t i = 0;
    while (true) {
      const std::size_t w = std::size_t(d - base);
      const std::size_t span = std::min(cover[w], g[i]);
      if (i + span >= count) {
        d += 3 + (count - i - 1);
        break;
      }
      d += 2 + span;
      i += span;
    }
  }
  return at_start;
}

}  // namespace

Plane transpose(const Plane& plane, std::size_t width, std::size_t height) {
  const std::size_t row = std::max<std::size_t>(width, 1);
  const std::size_t rows = std::min(height, plane.size() / row);
  // Rows the plane lacks come out as zeros.
  Plane out = rows == height ? Plane(width * height) : Plane(width * height, 0);
  px8::for_rows(rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) out[x * height + y] = plane[y * width + x];
  });
  return out;
}

Img graphic_pen(const GalleryEffect& effect, const Img& img) {
  static constexpr std::array<double, 51> kBalance = {
      -1000, 34,  51,  61,  71,  80,  87,  95,  101, 108, 113, 119, 124, 129, 134, 139, 143,
      148,   153, 157, 161, 165, 168, 172, 175, 180, 183, 186, 190, 194, 197, 200, 203, 207,
      210,   213, 216, 218, 222, 225, 228, 230, 233, 236, 239, 241, 244, 247, 250, 252, 255};
  const std::size_t strokes = whole(effect, "strokeLength", 1000);
  const std::size_t b = whole(effect, "lightDarkBalance", 100);
  const double t = b <= 50 ? kBalance[b] / 255 : (255 - kBalance[101 - b]) / 255 + 1;
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  if (n == 0 || img.data.size() < n * 4) return img;
  // Whole-number sums, the same in any order: added up on the pool.
  using Sums = std::pair<std::uint64_t, std::uint64_t>;
  const auto [weighted, weight] = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, n, 16384), Sums{0, 0},
      [&](const tbb::blocked_range<std::size_t>& range, Sums sums) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const std::uint64_t a = img.data[i * 4 + 3];
          sums.first += a * pen_grey(&img.data[i * 4]);
          sums.second += a;
        }
        return sums;
      },
      [](Sums a, const Sums& b) {
        return Sums{a.first + b.first, a.second + b.second};
      });
  // The sums are whole numbers well inside 2^53, so their quotient is the one of sums in doubles.
  const double k = 0.295 - (weight == 0 ? 128.0 : double(weighted) / double(weight)) / 255;
  texture::Noise noise(effect);
  // Speckles, in pixel order, before any stroke: decided as paper.
  Plane speckle;
  if (strokes == 1) {
    speckle = noise.below(n, 1.0 / 255);
  }

  // The lines in drawing order: a start, a step and a length each.
  struct Line {
    std::ptrdiff_t x, y, dx, dy;
    std::size_t length;
  };
  std::vector<Line> lines;
  const std::string dir = effect.choice("strokeDirection");
  const auto sw = std::ptrdiff_t(w), sh = std::ptrdiff_t(h);
  if (dir == "horizontal") {
    for (std::ptrdiff_t y = 0; y < sh; ++y) lines.push_back({0, y, 1, 0, w});
  } else if (dir == "vertical") {
    for (std::ptrdiff_t x = 0; x < sw; ++x) lines.push_back({x, 0, 0, 1, h});
  } else if (dir == "leftDiagonal") {
    for (std::ptrdiff_t x = 0; x < sw; ++x) lines.push_back({x, 0, 1, 1, std::min(w - x, h)});
    for (std::ptrdiff_t y = 1; y < sh; ++y) lines.push_back({0, y, 1, 1, std::min(w, h - y)});
  } else {
    for (std::ptrdiff_t x = sw - 1; x >= 0; --x)
      lines.push_back({x, 0, -1, 1, std::min(std::size_t(x) + 1, h)});
    for (std::ptrdiff_t y = 1; y < sh; ++y) lines.push_back({sw - 1, y, -1, 1, std::min(w, h - y)});
  }
  std::vector<std::size_t> starts(lines.size() + 1, 0);
  for (std::size_t l = 0; l < lines.size(); ++l) starts[l + 1] = starts[l] + lines[l].length;
  const auto pixel = [&](const Line& line, std::size_t j) {
    return std::size_t(line.y + std::ptrdiff_t(j) * line.dy) * w +
           std::size_t(line.x + std::ptrdiff_t(j) * line.dx);
  };
  // Grey and speckles gathered into drawing order on the pool, so that the strokes, which carry
  // their state from pixel to pixel, walk memory in order. The gathers and the scatter of the
  // ink take 64 neighbouring lines 64 pixels at a time: their pixels lie in a small patch of the
  // image, which a whole line at a time would cross.
  constexpr std::size_t kBlock = 64;
  const auto blocked = [&](const auto& body) {
    px8::for_rows((lines.size() + kBlock - 1) / kBlock, [&](std::size_t group) {
      const std::size_t l0 = group * kBlock, l1 = std::min(lines.size(), l0 + kBlock);
      std::size_t longest = 0;
      for (std::size_t l = l0; l < l1; ++l) longest = std::max(longest, lines[l].length);
      for (std::size_t j0 = 0; j0 < longest; j0 += kBlock)
        for (std::size_t l = l0; l < l1; ++l)
          for (std::size_t j = j0; j < std::min(j0 + kBlock, lines[l].length); ++j)
            body(starts[l] + j, pixel(lines[l], j));
    });
  };
  Plane plain(n), grey(n), decided, ink = px8::filled(n, 255);
  px8::for_indices(n, [&](std::size_t i) { plain[i] = pen_grey(&img.data[i * 4]); });
  blocked([&](std::size_t at, std::size_t i) { grey[at] = plain[i]; });
  if (strokes == 1) {
    decided.resize(n);
    blocked([&](std::size_t at, std::size_t i) { decided[at] = speckle[i]; });
  }
  // One line's strokes from the stream `at`: every line starts a new stroke at its first pixel
  // not decided, so a line depends on the lines before it only through where the stream is.
  const auto draw_line = [&](texture::Noise& at, std::size_t l) {
    Pen pen;
    for (std::size_t j = starts[l]; j < starts[l + 1]; ++j) {
      if (!decided.empty() && decided[j] != 0) continue;
      const float v = kPenGrey[grey[j]];
      const double r1 = at.next();
      if (pen.run == 0 || (pen.has_previous && std::abs(pen.previous - v) > 0.0625f)) {
        const double r2 = at.next();
        const double q = (r1 + r2) / 2;
        pen.ink = q / 1.8181818181818181 + 0.44999999999999996 > t - (k + double(v)) ? 255 : 0;
        const double r3 = at.next();
        pen.run = static_cast<std::int64_t>((r3 * r3 * r3) * 1.3 * double(strokes));
      } else {
        pen.run = r1 > 0.1 ? pen.run - 1 : 0;
      }
      ink[j] = pen.ink;
      pen.previous = v;
      pen.has_previous = true;
    }
  };
  // With more than one thread, a first walk finds where the stream is at each line's start,
  // which the lines then draw from side by side; runs are at most 1.3 × 153 < 200 pixels here.
  if (tbb::this_task_arena::max_concurrency() == 1 || strokes > 153) {
    for (std::size_t l = 0; l < lines.size(); ++l) draw_line(noise, l);
  } else {
    const std::vector<std::uint64_t> line_draws =
        pen_line_starts(grey, decided, starts, double(strokes), noise);
    px8::for_rows(lines.size(), [&](std::size_t l) {
      texture::Noise at = noise;
      at.skip(line_draws[l]);
      draw_line(at, l);
    });
  }
  // The mask holds only 0 and 255, which paint as the foreground and the background colour
  // exactly: the pixels take them on the way back from drawing order.
  const std::uint32_t fg = packed(effect.foreground), bg = packed(effect.background);
  const std::array<std::uint8_t, 3> dark = {std::uint8_t(fg), std::uint8_t(fg >> 8),
                                            std::uint8_t(fg >> 16)};
  const std::array<std::uint8_t, 3> light = {std::uint8_t(bg), std::uint8_t(bg >> 8),
                                             std::uint8_t(bg >> 16)};
  Img out = Img::copy(img);
  blocked([&](std::size_t at, std::size_t i) {
    std::copy_n((ink[at] != 0 ? light : dark).data(), 3, &out.data[i * 4]);
  });
  return out;
}

Img halftone(const GalleryEffect& effect, const Img& img) {
  const std::size_t s = whole(effect, "size", 1000);
  const double contrast = effect.get("contrast") / 100.0;
  const double c = std::isnan(contrast) ? 0.0 : std::clamp(contrast, 0.0, 0.5);
  const double p = std::numbers::pi / double(2 * s + 1);
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const double cx = double(w / 2), cy = double(h / 2);
  const std::string type = effect.choice("patternType");
  Field grey(n);
  px8::for_indices(n, [&](std::size_t i) {
    const std::uint8_t* px = &img.data[i * 4];
    grey[i] = float(std::floor((px[0] + px[1] + px[2]) * 0.3333333333333333 + 0.5));
  });
  grey = px8::box_pass_f32(grey, w, h, s);
  const double ds = double(s);
  px8::for_rows(h, [&](std::size_t y) {
    const double e = std::cos(p * (double(y) - ds));
    for (std::size_t x = 0; x < w; ++x) {
      double screen = 0;
      if (type == "line")
        screen = -e;
      else if (type == "circle")
        screen = std::cos(p * std::hypot(double(x) - cx, double(y) - cy));
      else
        screen = -std::cos(p * (double(x) - ds)) * e;
      float& value = grey[y * w + x];
      value = static_cast<float>((screen * 0.3 + 1) * double(value));
    }
  });
  grey = px8::box_pass_f32(grey, w, h, s);
  const double f = type == "line" ? 0.25 : (type == "circle" ? 0.2475 : 0.24);
  Plane tone(n);
  px8::for_indices(n, [&](std::size_t i) { tone[i] = store(std::floor(f * double(grey[i]))); });
  // Each bin a sum of whole numbers below 2^53, the same in any order: counted on the pool.
  using Bins = std::array<std::uint64_t, 256>;
  const Bins counts = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, n, 65536), Bins{},
      [&](const tbb::blocked_range<std::size_t>& range, Bins b) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
          b[tone[i]] += img.data[i * 4 + 3];
        return b;
      },
      [](Bins a, const Bins& b) {
        for (std::size_t v = 0; v < 256; ++v) a[v] += b[v];
        return a;
      });
  std::array<double, 256> bins{};
  for (std::size_t v = 0; v < 256; ++v) bins[v] = double(counts[v]);
  double total = 0;
  for (const double v : bins) total += v;
  const double limit = c * total;
  int lo = 0, hi = 255;
  double sum = 0;
  for (int i = 0; i < 256; ++i)
    if ((sum += bins[std::size_t(i)]) > limit) {
      lo = i;
      break;
    }
  sum = 0;
  for (int i = 255; i >= 0; --i)
    if ((sum += bins[std::size_t(i)]) > limit) {
      hi = i;
      break;
    }
  std::array<std::uint8_t, 256> map{};
  for (int v = 0; v < 256; ++v)
    map[std::size_t(v)] =
        hi > lo ? std::uint8_t(std::round(double(std::clamp(v - lo, 0, hi - lo)) * 255 / (hi - lo)))
                : (v > lo ? 255 : 0);
  px8::for_indices(tone.size(), [&](std::size_t i) { tone[i] = map[tone[i]]; });
  return paint(tone, effect, img);
}

Img water_paper(const GalleryEffect& effect, const Img& img) {
  const std::size_t length = std::max<std::size_t>(whole(effect, "fiberLength", 1000), 1);
  const double rank_a = double(std::max<std::size_t>(1, length / 5));
  const double rank_b = double(std::max<std::size_t>(1, 2 * length / 3));
  const double brightness = effect.get("brightness"), contrast = effect.get("contrast");
  const double d = brightness > 5 ? (100 - brightness) / 100 : 0.95;
  double k = 0.5 / (1 - 0.9995);
  if (contrast != 100) {
    const double q = (std::isnan(contrast) ? 4.0 : std::max(contrast, 4.0)) / 100;
    k = q > 0.5 ? 0.5 / (1 - q) : 2 * q;
  }
  // Offset and slope as 32-bit whole numbers; the curve is worked out in 64 bits, so a gain
  // near the top of the contrast range cannot overflow, and stored values outside the ranges
  // saturate instead of wrapping.
  const auto int32 = [](double x) {
    return std::isnan(x) ? std::int64_t(0)
                         : std::int64_t(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
  };
  const std::int64_t offset = int32(256 * (0.5 - d * k)), slope = int32(256 * k);
  std::array<std::uint8_t, 256> lut{};
  for (std::int64_t i = 0; i < 256; ++i) {
    const std::int64_t v = (256 * offset + slope * i) >> 8;
    lut[std::size_t(i)] = std::uint8_t(std::clamp<std::int64_t>(v, 0, 255));
  }
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  Plane value(n);
  px8::for_indices(n, [&](std::size_t i) {
    value[i] = std::max({img.data[i * 4], img.data[i * 4 + 1], img.data[i * 4 + 2]});
  });
  // Every draw is made here, before any work on the pool.
  const Plane noise = texture::Noise(double(effect.seed_or_default() >> 2)).bytes(n);
  Plane columns(n), rows(n);
  px8::for_rows(h, [&](std::size_t y) {
    const bool inner_row = y >= 2 && y + 3 <= h;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t j = y * w + x;
      const auto fibre = [&](bool gap) {
        const double b = gap ? 255.0 : double(noise[j]);
        return std::uint8_t((b * b + (255 - b) * value[j]) / 255);
      };
      columns[j] = fibre(inner_row && x + 2 < w && (x & 2) != 0);
      rows[j] = fibre(inner_row && (y & 2) != 0 && x >= 2 && x + 2 < w);
    }
  });
  const std::size_t box = length / 2;
  Img soaked = px8::box_mean_rgb(px8::box_mean_rgb(img, box, box), box, box);
  Plane vertical = pattern::transpose(columns, w, h);
  vertical = px8::rank_rect(vertical, h, w, length, 1, rank_a);
  vertical = pattern::transpose(px8::rank_rect(vertical, h, w, length, 3, rank_b), h, w);
  const Plane horizontal =
      px8::rank_rect(px8::rank_rect(rows, w, h, length, 1, rank_a), w, h, length, 3, rank_b);
  px8::to_hsv(soaked);
  px8::for_indices(std::min({vertical.size(), horizontal.size(), n}), [&](std::size_t i) {
    soaked.data[i * 4 + 2] = std::uint8_t((vertical[i] + horizontal[i]) / 2);
  });
  px8::from_hsv(soaked);
  px8::par_px(soaked, [&](std::size_t, std::uint8_t* px) {
    const double m = std::max({px[0], px[1], px[2]});
    const double u = lut[std::size_t(m)];
    for (std::size_t c = 0; c < 3; ++c)
      px[c] = m != 0 && u != 0 ? std::uint8_t(std::min(255.0, std::trunc(px[c] * u / m))) : 0;
  });
  return soaked;
}

}  // namespace corvanthel_algo::artistic_fx::sketch::pattern
