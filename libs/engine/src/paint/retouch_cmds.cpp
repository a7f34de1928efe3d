// The readers and the stroke frame of the retouch tools, and the toning, focus and smudge
// commands that follow the frame: the dabs of a whole stroke work on float samples of the
// rectangle they cover, held in tiles where they change them, and the rectangle is written back
// once at the end.
#include "paint/retouch_cmds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/retouch.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "paint/retouch_tiles.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::retouch_cmds {

namespace {

namespace kernels = corvanthel_algo::retouch;
using channel_cmds::ParamTarget;
using corvanthel_paint::dynamics::Dab;
using corvanthel_paint::retouch::DabCoverage;
using corvanthel_raster::Surface;
constexpr std::span<const std::string_view> kNoMenu{};

// The reach of a dab: its radius, by √2 more for a sampled tip that may turn.
double dab_reach(double radius, bool sampled_tip) {
  return std::ceil(sampled_tip ? radius * 1.4142135 : radius);
}

// The rectangle a dab may touch, half-open.
Rect dab_rect(const Dab& dab, bool sampled_tip) {
  const double r = dab_reach(double(dab.radius), sampled_tip);
  const double fx = std::floor(dab.x), fy = std::floor(dab.y);
  return {pixel_edge(fx - r - 1), pixel_edge(fy - r - 1), pixel_edge(fx + r + 2),
          pixel_edge(fy + r + 2)};
}

// A number of the parameters as a 32-bit float; none when absent or no number.
std::optional<float> number_param(const json::Value& params, const params::Decl& d) {
  const auto v = params::given_number(params, d);
  return v ? std::optional(float(*v)) : std::nullopt;
}

// The exponent of the stroke amount: the spacing, so that overlapping dabs at any spacing add up
// to about the same strength.
float spacing_exponent(const Stroke& stroke) {
  return std::clamp(stroke.brush.spacing, 0.01f, 1.0f);
}

// Calls f(pixel, amount), or f(pixel, amount, x, y) with the pixel's place, for every pixel of
// the dab inside `region` whose stroke amount 1 − (1 − w)^s, w = k × coverage, is above 0. A hard
// dab's coverage repeats along its rows, so the power is worked out again only when w changes.
template <typename F>
void each_amount(Region& region, const DabCoverage& dab, float k, float s, const F& f) {
  const Rect a = dab.rect.intersect(region.rect);
  if (a.is_empty()) return;
  const std::size_t dw = std::size_t(dab.rect.width());
  float last_w = 0.0f, last_amount = 0.0f;
  bool known = false;
  for (std::int32_t y = a.y0; y < a.y1; ++y) {
    const float* row = &dab.values[std::size_t(y - dab.rect.y0) * dw];
    for (std::int32_t x = a.x0; x < a.x1; ++x) {
      const float c = row[std::size_t(x - dab.rect.x0)];
      const float w = std::clamp(k * c, 0.0f, 1.0f);
      if (!known || w != last_w) {
        last_w = w;
        last_amount = 1.0f - std::pow(1.0f - w, s);
        known = true;
      }
      const float amount = last_amount;
      if (!(amount > 0.0f)) continue;
      if constexpr (std::is_invocable_v<const F&, float*, float, std::int32_t, std::int32_t>)
        f(region.pixel(x, y), amount, x, y);
      else
        f(region.pixel(x, y), amount);
    }
  }
}

// What a command does with each dab: changes `source` (the working samples, or the composite of
// every layer with "sampleAllLayers") under the dab.
using DabStep = std::function<void(Region& source, const DabCoverage& dab)>;

// What a first walk along the stroke finds of its dabs, none of them kept: their rectangle,
// their number, the distances their places move along each axis summed over the stroke, and
// the bounds of their places (whole pixels, each saturated to 32 bits).
struct Placed {
  Rect rect;
  std::uint64_t count = 0;
  double x_travel = 0.0, y_travel = 0.0;
  std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), x1 = -x0, y0 = x0, y1 = -x0;
};

struct Frame {
  std::string_view label;
  std::int32_t margin = 0;
  // The dabs work on the composite of all layers, copied into the working samples where they
  // cover.
  bool sample_all = false;
  // How far past its own pixels one dab's change reaches (a kernel's radius, at most the
  // margin), so that the pixels the selection lets change depend on no pixel farther than this
  // times the number of dabs.
  std::int32_t spread = 0;
  // The dabs carry what they pick up along the stroke (the smudge's finger): a change travels
  // at most as far as the dabs' places move, one after another.
  bool carried = false;
  // Told where the dabs lie, the rectangle the working samples would cover whole and the part
  // of it they do cover, before the first dab.
  std::function<void(const Placed&, const Rect&, const Rect&)> begin = nullptr;
  // The working samples (inside the given rectangle of them) that the step reads or writes for
  // a dab besides those of its coverage; by default those within the margin of its coverage.
  // The step is given the samples of their rectangle and its coverage's, and takes the same
  // dab there as on the whole working rectangle.
  std::function<Rect(const Dab&, const Rect&)> reads = nullptr;
};

