/*
 * Turns float images into palette images or black-and-white bitmaps. One path counts the distinct
 * colours of the solid pixels, picks a palette from a fixed table, a uniform cube or median cut
 * refined by k-means, and puts forced colours in front. Another path maps pixels to their nearest
 * palette entry, with optional dithering, returning index bytes and overwriting the pixels with
 * the chosen colours. A third thresholds grey values in place, sharing the ordered matrix with the
 * dithering. Palettes stay within 256 entries because indices are bytes. Parallel loops write to
 * separate slots, so results don't depend on thread scheduling.
 */
#include "corvanthel_algo/quantize.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_color/convert.hpp"

namespace corvanthel_algo::quantize {

namespace {

constexpr float kFarthest = std::numeric_limits<float>::max();

// The 8 × 8 ordered-dither matrix, built by doubling from (0): the matrix of side 2n holds 4M in
// its top-left quarter, 4M + 2 top right, 4M + 3 bottom left and 4M + 1 bottom right.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer = [] {
  std::array<std::array<std::uint8_t, 8>, 8> m{};
  // Doubling works in place: each old value is read before it is overwritten, and the other writes
  // land outside the finished quarter. The first pass gives 0 2 / 3 1, and the third fills the
  // matrix with 0..63.
  for (std::size_t n = 1; n < 8; n *= 2)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t x = 0; x < n; ++x) {
        const auto v = static_cast<std::uint8_t>(4 * m[y][x]);
        m[y][x] = v;
        m[y][x + n] = static_cast<std::uint8_t>(v + 2);
        m[y + n][x] = static_cast<std::uint8_t>(v + 3);
        m[y + n][x + n] = static_cast<std::uint8_t>(v + 1);
      }
  return m;
}();

// A byte of a working value, rounded half away from zero.
std::uint8_t byte_of(float v) { return corvanthel_base::encode_u8(v); }

// A float in 0..255 (or beyond) as a byte: min(255, round(max(v, 0))).
std::uint8_t byte_of_scaled(float v) {
  const float c = std::max(v, 0.0f);
  // The negated test also catches NaN, which passes through std::max above and so becomes 255. It
  // keeps out-of-range values away from the integer cast.
  if (!(c < 255.0f)) return 255;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(c + 0.5f)));
}

