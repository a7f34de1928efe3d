/*
 * Changes the size of interleaved float images by carving out, or doubling, connected paths of
 * low-energy pixels, one pixel per row. `carve_with` does the width first, then transposes and
 * runs the same width code for the height. Inside `Carver` the pixels, energies, costs and
 * directions stay where the constructor put them; a removal only compacts the column map
 * `origin_`, with `start_` as each row's first live entry. The first removal builds the full cost
 * table, and later ones patch it, so each removal must compact the map, then update energies, then
 * refresh costs.
 */
#include "corvanthel_algo/seam.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/float_order.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::seam {

namespace {

using photo_util::par_for;

// Rows handed to one pool task: enough work per task (about a million values touched) that
// waking the pool never costs more than it saves; smaller loops run on the calling thread.
std::size_t row_grain(std::size_t row_values) {
  constexpr std::size_t kTaskValues = std::size_t{1} << 20;
  // At least one row goes to a task, and an empty row cannot divide by zero. With 48000 values a
  // row, a task gets 1048576 / 48000 = 21 rows.
  return std::max<std::size_t>(1, kTaskValues / std::max<std::size_t>(row_values, 1));
}

float clamp_mask(float m) { return m > 0.0f ? std::min(m, 1.0f) : 0.0f; }  // NaN counts as 0

// The energy of the pixel `p` with its left, right, upper and lower neighbours (the pixel itself
// where the image ends).
float energy_of(const float* p, const float* l, const float* r, const float* u, const float* d,
                std::size_t channels) {
  // Half the summed absolute differences to the four neighbours. In a single row holding 0, 1, 0
  // the middle pixel gets 0.5 * (1 + 1) = 1 and the first gets 0.5, because a neighbour replaced
  // by the pixel itself adds nothing. `energy` and `update_energy` both come here, so unchanged
  // inputs give the same bits again, which the bitwise comparisons in `refresh_costs` count on.
  float sum = 0.0f;
  for (std::size_t k = 0; k < channels; ++k)
    sum += ((std::fabs(r[k] - p[k]) + std::fabs(p[k] - l[k])) + std::fabs(d[k] - p[k])) +
           std::fabs(p[k] - u[k]);
  return 0.5f * sum;
}

// Removes entry `column` of a row of the column map by moving the part left of it one entry to
// the right (the row then starts one entry later).
void shift_left_part(std::uint32_t* row, std::size_t column) {
  // The caller must also advance the row's `start_`. Removing column 1 of a b c d turns the row
  // into a a c d, which read one entry later is a c d. At column 0 nothing has to move.
  if (column > 0) std::memmove(row + 1, row, column * sizeof(std::uint32_t));
}

void report(const WorkContext& context, double fraction) {
  // `std::clamp` would let a NaN through, so fractions that are not finite are dropped before it.
  if (!std::isfinite(fraction)) return;
  context.progress(static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
}

}  // namespace

// ---- the carver ----

Carver::Carver(std::size_t width, std::size_t height, std::size_t channels,
               std::vector<float> image, std::optional<std::vector<float>> protection,
               bool track_origins)
    : source_(std::move(image)),
      protection_(std::move(protection)),
      start_(height, 0),
      stride_(width),
      width_(width),
      height_(height),
      channels_(channels),
      track_origins_(track_origins) {
  // The image must hold exactly width * height * channels samples and the mask one value per
  // pixel; anything else panics here, before the tables are indexed by these sizes.
  const std::size_t pixels = width * height;
  if (source_.size() != pixels * channels)
    corvanthel_base::panic("seam carver: image length does not match its size");
  if (protection_ && protection_->size() != pixels)
    corvanthel_base::panic("seam carver: mask length does not match the image");
  // Columns are stored in `origin_` as 32-bit values.
  if (width > std::numeric_limits<std::uint32_t>::max())
    corvanthel_base::panic("seam carver: image too wide");
  // Protection is added on top of the gradient energy: a mask value of 0.25 adds a quarter of
  // `kProtection`, and values above 1 count as 1. `update_energy` has to repeat the same sum for
  // the cells it recomputes.
  energy_ = seam::energy(width, height, channels, source_);
  if (protection_)
    for (std::size_t i = 0; i < pixels; ++i)
      energy_[i] += clamp_mask((*protection_)[i]) * kProtection;
  // Before any removal each column maps to itself.
  origin_.resize(pixels);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) origin_[y * width + x] = static_cast<std::uint32_t>(x);
}

