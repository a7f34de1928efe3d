// Content-Aware Fill and Content-Aware Scale: the inputs are checked and collected on the
// session's thread, the synthesis or seam carving runs as a background job over the document
// snapshot taken at dispatch, and the result becomes one undo step when the job is applied.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "core/pixels.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/content_aware.hpp"
#include "corvanthel_algo/seam.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "edit/edit_params.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::edit_menu_cmds {

namespace {

using corvanthel_algo::WorkContext;
using corvanthel_base::saturating_add;
using corvanthel_color::PixelFormat;

// The ids go into the invalid-parameter errors, while the labels name the job, its progress text
// and the undo step.
constexpr std::string_view kCafId = "edit.contentAwareFill";
constexpr std::string_view kCasId = "edit.contentAwareScale";
constexpr std::string_view kCafLabel = "Content-Aware Fill";
constexpr std::string_view kCasLabel = "Content-Aware Scale";

// The work step's view of its job: the cancel query for the algorithms and a progress sink
// mapping the algorithm's fraction f to from + f × span.
WorkContext work_context(const JobCtx& ctx, float from, float span) {
  // The sink captures `shared` by value, so it does not depend on the `ctx` reference after this
  // call returns. With from 0.05 and span 0.9, an algorithm fraction of 0.5 raises the job to 0.5
  // and a fraction of 1 to 0.95.
  auto shared = ctx.shared();
  return WorkContext{ctx.cancel_query(),
                     [shared, from, span](float f) { shared->raise(from + f * span); }};
}

// The first sample of every pixel of `r` of a single-plane surface (selection, alpha channel).
std::vector<float> first_samples(const Surface& s, const Rect& r) {
  const std::vector<float> all = s.read_region(r);
  // The floor of 1 keeps the division below defined for a format that reports no samples.
  const std::size_t spp = std::max<std::size_t>(s.format().samples_per_pixel(), 1);
  if (spp == 1) return all;
  std::vector<float> out(all.size() / spp);
  // Samples are interleaved, so the first one of pixel i sits at i × spp: with two samples per
  // pixel, six floats give the three values at 0, 2 and 4.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = all[i * spp];
  return out;
}

json::Array int_array(std::initializer_list<std::int64_t> values) {
  json::Array out;
  for (const std::int64_t v : values) out.emplace_back(v);
  return out;
}

// The pixel surface of layer `id`, or null when it is gone or holds no pixels.
const Surface* raster_of(const Document& doc, LayerId id) {
  // The pointer leads into `doc` and is good only while that document lives. Callers report both
  // null cases as a missing layer.
  const Layer* layer = doc.layer(id);
  return layer ? layer->content.as_raster() : nullptr;
}

// The active document and the pixel layer a content-aware command works on: the pixel-layer
// reason as a message, or no active document.
Result<std::pair<const DocState*, LayerId>> active_target(const Session& session) {
  // The layer check comes first, so its reason wins over the plain "no document" error. The
  // returned state pointer belongs to the session and is used only during dispatch; the job gets
  // copies.
  auto id = pixel_layer(session);
  if (!id) return std::unexpected(EngineError::failed(to_string(id.error())));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  return std::pair(d, *id);
}

// Starts `work(snapshot, job, ctx)` as a job bound to the active document, over the snapshot
// `d` holds now; the job lets go of the snapshot as soon as its work ends.
template <typename Job, typename Work, typename Apply>
Result<json::Value> start(Session& session, const RunCtx& run, std::string_view label,
                          const DocState& d, Job job, Work work, Apply apply) {
  // The closure holds its own reference to the document state, so later edits in the session do
  // not change what `work` reads. It is `mutable` because `snapshot` is reset after the work;
  // `work` must therefore return values that own their data, not pointers into the snapshot.
  return jobs::run(
      session, run, std::string(label), true,
      [snapshot = d.doc, job = std::move(job), work](JobCtx ctx) mutable {
        auto out = work(snapshot, job, ctx);
        snapshot.reset();
        return out;
      },
      std::move(apply));
}

// The values of `r` × channels starting at (x, y) that fit the 32-bit plane: the rectangle
// (x, y, x + w, y + h) with saturating sums, and the values clipped to it.
std::pair<Rect, std::vector<float>> placed(std::int32_t x, std::int32_t y, std::size_t w,
                                           std::size_t h, std::size_t channels,
                                           std::vector<float> values) {
  // The size is capped before the cast and the sum saturates after it. With x ten below INT32_MAX
  // and w = 100, the right edge stops at INT32_MAX and the rectangle is 10 wide.
  const Rect r{x, y,
               saturating_add(x, static_cast<std::int32_t>(std::min<std::size_t>(w, INT32_MAX))),
               saturating_add(y, static_cast<std::int32_t>(std::min<std::size_t>(h, INT32_MAX)))};
  const auto fw = static_cast<std::size_t>(r.width()), fh = static_cast<std::size_t>(r.height());
  // In the usual case nothing was cut off, and the buffer is handed on without a copy.
  if (fw == w && fh == h) return {r, std::move(values)};
  std::vector<float> cut(fw * fh * channels);
  // The source keeps its full row stride of w × channels while the result is packed at fw ×
  // channels, so each row is copied by itself and its right-hand surplus skipped.
  for (std::size_t row = 0; row < fh; ++row)
    std::copy_n(values.begin() + std::ptrdiff_t(row * w * channels), fw * channels,
                cut.begin() + std::ptrdiff_t(row * fw * channels));
  return {r, std::move(cut)};
}

// ---- Content-Aware Scale ----

struct ScaleJob {
  // The layer is kept as an id, not a pointer, because it is looked up twice: in the snapshot by
  // the worker and in the live document when the result is applied.
  LayerId layer;
  Rect source;
  std::size_t width = 0, height = 0;  // the target size
  // The share of seam carving in the result, 0 to 1; the rest comes from plain bilinear resizing.
  float amount = 1.0f;
  // A copy of the alpha channel's surface, so the worker needs nothing from the session.
  std::optional<Surface> protect;
  bool skin = false;
};

// Runs on the snapshot only and returns width × height pixels in the layer's own sample layout.
// The amount decides which of the two resizing methods run: both are computed only when it lies
// strictly between 0 and 1.
Result<std::vector<float>> scale_work(const std::shared_ptr<const Document>& snapshot,
                                      const ScaleJob& job, const JobCtx& ctx) {
  ctx.progress(kCasLabel, 0.0f);
  const Surface* surface = raster_of(*snapshot, job.layer);
  if (!surface) return std::unexpected(EngineError::no_such_layer(job.layer));
  const Rect& r = job.source;
  const auto w0 = static_cast<std::size_t>(r.width()), h0 = static_cast<std::size_t>(r.height());
  const PixelFormat& format = surface->format();
  const std::size_t channels = format.samples_per_pixel();
  const std::vector<float> pixels = surface->read_region(r);
  std::optional<std::vector<float>> mask;
  // The mask is read over the same rectangle as the pixels, so index i means the same pixel in
  // both.
  if (job.protect) mask = first_samples(*job.protect, r);
  if (job.skin) {
    // The skin detector is called with four channels, so each pixel is first converted to RGBA
    // whatever the layer's format is.
    std::vector<float> rgba(w0 * h0 * 4);
    for (std::size_t i = 0; i < w0 * h0; ++i) {
      const auto px = corvanthel_raster::to_rgba(
          format, std::span<const float>(pixels).subspan(i * channels, channels));
      std::copy(px.begin(), px.end(), rgba.begin() + std::ptrdiff_t(i * 4));
    }
    std::vector<float> skin = corvanthel_algo::seam::skin_mask(w0, h0, 4, rgba);
    // Both protections are joined by taking the larger value per pixel: channel 0.3 and skin 0.8
    // give 0.8, so neither one weakens the other.
    if (mask)
      for (std::size_t i = 0; i < skin.size(); ++i) (*mask)[i] = std::max((*mask)[i], skin[i]);
    else
      mask = std::move(skin);
  }
  // A last look before the long part; from here on the carver polls the cancel query handed to it.
  if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
  std::vector<float> carved, resized;
  if (job.amount > 0.0f) {
    ctx.progress("", 0.05f);
    auto out = corvanthel_algo::seam::carve_with(w0, h0, channels, pixels, mask, job.width,
                                                 job.height, work_context(ctx, 0.05f, 0.9f));
    // An empty result from the carver is taken to mean that the job was cancelled.
    if (!out) return std::unexpected(EngineError::cancelled());
    carved = std::move(*out);
  }
  if (job.amount < 1.0f)
    resized =
        corvanthel_algo::seam::resize_bilinear(w0, h0, channels, pixels, job.width, job.height);
  // At either end only one buffer was filled, so it must be returned before the mixing loop, which
  // indexes both.
  if (job.amount >= 1.0f) return carved;
  if (job.amount <= 0.0f) return resized;
  // Linear mix from resized towards carved: with amount 0.25, resized 0.8 and carved 0.4, the
  // sample becomes 0.7.
  for (std::size_t i = 0; i < resized.size(); ++i)
    resized[i] = resized[i] + job.amount * (carved[i] - resized[i]);
  return resized;
}

// What Content-Aware Scale reads of its parameters.
struct ScaleArgs {
  // The sizes and scales stay optional because an absent one has a meaning of its own:
  // `target_side` falls from the side to the scale to the source size.
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> scale_x;
  std::optional<double> scale_y;
  std::optional<double> amount;
  std::optional<params::IndexOrName> protect;
  bool skin = false;
};
// Ties each declared parameter to the member it fills. The table is a template argument of
// `typed_run`, which hands the filled struct to `scale_run`.
const params::Field<ScaleArgs> kScaleFields[] = {
    params::field<&ScaleArgs::width>(decls::kWidth),
    params::field<&ScaleArgs::height>(decls::kHeight),
    params::field<&ScaleArgs::scale_x>(decls::kScaleX),
    params::field<&ScaleArgs::scale_y>(decls::kScaleY),
    params::field<&ScaleArgs::amount>(decls::kAmount),
    params::field<&ScaleArgs::protect>(decls::kProtect),
    params::field<&ScaleArgs::skin>(decls::kProtectSkinTones),
};

// The target side `side` (under the key `key`), else the source side × `scale` / 100, else the
// source side; 1 … 60000 before rounding.
Result<std::size_t> target_side(std::optional<double> side, std::optional<double> scale,
                                std::string_view key, std::int64_t source) {
  // An explicit side beats the scale: a source of 200 with scale 150 gives 300, but with side 500
  // as well it gives 500.
  double px = double(source);
  if (side)
    px = *side;
  else if (scale)
    px = double(source) * *scale / 100.0;
  // Written as a negated range test so that NaN is refused too. Because the check precedes
  // rounding, 0.7 and 60000.4 are both refused although they would round into the range.
  if (!(px >= 1.0 && px <= 60000.0))
    return std::unexpected(bad(kCasId, fmt::format("`{}` must be 1..60000 px", key)));
  return static_cast<std::size_t>(std::round(px));
}

// ---- Content-Aware Fill ----

enum class Sampling : std::uint8_t { Auto, Rectangular, Custom };
// The values are cast from the index that the `output` parameter yields, so their order must
// follow `decls::kOutputs`.
enum class Output : std::uint8_t { Current, New, Duplicate };
// Reordering the declared names without the enum stops the build here instead of sending results
// to the wrong place.
static_assert(decls::kOutputs[std::size_t(Output::New)] == "new" &&
              decls::kOutputs[std::size_t(Output::Duplicate)] == "duplicate");

// What Content-Aware Fill reads of its parameters; the channel and the area are read against
// the document.
struct FillArgs {
  // The string views do not own their text. `fill_run` turns them into enum values and options
  // before dispatch, so none of them travels with the job.
  std::string_view sampling;
  std::optional<params::IndexOrName> channel;
  // Refused only after the layer and the selection are checked.
  params::Checked<std::array<double, 4>> area;
  // Read only for rectangular sampling.
  std::optional<double> margin;
  std::string_view color_adaptation;
  std::string_view rotation_adaptation;
  bool scale = false;
  bool mirror = false;
  // The position of the name in the declared outputs; `fill_run` refuses the command when it is
  // empty.
  std::optional<std::size_t> output;
  std::optional<std::uint64_t> seed;
};
// Two entries differ from plain fields: `area` keeps its error inside the `Checked` value until
// `fill_run` asks for it, and `output` is stored as an index instead of text.
const params::Field<FillArgs> kFillFields[] = {
    params::field<&FillArgs::sampling>(decls::kSampling),
    params::field<&FillArgs::channel>(decls::kChannel),
    params::finite_rect<&FillArgs::area>(decls::kArea),
    params::field<&FillArgs::margin>(decls::kMargin),
    params::field<&FillArgs::color_adaptation>(decls::kColorAdaptation),
    params::field<&FillArgs::rotation_adaptation>(decls::kRotationAdaptation),
    params::field<&FillArgs::scale>(decls::kScale),
    params::field<&FillArgs::mirror>(decls::kMirror),
    params::index<&FillArgs::output>(decls::kOutput),
    params::field<&FillArgs::seed>(decls::kSeed),
};

// Everything the worker needs besides the snapshot, held by value. `fill_run` must set `selection`
// before dispatch, since `fill_work` dereferences it unchecked.
struct FillJob {
  LayerId layer;
  std::optional<Surface> selection;
  // In canvas coordinates and already clipped to the canvas. The worker's buffers are indexed from
  // its top-left corner.
  Rect window;
  Sampling sampling = Sampling::Auto;
  // For custom sampling the area takes precedence over the channel when both are given.
  std::optional<Rect> area;
  std::optional<Surface> channel;
  corvanthel_algo::content_aware::FillParams options;
};

// Arrays over the window, row by row. The first two hold one group of samples per pixel, the last
// two a single value per pixel, so pixel i is at i × channels in the former and at i in the
// latter.
struct FillResult {
  std::vector<float> old_pixels;
  std::vector<float> filled;
  std::vector<float> coverage;
  std::vector<std::uint8_t> hole;
};

// Builds the hole and the allowed-source maps from the selection and the sampling choice, then
// runs the synthesis. It changes no document; the old pixels and the coverage travel along so that
// the apply step can do the mixing.
Result<FillResult> fill_work(const std::shared_ptr<const Document>& snapshot, const FillJob& job,
                             const JobCtx& ctx) {
  ctx.progress(kCafLabel, 0.0f);
  const Surface* surface = raster_of(*snapshot, job.layer);
  if (!surface) return std::unexpected(EngineError::no_such_layer(job.layer));
  const Rect& win = job.window;
  const auto w = static_cast<std::size_t>(win.width()), h = static_cast<std::size_t>(win.height());
  FillResult out;
  out.old_pixels = surface->read_region(win);
  out.coverage = first_samples(*job.selection, win);
  out.hole.resize(w * h);
  // Every pixel starts as an allowed source. Automatic and rectangular sampling leave it so, and
  // are limited by the window alone; custom sampling overwrites the entries below.
  std::vector<std::uint8_t> allowed(w * h, 1);
  // The channel is read only where it will be consulted: custom sampling without an area.
  const std::optional<std::vector<float>> channel =
      job.sampling == Sampling::Custom && !job.area && job.channel
          ? std::optional(first_samples(*job.channel, win))
          : std::nullopt;
  for (std::size_t y = 0; y < h; ++y) {
    // Polling once per 64 rows keeps cancelling responsive without a query for each pixel.
    if (y % 64 == 0 && ctx.cancelled()) return std::unexpected(EngineError::cancelled());
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // Any coverage above zero makes a hole pixel, soft selection edges included. A pixel covered
      // by 0.1 is synthesized in full, and the apply step then mixes in only a tenth of it.
      out.hole[i] = out.coverage[i] > 0.0f;
      if (job.sampling != Sampling::Custom) continue;
      if (job.area) {
        // Window positions become canvas positions in 64 bits, so the sum cannot overflow. The
        // area is half-open: from x0 = 10 to x1 = 20, columns 10 to 19 are allowed.
        const std::int64_t px = std::int64_t(win.x0) + std::int64_t(x);
        const std::int64_t py = std::int64_t(win.y0) + std::int64_t(y);
        allowed[i] =
            job.area->x0 <= px && px < job.area->x1 && job.area->y0 <= py && py < job.area->y1;
      } else if (channel) {
        // A channel value of exactly 0.5 does not count as allowed.
        allowed[i] = (*channel)[i] > 0.5f;
      }
    }
  }
  ctx.progress("", 0.05f);
  const std::size_t channels = surface->format().samples_per_pixel();
  auto filled =
      corvanthel_algo::content_aware::fill_with(w, h, channels, out.old_pixels, out.hole, allowed,
                                                job.options, work_context(ctx, 0.05f, 0.95f));
  if (!filled) return std::unexpected(EngineError::cancelled());
  out.filled = std::move(*filled);
  return out;
}

