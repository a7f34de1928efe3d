// The automatic selection commands and the composite sampler they read.
#include "select/smartselect_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/focus.hpp"
#include "corvanthel_algo/segment/grabcut.hpp"
#include "corvanthel_algo/segment/quick.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::smartselect_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
namespace seg = corvanthel_algo::segment;
namespace matting = corvanthel_algo::matting;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using sel::CombineMode;
using sel::MaskRegion;

constexpr std::string_view kSelect[] = {"Select"};
constexpr std::span<const std::string_view> kNone{};

// The working budget of Quick Selection and Object Selection: about 400 × 400 pixels.
constexpr std::uint64_t kWorkingBudget = 160'000;

// A boolean under `key`; `fallback` when missing, false for any other value.
bool flag(const json::Value& params, std::string_view key, bool fallback) {
  const json::Value* v = params.find(key);
  if (!v) return fallback;
  return v->is_bool() && v->as_bool();
}

std::optional<float> number(const json::Value& params, std::string_view key) {
  const auto v = commands::finite_param(params, key);
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

float clamped(const json::Value& params, std::string_view key, float fallback, float lo, float hi) {
  return std::clamp(number(params, key).value_or(fallback), lo, hi);
}

// A double as a 32-bit integer: NaN gives 0, the rest saturates.
std::int32_t sat32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

json::Value bounds_of(const Rect& r) {
  const auto w = static_cast<std::int64_t>(r.x1) - r.x0;
  const auto h = static_cast<std::int64_t>(r.y1) - r.y0;
  return json::Value(json::Array{
      json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
      json::Value(std::max<std::int64_t>(w, 0)), json::Value(std::max<std::int64_t>(h, 0))});
}

// A new layer mask: the region's coverage, or everything hidden without a region.
corvanthel_doc::LayerMask mask_of(const std::optional<MaskRegion>& region) {
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
  mask.surface =
      region
          ? matting::region_surface(*region)
          : corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, false});
  return mask;
}

}  // namespace

std::vector<std::array<float, 4>> CompositeSampler::rgba(const Rect& rect) const {
  if (rect.is_empty()) return {};
  return corvanthel_compose::render_tiled(document_, rect, 256).pixels;
}

seg::RgbImage CompositeSampler::rgb(const Rect& rect) const {
  if (rect.is_empty()) return {};
  return seg::flatten(rgba(rect), static_cast<std::size_t>(rect.width()),
                      static_cast<std::size_t>(rect.height()));
}

std::unique_ptr<seg::Sampler> sampler_for(const Document& document, std::optional<LayerId> layer,
                                          bool all_layers) {
  if (!all_layers && layer)
    if (const corvanthel_doc::Layer* l = document.layer(*layer))
      if (const corvanthel_raster::Surface* px = l->content.pixels())
        return std::make_unique<seg::SurfaceSampler>(*px);
  return std::make_unique<CompositeSampler>(document);
}

CombineMode mode(const json::Value& params) {
  const json::Value* m = params.find("mode");
  if (!m || !m->is_string()) return CombineMode::Replace;
  const std::string& t = m->as_string();
  if (t == "intersect") return CombineMode::Intersect;
  if (t == "subtract") return CombineMode::Subtract;
  if (t == "add") return CombineMode::Add;
  return CombineMode::Replace;
}

Result<json::Value> apply(Session& session, const RunCtx& run, std::string_view label,
                          const std::optional<MaskRegion>& region, CombineMode mode) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!region && (mode == CombineMode::Add || mode == CombineMode::Subtract))
    return json::Value(json::Object{{"changed", json::Value(false)},
                                    {"selected", json::Value(d->doc->selection.has_value())}});
  bool selected = false;
  CORVANTHEL_TRY(
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.selection = sel::combine_region(doc.selection, region, mode);
        selected = doc.selection.has_value();
        return json::Value();
      }));
  return json::Value(json::Object{{"bounds", region ? bounds_of(region->rect) : json::Value()},
                                  {"changed", json::Value(true)},
                                  {"selected", json::Value(selected)}});
}