// The rectangle of the working samples whose last values reach the pixels inside `area` that
// the stroke may change: `area` grown by the spread of every dab (and one more), or for carried
// changes by twice their travel (the finger's first samples lie that far), or everything when
// that is beyond the plane.
std::optional<Rect> reaching(const std::optional<Rect>& area, const Frame& frame,
                             const Placed& placed) {
  if (!area) return std::nullopt;
  // A carried change travels at most the larger of the two distances.
  const double reach = frame.carried ? 2.0 * std::max(placed.x_travel, placed.y_travel) + 1.0
                                     : double(frame.spread) * (double(placed.count) + 1.0);
  if (!(reach < double(std::numeric_limits<std::int32_t>::max()))) return std::nullopt;
  return grown(*area, std::int32_t(reach));
}

// An estimate of the working samples of one stroke where they cover the whole read rectangle
// (its tiles, and a dab's copy of those it works on) and, with the composite, its render and
// converted copy: bytes per pixel of the read rectangle.
double frame_bytes(std::size_t spp, bool composite) {
  const double copies = 2.0 * double(spp) * sizeof(float);
  return copies + (composite ? 4.0 * sizeof(float) + double(spp) * sizeof(float) : 0.0);
}

// Whether the `n` samples at `a` and `b` are the same bits.
inline bool same_bits(const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

// The surface's samples over `r` blended toward the working samples `work` (over `r`) by opacity
// and selection, in the working samples' own buffer. The surface is read a band of rows at a
// time. With `touched` (a flag for every pixel of `r`: a dab covered it), a float pixel holding a
// sample that is not finite keeps its samples where no dab covered it and blends from 0 in that
// sample elsewhere.
// `old` and `sel` are buffers to reuse.
std::vector<float> write_back(const Surface& surface, Region work, const Rect& r,
                              const std::optional<Surface>& selection, const PixelFormat& format,
                              float opacity, bool lock_alpha, std::span<const std::uint8_t> touched,
                              std::vector<float>& old, std::vector<float>& sel) {
  const std::size_t ch = format.samples_per_pixel();
  const std::size_t alpha = corvanthel_color::channels(format.mode);
  const std::size_t rw = std::size_t(r.width());
  std::size_t sel_spp = 1;
  if (selection) sel_spp = selection->format().samples_per_pixel();
  const float level = std::clamp(opacity, 0.0f, 1.0f);
  // With integer samples a pixel no dab changed blends back to values that store as its old
  // samples, so runs of unchanged pixels keep them without the blend.
  const bool integer = format.sample != corvanthel_color::SampleType::F32;
  float sw[8];     // at most four colours and alpha
  float clean[8];  // the old samples with those that are not finite as 0
  for (std::int32_t b0 = r.y0; b0 < r.y1;) {
    const auto b1 = std::int32_t(std::min<std::int64_t>(std::int64_t(b0) + 64, r.y1));
    const Rect band{r.x0, b0, r.x1, b1};
    surface.read_region_into(band, old);
    if (selection) selection->read_region_into(band, sel);
    for (std::int32_t y = b0; y < b1; ++y) {
      float* d = work.pixel(r.x0, y);
      const float* so = &old[std::size_t(y - b0) * rw * ch];
      for (std::size_t x = 0; x < rw; ++x, so += ch, d += ch) {
        if (integer) {
          // A run of pixels no dab changed keeps its old samples in one copy.
          std::size_t e = x;
          while (e < rw && same_bits(d + (e - x) * ch, so + (e - x) * ch, ch)) ++e;
          if (e > x) {
            const std::size_t n = (e - x) * ch;
            so += n - ch, d += n - ch;
            x = e - 1;
            continue;
          }
        }
        std::copy_n(d, ch, sw);
        const float m = selection ? sel[(std::size_t(y - b0) * rw + x) * sel_spp] : 1.0f;
        const float v = level * m;
        std::copy_n(so, ch, d);
        if (!(v > 0.0f)) continue;
        const float* po = so;  // the old samples the blend starts from
        if (!touched.empty() && !corvanthel_paint::all_finite(so, ch)) {
          if (!touched[std::size_t(y - r.y0) * rw + x]) continue;
          std::copy_n(so, ch, clean);
          corvanthel_paint::zero_non_finite(clean, ch);
          po = clean;
          std::copy_n(po, ch, d);
        }
        if (format.alpha && !lock_alpha) {
          const float ao = po[alpha], aw = sw[alpha];
          const float a = ao + v * (aw - ao);
          if (ch == 4 && alpha == 3) {
            // The three colours blended at once, each lane exactly as on its own.
            using Lanes = float __attribute__((vector_size(16)));
            Lanes o, n;
            std::memcpy(&o, po, sizeof o);
            std::memcpy(&n, sw, sizeof n);
            const Lanes mixed =
                a <= 0.000001f ? o + v * (n - o) : (ao * o + v * (aw * n - ao * o)) / a;
            std::memcpy(d, &mixed, 3 * sizeof(float));
            d[alpha] = a;
            continue;
          }
          for (std::size_t c = 0; c < ch; ++c) {
            if (c == alpha) continue;
            d[c] = a <= 0.000001f ? po[c] + v * (sw[c] - po[c])
                                  : (ao * po[c] + v * (aw * sw[c] - ao * po[c])) / a;
          }
          d[alpha] = a;
        } else {
          for (std::size_t c = 0; c < ch; ++c)
            if (!(format.alpha && c == alpha)) d[c] = po[c] + v * (sw[c] - po[c]);
        }
      }
    }
    b0 = b1;
  }
  return std::move(work.data);
}

// The filtered values of the focus tools' working samples, each kept for as long as the pixels
// the filter reads around it keep their samples: a dab over pixels whose values are all kept
// takes them instead of filtering again. The filter of a pixel reads only the samples within
// its reach and the edge of the working samples, never the rectangle it is asked over, so a
// value kept is the one the filter would give now, bit for bit. The values are kept in tiles of
// 64 × 64 pixels, at most a few megabytes of them: past that, the next dab filtered forgets the
// others.
class KeptFilter {
 public:
  // The filter reading `reach` pixels around each one of `spp` samples.
  void start(std::size_t spp, std::int32_t reach) {
    spp_ = spp;
    reach_ = reach;
    clear();
  }

  // Whether every pixel of `a` (inside the working samples) that the dab covers has its value.
  [[nodiscard]] bool covers(const DabCoverage& dab, const Rect& a) const {
    const std::size_t dw = std::size_t(dab.rect.width());
    for (std::int32_t y = a.y0; y < a.y1; ++y) {
      const float* cov = &dab.values[std::size_t(y - dab.rect.y0) * dw];
      for (std::int32_t x = a.x0; x < a.x1; ++x) {
        if (!(cov[std::size_t(x - dab.rect.x0)] > 0.0f)) continue;
        const Tile* t = find(x, y);
        if (!t || !t->known[at(x, y)]) return false;
      }
    }
    return true;
  }
  // The kept value of pixel (x, y).
  [[nodiscard]] const float* value(std::int32_t x, std::int32_t y) const {
    return &find(x, y)->values[at(x, y) * spp_];
  }

  // The filtered values `f` over `a`, those of the working samples as they are now, in each
  // row's columns (counted from the left edge of `a`) or, without them, in the whole of `a`.
  void keep(const Rect& a, std::span<const float> f, std::span<const kernels::Columns> columns) {
    if (tiles_.size() > kMaxTiles) clear();
    const std::size_t aw = std::size_t(a.width());
    for (std::int32_t y = a.y0; y < a.y1; ++y) {
      const std::size_t row = std::size_t(y - a.y0);
      const std::size_t x0 = columns.empty() ? 0 : std::size_t(columns[row].x0);
      const std::size_t x1 = columns.empty() ? aw : std::size_t(columns[row].x1);
      for (std::size_t x = x0; x < x1;) {
        // The run of the row inside one tile.
        const std::int32_t px = a.x0 + std::int32_t(x);
        const std::size_t n = std::min<std::size_t>(x1 - x, std::size_t(64 - (px & 63)));
        Tile& t = make(px, y);
        std::copy_n(&f[(row * aw + x) * spp_], n * spp_, &t.values[at(px, y) * spp_]);
        std::fill_n(&t.known[at(px, y)], n, std::uint8_t{1});
        x += n;
      }
    }
  }

  // The pixels of `changed` took other samples: the values that read them are gone.
  void forget(const Rect& changed) {
    const Rect r = grown(changed, reach_);
    const auto clear = [&](Tile& t) {
      const Rect part = r.intersect(t.rect);
      for (std::int32_t y = part.y0; y < part.y1; ++y)
        std::fill_n(&t.known[at(part.x0, y)], part.width(), std::uint8_t{0});
    };
    const std::int64_t across = std::int64_t((r.x1 - 1) >> 6) - (r.x0 >> 6) + 1;
    const std::int64_t down = std::int64_t((r.y1 - 1) >> 6) - (r.y0 >> 6) + 1;
    if (double(across) * double(down) > double(tiles_.size())) {
      for (auto& entry : tiles_) clear(entry.second);
      return;
    }
    for (std::int32_t ty = r.y0 >> 6; ty <= (r.y1 - 1) >> 6; ++ty)
      for (std::int32_t tx = r.x0 >> 6; tx <= (r.x1 - 1) >> 6; ++tx) {
        const auto it = tiles_.find(key(tx * 64, ty * 64));
        if (it != tiles_.end()) clear(it->second);
      }
  }

 private:
  // At most this many tiles of values: 9 MB with four samples a pixel.
  static constexpr std::size_t kMaxTiles = 128;
  struct Tile {
    Rect rect;
    std::vector<float> values;
    std::vector<std::uint8_t> known;
  };
  static std::uint64_t key(std::int32_t x, std::int32_t y) {
    return (std::uint64_t(std::uint32_t(x >> 6)) << 32) | std::uint32_t(y >> 6);
  }
  static std::size_t at(std::int32_t x, std::int32_t y) {
    return std::size_t(y & 63) * 64 + std::size_t(x & 63);
  }
  [[nodiscard]] const Tile* find(std::int32_t x, std::int32_t y) const {
    const std::uint64_t k = key(x, y);
    if (last_ && last_key_ == k) return last_;
    const auto it = tiles_.find(k);
    if (it == tiles_.end()) return nullptr;
    last_key_ = k;
    last_ = &it->second;
    return last_;
  }
  void clear() {
    tiles_.clear();
    last_ = nullptr;
  }
  Tile& make(std::int32_t x, std::int32_t y) {
    auto [it, made] = tiles_.try_emplace(key(x, y));
    if (made) {
      const std::int64_t x0 = std::int64_t(x >> 6) * 64, y0 = std::int64_t(y >> 6) * 64;
      const auto edge = [](std::int64_t v) {
        return std::int32_t(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
      };
      it->second.rect = {std::int32_t(x0), std::int32_t(y0), edge(x0 + 64), edge(y0 + 64)};
      it->second.values.assign(64 * 64 * spp_, 0.0f);
      it->second.known.assign(64 * 64, 0);
    }
    return it->second;
  }
  std::size_t spp_ = 0;
  std::int32_t reach_ = 0;
  std::unordered_map<std::uint64_t, Tile> tiles_;
  mutable std::uint64_t last_key_ = 0;
  mutable const Tile* last_ = nullptr;
};

// The stroke frame: the dabs of the stroke, the stroke rectangle R, `step` on every dab over
// working samples of R grown by the margin (held in tiles, each from the first dab that changes
// it), the write-back of R by opacity and selection, one undo step; the damage R.
Result<json::Value> stroke_frame(Session& session, const RunCtx& run, const ParsedBrush& brush,
                                 const Frame& frame, const DabStep& step) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  // The document before the stroke: its selection and composite are what the stroke reads.
  const Document reading = *state->doc;
  Rect damage;
  auto edited = session.edit(
      run, frame.label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto target = channel_cmds::target_surface(doc, brush.layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        Surface& surface = *target->surface;
        const PixelFormat format = surface.format();
        const std::size_t spp = format.samples_per_pixel();
        CORVANTHEL_TRY(stroke_fits(brush.stroke, frame.margin, frame_bytes(spp, frame.sample_all)));
        const corvanthel_paint::render::BrushContext context(brush.stroke.brush);
        const bool sampled_tip = context.tip() != nullptr;
        // A first walk finds the stroke's rectangle and how far its dabs reach, keeping none of
        // them: a stroke of any length holds no list of its dabs. As each dab costs some work,
        // one with more dabs than the budget allows is refused there.
        Placed placed;
        std::optional<Dab> last;
        const bool counted =
            corvanthel_paint::dynamics::each_dab(brush.stroke, [&](std::span<const Dab> piece) {
              for (const Dab& dab : piece) {
                placed.rect = placed.rect.union_(dab_rect(dab, sampled_tip));
                if (last) {
                  placed.x_travel += std::abs(std::floor(dab.x) - std::floor(last->x));
                  placed.y_travel += std::abs(std::floor(dab.y) - std::floor(last->y));
                }
                last = dab;
                const std::int64_t fx =
                    corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.x));
                const std::int64_t fy =
                    corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.y));
                placed.x0 = std::min(placed.x0, fx), placed.x1 = std::max(placed.x1, fx);
                placed.y0 = std::min(placed.y0, fy), placed.y1 = std::max(placed.y1, fy);
              }
              placed.count += piece.size();
              return placed.count * corvanthel_paint::render::kPlacedWork <= brush_cmds::kPixelWork;
            });
        if (!counted)
          return std::unexpected(
              brush_cmds::within_budget(
                  {placed.count * corvanthel_paint::render::kPlacedWork, placed.count},
                  brush_cmds::kPixelWork, run.id)
                  .error());
        const Rect r = placed.rect;
        if (r.is_empty()) return json::Value{};
        // Outside the canvas, and outside the rectangle the selection lets change, nothing is
        // written, and the working samples cover only what reaches the rest.
        const std::optional<Rect> changing = changing_area(reading);
        const std::optional<Rect> reach = reaching(changing, frame, placed);
        damage = r;
        const Rect whole = grown(r, frame.margin);
        const Rect read = reach ? whole.intersect(*reach) : whole;
        const Rect written = r.intersect(*changing);
        if (read.is_empty() || written.is_empty()) return json::Value{};
        CORVANTHEL_TRY(
            memory::fits(read, frame_bytes(spp, frame.sample_all), "retouching", "over"));
        // The work of the dabs over the working samples, before any is done.
        CORVANTHEL_TRY(brush_cmds::stroke_budget(brush.stroke.brush, brush.stroke.points, read,
                                                 brush_cmds::kPixelWork, run.id));
        // The surface keeps the samples before the stroke until the write-back reads them. Float
        // samples that are not finite count as 0 for every dab, which may read any pixel of the
        // working samples (finite.hpp); the pixels the dabs cover are noted, and only they blend
        // from 0 in the write-back, the others keeping their samples.
        const bool floats = format.sample == corvanthel_color::SampleType::F32;
        WorkTiles work(
            read, spp,
            [&surface](const Rect& part, std::vector<float>& out) {
              surface.read_region_into(part, out);
            },
            false, floats);
        // With "sampleAllLayers" the dabs work on the composite of every layer, rendered a
        // tile at a time where they first read it, and the pixels they cover take it.
        std::optional<WorkTiles> composite;
        if (frame.sample_all)
          composite.emplace(
              read, spp,
              [&reading, &format](const Rect& part, std::vector<float>& out) {
                out = composite_region(reading, std::nullopt, SampleLayer::All, part, format).data;
              },
              true, floats);
        if (frame.begin) frame.begin(placed, whole, read);
        std::vector<float> coverage;
        Region local, covered_work;
        const auto paint = [&](const Dab& dab) {
          const Rect d = dab_rect(dab, sampled_tip).intersect(read);
          // A dab off the working samples still runs: a carried change picks up there.
          context.rasterize(dab, false, d, coverage);
          // The working samples the step reads and writes.
          const Rect own = d.is_empty() ? Rect{0, 0, 0, 0} : d;
          const Rect around =
              frame.reads ? frame.reads(dab, read) : grown(own, frame.margin).intersect(read);
          const Rect f = own.union_(around.is_empty() ? Rect{0, 0, 0, 0} : around);
          if (f.is_empty()) return;
          WorkTiles& source = composite ? *composite : work;
          source.read(f, local);
          if (!composite) work.cover(own, coverage);
          step(local, DabCoverage{coverage, dab, d});
          source.store(local);
          if (!composite || own.is_empty()) return;
          // The covered pixels take the changed composite, every sample.
          work.read(own, covered_work);
          work.cover(own, coverage);
          const std::size_t dw = std::size_t(d.width());
          for (std::int32_t y = d.y0; y < d.y1; ++y)
            for (std::int32_t x = d.x0; x < d.x1; ++x)
              if (coverage[std::size_t(y - d.y0) * dw + std::size_t(x - d.x0)] > 0.0f)
                std::copy_n(local.pixel(x, y), spp, covered_work.pixel(x, y));
          work.store(covered_work);
        };
        (void)corvanthel_paint::dynamics::each_dab(brush.stroke, [&](std::span<const Dab> piece) {
          for (const Dab& dab : piece) paint(dab);
          return true;
        });
        // A tile at a time: a tile of integer samples that no dab changed keeps its samples, and
        // so does one of float samples whose blend gives its own samples again.
        Region part_work;
        std::vector<std::uint8_t> touched;
        std::vector<float> before, old, sel;
        constexpr std::int32_t kSide = WorkTiles::kSide;
        for (std::int64_t y0 = std::int64_t(written.y0 >> 6) * kSide; y0 < written.y1; y0 += kSide)
          for (std::int64_t x0 = std::int64_t(written.x0 >> 6) * kSide; x0 < written.x1;
               x0 += kSide) {
            const Rect part{std::int32_t(std::max<std::int64_t>(x0, written.x0)),
                            std::int32_t(std::max<std::int64_t>(y0, written.y0)),
                            std::int32_t(std::min<std::int64_t>(x0 + kSide, written.x1)),
                            std::int32_t(std::min<std::int64_t>(y0 + kSide, written.y1))};
            if (!floats && !work.holds(part)) continue;
            work.take(part, part_work, touched);
            part_work.data = write_back(surface, std::move(part_work), part, reading.selection,
                                        format, brush.stroke.brush.opacity,
                                        target->transparency_locked, touched, old, sel);
            if (floats) {
              surface.read_region_into(part, before);
              if (std::memcmp(before.data(), part_work.data.data(),
                              before.size() * sizeof(float)) == 0)
                continue;
            }
            surface.write_region(part, part_work.data);
          }
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return brush_cmds::damage_json(session, damage);
}

