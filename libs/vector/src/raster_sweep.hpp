// Internals of the band rasteriser: its edge list and the scratch state of the row sweep.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <stdexcept>
#include <vector>

#include "corvanthel_raster/coverage_runs.hpp"
#include "corvanthel_vector/raster.hpp"

namespace corvanthel_vector::raster {

// One non-horizontal segment, stored top end first.
struct Edge {
  double x_top = 0;      // x of the upper end point
  double y_top = 0;      // the smaller y
  double y_bottom = 0;   // always greater than y_top
  double dxdy = 0;       // x change per unit of y
  std::int32_t dir = 1;  // +1 when the segment runs downward in polyline order, -1 upward
  std::uint32_t component = 0;
  friend bool operator==(const Edge&, const Edge&) = default;
};

struct Component {
  FillRule fill_rule = FillRule::NonZero;
  PathOp op = PathOp::Combine;
  friend bool operator==(const Component&, const Component&) = default;
};

// What a rasteriser holds: the edges stay sorted by y_top (stable, IEEE total order) after every
// add_component, and `all_union` says whether every component after the first combines.
struct RasterData {
  std::optional<Bounds> bounds;
  std::vector<Edge> edges;
  std::vector<Component> components;
  bool inverted = false;
  bool all_union = true;
  // The straight run of each edge (Rasterizer::add_runs), or empty.
  std::vector<std::uint32_t> runs;
  float scale = 1.0f;  // every rendered value is multiplied by it
  // A single-component row (or group of a row) whose bands would visit more band edges than this
  // is swept once from top to bottom instead (Sweep::sweep_row); tests lower it to send every
  // such row that way.
  std::size_t row_sweep_work = std::size_t(1) << 14;
  // Steps the crossing sweeps of one render_into call may take (Rasterizer::limit_work): the
  // larger of the floor and the per-pixel allowance times the pixels rendered; no limit while
  // the floor is 0.
  std::uint64_t work_floor = 0;
  std::uint64_t work_per_pixel = 0;
  // Crossings the exact sweep of one row may resolve: this many, plus kRowCrossingsPerEdge per
  // edge reaching the rendered columns in the row. A row past it (or whose edges through the
  // whole row already make more crossing pairs) is drawn by sub-rows instead (Sweep::sample_row),
  // within the rasteriser's tolerance of 1/255. Dense legitimate content stays below it: rows of
  // thousands of small pieces, self-crossing fills and dense strokes resolve at most about 12
  // crossings per edge. Tests raise it to UINT64_MAX to draw every row exactly.
  std::uint64_t row_crossing_floor = std::uint64_t(1) << 12;
  // kRowCrossingsPerEdge; tests lower it with the floor to send every row with a crossing past
  // its budget.
  std::uint64_t row_crossings_per_edge = 16;
};

// Crossings per reaching edge that the exact sweep of a row may resolve past the floor (the
// default of RasterData::row_crossings_per_edge).
inline constexpr std::uint64_t kRowCrossingsPerEdge = 16;
// Sub-rows of a pixel row drawn without resolving its crossings: in each, the edges through its
// middle are taken in their x order there and accumulated as trapezoids over the whole sub-row,
// as a band without crossings is. Only where edges cross, start or end inside a sub-row does
// this differ from the exact area, by at most the sub-row's height times their sideways
// extent in it; at 256 sub-rows the wide dash fans of the tests stay within 1/255 of the exact
// sweep (ordinary shapes within 1e-4), where 64 would not (stripes thinner than a sub-row).
// Fewer sub-rows for rows that allow them would need a bound per pixel from the crossings and
// end points inside each sub-row: for the wide dash fans of the fuzz seeds such a bound exceeds
// 1/255 by far for every height down to a 256th of a pixel, though the area drawn at 256 stays
// within it.
inline constexpr int kSampledSubRows = 256;
// Edges of a sub-row that count as one step of the work limit (RasterData::work_floor).
inline constexpr std::size_t kSampledEdgesPerStep = kSampledSubRows / kRowCrossingsPerEdge;

// Read and write access to a rasteriser's data, for the sweep and for tests.
struct RasterAccess {
  static const RasterData& data(const Rasterizer& r) { return *r.data_; }
  static RasterData& data(Rasterizer& r) { return *r.data_; }
};

// A key whose integer order is the IEEE total order of doubles: the bits, with those below the
// sign flipped for negative values. The flip is its own inverse, and takes no branch: the signs
// of the positions met in a row alternate unpredictably where shapes lie across x = 0, and a
// mispredicted branch per key costs more than the two operations.
inline std::int64_t flip_negative(std::int64_t bits) {
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
inline std::int64_t total_key(double v) { return flip_negative(std::bit_cast<std::int64_t>(v)); }
inline double from_total_key(std::int64_t key) { return std::bit_cast<double>(flip_negative(key)); }
inline bool total_less(double a, double b) { return total_key(a) < total_key(b); }

// Sorts a nearly sorted range by `less`: insertion sort, falling back to a full sort once the
// input turns out to be far from sorted. Returns false when the range was already in order.
template <class It, class Less>
bool sort_nearly_sorted(It first, It last, Less less) {
  const auto n = static_cast<std::size_t>(last - first);
  std::size_t moves = 0;
  const std::size_t budget = 8 * n + 64;
  for (std::size_t i = 1; i < n; ++i) {
    if (!less(first[i], first[i - 1])) continue;
    auto x = first[i];
    std::size_t j = i;
    while (j > 0 && less(x, first[j - 1])) {
      first[j] = first[j - 1];
      --j;
      if (++moves > budget) {
        first[j] = x;
        std::sort(first, last, less);
        return true;
      }
    }
    first[j] = x;
  }
  return moves > 0;
}

// An edge as it crosses one horizontal band [ya, yb].
struct BandEdge {
  double x_top = 0;     // x at ya
  double x_bottom = 0;  // x at yb
  std::int64_t mid_key = 0;  // total_key of the mean of the two, which orders the band edges
  std::uint32_t edge = 0;
  std::int32_t dir = 0;  // the edge's direction, read beside its positions
};

// Order of band edges: by their mean x (total order), ties by edge index, which is the order of
// a stable sort over edges taken in `edges` order.
inline bool band_less(const BandEdge& a, const BandEdge& b) {
  return a.mid_key < b.mid_key || (a.mid_key == b.mid_key && a.edge < b.edge);
}

// Sorts nearly sorted band edges by band_less; false when they were already in order. (A
// function pointer would not be inlined into the sort.)
inline bool sort_band_edges(std::vector<BandEdge>& v) {
  return sort_nearly_sorted(v.begin(), v.end(),
                            [](const BandEdge& a, const BandEdge& b) { return band_less(a, b); });
}

// A band is split at edge crossings until its row has visited this many band edges, or 64 per
// active edge when that is more, or a chain of 24 splits; past that, the crossings left in a
// band are resolved by the crossing sweep, whose cost grows with the crossings themselves. Only
// edges that reach the rendered columns in the row are counted, both ways.
inline constexpr std::size_t kRowWorkBudget = std::size_t(1) << 12;
inline constexpr std::uint32_t kSplitDepth = 24;

// Scratch of one rendering pass; never shared between threads.
struct RowState {
  std::vector<std::uint32_t> active;   // edges crossing the current row
  std::vector<double> breaks;          // y values cutting the row into bands
  std::vector<BandEdge> band_edges;    // edges of the band being processed
  std::vector<std::int32_t> winding;   // one winding count per component
  std::vector<float> acc;              // width + 1 accumulation cells of the current row
  std::vector<std::uint32_t> scratch;  // reordering of `active` after a band is sorted
  std::size_t work = 0;                // band edges visited in the current row
  std::size_t work_budget = 0;
  // Scratch of the crossing search: suffix minima of the band edges' ends, per-component sums
  // of downward and upward steps, and the components a block touches.
  std::vector<double> suf_top, suf_bottom;
  std::vector<std::int32_t> low, high;
  std::vector<std::uint32_t> touched;
  // Cells [first, second) of the accumulation row that the row's edges can have written, in
  // order and apart (for output that skips the cells between them).
  std::vector<std::pair<std::size_t, std::size_t>> cells;

  // A row whose edges fall into groups that are apart in x over the whole row is swept one group
  // at a time, each cut only at its own end points: a group's bands start from the winding left
  // of it. `items` holds each active edge's x range over the row, sorted by its left end.
  struct RowItem {
    double lo = 0, hi = 0;
    std::uint32_t edge = 0;
  };
  // A change of the winding left of the current group at height y (an end point of an edge of a
  // group before it inside the row); `events` keeps the net changes, sorted, without zeros.
  struct WindingEvent {
    double y = 0;
    std::uint32_t component = 0;
    std::int32_t delta = 0;
  };
  std::vector<RowItem> items, merged, kept;
  // `items` already holds the ranges of the current row's active edges in `active` order (the
  // row loop works them out with its count of reaching edges), with these counts of theirs.
  bool items_ready = false;
  bool items_overflow = false;
  std::size_t items_outside = 0;
  std::size_t fresh = 0;  // edges appended to `active` for the current row
  std::vector<WindingEvent> events, group_events, merged_events;
  std::vector<std::int32_t> left;        // winding left of the group, per component
  std::vector<std::uint32_t> left_list;  // the components with a non-zero `left` entry
  std::vector<std::uint8_t> left_mark;   // membership of `left_list`
  int left_inside = 0;                   // components inside by their `left` entry
  bool use_left = false;                 // the bands start from `left`, not from zero
  bool add_base = true;                  // the bands add the inverted background

  // Edges left of the rendered area: their winding per component at the top of the current row
  // (`ext_list` holds the components where it is not zero), and their net steps by height, of
  // which [ext_row_begin, ext_row_end) fall inside the current row.
  std::vector<std::int32_t> ext_base;
  std::vector<std::uint32_t> ext_list;
  std::vector<std::uint8_t> ext_mark;  // membership of `ext_list`: a component is listed once
  std::vector<WindingEvent> ext_events;
  std::size_t ext_row_begin = 0, ext_row_end = 0;

  // Scratch of the crossing sweep, one entry per band edge in its current x order.
  struct SweepSlot {
    std::uint32_t band = 0;    // index into band_edges
    std::int32_t after = 0;    // winding of the edge's component just right of it
    std::int32_t count = 0;    // inside components just right of it (union test)
    bool on = false;           // the combined shape (inversion applied) just right of it
    std::int8_t sign = 0;      // +1 / -1 when the combined shape starts / ends at the edge
    double from = 0;           // start of the piece of the edge not yet accumulated
  };
  struct Crossing {
    double y = 0;
    std::uint32_t left = 0, right = 0;  // band edges, left one first above the crossing
  };
  std::vector<SweepSlot> slots;
  std::vector<std::uint32_t> slot_of;  // band edge -> its slot
  // The order of the slots at the top of the band is sorted by these keys, read out of the band
  // edges once, rather than by slots that look their band edges up at every comparison.
  struct SlotKey {
    std::int64_t top = 0, bottom = 0;  // total_key of the band edge's x at the top and bottom
    std::uint32_t edge = 0, band = 0;
  };
  std::vector<SlotKey> slot_keys;

  // Scratch of the row sweep: one entry per edge of the row, the edges by the heights at which
  // they enter and leave it, and the crossings of neighbours still to come.
  struct RowSlot {
    std::uint32_t edge = 0;
    std::int32_t after = 0;  // winding just right of the edge
    bool on = false;         // the shape (inversion applied) just right of it
    bool dirty = false;      // its neighbourhood changed at the current height
    std::int8_t sign = 0;    // +1 / -1 while the shape starts / ends at the edge
    std::int8_t dir = 0;     // the edge's direction, beside the state it steps
    double from = 0;         // start of the piece of the edge not yet accumulated
  };
  std::vector<RowSlot> row_slots;
  std::vector<Edge> row_edges;  // the edge of each row slot
  // The row sweep's x order for searching: the slots in order, cut into blocks of at most
  // kBlock, the blocks listed in order. Each slot knows its block and its place in it, so that
  // an edge leaves, enters or trades places with a neighbour by touching one block; a search
  // reads a block's first slot, then one block. The memory is the pass's own, kept from row to
  // row.
  struct OrderBlocks {
    static constexpr std::uint32_t kBlock = 64;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> items;     // kBlock entries per block
    std::vector<std::uint32_t> sizes;     // slots in each block
    std::vector<std::uint32_t> sequence;  // the blocks holding slots, in x order
    std::vector<std::uint32_t> spare;     // blocks emptied, for reuse
    std::vector<std::uint32_t> block_of;  // per slot; kNone while the slot is not in the order
    std::vector<std::uint32_t> place_of;  // per slot: its index in its block

    void reset(std::size_t slots) {
      items.clear();
      sizes.clear();
      sequence.clear();
      spare.clear();
      block_of.assign(slots, kNone);
      place_of.assign(slots, 0);
    }
    bool holds(std::uint32_t s) const { return block_of[s] != kNone; }
    std::uint32_t at(std::uint32_t b, std::uint32_t k) const {
      return items[std::size_t(b) * kBlock + k];
    }
    void put(std::uint32_t b, std::uint32_t k, std::uint32_t s) {
      items[std::size_t(b) * kBlock + k] = s;
      block_of[s] = b;
      place_of[s] = k;
    }
    std::uint32_t fresh_block() {
      if (!spare.empty()) {
        const std::uint32_t b = spare.back();
        spare.pop_back();
        return b;
      }
      const auto b = static_cast<std::uint32_t>(sizes.size());
      sizes.push_back(0);
      items.resize(items.size() + kBlock);
      return b;
    }
    // Appends the slots `in_order` (already sorted), filling blocks to three quarters.
    void load(const std::vector<std::uint32_t>& in_order) {
      constexpr std::uint32_t fill = kBlock * 3 / 4;
      for (std::size_t i = 0; i < in_order.size(); ++i) {
        if (i % fill == 0) sequence.push_back(fresh_block());
        const std::uint32_t b = sequence.back();
        put(b, sizes[b]++, in_order[i]);
      }
    }
    // The last slot that `below(slot)` holds for, or kNone: the slots in order are the
    // ones below s, then the others.
    template <class Below>
    std::uint32_t last_below(Below below) const {
      std::size_t lo = 0, hi = sequence.size();
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (below(at(sequence[mid], 0)))
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo == 0) return kNone;
      const std::uint32_t b = sequence[lo - 1];
      std::uint32_t a = 1, z = sizes[b];
      while (a < z) {
        const std::uint32_t mid = (a + z) / 2;
        if (below(at(b, mid)))
          a = mid + 1;
        else
          z = mid;
      }
      return at(b, a - 1);
    }
    // Puts s just after `pred` (kNone: first).
    void insert_after(std::uint32_t pred, std::uint32_t s) {
      std::uint32_t b, k;
      if (pred == kNone) {
        if (sequence.empty()) sequence.push_back(fresh_block());
        b = sequence.front();
        k = 0;
      } else {
        b = block_of[pred];
        k = place_of[pred] + 1;
      }
      if (sizes[b] == kBlock) {
        constexpr std::uint32_t half = kBlock / 2;
        const std::uint32_t nb = fresh_block();
        for (std::uint32_t j = half; j < kBlock; ++j) put(nb, j - half, at(b, j));
        sizes[b] = half;
        sizes[nb] = kBlock - half;
        const auto it = std::find(sequence.begin(), sequence.end(), b);
        sequence.insert(it + 1, nb);
        if (k > half) {
          b = nb;
          k -= half;
        }
      }
      for (std::uint32_t j = sizes[b]; j > k; --j) put(b, j, at(b, j - 1));
      put(b, k, s);
      ++sizes[b];
    }
    void erase(std::uint32_t s) {
      const std::uint32_t b = block_of[s];
      const std::uint32_t n = --sizes[b];
      for (std::uint32_t j = place_of[s]; j < n; ++j) put(b, j, at(b, j + 1));
      block_of[s] = kNone;
      if (n == 0) {
        sequence.erase(std::find(sequence.begin(), sequence.end(), b));
        spare.push_back(b);
      }
    }
    // Trades the places of two slots in the order.
    void swap(std::uint32_t s, std::uint32_t t) {
      const std::uint32_t bs = block_of[s], ks = place_of[s];
      put(block_of[t], place_of[t], s);
      put(bs, ks, t);
    }
  };
  OrderBlocks order;
  std::vector<std::uint32_t> initial;             // the slots in the row from its top, sorted
  std::vector<std::uint32_t> dirty;               // row slots whose neighbourhood changed
  std::vector<std::uint32_t> row_prev, row_next;  // neighbours of each row slot in that order
  struct RowStep {
    double y = 0;  // where the edge enters (row_starts) or leaves (row_ends) the row
    std::uint32_t slot = 0;
  };
  std::vector<RowStep> row_starts, row_ends, step_scratch;
  std::vector<std::uint32_t> step_counts;
  // The row sweep's crossings still to come, taken earliest first (ties by left, then right
  // slot): a bucket queue over the row's heights. The row [top, bottom] is cut into buckets of
  // equal height (a height above the row goes to the first, one below it or past the heights'
  // total order to the last); a bucket's index never decreases as the height grows, so every
  // crossing of a later bucket comes after every crossing of an earlier one. The crossings of
  // the buckets up to the current one wait sorted, those of later buckets unsorted, until their
  // bucket becomes the current one. The sweep schedules crossings at or below where it is, mostly
  // far below: a crossing costs an append and its share of sorting its bucket's few. The later
  // buckets are lists threaded through one array (each bucket's newest first), not a vector
  // each: a row of thousands of edges has thousands of buckets, and an append to one of as many
  // small vectors misses the cache on its header and on its storage where an append to the one
  // array does not.
  struct CrossingQueue {
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    // A crossing as the queue orders it: its height's total_key, then its two slots packed
    // left first, so that the order is two integer comparisons. The key maps back to the height
    // bit for bit.
    struct Keyed {
      std::int64_t key = 0;
      std::uint64_t pair = 0;
      static Keyed of(const Crossing& c) {
        return {total_key(c.y), std::uint64_t(c.left) << 32 | c.right};
      }
      Crossing crossing() const {
        return {from_total_key(key), static_cast<std::uint32_t>(pair >> 32),
                static_cast<std::uint32_t>(pair)};
      }
      friend bool operator>(const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key > b.key : a.pair > b.pair;
      }
    };
    struct Queued {
      Keyed crossing;
      std::uint32_t next = kEnd;  // the bucket's crossing queued before this one
    };
    // The crossings of buckets up to `cursor`, latest first.
    std::vector<Keyed> current;
    std::vector<Queued> queued;        // the crossings of later buckets, in the order pushed
    std::vector<std::uint32_t> first;  // each bucket's newest crossing in `queued`, or kEnd
    std::size_t cursor = 0;  // buckets up to it are empty, their crossings in `current`
    std::size_t used = 0;    // buckets from it on are empty
    std::size_t last = 0;    // the last bucket
    std::size_t size = 0;
    double top = 0, scale = 0;
    std::int64_t key_top = 0, key_bottom = 0;

    static bool later(const Crossing& a, const Crossing& b) { return Keyed::of(a) > Keyed::of(b); }
    void reset(double y) { reset(y, y + 1, 64); }
    // Empties the queue for the heights [from, to], in about `count` buckets.
    void reset(double from, double to, std::size_t count) {
      for (std::size_t b = cursor + 1; b < used; ++b) first[b] = kEnd;
      current.clear();
      queued.clear();
      const std::size_t n = std::max<std::size_t>(count, 2);
      if (first.size() < n) first.resize(n, kEnd);
      last = n - 1;
      cursor = 0;
      used = 0;
      size = 0;
      top = from;
      key_top = total_key(from);
      key_bottom = total_key(to);
      scale = to > from ? static_cast<double>(last) / (to - from) : 0.0;
    }
    std::size_t bucket(std::int64_t k, double y) const {
      if (k < key_top) return 0;
      if (k >= key_bottom) return last;
      // y lies in [top, bottom) here: y - top and its scaling grow with y.
      const double b = (y - top) * scale;
      return b < static_cast<double>(last - 1) ? static_cast<std::size_t>(b) : last - 1;
    }
    bool empty() const { return size == 0; }
    void push(const Crossing& c) {
      ++size;
      const Keyed k = Keyed::of(c);
      const std::size_t b = bucket(k.key, c.y);
      if (b <= cursor) {
        current.insert(std::upper_bound(current.begin(), current.end(), k,
                                        [](const Keyed& a, const Keyed& b) { return a > b; }),
                       k);
        return;
      }
      queued.push_back({k, first[b]});
      first[b] = static_cast<std::uint32_t>(queued.size() - 1);
      used = std::max(used, b + 1);
    }
    // Makes the earliest crossing the first of `current`; the queue is not empty.
    void settle() {
      while (current.empty()) {
        std::uint32_t& head = first[++cursor];
        // The buckets are read in order but their crossings lie scattered over `queued`, which
        // outgrows the cache in the busiest rows: the head of a bucket a few ahead is fetched
        // while this one is sorted.
        if (cursor + 4 < used && first[cursor + 4] != kEnd)
          __builtin_prefetch(&queued[first[cursor + 4]]);
        for (std::uint32_t i = head; i != kEnd; i = queued[i].next)
          current.push_back(queued[i].crossing);
        head = kEnd;
        std::sort(current.begin(), current.end(),
                  [](const Keyed& a, const Keyed& b) { return a > b; });
      }
    }
    double front_y() {
      settle();
      return current.back().crossing().y;
    }
    Crossing pop() {
      settle();
      const Crossing c = current.back().crossing();
      current.pop_back();
      --size;
      return c;
    }
  };
  CrossingQueue row_queue;   // `left` and `right` are row slots here
  CrossingQueue band_queue;  // and band edges here

  // Crossings the exact sweep of the current row may still resolve (RasterData::
  // row_crossing_floor); past them it throws RowTooIntricate and the row is drawn by sub-rows.
  std::uint64_t row_crossings_left = UINT64_MAX;
  void take_crossing();
  std::vector<std::uint32_t> row_active;  // `active` as the row started, to draw it again
  // Scratch of the count of pairs crossing inside a row or a slice of it: each edge through it
  // with its x at the top and bottom and its place in `active`, the bottoms being merged, the
  // places in the x order at the top of the next slice as the last count left them, and which
  // places that count held.
  std::vector<double> through_bottoms, through_scratch;
  struct SliceEnd {
    double top = 0, bottom = 0;
    std::uint32_t place = 0;
  };
  std::vector<SliceEnd> slice_ends, slice_extra;  // slice_extra: those the last count lacked
  std::vector<std::uint32_t> slice_order;
  std::vector<std::uint8_t> slice_held;
  // Scratch of swaps_past: the ends of the edges through the whole slab, their bottoms
  // sorted, a Fenwick tree over those, and the edges that start or end inside the slab.
  std::vector<SliceEnd> pair_through;
  std::vector<double> pair_bottoms;
  std::vector<std::uint32_t> pair_tree, pair_inside;
  // Scratch of Sweep::sample_row. An edge of the row that reaches the rendered columns is a piece
  // of the sub-rows whose middles it spans. The pieces of the current sub-row are kept in their
  // x order there from one sub-row to the next, with the winding just right of each (less the
  // winding left of all of them).
  struct SampledKey {
    double x = 0;             // in the middle of the current sub-row
    double x_first = 0;       // in the middle of the row's first sub-row
    double x_step = 0;        // change from one sub-row's middle to the next
    std::uint32_t place = 0;  // in row_edges, which are in edge index order
    std::int32_t dir = 0;
  };
  std::vector<SampledKey> sampled;
  std::vector<std::int32_t> sampled_wind;
  // Places by the sub-row they enter (or leave) at, and the winding steps of the edges left of
  // the rendered columns by the sub-row they apply from.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entering, leaving;
  struct SampledStep {
    std::uint32_t sub_row = 0;
    std::uint32_t component = 0;
    std::int32_t delta = 0;
  };
  std::vector<SampledStep> sampled_steps;
  // Per place: the sign with which the edge bounds the shape (0: it does not), and the height
  // from which it has done so without a break; the pieces of that role are added as one. And
  // whether it leaves at the current sub-row.
  std::vector<std::int8_t> role;
  std::vector<double> role_from;
  std::vector<std::uint8_t> gone;
  // Ranges of positions in `sampled` whose winding changed in the current sub-row.
  std::vector<std::pair<std::size_t, std::size_t>> changed;

  // Scratch of Sweep::runs_row: the edges left of the rendered area that reach into the current
  // row (kept only for a rasteriser with runs), the row's edges by run, the winding steps of one
  // run's edges left of the area, and the combined coverage of the row.
  std::vector<std::uint32_t> ext_live, ext_active;
  std::size_t next_ext_live = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_run;  // run, edge (ext: bit 31 set)
  std::vector<WindingEvent> run_events;
  std::vector<double> combined;
  std::vector<float> values;

  // Steps left to the crossing sweeps of this pass (RasterData::work_floor).
  std::uint64_t sweep_steps_left = UINT64_MAX;
  // Takes `n` steps; past the pass's allowance the render stops with std::length_error.
  void take_steps(std::uint64_t n) {
    if (n > sweep_steps_left) throw std::length_error("coverage too intricate to compute");
    sweep_steps_left -= n;
  }
};

// Thrown by the exact sweep of a row past its crossing budget, caught by the row loop.
struct RowTooIntricate {};

inline void RowState::take_crossing() {
  if (row_crossings_left == 0) throw RowTooIntricate{};
  --row_crossings_left;
}

// The row sweep over a rasteriser's data.
struct Sweep {
  const RasterData& d;

