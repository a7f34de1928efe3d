// The single box pass over 8-bit codes in whole numbers: tasks of a few tile columns' width and
// of many rows each, every task summing its own rows of codes into a ring of row sums just deep
// enough for its box, and moving its column sums down its rows. A task's rows reach 2r rows
// into the next task's, which both sum: the sums are exact, so how the target is cut into tasks
// never changes a code.
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvanthel_algo/photo_util.hpp"
#include "filters/box_codes.hpp"

namespace corvanthel_algo::blur::detail {

corvanthel_base::simd::LevelSwitch& box_code_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

const BoxCodeKernels& box_code_kernels_base() {
  static const BoxCodeKernels kernels = box_codes::kernels_of_this_level();
  return kernels;
}

const BoxCodeKernels& box_code_kernels() {
  using corvanthel_base::simd::Level;
  const Level level = box_code_levels().current();
  return level >= Level::Avx2    ? box_code_kernels_avx2()
         : level >= Level::Sse41 ? box_code_kernels_sse41()
                                 : box_code_kernels_base();
}

namespace {

using corvanthel_geom::Rect;
using CodeSource = std::function<const std::uint8_t*(std::int32_t, std::int32_t)>;
using CodeRows = std::function<std::uint8_t*(std::int32_t, std::int32_t)>;

// What every task of one pass shares.
struct Pass {
  Rect window, target;
  std::size_t c, radius;
  const CodeSource& source;
};

std::int64_t clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::clamp(v, lo, hi - 1);
}

// The codes of columns x0 .. x1 of window row y, the window's outermost pixels repeated beyond
// its columns, and one more pixel (a copy of the last) that the row sums read but never sum, and a
// byte after it.
void line_of(const Pass& pass, std::int32_t y, std::int64_t x0, std::int64_t x1,
             std::vector<std::uint8_t>& line) {
  const std::size_t c = pass.c;
  const std::int64_t wx0 = pass.window.x0, wx1 = pass.window.x1;
  line.resize(std::size_t(x1 - x0 + 1) * c + 1);
  std::uint8_t* const to = line.data();
  const std::uint8_t* const first = pass.source(std::int32_t(wx0), y);
  std::int64_t x = x0;
  for (; x < std::min(x1, wx0); ++x) std::memcpy(to + std::size_t(x - x0) * c, first, c);
  for (const std::int64_t end = std::min(x1, wx1); x < end;) {
    const std::int64_t next = std::min(end, (x | 255) + 1);
    const std::uint8_t* const from = pass.source(std::int32_t(x), y);
    std::memcpy(to + std::size_t(x - x0) * c, from, std::size_t(next - x) * c);
    // The same columns eight rows down, where a stored tile keeps them (its rows lie one after
    // another, 256 pixels each; elsewhere the hint is only wasted): the rows come from as many
    // tiles as the task is wide, more streams than the processor's own prefetching follows
    // ahead of the copies (a tenth of a one-thread blur of an 8-bit photo).
    for (std::size_t b = 0; b < std::size_t(next - x) * c; b += 64)
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(from) + 8 * 256 * c + b),
          0, 3);
    x = next;
  }
  const std::uint8_t* const last = pass.source(std::int32_t(wx1 - 1), y);
  for (; x < x1; ++x) std::memcpy(to + std::size_t(x - x0) * c, last, c);
  std::memcpy(to + std::size_t(x1 - x0) * c, to + std::size_t(x1 - x0 - 1) * c, c);
}

// One task: target columns x0 .. x1 (within one tile column) and target rows j0 .. j1 (counted
// from the target's first), element e of a column being window row clamp(target.y0 − r + e).
struct Task {
  std::int64_t x0, x1;
  std::size_t j0, j1;
};

// The window row of column element e.
std::int32_t row_of(const Pass& pass, std::size_t e) {
  return std::int32_t(
      clamp_to(std::int64_t(pass.target.y0) - std::int64_t(pass.radius) + std::int64_t(e),
               pass.window.y0, pass.window.y1));
}

// Rows a task asks the cancel query after.
constexpr std::size_t kCancelRows = 32;

// A thread keeps its ring of row sums from task to task, unless a wide box made it large (16 MB
// for a radius of 2000 over four channels): then it is given back when the task ends.
template <typename H>
void release_large(std::vector<H>& ring) {
  if (ring.capacity() * sizeof(H) > (std::size_t(4) << 20)) std::vector<H>().swap(ring);
}

// Whether each of the `n` pixels of `c` codes at `line` has the alpha code 255.
bool line_opaque(const std::uint8_t* line, std::size_t n, std::size_t c) {
  if (c == 4) {
    // Four codes a word: the alpha is its last byte.
    std::uint32_t all = ~0u;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t word;
      std::memcpy(&word, line + 4 * i, 4);
      all &= word;
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &all, 4);
    return bytes[3] == 255;
  }
  std::uint8_t all = 255;
  for (std::size_t i = 0; i < n; ++i) all &= line[i * c + c - 1];
  return all == 255;
}

