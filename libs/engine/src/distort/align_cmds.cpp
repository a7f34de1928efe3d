// Auto-Blend Layers: one mask per selected pixel layer, from seams between overlapping images or
// from the sharpest layer of a focus stack, and the blended result as a new layer above them.
#include "distort/align_cmds.hpp"

#include <algorithm>

#include <fmt/format.h>
#include "core/typed_run.hpp"

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/pyramid.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/photo_cmds.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::align_cmds {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace pano = corvanthel_algo::panorama;

constexpr std::string_view kBlend = "edit.autoBlendLayers";

// The selected layers of a document that hold pixels, in document order (bottom first).
std::vector<LayerId> selected_pixel_layers(const DocState& state) {
  // A null layer and one of another kind are skipped alike, so callers can count the result to
  // learn whether enough pixel layers are selected. Both commands and two_layers use this list.
  std::vector<LayerId> out;
  for (const LayerId id : state.selected_layer_ids()) {
    const Layer* layer = state.doc->layer(id);
    if (layer != nullptr && std::holds_alternative<Surface>(layer->content.kind)) out.push_back(id);
  }
  return out;
}

constexpr std::string_view kBlendMethods[] = {"panorama", "stack"};
constexpr params::Decl kBlendDecls[] = {params::choice("method", kBlendMethods),
                                        params::flag("seamlessTones", true)};

// An absent method stays empty here, and auto_blend turns it into "panorama". The default of
// seamless has to agree with the flag's declared default.
struct BlendArgs {
  std::optional<std::string_view> method;
  bool seamless = true;
};
// Fields are tied to declarations by index, so reordering kBlendDecls means changing these indices
// too.
constexpr params::Field<BlendArgs> kBlendFields[] = {
    params::field<&BlendArgs::method>(kBlendDecls[0]),
    params::field<&BlendArgs::seamless>(kBlendDecls[1]),
};

// Works in two stages: masks and blended pixels are computed from the current document, and then
// one session edit writes them. Failed checks on the selection, method, region or formats return
// before the edit starts. Both methods leave one mask per entry of ids, and blended pixels when
// seamless is set.
Result<json::Value> auto_blend(Session& session, const BlendArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  const std::vector<LayerId> ids = state ? selected_pixel_layers(*state) : std::vector<LayerId>{};
  // With no active document ids is empty, so this test also protects the use of state further
  // down.
  if (ids.size() < 2)
    return std::unexpected(
        EngineError::invalid_params(std::string(kBlend), "select two or more pixel layers"));
  const std::string_view method = args.method.value_or("panorama");
  if (method != "panorama" && method != "stack")
    return std::unexpected(
        EngineError::invalid_params(std::string(kBlend), "`method` must be panorama|stack"));
  const bool stack = method == "stack";
  // Holds the document for the whole run, because the raw Surface pointers gathered below point
  // into it.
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
  // Work is limited to the canvas: content beyond its edges takes no part in the masks or the
  // blend.
  region = region.intersect(Rect{0, 0, static_cast<std::int32_t>(doc->size.width),
                                 static_cast<std::int32_t>(doc->size.height)});
  if (region.is_empty())
    return std::unexpected(EngineError::failed("the selected layers are empty"));
  const PixelFormat format = surfaces[0]->format();
  // One format is required because a single sample count, spp, lays out all the pixel buffers, and
  // the new layer is created in that format.
  for (const Surface* s : surfaces)
    if (s->format() != format)
      return std::unexpected(EngineError::failed("the layers have different pixel formats"));
  const auto w = static_cast<std::size_t>(region.width()),
             h = static_cast<std::size_t>(region.height());
  const std::size_t spp = format.samples_per_pixel();

  std::vector<std::vector<float>> masks;
  std::optional<std::vector<float>> blended;
  if (stack) {
    // Three parallel lists, one entry per layer in the order of ids: the raw samples for the
    // blend, and brightness and alpha for choosing the weights.
    std::vector<std::vector<float>> values, lums, alphas;
    for (const Surface* s : surfaces) {
      std::vector<float> v = s->read_region(region);
      std::vector<float> lum(w * h), alpha(w * h);
      for (std::size_t p = 0; p < w * h; ++p) {
        const auto rgba =
            corvanthel_raster::to_rgba(format, std::span<const float>(v).subspan(p * spp, spp));
        // The three weights add up to 1, so a grey pixel keeps its value: 0.5 in all three
        // channels gives 0.5.
        lum[p] = 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
        alpha[p] = rgba[3];
      }
      values.push_back(std::move(v));
      lums.push_back(std::move(lum));
      alphas.push_back(std::move(alpha));
    }
    masks = corvanthel_algo::pyramid::stack_weights(w, h, lums, alphas);
    // Without seamless tones blended stays empty, and the command sets masks without adding a
    // layer.
    if (args.seamless)
      blended =
          corvanthel_algo::pyramid::blend(w, h, spp, values, masks, stack_levels(std::min(w, h)));
  } else {
    // Seam blending works on images with alpha; layers without it are given one for the cut.
    const PixelFormat with_alpha{format.mode, format.sample, true};
    std::vector<Surface> copies;
    for (const Surface* s : surfaces) copies.push_back(format.alpha ? *s : s->convert(with_alpha));
    const std::vector<std::size_t> order = photo_cmds::seam_order(copies, 0);
    const photo_cmds::Blended result =
        photo_cmds::seam_blend(copies, region, order, args.seamless, false, std::nullopt);
    // masks[i] is later written to the layer ids[i], so these entries have to come in the order of
    // copies, not in the order in which the seams were laid.
    for (const auto& [pixels, mask] : result.layers) {
      const std::vector<float> m = mask.read_region(region);
      const std::size_t step = mask.format().samples_per_pixel();
      std::vector<float> first(w * h);
      // Takes the first sample of each mask pixel, as the stack branch also leaves one value per
      // pixel. With two samples per pixel, pixel 3 is read from index 6.
      for (std::size_t p = 0; p < w * h; ++p) first[p] = m[p * step];
      masks.push_back(std::move(first));
    }
    // The composite was made from images with alpha. For layers without it, it is converted back,
    // so that its samples fit the Surface(format) it is written into.
    if (args.seamless)
      blended = format.alpha ? result.composite.read_region(region)
                             : result.composite.convert(format).read_region(region);
  }

  auto edited = session.edit(
      run, "Auto-Blend Layers",
      [&](Document& d, std::optional<LayerId>& active) -> Result<json::Value> {
        for (std::size_t i = 0; i < ids.size(); ++i) {
          Layer* layer = d.layer_mut(ids[i]);
          if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(ids[i]));
          // Starts from a mask that hides everything and fills in the region, so parts of the
          // layer outside the region end up hidden. A mask the layer already had is replaced, not
          // combined.
          corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::hide_all();
          mask.surface.write_region(region, masks[i]);
          mask.surface.prune();
          layer->mask = std::move(mask);
        }
        // Null here becomes the "blended" value of the result and tells the caller that no layer
        // was made.
        if (!blended) return json::Value();
        Surface surface(format);
        surface.write_region(region, *blended);
        surface.prune();
        // ids runs from bottom to top, so its last entry is the topmost blended layer and the
        // result lands above them all. It then becomes the active layer.
        const LayerId id = d.insert_above(
            ids.back(), Layer(d.next_layer_name("Blended"),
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

// ---- Auto-Align Layers ----

constexpr std::string_view kAlign = "edit.autoAlignLayers";
constexpr std::string_view kInterpolations[] = {"bicubic", "bilinear", "nearest"};
constexpr params::Decl kAlignDecls[] = {
    params::choice("projection", pano::kLayoutNames),
    params::typed("reference", "layer id").opt().otherwise("bottom selected layer"),
    params::flag("geometricCorrection", false), params::choice("interpolation", kInterpolations)};

// Values left out are settled in auto_align: the Auto layout, the bottom selected layer as
// reference, and bicubic interpolation.
struct AlignArgs {
  std::optional<std::string_view> projection;
  std::optional<std::uint64_t> reference;
  bool geometric_correction = false;
  std::optional<std::string_view> interpolation;
};
// The indices follow the order of kAlignDecls and must change with it.
constexpr params::Field<AlignArgs> kAlignFields[] = {
    params::field<&AlignArgs::projection>(kAlignDecls[0]),
    params::field<&AlignArgs::reference>(kAlignDecls[1]),
    params::field<&AlignArgs::geometric_correction>(kAlignDecls[2]),
    params::field<&AlignArgs::interpolation>(kAlignDecls[3]),
};

EngineError align_bad(std::string message) {
  return EngineError::invalid_params(std::string(kAlign), std::move(message));
}

// A warped layer mask laid over the mask's own default, in the mask's format (the warp leaves
// alpha where the mask's content went).
Surface warped_mask(const Surface& mask, const pano::Placement& placement) {
  const Rect bounds = mask.content_bounds();
  // A mask without content is its default everywhere, and moving it would change nothing.
  if (bounds.is_empty()) return mask;
  const Surface warped = photo_cmds::warp_placed(mask, bounds, placement, 1, 0.0, 0.0);
  const std::vector<float> base = mask.default_pixel();
  Surface out = Surface::with_default(mask.format(), base);
  // If the warp leaves no content, the mask is just its default value.
  const Rect area = warped.content_bounds();
  if (area.is_empty()) return out;
  const std::vector<float> v = warped.read_region(area);
  const std::size_t step = warped.format().samples_per_pixel(),
                    channels = mask.format().samples_per_pixel();
  std::vector<float> values(static_cast<std::size_t>(area.width() * area.height()) * channels);
  for (std::size_t p = 0; p < values.size() / channels; ++p) {
    // Alpha is the last sample of a warped pixel. It tells how much of the old mask landed there,
    // and the default fills the rest: a default of 1, a warped value of 0 and an alpha of 0.25
    // give 0.25 * 0 + 0.75 * 1 = 0.75. Without this mix, the edges and the area the mask moved
    // away from would not return to the default.
    const float a = v[p * step + step - 1];
    for (std::size_t c = 0; c < channels; ++c)
      values[p * channels + c] = a * v[p * step + c] + (1.0f - a) * base[c];
  }
  out.write_region(area, values);
  out.prune();
  return out;
}

// Registers the layers against each other, prepares all the warped pixels and masks from the
// unchanged document, and then swaps them in with one edit. Images, placements, matches and
// changes all refer to layers by their position in ids, so that list must keep its order
// throughout.
Result<json::Value> auto_align(Session& session, const AlignArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  const std::vector<LayerId> ids = state ? selected_pixel_layers(*state) : std::vector<LayerId>{};
  if (ids.size() < 2) return std::unexpected(align_bad("select two or more pixel layers"));
  pano::Layout layout = pano::Layout::Auto;
  if (args.projection) {
    const auto parsed = pano::parse_layout(*args.projection);
    if (!parsed)
      return std::unexpected(align_bad(fmt::format(
          "unknown projection `{}` (auto|perspective|cylindrical|spherical|collage|reposition)",
          *args.projection)));
    layout = *parsed;
  }
  // A position in ids, not a layer id; 0 is the bottom selected layer. The id the caller gives is
  // looked up below, and one outside the selection is refused.
  std::size_t reference = 0;
  if (args.reference) {
    const auto at = std::find(ids.begin(), ids.end(), LayerId{*args.reference});
    if (at == ids.end())
      return std::unexpected(
          align_bad(fmt::format("reference {} is not a selected pixel layer", *args.reference)));
    reference = static_cast<std::size_t>(at - ids.begin());
  }
  const std::shared_ptr<const Document> doc = state->doc;
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc->size.width),
                    static_cast<std::int32_t>(doc->size.height)};
  std::vector<photo_cmds::RegisterImage> images;
  for (const LayerId id : ids) {
    const Layer* layer = doc->layer(id);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    images.push_back(
        {std::make_shared<const Surface>(std::get<Surface>(layer->content.kind)), canvas});
  }
  // Stays empty when the document has no EXIF data, and registration then runs without a known
  // focal length.
  std::optional<double> focal;
  if (doc->metadata.exif)
    focal = corvanthel_algo::exif::read(*doc->metadata.exif).focal_length_35mm;
  const auto alignment =
      photo_cmds::register_(images, layout, reference, args.geometric_correction, focal);
  // Shared by two outcomes: registration fails altogether, or it leaves no layer to change.
  const EngineError no_match =
      EngineError::failed("Auto-Align couldn't find enough matching detail between the layers");
  if (!alignment) return std::unexpected(no_match);
  const auto interp =
      corvanthel_algo::transform::parse_interp(args.interpolation.value_or("bicubic"));
  const std::uint32_t interpolation = static_cast<std::uint32_t>(interp);

  // Each link counts for both of its layers: links 0-1 with 40 inliers and 1-2 with 25 give 40, 65
  // and 25.
  std::vector<std::uint64_t> matches(ids.size(), 0);
  for (const pano::Link& link : alignment->links) {
    if (link.a < matches.size()) matches[link.a] += link.inliers;
    if (link.b < matches.size()) matches[link.b] += link.inliers;
  }
  // In these layouts the reference stays where it is and the others move to it. In any other
  // layout it is warped like the rest. The test uses the layout that registration returned, since
  // the request may have been Auto.
  const bool keeps_reference = alignment->layout == pano::Layout::Perspective ||
                               alignment->layout == pano::Layout::Collage ||
                               alignment->layout == pano::Layout::Reposition;
  // A prepared replacement for one layer. index is its position in ids, and mask stays empty for a
  // layer without one.
  struct NewContent {
    std::size_t index;
    Surface pixels;
    std::optional<Surface> mask;
  };
  std::vector<NewContent> changes;
  json::Array failed;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A missing entry at the end of placements counts the same as an empty one: the layer is
    // listed under "failed" and left untouched.
    const auto& placement =
        i < alignment->placements.size() ? alignment->placements[i] : std::nullopt;
    if (!placement) {
      failed.emplace_back(ids[i].value);
      continue;
    }
    // A reference that stays put appears in neither "aligned" nor "failed"; the caller finds it
    // under "reference".
    if (i == reference && keeps_reference) continue;
    // No null check is needed: doc is the same constant document in which every id was found
    // above.
    const Layer* layer = doc->layer(ids[i]);
    const Surface& surface = std::get<Surface>(layer->content.kind);
    const Rect bounds = surface.content_bounds();
    // A layer without content keeps its empty surface, as there are no bounds to warp.
    NewContent change{i,
                      bounds.is_empty() ? surface
                                        : photo_cmds::warp_placed(surface, bounds, *placement,
                                                                  interpolation, 0, 0),
                      std::nullopt};
    // The mask takes the same placement as the pixels, so it keeps covering the same part of the
    // picture.
    if (layer->mask) change.mask = warped_mask(layer->mask->surface, *placement);
    changes.push_back(std::move(change));
  }
  // Also reached when just a fixed reference was placed, as with two layers of which the other
  // failed. Returning here avoids an edit that changes nothing.
  if (changes.empty()) return std::unexpected(no_match);

  auto edited = session.edit(
      run, "Auto-Align Layers", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
        for (NewContent& change : changes) {
          Layer* layer = d.layer_mut(ids[change.index]);
          if (layer == nullptr || !std::holds_alternative<Surface>(layer->content.kind))
            return std::unexpected(EngineError::no_such_layer(ids[change.index]));
          // changes is read again after the edit to build the result, so the surfaces are copied
          // out of it and its entries stay intact.
          layer->content.kind = change.pixels;
          if (layer->mask && change.mask) layer->mask->surface = *change.mask;
        }
        return json::Value();
      });
  if (!edited) return std::unexpected(std::move(edited.error()));

  // The enum value serves as the index, so kLayoutNames must list the names in the order of
  // pano::Layout.
  const std::string_view layout_name =
      pano::kLayoutNames[static_cast<std::size_t>(alignment->layout)];
  json::Array aligned;
  for (const NewContent& change : changes) {
    // Entries of changes were made just for layers with a placement, so the optional holds a
    // value.
    const pano::Placement& placement = *alignment->placements[change.index];
    json::Value matrix;
    // One 3x3 matrix can describe a planar placement without the k1 term. For the others "matrix"
    // stays null.
    if (placement.projection == pano::Projection::Planar && placement.k1 == 0.0) {
      // The placement's matrix expects coordinates measured from its centre, so the shift is
      // folded in to make the reported matrix take plain ones. With the centre at (200, 100), the
      // point (0, 0) first becomes (-200, -100).
      const corvanthel_algo::Homography to_centre{
          {1, 0, -placement.center.x, 0, 1, -placement.center.y, 0, 0, 1}};
      const auto m = corvanthel_algo::Homography::mul(placement.matrix, to_centre);
      json::Array numbers;
      for (double v : m.h) numbers.push_back(file_cmds::finite_or_null(v));
      matrix = json::Value(std::move(numbers));
    }
    aligned.push_back(json::Value(json::Object{{"layer", json::Value(ids[change.index].value)},
                                               {"matches", json::Value(matches[change.index])},
                                               {"matrix", std::move(matrix)},
                                               {"model", json::Value(layout_name)}}));
  }
  return json::Value(json::Object{{"aligned", json::Value(std::move(aligned))},
                                  {"failed", json::Value(std::move(failed))},
                                  {"focal", file_cmds::finite_or_null(alignment->focal)},
                                  {"layout", json::Value(layout_name)},
                                  {"reference", json::Value(ids[reference].value)},
                                  {"rms", file_cmds::finite_or_null(alignment->rms)}});
}

constexpr std::string_view kEditMenu[] = {"Edit"};

}  // namespace

// Counts one level, plus one for each size from the halving of m that is still at least 9, up to
// 10 in all. For m = 100 the sizes 100, 50, 25 and 12 give 5 levels; 8 or less, zero included,
// gives 1.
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

// Returns the reason the commands can't run, or nothing when they can. The run functions repeat
// the layer count themselves, so they don't depend on this having been asked first.
std::optional<std::string> two_layers(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  if (selected_pixel_layers(*state).size() < 2)
    return "select two or more pixel layers in the Layers panel";
  return std::nullopt;
}

// Each entry names its declarations and, through typed_run, the fields bound to them. The two must
// belong to the same command, or parameters would be read by other declarations than those listed.
std::vector<CommandSpec> specs() {
  return {{kAlign, "Auto-Align Layers\u2026", kEditMenu, kDeclared, two_layers,
           params::typed_run<kAlignFields, auto_align>, std::nullopt, true, kAlignDecls},
          {kBlend, "Auto-Blend Layers\u2026", kEditMenu, kDeclared, two_layers,
           params::typed_run<kBlendFields, auto_blend>, std::nullopt, true, kBlendDecls}};
}

}  // namespace corvanthel_engine::align_cmds
