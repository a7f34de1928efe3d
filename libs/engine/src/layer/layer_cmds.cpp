// The Layer-menu commands: creation, duplication and deletion, properties, arrange, clipping,
// layer masks, reordering, merge down, flatten and the fill layers.
#include "layer/layer_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "adjust/adjustment_cmds.hpp"
#include "core/common_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_style.hpp"
#include "layer/run_and_wait.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_doc::Fill;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::IndexPath;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerMask;
using corvanthel_raster::Surface;

using commands::layer_result;

// The sibling list that holds the layer at `path`, or null.
corvanthel_doc::LayerList* siblings_of(Document& doc, const IndexPath& path) {
  if (path.empty()) return nullptr;
  if (path.size() == 1) return &doc.layers;
  Layer* parent = doc.layer_at_mut(IndexPath(path.begin(), path.end() - 1));
  return parent ? parent->children() : nullptr;
}

// The layer to act on and the document, in the order the commands check them.
Result<LayerId> target_layer(const Session& s, const json::Value& params) {
  auto id = commands::layer_param(s, params);
  if (!id) return id;
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return id;
}

// The topmost top-level layer, or none.
std::optional<LayerId> top_root(const Document& doc) {
  if (doc.layers.empty()) return std::nullopt;
  return doc.layers.back().id;
}

// A copy of `source` with fresh ids, named "<name> copy"; a copy of the Background layer is
// unlocked.
Layer copy_of(const Document& doc, const Layer& source) {
  Layer copy = source;
  copy.reassign_ids();
  copy.name = source.name + " copy";
  if (commands::is_background(doc, source.id)) copy.locks = {};
  return copy;
}

// ---- declarations of the Layer-menu commands' keys ----

namespace menu_decls {

using namespace params;

// A new layer takes a name as a new group of the selected layers does.
constexpr Decl kName = layer_multi_cmds::decls::kGroupName;
constexpr Decl kNewLayer[] = {kName};
constexpr Decl kLayerOnly[] = {common::kLayer};
using layer_multi_cmds::decls::kEverySelected;
constexpr Decl kSolidColor = color("color").otherwise("foreground");
constexpr Decl kSolid[] = {kSolidColor};
constexpr std::string_view kStyles[] = {"linear", "radial", "angle", "reflected", "diamond"};
constexpr Decl kFrom = color("from");
constexpr Decl kTo = color("to");
constexpr Decl kAngle = typed("angle", "deg", 90);
constexpr Decl kStyle = choice("style", kStyles);
constexpr Decl kReverse = flag("reverse");
constexpr Decl kGradient[] = {kFrom, kTo, kAngle, kStyle, kReverse};
constexpr Decl kAdjustment[] = {
    common::kLayer, named("…params of that adjustment kind").bare_key().after_spaced_comma()};
constexpr std::string_view kPositions[] = {"above", "below", "into"};
constexpr Decl kTarget = typed("target", "id");
constexpr Decl kPosition = choice("position", kPositions, "above");
constexpr Decl kMoveTo[] = {common::kLayer, kTarget, kPosition};

}  // namespace menu_decls

// ---- new layer, new group ----

Result<json::Value> new_layer_like(Session& s, const RunCtx& run, const json::Value& p, bool group) {
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  std::optional<std::string> given;
  if (const auto name = params::read_text(p, menu_decls::kName)) given = std::string(*name);
  return s.edit(run, group ? "New Group" : "New Layer", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    std::string n = given ? *given : doc.next_layer_name(group ? "Group" : "Layer");
    LayerContent content = group ? LayerContent::group() : LayerContent::raster(Surface(commands::layer_pixel_format(doc)));
    if (auto* g = content.as_group()) g->expanded = true;
    Layer layer(std::move(n), std::move(content));
    if (group) layer.blend = corvanthel_color::blend::BlendMode::PassThrough;
    const LayerId id = doc.insert_above(active, std::move(layer));
    active = id;
    return layer_result(id);
  });
}

Result<json::Value> new_layer(Session& s, const json::Value& p, const RunCtx& run) { return new_layer_like(s, run, p, false); }
Result<json::Value> new_group(Session& s, const json::Value& p, const RunCtx& run) { return new_layer_like(s, run, p, true); }

