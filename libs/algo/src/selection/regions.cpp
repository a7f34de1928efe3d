// Lasso polygons, magic-wand regions and colour-range weights: the masks that selection
// commands build from points, a clicked colour or sampled colours.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "float_order.hpp"
#include "huge_vector.hpp"

namespace corvanthel_algo::selection {

namespace {

std::size_t extent(std::int32_t lo, std::int32_t hi) {
  return hi > lo ? static_cast<std::size_t>(static_cast<std::int64_t>(hi) - lo) : 0;
}

// Which pixels of a picture lie within t of the seed colour in all four channels: |p − s| ≤ t
// exactly when p − s + t, taken unsigned, is at most 2t. A tolerance of 255 or more takes every
// pixel. `Px` gives the four bytes of the pixel at (column, row) of the picture and, through
// `run`, how many pixels from there on lie one after another in memory; `bits` tests 64 pixels
// of a row at once.
template <class Px>
class Similar {
 public:
  Similar(const Px& pixels, std::array<std::uint8_t, 4> seed, std::int32_t t)
      : pixels_(pixels),
        everything_(t >= 255),
        t_(static_cast<unsigned>(std::clamp(t, 0, 255))),
        span_(2 * t_) {
    for (int c = 0; c < 4; ++c) seed_[c] = seed[c];
#if defined(__SSE2__)
    std::array<std::uint8_t, 4> lo{}, hi{};
    for (int c = 0; c < 4; ++c) {
      lo[c] = static_cast<std::uint8_t>(std::max<int>(0, seed[c] - static_cast<int>(t_)));
      hi[c] = static_cast<std::uint8_t>(std::min<int>(255, seed[c] + static_cast<int>(t_)));
    }
    std::uint32_t packed_lo = 0, packed_hi = 0;
    std::memcpy(&packed_lo, lo.data(), 4);
    std::memcpy(&packed_hi, hi.data(), 4);
    lo_ = _mm_set1_epi32(static_cast<int>(packed_lo));
    hi_ = _mm_set1_epi32(static_cast<int>(packed_hi));
#endif
  }
  // Bit k set when pixel (c + k, r) is similar, for k < n ≤ 64; the bits from n on are clear.
  [[nodiscard, gnu::always_inline]] std::uint64_t bits(std::size_t c, std::size_t n,
                                                       std::size_t r) const {
    if (everything_) return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::uint64_t out = 0;
    for (std::size_t k = 0; k < n;) {
      const auto [p, contiguous] = pixels_.run(c + k, r);
      const std::size_t m = std::min(contiguous, n - k);
      out |= bits_of(p, m) << k;
      k += m;
    }
    return out;
  }

 private:
  [[gnu::always_inline]] bool near(const std::uint8_t* p) const {
    return (static_cast<unsigned>(p[0] + t_ - seed_[0]) <= span_) &
           (static_cast<unsigned>(p[1] + t_ - seed_[1]) <= span_) &
           (static_cast<unsigned>(p[2] + t_ - seed_[2]) <= span_) &
           (static_cast<unsigned>(p[3] + t_ - seed_[3]) <= span_);
  }
  // The bits of the n ≤ 64 pixels from p on.
  [[nodiscard, gnu::always_inline]] std::uint64_t bits_of(const std::uint8_t* p,
                                                          std::size_t n) const {
    std::uint64_t out = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: a byte lies within t of the seed's when it is neither above
    // min(s + t, 255) nor below max(s − t, 0), that is when both saturated differences are zero;
    // the four 32-bit results per vector are packed to one byte per pixel.
    const __m128i zero = _mm_setzero_si128();
    const auto four = [&](const std::uint8_t* q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return _mm_cmpeq_epi32(_mm_or_si128(_mm_subs_epu8(v, hi_), _mm_subs_epu8(lo_, v)), zero);
    };
    for (; k + 16 <= n; k += 16) {
      const std::uint8_t* q = p + k * 4;
      const __m128i lo = _mm_packs_epi32(four(q), four(q + 16));
      const __m128i hi = _mm_packs_epi32(four(q + 32), four(q + 48));
      const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
      out |= std::uint64_t{mask} << k;
    }
#endif
    for (; k < n; ++k) out |= std::uint64_t{near(p + k * 4)} << k;
    return out;
  }