Result<json::Value> quick_selection(Session& session, const json::Value& params,
                                    const RunCtx& run) {
  std::vector<seg::quick::Point> points;
  if (const json::Value* p = params.find("points"); p && p->is_array())
    for (const json::Value& e : p->as_array()) {
      if (!e.is_array() || e.as_array().size() < 2) continue;
      const auto& xy = e.as_array();
      if (!xy[0].is_number() || !xy[1].is_number()) continue;
      points.push_back({static_cast<float>(commands::number_of(xy[0])),
                        static_cast<float>(commands::number_of(xy[1]))});
    }
  if (points.empty())
    return std::unexpected(channel_cmds::bad("select.quick", "needs at least one point"));
  const float size = clamped(params, "size", 30.0f, 1.0f, 5000.0f);
  CombineMode m = CombineMode::Add;
  if (const json::Value* v = params.find("mode"); v && v->is_string()) {
    const std::string& t = v->as_string();
    if (t == "replace" || t == "new") m = CombineMode::Replace;
    if (t == "subtract") m = CombineMode::Subtract;
  }
  const bool enhance = flag(params, "enhanceEdge", false);
  const bool all = flag(params, "sampleAllLayers", false);
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const auto source = sampler_for(doc, d->active_layer(), all);
  const Rect image = channel_cmds::canvas(doc);
  std::optional<MaskRegion> region =
      seg::quick::quick_select(*source, image, points, kWorkingBudget, size);
  if (enhance && region)
    region = matting::refine_mask(*source, matting::region_reader(*region), region->rect, image,
                                  matting::RefineParams{4, 15, 0, 25, 0, true});
  return apply(session, run, "Quick Selection", region, m);
}

Result<json::Value> object_selection(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  std::vector<double> numbers;
  if (const json::Value* r = params.find("rect"); r && r->is_array())
    for (const json::Value& e : r->as_array())
      if (e.is_number()) numbers.push_back(commands::number_of(e));
  if (numbers.size() < 4)
    return std::unexpected(channel_cmds::bad("select.object", "needs \"rect\": [x, y, w, h]"));
  const double x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
  const Rect rect{sat32(std::floor(std::fmin(x, x + w))), sat32(std::floor(std::fmin(y, y + h))),
                  sat32(std::ceil(std::fmax(x, x + w))), sat32(std::ceil(std::fmax(y, y + h)))};
  const bool all = flag(params, "sampleAllLayers", false);
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto source = sampler_for(*d->doc, d->active_layer(), all);
  auto region = seg::grabcut::object_select(*source, channel_cmds::canvas(*d->doc), rect, kWorkingBudget);
  return apply(session, run, "Object Selection", region, mode(params));
}

Result<json::Value> select_subject(Session& session, const json::Value& params, const RunCtx& run) {
  const json::Value* a = params.find("sampleAllLayers");
  const bool all = !a || !a->is_bool() || a->as_bool();
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto source = sampler_for(*d->doc, d->active_layer(), all);
  auto region = seg::subject::select_subject(*source, channel_cmds::canvas(*d->doc));
  return apply(session, run, "Select Subject", region, mode(params));
}

Result<json::Value> focus_area(Session& session, const json::Value& params, const RunCtx& run) {
  const float range = clamped(params, "range", 0.5f, 0.0f, 1.0f);
  const float noise = clamped(params, "noise", 0.0f, 0.0f, 1.0f);
  const json::Value* a = params.find("sampleAllLayers");
  const bool all = !a || !a->is_bool() || a->as_bool();
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto source = sampler_for(*d->doc, d->active_layer(), all);
  auto region = seg::focus::focus_area(*source, channel_cmds::canvas(*d->doc), range, noise);
  return apply(session, run, "Focus Area", region, mode(params));
}

