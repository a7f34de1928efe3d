// Content-aware move: the selected content moved (or copied, in extend mode) to where the
// selection was dragged, its core pasted (optionally colour-adapted), its edge band synthesised
// into the new surroundings and, in move mode, the vacated area filled from its surroundings.
// The request is checked on the session's thread; the work runs as a background job on a clone
// of the document, and its result becomes one undo step with the selection moved along.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/content_aware.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "paint/retouch_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::retouch_cmds::content_aware_move {

namespace {

using channel_cmds::ParamTarget;
using corvanthel_raster::Surface;

constexpr std::string_view kMoveId = "paint.contentAwareMove";
// The band fractions of structures 1 to 6.
constexpr double kBandFractions[] = {0.30, 0.22, 0.15, 0.10, 0.06, 0.03};

// The pointers are null by default, so each reader must allow for that. There is no field for the
// target: it arrives through `run.target`.
struct MoveArgs {
  const json::Value* offset = nullptr;
  const json::Value* mode = nullptr;
  const json::Value* structure = nullptr;
  const json::Value* color = nullptr;
  const json::Value* sample_all = nullptr;
  std::optional<std::uint64_t> layer;
};
// Bound to `decls::kMove` by position, so reordering that list without this one would read a value
// under the wrong key. Its seventh entry, the target, has no field here.
const params::Field<MoveArgs> kMoveFields[] = {
    params::field<&MoveArgs::offset>(decls::kMove[0]),
    params::field<&MoveArgs::mode>(decls::kMove[1]),
    params::field<&MoveArgs::structure>(decls::kMove[2]),
    params::field<&MoveArgs::color>(decls::kMove[3]),
    params::field<&MoveArgs::sample_all>(decls::kMove[4]),
    params::field<&MoveArgs::layer>(decls::kMove[5]),
};

// Both syntheses of a move, the edge band and the vacated area, take these options, with one fixed
// seed rather than a fresh one for each run.
corvanthel_algo::content_aware::FillParams fill_options() {
  corvanthel_algo::content_aware::FillParams options;
  options.seed = 13258240;
  options.color = 0.35f;
  return options;
}

// The synthesis of `hole` from the pixels `sample` allows, its progress mapped onto from..to.
Result<std::vector<float>> synthesise(std::size_t w, std::size_t h, std::size_t ch,
                                      const std::vector<float>& image,
                                      const std::vector<std::uint8_t>& hole,
                                      const std::vector<std::uint8_t>& sample,
                                      const CancelAt& cancel,
                                      const std::function<void(float)>& progress, float from,
                                      float to) {
  // With `from` 0.4 and `to` 1.0, a fill that is half done reports 0.4 + 0.5 × 0.6 = 0.7. The
  // callbacks hold references to this function's arguments, so the context must not outlive the
  // call.
  progress(from);
  const corvanthel_algo::WorkContext context{
      [&cancel] { return cancel(CancelPoint::Synthesis); },
      [&progress, from, to](float t) { progress(from + t * (to - from)); }};
  auto filled = corvanthel_algo::content_aware::fill_with(w, h, ch, image, hole, sample,
                                                          fill_options(), context);
  // A fill that gives no result is passed on as a cancelled job.
  if (!filled) return std::unexpected(EngineError::cancelled());
  return std::move(*filled);
}

// Lets `work` skip a solve or a synthesis that would have no pixel to change.
bool any(const std::vector<std::uint8_t>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; });
}

// `job.layer` is only a default id when `addressed` is false, so code that needs the layer goes
// through here instead of reading the field.
std::optional<LayerId> layer_of(const MoveJob& job) {
  return job.addressed ? std::optional(job.layer) : std::nullopt;
}

json::Value move_result(const Rect& damage, const MoveJob& job) {
  const Rect d = damage.is_empty() ? Rect{} : damage;
  return json::Object{
      {"damage", json::Array{d.x0, d.y0, std::int64_t(d.width()), std::int64_t(d.height())}},
      {"offset", json::Array{job.offset[0], job.offset[1]}},
      {"mode", job.extend ? "extend" : "move"}};
}

