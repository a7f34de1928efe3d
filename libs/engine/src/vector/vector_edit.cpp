// Reading and changing one shape layer as a whole: "shape.info", "shape.edit" and the enable
// rules of the shape style commands.
#include <algorithm>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

constexpr std::string_view kEdit = "shape.edit";

// The first `n` entries of the array under d's key when they are all numbers.
template <std::size_t N>
std::optional<std::array<double, N>> leading_numbers(const json::Value& params,
                                                     const params::Decl& d) {
  // Wrong input counts as absent rather than as an error. With N = 2, [3, 4, 9] gives {3, 4},
  // while [3] and [3, "x"] give nothing, so the caller skips that step.
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr || !v->is_array() || v->as_array().size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!v->as_array()[i].is_number()) return std::nullopt;
    out[i] = commands::number_of(v->as_array()[i]);
  }
  return out;
}

// Shared body of the two enable rules. The answer is the reason the command is unavailable, and an
// empty optional means it is available.
std::optional<std::string> rule_for(const Session& session, bool fill) {
  const auto shape = active_shape(session);
  if (!shape) return to_string(shape.error());
  if (fill && !(*shape)->fill) return "shape has no fill";
  if (!fill && !(*shape)->stroke) return "shape has no stroke";
  return std::nullopt;
}

}  // namespace

// The checks run from document to layer to content, so the error names the first thing that is
// absent. The pointer refers to the shape inside the session's document and is not a copy, so
// don't keep it across an edit.
Result<const vec::ShapeLayer*> active_shape(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::failed("no document open"));
  const auto& active = d->active_layer();
  const corvanthel_doc::Layer* layer = active ? d->doc->layer(*active) : nullptr;
  if (layer == nullptr) return std::unexpected(EngineError::failed("no active layer"));
  const auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind);
  if (shape == nullptr)
    return std::unexpected(EngineError::failed("active layer is not a shape layer"));
  return shape;
}

std::optional<std::string> has_shape_fill(const Session& session) {
  return rule_for(session, true);
}
std::optional<std::string> has_shape_stroke(const Session& session) {
  return rule_for(session, false);
}

Result<json::Value> shape_info_cmd(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  return shape_info(session, id);
}