Result<json::Value> refine_edge(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view id = "select.refineEdge";
  const matting::RefineParams refine{clamped(params, "radius", 0.0f, 0.0f, 250.0f),
                                     clamped(params, "smooth", 0.0f, 0.0f, 100.0f),
                                     clamped(params, "feather", 0.0f, 0.0f, 1000.0f),
                                     clamped(params, "contrast", 0.0f, 0.0f, 100.0f),
                                     clamped(params, "shiftEdge", 0.0f, -100.0f, 100.0f),
                                     flag(params, "smartRadius", false)};
  const float amount = clamped(params, "amount", 100.0f, 0.0f, 100.0f);
  const bool decontaminate = flag(params, "decontaminate", false);
  const bool all = flag(params, "sampleAllLayers", false);
  const json::Value* o = params.find("output");
  std::string output = o && o->is_string() ? o->as_string() : "selection";
  if (output != "selection" && output != "layerMask" && output != "newLayer" &&
      output != "newLayerWithMask")
    return std::unexpected(
        channel_cmds::bad(id, "output must be selection|layerMask|newLayer|newLayerWithMask"));
  if (decontaminate && (output == "selection" || output == "layerMask"))
    output = "newLayerWithMask";
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto keep = d->doc;  // the snapshot the sampler and the selection reader look at
  const std::optional<LayerId> active = d->active_layer();
  const auto source = sampler_for(*keep, active, all);
  std::optional<MaskRegion> refined;
  if (keep->selection)
    refined = matting::refine_mask(*source, matting::surface_reader(*keep->selection),
                                   keep->selection->content_bounds(), channel_cmds::canvas(*keep), refine);

  if (output == "selection") {
    CORVANTHEL_TRY(session.edit(run, "Select and Mask",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  if (refined)
                                    doc.selection = matting::region_surface(*refined);
                                  else
                                    doc.selection.reset();
                                  return json::Value();
                                }));
    return json::Value(json::Object{{"output", json::Value(output)},
                                    {"selected", json::Value(refined.has_value())}});
  }
  const corvanthel_doc::Layer* layer = active ? keep->layer(*active) : nullptr;
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId target = *active;
  if (output == "layerMask") {
    CORVANTHEL_TRY(session.edit(run, "Select and Mask",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  corvanthel_doc::Layer* l = doc.layer_mut(target);
                                  if (!l)
                                    return std::unexpected(EngineError::no_such_layer(target));
                                  l->mask = mask_of(refined);
                                  doc.selection.reset();
                                  return json::Value();
                                }));
    return json::Value(json::Object{{"layer", json::Value(target.value)},
                                    {"output", json::Value(output)},
                                    {"selected", json::Value(false)}});
  }
  const corvanthel_raster::Surface* own = layer->content.pixels();
  if (!own)
    return std::unexpected(EngineError::failed(
        fmt::format("the active layer is a {} layer without pixels", kind_name(*layer))));
  const MaskRegion region = refined.value_or(MaskRegion{});
  corvanthel_raster::Surface pixels =
      decontaminate ? matting::decontaminate(*own, region, refine.radius, amount) : *own;
  corvanthel_doc::Layer copy(
      layer->name + " copy",
      corvanthel_doc::LayerContent::raster(
          output == "newLayer" ? matting::masked_copy(pixels, region) : std::move(pixels)));
  if (output == "newLayerWithMask") copy.mask = mask_of(refined);
  LayerId made;
  CORVANTHEL_TRY(
      session.edit(run, "Select and Mask",
                   [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                     corvanthel_doc::Layer* l = doc.layer_mut(target);
                     if (!l) return std::unexpected(EngineError::no_such_layer(target));
                     l->visible = false;
                     made = doc.insert_above(target, copy);
                     doc.selection.reset();
                     slot = made;
                     return json::Value();
                   }));
  return json::Value(json::Object{{"layer", json::Value(made.value)},
                                  {"output", json::Value(output)},
                                  {"selected", json::Value(false)}});
}

std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  return {
      {"select.quick", "Quick Selection", kNone,
       R"({"points":[[x,y],…],"size":px=30,"mode":"add|subtract|replace"="add","sampleAllLayers":bool=false,"enhanceEdge":bool=false})",
       has_doc, quick_selection, std::nullopt, true},
      {"select.object", "Object Selection", kNone,
       R"({"rect":[x,y,w,h],"mode":"replace|add|subtract|intersect"="replace","sampleAllLayers":bool=false})",
       has_doc, object_selection, std::nullopt, true},
      {"select.subject", "Subject", kSelect,
       R"({"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
       has_doc, select_subject, std::nullopt, true},
      {"select.refineEdge", "Refine Edge", kNone,
       R"({"radius":px=0,"smartRadius":bool=false,"smooth":0..100=0,"feather":px=0,"contrast":0..100=0,"shiftEdge":-100..100=0,"decontaminate":bool=false,"amount":0..100=100,"output":"selection|layerMask|newLayer|newLayerWithMask"="selection","sampleAllLayers":bool=false})",
       vector_cmds::has_selection, refine_edge, std::nullopt, true},
      {"select.focusArea", "Focus Area…", kSelect,
       R"({"range":0..1=0.5,"noise":0..1=0,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
       has_doc, focus_area, std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::smartselect_cmds