// Squared distance of two colours in 32-bit floats, in a fixed order.
float distance(const Coords& a, const Coords& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// The nearest palette entry of a colour in 0..255 units, lowest index on ties. For many pixels a
// grid of 32³ cells lists, per cell, every entry that can be nearest to some point of the cell
// (checked in index order with the same distances), so that the answer is that of the full
// search.
class Nearest {
 public:
  // Keeps its own float copy of the palette. Eight entries or fewer are scanned directly even when
  // a grid is asked for. The palette must have at most 256 entries, since find returns the index
  // as a byte.
  Nearest(const Palette& palette, bool grid) {
    entries_.reserve(palette.size());
    for (const Rgb8& e : palette)
      entries_.push_back(
          {static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])});
    if (grid && entries_.size() > 8) build_grid();
  }

  // Without a grid the scan covers the whole palette. With one it covers only the slice of
  // candidates_ between two neighbouring offsets. The cell number packs the three axes as 5 bits
  // each, first channel highest, and build_grid unpacks it the same way.
  std::uint8_t find(const Coords& c) const {
    if (offsets_.empty()) return scan(c, nullptr, 0, entries_.size());
    const std::size_t cell = cell_of(c[0]) * 1024 + cell_of(c[1]) * 32 + cell_of(c[2]);
    return scan(c, candidates_.data(), offsets_[cell], offsets_[cell + 1]);
  }

  const Coords& entry(std::size_t i) const { return entries_[i]; }

 private:
  static constexpr int kCells = 32;
  // Each cell spans 8 units per axis, so a value of 200 falls in cell 25 and 255 (31.875) in cell
  // 31.
  static constexpr float kSide = 256.0f / kCells;
  std::vector<Coords> entries_;
  // offsets_ has one element more than there are cells, and cell c owns candidates_[offsets_[c]]
  // up to candidates_[offsets_[c + 1]]. Staying empty is the sign that no grid was built.
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint8_t> candidates_;

  static std::size_t cell_of(float v) {
    // Values are clamped to 0..255 by the callers; a NaN lands in cell 0 as well.
    const float q = v / kSide;
    // Rejecting everything not above zero first, NaN included, keeps the cast to an unsigned type
    // defined.
    if (!(q > 0.0f)) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(q), kCells - 1);
  }

  std::uint8_t scan(const Coords& c, const std::uint8_t* list, std::size_t from,
                    std::size_t to) const {
    float best = kFarthest;
    std::size_t at = 0;
    for (std::size_t k = from; k < to; ++k) {
      // A null list means that k itself is the palette index. Otherwise k is a position in the
      // candidate list.
      const std::size_t i = list ? list[k] : k;
      const float d = distance(c, entries_[i]);
      // The strict comparison keeps the first of equal distances. That is the lowest index only
      // because candidate lists are in ascending order too.
      if (d < best) best = d, at = i;
    }
    return static_cast<std::uint8_t>(at);
  }

  // For each cell, finds the entries whose closest possible distance is no more than the smallest
  // worst-case distance of any entry. Whatever point of the cell is asked for, some entry lies
  // within that bound, so entries entirely beyond it can't win.
  void build_grid() {
    const std::size_t cells = kCells * kCells * kCells;
    // One list per cell lets the tasks write without locking. They are joined into flat arrays
    // afterwards.
    std::vector<std::vector<std::uint8_t>> lists(cells);
    tbb::parallel_for(std::size_t{0}, cells, [&](std::size_t cell) {
      const std::array<std::size_t, 3> at{cell / 1024, (cell / 32) % 32, cell % 32};
      std::vector<double> near(entries_.size());
      double bound = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        double lo = 0, hi = 0;
        for (int a = 0; a < 3; ++a) {
          const double c0 = static_cast<double>(at[static_cast<std::size_t>(a)]) * kSide;
          const double c1 = c0 + kSide;
          const double e = entries_[i][static_cast<std::size_t>(a)];
          // d_lo is the gap from the entry to the cell along this axis, zero when it lies inside,
          // and d_hi is the distance to the farther face. Summed as squares they bound the
          // distance to any point of the cell.
          const double d_lo = e < c0 ? c0 - e : (e > c1 ? e - c1 : 0.0);
          const double d_hi = std::max(std::abs(e - c0), std::abs(e - c1));
          lo += d_lo * d_lo;
          hi += d_hi * d_hi;
        }
        near[i] = lo;
        bound = std::min(bound, hi);
      }
      // A margin far above the rounding of single-precision distances keeps every entry that
      // the exact search could pick.
      const double limit = bound * (1.0 + 1e-4) + 1.0;
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (near[i] <= limit) lists[cell].push_back(static_cast<std::uint8_t>(i));
    });
    // The resize zero-fills, so offsets_[0] is 0 and the loop builds running totals from it.
    offsets_.resize(cells + 1);
    for (std::size_t cell = 0; cell < cells; ++cell)
      offsets_[cell + 1] = offsets_[cell] + static_cast<std::uint32_t>(lists[cell].size());
    candidates_.reserve(offsets_.back());
    for (const auto& l : lists) candidates_.insert(candidates_.end(), l.begin(), l.end());
  }
};