const float* Carver::pixel(std::size_t x, std::size_t y) const {
  // `x` is a column of the image as carved so far, so the same `x` can name another pixel after a
  // removal. The result points at `channels_` samples inside the carver's own buffer.
  return source_.data() + index(x, y) * channels_;
}

std::vector<float> Carver::row(std::size_t y) const {
  // Surviving pixels are not adjacent in `source_`, so the row is gathered pixel by pixel.
  std::vector<float> out(width_ * channels_);
  for (std::size_t x = 0; x < width_; ++x)
    std::copy_n(pixel(x, y), channels_, out.data() + x * channels_);
  return out;
}

std::vector<float> Carver::energies(std::size_t y) const {
  // These values include the protection term.
  std::vector<float> out(width_);
  for (std::size_t x = 0; x < width_; ++x) out[x] = energy_[index(x, y)];
  return out;
}

namespace {

bool same_bits(float a, float b) {
  // Comparing bits makes a NaN equal to an identical NaN. With `==` an unchanged NaN cost would
  // count as changed in every refresh and keep widening the range of the rows below.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

// Row 0's costs are its energies. Every later cell takes the smaller of up-left and straight up
// (straight up on ties), then up-right only when it is strictly smaller still; the first and
// last columns compare their two, a single column goes straight up. Called before the first
// removal, while every pixel is still at its own column.
void Carver::full_costs() {
  // Each row needs the finished costs of the row above, so rows run in order. Directions are 0 for
  // up-left, 1 for straight up and 2 for up-right; row 0 has none that is ever read.
  const std::size_t cw = width_, h = height_;
  cost_.resize(stride_ * h);
  direction_.resize(stride_ * h);
  std::copy_n(energy_.begin(), cw, cost_.begin());
  for (std::size_t y = 1; y < h; ++y) {
    const float* e = energy_.data() + y * stride_;
    const float* prev = cost_.data() + (y - 1) * stride_;
    float* cur = cost_.data() + y * stride_;
    std::uint8_t* dir = direction_.data() + y * stride_;
    if (cw == 1) {
      cur[0] = e[0] + prev[0];
      dir[0] = 1;
      continue;
    }
    // The first column never stores 0 and the last never stores 2, so a traced seam cannot leave
    // the image.
    const bool first_right = prev[1] < prev[0];
    cur[0] = e[0] + (first_right ? prev[1] : prev[0]);
    dir[0] = first_right ? 2 : 1;
    // With costs 3, 3, 2 above, left is not strictly smaller than up, then right beats 3 and the
    // direction is 2. With 2, 3, 2 left wins first and right only ties, so it stays 0.
    for (std::size_t x = 1; x + 1 < cw; ++x) {
      const float l = prev[x - 1], u = prev[x], r = prev[x + 1];
      const bool left = l < u;
      float best = left ? l : u;
      std::uint8_t d = left ? 0 : 1;
      const bool right = r < best;
      best = right ? r : best;
      d = right ? 2 : d;
      cur[x] = e[x] + best;
      dir[x] = d;
    }
    const std::size_t last = cw - 1;
    const bool last_left = prev[last - 1] < prev[last];
    cur[last] = e[last] + (last_left ? prev[last - 1] : prev[last]);
    dir[last] = last_left ? 0 : 1;
  }
}

// After the removal of `seam` (columns before the removal) and the energy update, the cells of
// row y whose inputs may differ from those they had are (a) those whose energy was recomputed,
// (b) those whose three predecessors are no longer the same pixels, between
// min(seam[y], seam[y − 1]) − 1 and max(seam[y], seam[y − 1]), and (c) the neighbours of cells of
// row y − 1 whose cost changed. Every other cell keeps its cost and its direction, which points
// at the same pixel as before.
void Carver::refresh_costs(std::span<const std::size_t> seam) {
  // Runs after the map is compacted, `width_` is reduced and the energies are updated: `w` is the
  // new width, while `seam` still holds columns from before the removal.
  const std::size_t w = width_, h = height_;
  // Must cover the cells that `update_energy` rewrites in row y. Seam columns 5, 6, 6 in rows y -
  // 1, y, y + 1 give columns 4 to 6: the cell left of the gap has a new right neighbour, and
  // between differing seam columns the vertical neighbours have changed.
  const auto energy_range = [&](std::size_t y) {
    std::size_t lo = seam[y], hi = seam[y];
    if (y > 0) lo = std::min(lo, seam[y - 1]), hi = std::max(hi, seam[y - 1]);
    if (y + 1 < h) lo = std::min(lo, seam[y + 1]), hi = std::max(hi, seam[y + 1]);
    return std::pair(lo > 0 ? lo - 1 : 0, std::min(hi, w - 1));
  };
  // Columns of the previous row whose cost changed: [changed_lo, changed_hi], empty when lo > hi.
  std::size_t changed_lo = 1, changed_hi = 0;
  {
    // Row 0 has no predecessors, so its costs are simply its energies.
    const auto [lo, hi] = energy_range(0);
    const std::uint32_t* o = origin_.data() + at(0);
    for (std::size_t x = lo; x <= hi; ++x)
      if (!same_bits(cost_[o[x]], energy_[o[x]])) {
        cost_[o[x]] = energy_[o[x]];
        if (changed_lo > changed_hi) changed_lo = x;
        changed_hi = x;
      }
  }
  for (std::size_t y = 1; y < h; ++y) {
    auto [lo, hi] = energy_range(y);
    const std::size_t band_lo = std::min(seam[y], seam[y - 1]);
    lo = std::min(lo, band_lo > 0 ? band_lo - 1 : 0);
    hi = std::max(hi, std::min(std::max(seam[y], seam[y - 1]), w - 1));
    // A cell reads three cells above it, so changes in columns 10 to 12 of the previous row reach
    // columns 9 to 13 here.
    if (changed_lo <= changed_hi) {
      lo = std::min(lo, changed_lo > 0 ? changed_lo - 1 : 0);
      hi = std::max(hi, std::min(changed_hi + 1, w - 1));
    }
    const float* prev = cost_.data() + (y - 1) * stride_;
    const std::uint32_t* op = origin_.data() + at(y - 1);
    const std::size_t row = y * stride_;
    const std::uint32_t* o = origin_.data() + at(y);
    // Reset only after the previous row's range has been used above; from here it collects this
    // row's changes.
    changed_lo = 1, changed_hi = 0;
    for (std::size_t x = lo; x <= hi; ++x) {
      // Starting from straight up and replacing only on strictly smaller costs keeps the tie rule
      // of `full_costs`. Predecessors are looked up through the previous row's map, since
      // neighbours in the carved image may lie apart in storage.
      float best = prev[op[x]];
      std::uint8_t d = 1;
      if (x > 0 && prev[op[x - 1]] < best) best = prev[op[x - 1]], d = 0;
      if (x + 1 < w && prev[op[x + 1]] < best) best = prev[op[x + 1]], d = 2;
      const std::size_t i = row + o[x];
      const float c = energy_[i] + best;
      // Stored even when the cost stays the same, because an equal cost may now come from a
      // different predecessor.
      direction_[i] = d;
      // Only a cost whose bits changed widens the next row's range, so the work shrinks again once
      // the effect of the removal dies out.
      if (!same_bits(c, cost_[i])) {
        cost_[i] = c;
        if (changed_lo > changed_hi) changed_lo = x;
        changed_hi = x;
      }
    }
  }
}

std::vector<std::size_t> Carver::remove_seam() {
  // Returns one column per row, top to bottom: columns of the current image, or original columns
  // when `track_origins_` is set. Calling it with no column or no row left panics.
  const std::size_t cw = width_, h = height_;
  if (cw == 0 || h == 0) corvanthel_base::panic("seam carver: no column left to remove");
  // The full table is built only once, on the first removal; `refresh_costs` keeps it current from
  // then on.
  if (!costs_ready_) {
    full_costs();
    costs_ready_ = true;
  }
  // The leftmost least cost of the last row under the total order of floats.
  std::size_t x = 0;
  // Integer keys give NaN costs a definite place too, and the strict comparison below keeps the
  // leftmost of equal costs.
  std::int32_t best_key = total_order_key(cost_[index(0, h - 1)]);
  for (std::size_t i = 1; i < cw; ++i) {
    const std::int32_t key = total_order_key(cost_[index(i, h - 1)]);
    if (key < best_key) {
      best_key = key;
      x = i;
    }
  }
  std::vector<std::size_t> seam(h);
  seam[h - 1] = x;
  for (std::size_t y = h - 1; y > 0; --y) {
    // Directions 0, 1 and 2 become steps of -1, 0 and +1 between current columns: from column 7 a
    // direction of 2 leads to column 8 in the row above.
    x = x + direction_[index(x, y)] - 1;
    seam[y - 1] = x;
  }
  // Original columns must be read before the map is compacted below. `seam` itself stays in
  // current columns, as the two updates at the end need.
  std::vector<std::size_t> result = seam;
  if (track_origins_)
    for (std::size_t y = 0; y < h; ++y) result[y] = origin_[at(y) + seam[y]];
  // Each row moves the shorter of the parts on either side of its seam pixel.
  par_for(
      h,
      [&](std::size_t y) {
        const std::size_t s = seam[y];
        std::uint32_t* o = origin_.data() + at(y);
        // With 10 columns and the seam at 3, the 3 entries on the left move instead of the 6 on
        // the right. Each task touches only its own row's map and start.
        if (s < cw - 1 - s) {
          shift_left_part(o, s);
          ++start_[y];
        } else {
          shift_rows(std::span<std::uint32_t>(o, cw), cw, s);
        }
      },
      row_grain(cw / 4));
  // Both updates work with the reduced width, and the costs are sums of the energies, so energies
  // come first. At width 0 there is nothing left to update.
  --width_;
  if (width_ > 0) {
    update_energy(seam);
    refresh_costs(seam);
  }
  return result;
}

void Carver::update_energy(std::span<const std::size_t> seam) {
  // `seam` holds columns from before the removal, while the map and the width are already those
  // after it.
  const std::size_t w = width_, h = height_;
  if (w == 0 || h == 0 || seam.size() != h) return;
  par_for(
      h,
      [&](std::size_t y) {
        // The same range as `energy_range` in `refresh_costs`; a cell rewritten here but left out
        // there would keep a stale cost.
        std::size_t lo = seam[y], hi = seam[y];
        if (y > 0) lo = std::min(lo, seam[y - 1]), hi = std::max(hi, seam[y - 1]);
        if (y + 1 < h) lo = std::min(lo, seam[y + 1]), hi = std::max(hi, seam[y + 1]);
        lo = lo > 0 ? lo - 1 : 0;
        hi = std::min(hi, w - 1);
        // The first and last rows use themselves as the missing neighbour, as `energy` does.
        const std::size_t yu = y > 0 ? y - 1 : y, yd = y + 1 < h ? y + 1 : y;
        for (std::size_t x = lo; x <= hi; ++x) {
          // Energy and mask are indexed by the pixel's original position, so neither has to shift
          // with the seams. Rows write only their own energies and can run at once.
          const std::size_t i = index(x, y);
          float e =
              energy_of(source_.data() + i * channels_, pixel(x > 0 ? x - 1 : 0, y),
                        pixel(std::min(x + 1, w - 1), y), pixel(x, yu), pixel(x, yd), channels_);
          if (protection_) e += clamp_mask((*protection_)[i]) * kProtection;
          energy_[i] = e;
        }
      },
      row_grain(4 * 5 * channels_));
}

// ---- carving ----

corvanthel_base::Expected<std::vector<float>, Cancelled> carve_width_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    const std::optional<std::vector<float>>& protection, std::size_t new_width,
    const WorkContext& context) {
  // A requested width of 0 is treated as 1.
  const std::size_t w = width, h = height, t = std::max<std::size_t>(new_width, 1);
  if (image.size() != w * h * channels)
    corvanthel_base::panic("seam carving: image length does not match its size");
  if (w == 0 || h == 0 || w == t) return std::vector<float>(image.begin(), image.end());
  if (t < w) {
    // Narrowing removes w - t seams one at a time and asks for a cancel before each. The removed
    // columns are not needed, so origins are not tracked.
    Carver carver(w, h, channels, std::vector<float>(image.begin(), image.end()), protection,
                  false);
    while (carver.width() > t) {
      if (context.cancel()) return std::unexpected(Cancelled{});
      report(context, std::min(1.0, double(w - carver.width()) / double(w - t)));
      (void)carver.remove_seam();
    }
    // The survivors are packed into a contiguous image of width t.
    std::vector<float> out(t * h * channels);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < t; ++x)
        std::copy_n(carver.pixel(x, y), channels, out.data() + (y * t + x) * channels);
    return out;
  }
  std::vector<float> current(image.begin(), image.end());
  std::optional<std::vector<float>> mask = protection;
  std::size_t o = w, inserted = 0;
  // Widening runs in passes that add at most half the current width, or one column below width 4.
  // From 10 to 25 the widths go 10, 15, 22, 25. Each pass finds its seams afresh in the image
  // widened so far.
  while (o < t) {
    const std::size_t k = std::min(o >= 4 ? o / 2 : std::size_t{1}, t - o);
    // This carver works on a copy, and only the seams it reports are used. Tracking origins gives
    // them as columns of `current`, and since a pixel is removed only once, no row lists a column
    // twice.
    Carver carver(o, h, channels, current, mask, true);
    std::vector<std::vector<std::size_t>> recorded(h);
    std::size_t removed = 0;
    while (removed < k && carver.width() > 0) {
      if (context.cancel()) return std::unexpected(Cancelled{});
      report(context, std::min(1.0, double(inserted + removed) / double(t - w)));
      const auto seam = carver.remove_seam();
      for (std::size_t y = 0; y < h; ++y) recorded[y].push_back(seam[y]);
      ++removed;
    }
    if (removed == 0) return current;
    const std::size_t n = o + removed;
    std::vector<float> wide(n * h * channels);
    std::optional<std::vector<float>> wide_mask;
    if (mask) wide_mask.emplace(n * h);
    par_for(
        h,
        [&](std::size_t y) {
          // Sorted columns let one pass from left to right merge copied and inserted pixels. A row
          // 10 20 30 40 with seams at 1 and 3 becomes 10 20 25 30 40 40: each insert is the mean
          // of its pixel and the right neighbour, and the last column is averaged with itself.
          auto& cols = recorded[y];
          std::sort(cols.begin(), cols.end());
          const float* src = current.data() + y * o * channels;
          float* dst = wide.data() + y * n * channels;
          float* dst_mask = wide_mask ? wide_mask->data() + y * n : nullptr;
          const float* src_mask = mask ? mask->data() + y * o : nullptr;
          std::size_t at = 0, next = 0;
          for (std::size_t x = 0; x < o; ++x) {
            std::copy_n(src + x * channels, channels, dst + at * channels);
            if (dst_mask) dst_mask[at] = src_mask[x];
            ++at;
            const float* right = src + std::min(x + 1, o - 1) * channels;
            for (; next < cols.size() && cols[next] == x; ++next) {
              for (std::size_t c = 0; c < channels; ++c)
                dst[at * channels + c] = (src[x * channels + c] + right[c]) * 0.5f;
              // An inserted pixel takes the protection of the pixel it follows.
              if (dst_mask) dst_mask[at] = src_mask[x];
              ++at;
            }
          }
        },
        row_grain(n * (channels + 1)));
    // Image and mask widen together, because the next pass's `Carver` panics when their sizes
    // disagree.
    current = std::move(wide);
    mask = std::move(wide_mask);
    o = n;
    inserted += removed;
  }
  return current;
}

