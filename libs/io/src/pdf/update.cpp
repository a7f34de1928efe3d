// The incremental update writer: the base file's trailer read from its text, objects appended,
// the new cross-reference section in runs of consecutive numbers.
#include "pdf/update.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_psd/compression.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

namespace {

constexpr std::string_view kWhite = " \t\r\n\f\v";

std::string_view trimmed(std::string_view s) {
  const auto a = s.find_first_not_of(kWhite);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kWhite) - a + 1);
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

IoError not_updatable() {
  return IoError::unsupported("PDF: can't add the Duruzuvaz editing data to this file");
}

// The offset of the last occurrence of `needle` that ends at or before `end`; npos for none.
std::size_t last_of(std::string_view text, std::string_view needle, std::size_t end) {
  if (end < needle.size()) return std::string_view::npos;
  return text.substr(0, end).rfind(needle);
}

}  // namespace

std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kBase = 65521;
  // The most bytes after which the sums, reduced before, still fit 32 bits.
  constexpr std::size_t kMost = 5552;
  std::uint64_t a = adler & 0xffff, b = adler >> 16;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
#if defined(__SSE2__)
  // Over k bytes x_0 … x_{k-1}, a grows by their sum and b by k × a + Σ (k − t) × x_t. In
  // blocks of 16 that is, for block j of m, 16 × (m − 1 − j) × (its sum) + Σ (16 − i) × x_{j,i}:
  // the first part gathers as the sum of the sums before each block.
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i low = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  const auto total = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)));
  };
  while (n >= 16) {
    const std::size_t k = std::min(n, kMost) / 16 * 16;
    __m128i sums = zero, before = zero, weighted = zero;
    for (const std::uint8_t* end = p + k; p < end; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      before = _mm_add_epi32(before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), high));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), low));
    }
    b = (b + k * a + 16 * total(before) + total(weighted)) % kBase;
    a = (a + total(sums)) % kBase;
    n -= k;
  }
#endif
  while (n > 0) {
    const std::size_t k = std::min(n, kMost);
    for (const std::uint8_t* end = p + k; p < end; ++p) {
      a += *p;
      b += a;
    }
    a %= kBase;
    b %= kBase;
    n -= k;
  }
  return static_cast<std::uint32_t>(b << 16 | a);
}

