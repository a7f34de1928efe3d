// Lasso polygons, magic-wand regions and colour-range weights: the masks that selection
// commands build from points, a clicked colour or sampled colours.
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/float_order.hpp"
#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"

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

// A run of pixels of one row of the wand's rectangle, columns l..e of row r.
struct FillRun {
  std::size_t l, e, r;
};

// The runs of set bits of word `x`, which holds columns base..base + 63 of a row: each run that
// ends in the word is handed to `push` (its first and last column); a run still open when the
// word ends stays open in `start` and `in_run` for the next word, as one a word before left it.
template <class Push>
[[gnu::always_inline]] inline void runs_of_word(std::uint64_t x, std::size_t base,
                                                std::size_t& start, bool& in_run,
                                                const Push& push) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  for (;;) {
    if (!in_run) {
      if (x == 0) return;
      const int s = std::countr_zero(x);
      start = base + static_cast<std::size_t>(s);
      in_run = true;
      x |= (std::uint64_t{1} << s) - 1;  // so that the run's end is the first clear bit
    }
    if (x == kAll) return;  // the run goes on into the next word
    const int z = std::countr_zero(~x);
    push(start, base + static_cast<std::size_t>(z) - 1);
    in_run = false;
    x &= ~((std::uint64_t{2} << z) - 1);
  }
}

// Whether any of columns l..e of a row is set in its mark words.
bool any_marked(const std::uint64_t* words, std::size_t l, std::size_t e) {
  if (words == nullptr) return false;
  const std::size_t first = l / 64, last = e / 64;
  const std::uint64_t head = ~std::uint64_t{0} << (l % 64);
  const std::uint64_t tail = (std::uint64_t{2} << (e % 64)) - 1;
  if (first == last) return (words[first] & head & tail) != 0;
  if ((words[first] & head) != 0 || (words[last] & tail) != 0) return true;
  for (std::size_t i = first + 1; i < last; ++i)
    if (words[i] != 0) return true;
  return false;
}

// The contiguous wand's work on the pool, for a region that has grown past what the calling
// thread fills quickly. The fill has marked a part of the seed's component in rows y0..y1 (whole
// runs of similar pixels) and holds on its stack every open run beside those it marked. The rows
// below y1 and above y0 are cut into bands, and the bands are labelled independently on the
// pool, each over a window of whole words of columns: the runs of similar pixels of each row,
// joined to the touching runs of the row before by a union–find that keeps the lowest run of a set
// as its label. Each labelled band is joined, in order, to the band before it in its direction by
// the runs of their facing rows (the first band of a direction by its runs that touch the marks).
// The component is what joins to the marks; a direction stops at the first band whose far row
// holds none of it. A band's window is the component's columns in the far row of the last band
// joined when the band is handed out, widened as the component widened there and by a margin, so
// that the work follows the region rather than the rectangle.
//
// Then the component's runs are marked band by band, but for those the fill must still grow from,
// which go on the stack instead: runs that a window's side cuts (a side that is not the
// rectangle's edge) and runs beside rows that were not labelled under them (the rows facing the
// marks, a far row with rows beyond it, and a facing row of the next band whose window does not
// cover the run). With the marks and the stack so kept, the fill that goes on from them on the
// calling thread finds the rest of the component: the result is the same whatever the windows and
// wherever the bands stop; they decide only how much is left to the calling thread.
//
// Threads: a band is handed out by a relaxed fetch_add on its direction's counter, which only has
// to give each index once. Its thread writes its runs and then sets `done`; the joins are made by
// whichever thread holds `joining_`, which reads `done` before a band's runs. These and the flag
// are sequentially consistent, so that a thread that sets `done` and finds the flag held, and the
// holder that clears the flag and then looks at `done` again, cannot both miss the band. The
// joiner's state is written only under the flag. The windows read what the joiner last wrote with
// relaxed loads: values of two joins mixed make a window as good as either. The stop and give-up
// flags are relaxed too: a thread that reads them late labels one band more, which is never
// joined. The marking pass runs after the pool's loop has returned (which orders everything
// before it), writes the rows of one band from one thread, and rows start on whole words of the
// marks.
//
// Memory: a run takes 16 bytes, kept in chunks per slot of the pool. When the labelled bands
// together hold more runs than half the rectangle's words of marks (so that their bytes stay
// within the marks' own), the bands are given up before anything is marked, and the stack is
// left as it was: a picture of noise costs the fill what it cost before, plus the bands labelled
// up to the limit. An allocation that fails throws to the wand's caller, as the fill's own do.
template <class Px>
class BandedFill {
 public:
  struct Box {
    std::size_t min_x, max_x, min_y, max_y;
  };