  const Px& pixels_;
  bool everything_;
  unsigned t_, span_;
  unsigned seed_[4];
#if defined(__SSE2__)
  __m128i lo_, hi_;
#endif
};

// The pixels of a row-major 8-bit RGBA picture `width` wide.
struct FlatPixels {
  const std::array<std::uint8_t, 4>* pixels;
  std::size_t width;
  [[gnu::always_inline]] const std::uint8_t* operator()(std::size_t c, std::size_t r) const {
    return pixels[r * width + c].data();
  }
  // The pixel (c, r) and how many pixels follow it in memory, itself included: its row's rest.
  [[nodiscard]] std::pair<const std::uint8_t*, std::size_t> run(std::size_t c,
                                                                std::size_t r) const {
    return {(*this)(c, r), width - c};
  }
};

// The stored bytes of an 8-bit RGB surface with alpha over a rectangle, read where they lie in
// its tiles (their straight RGBA values byte for byte): no picture of the rectangle is made, so a
// region that covers a part of it costs only that part. Absent tiles read as the default pixel.
class TilePixels {
 public:
  TilePixels(const Surface& surface, const Rect& rect)
      : x0_(rect.x0), y0_(rect.y0), tx0_(rect.x0 >> 8), ty0_(rect.y0 >> 8) {
    const std::int32_t tx1 = (rect.x1 - 1) >> 8, ty1 = (rect.y1 - 1) >> 8;
    columns_ = std::size_t(std::int64_t(tx1) - tx0_ + 1);
    tiles_.resize(columns_ * std::size_t(std::int64_t(ty1) - ty0_ + 1));
    const auto& held = surface.tiles();
    for (std::int32_t ty = ty0_; ty <= ty1; ++ty)
      for (std::int32_t tx = tx0_; tx <= tx1; ++tx) {
        const auto it = held.find(corvanthel_geom::TileCoord{tx, ty});
        const std::uint8_t* bytes = nullptr;
        if (it != held.end()) {
          bytes = it->second->data.data();
        } else {
          if (fallback_.empty()) {
            const auto def = surface.default_bytes();
            fallback_.resize(std::size_t(65536) * 4);
            for (std::size_t i = 0; i < fallback_.size(); i += 4)
              std::copy(def.begin(), def.end(), fallback_.begin() + std::ptrdiff_t(i));
          }
          bytes = fallback_.data();
        }
        tiles_[std::size_t(ty - ty0_) * columns_ + std::size_t(tx - tx0_)] = bytes;
      }
  }
  // Whether `surface`'s stored bytes are its straight 8-bit RGBA values.
  static bool fits(const Surface& surface) {
    const auto& f = surface.format();
    return f.mode == corvanthel_color::ColorMode::Rgb && f.alpha &&
           f.sample == corvanthel_color::SampleType::U8 && f.bytes_per_pixel() == 4;
  }
  [[gnu::always_inline]] const std::uint8_t* operator()(std::size_t c, std::size_t r) const {
    const std::int32_t x = static_cast<std::int32_t>(x0_ + static_cast<std::int64_t>(c));
    const std::int32_t y = static_cast<std::int32_t>(y0_ + static_cast<std::int64_t>(r));
    const std::uint8_t* tile =
        tiles_[std::size_t((y >> 8) - ty0_) * columns_ + std::size_t((x >> 8) - tx0_)];
    return tile + ((std::size_t(y & 255) << 8) | std::size_t(x & 255)) * 4;
  }
  // The pixel (c, r) and how many pixels follow it in memory, itself included: up to the end of
  // its tile's row.
  [[nodiscard]] std::pair<const std::uint8_t*, std::size_t> run(std::size_t c,
                                                                std::size_t r) const {
    const auto x = static_cast<std::int32_t>(x0_ + static_cast<std::int64_t>(c));
    return {(*this)(c, r), std::size_t(256 - (x & 255))};
  }