corvanthel_base::Expected<std::vector<float>, Cancelled> carve_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    const std::optional<std::vector<float>>& protection, std::size_t new_width,
    std::size_t new_height, const WorkContext& context) {
  const std::size_t w = width, h = height;
  const std::size_t nw = std::max<std::size_t>(new_width, 1);
  const std::size_t nh = std::max<std::size_t>(new_height, 1);
  if (w == 0 || h == 0) return std::vector<float>(image.begin(), image.end());
  // Progress is split by the number of seams in each direction. Going from 100x80 to 70x70 takes
  // 30 and 10 seams, so the width phase covers the first 0.75. With no change at all, f is 1 and
  // the division by zero is avoided.
  const double g = double(w > nw ? w - nw : nw - w);
  const double d = g + double(h > nh ? h - nh : nh - h);
  const double f = d == 0.0 ? 1.0 : g / d;
  WorkContext width_phase{context.cancel, [&](float p) { report(context, double(p) * f); }};
  auto wide = carve_width_with(w, h, channels, image, protection, nw, width_phase);
  if (!wide) return std::unexpected(wide.error());
  if (nh == h) return wide;
  std::optional<std::vector<float>> mask;
  // The height phase needs a mask of the new width. It is stretched evenly to that width rather
  // than carved along with the pixels, then transposed like the image.
  if (protection) mask = transpose(nw, h, 1, resize_bilinear(w, h, 1, *protection, nw, h));
  const std::vector<float> turned = transpose(nw, h, channels, *wide);
  // The untransposed copy is released before the second phase allocates its own tables.
  wide->clear();
  wide->shrink_to_fit();
  WorkContext height_phase{context.cancel,
                           [&](float p) { report(context, f + double(p) * (1.0 - f)); }};
  // Rows and columns are swapped here: the old height is the width being carved, and nw is the
  // number of rows. The last transpose turns the result back.
  auto tall = carve_width_with(h, nw, channels, turned, mask, nh, height_phase);
  if (!tall) return std::unexpected(tall.error());
  return transpose(nh, nw, channels, *tall);
}