// How streams are cut into pieces and deflated: a named namespace, as the pending streams' state
// holds these.
namespace stream_pieces {

constexpr std::size_t kPiece = std::size_t{256} << 10;
// The window of a zlib stream at its largest: the dictionary of a piece.
constexpr std::size_t kWindow = std::size_t{32} << 10;
// Pieces made but not yet started past which the maker deflates them itself.
constexpr std::size_t kMostWaiting = 48;
// The bytes of a piece that one background task deflates: a step short enough that the thread
// soon returns to the parallel work above the compression, and that the pieces being deflated
// take turns.
constexpr std::size_t kStep = std::size_t{32} << 10;

// Pieces of content of `size` bytes: piece i is bytes [i × kPiece, (i + 1) × kPiece) with the
// kWindow bytes before it as its dictionary; content below kPiecesFrom is one piece.
struct PieceGrid {
  std::size_t size = 0;
  [[nodiscard]] bool whole() const { return size < kPiecesFrom; }
  [[nodiscard]] std::size_t count() const { return whole() ? 1 : (size + kPiece - 1) / kPiece; }
  // The first byte of piece i and the end of its bytes.
  [[nodiscard]] std::size_t begin(std::size_t i) const { return whole() ? 0 : i * kPiece; }
  [[nodiscard]] std::size_t end(std::size_t i) const {
    return whole() ? size : std::min(size, (i + 1) * kPiece);
  }
  // The number of pieces whose bytes all lie before `made`.
  [[nodiscard]] std::size_t ready(std::size_t made) const {
    if (made >= size) return count();
    return whole() ? 0 : made / kPiece;
  }
  // The first byte of piece i's dictionary.
  [[nodiscard]] std::size_t window(std::size_t i) const {
    return begin(i) - std::min(begin(i), kWindow);
  }
};

// Raw deflate streams at level 6 with a 32 KiB window, one after another through one
// compressor: a reset compressor writes what a fresh one would. A piece may be fed in parts, on
// different threads one after another: zlib writes the same bytes however its input is cut.
class PieceDeflater {
 public:
  PieceDeflater() { ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;
  ~PieceDeflater() {
    if (ready_) deflateEnd(&z_);
  }

  // Starts a piece of `size` bytes after its dictionary; false on failure.
  bool begin(std::span<const std::uint8_t> dictionary, std::size_t size) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    if (!dictionary.empty() &&
        deflateSetDictionary(&z_, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
      return false;
    // The output buffer, sized for the worst case, is kept for the next piece.
    scratch_.resize(
        std::max<std::size_t>(scratch_.size(), deflateBound(&z_, static_cast<uLong>(size)) + 16));
    z_.next_out = scratch_.data();
    z_.avail_out = static_cast<uInt>(scratch_.size());
    return true;
  }

  // The piece's next bytes. With its last ones (`last`) the piece finishes the stream when
  // `finish`, else ends on a byte boundary with a sync flush, so that the pieces concatenate
  // into one deflate stream. False on failure.
  bool feed(std::span<const std::uint8_t> bytes, bool last, bool finish) {
    z_.next_in = const_cast<Bytef*>(bytes.data());
    z_.avail_in = static_cast<uInt>(bytes.size());
    const int status = deflate(&z_, !last ? Z_NO_FLUSH : finish ? Z_FINISH : Z_SYNC_FLUSH);
    if (last && finish) return status == Z_STREAM_END;
    return status == Z_OK && z_.avail_in == 0;
  }

  // The bytes written since `begin`.
  [[nodiscard]] std::vector<std::uint8_t> output() const {
    return {scratch_.begin(), scratch_.end() - static_cast<std::ptrdiff_t>(z_.avail_out)};
  }

  // One piece after its dictionary, fed at once; empty on failure.
  std::vector<std::uint8_t> piece(std::span<const std::uint8_t> dictionary,
                                  std::span<const std::uint8_t> piece, bool finish) {
    if (!begin(dictionary, piece.size()) || !feed(piece, true, finish)) return {};
    return output();
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::vector<std::uint8_t> scratch_;
};

// One deflated piece and the Adler-32 of its bytes.
struct Packed {
  std::vector<std::uint8_t> bytes;
  uLong sum = 0;
};

// Piece i of `grid` from `input`, its dictionary then its bytes: content of one piece is
// compressed whole as one zlib stream; pieces are raw deflate, each thread through its own
// compressor. Empty bytes on failure.
Packed pack_piece(const PieceGrid& grid, std::size_t i, std::span<const std::uint8_t> input) {
  if (grid.whole()) return {corvanthel_psd::zip_compress(input), 0};
  thread_local PieceDeflater deflater;
  const std::size_t dictionary = grid.begin(i) - grid.window(i);
  const auto bytes = input.subspan(dictionary);
  Packed out;
  out.bytes = deflater.piece(input.first(dictionary), bytes, i + 1 == grid.count());
  out.sum = adler32_of(1, bytes);
  return out;
}

// The shortest unit (of at most 8 bytes) that `bytes` repeat from their start to their end; 0
// when there is none. The shortest period of the first 64 bytes is the only candidate: were the
// whole repeating a unit of at most 8 bytes, that period would divide the unit's length.
std::size_t repeated_unit(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMostUnit = 8, kProbe = 64;
  if (bytes.size() < kProbe) return 0;
  for (std::size_t p = 1; p <= kMostUnit; ++p) {
    if (std::memcmp(bytes.data(), bytes.data() + p, kProbe - p) != 0) continue;
    return std::memcmp(bytes.data(), bytes.data() + p, bytes.size() - p) == 0 ? p : 0;
  }
  return 0;
}

// The packed pieces of one stream whose input, dictionary and bytes together, repeats one short
// unit (a flat colour, an empty mask). The input is then known from the unit, its length and
// where the bytes begin, and the compressor's output is known from the input and from whether
// the piece finishes the stream: a later piece that matches all of these is copied from the
// first rather than deflated again. Shared by the threads that pack the stream's pieces.
class FlatPieces {
 public:
  struct Key {
    std::array<std::uint8_t, 8> unit;
    std::size_t unit_bytes, dictionary, size;
    bool last;
    bool operator==(const Key&) const = default;
  };

  // The key of piece i of `grid` from `input` when the input repeats a short unit.
  static std::optional<Key> key(const PieceGrid& grid, std::size_t i,
                                std::span<const std::uint8_t> input) {
    const std::size_t unit = grid.whole() ? 0 : repeated_unit(input);
    if (unit == 0) return std::nullopt;
    Key key{{}, unit, grid.begin(i) - grid.window(i), input.size(), i + 1 == grid.count()};
    std::memcpy(key.unit.data(), input.data(), unit);
    return key;
  }

  // The piece packed under `key`, when one was.
  std::optional<Packed> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    for (const auto& [k, packed] : kept_)
      if (k == key) return packed;
    return std::nullopt;
  }

  void keep(const Key& key, const Packed& packed) {
    const std::lock_guard lock(mutex_);
    if (!packed.bytes.empty() && kept_.size() < kMostKept) kept_.emplace_back(key, packed);
  }

  Packed pack(const PieceGrid& grid, std::size_t i, std::span<const std::uint8_t> input) {
    const auto k = key(grid, i, input);
    if (!k) return pack_piece(grid, i, input);
    if (auto packed = find(*k)) return std::move(*packed);
    Packed packed = pack_piece(grid, i, input);
    keep(*k, packed);
    return packed;
  }

 private:
  static constexpr std::size_t kMostKept = 32;
  std::mutex mutex_;
  std::vector<std::pair<Key, Packed>> kept_;
};

// Compressors kept between the pieces of pending streams: each holds about half a MiB of tables
// and output buffer that a fresh one would allocate and fault in again.
class Compressors {
 public:
  std::unique_ptr<PieceDeflater> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        auto d = std::move(kept_.back());
        kept_.pop_back();
        return d;
      }
    }
    return std::make_unique<PieceDeflater>();
  }
  void give(std::unique_ptr<PieceDeflater> d) {
    const std::lock_guard lock(mutex_);
    if (kept_.size() < kMostKept) kept_.push_back(std::move(d));
  }