// "sampleAllLayers" in effect: true, and the target a layer's pixels.
bool samples_all(const json::Value& params, const RunCtx& run) {
  return params::read_flag(params, decls::kSampleAll) &&
         run.target.kind == ParamTarget::Kind::Pixels;
}

// The pixel's colour samples replaced by `change` of its straight RGB; alpha never written.
template <typename F>
void recolour(const PixelFormat& format, float* px, const F& change) {
  const std::size_t spp = format.samples_per_pixel();
  const corvanthel_raster::Rgba rgba = corvanthel_raster::to_rgba(format, {px, spp});
  const kernels::Rgb rgb = change(kernels::Rgb{rgba[0], rgba[1], rgba[2]});
  float converted[8] = {};
  corvanthel_raster::from_rgba_into(format, {rgb[0], rgb[1], rgb[2], rgba[3]}, converted);
  std::copy_n(converted, corvanthel_color::channels(format.mode), px);
}

// The format of the surface a stroke targets, read before the frame: the steps need it.
Result<PixelFormat> target_format(Session& session, const ParsedBrush& brush, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  Document probe = *state->doc;
  auto target = channel_cmds::target_surface(probe, brush.layer, run.target);
  if (!target) return std::unexpected(std::move(target.error()));
  return target->surface->format();
}