 private:
  std::int32_t x0_, y0_, tx0_, ty0_;
  std::size_t columns_ = 0;
  std::vector<const std::uint8_t*> tiles_;
  std::vector<std::uint8_t> fallback_;
};

// The wand's mark buffer, one bit a pixel (so that clearing it costs an eighth of a byte
// buffer); rows start on whole words, so rows marked in parallel never share a word. A row is
// cleared when it is first written, and reads as unmarked until then: a region that reaches few
// rows of a large picture clears only those.
class Marks {
 public:
  Marks(std::size_t w, std::size_t h)
      : stride_((w + 63) / 64),
        words_(std::make_unique_for_overwrite<std::uint64_t[]>(stride_ * h)),
        cleared_(h, 0) {
    corvanthel_base::advise_huge_pages(words_.get(), stride_ * h * sizeof(std::uint64_t));
  }
  // The words of row r, or null while nothing in it is marked.
  [[nodiscard]] const std::uint64_t* row(std::size_t r) const {
    return cleared_[r] != 0 ? words_.get() + r * stride_ : nullptr;
  }
  // The words of row r for writing, cleared the first time.
  std::uint64_t* writable_row(std::size_t r) {
    std::uint64_t* words = words_.get() + r * stride_;
    if (cleared_[r] == 0) {
      std::fill_n(words, stride_, std::uint64_t{0});
      cleared_[r] = 1;
    }
    return words;
  }
  [[nodiscard]] bool get(std::size_t c, std::size_t r) const {
    const std::uint64_t* words = row(r);
    return words != nullptr && ((words[c / 64] >> (c % 64)) & 1u) != 0;
  }
  // Bytes 0 or 255 for columns c0..c1 − 1 of row r, eight at a time from a table of every
  // byte's eight bits; an empty or full 64 (most of them, inside and outside the region) is one
  // fill.
  void unpack(std::size_t c0, std::size_t c1, std::size_t r, std::uint8_t* out) const {
    const std::uint64_t* words = row(r);
    const std::size_t n = c1 - c0;
    if (words == nullptr) {
      std::memset(out, 0, n);
      return;
    }
    const std::size_t shift = c0 % 64;
    for (std::size_t k = 0, i = c0 / 64; k < n; k += 64, ++i) {
      std::uint64_t bits = words[i] >> shift;
      if (shift != 0 && i + 1 < stride_) bits |= words[i + 1] << (64 - shift);
      const std::size_t m = std::min<std::size_t>(64, n - k);
      if (m == 64 && (bits == 0 || bits == ~std::uint64_t{0})) {
        std::memset(out + k, bits == 0 ? 0 : 255, 64);
        continue;
      }
      std::size_t j = 0;
      for (; j + 8 <= m; j += 8) {
        const std::uint64_t bytes = kByteMasks[(bits >> j) & 255];
        std::memcpy(out + k + j, &bytes, 8);
      }
      for (; j < m; ++j) out[k + j] = static_cast<std::uint8_t>(0u - ((bits >> j) & 1u));
    }
  }
  // Marks columns l..e of row r.
  void set_span(std::size_t l, std::size_t e, std::size_t r) {
    std::uint64_t* words = writable_row(r);
    const std::size_t first = l / 64, last = e / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (l % 64);
    const std::uint64_t tail = (std::uint64_t{2} << (e % 64)) - 1;  // all bits when e % 64 is 63
    if (first == last) {
      words[first] |= head & tail;
      return;
    }
    words[first] |= head;
    for (std::size_t i = first + 1; i < last; ++i) words[i] = ~std::uint64_t{0};
    words[last] |= tail;
  }

 private:
  // Byte k of entry b is 255 where bit k of b is set (in memory order on a little-endian
  // machine, where byte k is the k-th column).
  static constexpr std::array<std::uint64_t, 256> kByteMasks = [] {
    static_assert(std::endian::native == std::endian::little);
    std::array<std::uint64_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b)
      for (std::size_t k = 0; k < 8; ++k)
        if ((b >> k) & 1u) t[b] |= std::uint64_t{255} << (8 * k);
    return t;
  }();

  std::size_t stride_;
  std::unique_ptr<std::uint64_t[]> words_;
  std::vector<std::uint8_t> cleared_;
};

}  // namespace