 private:
  static constexpr std::size_t kMostKept = 16;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PieceDeflater>> kept_;
};

// Never destroyed: background tasks may still hand compressors back while the program exits.
Compressors& compressors() {
  static auto* kept = new Compressors;
  return *kept;
}

// A piece of a pending stream being deflated a step at a time.
struct Job {
  std::size_t piece = 0;
  std::unique_ptr<PieceDeflater> deflater;
  std::size_t fed = 0;  // of the piece's bytes, after its dictionary
  uLong sum = adler32(0, nullptr, 0);
  std::optional<FlatPieces::Key> flat;
};

}  // namespace stream_pieces

namespace {

using stream_pieces::compressors;
using stream_pieces::FlatPieces;
using stream_pieces::Job;
using stream_pieces::kMostWaiting;
using stream_pieces::kPiece;
using stream_pieces::kStep;
using stream_pieces::kWindow;
using stream_pieces::Packed;
using stream_pieces::PieceGrid;

// The zlib stream (RFC 1950) of the pieces of `grid`: the header of a 32 KiB window at the
// default level, the pieces, and the checksum joined from theirs. Empty when a piece failed.
std::vector<std::uint8_t> join_pieces(const PieceGrid& grid, std::span<const Packed> pieces) {
  if (grid.whole()) return pieces.empty() ? std::vector<std::uint8_t>{} : pieces[0].bytes;
  std::size_t total = 6;
  for (const auto& p : pieces) {
    if (p.bytes.empty()) return {};
    total += p.bytes.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0x78);
  out.push_back(0x9c);
  uLong sum = adler32(0, nullptr, 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out.insert(out.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
    sum = adler32_combine(sum, pieces[i].sum, static_cast<z_off_t>(grid.end(i) - grid.begin(i)));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

// The zlib stream of `size` bytes given piece by piece (`input(offset, length, scratch)` gives
// the bytes [offset, offset + length), made in `scratch` or found elsewhere), the pieces made
// and compressed in parallel. Empty on failure.
template <class Input>
std::vector<std::uint8_t> zlib_pieces(std::size_t size, const Input& input) {
  const PieceGrid grid{size};
  std::vector<Packed> pieces(grid.count());
  FlatPieces flat;
  corvanthel_base::pool_for_runs(0, pieces.size(), 1, [&](std::size_t first, std::size_t last) {
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = first; i < last; ++i)
      pieces[i] = flat.pack(grid, i, input(grid.window(i), grid.end(i) - grid.window(i), scratch));
  });
  return join_pieces(grid, pieces);
}

// The threads that deflate pending streams: below every other parallel work of the process, so
// that they take only the processors it leaves idle.
tbb::task_arena& background() {
  static tbb::task_arena arena(tbb::task_arena::automatic, 0, tbb::task_arena::priority::low);
  return arena;
}

}  // namespace

TakenNumber take_number(std::string_view text, std::string_view key) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0) {
      if (c == '\\')
        ++i;
      else if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      continue;
    }
    if (c == '(') {
      depth = 1;
      continue;
    }
    if (c != '/' || text.substr(i, key.size()) != key) continue;
    const std::size_t after_key = i + key.size();
    if (after_key < text.size() && ascii_alnum(text[after_key])) continue;
    std::size_t at = after_key;
    while (at < text.size() && kWhite.find(text[at]) != std::string_view::npos) ++at;
    std::uint64_t value = 0;
    const std::size_t digits = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      const std::uint64_t d = static_cast<std::uint64_t>(text[at] - '0');
      if (value > (~std::uint64_t{0} - d) / 10) return {std::nullopt, std::string(text)};
      value = value * 10 + d;
    }
    if (at == digits) return {std::nullopt, std::string(text)};
    return {value, fmt::format("{} {}", text.substr(0, i), text.substr(at))};
  }
  return {std::nullopt, std::string(text)};
}