// ---- duplicate, delete ----

// Whether Duplicate and Delete act on every selected layer: when more than one is selected and
// no layer is named, whatever the value under the key.
bool uses_selection(const Session& s, const json::Value& p) {
  struct Named {
    bool layer = false;
  };
  static const params::Field<Named> kNamedFields[] = {
      params::present<&Named::layer>(params::common::kLayer)};
  const DocState* d = s.active_doc();
  return !params::read_record<Named>(p, kNamedFields)->layer && d &&
         d->selected_layer_ids().size() > 1;
}

Result<json::Value> duplicate_layer(Session& s, const json::Value& p, const RunCtx& run) {
  if (uses_selection(s, p)) return layer_multi_cmds::duplicate_selected(s, run);
  auto id = target_layer(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Duplicate Layer", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    const Layer* source = doc.layer(*id);
    if (!source) return std::unexpected(EngineError::no_such_layer(*id));
    const LayerId copy = doc.insert_above(*id, copy_of(doc, *source));
    active = copy;
    return layer_result(copy);
  });
}

Result<json::Value> delete_layer(Session& s, const json::Value& p, const RunCtx& run) {
  if (uses_selection(s, p)) return layer_multi_cmds::delete_selected(s, run);
  auto id = target_layer(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Delete Layer", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    if (!doc.remove(*id)) return std::unexpected(EngineError::no_such_layer(*id));
    if (!active || !doc.layer(*active)) active = top_root(doc);
    return json::Value{};
  });
}

// ---- layer properties ----