  BandedFill(const Similar<Px>& similar, Marks& marks, std::size_t w, std::size_t h,
             const Box& marked)
      : similar_(similar),
        marks_(marks),
        w_(w),
        h_(h),
        y0_(marked.min_y),
        y1_(marked.max_y),
        first_lo_(marked.min_x),
        first_hi_(marked.max_x) {
    rows_ = std::clamp<std::size_t>(kBandPixels / (marked.max_x - marked.min_x + 1 + 2 * kMargin),
                                    8, kMaxRows);
    count_[kDown] = (h - 1 - y1_ + rows_ - 1) / rows_;
    count_[kUp] = (y0_ + rows_ - 1) / rows_;
    run_budget_ =
        std::clamp<std::size_t>((w + 63) / 64 * h / 2, std::size_t{1} << 16, std::size_t{1} << 31);
  }

  // Labels, joins and marks the bands on the pool; the runs the fill must still grow from are
  // appended to `stack` and what is marked widens `box`. Returns false, having marked nothing,
  // when the bands were given up.
  bool run(std::vector<FillRun>& stack, Box& box) {
    if (count_[kDown] + count_[kUp] == 0) return false;
    for (int d = 0; d < 2; ++d) bands_[d] = std::make_unique_for_overwrite<Band[]>(count_[d]);
    gparent_.reserve(256);
    gparent_.push_back(0);
    const std::size_t slots =
        static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    stores_.resize(slots);
    corvanthel_base::pool_for(std::size_t{0}, slots,
                              [&](std::size_t slot) { work(stores_[slot]); });
    join_done();
    if (give_up_.load(std::memory_order_relaxed)) return false;
    in_c_.resize(gparent_.size());
    const std::uint32_t c = find(0);
    for (std::size_t g = 0; g < gparent_.size(); ++g)
      in_c_[g] = find(static_cast<std::uint32_t>(g)) == c ? 1 : 0;
    std::vector<std::pair<int, std::size_t>> jobs;
    for (const int d : {kDown, kUp})
      for (std::size_t j = 0; j < joined_[d].load(std::memory_order_relaxed); ++j)
        jobs.emplace_back(d, j);
    std::vector<Marked> marked(jobs.size());
    corvanthel_base::pool_for(std::size_t{0}, jobs.size(), [&](std::size_t k) {
      mark(jobs[k].first, jobs[k].second, marked[k]);
    });
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      const Marked& m = marked[k];
      if (m.grow != 0) {
        const Band& b = bands_[jobs[k].first][jobs[k].second];
        for (std::size_t row = 0; row < b.y1 - b.y0; ++row)
          for (std::uint32_t q = b.row_start[row]; q < b.row_start[row + 1]; ++q)
            if ((b.runs[q].label & kGrow) != 0)
              stack.push_back({b.runs[q].l, b.runs[q].e, b.y0 + row});
      }
      if (m.min_y == kNone) continue;
      box.min_x = std::min(box.min_x, m.min_x);
      box.max_x = std::max(box.max_x, m.max_x);
      box.min_y = std::min(box.min_y, m.min_y);
      box.max_y = std::max(box.max_y, m.max_y);
    }
    return true;
  }

 private:
  static constexpr int kDown = 0, kUp = 1;
  static constexpr std::size_t kBandPixels = 16384, kMargin = 64, kMaxRows = 256;
  static constexpr std::size_t kChunkRuns = 4096;
  static constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kGrow = std::uint32_t{1} << 31;  // in a label: a run to grow
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};

  // Columns l..e of a row; the band-local index of the lowest run of its set (kGrow set once the
  // marking pass leaves it to the fill); and, in the run that is a set's label, the set's node
  // among the joins (or kNoNode).
  struct Run {
    std::uint32_t l, e, label, node;
  };
  struct Band {
    std::size_t y0, y1;
    std::size_t c0, c1;  // the window's columns c0..c1 − 1
    Run* runs;
    std::array<std::uint32_t, kMaxRows + 1> row_start;  // runs of row y0 + k: from row_start[k]
    std::atomic<bool> done{false};
  };
  // The runs of the bands one slot of the pool labels, in chunks that never move, so that a band
  // labelled stays where it is while the slot labels more.
  struct Store {
    std::vector<std::unique_ptr<Run[]>> chunks;
    Run* chunk = nullptr;
    std::size_t capacity = 0, used = 0;
  };
  // The component's columns in the far row of the last band joined in a direction, and how much
  // they widened from the band before.
  struct Reach {
    std::atomic<std::size_t> band{kNone};  // none joined yet
    std::atomic<std::size_t> lo{0}, hi{0}, widen_lo{0}, widen_hi{0};
  };
  // What the marking pass did in a band: how many runs it left to grow, and the marked box.
  struct Marked {
    std::size_t grow = 0, min_x = kNone, max_x = 0, min_y = kNone, max_y = 0;
  };

  // Rows of band j of direction d.
  [[nodiscard]] std::pair<std::size_t, std::size_t> rows_of(int d, std::size_t j) const {
    if (d == kDown) {
      const std::size_t a = y1_ + 1 + j * rows_;
      return {a, std::min(h_, a + rows_)};
    }
    const std::size_t b = y0_ - j * rows_;
    return {b > rows_ ? b - rows_ : 0, b};
  }
  // The band's row that faces the band before it (or the marks), and its far row, as indices.
  [[nodiscard]] static std::size_t near_row(int d, const Band& b) {
    return d == kDown ? 0 : b.y1 - b.y0 - 1;
  }
  [[nodiscard]] static std::size_t far_row(int d, const Band& b) {
    return d == kDown ? b.y1 - b.y0 - 1 : 0;
  }

  // Hands out the next band of the direction that has handed out fewer, with its rows and
  // window, or returns false when none is left.
  bool hand_out(int& d, std::size_t& j) {
    for (;;) {
      d = -1;
      std::size_t least = kNone;
      for (const int e : {kDown, kUp}) {
        const std::size_t issued = issued_[e].load(std::memory_order_relaxed);
        if (!stop_[e].load(std::memory_order_relaxed) && issued < count_[e] && issued < least) {
          d = e;
          least = issued;
        }
      }
      if (d < 0) return false;
      j = issued_[d].fetch_add(1, std::memory_order_relaxed);
      if (j < count_[d]) break;
    }
    Band& b = bands_[d][j];
    std::tie(b.y0, b.y1) = rows_of(d, j);
    // The columns the component reached, widened by as much again for each band between and by
    // a margin; before any join, what the calling thread marked, widened by a band's rows a band.
    const Reach& at = reach_[d];
    std::size_t lo = first_lo_, hi = first_hi_, grow_lo = rows_, grow_hi = rows_, k = j + 1;
    const std::size_t known = at.band.load(std::memory_order_relaxed);
    if (known != kNone && known < j) {
      lo = at.lo.load(std::memory_order_relaxed);
      hi = at.hi.load(std::memory_order_relaxed);
      grow_lo = at.widen_lo.load(std::memory_order_relaxed);
      grow_hi = at.widen_hi.load(std::memory_order_relaxed);
      k = j - known;
    }
    const std::size_t left = kMargin + k * std::min(grow_lo, w_),
                      right = kMargin + k * std::min(grow_hi, w_);
    b.c0 = std::min(w_ - 1, lo > left ? lo - left : 0) / 64 * 64;
    b.c1 = std::min(w_, (std::min(w_ - 1, std::max(lo, hi) + right) / 64 + 1) * 64);
    return true;
  }

  void work(Store& store) {
    int d = 0;
    std::size_t j = 0;
    while (!give_up_.load(std::memory_order_relaxed) && hand_out(d, j)) {
      Band& b = bands_[d][j];
      const std::size_t n = label(b, store);
      if (n == kNone || runs_.fetch_add(n, std::memory_order_relaxed) + n > run_budget_) {
        give_up_.store(true, std::memory_order_relaxed);
        return;
      }
      b.done.store(true);
      join_done();
    }
  }

  // Joins every band that is done and follows the last joined one in its direction, unless
  // another thread is doing so.
  void join_done() {
    for (;;) {
      if (joining_.exchange(true)) return;  // the thread joining sees this band done
      for (const int d : {kDown, kUp})
        for (std::size_t j = joined_[d].load(std::memory_order_relaxed);
             !stop_[d].load(std::memory_order_relaxed) && j < count_[d] && bands_[d][j].done.load();
             ++j) {
          join(d, j);
          joined_[d].store(j + 1, std::memory_order_relaxed);
        }
      joining_.store(false);
      // A band recorded as done while this thread held the flag is joined here.
      bool more = false;
      for (const int d : {kDown, kUp}) {
        const std::size_t j = joined_[d].load(std::memory_order_relaxed);
        more = more || (!stop_[d].load(std::memory_order_relaxed) && j < count_[d] &&
                        bands_[d][j].done.load());
      }
      if (!more) return;
    }
  }

  // The runs of similar pixels of the band's rows over its window, labelled, in `store`; their
  // count, or kNone when the band alone holds more runs than all bands may.
  std::size_t label(Band& b, Store& store) {
    const std::size_t n = b.y1 - b.y0;
    const std::size_t i0 = b.c0 / 64, i1 = (b.c1 + 63) / 64;
    Run* runs = store.chunk != nullptr ? store.chunk + store.used : nullptr;
    std::size_t count = 0, room = store.capacity - store.used;
    // One more run, in a new chunk with the band's runs so far moved to it when this one is full.
    const auto push = [&](std::size_t l, std::size_t e) {
      if (count == room) {
        room = std::max(kChunkRuns, 2 * count);
        store.chunks.push_back(std::make_unique_for_overwrite<Run[]>(room));
        if (count != 0) std::copy_n(runs, count, store.chunks.back().get());
        runs = store.chunk = store.chunks.back().get();
        store.capacity = room;
        store.used = 0;
      }
      const auto q = static_cast<std::uint32_t>(count++);
      runs[q] = {static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(e), q, kNoNode};
    };
    const auto find = [&runs](std::uint32_t x) {
      while (runs[x].label != x) x = runs[x].label = runs[runs[x].label].label;
      return x;
    };
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t r = b.y0 + k;
      const auto first = static_cast<std::uint32_t>(count);
      b.row_start[k] = first;
      std::size_t start = 0;
      bool in_run = false;
      for (std::size_t i = i0; i < i1; ++i) {
        std::uint64_t x = similar_.bits(i * 64, std::min<std::size_t>(64, w_ - i * 64), r);
        if (x == (in_run ? kAll : 0)) continue;
        runs_of_word(x, i * 64, start, in_run, push);
      }
      if (in_run) push(start, b.c1 - 1);
      if (count > run_budget_) return kNone;
      if (k == 0) continue;
      // Touching runs of this row and the row before: their columns overlap.
      const auto end = static_cast<std::uint32_t>(count);
      std::uint32_t p = b.row_start[k - 1];
      for (std::uint32_t q = first; q < end; ++q) {
        while (p < first && runs[p].e < runs[q].l) ++p;
        for (std::uint32_t t = p; t < first && runs[t].l <= runs[q].e; ++t) {
          const std::uint32_t a = find(t), c = find(q);
          if (a < c)
            runs[c].label = a;
          else if (c < a)
            runs[a].label = c;
        }
      }
    }
    b.row_start[n] = static_cast<std::uint32_t>(count);
    // Every label is below its run, so one pass in order leaves each run its set's lowest run.
    for (std::uint32_t q = 0; q < count; ++q) runs[q].label = runs[runs[q].label].label;
    b.runs = runs;
    store.used += count;
    return count;
  }

  [[nodiscard]] std::uint32_t find(std::uint32_t x) {
    while (gparent_[x] != x) x = gparent_[x] = gparent_[gparent_[x]];
    return x;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a < b)
      gparent_[b] = a;
    else if (b < a)
      gparent_[a] = b;
  }
  // The join node of run q of band b, made when first asked for.
  std::uint32_t node_of(Band& b, std::uint32_t q) {
    Run& set = b.runs[b.runs[q].label];
    if (set.node == kNoNode) {
      set.node = static_cast<std::uint32_t>(gparent_.size());
      gparent_.push_back(set.node);
    }
    return set.node;
  }

  // Joins band j of direction d to the band before it, or to the marks; stops the direction when
  // the band's far row holds none of the component, and otherwise notes the columns it reaches.
  void join(int d, std::size_t j) {
    Band& b = bands_[d][j];
    const std::size_t nk = near_row(d, b);
    const std::uint32_t n0 = b.row_start[nk], n1 = b.row_start[nk + 1];
    if (j == 0) {
      const std::uint64_t* marked = marks_.row(d == kDown ? b.y0 - 1 : b.y1);
      for (std::uint32_t q = n0; q < n1; ++q)
        if (any_marked(marked, b.runs[q].l, b.runs[q].e)) unite(node_of(b, q), 0);
    } else {
      Band& a = bands_[d][j - 1];
      const std::size_t fk = far_row(d, a);
      std::uint32_t p = a.row_start[fk];
      const std::uint32_t p1 = a.row_start[fk + 1];
      for (std::uint32_t q = n0; q < n1; ++q) {
        while (p < p1 && a.runs[p].e < b.runs[q].l) ++p;
        for (std::uint32_t t = p; t < p1 && a.runs[t].l <= b.runs[q].e; ++t)
          unite(node_of(a, t), node_of(b, q));
      }
    }
    const std::size_t fk = far_row(d, b);
    std::size_t lo = kNone, hi = 0;
    const std::uint32_t c = find(0);
    for (std::uint32_t q = b.row_start[fk]; q < b.row_start[fk + 1]; ++q)
      if (find(node_of(b, q)) == c) {
        lo = std::min<std::size_t>(lo, b.runs[q].l);
        hi = std::max<std::size_t>(hi, b.runs[q].e);
      }
    if (lo == kNone) {
      stop_[d].store(true, std::memory_order_relaxed);
      return;
    }
    Reach& at = reach_[d];
    const std::size_t last = at.band.load(std::memory_order_relaxed);
    const std::size_t last_lo = at.lo.load(std::memory_order_relaxed);
    const std::size_t last_hi = at.hi.load(std::memory_order_relaxed);
    const bool before = last != kNone && last + 1 == j;
    at.widen_lo.store(before && lo < last_lo ? last_lo - lo : 0, std::memory_order_relaxed);
    at.widen_hi.store(before && hi > last_hi ? hi - last_hi : 0, std::memory_order_relaxed);
    at.lo.store(lo, std::memory_order_relaxed);
    at.hi.store(hi, std::memory_order_relaxed);
    at.band.store(j, std::memory_order_relaxed);
  }

  // Whether band j of direction d was joined and its window covers columns l..e.
  [[nodiscard]] bool covers(int d, std::size_t j, std::size_t l, std::size_t e) const {
    if (j >= joined_[d].load(std::memory_order_relaxed)) return false;
    const Band& b = bands_[d][j];
    return b.c0 <= l && e < b.c1;
  }

  // Marks the component's runs of band j of direction d, or flags them to grow.
  void mark(int d, std::size_t j, Marked& out) {
    Band& b = bands_[d][j];
    Run* runs = b.runs;
    const std::size_t n = b.y1 - b.y0;
    const bool beyond = d == kDown ? b.y1 < h_ : b.y0 > 0;
    const std::size_t nk = near_row(d, b), fk = far_row(d, b);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t r = b.y0 + k;
      for (std::uint32_t q = b.row_start[k]; q < b.row_start[k + 1]; ++q) {
        const std::uint32_t g = runs[runs[q].label].node;
        if (g == kNoNode || in_c_[g] == 0) continue;
        const std::size_t l = runs[q].l, e = runs[q].e;
        // Whether the rows beside the run were labelled over all its columns, and the window
        // holds the whole run.
        const bool inside = (k != nk || (j > 0 && covers(d, j - 1, l, e))) &&
                            (k != fk || !beyond || covers(d, j + 1, l, e)) &&
                            (l > b.c0 || b.c0 == 0) && (e + 1 < b.c1 || b.c1 == w_);
        if (!inside) {
          runs[q].label |= kGrow;
          ++out.grow;
          continue;
        }
        marks_.set_span(l, e, r);
        out.min_x = std::min(out.min_x, l);
        out.max_x = std::max(out.max_x, e);
        out.min_y = std::min(out.min_y, r);
        out.max_y = std::max(out.max_y, r);
      }
    }
  }

  const Similar<Px>& similar_;
  Marks& marks_;
  std::size_t w_, h_, y0_, y1_, first_lo_, first_hi_;
  std::size_t rows_ = 0;
  std::size_t count_[2] = {0, 0};
  std::size_t run_budget_ = 0;
  std::unique_ptr<Band[]> bands_[2];
  std::vector<Store> stores_;
  std::atomic<bool> give_up_{false};
  std::atomic<std::size_t> issued_[2] = {0, 0};
  std::atomic<bool> stop_[2] = {false, false};
  std::atomic<std::size_t> runs_{0};
  Reach reach_[2];
  // Held by the thread that joins; what follows is written only by it.
  std::atomic<bool> joining_{false};
  std::atomic<std::size_t> joined_[2] = {0, 0};
  std::vector<std::uint32_t> gparent_;  // node 0 stands for the marks
  std::vector<std::uint8_t> in_c_;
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
  bool banded = false;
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
    std::vector<FillRun> stack{{lx, lx, ly}};
    std::size_t filled = 0;
    // Fills from the stack until it is empty or, when `limited`, `budget` pixels have been marked
    // (the count is kept only then, so that the fill alone costs what it did).
    const auto fill = [&](auto limited, std::size_t budget) {
      while (!stack.empty() && (!limited || filled < budget)) {
        const FillRun run = stack.back();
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
        if constexpr (decltype(limited)::value) filled += e - l + 1;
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
            runs_of_word(open_word(marked_rr, i, rr, range), i * 64, start, in_run,
                         [&](std::size_t a, std::size_t b) { stack.push_back({a, b, rr}); });
          }
          if (in_run) stack.push_back({start, e, rr});
        };
        if (r > 0) scan(r - 1);
        if (r + 1 < h) scan(r + 1);
      }
    };
    // A region that grows past what the calling thread fills before the pool could start is
    // labelled in bands on the pool around what it has filled, and the fill then finishes the
    // rest; on one thread, or when the bands are given up, the fill goes on alone.
    constexpr std::size_t kAlone = std::size_t{1} << 16;
    const bool pooled = tbb::this_task_arena::max_concurrency() > 1;
    if (pooled) fill(std::true_type{}, kAlone);
    if (pooled && !stack.empty()) {
      typename BandedFill<Px>::Box box{min_x, max_x, min_y, max_y};
      if (BandedFill<Px>(similar, marks, w, h, box).run(stack, box)) {
        banded = true;
        min_x = box.min_x;
        max_x = box.max_x;
        min_y = box.min_y;
        max_y = box.max_y;
      }
    }
    fill(std::false_type{}, 0);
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
    // Mostly whole-word fills at memory speed: waking the pool costs more than it saves, unless
    // the bands have just had it at work (and left most marks in its threads' caches).
    const auto unpack = [&](std::size_t r0, std::size_t r1) {
      for (std::size_t orow = r0; orow < r1; ++orow)
        marks.unpack(ox0, ox0 + ow, oy0 + orow, out.data.data() + orow * ow);
    };
    if (banded)
      corvanthel_base::pool_for_runs(0, oy1 - oy0, std::max<std::size_t>(1, 65536 / ow), unpack);
    else
      unpack(0, oy1 - oy0);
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