corvanthel_base::Expected<Update, IoError> Update::create(std::span<const std::uint8_t> base) {
  const std::string_view text(reinterpret_cast<const char*>(base.data()), base.size());
  const std::size_t start = text.rfind("startxref");
  if (start == std::string_view::npos) return std::unexpected(not_updatable());
  std::string_view rest = text.substr(start + 9);
  const auto first = rest.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return std::unexpected(not_updatable());
  rest = rest.substr(first);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  std::uint64_t prev = 0;
  std::size_t digits = 0;
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(rest[digits] - '0');
    if (prev > (~std::uint64_t{0} - d) / 10) return std::unexpected(not_updatable());
    prev = prev * 10 + d;
  }
  // The number must be a word of its own.
  if (digits == 0 || (digits < rest.size() && kWhite.find(rest[digits]) == std::string_view::npos))
    return std::unexpected(not_updatable());
  const std::size_t trailer = last_of(text, "trailer", start);
  if (trailer == std::string_view::npos) return std::unexpected(not_updatable());
  const std::string_view dict = trimmed(text.substr(trailer + 7, start - trailer - 7));
  if (dict.size() <= 3 || !dict.starts_with("<<") || !dict.ends_with(">>"))
    return std::unexpected(not_updatable());
  auto size = take_number(dict.substr(2, dict.size() - 4), "/Size");
  if (!size.number) return std::unexpected(not_updatable());
  const auto without_prev = take_number(size.text, "/Prev");
  Update u;
  u.prev_ = prev;
  u.next_ = *size.number;
  u.trailer_rest_ = std::string(trimmed(without_prev.text));
  u.out_.assign(base.begin(), base.end());
  if (u.out_.empty() || u.out_.back() != '\n') u.out_.push_back('\n');
  return u;
}

void Update::append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

std::uint64_t Update::object(std::string_view body) {
  const std::uint64_t n = next_++;
  entries_.emplace_back(n, out_.size());
  append(fmt::format("{} 0 obj\n", n));
  append(body);
  append("\nendobj\n");
  return n;
}