// Runs once the job is done. The finished surface replaces the target's surface as a whole, and
// the selection moves within the same edit, so one undo takes both back.
Result<json::Value> apply_move(Session& session, const RunCtx& run, const MoveJob& job,
                               MoveResult result) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY(session.edit(
      run, job.label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // The job worked on its own copy of the document, so the target is looked up again in the
        // one being edited.
        auto target = channel_cmds::target_surface(doc, layer_of(job), job.target);
        if (!target) return std::unexpected(std::move(target.error()));
        *target->surface = std::move(result.surface);
        if (doc.selection)
          doc.selection =
              layer_multi_cmds::shift_surface(*doc.selection, job.offset[0], job.offset[1]);
        return json::Value{};
      }));
  // Only the surface was moved out of `result`, so the damage can still be read here.
  return move_result(result.damage, job);
}

// Makes every check that can refuse the request before the job starts, then gathers all the job
// needs into a `MoveJob`, so that `work` never touches the session.
Result<json::Value> move_run(Session& session, const MoveArgs& args, const RunCtx& run) {
  bool extend = false;
  // A mode that is absent or not a string leaves the default, move; only an unknown word is
  // refused.
  if (args.mode != nullptr && args.mode->is_string()) {
    const std::string& mode = args.mode->as_string();
    if (mode == "extend") {
      extend = true;
    } else if (mode != "move") {
      return std::unexpected(bad(kMoveId, fmt::format("unknown mode `{}` (move|extend)", mode)));
    }
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t structure, level(args.structure, "structure", 4, 1, 7));
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t color, level(args.color, "color", 0, 0, 10));
  // The offset comes back rounded to whole pixels, so the zero test further down also refuses a
  // tiny drag: [0.4, -0.3] becomes [0, 0].
  CORVANTHEL_TRY_ASSIGN(const auto drag, patch::offset(kMoveId, args.offset));
  CORVANTHEL_TRY_ASSIGN(const auto layer, patch::target_layer(session, args.layer, run.target));
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  if (!doc.selection) return std::unexpected(bad(kMoveId, "select the area to move first"));
  MoveJob job;
  job.canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  // The area is cut to the canvas, so a selection lying wholly outside it counts as empty.
  job.area = patch::selection_area(*doc.selection, job.canvas);
  if (job.area.is_empty()) return std::unexpected(bad(kMoveId, "the selection is empty"));
  if (job.area.area() > patch::kMaxArea)
    return std::unexpected(bad(
        kMoveId, fmt::format("the selection is too large to move ({} pixels, at most {})",
                             job.area.area(), patch::kMaxArea)));
  if (drag[0] == 0 && drag[1] == 0)
    return std::unexpected(bad(kMoveId, "drag the selection to where the content should go"));
  // The whole bounding rectangle must stay inside, not just the selected pixels. On a canvas 1000
  // wide, an area over x 100..300 may move by 700, to 800..1000, but not by 701.
  const Rect moved = job.area.translate(drag[0], drag[1]);
  if (!moved.is_empty() && (moved.x0 < 0 || moved.y0 < 0 || moved.x1 > job.canvas.x1 ||
                            moved.y1 > job.canvas.y1))
    return std::unexpected(bad(kMoveId, "the moved selection must stay inside the canvas"));
  job.addressed = layer.has_value();
  job.layer = layer.value_or(LayerId{});
  job.target = run.target;
  job.offset = drag;
  job.extend = extend;
  // Sampling all layers applies only when the target is a layer's pixels. For a mask or channel
  // the flag is dropped, and `read` then takes the target's own samples.
  job.sample_all = args.sample_all != nullptr && args.sample_all->is_bool() &&
                   args.sample_all->as_bool() && run.target.kind == ParamTarget::Kind::Pixels;
  job.structure = structure;
  job.color = color;
  job.label = extend ? "Content-Aware Extend" : "Content-Aware Move";
  job.snapshot = d->doc;
  // The two windows, each with a dozen working planes and the synthesis's own pyramid.
  const Rect w = window(moved, job.canvas).union_(extend ? Rect{} : window(job.area, job.canvas));
  // 4 × 4 × 16 + 64 = 320 bytes for each pixel of the rectangle around both windows, so a long
  // drag also counts the space between them. Extend mode fills no vacated area and counts the
  // destination window alone.
  const double bytes_per_pixel = 4.0 * 4.0 * 16.0 + 64.0;
  CORVANTHEL_TRY(memory::fits(w, bytes_per_pixel, "moving the content", "over"));
  std::string label = job.label;
  // The first function does the work from its copy of the job alone; the second gets the session
  // and is the only one to change the open document.
  return jobs::run(
      session, run, std::move(label), true,
      [job](JobCtx ctx) mutable -> Result<MoveResult> {
        ctx.progress(job.label, 0.0f);
        auto out = work(
            job, [&ctx](CancelPoint) { return ctx.cancelled(); },
            [&ctx](float f) { ctx.progress("", f); });
        // Gives up this function's hold on the snapshot as soon as the work is over; the lambda is
        // `mutable` for this.
        job.snapshot.reset();
        return out;
      },
      [job](Session& s, const RunCtx& ctx, MoveResult result) {
        return apply_move(s, ctx, job, std::move(result));
      });
}

}  // namespace

