// Convert to Layers: a smart object replaced by the layers of its contents, at its placement.
#include "layer/smart_unpack.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/typed_run.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/linked.hpp"
#include "distort/transform_cmds.hpp"
#include "image/color_convert.hpp"
#include "image/image_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer/smart_filter_params.hpp"

namespace corvanthel_engine::smart_cmds::unpack {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::SmartSource;

// Swaps a smart object for the layers of its contents. The parsed parameters go to convert_run,
// which decodes the source into a separate document, brings it to the target's colour mode,
// profile and depth, embeds nested links, moves the layers through the placement and gives them
// fresh ids. All of that happens before session.edit, so a failure in any of those steps leaves
// the document as it was. The edit itself only puts the finished replacement in the smart object's
// position. unpacked decides whether that replacement is a single layer or a group.
struct UnpackArgs {
  std::optional<std::uint64_t> layer;
};
constexpr params::Field<UnpackArgs> kUnpackFields[] = {
    params::field<&UnpackArgs::layer>(filter_decls::kLayerOnly[0])};

// The case of two absent profiles is settled here, so that contents and document that both lack
// one are not converted for that reason.
bool same_profile(const corvanthel_doc::SharedBytes& a, const corvanthel_doc::SharedBytes& b) {
  if (!a && !b) return true;
  return corvanthel_doc::same_bytes(a, b);
}

// A whole-pixel translation: the linear part the identity and the offsets whole, within 1e-9.
bool whole_pixel_move(const corvanthel_geom::Affine& t) {
  const auto& m = t.m;
  // The tolerance absorbs floating-point residue: 12.0000000001 counts as whole, 12.5 does not.
  const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
  return std::abs(m[0] - 1) < 1e-9 && std::abs(m[1]) < 1e-9 && std::abs(m[2]) < 1e-9 &&
         std::abs(m[3] - 1) < 1e-9 && whole(m[4]) && whole(m[5]);
}

// The locks and mask link flags of a layer and everything inside it, in pre-order.
struct Held {
  corvanthel_doc::Locks locks;
  // Also false when the layer has no mask; restore tests for the mask before it uses the value.
  bool mask_linked = false;
  bool vector_linked = false;
};

// Releases the locks of the layer and its descendants and links their masks, keeping what they
// were in `held`.
void release(Layer& layer, std::vector<Held>& held) {
  // The layer's own entry goes in before its children's, the order in which restore reads them. A
  // group with two plain children gives three entries: group, first child, second child. The push
  // must also precede the lines below, which overwrite what it records.
  held.push_back({layer.locks, layer.mask && layer.mask->linked,
                  layer.vector_mask && layer.vector_mask->linked});
  layer.locks = {};
  if (layer.mask) layer.mask->linked = true;
  if (layer.vector_mask) layer.vector_mask->linked = true;
  if (auto* children = layer.children())
    for (Layer& child : children->mut_all()) release(child, held);
}

// Puts back what `release` kept, in the same order.
void restore(Layer& layer, const std::vector<Held>& held, std::size_t& at) {
  // `at` is shared by the whole recursion and advances one entry per layer, so the tree must keep
  // the shape it had in release. A layer added or removed in between would give the later ones
  // another layer's flags.
  const Held& h = held[at++];
  layer.locks = h.locks;
  if (layer.mask) layer.mask->linked = h.mask_linked;
  if (layer.vector_mask) layer.vector_mask->linked = h.vector_linked;
  if (auto* children = layer.children())
    for (Layer& child : children->mut_all()) restore(child, held, at);
}

// The contents' top-level layers moved where the smart object shows them: whole pixels shifted,
// anything else resampled bicubically through the placement.
Result<void> place_layers(const Document& document, const LayerContent::Smart& smart,
                          corvanthel_doc::LayerList& layers) {
  // A perspective rules out the plain shift even if the affine is a whole-pixel move, because the
  // perspective takes the affine's place below.
  if (!smart.perspective && whole_pixel_move(smart.transform)) {
    // Rounded first because the cast truncates: an offset of 6.9999999999 passes the test above
    // and would otherwise shift by 6 instead of 7.
    const auto dx = static_cast<std::int32_t>(std::round(smart.transform.m[4]));
    const auto dy = static_cast<std::int32_t>(std::round(smart.transform.m[5]));
    for (Layer& layer : layers.mut_all()) shift_layer(layer, dx, dy);
    return {};
  }
  const auto& t = smart.transform.m;
  // The affine keeps its coefficients by column, the matrix takes them by row. Scaling by 2 and
  // moving by (10, 20), stored as 2, 0, 0, 2, 10, 20, becomes the rows 2 0 10, 0 2 20 and 0 0 1.
  const corvanthel_algo::Homography h{smart.perspective.value_or(
      std::array<double, 9>{t[0], t[2], t[4], t[1], t[3], t[5], 0, 0, 1})};
  const std::optional<corvanthel_geom::Affine> affine =
      smart.perspective ? std::nullopt : std::optional(smart.transform);
  for (Layer& layer : layers.mut_all()) {
    std::vector<Held> held;
    release(layer, held);
    auto moved = transform_cmds::transform_layer(layer, std::nullopt, corvanthel_doc::Locks{}, h,
                                                 affine, corvanthel_algo::transform::Interp::Bicubic);
    std::size_t at = 0;
    // Runs before the error check, so the flags return whether or not the transform succeeded.
    restore(layer, held, at);
    if (!moved) return std::unexpected(std::move(moved.error()));
    // Takes the document that receives the layers, not the one they were decoded from.
    transform_cmds::refresh_text(document, layer);
  }
  return {};
}

Result<json::Value> convert_run(Session& session, const UnpackArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, args.layer));
  // An intent that does not parse falls back to relative colorimetric instead of failing the
  // command.
  const auto intent = corvanthel_cms::parse_intent(session.color.settings.intent)
                          .value_or(corvanthel_cms::Intent::RelativeColorimetric);
  const bool bpc = session.color.settings.bpc;
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const Document& document = *state->doc;
  const Layer* layer = document.layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind);
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  const auto source = source_bytes(document, smart->source);
  // The contents can be missing in two ways, no entry or an entry with null bytes, and both must
  // be ruled out before the dereference below.
  if (!source || !source->second)
    return std::unexpected(
        EngineError::failed("the smart object's contents are unavailable (missing linked file?)"));
  CORVANTHEL_TRY_ASSIGN(Document contents, decode_source(source->first, *source->second));

  // Colour: converted to the document's profile unless mode and profile already agree.
  if (corvanthel_color::pixel_mode(contents.mode) != corvanthel_color::pixel_mode(document.mode) ||
      !same_profile(contents.icc_profile, document.icc_profile)) {
    const auto target = color_cmds::document_profile(document);
    CORVANTHEL_TRY(color_cmds::convert_document(contents, *target, intent, bpc));
    // Tested again because a conversion that reports success need not have reached the document's
    // pixel mode.
    if (corvanthel_color::pixel_mode(contents.mode) != corvanthel_color::pixel_mode(document.mode))
      return std::unexpected(EngineError::failed(
          fmt::format("can't convert the smart object's contents to the document's {} mode",
                      corvanthel_color::name(document.mode))));
  }
  if (contents.depth != document.depth) {
    image_cmds::for_each_surface(contents.layers, true, [&](corvanthel_raster::Surface& s, bool) {
      auto format = s.format();
      // Only the sample type changes; the channel layout left by the colour step stays.
      format.sample = document.depth;
      s = s.convert(format);
    });
    contents.depth = document.depth;
  }
  // The emptiness test protects front(). A background is about to sit among the document's other
  // layers, so it becomes an ordinary, unlocked one.
  if (!contents.layers.empty() && commands::is_background(contents, contents.layers.front().id)) {
    Layer& background = contents.layers.mut_front();
    background.name = "Layer 0";
    background.locks = {};
  }
  // Must happen while `contents` exists: the linked files are in its metadata, which does not
  // travel with the layers.
  for (Layer& top : contents.layers.mut_all()) embed_nested(contents.metadata, top);
  // place_layers applies only the affine or the perspective, so a real warp has to be refused
  // before it runs.
  if (smart->warp && !smart->warp->is_identity())
    return std::unexpected(EngineError::failed(
        "a warped smart object can't be converted to layers; rasterize it instead (Layer \u203a "
        "Smart Objects \u203a Rasterize)"));
  CORVANTHEL_TRY(place_layers(document, *smart, contents.layers));

  // Fresh ids, so that no unpacked layer meets an id the document holds.
  for (Layer& top : contents.layers.mut_all()) top.reassign_ids();
  // Counted now, because the edit overwrites the layer that `smart` points into.
  const std::size_t discarded = smart->smart_filters.size();
  Layer replacement = unpacked(*layer, std::move(contents.layers));
  const bool group = replacement.is_group();
  const LayerId replacement_id = replacement.id;
  return session.edit(
      run, "Convert to Layers",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        const auto at = doc.path_of(id);
        if (!at) return std::unexpected(EngineError::no_such_layer(id));
        *doc.layer_at_mut(*at) = std::move(replacement);
        // Both forms of the replacement have a new id, so the old one no longer names a layer.
        active = replacement_id;
        return json::Value(json::Object{
            {"layer", replacement_id.value},
            {"group", group},
            {"discardedSmartFilters", json::Value(static_cast<std::uint64_t>(discarded))}});
      });
}

}  // namespace