std::uint64_t Update::stream(std::string_view entries, std::span<const std::uint8_t> content) {
  return packed_stream(
      entries, zlib_pieces(content.size(),
                           [&](std::size_t offset, std::size_t length, std::vector<std::uint8_t>&) {
                             return content.subspan(offset, length);
                           }));
}

std::uint64_t Update::stream(std::string_view entries, std::size_t size, const Fill& fill) {
  return packed_stream(entries, zlib_pieces(size, [&](std::size_t offset, std::size_t length,
                                                      std::vector<std::uint8_t>& scratch) {
                         scratch.resize(length);
                         fill(offset, scratch);
                         return std::span<const std::uint8_t>(scratch);
                       }));
}

// The pieces of a pending stream, shared with the background tasks that deflate them. Pieces
// [0, whole) have all their input; each is claimed once, by a task or by the maker, and then
// deflated a step at a time, by whichever thread takes its next step.
struct PendingStream::State {
  explicit State(std::size_t size) : grid{size}, inputs(grid.count()), pieces(grid.count()) {}

  enum class Step { none, done, again };

  // One step of the compression: the next step of a piece begun and waiting for it, else the
  // first of the next whole piece not yet claimed. `none` when there is neither, `again` when
  // the piece stepped waits for its next step.
  Step step() {
    std::unique_ptr<Job> job;
    {
      const std::lock_guard lock(mutex);
      if (!begun.empty()) {
        job = std::move(begun.front());
        begun.pop_front();
      }
    }
    if (!job) {
      std::size_t i = claimed.load(std::memory_order_relaxed);
      do {
        if (i >= whole.load(std::memory_order_acquire)) return Step::none;
      } while (!claimed.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel));
      job = std::make_unique<Job>();
      job->piece = i;
    }
    std::optional<Packed> packed;
    if (abandoned.load(std::memory_order_relaxed)) {
      packed.emplace();
    } else {
      try {
        packed = deflate_step(*job);
      } catch (const std::bad_alloc&) {
        packed.emplace();
      }
    }
    if (!packed) {
      const std::lock_guard lock(mutex);
      begun.push_back(std::move(job));
      if (waiting) changed.notify_one();
      return Step::again;
    }
    if (job->deflater) compressors().give(std::move(job->deflater));
    const std::size_t i = job->piece;
    std::vector<std::uint8_t> input = std::move(inputs[i]);
    const std::lock_guard lock(mutex);
    if (!abandoned.load(std::memory_order_relaxed) && input.size() == kWholeInput)
      spare.push_back(std::move(input));
    pieces[i] = std::move(*packed);
    ++done;
    if (done == grid.count()) changed.notify_all();
    return Step::done;
  }

  // The next kStep bytes of the job's piece deflated, the piece first looked up among the flat
  // ones and its compressor primed with its dictionary; the packed piece once all are (empty
  // on failure), else nothing.
  std::optional<Packed> deflate_step(Job& job) {
    const std::size_t i = job.piece;
    const std::span<const std::uint8_t> input(inputs[i]);
    const std::size_t dictionary = grid.begin(i) - grid.window(i);
    const std::size_t size = input.size() - dictionary;
    if (!job.deflater) {
      if (grid.whole()) return stream_pieces::pack_piece(grid, i, input);
      job.flat = FlatPieces::key(grid, i, input);
      if (job.flat)
        if (auto kept = flat.find(*job.flat)) return kept;
      job.deflater = compressors().take();
      if (!job.deflater->begin(input.first(dictionary), size)) return Packed{};
    }
    const auto bytes = input.subspan(dictionary + job.fed, std::min(kStep, size - job.fed));
    job.fed += bytes.size();
    const bool last = job.fed == size;
    if (!job.deflater->feed(bytes, last, i + 1 == grid.count())) return Packed{};
    job.sum = adler32_of(static_cast<std::uint32_t>(job.sum), bytes);
    if (!last) return std::nullopt;
    Packed packed{job.deflater->output(), job.sum};
    if (job.flat) flat.keep(*job.flat, packed);
    return packed;
  }

  const PieceGrid grid;
  std::vector<std::vector<std::uint8_t>> inputs;  // dictionary then bytes, while not deflated
  std::vector<Packed> pieces;
  FlatPieces flat;
  std::size_t made = 0;  // the maker's alone
  std::atomic<std::size_t> whole{0}, claimed{0};
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  // Told when every piece is done, and when a piece is begun while `waiting`.
  std::condition_variable changed;
  std::size_t done = 0;                    // under `mutex`
  std::deque<std::unique_ptr<Job>> begun;  // under `mutex`: pieces waiting for their next step
  bool waiting = false;                    // under `mutex`: `finish` waits for a step to take
  // Inputs of full-sized pieces already deflated, under `mutex`: the next pieces are made in them
  // rather than in fresh memory that would be cleared and faulted in again.
  std::vector<std::vector<std::uint8_t>> spare;
  // The input of a piece with a whole dictionary and a whole piece's bytes.
  static constexpr std::size_t kWholeInput = kWindow + kPiece;
};