Result<json::Value> dodge_burn_cmd(Session& session, const json::Value& params, const RunCtx& run,
                                   bool burn) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  const auto range = params::read_choice(params, decls::kRange);
  if (!range)
    return std::unexpected(
        bad(run.id, fmt::format("unknown range `{}` (shadows|midtones|highlights)",
                                *params::read_text(params, decls::kRange))));
  const float exposure = params::read_clamped(params, decls::kExposure) / 100.0f;
  const bool protect = params::read_flag(params, decls::kProtectTones);
  CORVANTHEL_TRY_ASSIGN(const PixelFormat format, target_format(session, brush, run));
  const auto tone = kernels::ToneRange(*range);
  const float s = spacing_exponent(brush.stroke);
  return stroke_frame(session, run, brush, {burn ? "Burn Tool" : "Dodge Tool"},
                      [&](Region& source, const DabCoverage& dab) {
                        each_amount(source, dab, exposure, s, [&](float* px, float a) {
                          recolour(format, px, [&](const kernels::Rgb& c) {
                            return kernels::dodge_burn(c, tone, burn, protect, a);
                          });
                        });
                      });
}

Result<json::Value> dodge(Session& session, const json::Value& params, const RunCtx& run) {
  return dodge_burn_cmd(session, params, run, false);
}