// Bytes the fill may hold at once for a window of w × h pixels of `channels` samples: the
// canvas of the image and its transformed copies, and per canvas pixel the working images of
// the pyramid, the field, the distances, the masks and the membrane planes.
double fill_bytes(std::int64_t w, std::int64_t h, std::size_t channels,
                  const corvanthel_algo::content_aware::FillParams& options) {
  // The longer side of the window sets the size reserved for each copy, whatever the direction of
  // the shorter one: 100 × 80 gives about 178.8.
  const double side = double(std::max(w, h)) * 1.25 * std::sqrt(2.0) + 2.0;
  // Each rotation and the mirror add one copy and scaling adds two, so this estimate needs the
  // final options.
  std::size_t copies =
      options.rotations.size() + (options.mirror ? 1 : 0) + (options.scale ? 2 : 0);
  // The copies are counted as a column beside the image: for 100 × 80 with only the mirror, the
  // canvas is about 286.8 × 186.8.
  const double canvas_w = copies ? double(w) + 8.0 + side : double(w);
  const double canvas_h = copies ? std::max(double(h), double(copies) * (side + 8.0)) : double(h);
  // The arithmetic stays in double, so huge windows cannot wrap an integer. For 100 × 80 pixels of
  // four samples without copies this is 136 bytes per canvas pixel, and the total is 8000 × 136 +
  // 8000 × 56 = 1,536,000.
  const double per_pixel = double(channels) * 4.0 * 6.0 + 40.0;
  return canvas_w * canvas_h * per_pixel + double(w) * double(h) * (double(channels) * 12.0 + 8.0);
}

}  // namespace