// Looks only at whether a selection exists. One with no area on the canvas passes here and is
// refused by `move_run`.
std::optional<std::string> enabled(const Session& session) {
  if (auto reason = has_pixel_layer(session)) return reason;
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::string("no document open");
  if (!d->doc->selection) return std::string("select the area to move first");
  return std::nullopt;
}

Result<std::uint8_t> level(const json::Value* value, std::string_view key, std::uint8_t fallback,
                           std::uint8_t min, std::uint8_t max) {
  if (value == nullptr || value->is_null()) return fallback;
  if (value->is_number()) {
    const double n = commands::number_of(*value);
    // The range is tested before rounding: for 1..7, 3.6 gives 4, but 7.2 and 0.6 are refused
    // although they would round to 7 and 1.
    if (std::isfinite(n) && n >= double(min) && n <= double(max))
      return static_cast<std::uint8_t>(std::min(std::round(n), 255.0));
  }
  return std::unexpected(
      bad(kMoveId, fmt::format("`{}` must be a number {}..{}", key, min, max)));
}

Rect window(const Rect& r, const Rect& canvas) {
  if (r.is_empty()) return Rect{};
  // A 100 × 40 rectangle gives g = 300 and a margin of 75. A larger side of 42 gives g = 126 and
  // so 32; one of 700 gives 525, held to 512. At the canvas edge the margin is cut, leaving less
  // surroundings on that side.
  const std::int64_t g = 3 * std::max(r.width(), r.height());
  const std::int64_t margin = g < 128 ? 32 : std::min<std::int64_t>(g / 4, 512);
  const Rect out = grown(r, std::int32_t(margin)).intersect(canvas);
  return out.is_empty() ? Rect{} : out;
}

// Any coverage above 0 counts in full, so a faintly selected pixel of a soft edge moves as a whole
// pixel and is not blended by its coverage.
std::vector<std::uint8_t> mask(const Surface& selection, const Rect& r) {
  const std::vector<float> cov = patch::coverage(selection, r);
  std::vector<std::uint8_t> out(cov.size());
  for (std::size_t i = 0; i < cov.size(); ++i) out[i] = cov[i] > 0.0f;
  return out;
}

// For a 200 × 100 area at structure 4 the shorter side gives 100 × 0.10 = 10. Structure 6 on a
// side of 40 gives 1.2, rounded to 1 and raised to 2; structure 1 on a side of 600 gives 180, held
// to 128.
std::int32_t band_width(const Rect& area, std::uint8_t structure) {
  if (structure >= 7) return 0;
  // Keeps the table index within 0..5, as 7 has already returned and 0 is treated as 1.
  const std::uint8_t s = std::max<std::uint8_t>(structure, 1);
  const double side = area.is_empty() ? 0.0 : double(std::min(area.width(), area.height()));
  const double r = std::round(side * kBandFractions[s - 1]);
  return std::int32_t(std::clamp(r, 2.0, 128.0));
}