Result<json::Value> burn(Session& session, const json::Value& params, const RunCtx& run) {
  return dodge_burn_cmd(session, params, run, true);
}

Result<json::Value> sponge_cmd(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  const auto mode = params::read_choice(params, decls::kSpongeMode);
  if (!mode)
    return std::unexpected(
        bad(run.id, fmt::format("unknown mode `{}` (desaturate|saturate)",
                                *params::read_text(params, decls::kSpongeMode))));
  const bool saturate = *mode == 1;
  const bool vibrance = params::read_flag(params, decls::kVibrance);
  CORVANTHEL_TRY_ASSIGN(const PixelFormat format, target_format(session, brush, run));
  // The brush's flow is the sponge's strength: it reaches the kernel through the coverage.
  constexpr float kSpongeStrength = 0.5f;
  const float s = spacing_exponent(brush.stroke);
  return stroke_frame(session, run, brush, {"Sponge Tool"},
                      [&](Region& source, const DabCoverage& dab) {
                        each_amount(source, dab, kSpongeStrength, s, [&](float* px, float a) {
                          recolour(format, px, [&](const kernels::Rgb& c) {
                            return kernels::sponge(c, saturate, vibrance, a);
                          });
                        });
                      });
}

Result<json::Value> focus_cmd(Session& session, const json::Value& params, const RunCtx& run,
                              bool sharpen) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  const float strength = params::read_clamped(params, decls::kStrength) / 100.0f;
  const bool protect = params::read_flag(params, decls::kProtectDetail);
  const bool all = samples_all(params, run);
  CORVANTHEL_TRY_ASSIGN(const PixelFormat format, target_format(session, brush, run));
  const float sigma = std::clamp(brush.stroke.brush.size * 0.03f, 1.0f, 4.0f);
  const auto margin = kernels::blur_reach(sigma) + 1;
  const float s = spacing_exponent(brush.stroke);
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t alpha = corvanthel_color::channels(format.mode);
  // A stroke back and forth over the same place soon stops changing most of its pixels: their
  // filtered values are kept while the pixels around them keep their samples.
  const std::int32_t reach = kernels::blur_reach(sharpen ? 1.0f : sigma);
  KeptFilter kept;
  Frame frame{sharpen ? "Sharpen Tool" : "Blur Tool", margin, all, margin};
  frame.begin = [&](const Placed&, const Rect&, const Rect&) { kept.start(spp, reach); };
  std::vector<kernels::Columns> columns;
  kernels::BlurBuffers blur_buffers;
  std::vector<float> filtered;
  return stroke_frame(session, run, brush, frame, [&](Region& source, const DabCoverage& dab) {
    const Rect a = dab.rect.intersect(source.rect);
    if (a.is_empty()) return;
    if (!kept.covers(dab, a)) {
      const kernels::ImageView image{source.data,
                                     std::size_t(source.rect.width()),
                                     std::size_t(source.rect.height()),
                                     spp,
                                     format.alpha,
                                     alpha};
      const kernels::Region local{
          std::uint64_t(a.x0 - source.rect.x0), std::uint64_t(a.y0 - source.rect.y0),
          std::uint64_t(a.x1 - source.rect.x0), std::uint64_t(a.y1 - source.rect.y0)};
      if (sharpen) {
        filtered = kernels::local_sharpen(image, local, 1.0f, protect);
        kept.keep(a, filtered, {});
      } else {
        // Only the pixels the dab covers take the blur, so it is worked out there alone.
        columns.clear();
        const std::size_t dw = std::size_t(dab.rect.width());
        for (std::int32_t y = a.y0; y < a.y1; ++y) {
          const float* row = &dab.values[std::size_t(y - dab.rect.y0) * dw];
          std::int32_t x0 = a.x0, x1 = a.x1;
          while (x0 < x1 && !(row[std::size_t(x0 - dab.rect.x0)] > 0.0f)) ++x0;
          while (x1 > x0 && !(row[std::size_t(x1 - 1 - dab.rect.x0)] > 0.0f)) --x1;
          columns.push_back({std::uint64_t(x0 - a.x0), std::uint64_t(x1 - a.x0)});
        }
        kernels::local_blur_within(image, local, sigma, columns, blur_buffers);
        kept.keep(a, blur_buffers.out, columns);
      }
    }
    // The bounds of the pixels the dab changes, whose neighbours' kept values are then gone.
    std::int32_t cx0 = a.x1, cy0 = a.y1, cx1 = a.x0, cy1 = a.y0;
    each_amount(source, dab, strength, s,
                [&](float* px, float amount, std::int32_t x, std::int32_t y) {
                  const float* f = kept.value(x, y);
                  bool moved = false;
                  for (std::size_t c = 0; c < spp; ++c) {
                    const float v = px[c] + amount * (f[c] - px[c]);
                    moved |= std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(px[c]);
                    px[c] = v;
                  }
                  if (!moved) return;
                  cx0 = std::min(cx0, x), cx1 = std::max(cx1, x + 1);
                  cy0 = std::min(cy0, y), cy1 = std::max(cy1, y + 1);
                });
    const Rect changed{cx0, cy0, cx1, cy1};
    if (!changed.is_empty()) kept.forget(changed);
  });
}