// The IEEE total order of floats as an integer key.
std::int32_t total_order(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Negative floats grow in magnitude as their bits grow, so flipping all but the sign bit
  // reverses them. -0.0 becomes -1 and sorts just before +0.0, which becomes 0.
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// One box of the median cut with the statistics its score needs.
struct Box {
  std::vector<Sample> samples;
  // The channel with the widest range, the lowest one on ties. median_cut sorts and splits along
  // it.
  std::size_t axis = 0;
  // Stays 0 for a box of fewer than two samples or with no extent, which median_cut takes as not
  // worth splitting.
  float score = 0.0f;

  explicit Box(std::vector<Sample> s) : samples(std::move(s)) {
    if (samples.size() < 2) return;
    Coords lo = samples[0].coords, hi = samples[0].coords;
    float weight = 0.0f;
    for (const Sample& p : samples) {
      for (std::size_t a = 0; a < 3; ++a)
        lo[a] = std::min(lo[a], p.coords[a]), hi[a] = std::max(hi[a], p.coords[a]);
      weight += static_cast<float>(p.count);
    }
    float range = hi[0] - lo[0];
    for (std::size_t a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > range) range = hi[a] - lo[a], axis = a;
    // The square root lets wide boxes compete with crowded ones: range 150 with 100 pixels scores
    // 1500, range 100 with 400 pixels scores 2000.
    score = range * std::sqrt(weight);
  }
};

// The distinct colours of the pixels of alpha ≥ 0.5 with their counts, ascending by R, G, B.
std::vector<std::pair<Rgb8, std::uint32_t>> histogram(std::span<const Rgba> pixels) {
  const auto key_of = [](const Rgba& p) {
    return static_cast<std::uint32_t>(byte_of(p[0])) << 16 |
           static_cast<std::uint32_t>(byte_of(p[1])) << 8 | byte_of(p[2]);
  };
  std::vector<std::pair<Rgb8, std::uint32_t>> out;
  const auto push = [&](std::uint32_t key, std::uint32_t count) {
    out.push_back({Rgb8{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                        static_cast<std::uint8_t>(key)},
                   count});
  };
  // Both branches give the same list in the same order, so the size limit affects only speed and
  // memory.
  if (pixels.size() >= (std::size_t{1} << 20)) {
    // A counter for every possible colour (64 MiB) beats sorting the keys of a large image.
    std::vector<std::uint32_t> counts(std::size_t{1} << 24, 0);
    for (const Rgba& p : pixels)
      if (p[3] >= 0.5f) ++counts[key_of(p)];
    for (std::uint32_t k = 0; k < counts.size(); ++k)
      if (counts[k] != 0) push(k, counts[k]);
    return out;
  }
  std::vector<std::uint32_t> keys;
  keys.reserve(pixels.size());
  for (const Rgba& p : pixels)
    if (p[3] >= 0.5f) keys.push_back(key_of(p));
  std::sort(keys.begin(), keys.end());
  // After sorting, equal keys are adjacent, and each run from i to j becomes one colour with count
  // j - i.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    push(keys[i], static_cast<std::uint32_t>(j - i));
    i = j;
  }
  return out;
}

}  // namespace

// Several ids share one kind. The match is exact and case-sensitive, and an unknown id gives
// nullopt.
std::optional<PaletteKind> palette_kind_from_id(std::string_view id) {
  static constexpr std::pair<std::string_view, PaletteKind> kIds[] = {
      {"exact", PaletteKind::Exact},
      {"system", PaletteKind::SystemMac},
      {"systemMac", PaletteKind::SystemMac},
      {"systemMacOs", PaletteKind::SystemMac},
      {"systemWindows", PaletteKind::SystemWindows},
      {"web", PaletteKind::Web},
      {"uniform", PaletteKind::Uniform},
      {"perceptual", PaletteKind::Perceptual},
      {"localPerceptual", PaletteKind::Perceptual},
      {"selective", PaletteKind::Selective},
      {"localSelective", PaletteKind::Selective},
      {"adaptive", PaletteKind::Adaptive},
      {"localAdaptive", PaletteKind::Adaptive},
  };
  for (const auto& [name, kind] : kIds)
    if (name == id) return kind;
  return std::nullopt;
}

Palette web_palette() {
  Palette out;
  out.reserve(216);
  // Reads i as a three-digit number in base 6, red first, each digit scaled by 51. Index 215 is 5,
  // 5, 5, which is white, and index 37 is 1, 0, 1, which is (51, 0, 51).
  for (unsigned i = 0; i < 216; ++i)
    out.push_back({static_cast<std::uint8_t>(51 * (i / 36)),
                   static_cast<std::uint8_t>(51 * ((i / 6) % 6)),
                   static_cast<std::uint8_t>(51 * (i % 6))});
  return out;
}

Palette mac_palette() {
  // These are the multiples of 17 that aren't multiples of 51, so no ramp entry repeats a web
  // colour. Four ramps of ten added to 216 make exactly 256.
  static constexpr std::uint8_t kLevels[] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  Palette out = web_palette();
  for (std::size_t ramp = 0; ramp < 4; ++ramp)
    for (const std::uint8_t v : kLevels) {
      Rgb8 e{0, 0, 0};
      if (ramp == 3)
        e = {v, v, v};
      else
        e[ramp] = v;
      out.push_back(e);
    }
  return out;
}