// The keys of "layer.setProps". Each is set only when given with a value of its type; a word that
// names nothing is refused.
namespace props {

using namespace params;
using corvanthel_doc::Knockout;
using corvanthel_doc::LabelColor;
using corvanthel_doc::Locks;

constexpr std::string_view kBlendWords[] = {"Multiply", "…"};

// The ids of an enum's values in their order, from the enum's own name table, up to `last`.
template <auto last>
auto ids_up_to() {
  using E = decltype(last);
  std::array<std::string_view, static_cast<std::size_t>(last) + 1> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = corvanthel_doc::id(static_cast<E>(i));
  return out;
}
const auto kKnockouts = ids_up_to<Knockout::Deep>();
const auto kLabels = ids_up_to<LabelColor::Gray>();

// The layer's name, as a new layer takes it.
constexpr Decl kName = menu_decls::kName;
constexpr Decl kVisible = flag("visible").opt();
constexpr Decl kOpacity = number("opacity", 0, 1).opt();
constexpr Decl kFill = number("fill", 0, 1).opt();
constexpr Decl kBlend = choice("blend", kBlendWords).opt();
constexpr Decl kClipped = flag("clipped").opt();
constexpr Decl kLocked = flag("locked").opt();

using corvanthel_doc::kLockKeys;
using corvanthel_doc::LockKey;
// Written `{"transparency",…,"all":bool}`: every lock takes a flag.
constexpr auto kLockDecls = [] {
  std::array<Decl, std::size(kLockKeys)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = named(kLockKeys[i].key);
  out.back() = flag(out.back().key);
  return out;
}();
constexpr Decl kLocks = record("locks", kLockDecls).opt();

constexpr Decl kChannels = typed("channels", "[bool,…]")
                               .opt()
                               .noted(
                                   "(Advanced Blending: which colour channels blend, R G B / "
                                   "C M Y K / L a b)");
const Decl kKnockout = choice("knockout", kKnockouts).opt();
constexpr Decl kBlendClipped = flag("blendClipped").opt();
constexpr Decl kBlendInterior =
    flag("blendInterior").opt().noted("(Blend Clipped Layers / Interior Effects as Group)");
constexpr Decl kMaskHidesEffects = flag("maskHidesEffects").opt();
constexpr Decl kVectorMaskHidesEffects = flag("vectorMaskHidesEffects").opt();
const Decl kColor = choice("color", kLabels).opt().noted("(label colour)").wrong_is_refused();

const Decl kDecls[] = {common::kLayer,
                       kName,
                       kVisible,
                       kOpacity,
                       kFill,
                       kBlend,
                       kClipped,
                       kLocked,
                       kLocks,
                       kChannels,
                       kKnockout,
                       kBlendClipped,
                       kBlendInterior,
                       kMaskHidesEffects,
                       kVectorMaskHidesEffects,
                       kColor};

// What one run sets: each property that was given with a value of its type. A word that names
// nothing is kept as its refusal, reported once the layer is known to exist.
struct Props {
  // None for the active layer.
  std::optional<std::uint64_t> layer;
  std::optional<std::string> name;
  std::optional<bool> visible;
  std::optional<float> opacity;
  std::optional<float> fill;
  Checked<corvanthel_color::blend::BlendMode> blend;
  std::optional<bool> clipped;
  std::optional<bool> locked;
  std::optional<std::uint32_t> excluded_channels;
  std::optional<bool> blend_clipped;
  std::optional<bool> blend_interior;
  std::optional<bool> mask_hides_effects;
  std::optional<bool> vector_mask_hides_effects;
  Checked<LabelColor> label;
  Checked<Knockout> knockout;
  // The locks in the order given (a later one wins), each set or cleared.
  Checked<std::vector<std::pair<bool Locks::*, bool>>> locks;
  // Whether "visible" was given, whatever its value, and no key besides it, the layer and the
  // coalescing of runs (the undo label then says Visibility; a key of no property counts).
  bool visible_alone = false;
  // Whether a key was given whose change can alter pixels outside the layer's own area.
  bool wide = false;
};

std::optional<std::string> read_blend(Props& out, const json::Value& p, const Decl& d) {
  const auto text = read_text(p, d);
  if (!text) return std::nullopt;
  if (const auto blend = commands::blend_from_str(*text))
    out.blend = std::optional(*blend);
  else
    out.blend = std::unexpected("unknown blend mode `" + std::string(*text) + "`");
  return std::nullopt;
}

// A name of `Parse`'s enumeration read by the member's rule, its refusal kept.
template <typename E>
struct Named {
  std::optional<E> value;
};
template <auto Member, auto Parse>
std::optional<std::string> read_kept(Props& out, const json::Value& p, const Decl& d) {
  using E = typename detail::MemberOf<decltype(Member)>::Type::value_type::value_type;
  Named<E> named;
  if (auto refused = detail::fill<&Named<E>::value, Parse>(named, p, d))
    out.*Member = std::unexpected(std::move(*refused));
  else
    out.*Member = named.value;
  return std::nullopt;
}

std::optional<std::string> read_visible_alone(Props& out, const json::Value& p, const Decl& d) {
  if (value_of(p, d) == nullptr) return std::nullopt;
  out.visible_alone = std::ranges::all_of(p.as_object(), [&](const auto& entry) {
    const std::string& key = entry.first;
    return key == d.key || key == common::kLayer.key || key == "coalesce";
  });
  return std::nullopt;
}

// The channels whose flag is false are left out of blending (the first 32).
std::optional<std::string> read_channels(Props& out, const json::Value& p, const Decl& d) {
  const json::Value* v = value_of(p, d);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  const auto& items = v->as_array();
  std::uint32_t excluded = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 32); ++i)
    if (items[i].is_bool() && !items[i].as_bool()) excluded |= std::uint32_t{1} << i;
  out.excluded_channels = excluded;
  return std::nullopt;
}

std::optional<std::string> read_locks(Props& out, const json::Value& p, const Decl& d) {
  const json::Value* locks = record_of(p, d);
  if (locks == nullptr) return std::nullopt;
  std::vector<std::pair<bool Locks::*, bool>> given;
  for (const auto& [key, value] : locks->as_object()) {
    const auto* lock = std::ranges::find(kLockKeys, key, &LockKey::key);
    if (lock == std::end(kLockKeys)) {
      out.locks = std::unexpected("unknown lock `" + key + "`");
      return std::nullopt;
    }
    given.emplace_back(lock->flag, value.is_bool() && value.as_bool());
  }
  out.locks = std::optional(std::move(given));
  return std::nullopt;
}