namespace {

bool step(const std::shared_ptr<PendingStream::State>& state);

// The streams with a step for the background threads, one entry a step, first in first out. They
// wait here, in memory of our own, rather than in the captures of the arena's tasks: the arena
// keeps those in storage of its own, which the leak checker of the fuzz runs does not see, so that
// a stream whose last steps were still queued when its export returned read as lost. Each task
// takes the oldest entry.
struct Queued {
  std::mutex mutex;
  std::deque<std::shared_ptr<PendingStream::State>> states;
};

Queued& queued() {
  static auto* q = new Queued;  // never destroyed: background tasks may run while the process ends
  return *q;
}

void step_later(std::shared_ptr<PendingStream::State> state) {
  Queued& q = queued();
  {
    const std::lock_guard lock(q.mutex);
    q.states.push_back(std::move(state));
  }
  background().enqueue([&q] {
    std::shared_ptr<PendingStream::State> taken;
    {
      const std::lock_guard lock(q.mutex);
      if (q.states.empty()) return;
      taken = std::move(q.states.front());
      q.states.pop_front();
    }
    (void)step(taken);
  });
}

// One step of the compression of `state` on this thread; a piece left waiting for its next
// step is handed to the background threads again. False when there was nothing to do.
bool step(const std::shared_ptr<PendingStream::State>& state) {
  switch (state->step()) {
    case PendingStream::State::Step::none: return false;
    case PendingStream::State::Step::again: step_later(state); return true;
    case PendingStream::State::Step::done: return true;
  }
  return false;
}

// A stream no longer wanted: the pieces not yet started and those waiting for a step are let go
// here, so that no content waits for a background thread; a step under way ends on its own.
void abandon(const std::shared_ptr<PendingStream::State>& state) {
  if (!state) return;
  state->abandoned.store(true, std::memory_order_relaxed);
  while (step(state)) {}
}

}  // namespace

PendingStream::PendingStream(std::size_t size) : state_(std::make_shared<State>(size)) {}
PendingStream::PendingStream(PendingStream&&) noexcept = default;
PendingStream& PendingStream::operator=(PendingStream&& other) noexcept {
  abandon(state_);
  state_ = std::move(other.state_);
  return *this;
}
PendingStream::~PendingStream() { abandon(state_); }

std::size_t PendingStream::size() const { return state_->grid.size; }
std::size_t PendingStream::made() const { return state_->made; }