Palette windows_palette() {
  Palette out = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                 {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                 {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                 {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                 {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const auto present = [&](const Rgb8& e) {
    return std::find(out.begin(), out.end(), e) != out.end();
  };
  for (const Rgb8& e : web_palette())
    if (!present(e)) out.push_back(e);
  // The 20 fixed colours share 8 with the web palette, so 228 are in place here and 28 greys are
  // missing. The pass from 8 to 248 adds 20, as 128 is already present. The byte then wraps to 4,
  // and a second pass supplies the other 8, up to 88.
  for (std::uint8_t g = 8; out.size() < 256; g = static_cast<std::uint8_t>(g + 12))
    if (!present({g, g, g})) out.push_back({g, g, g});
  return out;
}

// Uses the largest cube of levels that fits in n, but at least 2 per channel: n = 256 gives 6
// levels and 216 colours, while n below 8 still gives 8. Callers that need a strict limit must
// trim the result.
Palette uniform_palette(unsigned n) {
  unsigned levels = 1;
  while ((levels + 1) * (levels + 1) * (levels + 1) <= n) ++levels;
  levels = std::max(levels, 2u);
  std::vector<std::uint8_t> level(levels);
  for (unsigned i = 0; i < levels; ++i)
    level[i] = byte_of(static_cast<float>(i) / static_cast<float>(levels - 1));
  Palette out;
  out.reserve(std::size_t{levels} * levels * levels);
  for (unsigned r = 0; r < levels; ++r)
    for (unsigned g = 0; g < levels; ++g)
      for (unsigned b = 0; b < levels; ++b) out.push_back({level[r], level[g], level[b]});
  return out;
}

Palette forced_colors(ForcedColors kind) {
  switch (kind) {
    case ForcedColors::None: return {};
    case ForcedColors::BlackWhite: return {{0, 0, 0}, {255, 255, 255}};
    case ForcedColors::Primaries:
      return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
              {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    case ForcedColors::Web: break;
  }
  // Any value past the named ones means the web palette.
  return web_palette();
}

// Repeatedly splits the highest-scoring box at its weighted median until there are k boxes or none
// can be split, then returns each box's weighted mean. The samples must not be empty, since the
// mean divides by the box's weight. build_palette comes here only with more distinct colours than
// its budget.
std::vector<Coords> median_cut(std::span<const Sample> samples, unsigned k) {
  if (k == 0) return {};
  std::vector<Box> boxes;
  boxes.emplace_back(std::vector<Sample>(samples.begin(), samples.end()));
  while (boxes.size() < k) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].samples.size() < 2) continue;
      // On equal scores the earlier box wins, which keeps the result repeatable.
      if (!best || boxes[i].score > boxes[*best].score) best = i;
    }
    if (!best || !(boxes[*best].score > 0.0f)) break;
    Box chosen = std::move(boxes[*best]);
    // Fills the gap with the last box instead of shifting the rest. The test avoids moving a box
    // onto itself. Box order, and so the order of the returned colours, follows from these swaps.
    if (*best + 1 != boxes.size()) boxes[*best] = std::move(boxes.back());
    boxes.pop_back();
    const std::size_t axis = chosen.axis;
    std::stable_sort(chosen.samples.begin(), chosen.samples.end(),
                     [axis](const Sample& a, const Sample& b) {
                       return total_order(a.coords[axis]) < total_order(b.coords[axis]);
                     });
    std::uint64_t total = 0;
    for (const Sample& p : chosen.samples) total += p.count;
    std::size_t split = chosen.samples.size();
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < chosen.samples.size(); ++i) {
      running += chosen.samples[i].count;
      // Stops at the first sample where at least half the weight is reached. Counts 1, 1, 5, 1
      // total 8 and run 1, 2, 7, so the split is 3.
      if (2 * running >= total) {
        split = i + 1;
        break;
      }
    }
    // A heavy last sample would leave the upper half empty: counts 1, 1, 8 give a split of 3, cut
    // back to 2. Both halves thus get a sample, and every split adds one box.
    split = std::clamp<std::size_t>(split, 1, chosen.samples.size() - 1);
    const auto mid = chosen.samples.begin() + static_cast<std::ptrdiff_t>(split);
    std::vector<Sample> lower(chosen.samples.begin(), mid);
    std::vector<Sample> upper(mid, chosen.samples.end());
    chosen.samples = {};
    boxes.emplace_back(std::move(lower));
    boxes.emplace_back(std::move(upper));
  }
  std::vector<Coords> out;
  out.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (const Sample& p : box.samples) {
      for (std::size_t a = 0; a < 3; ++a) sum[a] += static_cast<double>(p.count) * p.coords[a];
      weight += p.count;
    }
    out.push_back({static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
                   static_cast<float>(sum[2] / weight)});
  }
  return out;
}