// A task whose box reads only codes as they are (no alpha, or every alpha 255): each code the
// rounded quotient of its box sum by d = (2r + 1)², with row sums of `H`. With `opaque_only`,
// each line is checked as it is copied to hold only the alpha code 255: at the first that does
// not, the task stops at the output row whose box would take it first and gives that row, the
// rows before it having boxes of opaque pixels alone; else (or once cancelled) it gives t.j1.
template <typename H>
std::size_t plain_task(const Pass& pass, const Task& t, const CodeRows& codes,
                       const std::function<bool()>& cancel, bool opaque_only) {
  const BoxCodeKernels& kernels = box_code_kernels();
  const std::size_t c = pass.c, r = pass.radius, b = 2 * r + 1;
  const auto d = std::uint32_t(b * b);
  const auto m = std::size_t(t.x1 - t.x0);
  const std::size_t len = m * c;
  thread_local std::vector<std::uint8_t> line, second_line;
  thread_local std::vector<H> ring;
  thread_local std::vector<std::uint32_t> sums;
  // The elements the box sums reach: the first element's box, then one more for each row after
  // the first. The ring holds one element more than a box and the one made ahead with it.
  const std::size_t end = t.j1 + b - 1, slots = b + 2;
  ring.resize(slots * len);
  sums.assign(len, 0);
  const auto slot = [&](std::size_t e) { return ring.data() + e % slots * len; };
  // Whether element e is another row than the element before it, whose sums it else copies.
  const auto fresh = [&](std::size_t e) {
    return e == t.j0 || row_of(pass, e) != row_of(pass, e - 1);
  };
  bool spoilt = false;  // a line held an alpha code other than 255
  const auto line_at = [&](std::size_t e, std::vector<std::uint8_t>& to) {
    line_of(pass, row_of(pass, e), t.x0 - std::int64_t(r), t.x1 + std::int64_t(r), to);
    if (opaque_only && !line_opaque(to.data(), m + 2 * r + 1, c)) spoilt = true;
    return !spoilt;
  };
  // Makes the row sums of the elements up to `e` into their slots, two rows together where two
  // fresh ones follow (16-bit sums).
  std::size_t made = t.j0;
  const auto make_to = [&](std::size_t e) {
    while (made <= e) {
      if constexpr (sizeof(H) == 2) {
        if (made + 1 < end && fresh(made) && fresh(made + 1)) {
          if (!line_at(made, line) || !line_at(made + 1, second_line)) return;
          kernels.row_sums16_pair(line.data(), second_line.data(), m, c, r, slot(made),
                                  slot(made + 1));
          made += 2;
          continue;
        }
      }
      H* const to = slot(made);
      if (!fresh(made)) {
        std::memcpy(to, slot(made - 1), len * sizeof(H));
      } else {
        if (!line_at(made, line)) return;
        if constexpr (sizeof(H) == 2)
          kernels.row_sums16(line.data(), m, c, r, to);
        else
          kernels.row_sums32(line.data(), m, c, r, to);
      }
      ++made;
    }
  };
  for (std::size_t e = t.j0; e < t.j0 + b; ++e) {
    make_to(e);
    if (spoilt) {
      release_large(ring);
      return t.j0;
    }
    const H* const in = slot(e);
    for (std::size_t i = 0; i < len; ++i) sums[i] += in[i];
  }
  for (std::size_t j = t.j0; j < t.j1; ++j) {
    if ((j - t.j0) % kCancelRows == kCancelRows - 1 && cancel()) {
      release_large(ring);
      return t.j1;
    }
    const H* enter = nullptr;
    if (j + 1 < t.j1) {
      make_to(j + b);
      if (spoilt) {
        release_large(ring);
        return j;
      }
      enter = slot(j + b);
    }
    std::uint8_t* const out = codes(std::int32_t(t.x0), pass.target.y0 + std::int32_t(j));
    if constexpr (sizeof(H) == 2)
      kernels.column_codes16(out, sums.data(), enter, slot(j), len, d);
    else
      kernels.column_codes32(out, sums.data(), enter, slot(j), len, d);
  }
  release_large(ring);
  return t.j1;
}

