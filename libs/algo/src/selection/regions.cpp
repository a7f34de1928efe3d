// Lasso polygons, magic-wand regions and colour-range weights: the masks that selection
// commands build from points, a clicked colour or sampled colours.
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "float_order.hpp"
#include "huge_vector.hpp"

namespace corvanthel_algo::selection {

namespace {

// The wand's contiguous fill: how many words of runs it marks on the calling thread before it
// hands the rest to the pool, and on how many threads at most.
constexpr std::size_t kSerialWandWords = 1024;
constexpr int kMaxWandThreads = 16;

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
  // Asks for the pixels (c, r) .. (c + n − 1, r) to be brought into the cache.
  void prefetch(std::size_t c, std::size_t n, std::size_t r) const {
    for (std::size_t k = 0; k < n;) {
      const auto [p, contiguous] = pixels_.run(c + k, r);
      const std::size_t m = std::min(contiguous, n - k);
      for (std::size_t b = 0; b < m * 4; b += 64) __builtin_prefetch(p + b);
      __builtin_prefetch(p + m * 4 - 1);
      k += m;
    }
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

// A short wait inside a loop that polls memory another thread will change.
inline void spin_pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// The wand's mark buffer, one bit a pixel (so that clearing it costs an eighth of a byte
// buffer). Its words lie in bands of eight rows, a band's word columns one after another and a
// column's eight words (one per row) in one cache line: the threads of a shared fill, which hold
// strips of columns, then mostly write lines of their own, and a fill that goes down a strip
// reads and writes the same few lines for eight rows. A band is cleared when one of its rows is
// first written, and reads as unmarked until then: a region that reaches few rows of a large
// picture clears only their bands.
//
// The shared_ functions serve a fill that several threads run at once: a band is cleared by the
// first thread to write it while the others wait for it, and its words are then read and set only
// through atomic operations (what the calling thread wrote before handing the fill out, and what
// the threads wrote once they have all returned, are ordered by the pool's start and end).
class Marks {
 public:
  static constexpr std::size_t kBand = 8;
  // The words of one row: word i at i × kBand; null for a row whose band is not cleared.
  class Row {
   public:
    Row() = default;
    explicit Row(std::uint64_t* first) : first_(first) {}
    explicit operator bool() const { return first_ != nullptr; }
    std::uint64_t& operator[](std::size_t i) const { return first_[i * kBand]; }

   private:
    std::uint64_t* first_ = nullptr;
  };

  Marks(std::size_t w, std::size_t h)
      : stride_((w + 63) / 64),
        bands_((h + kBand - 1) / kBand),
        lines_(std::make_unique_for_overwrite<Line[]>(stride_ * bands_)),
        words_(lines_[0].words),
        cleared_(std::make_unique<StateLine[]>((bands_ + 63) / 64)) {
    corvanthel_base::advise_huge_pages(words_, stride_ * bands_ * sizeof(Line));
  }
  // The bands a parallel writer of whole rows hands out (see writable_row).
  [[nodiscard]] std::size_t bands() const { return bands_; }
  // The words of row r, or a null row while nothing in its band is marked.
  [[nodiscard]] Row row(std::size_t r) const {
    return state(r / kBand) == kCleared ? at(r) : Row{};
  }
  // The words of row r for writing, its band cleared the first time. Threads that write at once
  // must write rows of different bands.
  Row writable_row(std::size_t r) {
    if (state(r / kBand) != kCleared) {
      clear(r / kBand);
      state(r / kBand) = kCleared;
    }
    return at(r);
  }
  // row(r) while other threads may be clearing bands. The acquire pairs with the release that ends
  // a clearing: the zeros are seen, and the row's words may then be loaded atomically.
  [[nodiscard]] Row shared_row(std::size_t r) const {
    return std::atomic_ref(state(r / kBand)).load(std::memory_order_acquire) == kCleared ? at(r)
                                                                                         : Row{};
  }
  // writable_row(r) while other threads may be clearing or setting words of the same bands.
  Row shared_writable_row(std::size_t r) {
    std::atomic_ref band(state(r / kBand));
    std::uint8_t now = band.load(std::memory_order_acquire);
    if (now == kCleared) return at(r);
    if (now == kDirty && band.compare_exchange_strong(now, kClearing, std::memory_order_acquire)) {
      clear(r / kBand);
      band.store(kCleared, std::memory_order_release);
      return at(r);
    }
    while (band.load(std::memory_order_acquire) != kCleared) spin_pause();
    return at(r);
  }
  // The words of row r, whose band the caller knows to be cleared.
  [[nodiscard]] Row cleared_row(std::size_t r) const { return at(r); }
  [[nodiscard]] bool get(std::size_t c, std::size_t r) const {
    const Row words = row(r);
    return words && ((words[c / 64] >> (c % 64)) & 1u) != 0;
  }
  // Bytes 0 or 255 for columns c0..c1 − 1 of row r, eight at a time from a table of every
  // byte's eight bits; an empty or full 64 (most of them, inside and outside the region) is one
  // fill.
  void unpack(std::size_t c0, std::size_t c1, std::size_t r, std::uint8_t* out) const {
    const Row words = row(r);
    const std::size_t n = c1 - c0;
    if (!words) {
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
    const Row words = writable_row(r);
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

  // A band's state: its words hold whatever was there before, are being cleared by one thread
  // of a shared fill, or hold its marks.
  static constexpr std::uint8_t kDirty = 0, kClearing = 1, kCleared = 2;

  // The eight words of one column of a band, in a cache line of their own.
  struct alignas(64) Line {
    std::uint64_t words[kBand];
  };

  // The states of 64 bands, in a cache line that nothing else shares.
  struct alignas(64) StateLine {
    std::uint8_t states[64] = {};  // kDirty
  };

  std::uint8_t& state(std::size_t band) const { return cleared_[band / 64].states[band % 64]; }
  [[nodiscard]] Row at(std::size_t r) const {
    return Row{words_ + (r / kBand) * stride_ * kBand + r % kBand};
  }
  void clear(std::size_t band) {
    std::fill_n(words_ + band * stride_ * kBand, stride_ * kBand, std::uint64_t{0});
  }

  std::size_t stride_, bands_;
  std::unique_ptr<Line[]> lines_;
  std::uint64_t* words_;  // the lines' words, one after another
  std::unique_ptr<StateLine[]> cleared_;
};

// The contiguous fill carried on by several threads once it has grown large. An item is a run of
// marked pixels of one row whose rows above and below are still to be searched; searching claims
// the open pixels found (similar and not yet marked) with an atomic or on their word, and the
// pixels a thread's or set are its own: it pushes them as new items, so every marked pixel is
// searched around exactly once, by whichever thread marked it. The marked set is the seed's
// component whatever the order in which items are taken and however the threads interleave: a
// pixel is marked only next to a marked one, and every similar neighbour of a marked pixel is
// reached, from its row's item or from the item of the pixel beside it (see `grow`).
//
// Each thread works through its own stack. A thread that runs dry asks another for work; the
// asked thread looks for such a request between items and hands over the older half of its stack,
// or, holding a single item, the right half of it at a word boundary, so that even a region that
// is one run a row deep (whose stack never holds more than a couple of runs) is shared among the
// threads as strips of columns. The fill ends when every thread that has joined is idle: work
// exists only on the stacks of busy threads and in hand-overs, which the giver counts as busy
// before it publishes them.
//
// Memory orders. The marks: a bit is set only by a read-modify-write, so exactly one thread sees
// it go from 0 to 1 and owns the pixel; plain loads of mark words are relaxed, since a stale 0
// only costs a similarity test and an or that finds the bit set, and a 1, once seen, stays true.
// Hand-overs: the giver fills the asker's stack and then stores its answer with release, the
// asker loads it with acquire before touching the stack. The idle count is changed by acq_rel
// read-modify-writes. Row clearing: see Marks. Everything the threads wrote is read by the caller
// after the pool's loop returns, which orders it.
template <class Bits, class Ahead>
class SharedFill {
 public:
  // A run of row r, columns l..e; open_l and open_r tell that the pixel of row r left or right
  // of it is known to be similar (false when it is not, or not known).
  struct Item {
    std::size_t l, e, r;
    bool open_l, open_r;
  };
  struct Bounds {
    std::size_t min_x, max_x, min_y, max_y;
  };

  // `bits(c, n, r)` gives the similar bits of pixels c..c + n − 1 of row r (n ≤ 64).
  SharedFill(Marks& marks, const Bits& bits, const Ahead& ahead, std::size_t w, std::size_t h,
             unsigned threads)
      : marks_(marks),
        bits_(bits),
        ahead_(ahead),
        w_(w),
        h_(h),
        threads_(threads),
        workers_(std::make_unique<Worker[]>(threads)) {
    for (unsigned k = 0; k < threads; ++k) {
      workers_[k].bounds = {w, 0, h, 0};
      // A stack of its own, apart from the others': the top of a stack is written at every item.
      workers_[k].stack.reserve(kStackReserve);
    }
  }

  // The items the fill starts from: runs already marked, whose neighbours are still to be searched.
  std::vector<Item>& start() { return workers_[0].stack; }

  // Runs the fill on up to `threads` threads, the calling one among them, and returns the bounds
  // of the pixels it marked from the start items on.
  Bounds run() {
    corvanthel_base::pool_for(0u, threads_, [this](unsigned) { enter(); });
    if (failure_) std::rethrow_exception(failure_);
    Bounds all = workers_[0].bounds;
    for (unsigned k = 1; k < threads_; ++k) {
      const Bounds& b = workers_[k].bounds;
      all = {std::min(all.min_x, b.min_x), std::max(all.max_x, b.max_x),
             std::min(all.min_y, b.min_y), std::max(all.max_y, b.max_y)};
    }
    return all;
  }

 private:
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};
  // The count of threads that have joined (high half) and of those idle (low half); the first to
  // join holds the start items and is counted as joined and busy from the outset.
  static constexpr std::uint64_t kJoined = std::uint64_t{1} << 32;
  static constexpr int kNobody = -1;
  static constexpr std::size_t kStackReserve = 256;
  static constexpr std::size_t kNoBand = std::numeric_limits<std::size_t>::max();
  // Words whose similar bits a search makes before it claims any: a claim waits for the loads
  // before it, and so would stall each word's pixel loads.
  static constexpr std::size_t kChunk = 16;
  enum Answer : int { kWaiting, kGiven, kRefused };

  // A thread's state, in three cache lines by who writes them: the threads asking it, the
  // thread answering its own request, and itself.
  struct Worker {
    alignas(64) std::atomic<int> asker{kNobody};    // a thread waiting for some of this one's work
    alignas(64) std::atomic<int> answer{kWaiting};  // to this thread's own request
    alignas(64) std::vector<Item> stack;
    // Bands this thread has seen cleared (a band, once cleared, stays so): most searches then
    // read no band state, whose line every band's clearing takes from the other threads.
    std::array<std::size_t, 2> cleared{kNoBand, kNoBand};
    Bounds bounds{};
  };

  static std::uint64_t load(std::uint64_t& word) {
    return std::atomic_ref(word).load(std::memory_order_relaxed);
  }

  void enter() {
    const unsigned me = tickets_.fetch_add(1, std::memory_order_relaxed);
    try {
      if (me == 0) {
        drain(workers_[0]);
        count_.fetch_add(1, std::memory_order_acq_rel);
      } else {
        count_.fetch_add(kJoined + 1, std::memory_order_acq_rel);
      }
      while (take(me)) {
        drain(workers_[me]);
        count_.fetch_add(1, std::memory_order_acq_rel);
      }
    } catch (...) {
      // Nothing is thrown but a failed allocation; the others stop at their next wait.
      bool was = false;
      if (failed_.compare_exchange_strong(was, true)) failure_ = std::current_exception();
    }
  }

  [[nodiscard]] bool finished() const {
    const std::uint64_t c = count_.load(std::memory_order_acquire);
    return (c & (kJoined - 1)) == (c >> 32) || failed_.load(std::memory_order_relaxed);
  }

  static void back_off(unsigned round) {
    if (round < 64)
      spin_pause();
    else
      std::this_thread::yield();
  }

  // Declines a request made to this thread, which has nothing to give.
  void refuse(Worker& self) {
    const int asker = self.asker.load(std::memory_order_acquire);
    if (asker == kNobody) return;
    self.asker.store(kNobody, std::memory_order_relaxed);
    workers_[static_cast<unsigned>(asker)].answer.store(kRefused, std::memory_order_release);
  }

  // Waits for work from the others: true once some is on this thread's stack, false when the fill
  // is over.
  bool take(unsigned me) {
    Worker& self = workers_[me];
    unsigned victim = me;
    for (unsigned round = 0;; ++round) {
      refuse(self);
      if (finished()) return false;
      const unsigned joined = std::min(tickets_.load(std::memory_order_relaxed), threads_);
      victim = victim + 1 < joined ? victim + 1 : 0;
      int nobody = kNobody;
      std::atomic<int>& asker = workers_[victim].asker;
      if (victim == me || asker.load(std::memory_order_relaxed) != kNobody ||
          !asker.compare_exchange_strong(nobody, static_cast<int>(me), std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
        back_off(round);
        continue;
      }
      for (unsigned wait = 0;; ++wait) {
        const int answer = self.answer.load(std::memory_order_acquire);
        if (answer != kWaiting) {
          self.answer.store(kWaiting, std::memory_order_relaxed);
          if (answer == kGiven) return true;
          break;
        }
        refuse(self);
        // Over only when nobody is busy, and a thread that gives counts its taker busy first.
        if (finished()) return false;
        back_off(wait);
      }
      back_off(round);
    }
  }

  // Answers the request made to this busy thread.
  void serve(Worker& self) {
    const int asker = self.asker.load(std::memory_order_acquire);
    Worker& taker = workers_[static_cast<unsigned>(asker)];
    std::vector<Item>& s = self.stack;
    bool given = false;
    if (s.size() >= 2) {
      const auto half = static_cast<std::ptrdiff_t>(s.size() / 2);
      taker.stack.assign(s.begin(), s.begin() + half);
      s.erase(s.begin(), s.begin() + half);
      given = true;
    } else {
      Item& top = s.back();
      const std::size_t first = top.l / 64, last = top.e / 64;
      if (last > first) {
        const std::size_t cut = (first + (last - first + 1) / 2) * 64;
        taker.stack.assign(1, Item{cut, top.e, top.r, true, top.open_r});
        top.e = cut - 1;
        top.open_r = true;
        given = true;
      }
    }
    if (given) count_.fetch_sub(1, std::memory_order_acq_rel);
    self.asker.store(kNobody, std::memory_order_relaxed);
    taker.answer.store(given ? kGiven : kRefused, std::memory_order_release);
  }

  void drain(Worker& self) {
    while (!self.stack.empty()) {
      if (self.asker.load(std::memory_order_relaxed) != kNobody) serve(self);
      const Item item = self.stack.back();
      self.stack.pop_back();
      Bounds& b = self.bounds;
      b = {std::min(b.min_x, item.l), std::max(b.max_x, item.e), std::min(b.min_y, item.r),
           std::max(b.max_y, item.r)};
      if (item.r > 0) search(self, item, item.r - 1);
      if (item.r + 1 < h_) search(self, item, item.r + 1);
    }
  }

  // marks_.shared_row(r) and shared_writable_row(r), through the thread's bands seen cleared.
  Marks::Row row_of(Worker& self, std::size_t r, bool writable) {
    const std::size_t band = r / Marks::kBand;
    if (self.cleared[0] == band || self.cleared[1] == band) return marks_.cleared_row(r);
    const Marks::Row row = writable ? marks_.shared_writable_row(r) : marks_.shared_row(r);
    if (row) self.cleared = {band, self.cleared[0]};
    return row;
  }

  // Claims the open pixels of row rr over the item's columns and pushes them as runs, those at
  // the item's ends grown beyond it.
  void search(Worker& self, const Item& item, std::size_t rr) {
    const Marks::Row source = row_of(self, item.r, false);
    Marks::Row seen = row_of(self, rr, false), row;
    std::vector<Item>& s = self.stack;
    const std::size_t pushed = s.size();
    const std::size_t first = item.l / 64, last = item.e / 64;
    bool at_l = false, at_e = false, in_run = false, start_open = false;
    std::size_t start = 0;
    // Whether the pixel before the word being read is similar (marked ones are).
    bool before = false;
    std::uint64_t first_similar = 0, last_similar = 0;
    // The runs found here search the row beyond rr next, mostly over these columns.
    const std::size_t beyond = 2 * rr - item.r;
    if (beyond < h_) {
      const std::size_t from = item.l > 0 ? item.l - 1 : 0, to = std::min(w_ - 1, item.e + 1);
      ahead_(from, to - from + 1, beyond);
    }
    std::array<std::uint64_t, kChunk> similar, marked;
    for (std::size_t from = first; from <= last; from += kChunk) {
      const std::size_t to = std::min(last + 1, from + kChunk);
      bool any = false;
      for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t range = range_of(item, i);
        marked[i - from] = seen ? load(seen[i]) : 0;
        const bool test = (range & ~marked[i - from]) != 0;
        similar[i - from] = test ? bits_(i * 64, std::min<std::size_t>(64, w_ - i * 64), rr) : 0;
        any = any || (similar[i - from] & range & ~marked[i - from]) != 0;
      }
      if (any && !row) seen = row = row_of(self, rr, true);
      for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t range = range_of(item, i);
        const std::uint64_t want = similar[i - from] & range & ~marked[i - from];
        const std::uint64_t old =
            want != 0 ? std::atomic_ref(row[i]).fetch_or(want, std::memory_order_relaxed)
                      : marked[i - from];
        std::uint64_t x = want & ~old;
        // Pixels of the range known to be similar: those tested, and those marked.
        const std::uint64_t known = range & (old | similar[i - from]);
        if (i == first) {
          at_l = ((x >> (item.l % 64)) & 1u) != 0;
          first_similar = similar[i - from];
        }
        if (i == last) {
          at_e = ((x >> (item.e % 64)) & 1u) != 0;
          last_similar = similar[i - from];
        }
        const std::size_t base = i * 64;
        for (;;) {
          if (!in_run) {
            if (x == 0) break;
            const int z = std::countr_zero(x);
            start = base + static_cast<std::size_t>(z);
            start_open = z > 0 ? ((known >> (z - 1)) & 1u) != 0 : before;
            in_run = true;
            x |= (std::uint64_t{1} << z) - 1;
          }
          if (x == kAll) break;
          const int z = std::countr_zero(~x);
          s.push_back({start, base + static_cast<std::size_t>(z) - 1, rr, start_open,
                       ((known >> z) & 1u) != 0});
          in_run = false;
          x &= ~((std::uint64_t{2} << z) - 1);
        }
        before = (known >> 63) != 0;
      }
    }
    if (in_run) s.push_back({start, item.e, rr, start_open, false});
    // The first run pushed starts at the item's left end when that pixel was claimed, the last
    // one ends at its right end; growth tells whether the pixels beyond them are similar.
    if (at_l) {
      Item& run = s[pushed];
      std::tie(run.l, run.open_l) = grow(run.l, item.open_l, first_similar, source, row, rr, false);
    }
    if (at_e) {
      Item& run = s.back();
      std::tie(run.e, run.open_r) = grow(run.e, item.open_r, last_similar, source, row, rr, true);
    }
  }

  static std::uint64_t range_of(const Item& item, std::size_t i) {
    std::uint64_t range = kAll;
    if (i == item.l / 64) range &= kAll << (item.l % 64);
    if (i == item.e / 64) range &= (std::uint64_t{2} << (item.e % 64)) - 1;
    return range;
  }

  // The far end of a run of row rr, claimed from an item of row r (`source` its marks), grown
  // from its end `end` outward, to the right or to the left, over open pixels, claiming them;
  // and whether the pixel past the new end is similar. `item_open` tells whether the pixel of
  // row r past the item's end (beside `end`) is similar, `similar` is the similar bits of the
  // word that holds `end`.
  //
  // Growth stops before a pixel whose neighbour in row r is marked, or, for the first pixel past
  // the item, similar: that neighbour is (or, being next to the item's end, will be) marked, and
  // the thread that marks it searches row rr there. (A similar pixel beside an item's end is
  // always marked in the end: the item ends there only because another item holds it, or because
  // the growth that made the item stopped there for this same reason, which leads back along the
  // items' history, through a column of similar pixels, to a marked one whose searches go down
  // that column.) So a run left by a strip that another thread holds is not grown into that
  // strip, however far behind the other thread is.
  std::pair<std::size_t, bool> grow(std::size_t end, bool item_open, std::uint64_t similar,
                                    Marks::Row source, Marks::Row row, std::size_t rr,
                                    bool right) const {
    std::size_t word = end / 64;
    for (bool next_to_item = true;; next_to_item = false) {
      if (right ? end + 1 >= w_ : end == 0) return {end, false};
      const std::size_t p = right ? end + 1 : end - 1;
      const std::size_t i = p / 64;
      const unsigned b = static_cast<unsigned>(p % 64);
      if (i != word) {
        // A word another thread's strip may hold: its marks are read only when the pixel itself
        // leaves the question open, since reading them takes their line from that thread.
        if (next_to_item) {
          if (bits_(p, 1, rr) == 0) return {end, false};
          if (item_open) return {end, true};
        }
        similar = bits_(i * 64, std::min<std::size_t>(64, w_ - i * 64), rr);
        word = i;
      }
      if (((similar >> b) & 1u) == 0) return {end, false};
      if (next_to_item && item_open) return {end, true};
      const std::uint64_t above = load(source[i]);
      if ((((above | load(row[i])) >> b) & 1u) != 0) return {end, true};
      // Pixels from p outward in this word, toward the word's far end.
      const std::uint64_t side = right ? kAll << b : kAll >> (63 - b);
      const std::uint64_t candidates = similar & ~above & side;
      std::atomic_ref bits(row[i]);
      std::uint64_t old = bits.load(std::memory_order_relaxed), claim = 0;
      unsigned n = 0;
      do {
        const std::uint64_t free = candidates & ~old;
        n = static_cast<unsigned>(right ? std::countr_one(free >> b)
                                        : std::countl_one(free << (63 - b)));
        if (n == 0) return {end, true};  // p was marked meanwhile
        const std::uint64_t ones = n == 64 ? kAll : (std::uint64_t{1} << n) - 1;
        claim = right ? ones << b : ones << (b + 1 - n);
      } while (!bits.compare_exchange_weak(old, old | claim, std::memory_order_relaxed));
      end = right ? p + n - 1 : p + 1 - n;
      if (right ? b + n < 64 : n <= b) {
        // Stopped inside the word, before a pixel that is not similar, marked, or below (or
        // above) a marked one.
        const unsigned q = right ? b + n : b - n;
        return {end, ((similar >> q) & 1u) != 0};
      }
    }
  }

  Marks& marks_;
  const Bits& bits_;
  const Ahead& ahead_;
  std::size_t w_, h_;
  unsigned threads_;
  std::unique_ptr<Worker[]> workers_;
  alignas(64) std::atomic<unsigned> tickets_{0};
  std::atomic<std::uint64_t> count_{kJoined};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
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
  bool pooled = false;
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
    const auto open_word = [&](Marks::Row marked, std::size_t i, std::size_t r,
                               std::uint64_t range) {
      const std::uint64_t unmarked = (marked ? ~marked[i] : kAll) & range;
      return unmarked == 0 ? 0 : unmarked & similar_word(i, r);
    };
    struct Run {
      std::size_t l, e, r;
    };
    // Grows an unmarked run to the nearest pixels left and right of it that are not open (bits
    // past the last column are never open), marks it and returns its ends; nothing when the run
    // is marked already.
    const auto grow = [&](const Run& run) -> std::optional<std::pair<std::size_t, std::size_t>> {
      const std::size_t r = run.r;
      const Marks::Row marked = marks.row(r);
      if (marked && ((marked[run.l / 64] >> (run.l % 64)) & 1u) != 0) return std::nullopt;
      std::size_t l = run.l;
      {
        std::size_t i = l / 64;
        std::uint64_t closed =
            ~open_word(marked, i, r, kAll) & ((std::uint64_t{1} << (l % 64)) - 1);
        while (closed == 0 && i > 0) closed = ~open_word(marked, --i, r, kAll);
        l = closed == 0 ? 0 : i * 64 + 64 - static_cast<std::size_t>(std::countl_zero(closed));
      }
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
      return std::pair{l, e};
    };
    // The fill starts on the calling thread, and hands the rest to the pool once it has marked
    // some thousand words' worth of runs: a small region never pays for waking the pool.
    const unsigned threads = static_cast<unsigned>(
        std::clamp(tbb::this_task_arena::max_concurrency(), 1, kMaxWandThreads));
    std::size_t serial_words =
        threads > 1 ? kSerialWandWords : std::numeric_limits<std::size_t>::max();
    std::vector<Run> stack{{lx, lx, ly}};
    while (!stack.empty()) {
      const Run run = stack.back();
      stack.pop_back();
      const std::size_t r = run.r;
      const auto grown = grow(run);
      if (!grown) continue;
      const std::size_t l = grown->first, e = grown->second;
      const std::size_t span_words = e / 64 - l / 64 + 1;
      if (span_words >= serial_words) {
        // This run and those on the stack, grown and marked, are where the shared fill starts.
        const auto bits = [&](std::size_t c, std::size_t n, std::size_t r) {
          return similar.bits(c, n, r);
        };
        const auto ahead = [&](std::size_t c, std::size_t n, std::size_t r) {
          similar.prefetch(c, n, r);
        };
        SharedFill fill(marks, bits, ahead, w, h, threads);
        auto& items = fill.start();
        // Grown runs end before pixels that are not similar (or at the picture's edges).
        items.push_back({l, e, r, false, false});
        for (const Run& waiting : stack)
          if (const auto g = grow(waiting))
            items.push_back({g->first, g->second, waiting.r, false, false});
        const auto b = fill.run();
        pooled = true;
        min_x = std::min(min_x, b.min_x);
        max_x = std::max(max_x, b.max_x);
        min_y = std::min(min_y, b.min_y);
        max_y = std::max(max_y, b.max_y);
        break;
      }
      serial_words -= span_words;
      // The runs of open pixels of row rr over columns l..e, word by word; a run may cross words.
      const auto scan = [&](std::size_t rr) {
        std::size_t start = 0;
        bool in_run = false;
        const std::size_t first = l / 64, last = e / 64;
        const Marks::Row marked_rr = marks.row(rr);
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
    // A band of rows a task: rows of one band share its clearing and their words' lines.
    photo_util::par_for(
        marks.bands(),
        [&](std::size_t band) {
          for (std::size_t r = band * Marks::kBand; r < std::min(h, (band + 1) * Marks::kBand);
               ++r) {
            Marks::Row marked;
            for (std::size_t i = 0; i < words; ++i) {
              const std::uint64_t bits = similar_word(i, r);
              if (bits == 0) continue;
              if (!marked) marked = marks.writable_row(r);
              marked[i] = bits;
              if (spans[r].first == kNone)
                spans[r].first = i * 64 + static_cast<std::size_t>(std::countr_zero(bits));
              spans[r].second = i * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
            }
          }
        },
        std::max<std::size_t>(1, 65536 / (w * Marks::kBand)));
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
  if (!anti_alias && pooled) {
    // The pool has just run the fill: its threads are awake, and hold the marks.
    photo_util::par_rows(out.data, ow, [&](std::size_t orow, std::span<std::uint8_t> dst) {
      marks.unpack(ox0, ox0 + ow, oy0 + orow, dst.data());
    });
    return out;
  }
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