// Moves the centroids in place, alternating nearest-centroid assignment with weighted means.
// Centroids are only read while the chunks run and change after all have finished.
void kmeans(std::span<const Sample> samples, std::vector<Coords>& centroids, unsigned iterations) {
  if (centroids.empty()) return;
  // Samples are assigned in fixed chunks on the pool; the chunks' sums are added in chunk order.
  constexpr std::size_t kChunk = 4096;
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  const std::size_t k = centroids.size();
  // Holds four doubles per chunk and centroid: three weighted coordinate sums and the weight. Each
  // chunk writes only its own block.
  std::vector<double> partial(chunks * k * 4);
  for (unsigned it = 0; it < iterations; ++it) {
    std::fill(partial.begin(), partial.end(), 0.0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
      double* sums = partial.data() + c * k * 4;
      const std::size_t end = std::min(samples.size(), (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) {
        const Sample& p = samples[i];
        float best = kFarthest;
        std::size_t at = 0;
        for (std::size_t j = 0; j < k; ++j) {
          const float d = distance(p.coords, centroids[j]);
          if (d < best) best = d, at = j;
        }
        double* s = sums + at * 4;
        const auto n = static_cast<double>(p.count);
        s[0] += n * p.coords[0];
        s[1] += n * p.coords[1];
        s[2] += n * p.coords[2];
        s[3] += n;
      }
    });
    for (std::size_t j = 0; j < k; ++j) {
      std::array<double, 4> s{};
      for (std::size_t c = 0; c < chunks; ++c)
        for (std::size_t a = 0; a < 4; ++a) s[a] += partial[(c * k + j) * 4 + a];
      // A centroid that attracted no sample keeps its place, which also avoids dividing by zero.
      if (s[3] > 0)
        centroids[j] = {static_cast<float>(s[0] / s[3]), static_cast<float>(s[1] / s[3]),
                        static_cast<float>(s[2] / s[3])};
    }
  }
}

