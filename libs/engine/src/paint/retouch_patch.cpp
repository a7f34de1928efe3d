// The patch tool: the selected area repaired from another area of the same surface (source mode)
// or the selected content copied to where the selection was dragged (destination mode), blended
// seamlessly into its new surroundings; the same repair on a coarse grid is the canvas's live
// preview.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/retouch_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::retouch_cmds::patch {

namespace {

namespace retouch = corvanthel_paint::retouch;
using channel_cmds::ParamTarget;
using corvanthel_raster::Surface;

constexpr std::string_view kPatchId = "paint.patch";
// Bytes per sample of each pixel the patch works on: the destination, the source and the
// solver's planes with their coarser grids.
constexpr double kPatchBytes = 3.0 * sizeof(float) + 4.0 * sizeof(float) / 3.0;

// The two pointers refer into the caller's JSON params, so a `PatchArgs` must not outlive them;
// null means the value was not given.
struct PatchArgs {
  const json::Value* offset = nullptr;
  const json::Value* mode = nullptr;
  std::optional<std::uint64_t> layer;
};
// Each member is tied to its declaration by index, so reordering `decls::kPatch` means reordering
// this table with it.
const params::Field<PatchArgs> kPatchFields[] = {
    params::field<&PatchArgs::offset>(decls::kPatch[0]),
    params::field<&PatchArgs::mode>(decls::kPatch[1]),
    params::field<&PatchArgs::layer>(decls::kPatch[2]),
};

// Both the command and the preview get their plan here, so they refuse the same input with the
// same messages. Every check comes before the plan is filled in for return, and nothing in the
// document is changed.
Result<PatchPlan> plan_with(const Session& session, const PatchArgs& args,
                            const ParamTarget& target) {
  bool destination = false;
  // A mode that is absent or not a string falls through to source mode; only an unknown string is
  // refused.
  if (args.mode != nullptr && args.mode->is_string()) {
    const std::string& mode = args.mode->as_string();
    if (mode == "destination") {
      destination = true;
    } else if (mode != "source") {
      return std::unexpected(
          bad(kPatchId, fmt::format("unknown mode `{}` (source|destination)", mode)));
    }
  }
  CORVANTHEL_TRY_ASSIGN(const auto drag, offset(kPatchId, args.offset));
  CORVANTHEL_TRY_ASSIGN(const auto layer, target_layer(session, args.layer, target));
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::failed("no document open"));
  const Document& doc = *d->doc;
  if (!doc.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
  PatchPlan plan;
  plan.canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  plan.area = selection_area(*doc.selection, plan.canvas);
  if (plan.area.is_empty()) return std::unexpected(bad(kPatchId, "the selection is empty"));
  if (plan.area.area() > kMaxArea)
    return std::unexpected(bad(
        kPatchId, fmt::format("the selection is too large to patch ({} pixels, at most {})",
                              plan.area.area(), kMaxArea)));
  if (drag[0] == 0 && drag[1] == 0)
    return std::unexpected(bad(kPatchId, "drag the selection to the area to sample from"));
  // `plan.area` is already clipped to the canvas, so only the dragged copy can stick out. On a
  // canvas 100 wide, an area over x 10..30 dragged by 75 would land on 85..105 and is refused
  // rather than cut.
  const Rect moved = plan.area.translate(drag[0], drag[1]);
  if (!moved.is_empty() && (moved.x0 < 0 || moved.y0 < 0 || moved.x1 > plan.canvas.x1 ||
                            moved.y1 > plan.canvas.y1))
    return std::unexpected(bad(kPatchId, "the dragged patch must stay inside the canvas"));
  // Without a layer the target is a channel or the quick mask; `plan.layer` then holds only a
  // placeholder and must not be read unless `addressed` is set.
  plan.addressed = layer.has_value();
  plan.layer = layer.value_or(LayerId{});
  plan.offset = drag;
  plan.destination = destination;
  // `shift` leads from the selection to the pixels written, `source` from a written pixel to the
  // one it samples. With the selection over x 10..30 and a drag of 40, source mode writes 10..30
  // and reads 50..70; destination mode writes 50..70 and reads back at -40, from 10..30.
  plan.shift = destination ? drag : std::array<std::int32_t, 2>{0, 0};
  plan.source = destination ? std::array<std::int32_t, 2>{-drag[0], -drag[1]} : drag;
  return plan;
}

// The coarse correction: the mean difference dst − src of the unmasked pixels of each s × s cell,
// the cells without one filled by the membrane, added bilinearly to the source.
std::vector<float> coarse_heal(const std::vector<float>& src, const std::vector<float>& dst,
                               const std::vector<std::uint8_t>& mask, std::size_t w,
                               std::size_t h, std::size_t ch, std::size_t s) {
  // Rounded up so that a partial last cell still counts: 10 pixels at s = 4 give 3 cells, the last
  // one 2 pixels wide.
  const std::size_t n = (w + s - 1) / s, m = (h + s - 1) / s;
  std::vector<float> cells(n * m * ch, 0.0f);
  std::vector<std::uint32_t> counts(n * m, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // Masked pixels are the ones being replaced, so their old values must not pull on the
      // correction.
      if (mask[i]) continue;
      const std::size_t cell = (y / s) * n + x / s;
      counts[cell] += 1;
      for (std::size_t c = 0; c < ch; ++c) cells[cell * ch + c] += dst[i * ch + c] - src[i * ch + c];
    }
  std::vector<std::uint8_t> unsolved(n * m, 0);
  for (std::size_t cell = 0; cell < n * m; ++cell) {
    // A cell with no unmasked pixel has no mean to take; flagging it also avoids a division by
    // zero.
    if (counts[cell] == 0) {
      unsolved[cell] = 1;
      continue;
    }
    for (std::size_t c = 0; c < ch; ++c) cells[cell * ch + c] /= float(counts[cell]);
  }
  const std::vector<float> field = corvanthel_algo::poisson::membrane_fill(n, m, ch, cells, unsolved);
  // Starting from `dst` leaves the unmasked pixels exactly as they were, since the loop below
  // writes masked ones only.
  std::vector<float> healed = dst;
  const float fs = float(s);
  // Each row writes only its own span of `healed` and otherwise reads shared data, so the rows can
  // run in any order.
  corvanthel_base::pool_for(std::size_t{0}, h, [&](std::size_t y) {
    // Measured between cell centres: at s = 4, row 5 gives 5.5 / 4 - 0.5 = 0.875, so 1/8 of cell
    // row 0 and 7/8 of row 1. Row 0 would give -0.375 and is clamped to 0, which holds the edge
    // value instead of extrapolating.
    const float fy = std::clamp((float(y) + 0.5f) / fs - 0.5f, 0.0f, float(m - 1));
    const std::size_t y0 = std::size_t(fy), y1 = std::min(y0 + 1, m - 1);
    const float ty = fy - float(y0);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      if (!mask[i]) continue;
      const float fx = std::clamp((float(x) + 0.5f) / fs - 0.5f, 0.0f, float(n - 1));
      const std::size_t x0 = std::size_t(fx), x1 = std::min(x0 + 1, n - 1);
      const float tx = fx - float(x0);
      for (std::size_t c = 0; c < ch; ++c) {
        const float f00 = field[(y0 * n + x0) * ch + c], f01 = field[(y0 * n + x1) * ch + c];
        const float f10 = field[(y1 * n + x0) * ch + c], f11 = field[(y1 * n + x1) * ch + c];
        // The source keeps its fine detail; only the smooth tonal difference to the surroundings
        // is added.
        healed[i * ch + c] = src[i * ch + c] + (1.0f - ty) * ((1.0f - tx) * f00 + tx * f01) +
                             ty * ((1.0f - tx) * f10 + tx * f11);
      }
    }
  });
  return healed;
}