std::vector<float> polygon(std::span<const std::array<float, 2>> points, const Rect& rect,
                           bool anti_alias) {
  const std::size_t width = extent(rect.x0, rect.x1);
  const std::size_t height = extent(rect.y0, rect.y1);
  std::vector<float> mask(width * height, 0.0f);
  if (points.size() < 3 || mask.empty()) return mask;
  const int s = anti_alias ? 4 : 1;
  const float fs = static_cast<float>(s);
  const float x0 = static_cast<float>(rect.x0);
  const float fw = static_cast<float>(width);
  // A row's crossings are paired in their total order, and a pair covers what lies between
  // them inside the row. In that order they fall into three runs: those at or left of the row's
  // start (negative NaNs first), those strictly inside, and those at or right of its end
  // (positive NaNs last). A pair within the first or the last run covers nothing, so of the first
  // run only its last crossing counts, and only when the run is odd, and of the last run only its
  // first: only the crossings inside are sorted. An outline far larger than the canvas costs its
  // edges, not a sort of every edge, on each row.
  const auto key_less = [](float a, float b) { return total_order_key(a) < total_order_key(b); };
  std::vector<float> crossings;
  for (std::size_t r = 0; r < height; ++r) {
    float* row = mask.data() + r * width;
    for (int k = 0; k < s; ++k) {
      const float y = (static_cast<float>(rect.y0) + static_cast<float>(r)) +
                      (static_cast<float>(k) + 0.5f) / fs;
      crossings.clear();
      std::size_t before = 0;
      float last_before = 0.0f;
      bool after = false;
      float first_after = 0.0f;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& [xi, yi] = points[i];
        const auto& [xj, yj] = points[i + 1 == points.size() ? 0 : i + 1];
        if (!((yi <= y && y < yj) || (yj <= y && y < yi))) continue;
        const float x = xi + (xj - xi) * ((y - yi) / (yj - yi));
        const float from_start = x - x0;
        const bool nan = std::isnan(x);
        if (nan ? std::signbit(x) : from_start <= 0.0f) {
          if (before++ == 0 || key_less(last_before, x)) last_before = x;
        } else if (nan || from_start >= fw) {
          if (!after || key_less(x, first_after)) first_after = x;
          after = true;
        } else {
          crossings.push_back(x);
        }
      }
      std::sort(crossings.begin(), crossings.end(), key_less);
      if (before % 2 == 1) crossings.insert(crossings.begin(), last_before);
      if (after) crossings.push_back(first_after);
      for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) {
        const float a = std::max(crossings[c] - x0, 0.0f);
        const float b = std::min(crossings[c + 1] - x0, fw);
        if (!(b > a)) continue;  // also drops spans with NaN ends
        const std::size_t first = static_cast<std::size_t>(std::floor(a));
        const std::size_t end = std::min(width, static_cast<std::size_t>(std::ceil(b)));
        for (std::size_t p = first; p < end; ++p) {
          const float fp = static_cast<float>(p);
          if (anti_alias) {
            row[p] += std::max(std::min(fp + 1.0f, b) - std::max(fp, a), 0.0f) / fs;
          } else if (a <= fp + 0.5f && fp + 0.5f < b) {
            row[p] += 1.0f / fs;
          }
        }
      }
    }
  }
  for (float& v : mask) v = std::min(v, 1.0f);
  return mask;
}

std::vector<std::array<std::uint8_t, 4>> rgba8_image(const Surface& surface, const Rect& rect) {
  const std::size_t width = extent(rect.x0, rect.x1);
  const std::size_t height = extent(rect.y0, rect.y1);
  std::vector<std::array<std::uint8_t, 4>> out(width * height, {0, 0, 0, 0});
  if (out.empty()) return out;
  constexpr std::size_t kStrip = 256;
  photo_util::par_for((height + kStrip - 1) / kStrip, [&](std::size_t strip) {
    const std::size_t r0 = strip * kStrip;
    const std::size_t rows = std::min(kStrip, height - r0);
    const std::int32_t y0 = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r0));
    const Rect part{rect.x0, y0, rect.x1,
                    static_cast<std::int32_t>(y0 + static_cast<std::int64_t>(rows))};
    surface.read_rgba8_into(part, std::span(out).subspan(r0 * width, rows * width));
  });
  return out;
}