// The properties given, the refusals in the order the keys are checked: blend, colour,
// knockout, locks.
const Field<Props> kFields[] = {
    field<&Props::layer>(common::kLayer),
    field<&Props::name>(kName),
    field<&Props::visible>(kVisible),
    field<&Props::opacity>(kOpacity),
    field<&Props::fill>(kFill),
    field(kBlend, read_blend),
    field<&Props::clipped>(kClipped),
    field<&Props::locked>(kLocked),
    field(kChannels, read_channels),
    field<&Props::blend_clipped>(kBlendClipped),
    field<&Props::blend_interior>(kBlendInterior),
    field<&Props::mask_hides_effects>(kMaskHidesEffects),
    field<&Props::vector_mask_hides_effects>(kVectorMaskHidesEffects),
    field(kColor, read_kept<&Props::label, &corvanthel_doc::label_color_from_id>),
    field(kKnockout, read_kept<&Props::knockout, &corvanthel_doc::knockout_from_id>),
    field(kLocks, read_locks),
    field(kVisible, read_visible_alone),
    present<&Props::wide>(kClipped),
    present<&Props::wide>(kChannels),
    present<&Props::wide>(kKnockout),
    present<&Props::wide>(kBlendClipped),
    present<&Props::wide>(kBlendInterior),
    present<&Props::wide>(kMaskHidesEffects),
    present<&Props::wide>(kVectorMaskHidesEffects),
};

// The first refusal among the words given, in the order the keys are checked.
Result<void> refusal(const Props& props) {
  constexpr std::string_view kId = "layer.setProps";
  CORVANTHEL_TRY(checked(props.blend, kId));
  CORVANTHEL_TRY(checked(props.label, kId));
  CORVANTHEL_TRY(checked(props.knockout, kId));
  CORVANTHEL_TRY(checked(props.locks, kId));
  return {};
}

// Sets what `props` holds on the layer; none of its words was refused.
void apply(Layer& layer, const Props& props) {
  if (props.name) layer.name = *props.name;
  layer.visible = props.visible.value_or(layer.visible);
  layer.opacity = props.opacity.value_or(layer.opacity);
  layer.fill_opacity = props.fill.value_or(layer.fill_opacity);
  layer.blend = props.blend->value_or(layer.blend);
  layer.clipped = props.clipped.value_or(layer.clipped);
  layer.locks.all = props.locked.value_or(layer.locks.all);
  layer.excluded_channels = props.excluded_channels.value_or(layer.excluded_channels);
  layer.blend_clipped = props.blend_clipped.value_or(layer.blend_clipped);
  layer.blend_interior = props.blend_interior.value_or(layer.blend_interior);
  layer.mask_hides_effects = props.mask_hides_effects.value_or(layer.mask_hides_effects);
  layer.vector_mask_hides_effects =
      props.vector_mask_hides_effects.value_or(layer.vector_mask_hides_effects);
  layer.label = props.label->value_or(layer.label);
  layer.knockout = props.knockout->value_or(layer.knockout);
  if (*props.locks)
    for (const auto& [flag, on] : **props.locks) layer.locks.*flag = on;
}

}  // namespace props

Result<json::Value> set_props_run(Session& s, const props::Props& given, const RunCtx& run) {
  auto id = commands::layer_or_active(s, given.layer);
  if (!id) return std::unexpected(id.error());
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  // A refusal is reported once the layer is known to exist.
  const auto refused = props::refusal(given);
  const bool limited = refused && !given.wide;
  const std::shared_ptr<const Document> before = s.active_doc()->doc;
  const std::string_view label =
      refused && given.visible_alone ? "Layer Visibility" : "Layer Properties";
  auto result =
      s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        Layer* layer = doc.layer_mut(*id);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
        if (!refused) return std::unexpected(refused.error());
        props::apply(*layer, given);
        return json::Value{};
      });
  if (result && limited) layer_multi_cmds::note_damage(s, *before, {*id});
  return result;
}

constexpr RunFn set_props = params::typed_run<props::kFields, set_props_run>;

// ---- arrange, clipping, masks, reorder ----

Result<json::Value> bring_forward(Session& s, const json::Value& p, const RunCtx& run) { return commands::arrange(s, run, p, 1); }
Result<json::Value> send_backward(Session& s, const json::Value& p, const RunCtx& run) { return commands::arrange(s, run, p, -1); }
Result<json::Value> bring_to_front(Session& s, const json::Value& p, const RunCtx& run) {
  return commands::arrange(s, run, p, std::numeric_limits<std::int32_t>::max());
}
Result<json::Value> send_to_back(Session& s, const json::Value& p, const RunCtx& run) {
  return commands::arrange(s, run, p, std::numeric_limits<std::int32_t>::min());
}