// The steps run in a fixed order: path, live parameters, transform, move, operations, fill rule,
// paint, name, then one render. Each works on the result of those before it, so reordering them
// changes what a call with several keys produces.
Result<json::Value> shape_edit(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  const json::Value* name = params::value_of(params, decls::kShapeName);
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  // The fourth foreground component is the alpha. The colour serves only as the one parse_stroke
  // gives a default stroke.
  const auto& fg3 = session.tool.foreground;
  const Color fg{corvanthel_color::ColorMode::Rgb, {fg3[0], fg3[1], fg3[2], 0.0f}, fg3[3]};
  auto has = [&](const params::Decl* d) { return params::value_of(params, *d) != nullptr; };
  return session.edit(
      run, "Edit Shape", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape, shape_layer_mut(doc, id));
        if (const json::Value* p = params::value_of(params, decls::kPathParam)) {
          auto read = parse_path(*p);
          if (!read) return std::unexpected(bad(kEdit, to_string(read.error())));
          shape->path = std::move(*read);
          // The live parameters and the kept PSD data describe the old outline, so they go with
          // it. As a result, live keys sent along with a path also need a `kind`, because there is
          // no live shape left to take it from.
          shape->live.reset();
          shape->psd_raw = {};
        }
        const params::Decl* const live_keys[] = {
            &decls::kKind,      &decls::kRect, &decls::kRadii, &decls::kRadius, &decls::kSides,
            &decls::kStarRatio, &decls::kFrom, &decls::kTo,    &decls::kWeight};
        if (std::any_of(std::begin(live_keys), std::end(live_keys), has)) {
          const json::Value* k = params::value_of(params, decls::kKind);
          std::string kind;
          if (k != nullptr && k->is_string())
            kind = k->as_string();
          else if (shape->live)
            kind = kind_name(*shape);
          else
            return std::unexpected(
                bad(kEdit, "this shape has no live-shape parameters; pass `kind` or `path`"));
          // A plain rectangle with any positive radius becomes a rounded one: "radius" 8 alone on
          // a live rect switches the kind, while radius 0 leaves it a rect.
          if (kind == "rect") {
            const auto r = radii(params);
            if (r && std::any_of(r->begin(), r->end(), [](double v) { return v > 0; }))
              kind = "roundedRect";
          }
          // Fields the call leaves out come from the current live shape, so a polygon can change
          // its sides alone. The outline is then rebuilt from the result, which must happen before
          // `live` is moved from.
          CORVANTHEL_TRY_ASSIGN(vec::LiveShape live,
                                live_from_params(kEdit, kind, params, shape->live));
          shape->path = corvanthel_vector::shapes::live_path(live);
          shape->live = std::move(live);
          shape->psd_raw = {};
        }
        if (const auto m = leading_numbers<6>(params, decls::kTransform))
          transform_shape(*shape, corvanthel_geom::Affine{
                                      {(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]}});
        // The move comes after the transform and is not scaled by it: with a doubling transform
        // and a move of 10, a point at x = 5 ends at 20, not 30.
        if (const auto d = leading_numbers<2>(params, decls::kMove))
          transform_shape(*shape, corvanthel_geom::Affine::translate((*d)[0], (*d)[1]));
        if (const json::Value* o = params::value_of(params, decls::kOp);
            o != nullptr && o->is_string()) {
          const auto op = op_from(o->as_string());
          if (!op) return std::unexpected(bad(kEdit, "unknown op `" + o->as_string() + "`"));
          auto& subs = shape->path.subpaths;
          const json::Value* which = params::value_of(params, decls::kSubpathIndex);
          // A non-negative integer may arrive as either JSON integer kind, so both are read. Any
          // other value, such as -1 or a text, leaves the index empty.
          std::optional<std::uint64_t> index;
          if (which != nullptr && which->kind() == json::Kind::UInt) index = which->as_uint();
          if (which != nullptr && which->kind() == json::Kind::Int && which->as_int() >= 0)
            index = std::uint64_t(which->as_int());
          if (index) {
            if (*index >= subs.size()) return std::unexpected(bad(kEdit, "no such subpath"));
            subs[*index].op = *op;
          } else {
            // Without an index the first subpath keeps its operation and the later ones all
            // change: of three subpaths, 1 and 2 are set. With fewer than two, nothing changes.
            for (std::size_t i = 1; i < subs.size(); ++i) subs[i].op = *op;
          }
          shape->live.reset();
        }
        if (const json::Value* r = params::value_of(params, decls::kFillRule);
            r != nullptr && r->is_string()) {
          std::string lower = r->as_string();
          for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
          // Letter case is ignored, so "EvenOdd" matches. Every other text selects the non-zero
          // rule without an error.
          shape->path.fill_rule =
              lower == "evenodd" ? vec::FillRule::EvenOdd : vec::FillRule::NonZero;
        }
        if (const json::Value* f = params::value_of(params, decls::kFillParam)) {
          auto read = parse_fill(*f);
          if (!read) return std::unexpected(bad(kEdit, to_string(read.error())));
          shape->fill = std::move(*read);
        }
        if (const json::Value* s = params::value_of(params, decls::kStroke)) {
          // The current stroke is the base, so an object naming one field leaves the others as
          // they were.
          auto read = parse_stroke(*s, shape->stroke, fg);
          if (!read) return std::unexpected(bad(kEdit, to_string(read.error())));
          shape->stroke = std::move(*read);
        }
        if (name != nullptr && name->is_string()) doc.layer_mut(id)->name = name->as_string();
        // The name change may have copied the layer: render into the shape the document now holds.
        CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * held, shape_layer_mut(doc, id));
        // Rendering waits until the outline and paint are final, since transform_shape leaves the
        // cache untouched. It runs on every edit, even one that only renames the layer, and its
        // refusal of an oversized shape becomes the command's error.
        CORVANTHEL_TRY(render(doc, *held));
        return shape_info(doc, id);
      });
}

}  // namespace corvanthel_engine::vector_cmds
