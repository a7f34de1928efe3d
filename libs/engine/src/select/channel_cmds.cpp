/*
 * Turns channel references in command parameters into typed values, keeps a document's channel
 * view consistent, and redirects edits to the channel that view targets. A view change goes
 * through target(), which sets target and visibility together, repairs them with fix_view and then
 * advances the revision. For an edit, inject_target turns an alpha, quick mask or layer mask
 * target into a parameter, and target_surface resolves the result to a surface inside the
 * document. A single colour channel takes another path: the edit runs on whole pixels,
 * color_restriction reports the channel, and restrict_to_color puts the other components back. The
 * view state lives in DocState::channel_view and is shared by both halves.
 */
#include "select/channel_cmds.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/common_params.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_params.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::ColorMode;

// Ids matched exactly; the two prefix families are tested in routed(). The array size has to
// follow the list: with too few entries the rest would be empty strings, and an empty id would
// then count as routed.
constexpr std::array<std::string_view, 22> kRouted = {"edit.fill",
                                                      "edit.fillForeground",
                                                      "edit.fillBackground",
                                                      "edit.fillForegroundPreserve",
                                                      "edit.fillBackgroundPreserve",
                                                      "image.applyImage",
                                                      "plugin.run",
                                                      "paint.stroke",
                                                      "paint.pencil",
                                                      "paint.bucket",
                                                      "paint.gradient",
                                                      "paint.mixerBrush",
                                                      "paint.cloneStamp",
                                                      "paint.spotHealing",
                                                      "paint.healingBrush",
                                                      "paint.historyBrush",
                                                      "paint.dodge",
                                                      "paint.burn",
                                                      "paint.sponge",
                                                      "paint.blur",
                                                      "paint.sharpen",
                                                      "paint.smudge"};

// Folds only A to Z, independent of locale, so the bytes of non-ASCII UTF-8 text pass through
// unchanged.
std::string channel_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A non-negative integer member, whichever way the number is stored.
std::optional<std::uint64_t> whole(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Int && v->as_int() >= 0)
    return static_cast<std::uint64_t>(v->as_int());
  return std::nullopt;
}

bool uses_gray_names(ColorMode mode) {
  return mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone;
}

}  // namespace

// ---- names and the parameter vocabulary ----