Result<json::Value> set_clipped(Session& s, const RunCtx& run, const json::Value& p, bool clipped) {
  auto id = target_layer(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, clipped ? "Create Clipping Mask" : "Release Clipping Mask",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  layer->clipped = clipped;
                  return json::Value{};
                });
}

Result<json::Value> create_clipping(Session& s, const json::Value& p, const RunCtx& run) { return set_clipped(s, run, p, true); }
Result<json::Value> release_clipping(Session& s, const json::Value& p, const RunCtx& run) { return set_clipped(s, run, p, false); }

Result<json::Value> mask_reveal_all(Session& s, const json::Value& p, const RunCtx& run) {
  return commands::set_mask(s, run, p, "Add Layer Mask", LayerMask::reveal_all());
}
Result<json::Value> mask_hide_all(Session& s, const json::Value& p, const RunCtx& run) {
  return commands::set_mask(s, run, p, "Add Layer Mask", LayerMask::hide_all());
}
Result<json::Value> mask_reveal_selection(Session& s, const json::Value& p, const RunCtx& run) {
  const DocState* d = s.active_doc();
  if (!d || !d->doc->selection) return std::unexpected(EngineError::failed("no selection"));
  LayerMask mask = LayerMask::reveal_all();
  mask.surface = *d->doc->selection;
  return commands::set_mask(s, run, p, "Add Layer Mask", std::move(mask));
}
Result<json::Value> mask_delete(Session& s, const json::Value& p, const RunCtx& run) {
  return commands::set_mask(s, run, p, "Delete Layer Mask", std::nullopt);
}

constexpr std::size_t kMaxNesting = 100;

Result<json::Value> move_to(Session& s, const json::Value& p, const RunCtx& run) {
  auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const json::Value* t = params::value_of(p, menu_decls::kTarget);
  if (!t || t->kind() != json::Kind::UInt)
    return std::unexpected(EngineError::invalid_params(
        "layer.moveTo", "missing `" + std::string(menu_decls::kTarget.key) + "`"));
  const LayerId target{t->as_uint()};
  const std::string_view position = params::read_word(p, menu_decls::kPosition);
  if (target == *id) return json::Value{};
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (const Layer* moving = d->doc->layer(*id); moving && moving->is_group() && commands::contains_layer(*moving, target))
    return std::unexpected(EngineError::failed("can't move a group into itself"));
  return s.edit(run, "Reorder Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    auto layer = doc.remove(*id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
    const auto path = doc.path_of(target);
    if (!path) return std::unexpected(EngineError::no_such_layer(target));
    if (position == "into") {
      auto* children = doc.layer_at_mut(*path)->children();
      if (!children) return std::unexpected(EngineError::failed("target is not a group"));
      children->push_back(std::move(*layer));
    } else {
      corvanthel_doc::LayerList* list = siblings_of(doc, *path);
      const std::size_t at = path->back() + (position == "below" ? 0 : 1);
      list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(*layer));
    }
    if (doc.max_group_depth() > kMaxNesting)
      return std::unexpected(EngineError::failed(
          fmt::format("{} would nest layers deeper than {} groups", "Reorder Layer", kMaxNesting)));
    active = *id;
    return json::Value{};
  });
}

// ---- merge down, flatten ----

corvanthel_compose::Rect canvas_of(const Document& doc) {
  return corvanthel_compose::Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// The area a layer contributes to a merge: the content bounds of its pixels or cached
// rendering; the canvas for groups, adjustments, fills and layers not rendered yet.
corvanthel_compose::Rect merge_bounds(const Document& doc, const Layer& layer) {
  const bool renders_cache = std::holds_alternative<Surface>(layer.content.kind) ||
                             std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind) ||
                             std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind) ||
                             std::holds_alternative<LayerContent::Smart>(layer.content.kind);
  if (renders_cache)
    if (const Surface* px = layer.content.pixels()) return px->content_bounds();
  return canvas_of(doc);
}