  void render_into(const Rect& rect, float* out) const;
  // The same values as runs of equal value, appended to `runs`, with the index of each row's
  // first run appended to `row_begin`.
  void render_runs_into(const Rect& rect, std::vector<corvanthel_raster::CoverageRun>& runs,
                        std::vector<std::size_t>& row_begin) const;
  // The row loop of both: `rows` takes each row's accumulation cells (and clears them) or the
  // value of a row that nothing reaches.
  template <class Rows>
  void sweep_rows(const Rect& rect, Rows& rows) const;
  // Accumulates the row [e_top, e_top + 1] exactly into state.acc; throws RowTooIntricate past
  // the row's crossing budget.
  void exact_row(const Rect& rect, RowState& state, double e_top) const;
  // Accumulates the band [ya, yb] of the current row into state.acc; x0 is the left edge of
  // the rectangle and depth the subdivision depth (0 for the bands of a row).
  void band(std::int32_t x0, RowState& state, std::uint32_t depth, double ya, double yb) const;
  void accumulate(std::int32_t x0, RowState& state, double t) const;
  // The first pair of band edges that cross inside the band in a way that matters, with their
  // differences at the top (d0) and bottom (d1) of the band.
  bool find_crossing(RowState& state, double& d0, double& d1) const;
  // Accumulates the band [ya, yb] exactly whatever its crossings: sweeps them in y order,
  // swapping the two edges of each, and accumulates each edge piece by piece between the
  // heights at which it starts or stops bounding the combined shape.
  void sweep_crossings(std::int32_t x0, RowState& state, double ya, double yb) const;
  // Sweeps the row [e_top, e_top + 1] group by group; false, having drawn nothing, when the row
  // is one group or an edge position overflowed (the whole-row sweep then draws it). Edges that
  // lie left of the rectangle over the whole row only contribute their winding, and edges right
  // of it nothing.
  bool render_groups(const Rect& rect, RowState& state, double e_top) const;
  // Accumulates the row (or group) [ya, yb] exactly in one sweep over the heights at which its
  // edges enter, leave and cross one another, keeping the edges in x order and accumulating each
  // edge piece by piece between the heights at which it starts or stops bounding the shape.
  // Only for a rasteriser of one component. `events` (winding steps left of the group, sorted)
  // are applied at their heights; returns how many were applied.
  std::size_t sweep_row(std::int32_t x0, RowState& state, double ya, double yb,
                        const std::vector<RowState::WindingEvent>& events) const;
  // Accumulates the row [e_top, e_top + 1] sub-row by sub-row (kSampledSubRows of them), each
  // without resolving the crossings inside it: work bounded by the sub-rows times the row's
  // edges, however many crossings they make. For rows past their crossing budget only.
  void sample_row(const Rect& rect, RowState& state, double e_top) const;
  // For a row past its crossing budget whose pieces lie on two straight runs or more
  // (Rasterizer::add_runs): draws each run alone, exactly where its pieces do not cross
  // and else by sub-rows, and combines their coverage into state.values (w values). False,
  // having drawn nothing, when the row's pieces lie on one run or combining the runs would take
  // more than drawing the row by sub-rows.
  bool runs_row(const Rect& rect, RowState& state, double e_top) const;
  // Changes the winding left of the current group by d for component c.
  void add_left(RowState& state, std::uint32_t c, std::int32_t d) const;
  // Loads the winding left of the group into state.winding (for the general operation test).
  void load_left(RowState& state) const;
  void clear_left(RowState& state) const;
  // Zeroes the winding left of the group and its lists, for the next row or group sweep.
  void drop_left(RowState& state) const;
  // The combined shape (before inversion) for the per-component counts in `winding`.
  bool combined(const std::vector<std::int32_t>& winding) const;
};

}  // namespace corvanthel_vector::raster