Result<json::Value> patch_run(Session& session, const PatchArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const PatchPlan plan, plan_with(session, args, run.target));
  const std::string_view label = plan.destination ? "Patch (Destination)" : "Patch";
  // Filled inside the edit callback and read after it for the reply.
  Rect damage;
  CORVANTHEL_TRY(session.edit(
      run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // The surface is looked up again in the document handed to the edit, because the plan
        // carries only an id.
        auto target = channel_cmds::target_surface(
            doc, plan.addressed ? std::optional(plan.layer) : std::nullopt, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        if (!doc.selection)
          return std::unexpected(bad(kPatchId, "select the area to patch first"));
        // The patch reads the destination and the source over the selection's bounds with their
        // ring, and heals there in place: refused before anything changes where the machine
        // cannot hold that.
        const std::size_t ch = target->surface->format().samples_per_pixel();
        // The two terms beyond `kPatchBytes` are the coverage float and the mask byte of each
        // pixel. With 4 samples per pixel that makes about 17.33 * 4 + 5 = 74.3 bytes per pixel.
        CORVANTHEL_TRY(memory::fits(
            grown(plan.area.translate(plan.shift[0], plan.shift[1]), 2).intersect(plan.canvas),
            kPatchBytes * double(ch) + sizeof(float) + 1.0, "patching", "over"));
        // Scale 1 selects the full solver; the coarse grid is for previews.
        damage = patch_surface(*target->surface, *doc.selection, plan,
                               target->transparency_locked, 1);
        return json::Value{};
      }));
  const Rect d = damage.is_empty() ? Rect{} : damage;
  // The offset is reported as planned, after rounding to whole pixels.
  return json::Object{
      {"damage", json::Array{d.x0, d.y0, std::int64_t(d.width()), std::int64_t(d.height())}},
      {"offset", json::Array{plan.offset[0], plan.offset[1]}}};
}

}  // namespace