std::vector<float> carve(std::size_t width, std::size_t height, std::size_t channels,
                         std::span<const float> image,
                         const std::optional<std::vector<float>>& protection, std::size_t new_width,
                         std::size_t new_height) {
  // The result is dereferenced unchecked, which relies on a default `WorkContext` never reporting
  // a cancel.
  return *carve_with(width, height, channels, image, protection, new_width, new_height, {});
}

// ---- maps and resampling ----

std::vector<float> energy(std::size_t width, std::size_t height, std::size_t channels,
                          std::span<const float> image) {
  std::vector<float> out(width * height, 0.0f);
  // An image without pixels or channels gives zeros, or an empty map, before its length is
  // checked.
  if (channels == 0 || width == 0 || height == 0) return out;
  if (image.size() != width * height * channels)
    corvanthel_base::panic("seam energy: image length does not match its size");
  par_for(
      height,
      [&](std::size_t y) {
        const std::size_t n = width * channels;
        const float* row = image.data() + y * n;
        // At the top and bottom the row stands in for its missing neighbour, which makes that
        // difference zero.
        const float* up = y > 0 ? row - n : row;
        const float* down = y + 1 < height ? row + n : row;
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t xl = x > 0 ? x - 1 : 0, xr = std::min(x + 1, width - 1);
          out[y * width + x] =
              energy_of(row + x * channels, row + xl * channels, row + xr * channels,
                        up + x * channels, down + x * channels, channels);
        }
      },
      row_grain(width * channels * 4));
  return out;
}