namespace {

// The wand over the picture `px` of `rect`, (x, y) inside it.
template <class Px>
std::optional<MaskRegion> wand_over(const Px& px, const Rect& rect, std::int32_t x, std::int32_t y,
                                    bool contiguous, bool anti_alias, float tolerance) {
  const std::size_t w = extent(rect.x0, rect.x1);
  const std::size_t h = extent(rect.y0, rect.y1);
  const std::size_t lx = static_cast<std::size_t>(static_cast<std::int64_t>(x) - rect.x0);
  const std::size_t ly = static_cast<std::size_t>(static_cast<std::int64_t>(y) - rect.y0);
  std::array<std::uint8_t, 4> seed{};
  std::copy_n(px(lx, ly), 4, seed.begin());
  const float ft = std::floor(tolerance + 0.001f);
  const std::int32_t t = !(ft > 0.0f)          ? 0
                         : ft >= 2147483647.0f ? std::numeric_limits<std::int32_t>::max()
                                               : static_cast<std::int32_t>(ft);
  const Similar<Px> similar{px, seed, t};

  Marks marks(w, h);
  std::size_t min_x = w, max_x = 0, min_y = h, max_y = 0;
  const std::size_t words = (w + 63) / 64;
  // The similar bits of word i of row r (bits past the last column clear).
  const auto similar_word = [&](std::size_t i, std::size_t r) {
    return similar.bits(i * 64, std::min<std::size_t>(64, w - i * 64), r);
  };
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  if (contiguous) {
    // A span fill over runs, 64 pixels a step: each stack entry is a run of similar pixels found
    // in one row (the seed is a run of one). Within a row the marked pixels always form whole
    // runs of similar pixels (a span grows while its neighbour is similar and unmarked), so a
    // run whose first pixel is marked is marked throughout, and an unmarked run needs testing
    // only beyond its ends. The pixels marked are the seed's 4-connected component of similar
    // pixels. The open pixels of a word (similar and not yet marked) are found from its marks
    // first, so that rows already filled cost no test of their pixels.
    // The open pixels of word i of row r among `range`, `marked` being the row's marks.
    const auto open_word = [&](const std::uint64_t* marked, std::size_t i, std::size_t r,
                               std::uint64_t range) {
      const std::uint64_t unmarked = (marked != nullptr ? ~marked[i] : kAll) & range;
      return unmarked == 0 ? 0 : unmarked & similar_word(i, r);
    };
    struct Run {
      std::size_t l, e, r;
    };
    std::vector<Run> stack{{lx, lx, ly}};
    while (!stack.empty()) {
      const Run run = stack.back();
      stack.pop_back();
      const std::size_t r = run.r;
      const std::uint64_t* marked = marks.row(r);
      if (marked != nullptr && ((marked[run.l / 64] >> (run.l % 64)) & 1u) != 0) continue;
      // Grow the run to the left: up to the nearest pixel left of it that is not open.
      std::size_t l = run.l;
      {
        std::size_t i = l / 64;
        std::uint64_t closed =
            ~open_word(marked, i, r, kAll) & ((std::uint64_t{1} << (l % 64)) - 1);
        while (closed == 0 && i > 0) closed = ~open_word(marked, --i, r, kAll);
        l = closed == 0 ? 0 : i * 64 + 64 - static_cast<std::size_t>(std::countl_zero(closed));
      }
      // And to the right (bits past the last column are never open).
      std::size_t e = run.e;
      {
        std::size_t i = e / 64;
        std::uint64_t closed =
            ~open_word(marked, i, r, kAll) & ~((std::uint64_t{2} << (e % 64)) - 1);
        while (closed == 0 && i + 1 < words) closed = ~open_word(marked, ++i, r, kAll);
        e = i * 64 + static_cast<std::size_t>(std::countr_zero(closed)) - 1;
      }
      marks.set_span(l, e, r);
      min_x = std::min(min_x, l);
      max_x = std::max(max_x, e);
      min_y = std::min(min_y, r);
      max_y = std::max(max_y, r);
      // The runs of open pixels of row rr over columns l..e, word by word; a run may cross words.
      const auto scan = [&](std::size_t rr) {
        std::size_t start = 0;
        bool in_run = false;
        const std::size_t first = l / 64, last = e / 64;
        const std::uint64_t* marked_rr = marks.row(rr);
        for (std::size_t i = first; i <= last; ++i) {
          std::uint64_t range = kAll;
          if (i == first) range &= kAll << (l % 64);
          if (i == last) range &= (std::uint64_t{2} << (e % 64)) - 1;
          std::uint64_t x = open_word(marked_rr, i, rr, range);
          const std::size_t base = i * 64;
          for (;;) {
            if (!in_run) {
              if (x == 0) break;
              const int s = std::countr_zero(x);
              start = base + static_cast<std::size_t>(s);
              in_run = true;
              x |= (std::uint64_t{1} << s) - 1;  // so that the run's end is the first clear bit
            }
            if (x == kAll) break;  // the run goes on into the next word
            const int z = std::countr_zero(~x);
            stack.push_back({start, base + static_cast<std::size_t>(z) - 1, rr});
            in_run = false;
            x &= ~((std::uint64_t{2} << z) - 1);
          }
        }
        if (in_run) stack.push_back({start, e, rr});
      };
      if (r > 0) scan(r - 1);
      if (r + 1 < h) scan(r + 1);
    }
  } else {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<std::size_t, std::size_t>> spans(h, {kNone, 0});
    photo_util::par_for(
        h,
        [&](std::size_t r) {
          std::uint64_t* marked = nullptr;
          for (std::size_t i = 0; i < words; ++i) {
            const std::uint64_t bits = similar_word(i, r);
            if (bits == 0) continue;
            if (marked == nullptr) marked = marks.writable_row(r);
            marked[i] = bits;
            if (spans[r].first == kNone)
              spans[r].first = i * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            spans[r].second = i * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
          }
        },
        std::max<std::size_t>(1, 65536 / w));
    for (std::size_t r = 0; r < h; ++r) {
      if (spans[r].first == kNone) continue;
      min_x = std::min(min_x, spans[r].first);
      max_x = std::max(max_x, spans[r].second);
      min_y = std::min(min_y, r);
      max_y = r;
    }
  }
  if (min_y == h) return std::nullopt;

  const std::size_t pad = anti_alias ? 1 : 0;
  const std::size_t ox0 = min_x > pad ? min_x - pad : 0, ox1 = std::min(w, max_x + pad + 1);
  const std::size_t oy0 = min_y > pad ? min_y - pad : 0, oy1 = std::min(h, max_y + pad + 1);
  MaskRegion out;
  out.rect = Rect{static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(ox0)),
                  static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(oy0)),
                  static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(ox1)),
                  static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(oy1))};
  const std::size_t ow = ox1 - ox0;
  out.data = huge_vector<std::uint8_t>(ow * (oy1 - oy0));
  if (!anti_alias) {
    // Mostly whole-word fills at memory speed: waking the pool costs more than it saves.
    for (std::size_t orow = 0; orow < oy1 - oy0; ++orow)
      marks.unpack(ox0, ox0 + ow, oy0 + orow, out.data.data() + orow * ow);
    return out;
  }
  photo_util::par_rows(out.data, ow, [&](std::size_t orow, std::span<std::uint8_t> dst) {
    const std::size_t r = oy0 + orow;
    marks.unpack(ox0, ox0 + ow, r, dst.data());
    for (std::size_t i = 0; i < ow; ++i) {
      const std::size_t c = ox0 + i;
      const std::uint8_t m = dst[i];
      int sum = 0;
      bool differs = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::ptrdiff_t nx = static_cast<std::ptrdiff_t>(c) + dx,
                               ny = static_cast<std::ptrdiff_t>(r) + dy;
          const bool inside = nx >= 0 && ny >= 0 && nx < static_cast<std::ptrdiff_t>(w) &&
                              ny < static_cast<std::ptrdiff_t>(h);
          const std::uint8_t v =
              !inside                                                                 ? m
              : marks.get(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)) ? 255
                                                                                      : 0;
          sum += v;
          differs = differs || v != m;
        }
      if (!differs) continue;
      float v = (static_cast<float>(sum) / 2295.0f) * 0.5f;
      if (m >= 128) v += 0.5f;
      dst[i] = static_cast<std::uint8_t>(std::min(255.0f, std::round(v * 255.0f)));
    }
  });
  return out;
}

}  // namespace