// Tests only that a selection exists; one that selects nothing on the canvas passes here and is
// refused when the plan is made.
std::optional<std::string> enabled(const Session& session) {
  if (auto reason = has_pixel_layer(session)) return reason;
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::string("no document open");
  if (!d->doc->selection) return std::string("select the area to patch first");
  return std::nullopt;
}

// Elements after the second are ignored.
Result<std::array<std::int32_t, 2>> offset(std::string_view id, const json::Value* value) {
  if (value == nullptr || !value->is_array() || value->as_array().size() < 2 ||
      !value->as_array()[0].is_number() || !value->as_array()[1].is_number())
    return std::unexpected(bad(id, "missing `offset` ([dx, dy])"));
  std::array<std::int32_t, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const double v = commands::number_of(value->as_array()[i]);
    // The limit keeps the cast below within 32 bits, and lets the plan negate the offset without
    // overflow.
    if (!std::isfinite(v) || std::abs(v) >= 10000000.0)
      return std::unexpected(bad(id, "`offset` must be two finite numbers"));
    // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. A drag of 0.4 becomes 0
    // and, if both axes do, the plan refuses it.
    out[i] = static_cast<std::int32_t>(std::round(v));
  }
  return out;
}

// An empty optional is a success meaning that no layer is addressed. A channel or quick mask
// target wins even over an explicit layer id, which is not checked for existence here.
Result<std::optional<LayerId>> target_layer(const Session& session,
                                            std::optional<std::uint64_t> layer,
                                            const ParamTarget& target) {
  if (target.kind == ParamTarget::Kind::Channel || target.kind == ParamTarget::Kind::QuickMask)
    return std::optional<LayerId>{};
  if (layer) return std::optional(LayerId{*layer});
  const DocState* d = session.active_doc();
  if (d == nullptr || !d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  return std::optional(*d->active_layer());
}

Rect selection_area(const Surface& selection, const Rect& bounds) {
  const std::vector<float> outside = selection.default_pixel();
  // A default pixel above zero means that everything outside the stored content is selected too,
  // so the content bounds would be too small and the whole of `bounds` is taken.
  const bool inverted = !outside.empty() && outside[0] > 0.0f;
  const Rect area = (inverted ? bounds : selection.content_bounds()).intersect(bounds);
  return area.is_empty() ? Rect{} : area;
}

// Only the first sample of each selection pixel counts.
std::vector<float> coverage(const Surface& selection, const Rect& r) {
  const std::vector<float> values = selection.read_region(r);
  const std::size_t ch = selection.format().samples_per_pixel();
  std::vector<float> out(values.size() / std::max<std::size_t>(ch, 1));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = values[i * ch];
    // NaN is tested apart because `std::clamp` would let it through.
    out[i] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  }
  return out;
}

Result<PatchPlan> plan(const Session& session, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const PatchArgs args, params::read<PatchArgs>(kPatchId, params, kPatchFields));
  return plan_with(session, args, channel_cmds::target_of(params));
}