Result<json::Value> blur(Session& session, const json::Value& params, const RunCtx& run) {
  return focus_cmd(session, params, run, false);
}

Result<json::Value> sharpen(Session& session, const json::Value& params, const RunCtx& run) {
  return focus_cmd(session, params, run, true);
}

Result<json::Value> smudge_cmd(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  const float strength = params::read_clamped(params, decls::kStrength) / 100.0f;
  const bool finger = params::read_flag(params, decls::kFinger);
  const bool all = samples_all(params, run);
  CORVANTHEL_TRY_ASSIGN(const PixelFormat format, target_format(session, brush, run));
  corvanthel_paint::retouch::Smudge smudge;
  smudge.has_alpha = format.alpha;
  smudge.alpha = corvanthel_color::channels(format.mode);
  if (finger) smudge.finger = corvanthel_raster::from_rgba(format, session.tool.foreground);
  smudge.strength = strength;
  smudge.radius = std::int32_t(std::ceil(brush.stroke.brush.size * 0.5f)) + 2;
  // When the working samples cover only the part of the stroke that reaches the pixels that may
  // change, the finger keeps the cells that ever lie over that part. Its first samples are then
  // taken within that part too: each one that reaches a changing pixel lies inside it (at most
  // twice the travel away), at the place the whole stroke's rectangle gives.
  Frame frame{"Smudge Tool", 0, all, 0, true};
  frame.begin = [&smudge](const Placed& dabs, const Rect& whole, const Rect& read) {
    if (read == whole || dabs.count == 0) return;
    const std::int64_t x0 = dabs.x0, x1 = dabs.x1, y0 = dabs.y0, y1 = dabs.y1;
    const std::int64_t r = std::max(smudge.radius, 0);
    const auto edge = [](std::int64_t v) {
      return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max()));
    };
    smudge.cells = Rect{edge(read.x0 - x1 + r), edge(read.y0 - y1 + r), edge(read.x1 - x0 + r),
                        edge(read.y1 - y0 + r)};
  };
  frame.reads = [&smudge](const Dab& dab, const Rect& read) { return smudge.reach(dab, read); };
  return stroke_frame(session, run, brush, frame,
                      [&](Region& source, const DabCoverage& dab) { smudge.dab(source, dab); });
}

}  // namespace