std::optional<MaskRegion> wand_region(std::span<const std::array<std::uint8_t, 4>> pixels,
                                      const Rect& rect, std::int32_t x, std::int32_t y,
                                      bool contiguous, bool anti_alias, float tolerance) {
  if (!rect.contains(x, y)) return std::nullopt;
  const std::size_t w = extent(rect.x0, rect.x1);
  const std::size_t h = extent(rect.y0, rect.y1);
  if (pixels.size() / w < h) return std::nullopt;  // a picture shorter than its rectangle
  return wand_over(FlatPixels{pixels.data(), w}, rect, x, y, contiguous, anti_alias, tolerance);
}

std::optional<MaskRegion> wand_region(const Surface& surface, const Rect& rect, std::int32_t x,
                                      std::int32_t y, bool contiguous, bool anti_alias,
                                      float tolerance) {
  if (!rect.contains(x, y)) return std::nullopt;
  if (TilePixels::fits(surface))
    return wand_over(TilePixels(surface, rect), rect, x, y, contiguous, anti_alias, tolerance);
  const auto pixels = rgba8_image(surface, rect);
  return wand_region(pixels, rect, x, y, contiguous, anti_alias, tolerance);
}

std::vector<float> color_range_samples(std::span<const std::array<float, 4>> pixels,
                                       std::size_t width, std::span<const RangeSample> samples,
                                       bool localized, float fuzziness, float range) {
  std::vector<float> out(pixels.size(), 0.0f);
  if (samples.empty()) return out;
  const float m = std::max(fuzziness, 0.0f) + 1.0f;
  const float reach = std::max(range, 1.0f);
  const std::size_t row = std::max<std::size_t>(width, 1);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto& [r, g, b, a] = pixels[i];
    if (!(a > 0.0f)) continue;
    float best = 0.0f;
    for (const RangeSample& s : samples) {
      const float d = 255.0f * std::max({std::abs(r - s.r), std::abs(g - s.g), std::abs(b - s.b)});
      float weight = std::clamp(1.0f - d / m, 0.0f, 1.0f);
      if (std::isnan(weight)) weight = 0.0f;
      if (localized && s.position) {
        const float px = static_cast<float>(i % row), py = static_cast<float>(i / row);
        const float dx = px - (*s.position)[0], dy = py - (*s.position)[1];
        const float fall = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / reach, 0.0f, 1.0f);
        weight *= std::isnan(fall) ? 0.0f : fall;
      }
      best = std::max(best, weight);
    }
    out[i] = best;
  }
  return out;
}