// The rectangle is two pixels wider than the patch where there is room, giving the heal unmasked
// pixels to join up with. Returns the damage, empty when nothing remains to work on.
Rect patch_surface(Surface& target, const Surface& selection, const PatchPlan& plan,
                   bool transparency_locked, std::uint32_t scale) {
  const auto [sx, sy] = plan.source;
  Rect r = grown(plan.area.translate(plan.shift[0], plan.shift[1]), 2).intersect(plan.canvas);
  // Every sampled pixel lies in the canvas too.
  r.x0 = std::max<std::int64_t>(r.x0, std::int64_t(plan.canvas.x0) - sx);
  r.y0 = std::max<std::int64_t>(r.y0, std::int64_t(plan.canvas.y0) - sy);
  // With the canvas ending at 100, `sx` = 40 and a patch over 20..60, the grown 18..62 is cut to
  // 18..60, because sampling x = 61 would read 101. The ring on that side is lost, but the patch
  // stays whole.
  r.x1 = std::min<std::int64_t>(r.x1, std::int64_t(plan.canvas.x1) - sx);
  r.y1 = std::min<std::int64_t>(r.y1, std::int64_t(plan.canvas.y1) - sy);
  if (r.is_empty()) return Rect{};
  const PixelFormat format = target.format();
  const std::size_t ch = format.samples_per_pixel();
  const std::size_t w = std::size_t(r.width()), h = std::size_t(r.height());
  Region dst{target.read_region(r), r, ch};
  // Read from the displaced place but labelled `r`, so that one index means the same pixel in
  // `src`, `dst` and the mask. Both reads come before any write, so the two places may overlap.
  const Region src{target.read_region(r.translate(sx, sy)), r, ch};
  // The selection itself does not move, so its coverage is read at the position before the shift.
  const std::vector<float> cov = coverage(selection, r.translate(-plan.shift[0], -plan.shift[1]));
  std::vector<std::uint8_t> mask(w * h);
  // Partly selected pixels are healed in full; their softness comes from `cov` when the result is
  // laid down.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = cov[i] > 0.0f;
  Region healed;
  if (scale <= 1) {
    healed = heal_region(format, src, std::move(dst), mask);
  } else {
    healed = Region{coarse_heal(src.data, dst.data, mask, w, h, ch, scale), r, ch};
    // Source plus correction can leave the format's range, so it is clamped before being applied.
    clamp_samples(format, healed.data);
  }
  // The selection argument is null because `cov` already is the selection's coverage.
  return retouch::apply_coverage(target, r, cov, nullptr, transparency_locked, healed,
                                 BlendMode::Normal, 1.0f);
}

// Runs the patch on a copy of the document and hands that back with its damage, leaving the
// session as it is.
Result<std::pair<Document, Rect>> preview(const Session& session, const json::Value& params,
                                          std::uint64_t budget, std::uint32_t min_scale) {
  CORVANTHEL_TRY_ASSIGN(const PatchPlan p, plan(session, params));
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::failed("no document open"));
  Document copy = *d->doc;
  if (!copy.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
  auto target = channel_cmds::target_surface(copy, p.addressed ? std::optional(p.layer) : std::nullopt,
                                             channel_cmds::target_of(params));
  if (!target) return std::unexpected(std::move(target.error()));
  // The 4 added is the two-pixel ring on both sides.
  const double aw = p.area.is_empty() ? 4.0 : double(p.area.width()) + 4.0;
  const double ah = p.area.is_empty() ? 4.0 : double(p.area.height()) + 4.0;
  // Picks the cell size that brings the number of cells down to about the budget: 1000 × 1000
  // pixels with a budget of 10000 give sqrt(100) = 10. A zero budget counts as 1. The cap of 64 on
  // the next line wins over both budget and `min_scale`, and a result of 1 runs the full solver.
  double s = std::ceil(std::sqrt(aw * ah / double(std::max<std::uint64_t>(budget, 1))));
  s = std::clamp(std::max(s, double(min_scale)), 1.0, 64.0);
  const Rect damage = patch_surface(*target->surface, *copy.selection, p,
                                    target->transparency_locked, std::uint32_t(s));
  return std::pair{std::move(copy), damage};
}

// The run entry pairs `patch_run` with the same field table that `plan` reads through, so a new
// parameter has to be added there to reach both.
CommandSpec spec() {
  return {kPatchId,
          "Patch",
          {},
          kDeclared,
          enabled,
          params::typed_run<kPatchFields, patch_run>,
          std::nullopt,
          true,
          decls::kPatch,
          decls::kPatchNote};
}

}  // namespace corvanthel_engine::retouch_cmds::patch