// Returns the reason why the command is unavailable, or nothing when it can run. The document is
// used without a null test, which relies on the `pixel_layer` check before it. The canvas is not
// considered here; `fill_run` refuses a selection lying outside it.
std::optional<std::string> can_caf(const Session& session) {
  if (auto layer = pixel_layer(session); !layer) return to_string(layer.error());
  const DocState* d = session.active_doc();
  if (!d->doc->selection || d->doc->selection->content_bounds().is_empty())
    return "make a selection around what to remove";
  return std::nullopt;
}

// No selection is required, because `scale_run` falls back to the bounds of the layer's content.
std::optional<std::string> can_cas(const Session& session) {
  if (auto layer = pixel_layer(session); !layer) return to_string(layer.error());
  return std::nullopt;
}

namespace {

// Validates and copies the input, refuses oversized work, then starts the job. The document is
// changed only in the apply callback.
Result<json::Value> scale_run(Session& session, const ScaleArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const auto target, active_target(session));
  const auto& [d, id] = target;
  const Document& doc = *d->doc;
  const Surface* surface = raster_of(doc, id);
  if (!surface) return std::unexpected(EngineError::no_such_layer(id));
  // A selection counts only through its bounding box, clipped to the canvas. Without one the whole
  // content is taken, including any part beyond the canvas.
  const Rect source = doc.selection
                          ? doc.selection->content_bounds().intersect(channel_cmds::canvas(doc))
                          : surface->content_bounds();
  if (source.is_empty())
    return std::unexpected(EngineError::failed("nothing to scale: the layer is empty"));
  ScaleJob job;
  job.layer = id;
  job.source = source;
  CORVANTHEL_TRY_ASSIGN(job.width,
                        target_side(args.width, args.scale_x, decls::kWidth.key, source.width()));
  CORVANTHEL_TRY_ASSIGN(
      job.height, target_side(args.height, args.scale_y, decls::kHeight.key, source.height()));
  // A NaN (never read from JSON text, but a caller in code may pass one) counts as absent.
  const auto amount = static_cast<float>(args.amount.value_or(100.0));
  // NaN has to be replaced before the clamp, which would pass it through. An amount of 25 becomes
  // 0.25, and 150 becomes 1.
  job.amount = std::clamp(std::isnan(amount) ? 100.0f : amount, 0.0f, 100.0f) / 100.0f;
  // "none" is matched before any lookup, so a channel that bears this name can be chosen only by
  // index.
  if (args.protect && args.protect->name != "none") {
    const Surface* channel = channel_mask(doc.channels, *args.protect);
    if (!channel)
      return std::unexpected(
          bad(kCasId, "`protect` must name an alpha channel (index or name) or \"none\""));
    job.protect = *channel;
  }
  job.skin = args.skin;
  // The largest working set: the source, the carver's maps and the results over the larger of
  // both sizes in each direction.
  const std::size_t channels = surface->format().samples_per_pixel();
  // The larger extent is taken per direction: 400 × 300 to 200 × 600 counts as 400 × 600, which at
  // four samples per pixel and 96 bytes each makes 23,040,000 bytes.
  const double box = double(std::max<std::size_t>(std::size_t(source.width()), job.width)) *
                     double(std::max<std::size_t>(std::size_t(source.height()), job.height));
  if (auto refused = memory::refuse_beyond(
          box * (double(channels) * 4.0 * 4.0 + 32.0),
          fmt::format("content-aware scaling of {} × {} pixels to {} × {}", source.width(),
                      source.height(), job.width, job.height)))
    return std::unexpected(std::move(*refused));
  // The job is copied, not moved, since the worker and the apply callback each need one.
  return start(
      session, run, kCasLabel, *d, job, scale_work,
      [job](Session& s, const RunCtx& ctx, std::vector<float> pixels) -> Result<json::Value> {
        const Rect& r = job.source;
        auto edited = s.edit(
            ctx, kCasLabel, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
              // Looked up again in the live document, because the layer may have been removed or
              // locked since dispatch.
              CORVANTHEL_TRY_ASSIGN(Surface * target, writable_surface(doc, job.layer));
              // Clearing must come before writing. When 400 columns shrink to 300, the last 100
              // would otherwise keep their old pixels.
              pixels::clear_surface(*target, r, std::nullopt);
              const std::size_t channels = target->format().samples_per_pixel();
              auto [to, values] =
                  placed(r.x0, r.y0, job.width, job.height, channels, std::move(pixels));
              if (!to.is_empty()) target->write_region(to, values);
              target->prune();
              return json::Value{};
            });
        if (!edited) return std::unexpected(std::move(edited.error()));
        // The reported size is the requested one, even where `placed` had to clip the pixels at
        // the 32-bit limit.
        const auto w1 = static_cast<std::int64_t>(job.width),
                   h1 = static_cast<std::int64_t>(job.height);
        return json::Value(json::Object{
            {"from", int_array({r.width(), r.height()})},
            {"to", int_array({w1, h1})},
            {"bounds", int_array({r.x0, r.y0, w1, h1})},
        });
      });
}