// Writes a straight-alpha RGBA buffer into `surface`, converted to its format.
void write_buffer(Surface& surface, const PixelFormat& format, const corvanthel_compose::Buffer& buffer) {
  if (buffer.rect.is_empty()) return;
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> values(buffer.pixels.size() * spp);
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i)
    corvanthel_raster::from_rgba_into(format, buffer.pixels[i], std::span<float>(values).subspan(i * spp, spp));
  surface.write_region(buffer.rect, values);
}

Result<json::Value> merge_down(Session& s, const json::Value& p, const RunCtx& run) {
  auto id = target_layer(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Merge Down", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    const auto path = doc.path_of(*id);
    if (!path) return std::unexpected(EngineError::no_such_layer(*id));
    if (path->back() == 0) return std::unexpected(EngineError::failed("no layer below to merge into"));
    corvanthel_doc::LayerList& list = *siblings_of(doc, *path);
    const std::size_t upper_at = path->back();
    const Layer& lower = list[upper_at - 1];
    const Layer& upper = list[upper_at];
    const auto area = merge_bounds(doc, lower).union_(merge_bounds(doc, upper));
    const PixelFormat format = commands::layer_pixel_format(doc);
    Document scratch("merge", doc.size.width, doc.size.height, format.mode, doc.depth);
    scratch.layers.push_back(list.node(upper_at - 1));
    scratch.layers.push_back(list.node(upper_at));
    Surface pixels(format);
    if (!area.is_empty()) write_buffer(pixels, format, corvanthel_compose::render_tiled(scratch, area, 256));
    pixels.prune();
    Layer merged(lower.name, LayerContent::raster(std::move(pixels)));
    merged.id = lower.id;
    merged.blend = lower.blend;
    const LayerId merged_id = merged.id;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(upper_at - 1), list.begin() + static_cast<std::ptrdiff_t>(upper_at + 1));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(upper_at - 1), std::move(merged));
    active = merged_id;
    return json::Value{};
  });
}

Result<json::Value> flatten_image(Session& s, const json::Value&, const RunCtx& run) {
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return s.edit(run, "Flatten Image", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    Layer background("Background", LayerContent::raster(corvanthel_compose::flatten_to_surface(
                                                        doc, commands::layer_pixel_format(doc), std::array<float, 3>{1.0f, 1.0f, 1.0f})));
    background.locks.transparency = true;
    background.locks.position = true;
    active = background.id;
    doc.layers.clear();
    doc.layers.push_back(std::move(background));
    return json::Value{};
  });
}

// ---- fill layers ----

corvanthel_color::Color rgb_color(const Rgba& c) { return {ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, c[3]}; }

Result<json::Value> add_fill_layer(Session& s, const RunCtx& run, std::string_view label, std::string_view base, Fill fill) {
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    Layer layer(doc.next_layer_name(base), LayerContent{std::move(fill)});
    const LayerId id = doc.insert_above(active, std::move(layer));
    active = id;
    return layer_result(id);
  });
}

// The colour of a new solid fill: the foreground colour unless one is given.
struct SolidArgs {
  std::optional<Rgba> color;
};
const params::Field<SolidArgs> kSolidFields[] = {
    params::field<&SolidArgs::color>(menu_decls::kSolidColor)};

// A new gradient fill: its two ends (the swatches unless given), its angle as written, its style
// word and its reversal when given.
struct GradientArgs {
  std::optional<Rgba> from;
  std::optional<Rgba> to;
  float angle = 0.0f;
  std::optional<std::string_view> style;
  std::optional<bool> reverse;
};
const params::Field<GradientArgs> kGradientFields[] = {
    params::field<&GradientArgs::from>(menu_decls::kFrom),
    params::field<&GradientArgs::to>(menu_decls::kTo),
    params::as_written<&GradientArgs::angle>(menu_decls::kAngle),
    params::field<&GradientArgs::style>(menu_decls::kStyle),
    params::field<&GradientArgs::reverse>(menu_decls::kReverse)};

Result<json::Value> fill_solid(Session& s, const SolidArgs& args, const RunCtx& run) {
  const Rgba c = args.color.value_or(s.tool.foreground);
  return add_fill_layer(s, run, "New Color Fill Layer", "Color Fill", Fill{Fill::Solid{rgb_color(c)}});
}