std::size_t color_count(const Document& doc) {
  switch (doc.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// The number of names per mode has to equal color_count, because parse_ref uses a name's position
// as the colour channel index. The views refer to string literals, so they outlive the call.
std::pair<std::string_view, std::vector<std::string_view>> display_names(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {"Gray", {"Gray"}};
    case ColorMode::Cmyk: return {"CMYK", {"Cyan", "Magenta", "Yellow", "Black"}};
    case ColorMode::Lab: return {"Lab", {"Lightness", "a", "b"}};
    default: return {"RGB", {"Red", "Green", "Blue"}};
  }
}

// Text is tried in a fixed order: reserved words, then the mode's own names, then alpha channel
// names. An alpha channel named "Red" in an RGB document is therefore reachable only by its index.
std::optional<ChannelRef> parse_ref(const json::Value& value, const Document& doc) {
  using K = ChannelRef::Kind;
  if (value.is_number()) {
    if (auto n = whole(&value)) return ChannelRef{K::Alpha, *n};
    return std::nullopt;
  }
  if (value.is_object()) {
    // "color" wins when both members hold usable numbers: {"color": 1, "alpha": 2} gives Color 1.
    // If "color" is missing or unusable, "alpha" is still tried.
    if (auto n = whole(params::value_of(value, decls::kRefColor))) return ChannelRef{K::Color, *n};
    if (auto n = whole(params::value_of(value, decls::kRefAlpha))) return ChannelRef{K::Alpha, *n};
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.as_string();
  const std::string word = channel_ascii_lower(text);
  if (word == "merged" || word == "composite") return ChannelRef{K::Composite, 0};
  if (word == "quickmask" || word == "quick mask") return ChannelRef{K::QuickMask, 0};
  if (word == "selection") return ChannelRef{K::Selection, 0};
  if (word == "transparency") return ChannelRef{K::Transparency, 0};
  if (word == "mask" || word == "layermask") return ChannelRef{K::LayerMask, 0};
  if (word == "vectormask" || word == "vector mask") return ChannelRef{K::VectorMask, 0};
  const auto [composite, names] = display_names(doc.mode);
  if (word == channel_ascii_lower(composite)) return ChannelRef{K::Composite, 0};
  // In a Lab document "B" folds to "b" and gives Color 2. In the one-channel modes the name gives
  // Composite instead, since fix_view does not keep a Color target where there is only one colour.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (word == channel_ascii_lower(names[i]))
      return uses_gray_names(doc.mode) ? ChannelRef{K::Composite, 0} : ChannelRef{K::Color, i};
  // Compares the unfolded text, so case matters here, and the first of several channels with the
  // same name wins.
  for (std::size_t i = 0; i < doc.channels.size(); ++i)
    if (doc.channels[i].name == text) return ChannelRef{K::Alpha, i};
  return std::nullopt;
}

// The words are case-sensitive, unlike those of parse_ref. An unknown value falls back to Pixels
// without an error, and a channel index is passed on unchecked; target_surface tests its range.
ParamTarget target_of(const json::Value& params) {
  const json::Value* t = params::value_of(params, params::common::kTarget);
  if (!t) return {};
  if (t->is_string()) {
    if (t->as_string() == "mask") return {ParamTarget::Kind::Mask, 0};
    if (t->as_string() == "quickMask") return {ParamTarget::Kind::QuickMask, 0};
    return {};
  }
  if (auto n = whole(params::value_of(*t, decls::kTargetChannel)))
    return {ParamTarget::Kind::Channel, *n};
  return {};
}

std::optional<corvanthel_doc::ColorIndicates> indicates_param(const json::Value* value) {
  using corvanthel_doc::ColorIndicates;
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& t = value->as_string();
  if (t == "masked" || t == "maskedAreas") return ColorIndicates::MaskedAreas;
  if (t == "selected" || t == "selectedAreas") return ColorIndicates::SelectedAreas;
  return std::nullopt;
}

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

}  // namespace corvanthel_engine::channel_cmds

// ---- the view ----

namespace corvanthel_engine::channel_cmds {

// The flags are stored inverted, so a colour without an entry counts as visible. Hiding index 2 on
// an empty list gives {false, false, true}: colours 0 and 1 stay shown.
void ChannelView::set_color_visible(std::size_t index, bool visible) {
  if (index >= hidden_colors.size()) hidden_colors.resize(index + 1, false);
  hidden_colors[index] = !visible;
}

// Here a missing entry means hidden, the opposite of the colour list, so the entries added by
// growing the list show nothing new.
void ChannelView::set_alpha_visible(std::size_t index, bool visible) {
  if (index >= visible_alphas.size()) visible_alphas.resize(index + 1, false);
  visible_alphas[index] = visible;
}

// True when the canvas shows all colours and nothing besides them: no alpha channel, no visible
// quick mask and no layer mask. The loops tolerate lists shorter or longer than the document's
// channels.
bool ChannelView::is_plain(const Document& doc) const {
  for (std::size_t i = 0; i < color_count(doc); ++i)
    if (i < hidden_colors.size() && hidden_colors[i]) return false;
  for (std::size_t i = 0; i < doc.channels.size() && i < visible_alphas.size(); ++i)
    if (visible_alphas[i]) return false;
  if (doc.quick_mask && !quick_mask_hidden) return false;
  return !shown_layer_mask(doc).has_value();
}

// The pointer refers into `doc` and is valid only while that layer keeps its mask. Whether the
// layer is the active one is not tested here; fix_view enforces that.
std::optional<std::pair<const corvanthel_doc::LayerMask*, MaskViewMode>>
ChannelView::shown_layer_mask(const Document& doc) const {
  if (!mask_view) return std::nullopt;
  const corvanthel_doc::Layer* layer = doc.layer(mask_view->first);
  if (!layer || !layer->mask) return std::nullopt;
  return std::make_pair(&*layer->mask, mask_view->second);
}

void fix_view(DocState& state) {
  ChannelView& v = state.channel_view;
  const Document& doc = *state.doc;
  const std::size_t colors = color_count(doc);
  // Both lists are cut before visibility is judged, otherwise a stale flag could pass for a shown
  // channel. Going from four colours to three with {true, true, true, false}, the last entry would
  // hide the fact that every remaining colour is hidden.
  if (v.visible_alphas.size() > doc.channels.size()) v.visible_alphas.resize(doc.channels.size());
  if (v.hidden_colors.size() > colors) v.hidden_colors.resize(colors);
  ViewTarget& t = v.target;
  // With a single colour channel, targeting it is the same as targeting the composite, so only the
  // composite form is kept.
  if (t.kind == ViewTarget::Kind::Color && (colors == 1 || t.index >= colors)) t = ViewTarget{};
  if (t.kind == ViewTarget::Kind::Alpha && t.index >= doc.channels.size()) t = ViewTarget{};
  // A list shorter than the colour count also means something is shown, because colours without an
  // entry are visible.
  const bool color_shown =
      std::any_of(v.hidden_colors.begin(), v.hidden_colors.end(), [](bool h) { return !h; }) ||
      v.hidden_colors.size() < colors;
  const bool alpha_shown =
      std::any_of(v.visible_alphas.begin(), v.visible_alphas.end(), [](bool s) { return s; });
  if (!color_shown && !alpha_shown) v.hidden_colors.clear();
  if (v.mask_view) {
    const corvanthel_doc::Layer* layer = doc.layer(v.mask_view->first);
    if (state.active_layer() != v.mask_view->first || !layer || !layer->mask) v.mask_view.reset();
  }
}

void view_changed(DocState& state) {
  // Must be read before the revision moves. With revision and saved revision both 7, both become
  // 8; with 7 and 5 they become 8 and 5, so the unsaved state survives.
  const bool clean = state.saved_revision == state.revision;
  state.revision += 1;
  if (clean) state.saved_revision = state.revision;
  state.dirty_rect = Rect{};
}

void target(Session& session, const ChannelRef& ref) {
  DocState* d = session.active_doc();
  if (!d) return;
  ChannelView& v = d->channel_view;
  const std::size_t colors = color_count(*d->doc);
  // Clamped, not truncated: 4294967296 would otherwise wrap to 0 and target the first channel. The
  // clamped value is out of range, so fix_view falls back to the composite.
  const auto index = static_cast<std::uint32_t>(std::min<std::uint64_t>(ref.index, UINT32_MAX));
  switch (ref.kind) {
    case ChannelRef::Kind::Alpha:
      v.target = {ViewTarget::Kind::Alpha, index};
      // Hides all colours and shows just the one alpha channel. If the index does not exist,
      // nothing is left visible, and fix_view brings the colours back.
      v.hidden_colors.assign(colors, true);
      v.visible_alphas.assign(d->doc->channels.size(), false);
      if (ref.index < v.visible_alphas.size()) v.visible_alphas[ref.index] = true;
      break;
    case ChannelRef::Kind::Color:
      v.target = {ViewTarget::Kind::Color, index};
      v.hidden_colors.assign(colors, true);
      if (ref.index < colors) v.hidden_colors[ref.index] = false;
      v.visible_alphas.clear();
      break;
    // The remaining kinds all select the composite and show every colour. Alpha visibility is left
    // as it was, unlike in the other two cases.
    default:
      v.target = {};
      v.hidden_colors.clear();
      break;
  }
  fix_view(*d);
  view_changed(*d);
}

// ---- edit targeting ----

bool routed(std::string_view id) {
  if (id.starts_with("filter.") || id.starts_with("image.adjustments.")) return true;
  return std::find(kRouted.begin(), kRouted.end(), id) != kRouted.end();
}

std::optional<json::Value> inject_target(const Session& session, std::string_view id,
                                         const json::Value& params) {
  if (!routed(id)) return std::nullopt;
  // A target the caller named takes precedence over the view's.
  if (params::value_of(params, params::common::kTarget)) return std::nullopt;
  const DocState* d = session.active_doc();
  if (!d) return std::nullopt;
  const ViewTarget& view = d->channel_view.target;
  json::Value value;
  switch (view.kind) {
    case ViewTarget::Kind::Color: return std::nullopt;
    case ViewTarget::Kind::Alpha:
      if (view.index >= d->doc->channels.size()) return std::nullopt;
      value = json::Object{{"channel", json::Value(std::uint64_t{view.index})}};
      break;
    case ViewTarget::Kind::Composite:
      // Quick mask comes before the layer mask, so when both apply the edit goes to the quick
      // mask.
      if (d->doc->quick_mask)
        value = json::Value("quickMask");
      else if (mask_view_cmds::current(*d))
        value = json::Value("mask");
      else
        return std::nullopt;
      break;
  }
  // Works on a copy, leaving the caller's parameters unchanged; parameters that are not an object
  // are replaced by one holding just the target.
  json::Object out = params.is_object() ? params.as_object() : json::Object{};
  out.insert_or_assign(params::common::kTarget.key, std::move(value));
  return json::Value(std::move(out));
}

// A colour channel target yields Pixels here, since nothing is injected for it. Pass this result
// to color_restriction, which then supplies the channel index.
ParamTarget run_target(const Session& session, std::string_view id, const json::Value& params) {
  const auto injected = inject_target(session, id, params);
  return target_of(injected ? *injected : params);
}

std::optional<std::uint32_t> color_restriction(const Session& session, std::string_view id,
                                               const ParamTarget& target) {
  if (!routed(id)) return std::nullopt;
  if (target.kind != ParamTarget::Kind::Pixels) return std::nullopt;
  const DocState* d = session.active_doc();
  if (d && d->channel_view.target.kind == ViewTarget::Kind::Color)
    return d->channel_view.target.index;
  return std::nullopt;
}

void restrict_to_color(const Document& before, Document& after, LayerId layer,
                       std::uint32_t index) {
  const corvanthel_doc::Layer* old_layer = before.layer(layer);
  if (!old_layer) return;
  const Surface* old_px = old_layer->content.pixels();
  if (!old_px) return;
  corvanthel_doc::Layer* new_layer = after.layer_mut(layer);
  if (!new_layer) return;
  Surface* new_px = new_layer->content.as_raster();
  // Equal formats give both buffers the same sample layout, which the component-wise copy below
  // depends on.
  if (!new_px || !(new_px->format() == old_px->format())) return;

  // Coordinates are gathered first, so the tile map is not written while it is being iterated. The
  // second loop adds tiles present only in the old pixels, whose other components must come back.
  std::vector<corvanthel_geom::TileCoord> changed;
  for (const auto& [coord, tile] : new_px->tiles()) {
    const auto it = old_px->tiles().find(coord);
    if (it == old_px->tiles().end() || it->second != tile) changed.push_back(coord);
  }
  for (const auto& [coord, tile] : old_px->tiles())
    if (!new_px->tiles().contains(coord)) changed.push_back(coord);

  const std::size_t spp = new_px->format().samples_per_pixel();
  std::vector<float> old_values;
  std::vector<float> new_values;
  for (const auto& coord : changed) {
    const Rect r = corvanthel_geom::tile_rect(coord);
    old_px->read_region_into(r, old_values);
    new_px->read_region_into(r, new_values);
    // Samples are interleaved. With four per pixel and index 1, samples 0, 2 and 3 of each pixel
    // return to their old values and sample 1 keeps the edit.
    for (std::size_t p = 0; p + spp <= new_values.size(); p += spp)
      for (std::size_t c = 0; c < spp; ++c)
        if (c != index) new_values[p + c] = old_values[p + c];
    new_px->write_region(r, new_values);
  }
  new_px->prune();
}

// The surface pointer refers into `doc`, so adding or removing alpha channels can invalidate it. A
// layer is required only for mask and pixel targets; channel and quick mask targets work without
// one.
corvanthel_base::Expected<TargetSurface, EngineError> target_surface(Document& doc,
                                                                     std::optional<LayerId> layer,
                                                                     const ParamTarget& target) {
  switch (target.kind) {
    case ParamTarget::Kind::Channel:
      if (target.channel >= doc.channels.size())
        return std::unexpected(EngineError::failed(fmt::format(
            "no alpha channel {} (document has {})", target.channel, doc.channels.size())));
      return TargetSurface{&doc.channels[static_cast<std::size_t>(target.channel)].surface, false};
    case ParamTarget::Kind::QuickMask:
      if (!doc.quick_mask) return std::unexpected(EngineError::failed("not in Quick Mask mode"));
      return TargetSurface{&doc.quick_mask->surface, false};
    default: break;
  }
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  RunCtx run;
  run.target = target;
  auto surface = commands::paint_surface(doc, *layer, run);
  if (!surface) return std::unexpected(std::move(surface.error()));
  // The transparency lock concerns the layer's own pixels, so a mask target reports it as off.
  const bool locked =
      target.kind == ParamTarget::Kind::Pixels && doc.effective_locks(*layer).transparency;
  return TargetSurface{*surface, locked};
}

corvanthel_base::Expected<Surface*, EngineError> channel_surface_for_filter(
    Document& doc, std::optional<LayerId> layer, const ParamTarget& target) {
  // Null here is a success, distinct from the error result, so callers must test for both.
  if (target.kind == ParamTarget::Kind::Pixels) return nullptr;
  auto chosen = target_surface(doc, layer, target);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  Surface* s = chosen->surface;
  // Tile by tile, so a large canvas needs no canvas-sized buffer.
  const Rect whole = canvas(doc);
  std::vector<float> values;
  for (const auto t : whole.tiles()) {
    // Clipping keeps tiles on the right and bottom edges from being written beyond the canvas.
    const Rect piece = corvanthel_geom::tile_rect(t).intersect(whole);
    if (piece.is_empty()) continue;
    // Writing back the values just read changes no sample; the write itself is what puts tiles
    // where the surface had none.
    s->read_region_into(piece, values);
    s->write_region(piece, values);
  }
  return s;
}

}  // namespace corvanthel_engine::channel_cmds