// The order of the checks decides which error a caller sees: layer, selection and canvas first,
// then the area, the sampling and the output.
Result<json::Value> fill_run(Session& session, const FillArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const auto target, active_target(session));
  const auto& [d, id] = target;
  const Document& doc = *d->doc;
  if (!doc.selection) return std::unexpected(bad(kCafId, "no selection"));
  const Rect canvas = channel_cmds::canvas(doc);
  const Rect hole = doc.selection->content_bounds().intersect(canvas);
  if (hole.is_empty()) return std::unexpected(bad(kCafId, "the selection is outside the canvas"));
  // The longer side of the hole scales the surroundings that are offered for sampling.
  const std::int64_t extent = std::max(hole.width(), hole.height());
  CORVANTHEL_TRY_ASSIGN(const auto area, params::checked(args.area, kCafId));
  FillJob job;
  job.layer = id;
  const std::string_view sampling = args.sampling;
  // A channel that is not found is left empty without an error here; only custom sampling without
  // an area goes on to refuse it.
  if (args.channel) {
    if (const Surface* c = channel_mask(doc.channels, *args.channel)) job.channel = *c;
  }
  if (area) job.area = area_rect(*area);
  const auto grow = [](const Rect& r, std::int64_t by) {
    // The margin is held to 0 … INT32_MAX, so its negation is representable, and the saturating
    // sums stop at the coordinate limits.
    const auto m = static_cast<std::int32_t>(std::clamp<std::int64_t>(by, 0, INT32_MAX));
    return Rect{saturating_add(r.x0, -m), saturating_add(r.y0, -m), saturating_add(r.x1, m),
                saturating_add(r.y1, m)};
  };
  Rect window;
  if (sampling == "auto") {
    job.sampling = Sampling::Auto;
    // Three quarters of the longer side, at least 32: a hole of 100 gets 75, one of 20 gets 32
    // instead of 15.
    window = grow(hole, std::max<std::int64_t>(3 * extent / 4, 32));
  } else if (sampling == "rectangular") {
    job.sampling = Sampling::Rectangular;
    std::int64_t margin = std::max<std::int64_t>(extent, 16);
    // A given margin replaces the default entirely, so 0 is possible and the minimum of 16 does
    // not apply to it.
    if (args.margin)
      margin = static_cast<std::int64_t>(std::clamp(std::round(*args.margin), 0.0, 100000.0));
    window = grow(hole, margin);
  } else if (sampling == "custom") {
    job.sampling = Sampling::Custom;
    std::optional<Rect> extent_rect;
    if (job.area)
      extent_rect = *job.area;
    else if (job.channel)
      extent_rect = job.channel->content_bounds();
    if (!extent_rect)
      return std::unexpected(
          bad(kCafId,
              "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel "
              "index or name)"));
    // The window has to hold both the hole and the source area, since the worker reads nothing
    // outside it. An empty area is left out of the union.
    window = grow(extent_rect->is_empty() ? hole : hole.union_(*extent_rect), 4);
  } else {
    return std::unexpected(
        bad(kCafId, fmt::format("unknown sampling `{}` (auto|rectangular|custom)", sampling)));
  }
  // The hole already lies within the canvas and the window contains the hole, so this intersection
  // cannot be empty.
  window = window.intersect(canvas);
  job.options.color = corvanthel_algo::content_aware::color_level(args.color_adaptation);
  job.options.rotations = corvanthel_algo::content_aware::rotation_level(args.rotation_adaptation);
  job.options.scale = args.scale;
  job.options.mirror = args.mirror;
  // Without a seed the declared fallback is used, so runs that omit it share the same one.
  job.options.seed = args.seed.value_or(static_cast<std::uint64_t>(decls::kSeed.fallback));
  // The outputs in the order of `Output`.
  const auto output_index = args.output;
  if (!output_index) return std::unexpected(bad(kCafId, "`output` must be current|new|duplicate"));
  const auto output = static_cast<Output>(*output_index);
  const Surface* surface = raster_of(doc, id);
  if (!surface) return std::unexpected(EngineError::no_such_layer(id));
  // Comes after the window and the options are final, as the estimate depends on both, and before
  // the selection is copied and the job started.
  if (auto refused = memory::refuse_beyond(
          fill_bytes(window.width(), window.height(), surface->format().samples_per_pixel(),
                     job.options),
          fmt::format("content-aware fill over {} × {} pixels", window.width(), window.height())))
    return std::unexpected(std::move(*refused));
  job.selection = *doc.selection;
  job.window = window;
  // The callback captures the layer id, window and output by value, since it runs after this
  // function has returned.
  return start(session, run, kCafLabel, *d, std::move(job), fill_work,
               [layer = id, window, output](Session& s, const RunCtx& ctx,
                                            FillResult fill) -> Result<json::Value> {
                 LayerId receiver = layer;
                 const std::size_t pixels = fill.hole.size();
                 // The hole map holds exactly 0 or 1, so this counts partly selected pixels as
                 // whole ones.
                 const std::size_t filled = static_cast<std::size_t>(
                     std::count(fill.hole.begin(), fill.hole.end(), std::uint8_t{1}));
                 auto edited = s.edit(
                     ctx, kCafLabel,
                     [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                       const Layer* source = doc.layer(layer);
                       if (!source) return std::unexpected(EngineError::no_such_layer(layer));
                       if (output == Output::New) {
                         const Surface* from = source->content.as_raster();
                         if (!from) return std::unexpected(EngineError::no_such_layer(layer));
                         const PixelFormat format = from->format();
                         const std::size_t c = format.samples_per_pixel();
                         // The new layer starts out as zeros and receives samples only inside the
                         // hole.
                         std::vector<float> values(pixels * c, 0.0f);
                         for (std::size_t i = 0; i < pixels; ++i) {
                           if (!fill.hole[i]) continue;
                           std::copy_n(fill.filled.data() + i * c, c, values.data() + i * c);
                           // Coverage goes into alpha, the last sample, and leaves the colors as
                           // they are: alpha 1 under coverage 0.25 becomes 0.25. A format without
                           // alpha keeps the full values.
                           if (format.alpha) values[i * c + c - 1] *= fill.coverage[i];
                         }
                         Surface surface(format);
                         surface.write_region(window, values);
                         surface.prune();
                         Layer added(doc.next_layer_name(kCafLabel),
                                     corvanthel_doc::LayerContent::raster(std::move(surface)));
                         // The id of the new layer serves both as the active layer and as the one
                         // reported in the result.
                         receiver = doc.insert_above(layer, std::move(added));
                         active = receiver;
                         return json::Value{};
                       }
                       if (output == Output::Duplicate) {
                         Layer copy = *source;
                         // The copy carries the ids of its source, so it needs new ones before it
                         // joins the same document.
                         copy.reassign_ids();
                         // `source` is read before the insertion, which may move the layers it
                         // points into.
                         copy.name = fmt::format("{} copy", source->name);
                         receiver = doc.insert_above(layer, std::move(copy));
                         active = receiver;
                       }
                       // Current and duplicate output share this path: `receiver` is the original
                       // layer in one case and the inserted copy in the other, so duplicating
                       // leaves the original's pixels alone.
                       CORVANTHEL_TRY_ASSIGN(Surface * target, writable_surface(doc, receiver));
                       const std::size_t c = target->format().samples_per_pixel();
                       // Mixing starts from the pixels that the worker read at dispatch. The whole
                       // window is written afterwards, and pixels without coverage get those
                       // values back.
                       std::vector<float> values = std::move(fill.old_pixels);
                       for (std::size_t i = 0; i < pixels; ++i) {
                         const float cov = fill.coverage[i];
                         if (!(cov > 0.0f)) continue;
                         for (std::size_t k = 0; k < c; ++k) {
                           float& v = values[i * c + k];
                           // Coverage is the mixing weight: old 0.2, filled 0.8 and coverage 0.5
                           // give 0.5.
                           v = v + cov * (fill.filled[i * c + k] - v);
                         }
                       }
                       target->write_region(window, values);
                       return json::Value{};
                     });
                 if (!edited) return std::unexpected(std::move(edited.error()));
                 return json::Value(json::Object{
                     {"layer", json::Value(receiver.value)},
                     {"filled", json::Value(static_cast<std::uint64_t>(filled))},
                     {"window", int_array({window.x0, window.y0, window.width(), window.height()})},
                 });
               });
}

}  // namespace

const RunFn content_aware_scale = params::typed_run<kScaleFields, scale_run>;
const RunFn content_aware_fill = params::typed_run<kFillFields, fill_run>;

}  // namespace corvanthel_engine::edit_menu_cmds