// Builds candidates for the kind, then appends them after the forced colours without duplicates.
// Only Exact can fail, when there are more than 256 distinct colours. Exact, the system kinds and
// Web take no notice of `colors`.
corvanthel_base::Expected<Palette, std::string> build_palette(std::span<const Rgba> pixels,
                                                              PaletteKind kind, unsigned colors,
                                                              ForcedColors forced_kind) {
  const Palette forced = forced_colors(forced_kind);
  const std::size_t n = std::clamp(colors, 2u, 256u);
  // Slots left after the forced colours: 16 colours with the 8 primaries leave 8. The test
  // prevents unsigned wrap-around when the forced set is larger, as with 64 colours and the 216
  // web ones.
  const std::size_t budget = n > forced.size() ? n - forced.size() : 0;
  const auto distinct = histogram(pixels);
  const auto distinct_colors = [&] {
    Palette out;
    out.reserve(distinct.size());
    for (const auto& [c, count] : distinct) out.push_back(c);
    return out;
  };
  Palette candidates;
  switch (kind) {
    case PaletteKind::Exact:
      if (distinct.size() > 256)
        return std::unexpected(
            fmt::format("the image has {} colours; Exact needs 256 or fewer", distinct.size()));
      candidates = distinct_colors();
      break;
    case PaletteKind::SystemMac: candidates = mac_palette(); break;
    case PaletteKind::SystemWindows: candidates = windows_palette(); break;
    case PaletteKind::Web: candidates = web_palette(); break;
    case PaletteKind::Uniform:
      candidates = uniform_palette(static_cast<unsigned>(std::max<std::size_t>(budget, 8)));
      break;
    case PaletteKind::Perceptual:
    case PaletteKind::Selective:
    case PaletteKind::Adaptive: {
      // When every colour fits, the exact colours are used without clustering or snapping to web
      // levels.
      if (distinct.size() <= budget) {
        candidates = distinct_colors();
        break;
      }
      // Perceptual and Selective cluster in Lab, Adaptive directly in RGB units of 0..255. The way
      // back to bytes below must match this choice.
      const bool lab = kind != PaletteKind::Adaptive;
      std::vector<Sample> samples(distinct.size());
      tbb::parallel_for(std::size_t{0}, distinct.size(), [&](std::size_t i) {
        const auto& [c, count] = distinct[i];
        Coords coords{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
        if (lab)
          coords = corvanthel_color::convert::srgb_to_lab(coords[0] / 255.0f, coords[1] / 255.0f,
                                                          coords[2] / 255.0f);
        samples[i] = {coords, count};
      });
      std::vector<Coords> centroids = median_cut(samples, static_cast<unsigned>(budget));
      kmeans(samples, centroids, lab ? 4 : 2);
      for (const Coords& c : centroids) {
        Rgb8 e{};
        if (lab) {
          const auto rgb = corvanthel_color::convert::lab_to_srgb(c[0], c[1], c[2]);
          e = {byte_of(rgb[0]), byte_of(rgb[1]), byte_of(rgb[2])};
        } else {
          e = {byte_of_scaled(c[0]), byte_of_scaled(c[1]), byte_of_scaled(c[2])};
        }
        if (kind == PaletteKind::Selective) {
          // Colours within 10 of a web level on every channel take that level.
          Rgb8 web{};
          bool near = true;
          for (std::size_t a = 0; a < 3; ++a) {
            // Rounds to the nearest multiple of 51. 110 gives 135 / 51 = 2, so 102, which is 8
            // away and counts as near. 120 also gives 102 but is 18 away, and one such channel
            // leaves the whole colour unchanged.
            const int w = std::min(255, (e[a] + 25) / 51 * 51);
            web[a] = static_cast<std::uint8_t>(w);
            near = near && std::abs(e[a] - w) <= 10;
          }
          if (near) e = web;
        }
        candidates.push_back(e);
      }
      break;
    }
  }
  // Forced colours go first, so neither the 256 limit nor the trimming below can drop them.
  // Centroids that round to the same bytes merge here, so the palette may end up smaller than
  // asked for.
  Palette out = forced;
  for (const Rgb8& c : candidates) {
    if (out.size() >= 256) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  if (kind == PaletteKind::Uniform || kind == PaletteKind::Perceptual ||
      kind == PaletteKind::Selective || kind == PaletteKind::Adaptive)
    out.resize(std::min(out.size(), std::max(n, forced.size())));
  // Reached, for example, when no pixel has alpha of 0.5 or more and nothing is forced. One black
  // entry keeps index 0 valid.
  if (out.empty()) out.push_back({0, 0, 0});
  return out;
}

// Returns one index per pixel and rewrites `pixels` with the colours chosen. Pixels left alone
// keep index 0, as do all of them when the palette is empty or the width is 0.
std::vector<std::uint8_t> quantize(std::span<Rgba> pixels, std::size_t width,
                                   const Palette& palette, DitherKind dither,
                                   std::optional<std::uint8_t> transparent, float amount) {
  std::vector<std::uint8_t> indices(pixels.size(), 0);
  if (pixels.empty() || palette.empty() || width == 0) return indices;
  const float a = std::clamp(amount, 0.0f, 1.0f);
  // Ordered and noise offsets shrink as the palette grows, roughly by the level spacing of a
  // colour cube: 216 entries give 1/6, and 8 or fewer are held at 0.5.
  const float spread =
      a * std::min(1.0f / std::max(std::cbrt(static_cast<float>(palette.size())), 1.0f), 0.5f);
  // Building the grid visits 32768 cells for every palette entry, so small images use the plain
  // scan, which finds the same entries.
  const Nearest nearest(palette, pixels.size() >= 4096);
  const std::size_t rows = (pixels.size() + width - 1) / width;
  // Handles the pixel at `i` with the colour offset `offset` (per channel); false when the pixel
  // was left alone or made transparent. `value` receives the clamped colour before scaling.
  const auto map = [&](std::size_t i, const Coords& offset, Coords& value, std::uint8_t& entry) {
    Rgba& p = pixels[i];
    if (transparent && p[3] < 0.5f) {
      indices[i] = *transparent;
      p = {0, 0, 0, 0};
      return false;
    }
    if (!transparent && p[3] <= 0.0f) return false;
    Coords scaled{};
    for (std::size_t c = 0; c < 3; ++c) {
      // Clamping before the search keeps the value in the range the grid covers, and also limits
      // the error that diffusion passes on.
      value[c] = std::clamp(p[c] + offset[c], 0.0f, 1.0f);
      scaled[c] = value[c] * 255.0f;
    }
    entry = nearest.find(scaled);
    indices[i] = entry;
    const Rgb8& e = palette[entry];
    // With a transparent index the remaining pixels become fully opaque. Without one they keep
    // their alpha.
    p = {static_cast<float>(e[0]) / 255.0f, static_cast<float>(e[1]) / 255.0f,
         static_cast<float>(e[2]) / 255.0f, transparent ? 1.0f : p[3]};
    return true;
  };
  if (dither == DitherKind::Diffusion) {
    // One spare slot on each side takes the error pushed past the row's ends, so column x lives at
    // x + 1 and no edge tests are needed. The spare slots are never read.
    std::vector<Coords> current(width + 2), next(width + 2);
    // Runs serially, because each pixel depends on errors from its left neighbour and from the row
    // above.
    for (std::size_t y = 0; y < rows; ++y) {
      // The errors gathered for the row below become the current ones, and the old buffer is
      // cleared for reuse.
      current.swap(next);
      std::fill(next.begin(), next.end(), Coords{});
      const std::size_t end = std::min(pixels.size(), (y + 1) * width);
      for (std::size_t i = y * width; i < end; ++i) {
        const std::size_t x = i - y * width;
        Coords value{};
        std::uint8_t entry = 0;
        if (!map(i, current[x + 1], value, entry)) continue;
        const Rgb8& e = palette[entry];
        for (std::size_t c = 0; c < 3; ++c) {
          // With amount 1 and a black-and-white palette, a value of 0.6 maps to white with error
          // -0.4, and the right neighbour receives -0.175. The four weights add up to 16/16, and
          // amount 0 gives plain nearest colours.
          const float err = a * (value[c] - static_cast<float>(e[c]) / 255.0f);
          current[x + 2][c] += (err * 7.0f) * (1.0f / 16.0f);
          next[x][c] += (err * 3.0f) * (1.0f / 16.0f);
          next[x + 1][c] += (err * 5.0f) * (1.0f / 16.0f);
          next[x + 2][c] += (err * 1.0f) * (1.0f / 16.0f);
        }
      }
    }
    return indices;
  }
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t y) {
    const std::size_t end = std::min(pixels.size(), (y + 1) * width);
    for (std::size_t i = y * width; i < end; ++i) {
      const std::size_t x = i - y * width;
      float o = 0.0f;
      if (dither == DitherKind::Pattern) {
        // Matrix values 0 and 63 give about -0.492 and +0.492 times the spread, so the offsets
        // average zero over a tile and don't shift brightness.
        o = spread * ((static_cast<float>(kBayer[y % 8][x % 8]) + 0.5f) * (1.0f / 64.0f) - 0.5f);
      } else if (dither == DitherKind::Noise) {
        // The noise is a hash of the pixel position, not a running generator, so it repeats from
        // run to run and doesn't depend on which thread takes the row. The low 16 bits map to
        // -0.5..0.5 times the spread.
        std::uint32_t h = 0x8dbae5d9u ^ (static_cast<std::uint32_t>(y) * 0xd8163841u) ^
                          (static_cast<std::uint32_t>(x) * 0x8da6b343u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        o = (static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f) * spread;
      }
      Coords value{};
      std::uint8_t entry = 0;
      map(i, Coords{o, o, o}, value, entry);
    }
  });
  return indices;
}

// Rewrites each grey value as 0 or 1 by the chosen method. Empty input or a zero width returns at
// once, which protects the divisions by width below.
void to_bitmap(std::span<float> grey, std::size_t width, const BitmapSettings& settings) {
  if (grey.empty() || width == 0) return;
  switch (settings.method) {
    case BitmapMethod::Threshold:
      for (float& v : grey) v = v >= 0.5f ? 1.0f : 0.0f;
      return;
    case BitmapMethod::Pattern:
      for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::size_t y = i / width, x = i % width;
        // The half step centres the 64 thresholds between 0 and 1. A flat 0.5 exceeds those of
        // 0..31 (31.5 / 64) but not 32 (32.5 / 64), so exactly half of a full tile turns white.
        grey[i] = grey[i] > (static_cast<float>(kBayer[y % 8][x % 8]) + 0.5f) / 64.0f ? 1.0f : 0.0f;
      }
      return;
    case BitmapMethod::Diffusion: {
      const std::size_t rows = grey.size() / width;
      // Errors build up in a copy while `grey` receives the output. Error that would leave the
      // image at an edge is dropped.
      std::vector<float> work(grey.begin(),
                              grey.begin() + static_cast<std::ptrdiff_t>(rows * width));
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t i = y * width + x;
          const float out = work[i] >= 0.5f ? 1.0f : 0.0f;
          const float err = work[i] - out;
          grey[i] = out;
          if (x + 1 < width) work[i + 1] += (err * 7.0f) * (1.0f / 16.0f);
          if (y + 1 < rows) {
            const std::size_t below = i + width;
            if (x > 0) work[below - 1] += (err * 3.0f) * (1.0f / 16.0f);
            work[below] += (err * 5.0f) * (1.0f / 16.0f);
            if (x + 1 < width) work[below + 1] += (err * 1.0f) * (1.0f / 16.0f);
          }
        }
      return;
    }
    case BitmapMethod::Halftone: break;
  }
  // Any method past the named ones is a halftone screen.
  const float cell = std::max(settings.cell_size, 2.0f);
  const float theta = settings.angle * 0.017453292f;
  const float sn = std::sin(theta), cs = std::cos(theta);
  // Gives 0 at the cell centre and rises to at most 1 for u and w in -1..1. The shape decides
  // which pixels of a cell turn black first as the grey darkens.
  const auto spot = [shape = settings.shape](float u, float w) {
    switch (shape) {
      case HalftoneShape::Round: return 0.5f * (u * u + w * w);
      case HalftoneShape::Ellipse: return (u * u + 0.6f * (w * w)) / 1.6f;
      case HalftoneShape::Line: return std::abs(w);
      case HalftoneShape::Square: return std::max(std::abs(u), std::abs(w));
      case HalftoneShape::Diamond: return 0.5f * (std::abs(u) + std::abs(w));
      case HalftoneShape::Cross: break;
    }
    return std::min(std::abs(u), std::abs(w));
  };
  const auto tone = [&](float u, float w) { return std::clamp(1.0f - spot(u, w), 0.0f, 1.0f); };
  // Holds the tone at 32 × 32 points of one cell, sorted, so that a tone can be turned into its
  // rank. The ranks are spread evenly whatever the shape, so the white share of a cell roughly
  // follows the grey value.
  std::array<float, 1024> table{};
  for (std::size_t k = 0; k < table.size(); ++k)
    table[k] = tone((static_cast<float>(k % 32) + 0.5f) / 16.0f - 1.0f,
                    (static_cast<float>(k / 32) + 0.5f) / 16.0f - 1.0f);
  std::sort(table.begin(), table.end(),
            [](float a, float b) { return total_order(a) < total_order(b); });
  const auto fraction = [](float v) {
    // trunc rounds towards zero, so negative positions, which rotation produces, need the added 1:
    // -0.25 becomes 0.75 and the cells repeat across zero.
    const float f = v - std::trunc(v);
    return f < 0.0f ? f + 1.0f : f;
  };
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const float px = static_cast<float>(i % width) + 0.5f,
                py = static_cast<float>(i / width) + 0.5f;
    // Rotates the pixel centre by the screen angle, given in degrees, and measures it in cells.
    // The fractional parts are then stretched to -1..1 around the cell centre.
    const float p = (cs * px + sn * py) / cell;
    const float q = (cs * py - sn * px) / cell;
    const float t = tone(2.0f * fraction(p) - 1.0f, 2.0f * fraction(q) - 1.0f);
    // Counts the table entries below t. A tone above 256 of them gives the threshold 0.25. High
    // tones lie near the centre, so round dots are black and grow outwards as the grey darkens.
    const auto rank =
        static_cast<std::size_t>(std::lower_bound(table.begin(), table.end(), t) - table.begin());
    grey[i] = grey[i] > static_cast<float>(rank) / 1024.0f ? 1.0f : 0.0f;
  }
}

}  // namespace corvanthel_algo::quantize