// A task whose box reads alphas other than 255: the box sums of colour × alpha and of alpha, in
// 64-bit column sums; each colour the rounded quotient of its sum by the alpha sum (0 where the
// mean alpha is at most 1e-7), each alpha the rounded quotient of its sum by d.
bool premultiplied_task(const Pass& pass, const Task& t, const CodeRows& codes,
                        const std::function<bool()>& cancel) {
  const std::size_t c = pass.c, r = pass.radius, b = 2 * r + 1;
  const std::uint64_t d = b * b;
  // The mean alpha A ÷ (255 d) is above 1e-7 where A is above this.
  const double least = double(1e-7f) * 255.0 * double(d);
  const auto m = std::size_t(t.x1 - t.x0);
  const std::size_t len = m * c;
  thread_local std::vector<std::uint8_t> line;
  thread_local std::vector<std::uint16_t> products;
  thread_local std::vector<std::uint32_t> ring;
  thread_local std::vector<std::uint64_t> sums;
  ring.resize((b + 1) * len);
  sums.assign(len, 0);
  const auto slot = [&](std::size_t e) { return ring.data() + e % (b + 1) * len; };
  const auto make = [&](std::size_t e) {
    line_of(pass, row_of(pass, e), t.x0 - std::int64_t(r), t.x1 + std::int64_t(r), line);
    products.resize(line.size());
    for (std::size_t p = 0; p + c <= line.size(); p += c) {
      const std::uint8_t a = line[p + c - 1];
      for (std::size_t k = 0; k + 1 < c; ++k) products[p + k] = std::uint16_t(line[p + k] * a);
      products[p + c - 1] = a;
    }
    box_codes::row_sums_any(products.data(), m, c, r, slot(e));
  };
  for (std::size_t e = t.j0; e < t.j0 + b; ++e) {
    make(e);
    const std::uint32_t* const in = slot(e);
    for (std::size_t i = 0; i < len; ++i) sums[i] += in[i];
  }
  for (std::size_t j = t.j0; j < t.j1; ++j) {
    if ((j - t.j0) % kCancelRows == kCancelRows - 1 && cancel()) {
      release_large(ring);
      return false;
    }
    std::uint8_t* const out = codes(std::int32_t(t.x0), pass.target.y0 + std::int32_t(j));
    for (std::size_t p = 0; p < len; p += c) {
      const std::uint64_t a = sums[p + c - 1];
      out[p + c - 1] = std::uint8_t((2 * a + d) / (2 * d));
      for (std::size_t k = 0; k + 1 < c; ++k)
        out[p + k] = double(a) > least ? std::uint8_t((2 * sums[p + k] + a) / (2 * a)) : 0;
    }
    if (j + 1 == t.j1) break;
    make(j + b);
    const std::uint32_t* const enter = slot(j + b);
    const std::uint32_t* const leave = slot(j);
    for (std::size_t i = 0; i < len; ++i) sums[i] += std::uint64_t(enter[i]) - leave[i];
  }
  release_large(ring);
  return true;
}

}  // namespace

bool box_codes_pass(const Rect& window, const Rect& target, std::size_t c, bool premultiplied,
                    std::size_t radius, const CodeSource& source, const CodeRows& codes,
                    const std::function<bool()>& cancel) {
  if (target.is_empty() || window.is_empty() || c == 0) return !cancel();
  const Pass pass{window, target, c, radius, source};
  const std::size_t b = 2 * radius + 1;
  const bool narrow = 255 * b <= 65535;
  // Tasks as wide as a tile column's part of the target: every row a task sums reaches r columns
  // to either side of its own, so a narrower task copies and sums more of them for each code it
  // makes (with tasks of 16 columns, a radius of 100 took 4.5 times as long). The ring of row
  // sums need not stay in the first level of the cache: a step reads only two of its rows.
  std::vector<std::pair<std::int64_t, std::int64_t>> columns;
  for (std::int64_t x = target.x0; x < target.x1;) {
    const std::int64_t next = std::min<std::int64_t>(target.x1, (x | 255) + 1);
    columns.emplace_back(x, next);
    x = next;
  }
  // Enough tasks for four a thread, each of at least a few boxes' height of rows (each task sums
  // 2r rows beyond its own).
  const auto th = std::size_t(target.height());
  const auto threads = std::size_t(std::max(tbb::this_task_arena::max_concurrency(), 1));
  const std::size_t chunks =
      std::min(std::max<std::size_t>(1, (4 * threads + columns.size() - 1) / columns.size()),
               std::max<std::size_t>(1, th / (4 * b)));
  const std::size_t rows = (th + chunks - 1) / chunks;
  std::vector<Task> tasks;
  for (std::size_t j = 0; j < th; j += rows)
    for (const auto& [x0, x1] : columns) tasks.push_back({x0, x1, j, std::min(th, j + rows)});
  photo_util::par_for(tasks.size(), [&](std::size_t i) {
    const Task& t = tasks[i];
    if (cancel()) return;
    // With alpha, the rows from the first whose box reads an alpha other than 255 are summed
    // premultiplied, which gives the plain sums' codes where the box reads only 255.
    const std::size_t from = narrow ? plain_task<std::uint16_t>(pass, t, codes, cancel, premultiplied)
                                    : plain_task<std::uint32_t>(pass, t, codes, cancel, premultiplied);
    if (from < t.j1) premultiplied_task(pass, {t.x0, t.x1, from, t.j1}, codes, cancel);
  });
  return !cancel();
}

}  // namespace corvanthel_algo::blur::detail