std::vector<float> hue_range(std::span<const std::array<float, 4>> pixels, float centre) {
  std::vector<float> out(pixels.size(), 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (!(pixels[i][3] > 0.0f)) continue;
    const float r = std::clamp(pixels[i][0], 0.0f, 1.0f);
    const float g = std::clamp(pixels[i][1], 0.0f, 1.0f);
    const float b = std::clamp(pixels[i][2], 0.0f, 1.0f);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float c = mx - mn;
    if (!(c > 0.0f)) continue;
    float h;
    if (mx == r) {
      float q = std::fmod((g - b) / c, 6.0f);
      if (q < 0.0f) q += 6.0f;
      h = 60.0f * q;
    } else if (mx == g) {
      h = 60.0f * ((b - r) / c + 2.0f);
    } else {
      h = 60.0f * ((r - g) / c + 4.0f);
    }
    float d = std::fmod(h - centre, 360.0f);
    if (d < 0.0f) d += 360.0f;
    const float angle = std::min(d, 360.0f - d);
    const float v = std::clamp(std::clamp(1.0f - angle / 60.0f, 0.0f, 1.0f) * c, 0.0f, 1.0f);
    out[i] = std::isnan(v) ? 0.0f : v;
  }
  return out;
}

std::vector<float> tone_range(std::span<const std::array<float, 4>> pixels, float low, float high,
                              float softness) {
  std::vector<float> out(pixels.size(), 0.0f);
  const float soft = std::max(softness, 0.001f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto& [r, g, b, a] = pixels[i];
    if (!(a > 0.0f)) continue;
    const float l = std::clamp(0.299f * r + 0.587f * g + 0.114f * b, 0.0f, 1.0f) * 255.0f;
    const float distance = l < low ? low - l : l > high ? l - high : 0.0f;
    const float v = std::clamp(1.0f - distance / soft, 0.0f, 1.0f);
    out[i] = std::isnan(v) ? 0.0f : v;
  }
  return out;
}

}  // namespace corvanthel_algo::selection
