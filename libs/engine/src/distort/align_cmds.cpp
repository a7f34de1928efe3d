// Auto-Blend Layers: one mask per selected pixel layer, from seams between overlapping images or
// from the sharpest layer of a focus stack, and the blended result as a new layer above them.
#include "distort/align_cmds.hpp"

#include <algorithm>

#include "core/typed_run.hpp"
#include "corvanthel_algo/pyramid.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/photo_cmds.hpp"

namespace corvanthel_engine::align_cmds {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr std::string_view kBlend = "edit.autoBlendLayers";

// The selected layers of a document that hold pixels, in document order (bottom first).
std::vector<LayerId> selected_pixel_layers(const DocState& state) {
  std::vector<LayerId> out;
  for (const LayerId id : state.selected_layer_ids()) {
    const Layer* layer = state.doc->layer(id);
    if (layer != nullptr && std::holds_alternative<Surface>(layer->content.kind)) out.push_back(id);
  }
  return out;
}

// The pyramid depth of a stack blend over a region whose shorter side is m.
std::size_t stack_levels(std::size_t m) {
  std::size_t levels = 1;
  if (m < 9) return levels;
  while (true) {
    ++levels;
    if (m < 18) break;
    m /= 2;
    if (levels == 10) break;
  }
  return levels;
}

constexpr std::string_view kBlendMethods[] = {"panorama", "stack"};
constexpr params::Decl kBlendDecls[] = {params::choice("method", kBlendMethods),
                                        params::flag("seamlessTones", true)};

struct BlendArgs {
  std::optional<std::string_view> method;
  bool seamless = true;
};
constexpr params::Field<BlendArgs> kBlendFields[] = {
    params::field<&BlendArgs::method>(kBlendDecls[0]),
    params::field<&BlendArgs::seamless>(kBlendDecls[1]),
};

Result<json::Value> auto_blend(Session& session, const BlendArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  const std::vector<LayerId> ids = state ? selected_pixel_layers(*state) : std::vector<LayerId>{};
  if (ids.size() < 2)
    return std::unexpected(EngineError::invalid_params(std::string(kBlend), "select two or more pixel layers"));
  const std::string_view method = args.method.value_or("panorama");
  if (method != "panorama" && method != "stack")
    return std::unexpected(EngineError::invalid_params(std::string(kBlend), "`method` must be panorama|stack"));
  const bool stack = method == "stack";
  const std::shared_ptr<const Document> doc = state->doc;

  std::vector<const Surface*> surfaces;
  Rect region{0, 0, 0, 0};
  for (const LayerId id : ids) {
    const Layer* layer = doc->layer(id);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    const Surface& s = std::get<Surface>(layer->content.kind);
    surfaces.push_back(&s);
    region = region.union_(s.content_bounds());
  }
  region = region.intersect(Rect{0, 0, static_cast<std::int32_t>(doc->size.width), static_cast<std::int32_t>(doc->size.height)});
  if (region.is_empty()) return std::unexpected(EngineError::failed("the selected layers are empty"));
  const PixelFormat format = surfaces[0]->format();
  for (const Surface* s : surfaces)
    if (s->format() != format) return std::unexpected(EngineError::failed("the layers have different pixel formats"));
  const auto w = static_cast<std::size_t>(region.width()), h = static_cast<std::size_t>(region.height());
  const std::size_t spp = format.samples_per_pixel();

  std::vector<std::vector<float>> masks;
  std::optional<std::vector<float>> blended;
  if (stack) {
    std::vector<std::vector<float>> values, lums, alphas;
    for (const Surface* s : surfaces) {
      std::vector<float> v = s->read_region(region);
      std::vector<float> lum(w * h), alpha(w * h);
      for (std::size_t p = 0; p < w * h; ++p) {
        const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(v).subspan(p * spp, spp));
        lum[p] = 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
        alpha[p] = rgba[3];
      }
      values.push_back(std::move(v));
      lums.push_back(std::move(lum));
      alphas.push_back(std::move(alpha));
    }
    masks = corvanthel_algo::pyramid::stack_weights(w, h, lums, alphas);
    if (args.seamless)
      blended = corvanthel_algo::pyramid::blend(w, h, spp, values, masks, stack_levels(std::min(w, h)));
  } else {
    // Seam blending works on images with alpha; layers without it are given one for the cut.
    const PixelFormat with_alpha{format.mode, format.sample, true};
    std::vector<Surface> copies;
    for (const Surface* s : surfaces) copies.push_back(format.alpha ? *s : s->convert(with_alpha));
    const std::vector<std::size_t> order = photo_cmds::seam_order(copies, 0);
    const photo_cmds::Blended result = photo_cmds::seam_blend(copies, region, order, args.seamless, false, std::nullopt);
    for (const auto& [pixels, mask] : result.layers) {
      const std::vector<float> m = mask.read_region(region);
      const std::size_t step = mask.format().samples_per_pixel();
      std::vector<float> first(w * h);
      for (std::size_t p = 0; p < w * h; ++p) first[p] = m[p * step];
      masks.push_back(std::move(first));
    }
    if (args.seamless)
      blended = format.alpha ? result.composite.read_region(region) : result.composite.convert(format).read_region(region);
  }

  auto edited = session.edit(run, "Auto-Blend Layers", [&](Document& d, std::optional<LayerId>& active) -> Result<json::Value> {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Layer* layer = d.layer_mut(ids[i]);
      if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(ids[i]));
      corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::hide_all();
      mask.surface.write_region(region, masks[i]);
      mask.surface.prune();
      layer->mask = std::move(mask);
    }
    if (!blended) return json::Value();
    Surface surface(format);
    surface.write_region(region, *blended);
    surface.prune();
    const LayerId id = d.insert_above(ids.back(), Layer(d.next_layer_name("Blended"),
                                                        corvanthel_doc::LayerContent::raster(std::move(surface))));
    active = id;
    return json::Value(id.value);
  });
  if (!edited) return std::unexpected(std::move(edited.error()));
  json::Array layers;
  for (const LayerId id : ids) layers.emplace_back(id.value);
  return json::Value(json::Object{{"blended", std::move(*edited)},
                                  {"layers", json::Value(std::move(layers))},
                                  {"method", json::Value(method)}});
}

constexpr std::string_view kEditMenu[] = {"Edit"};

}  // namespace

std::optional<std::string> two_layers(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  if (selected_pixel_layers(*state).size() < 2) return "select two or more pixel layers in the Layers panel";
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  return {{kBlend, "Auto-Blend Layers\u2026", kEditMenu, kDeclared, two_layers, params::typed_run<kBlendFields, auto_blend>,
           std::nullopt, true, kBlendDecls}};
}

}  // namespace corvanthel_engine::align_cmds