Result<json::Value> convert_to_layers(Session& session, const json::Value& params,
                                      const RunCtx& run) {
  return params::typed_run<kUnpackFields, convert_run>(session, params, run);
}

Layer unpacked(const Layer& smart, corvanthel_doc::LayerList layers) {
  // A pass-through group would let the contents' blend modes act on the layers beneath, where the
  // smart object showed a finished picture.
  const BlendMode blend = smart.blend == BlendMode::PassThrough ? BlendMode::Normal : smart.blend;
  if (layers.size() == 1) {
    const Layer& only = layers.front();
    // What the smart object applies to its finished picture must not get lost: with a mask on it,
    // for example, the test fails and the group below keeps the mask.
    const bool stands_in =
        !smart.mask && !smart.vector_mask && (!smart.effects.enabled || smart.effects.items.empty()) &&
        smart.fill_opacity >= 1 && smart.blend_if.is_default() && only.blend_if.is_default() &&
        smart.excluded_channels == 0 && only.excluded_channels == 0 &&
        (only.blend == BlendMode::Normal || only.blend == BlendMode::PassThrough) && !only.clipped;
    if (stands_in) {
      // The copy keeps the contents layer's id, which convert_run has already renewed.
      Layer out = only;
      out.name = smart.name;
      out.visible = only.visible && smart.visible;
      // Opacities multiply: 0.5 outside and 0.8 inside give 0.4.
      out.opacity = smart.opacity * only.opacity;
      out.blend = blend;
      out.locks = smart.locks;
      out.clipped = smart.clipped;
      out.label = smart.label;
      out.link_group = smart.link_group;
      return out;
    }
  }
  // Starting from a copy carries over the mask, effects, opacity and clipping, which now apply to
  // the group as a whole.
  Layer out = smart;
  out.id = LayerId{corvanthel_doc::next_id()};
  out.psd_id.reset();
  out.blend = blend;
  LayerContent::Group group;
  group.children = std::move(layers);
  group.expanded = true;
  out.content = LayerContent{std::move(group)};
  detach_psd(out);
  return out;
}

void embed_nested(const corvanthel_doc::Metadata& metadata, Layer& layer) {
  if (auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind)) {
    const auto* linked = std::get_if<SmartSource::Linked>(&smart->source.kind);
    if (linked == nullptr) return;
    auto kept = corvanthel_io::linked::find_linked_file(metadata, linked->path);
    // With no kept file under this path, the source stays linked.
    if (!kept) return;
    // Replaces the value that `linked` points into, so `linked` must not be used after this.
    smart->source.kind = SmartSource::Embedded{
        std::move(kept->name),
        std::make_shared<const std::vector<std::uint8_t>>(std::move(kept->data))};
    detach_psd(layer);
    return;
  }
  if (auto* children = layer.children())
    for (Layer& child : children->mut_all()) embed_nested(metadata, child);
}

}  // namespace corvanthel_engine::smart_cmds::unpack