std::vector<float> skin_mask(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image) {
  std::vector<float> out(width * height, 0.0f);
  // With fewer than three channels nothing is marked. Otherwise the first three samples are taken
  // as red, green and blue in the range 0 to 1, and `image` must hold width * height * channels
  // samples, which is not checked here.
  if (channels < 3) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float* p = image.data() + i * channels;
    const float r = p[0] * 255.0f, g = p[1] * 255.0f, b = p[2] * 255.0f;
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // All conditions must hold. Values of 200, 120, 90 pass with a spread of 110 and a red-green
    // gap of 80; a grey pixel fails because its spread is 0.
    if (r > 95.0f && g > 40.0f && b > 20.0f && hi - lo > 15.0f && r > b && r > g &&
        std::fabs(r - g) > 15.0f)
      out[i] = 1.0f;
  }
  return out;
}

std::vector<float> transpose(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image) {
  if (image.size() != width * height * channels)
    corvanthel_base::panic("seam transpose: image length does not match its size");
  std::vector<float> out(image.size());
  // Each task takes one source column, which is one output row, so tasks never write the same
  // samples. In an image 3 wide and 2 high, pixel (2, 0) moves from index 2 to index 2 * 2 + 0 =
  // 4.
  par_for(
      width,
      [&](std::size_t x) {
        for (std::size_t y = 0; y < height; ++y)
          std::copy_n(image.data() + (y * width + x) * channels, channels,
                      out.data() + (x * height + y) * channels);
      },
      row_grain(height * channels));
  return out;
}