std::int32_t pixel_edge(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLow = double(std::numeric_limits<std::int32_t>::min());
  constexpr double kHigh = double(std::numeric_limits<std::int32_t>::max());
  return std::int32_t(std::clamp(v, kLow, kHigh));
}

Rect changing_area(const Document& reading) {
  const Rect canvas = brush_cmds::canvas_of(reading);
  const std::optional<Rect> selected =
      corvanthel_paint::render::changeable(reading.selection ? &*reading.selection : nullptr);
  return selected ? canvas.intersect(*selected) : canvas;
}

Rect grown(const Rect& r, std::int32_t by) {
  using corvanthel_geom::saturating_add;
  if (r.is_empty()) return r;
  return {saturating_add(r.x0, -by), saturating_add(r.y0, -by), saturating_add(r.x1, by),
          saturating_add(r.y1, by)};
}

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

EngineError bad(std::string_view command, const char* message) {
  return EngineError::invalid_params(std::string(command), std::string(message));
}

Result<ParsedBrush> parse_brush(const Session& session, const json::Value& params,
                                const RunCtx& run) {
  const json::Value* list = params::value_of(params, decls::kPoints);
  if (!list || !list->is_array()) return std::unexpected(bad(run.id, "missing `points`"));
  ParsedBrush out;
  for (const json::Value& entry : list->as_array())
    if (auto p = brush_cmds::read_retouch_point(entry)) out.stroke.points.push_back(*p);
  if (out.stroke.points.empty()) return std::unexpected(bad(run.id, "`points` is empty"));
  // Far finite points are measured by the stroke's memory estimate; a point that is not finite
  // has no place at all.
  for (const auto& p : out.stroke.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return std::unexpected(brush_cmds::coordinates_refused(run.id));
  auto& b = out.stroke.brush = brush_cmds::current_brush(session);
  const float size = number_param(params, decls::kSize).value_or(b.size);
  b.size = size < 1.0f ? 1.0f : size;  // NaN stays, for the size check to refuse
  const float hardness = number_param(params, decls::kHardness).value_or(b.hardness * 100.0f);
  b.hardness = std::clamp(hardness, 0.0f, 100.0f) / 100.0f;
  const auto percent = [&params](const params::Decl& d, float fallback, float lo, float hi) {
    return std::clamp(number_param(params, d).value_or(fallback), lo, hi) / 100.0f;
  };
  b.opacity = percent(decls::kOpacity, 100.0f, 1.0f, 100.0f);
  b.flow = percent(decls::kFlow, 100.0f, 1.0f, 100.0f);
  b.spacing = percent(decls::kSpacing, 25.0f, 1.0f, 1000.0f);
  b.erase = false;
  CORVANTHEL_TRY(brush_cmds::validate_brush_size(b, run.id));
  if (run.target.kind != ParamTarget::Kind::Pixels && run.target.kind != ParamTarget::Kind::Mask)
    return out;
  CORVANTHEL_TRY_ASSIGN(out.layer, brush_cmds::layer_id(session, params));
  return out;
}

Result<BlendMode> blend_param(const json::Value& params, std::string_view command) {
  const json::Value* v = params::value_of(params, decls::kBlendMode);
  if (!v || !v->is_string()) return BlendMode::Normal;
  if (const auto mode = commands::blend_from_str(v->as_string())) return *mode;
  return std::unexpected(bad(command, fmt::format("unknown blend mode `{}`", v->as_string())));
}

Result<SampleLayer> sample_layers(const json::Value& params, std::string_view command) {
  const auto index = params::read_choice(params, decls::kSampleLayer);
  if (!index)
    return std::unexpected(
        bad(command, fmt::format("unknown sampleLayer `{}` (current|currentAndBelow|all)",
                                 *params::read_text(params, decls::kSampleLayer))));
  return SampleLayer(*index);
}

Region composite_region(const Document& doc, std::optional<LayerId> current, SampleLayer sampling,
                        const Rect& rect, const PixelFormat& format) {
  const std::size_t spp = format.samples_per_pixel();
  Region out{{}, rect, spp};
  if (rect.is_empty()) return out;
  Document clone = doc;
  if (sampling == SampleLayer::CurrentAndBelow && current) {
    std::vector<corvanthel_doc::IndexPath> after;
    bool found = false;
    for (const auto& entry : clone.walk()) {
      if (found) after.push_back(entry.path);
      found = found || entry.layer->id == *current;
    }
    for (const auto& path : after) clone.layer_at_mut(path)->visible = false;
  }
  const corvanthel_compose::Buffer rendered = corvanthel_compose::render_tiled(clone, rect, 256);
  out.data.resize(rendered.pixels.size() * spp);
  for (std::size_t i = 0; i < rendered.pixels.size(); ++i)
    corvanthel_raster::from_rgba_into(format, rendered.pixels[i], {&out.data[i * spp], spp});
  return out;
}

std::optional<std::string> has_pixel_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  using Kind = channel_cmds::ViewTarget::Kind;
  const auto& view = d->channel_view.target;
  if (d->doc->quick_mask && view.kind == Kind::Composite) return std::nullopt;
  if (view.kind == Kind::Alpha && view.index < d->doc->channels.size()) return std::nullopt;
  const auto path = d->active_layer() ? d->doc->path_of(*d->active_layer()) : std::nullopt;
  const corvanthel_doc::Layer* layer = path ? d->doc->layer_at(*path) : nullptr;
  if (!layer) return "no active layer";
  if (layer->content.as_raster() || layer->mask) return std::nullopt;
  return fmt::format("active layer is a {} layer, not a pixel layer", kind_name(*layer));
}