Result<json::Value> fill_gradient(Session& s, const GradientArgs& args, const RunCtx& run) {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb_color(args.from.value_or(s.tool.foreground))},
             {1.0f, rgb_color(args.to.value_or(s.tool.background))}};
  g.angle = args.angle;
  if (args.style) g.style = layer_style::gradient_style(*args.style);
  g.reverse = args.reverse.value_or(g.reverse);
  g.scale = 1.0f;
  g.dither = false;
  g.align = true;
  return add_fill_layer(s, run, "New Gradient Fill Layer", "Gradient Fill", Fill{std::move(g)});
}

// ---- the records ----

constexpr std::string_view kLayer[] = {"Layer"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kLayerDelete[] = {"Layer", "Delete"};
constexpr std::string_view kLayerArrange[] = {"Layer", "Arrange"};
constexpr std::string_view kLayerMask[] = {"Layer", "Layer Mask"};
constexpr std::string_view kLayerFill[] = {"Layer", "New Fill Layer"};
constexpr std::span<const std::string_view> kNoMenu{};

}  // namespace

namespace commands {

Result<json::Value> run_and_wait(Session& s, std::string_view id, const json::Value& params) {
  auto r = s.dispatch(id, params, false);
  if (!r) return std::unexpected(r.error());
  if (const auto* job = std::get_if<Job>(&*r)) return s.wait_job(job->id);
  return std::get<Done>(*r).value;
}

json::Value layer_result(LayerId id) { return json::Object{{"layer", json::Value(id.value)}}; }

PixelFormat layer_pixel_format(const Document& doc) {
  return {corvanthel_color::pixel_mode(doc.mode), doc.depth, true};
}

bool is_background(const Document& doc, LayerId id) {
  if (doc.layers.empty()) return false;
  const Layer& bottom = doc.layers.front();
  return bottom.id == id && bottom.content.as_raster() && bottom.locks.transparency && bottom.locks.position &&
         !bottom.clipped;
}

Result<json::Value> arrange(Session& s, const RunCtx& run, const json::Value& params, std::int32_t steps) {
  auto id = target_layer(s, params);
  if (!id) return std::unexpected(id.error());
  std::int32_t direction = steps > 0 ? 1 : -1;
  std::int64_t count = steps < 0 ? -std::int64_t{steps} : std::int64_t{steps};
  if (steps == std::numeric_limits<std::int32_t>::max() || steps == std::numeric_limits<std::int32_t>::min())
    count = 10000;
  return s.edit(run, "Arrange", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    if (count == 0 || !doc.shift(*id, direction))
      return std::unexpected(EngineError::failed("layer can't move further"));
    for (std::int64_t n = 1; n < count && doc.shift(*id, direction); ++n) {
    }
    return json::Value{};
  });
}

Result<json::Value> set_mask(Session& s, const RunCtx& run, const json::Value& params, std::string_view label,
                             std::optional<LayerMask> mask) {
  auto id = target_layer(s, params);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    if (mask && is_background(doc, *id)) {
      Layer& bottom = doc.layers.mut_front();
      bottom.name = "Layer 0";
      bottom.locks.transparency = false;
      bottom.locks.position = false;
    }
    Layer* layer = doc.layer_mut(*id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
    layer->mask = std::move(mask);
    return json::Value{};
  });
}