std::vector<float> resize_bilinear(std::size_t width, std::size_t height, std::size_t channels,
                                   std::span<const float> image, std::size_t new_width,
                                   std::size_t new_height) {
  if (image.size() != width * height * channels)
    corvanthel_base::panic("bilinear resize: image length does not match its size");
  std::vector<float> out(new_width * new_height * channels);
  // Without source pixels the result is all zeros. Returning here also keeps `size - 1` in the
  // taps from wrapping around.
  if (width == 0 || height == 0) {
    std::fill(out.begin(), out.end(), 0.0f);
    return out;
  }
  // For one output position: the two source positions to blend and the weight of the second.
  struct Tap {
    std::size_t a, b;
    float t;
  };
  const auto taps = [](std::size_t size, std::size_t new_size) {
    std::vector<Tap> out(new_size);
    for (std::size_t i = 0; i < new_size; ++i) {
      // Pixel centres are aligned. Shrinking 4 to 2 puts output 0 at 0.5 * 4 / 2 - 0.5 = 0.5,
      // halfway between sources 0 and 1. Enlarging 2 to 4 puts it at -0.25, which is clamped to 0
      // so that edges repeat.
      const double s = std::clamp(((double(i) + 0.5) * double(size)) / double(new_size) - 0.5, 0.0,
                                  double(size - 1));
      const double fl = std::floor(s);
      const auto a = static_cast<std::size_t>(fl);
      // On the last source position both taps are the same pixel.
      out[i] = {a, std::min(a + 1, size - 1), static_cast<float>(s - fl)};
    }
    return out;
  };
  const std::vector<Tap> xs = taps(width, new_width), ys = taps(height, new_height);
  par_for(
      new_height,
      [&](std::size_t i) {
        const Tap& ty = ys[i];
        const float* r0 = image.data() + ty.a * width * channels;
        const float* r1 = image.data() + ty.b * width * channels;
        float* dst = out.data() + i * new_width * channels;
        for (std::size_t j = 0; j < new_width; ++j) {
          const Tap& tx = xs[j];
          for (std::size_t c = 0; c < channels; ++c) {
            const float a0 = r0[tx.a * channels + c], b0 = r0[tx.b * channels + c];
            const float a1 = r1[tx.a * channels + c], b1 = r1[tx.b * channels + c];
            // Blends along the row in both source rows first, then between the rows. A weight of 0
            // returns the first sample unchanged for finite input.
            const float top = a0 + (b0 - a0) * tx.t;
            const float bottom = a1 + (b1 - a1) * tx.t;
            dst[j * channels + c] = top + (bottom - top) * ty.t;
          }
        }
      },
      row_grain(new_width * channels * 4));
  return out;
}

void shift_rows(std::span<float> row, std::size_t width, std::size_t channels, std::size_t column) {
  // Closing the gap at the last column needs no move: the caller's smaller width drops it.
  // Otherwise source and destination overlap, hence `memmove`.
  if (column + 1 >= width) return;
  std::memmove(row.data() + column * channels, row.data() + (column + 1) * channels,
               (width - column - 1) * channels * sizeof(float));
}

void shift_rows(std::span<std::uint32_t> row, std::size_t width, std::size_t column) {
  // The same for the column map, one entry per pixel. `remove_seam` uses it when the part right of
  // the seam is not the longer one, and `start_` then stays as it is.
  if (column + 1 >= width) return;
  std::memmove(row.data() + column, row.data() + column + 1,
               (width - column - 1) * sizeof(std::uint32_t));
}

}  // namespace corvanthel_algo::seam