// Shrinks the flagged shape by `r` on each side: a 5 × 5 block amid unset pixels keeps its middle
// 3 × 3 at radius 1. With `r` at or below 0 the flags come back unchanged.
std::vector<std::uint8_t> core(std::span<const std::uint8_t> m, std::size_t w, std::size_t h,
                               std::int32_t r) {
  // A summed-area table with one extra row and column: the count of a cut square in four reads.
  std::vector<std::uint32_t> sat((w + 1) * (h + 1), 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint32_t row = 0;
    for (std::size_t x = 0; x < w; ++x) {
      row += m[y * w + x] ? 1u : 0u;
      sat[(y + 1) * (w + 1) + x + 1] = sat[y * (w + 1) + x + 1] + row;
    }
  }
  std::vector<std::uint8_t> out(w * h, 0);
  const auto radius = std::size_t(std::max(r, 0));
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t y0 = y > radius ? y - radius : 0, y1 = std::min(y + radius + 1, h);
    for (std::size_t x = 0; x < w; ++x) {
      if (!m[y * w + x]) continue;
      const std::size_t x0 = x > radius ? x - radius : 0, x1 = std::min(x + radius + 1, w);
      // The unsigned differences may wrap below zero midway; the last addition brings the count
      // back to its true value.
      const std::uint32_t sum = sat[y1 * (w + 1) + x1] - sat[y0 * (w + 1) + x1] -
                                sat[y1 * (w + 1) + x0] + sat[y0 * (w + 1) + x0];
      // Compared with the size of the cut square, not the full one, so a flagged pixel at the
      // window's edge is not dropped for neighbours that lie outside it.
      out[y * w + x] = sum == std::uint32_t((y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

// The target is looked up even when all layers are sampled, because its format sets the channels
// of the result, and `replace` needs samples laid out like the surface it writes to.
Result<Region> read(Document& doc, const MoveJob& job, const Rect& r) {
  auto target = channel_cmds::target_surface(doc, layer_of(job), job.target);
  if (!target) return std::unexpected(std::move(target.error()));
  const Surface& surface = *target->surface;
  const PixelFormat format = surface.format();
  if (job.sample_all) return composite_region(doc, std::nullopt, SampleLayer::All, r, format);
  return Region{surface.read_region(r), r, format.samples_per_pixel()};
}

// Reads the whole rectangle, overwrites the flagged pixels and writes it all back, so unflagged
// pixels keep their values. The damage is the full rectangle, however few flags are set.
Result<Rect> replace(Document& doc, const MoveJob& job, const Region& region,
                     std::span<const std::uint8_t> flags) {
  auto target = channel_cmds::target_surface(doc, layer_of(job), job.target);
  if (!target) return std::unexpected(std::move(target.error()));
  Surface& surface = *target->surface;
  std::vector<float> samples = surface.read_region(region.rect);
  const std::size_t ch = surface.format().samples_per_pixel();
  // The loop below indexes all three buffers by the same pixel number, so a difference in size has
  // to stop here.
  if (region.data.size() != samples.size() || flags.size() * ch != samples.size())
    return std::unexpected(
        EngineError::failed("internal error: content-aware move buffers disagree in size"));
  const bool keep_alpha = target->transparency_locked && surface.format().alpha;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    float* px = samples.data() + i * ch;
    const float* from = region.data.data() + i * ch;
    if (keep_alpha) {
      // With transparency locked, a fully transparent pixel stays untouched and any other takes
      // the new colour but keeps its own alpha, the last sample.
      if (!(px[ch - 1] > 0.0f)) continue;
      std::copy_n(from, ch - 1, px);
    } else {
      std::copy_n(from, ch, px);
    }
  }
  surface.write_region(region.rect, samples);
  return region.rect;
}

// Works in two stages on a private copy: first the content is placed in the window around its new
// position, then, unless extending, the vacated area is filled in the window around the old one.
// The second stage reads what the first has written, so their order matters.
Result<MoveResult> work(const MoveJob& job, const CancelAt& cancel,
                        const std::function<void(float)>& progress) {
  progress(0.0f);
  Document doc = *job.snapshot;
  if (!doc.selection) return std::unexpected(bad(kMoveId, "select the area to move first"));
  const Surface selection = *doc.selection;
  const auto [dx, dy] = job.offset;
  const Rect moved = job.area.translate(dx, dy);
  const Rect w = window(moved, job.canvas);
  // The destination window shifted back by the drag. Index i in `content` and in `t` then means
  // the same destination pixel: with a drag of (50, 0), the pixel at x = 120 takes its content
  // from x = 70.
  const Rect from = w.translate(-dx, -dy);
  const std::size_t ww = std::size_t(w.width()), wh = std::size_t(w.height());
  CORVANTHEL_TRY_ASSIGN(Region t, read(doc, job, w));
  CORVANTHEL_TRY_ASSIGN(Region content, read(doc, job, from));
  content.rect = w;  // the content, moved onto the destination window
  const std::size_t ch = t.channels;
  // `m` is the selection as it lands after the move, `drawn` the selection where it was made, both
  // over the destination window. They overlap when the drag is shorter than the selection.
  const std::vector<std::uint8_t> m = mask(selection, from);
  const std::vector<std::uint8_t> drawn = mask(selection, w);
  // At structure 7 the core is the whole selection, so the band is empty and nothing is
  // synthesised around the content.
  const std::vector<std::uint8_t> k =
      job.structure >= 7 ? m : core(m, ww, wh, band_width(job.area, job.structure));
  if (cancel(CancelPoint::BeforePaste)) return std::unexpected(EngineError::cancelled());
  // The target's format decides the range the healed samples are clamped to.
  PixelFormat format;
  {
    auto target = channel_cmds::target_surface(doc, layer_of(job), job.target);
    if (!target) return std::unexpected(std::move(target.error()));
    format = target->surface->format();
  }
  if (job.color > 0 && any(k)) {
    const Region healed = heal_region(format, content, t, k);
    // Color 5 goes halfway: a sample of 0.8 healed to 0.4 becomes 0.6. At 10 the healed value is
    // taken entirely, and at 0 the solve is skipped.
    const float c = float(job.color) / 10.0f;
    const std::size_t n = std::min(healed.data.size(), content.data.size());
    for (std::size_t i = 0; i < n; ++i)
      content.data[i] = content.data[i] + (healed.data[i] - content.data[i]) * c;
  }
  std::vector<float> pasted = t.data;
  for (std::size_t i = 0; i < k.size(); ++i)
    if (k[i]) std::copy_n(content.data.data() + i * ch, ch, pasted.data() + i * ch);
  std::vector<std::uint8_t> band(m.size()), source(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    // The band is the part of the moved selection outside the core. It may be built from the
    // surroundings and the pasted core, but not from pixels at the selection's old place, which
    // would bring the old content back in.
    band[i] = m[i] && !k[i];
    source[i] = !drawn[i];
  }
  if (any(band)) {
    CORVANTHEL_TRY_ASSIGN(pasted, synthesise(ww, wh, ch, pasted, band, source, cancel, progress,
                                             0.0f, job.extend ? 1.0f : 0.4f));
  }
  // Written through `m`, so pixels of the window outside the moved selection stay as they were.
  CORVANTHEL_TRY_ASSIGN(Rect damage, replace(doc, job, Region{std::move(pasted), w, ch}, m));
  if (!job.extend) {
    if (cancel(CancelPoint::BeforeVacated)) return std::unexpected(EngineError::cancelled());
    const Rect v = window(job.area, job.canvas);
    // Read after the content was written, so the window already shows it in its new place.
    CORVANTHEL_TRY_ASSIGN(Region u, read(doc, job, v));
    const std::vector<std::uint8_t> moved_here = mask(selection, v.translate(-dx, -dy));
    const std::vector<std::uint8_t> vacated = mask(selection, v);
    std::vector<std::uint8_t> hole(vacated.size()), allowed(vacated.size());
    for (std::size_t i = 0; i < hole.size(); ++i) {
      // Only what the content has left and does not cover again is filled: a 100 pixel wide
      // rectangle moved 30 to the right leaves a strip 30 wide. The moved content is also barred
      // as a source, so the fill does not repeat it.
      hole[i] = vacated[i] && !moved_here[i];
      allowed[i] = !moved_here[i];
    }
    if (any(hole)) {
      CORVANTHEL_TRY_ASSIGN(
          std::vector<float> filled,
          synthesise(std::size_t(v.width()), std::size_t(v.height()), ch, u.data, hole, allowed,
                     cancel, progress, 0.4f, 1.0f));
      CORVANTHEL_TRY_ASSIGN(const Rect second, replace(doc, job, Region{std::move(filled), v, ch}, hole));
      damage = damage.union_(second);
    }
  }
  progress(1.0f);
  auto target = channel_cmds::target_surface(doc, layer_of(job), job.target);
  if (!target) return std::unexpected(std::move(target.error()));
  // Taken from the private copy after both writes, so the surface holds the whole target and not
  // just the damaged part.
  return MoveResult{*target->surface, damage};
}

// The fields are set by position. `typed_run` ties the field table to `move_run`, which therefore
// receives a filled `MoveArgs` and not the raw parameters.
CommandSpec spec() {
  return {kMoveId,
          "Content-Aware Move",
          {},
          kDeclared,
          enabled,
          params::typed_run<kMoveFields, move_run>,
          std::nullopt,
          true,
          decls::kMove,
          decls::kMoveNote};
}

}  // namespace corvanthel_engine::retouch_cmds::content_aware_move
