// Arbitrary canvas rotation: every layer, mask, channel, the quick mask, the selection and the
// vector geometry turned about the canvas centre onto the bounding box of the turned canvas.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/transform_cmds.hpp"
#include "image/canvas_geom.hpp"
#include "image/mode_cmds.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::mode_cmds {

namespace {

using corvanthel_algo::Homography;
using corvanthel_algo::transform::Interp;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Affine;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr std::string_view kRotateId = "image.rotation.arbitrary";
constexpr std::uint32_t kMaxSide = 300000;
// Masks and channels are resampled within this square, far beyond any canvas.
constexpr Rect kLimit{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};

struct Turn {
  Homography matrix;
  Affine affine;
  Interp interp = Interp::Bicubic;
};

Surface warp_pixels(const Surface& s, const Turn& turn) {
  return corvanthel_algo::transform::warp_surface(s, s.content_bounds(), turn.matrix, turn.interp);
}

Surface warp_gray(const Surface& s, const Turn& turn, Interp interp) {
  return transform_cmds::warp_gray(s, turn.matrix, static_cast<int>(interp), kLimit);
}

// Turns a layer that is not the Background through `transform_cmds::transform_layer`, which
// resamples its pixels and its linked masks and places its text, shape and smart-object content.
// Its own position and "all" locks are lifted for the call (those of the layers inside it still
// refuse). The canvas turns every mask, linked or not, so every layer mask of the subtree counts
// as linked for the call; vector masks count as unlinked, because
// `canvas_geom::transform_layer_geometry` turns each of them once afterwards. All flags come back
// as they were.
Result<void> turn_layer(Layer& layer, const Turn& turn) {
  struct Flags {
    bool mask_linked = false, vector_linked = false;
  };
  std::vector<Flags> saved;
  const auto visit = [](Layer& l, const auto& f, const auto& self) -> void {
    f(l);
    if (auto* children = l.children())
      for (std::size_t i = 0; i < children->size(); ++i) self(children->mut(i), f, self);
  };
  visit(
      layer,
      [&](Layer& l) {
        saved.push_back({l.mask && l.mask->linked, l.vector_mask && l.vector_mask->linked});
        if (l.mask) l.mask->linked = true;
        if (l.vector_mask) l.vector_mask->linked = false;
      },
      visit);
  const corvanthel_doc::Locks locks = layer.locks;
  layer.locks.position = false;
  layer.locks.all = false;
  Result<void> done = transform_cmds::transform_layer(layer, std::nullopt, corvanthel_doc::Locks{},
                                                      turn.matrix, turn.affine, turn.interp);
  layer.locks.position = locks.position;
  layer.locks.all = locks.all;
  std::size_t next = 0;
  visit(
      layer,
      [&](Layer& l) {
        const Flags f = saved[next++];
        if (l.mask) l.mask->linked = f.mask_linked;
        if (l.vector_mask) l.vector_mask->linked = f.vector_linked;
      },
      visit);
  return done;
}

// Bytes the rotation may add: every surface's content turned (its area can grow by half at
// 45°), in its own format, and the Background's filled canvas.
double rotation_bytes(const Document& doc, const Rect& canvas) {
  double bytes = memory::uniform_fill_bytes(commands::layer_pixel_format(doc), canvas);
  const auto add = [&](const Surface& s) {
    bytes += 2.0 * static_cast<double>(memory::pixel_count(s.content_bounds())) *
             static_cast<double>(s.format().bytes_per_pixel());
  };
  for (const auto& entry : doc.walk()) {
    if (const Surface* px = entry.layer->content.pixels()) add(*px);
    if (entry.layer->mask) add(entry.layer->mask->surface);
  }
  for (const auto& ch : doc.channels) add(ch.surface);
  if (doc.selection) add(*doc.selection);
  return bytes;
}

// The angle as any number (refused beyond ±3600 degrees later), the direction and the
// interpolation as texts.
struct RotateArgs {
  std::optional<double> angle;
  std::optional<std::string_view> direction;
  std::optional<std::string_view> interpolation;
};
const params::Field<RotateArgs> kRotateFields[] = {
    params::field<&RotateArgs::angle>(decls::kRotateAngle),
    params::field<&RotateArgs::direction>(decls::kRotateDirection),
    params::field<&RotateArgs::interpolation>(decls::kRotateInterpolation),
};

Result<json::Value> rotate_run(Session& session, const RotateArgs& args, const RunCtx& run) {
  double angle = 0.0;
  if (args.angle) {
    const auto f = static_cast<float>(*args.angle);
    if (!(std::abs(f) <= 3600.0f)) return std::unexpected(bad(kRotateId, "angle out of range"));
    angle = f;
  }
  if (const auto v = args.direction) {
    if (*v == decls::kDirections[1])
      angle = -angle;
    else if (*v != decls::kDirections[0])
      return std::unexpected(bad(kRotateId, fmt::format("direction `{}` (cw|ccw)", *v)));
  }
  double turns = std::fmod(angle, 360.0);
  if (turns < 0.0) turns += 360.0;
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto size_result = [](std::uint32_t w, std::uint32_t h) {
    return json::Value(json::Object{{"height", json::Value(h)}, {"width", json::Value(w)}});
  };
  if (std::abs(turns) < 0.000000001) return size_result(d->doc->size.width, d->doc->size.height);
  Turn turn;
  if (const auto v = args.interpolation) turn.interp = corvanthel_algo::transform::parse_interp(*v);
  const double theta = angle * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double w = d->doc->size.width, h = d->doc->size.height;
  const double new_w = std::max(std::ceil(std::abs(c) * w + std::abs(s) * h - 0.000001), 1.0);
  const double new_h = std::max(std::ceil(std::abs(s) * w + std::abs(c) * h - 0.000001), 1.0);
  if (new_w > kMaxSide || new_h > kMaxSide)
    return std::unexpected(EngineError::failed(
        fmt::format("the rotated canvas would be {} × {} pixels; a side may have at most {}", new_w,
                    new_h, kMaxSide)));
  const double tx = new_w / 2 + s * h / 2 - c * w / 2;
  const double ty = new_h / 2 - s * w / 2 - c * h / 2;
  turn.affine = Affine{{c, s, -s, c, tx, ty}};
  turn.matrix.h = {c, -s, tx, s, c, ty, 0, 0, 1};
  const auto width = static_cast<std::uint32_t>(new_w), height = static_cast<std::uint32_t>(new_h);
  const Rect canvas = Rect::from_size(0, 0, width, height);
  if (auto refused = memory::refuse_beyond(rotation_bytes(*d->doc, canvas), "rotating the canvas"))
    return std::unexpected(std::move(*refused));
  const corvanthel_raster::Rgba background = session.tool.background;
  return session.edit(
      run, "Rotate Canvas",
      [&](Document& doc, std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
        const bool has_background =
            !doc.layers.empty() && commands::is_background(doc, doc.layers.front().id);
        doc.size.width = width;
        doc.size.height = height;
        const auto format = commands::layer_pixel_format(doc);
        for (std::size_t i = 0; i < doc.layers.size(); ++i) {
          Layer& layer = doc.layers.mut(i);
          if (i == 0 && has_background) {
            const Surface* old = layer.content.as_raster();
            Surface turned = warp_pixels(*old, turn);
            Surface filled(format);
            filled.fill_rect(canvas, corvanthel_raster::from_rgba(format, background));
            transform_cmds::composite_over(filled, turned);
            filled.prune();
            *layer.content.as_raster() = std::move(filled);
            if (layer.mask) layer.mask->surface = warp_gray(layer.mask->surface, turn, turn.interp);
          } else {
            CORVANTHEL_TRY(turn_layer(layer, turn));
          }
          canvas_geom::transform_layer_geometry(layer, turn.affine, false, doc.resolution_dpi);
        }
        canvas_geom::transform_doc_marks(doc, turn.affine);
        if (doc.quick_mask)
          doc.quick_mask->surface = warp_gray(doc.quick_mask->surface, turn, turn.interp);
        for (auto& ch : doc.channels) ch.surface = warp_gray(ch.surface, turn, turn.interp);
        if (doc.selection) {
          doc.selection = warp_gray(*doc.selection, turn, Interp::Bilinear);
          if (doc.selection->content_bounds().is_empty()) doc.selection.reset();
        }
        const Document context = doc;
        canvas_geom::refresh::rec(context, doc.layers, true);
        doc.guides = {};
        return size_result(width, height);
      });
}

}  // namespace

const RunFn rotate_arbitrary = params::typed_run<kRotateFields, rotate_run>;

}  // namespace corvanthel_engine::mode_cmds