void append_layer_specs(std::vector<CommandSpec>& specs) {
  using layer_style::has_layer;
  using color_cmds::has_doc;
  const std::vector<CommandSpec> rows = {
      {"layer.new.layer", "Layer…", kLayerNew, kDeclared, has_doc, new_layer, "Cmd+Shift+N", true,
       menu_decls::kNewLayer},
      {"layer.new.group", "Group…", kLayerNew, kDeclared, has_doc, new_group, std::nullopt, true,
       menu_decls::kNewLayer},
      {"layer.groupLayers", "Group Layers", kLayer, kDeclared, has_layer,
       layer_multi_cmds::group_layers, "Cmd+G", true, layer_multi_cmds::decls::kGroupLayers,
       layer_multi_cmds::decls::kEverySelected},
      {"layer.duplicate", "Duplicate Layer…", kLayer, kDeclared, has_layer, duplicate_layer,
       std::nullopt, true, menu_decls::kLayerOnly, menu_decls::kEverySelected},
      {"layer.delete", "Delete Layer", kLayerDelete, kDeclared, has_layer, delete_layer,
       std::nullopt, true, menu_decls::kLayerOnly, menu_decls::kEverySelected},
      {"layer.select", "Select Layer", kNoMenu, kDeclared, has_doc, layer_multi_cmds::select,
       std::nullopt, true, layer_multi_cmds::decls::kSelect, layer_multi_cmds::decls::kSelectNote},
      {"layer.setProps", "Layer Properties", kNoMenu, kDeclared, has_layer, set_props, std::nullopt,
       true, props::kDecls},
      {"layer.arrange.bringForward", "Bring Forward", kLayerArrange, kDeclared, has_layer,
       bring_forward, "Cmd+]", true, menu_decls::kLayerOnly},
      {"layer.arrange.sendBackward", "Send Backward", kLayerArrange, kDeclared, has_layer,
       send_backward, "Cmd+[", true, menu_decls::kLayerOnly},
      {"layer.arrange.bringToFront", "Bring to Front", kLayerArrange, kDeclared, has_layer,
       bring_to_front, "Cmd+Shift+]", true, menu_decls::kLayerOnly},
      {"layer.arrange.sendToBack", "Send to Back", kLayerArrange, kDeclared, has_layer,
       send_to_back, "Cmd+Shift+[", true, menu_decls::kLayerOnly},
      {"layer.createClippingMask", "Create Clipping Mask", kLayer, kDeclared, has_layer,
       create_clipping, "Cmd+Alt+G", true, menu_decls::kLayerOnly},
      {"layer.releaseClippingMask", "Release Clipping Mask", kLayer, kDeclared, has_layer,
       release_clipping, std::nullopt, true, menu_decls::kLayerOnly},
      {"layer.layerMask.revealAll", "Reveal All", kLayerMask, kDeclared, has_layer, mask_reveal_all,
       std::nullopt, true, menu_decls::kLayerOnly},
      {"layer.layerMask.hideAll", "Hide All", kLayerMask, kDeclared, has_layer, mask_hide_all,
       std::nullopt, true, menu_decls::kLayerOnly},
      {"layer.layerMask.revealSelection", "Reveal Selection", kLayerMask, kDeclared,
       vector_cmds::has_selection, mask_reveal_selection, std::nullopt, true,
       menu_decls::kLayerOnly},
      {"layer.layerMask.delete", "Delete", kLayerMask, kDeclared, has_layer, mask_delete,
       std::nullopt, true, menu_decls::kLayerOnly},
      {"layer.mergeDown", "Merge Down", kLayer, kDeclared, has_layer, merge_down, std::nullopt,
       true, menu_decls::kLayerOnly},
      {"layer.flattenImage", "Flatten Image", kLayer, "{}", has_doc, flatten_image, std::nullopt,
       true},
      {"layer.newFillLayer.solidColor", "Solid Color…", kLayerFill, kDeclared, has_doc,
       params::typed_run<kSolidFields, fill_solid>, std::nullopt, true, menu_decls::kSolid},
      {"layer.newFillLayer.gradient", "Gradient…", kLayerFill, kDeclared, has_doc,
       params::typed_run<kGradientFields, fill_gradient>, std::nullopt, true,
       menu_decls::kGradient},
      {"layer.setAdjustment", "Adjustment Properties", kNoMenu, kDeclared, has_layer,
       set_adjustment, std::nullopt, true, menu_decls::kAdjustment},
      {"layer.moveTo", "Reorder Layer", kNoMenu, kDeclared, has_layer, move_to, std::nullopt, true,
       menu_decls::kMoveTo},
      {"layer.translate", "Move Layer", kNoMenu, kDeclared, has_layer, layer_multi_cmds::translate,
       std::nullopt, true, layer_multi_cmds::decls::kTranslate,
       layer_multi_cmds::decls::kTranslateNote},
  };
  specs.insert(specs.end(), rows.begin(), rows.end());
}

}  // namespace commands


}  // namespace corvanthel_engine