Result<void> stroke_fits(const Stroke& stroke, std::int32_t margin, double bytes_per_pixel) {
  // Every dab lies on the smoothed path, inside the points' bounds; a dab's radius is at most
  // half the brush size, doubled here for what dynamics and a turning tip may add.
  double x0 = stroke.points.front().x, x1 = x0, y0 = stroke.points.front().y, y1 = y0;
  for (const auto& p : stroke.points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  double size = stroke.brush.size;
  if (stroke.brush.dual_brush.enabled) size = std::max(size, double(stroke.brush.dual_brush.size));
  const double reach = std::ceil(size * 1.4142135) + 2.0 + double(margin);
  // Measured before the bounds are cut to 32-bit edges: a stroke along a far-away line must not
  // pass as an empty rectangle, as its dabs alone would not fit.
  const double w = std::floor(x1) - std::floor(x0) + 2.0 * reach + 1.0;
  const double h = std::floor(y1) - std::floor(y0) + 2.0 * reach + 1.0;
  if (auto refused = memory::refuse_beyond(
          w * h * bytes_per_pixel, fmt::format("retouching over {:.0f} × {:.0f} pixels", w, h)))
    return std::unexpected(std::move(*refused));
  return {};
}

Result<void> box_fits(const Rect& box, std::uint64_t limit, double bytes_per_pixel,
                      std::string_view what) {
  const std::size_t pixels = memory::pixel_count(box);
  if (pixels <= limit) return {};
  return std::unexpected(EngineError::failed(fmt::format(
      "not enough memory: {} over {} × {} pixels needs {}, more than a stroke may take ({} "
      "pixels, {})",
      what, box.width(), box.height(), memory::readable_size(double(pixels) * bytes_per_pixel),
      limit, memory::readable_size(double(limit) * bytes_per_pixel))));
}

std::vector<CommandSpec> specs() {
  return {
      {"paint.cloneStamp", "Clone Stamp", kNoMenu, kDeclared, has_pixel_layer, clone_stamp,
       std::nullopt, true, decls::kClone},
      {"paint.healingBrush", "Healing Brush", kNoMenu, kDeclared, has_pixel_layer, healing_brush,
       std::nullopt, true, decls::kHeal},
      {"paint.spotHealing", "Spot Healing Brush", kNoMenu, kDeclared, has_pixel_layer, spot_healing,
       std::nullopt, true, decls::kSpot},
      patch::spec(),
      content_aware_move::spec(),
      {"paint.dodge", "Dodge", kNoMenu, kDeclared, has_pixel_layer, dodge, std::nullopt, true,
       decls::kTone},
      {"paint.burn", "Burn", kNoMenu, kDeclared, has_pixel_layer, burn, std::nullopt, true,
       decls::kTone},
      {"paint.sponge", "Sponge", kNoMenu, kDeclared, has_pixel_layer, sponge_cmd, std::nullopt,
       true, decls::kSponge},
      {"paint.blur", "Blur", kNoMenu, kDeclared, has_pixel_layer, blur, std::nullopt, true,
       decls::kBlur},
      {"paint.sharpen", "Sharpen", kNoMenu, kDeclared, has_pixel_layer, sharpen, std::nullopt, true,
       decls::kSharpen},
      {"paint.smudge", "Smudge", kNoMenu, kDeclared, has_pixel_layer, smudge_cmd, std::nullopt,
       true, decls::kSmudge},
      {"paint.historyBrush", "History Brush", kNoMenu, kDeclared, has_pixel_layer, history_brush,
       std::nullopt, true, decls::kHistory},
  };
}

}  // namespace corvanthel_engine::retouch_cmds