void PendingStream::advance(std::size_t upto, const Fill& fill) {
  State& s = *state_;
  const PieceGrid& grid = s.grid;
  upto = std::min(upto, grid.size);
  if (upto <= s.made) return;
  // The pieces whose dictionary or bytes meet [made, upto).
  const std::size_t first = grid.whole() ? 0 : s.made / kPiece;
  const std::size_t last =
      grid.whole() ? 0 : std::min(grid.count() - 1, (upto + kWindow - 1) / kPiece);
  const std::size_t from = s.made;
  // Pieces begun here are made in spare inputs where there are.
  {
    const std::lock_guard lock(s.mutex);
    for (std::size_t i = first; i <= last && !s.spare.empty(); ++i) {
      if (!s.inputs[i].empty() || grid.end(i) - grid.window(i) != State::kWholeInput) continue;
      s.inputs[i] = std::move(s.spare.back());
      s.spare.pop_back();
    }
  }
  corvanthel_base::pool_for(first, last + 1, [&](std::size_t i) {
    const std::size_t lo = std::max(grid.window(i), from), hi = std::min(grid.end(i), upto);
    if (lo >= hi) return;
    auto& input = s.inputs[i];
    input.resize(grid.end(i) - grid.window(i));
    fill(lo, std::span<std::uint8_t>(input).subspan(lo - grid.window(i), hi - lo));
  });
  s.made = upto;
  const std::size_t before = s.whole.load(std::memory_order_relaxed);
  const std::size_t now = grid.ready(upto);
  if (now <= before) return;
  s.whole.store(now, std::memory_order_release);
  for (std::size_t i = before; i < now; ++i) step_later(state_);
  // Too many pieces waiting (no idle processor takes them): the maker deflates them itself,
  // which bounds the content held.
  while (now - s.claimed.load(std::memory_order_acquire) > kMostWaiting && step(state_)) {}
}

std::vector<std::uint8_t> PendingStream::finish() {
  State& s = *state_;
  if (s.made < s.grid.size) return {};
  s.whole.store(s.grid.count(), std::memory_order_release);  // empty content: its one piece
  // This thread takes the steps that are waiting, and sleeps while every piece left is being
  // stepped elsewhere.
  std::unique_lock lock(s.mutex, std::defer_lock);
  for (;;) {
    while (step(state_)) {}
    lock.lock();
    s.waiting = true;
    s.changed.wait(lock, [&] { return s.done == s.grid.count() || !s.begun.empty(); });
    s.waiting = false;
    if (s.done == s.grid.count()) break;
    lock.unlock();
  }
  std::vector<std::vector<std::uint8_t>>().swap(s.spare);
  auto out = join_pieces(s.grid, s.pieces);
  std::vector<Packed>().swap(s.pieces);
  return out;
}

std::uint64_t Update::packed_stream(std::string_view entries,
                                    std::span<const std::uint8_t> packed) {
  if (packed.empty()) return object("null");
  const std::uint64_t n = next_++;
  entries_.emplace_back(n, out_.size());
  append(fmt::format("{} 0 obj\n", n));
  append(fmt::format("<< {} /Filter /FlateDecode /Length {} >>\nstream\n", entries, packed.size()));
  out_.insert(out_.end(), packed.begin(), packed.end());
  append("\nendstream\nendobj\n");
  return n;
}

corvanthel_base::Expected<void, IoError> Update::replace_page(std::uint64_t page,
                                                              std::string_view page_text,
                                                              std::string_view entries) {
  if (page_text.size() < 2 || !page_text.ends_with(">>"))
    return std::unexpected(IoError::unsupported("PDF: the page dictionary is malformed"));
  entries_.emplace_back(page, out_.size());
  append(fmt::format("{} 0 obj\n", page));
  append(page_text.substr(0, page_text.size() - 2));
  append(" ");
  append(entries);
  append(" >>\nendobj\n");
  return {};
}

std::vector<std::uint8_t> Update::finish() && {
  const std::size_t xref = out_.size();
  std::sort(entries_.begin(), entries_.end());
  append("xref\n0 1\n0000000000 65535 f \n");
  for (std::size_t i = 0; i < entries_.size();) {
    std::size_t end = i + 1;
    while (end < entries_.size() && entries_[end].first == entries_[end - 1].first + 1) ++end;
    append(fmt::format("{} {}\n", entries_[i].first, end - i));
    for (; i < end; ++i) append(fmt::format("{:010} 00000 n \n", entries_[i].second));
  }
  append(fmt::format("trailer\n<< /Size {} /Prev {} {} >>\nstartxref\n{}\n%%EOF\n", next_, prev_,
                     trailer_rest_, xref));
  return std::move(out_);
}

std::string pdf_date(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{std::max<std::int64_t>(seconds, 0)}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string pdf_date() {
  using namespace std::chrono;
  return pdf_date(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace corvanthel_io::pdf::duruzuvaz
