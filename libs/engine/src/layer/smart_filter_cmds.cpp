// Smart filters: the one door through which filter-like commands append a live filter to a smart
// object, the rule that turns "index" into a place in the chain, and the commands that show,
// hide, reorder, re-parameterise, re-blend, delete and clear the filters and manage their mask.
#include <algorithm>
#include <functional>
#include <span>
#include <cstdint>
#include <string>
#include <utility>

#include "core/common_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "filter/filters.hpp"
#include "layer/smart_cmds.hpp"
#include "layer/smart_filter_params.hpp"

namespace corvanthel_engine::smart_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::LayerContent;
using corvanthel_doc::SmartFilter;
using corvanthel_geom::Rect;

// A change of the chain of a smart object, given the smart object and the number of its filters.
using ChainChange = std::function<Result<void>(LayerContent::Smart&)>;

// The common course of the smart-filter commands: the layer named by "layer" (else the active
// one) edited as one undo step labelled `label`, re-rendered after `change`.
Result<json::Value> edit_chain(Session& session, const RunCtx& run, std::optional<std::uint64_t> layer,
                               std::string_view label, const ChainChange& change) {
  // Resolved before the edit begins, so a layer that can't be named fails here and no edit is
  // started. The id rather than a pointer is carried into the edit, because the layer has to be
  // looked up again in the document the edit hands over.
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, layer));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  // Everything that can fail runs inside this callback and returns its error through it. A refused
  // index, a refused value or a failed render therefore ends the edit as a failure instead of
  // leaving a half-changed chain behind.
  return session.edit(run, label,
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // The pointer leads into `doc`, the copy being edited, and is good for
                        // this callback alone.
                        CORVANTHEL_TRY_ASSIGN(LayerContent::Smart * smart, smart_in_edit(doc, id));
                        // The change comes before the render because the render reads the chain,
                        // the switches and the mask from the smart object. A change that fails
                        // returns here, so a bad index costs no render.
                        CORVANTHEL_TRY(change(*smart));
                        // Contents that can't be had are an error here, so with a missing linked
                        // file even hiding or deleting a filter fails. `add_smart_filter` is more
                        // lenient and falls back to the cached pixels.
                        CORVANTHEL_TRY(render_again(doc, id));
                        return json::Value(json::Object{{"layer", id.value}});
                      });
}

// The "index" rule over the smart object's chain.
Result<std::size_t> index_in(std::string_view id, const json::Value* index,
                             const LayerContent::Smart& smart) {
  // The count is read at the moment of the call, from the smart object being edited, so the range
  // check fits the chain that is about to change.
  return filter_index(id, index, smart.smart_filters.size());
}

// ---- the parameter structs ----

struct ToggleArgs {
  std::optional<std::uint64_t> layer;
  // Left out, the switch is flipped; given, it is set to that state. The filters' switch and the
  // mask's switch share this struct.
  std::optional<bool> value;
};
struct LayerArgs {
  std::optional<std::uint64_t> layer;
};
struct IndexArgs {
  std::optional<std::uint64_t> layer;
  // Kept as raw JSON because the range can be checked only once the chain's length is known,
  // inside the edit. A null pointer means the parameter was left out, which selects the top
  // filter.
  const json::Value* index = nullptr;
};
struct VisibleArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* index = nullptr;
  std::optional<bool> visible;
};
struct ParamsArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* index = nullptr;
  const json::Value* params = nullptr;
};
struct MoveArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* index = nullptr;
  // The place the filter has after the move. Unlike `index` it has no default: a null pointer is
  // refused.
  const json::Value* to = nullptr;
};
struct BlendArgs {
  std::optional<std::uint64_t> layer;
  const json::Value* index = nullptr;
  const json::Value* blend = nullptr;
  std::optional<double> opacity;
};

namespace d = filter_decls;

// Members are bound to declarations by position, so the subscripts must follow the order of the
// declaration table. Both toggle commands use this table.
constexpr params::Field<ToggleArgs> kFiltersOnFields[] = {
    params::field<&ToggleArgs::layer>(d::kToggleEnabled[0]),
    params::field<&ToggleArgs::value>(d::kToggleEnabled[1])};
constexpr params::Field<LayerArgs> kLayerFields[] = {
    params::field<&LayerArgs::layer>(d::kLayerOnly[0])};
constexpr params::Field<IndexArgs> kIndexFields[] = {
    params::field<&IndexArgs::layer>(d::kIndexed[0]),
    params::field<&IndexArgs::index>(d::kIndexed[1])};
constexpr params::Field<VisibleArgs> kVisibleFields[] = {
    params::field<&VisibleArgs::layer>(d::kSetVisible[0]),
    params::field<&VisibleArgs::index>(d::kSetVisible[1]),
    params::field<&VisibleArgs::visible>(d::kSetVisible[2])};
constexpr params::Field<ParamsArgs> kParamsFields[] = {
    params::field<&ParamsArgs::layer>(d::kSetParams[0]),
    params::field<&ParamsArgs::index>(d::kSetParams[1]),
    params::field<&ParamsArgs::params>(d::kSetParams[2])};
// `index` and `to` have the same type, so exchanging the two subscripts would still compile and
// would move the wrong filter.
constexpr params::Field<MoveArgs> kMoveFields[] = {
    params::field<&MoveArgs::layer>(d::kMove[0]), params::field<&MoveArgs::index>(d::kMove[1]),
    params::field<&MoveArgs::to>(d::kMove[2])};
constexpr params::Field<BlendArgs> kBlendFields[] = {
    params::field<&BlendArgs::layer>(d::kBlending[0]),
    params::field<&BlendArgs::index>(d::kBlending[1]),
    params::field<&BlendArgs::blend>(d::kBlending[2]),
    params::field<&BlendArgs::opacity>(d::kBlending[3])};

// ---- the run functions ----

Result<json::Value> chain_filters_enabled(Session& s, const ToggleArgs& a, const RunCtx& r) {
  // The label is fixed, so the undo step reads "Disable Smart Filters" even when the filters are
  // being switched on.
  return edit_chain(s, r, a.layer, "Disable Smart Filters", [&](LayerContent::Smart& smart) {
    smart.filters_enabled = a.value.value_or(!smart.filters_enabled);
    return Result<void>{};
  });
}

Result<json::Value> chain_delete_mask(Session& s, const LayerArgs& a, const RunCtx& r) {
  return edit_chain(s, r, a.layer, "Delete Filter Mask", [&](LayerContent::Smart& smart) {
    // The filters stay, and their result is no longer limited to an area. With the mask gone, the
    // next filter added through a selection can bring a new one.
    smart.filter_mask.reset();
    return Result<void>{};
  });
}

Result<json::Value> chain_mask_enabled(Session& s, const ToggleArgs& a, const RunCtx& r) {
  return edit_chain(s, r, a.layer, "Disable Filter Mask", [&](LayerContent::Smart& smart) {
    // The enabled rule looks at the active layer, while `layer` may name another one that has no
    // mask. Such a layer is left as it is, and the command still renders it again and succeeds.
    if (smart.filter_mask)
      smart.filter_mask->enabled = a.value.value_or(!smart.filter_mask->enabled);
    return Result<void>{};
  });
}

Result<json::Value> chain_clear(Session& s, const LayerArgs& a, const RunCtx& r) {
  return edit_chain(s, r, a.layer, "Clear Smart Filters", [&](LayerContent::Smart& smart) {
    smart.smart_filters.clear();
    // The mask goes with the filters. If it stayed, `add_smart_filter` would keep it and ignore
    // the selection given with the next filter.
    smart.filter_mask.reset();
    return Result<void>{};
  });
}

Result<json::Value> chain_set_visible(Session& s, const VisibleArgs& a, const RunCtx& r) {
  return edit_chain(s, r, a.layer, "Smart Filter Visibility",
                    [&](LayerContent::Smart& smart) -> Result<void> {
                      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_in(r.id, a.index, smart));
                      SmartFilter& f = smart.smart_filters[i];
                      // Without `visible` the filter's present state is flipped. A hidden filter
                      // keeps its place, so the indices of the others don't change.
                      f.visible = a.visible.value_or(!f.visible);
                      return {};
                    });
}

Result<json::Value> chain_delete(Session& s, const IndexArgs& a, const RunCtx& r) {
  return edit_chain(s, r, a.layer, "Delete Smart Filter",
                    [&](LayerContent::Smart& smart) -> Result<void> {
                      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_in(r.id, a.index, smart));
                      // Filters above the deleted one move down by one index. The mask stays even
                      // when this was the last filter, unlike in `chain_clear`.
                      smart.smart_filters.erase(smart.smart_filters.begin() +
                                                static_cast<std::ptrdiff_t>(i));
                      return {};
                    });
}

Result<json::Value> chain_move(Session& s, const MoveArgs& a, const RunCtx& r) {
  return edit_chain(
      s, r, a.layer, "Move Smart Filter", [&](LayerContent::Smart& smart) -> Result<void> {
        CORVANTHEL_TRY_ASSIGN(const std::size_t from, index_in(r.id, a.index, smart));
        auto& chain = smart.smart_filters;
        // Checked against the length before the removal. The largest accepted value, count - 1, is
        // then exactly the end of the shortened chain, which is still a valid place to insert.
        const std::optional<std::size_t> to = chain_position(a.to, chain.size());
        if (!to)
          return std::unexpected(bad(kMoveId, fmt::format("`to` must be 0..{}", chain.size())));
        // Taken out before the erase, which destroys the element. For a chain A, B, C with `index`
        // 0 and `to` 2, the erase leaves B, C and the insert at 2 gives B, C, A; with `index` 2
        // and `to` 0 the result is C, A, B.
        SmartFilter moved = std::move(chain[from]);
        chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(from));
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(*to), std::move(moved));
        return {};
      });
}

Result<json::Value> chain_set_params(Session& s, const ParamsArgs& a, const RunCtx& r) {
  // Refused before the edit starts, as this check needs nothing from the document.
  if (a.params == nullptr)
    return std::unexpected(bad(kSetParamsId, "pass `params` (merged into the filter's parameters)"));
  return edit_chain(
      s, r, a.layer, "Edit Smart Filter", [&](LayerContent::Smart& smart) -> Result<void> {
        CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_in(r.id, a.index, smart));
        SmartFilter& f = smart.smart_filters[i];
        // Parameters of such a filter must stay untouched, so the edit is refused before the
        // merge. The visibility, move and delete commands make no such check and work on it.
        if (f.command == kUnsupportedFilter)
          return std::unexpected(
              bad(kSetParamsId,
                  "this Duruzuvaz filter isn't implemented in Ondrel: it is kept as is (it can be "
                  "hidden, moved or deleted)"));
        f.params = merged_params(f.params, *a.params);
        return {};
      });
}

Result<json::Value> chain_blending(Session& s, const BlendArgs& a, const RunCtx& r) {
  // Both values are worked out before the edit; one that stays unset means "leave the filter's own
  // value". A `blend` that is not a string counts as not given.
  std::optional<corvanthel_color::blend::BlendMode> blend;
  if (a.blend != nullptr && a.blend->is_string()) {
    blend = commands::blend_from_str(a.blend->as_string());
    // PassThrough is a name the parser may accept, but it is no way to mix a filter's result with
    // the pixels below, so it gets the same error as an unknown name.
    if (!blend || *blend == corvanthel_color::blend::BlendMode::PassThrough)
      return std::unexpected(
          bad(kBlendingId, fmt::format("unknown blend mode `{}`", a.blend->as_string())));
  }
  std::optional<float> opacity;
  if (a.opacity) opacity = filter_opacity(*a.opacity);
  return edit_chain(s, r, a.layer, "Smart Filter Blending Options",
                    [&](LayerContent::Smart& smart) -> Result<void> {
                      CORVANTHEL_TRY_ASSIGN(const std::size_t i, index_in(r.id, a.index, smart));
                      SmartFilter& f = smart.smart_filters[i];
                      // Each value is written only when given, so changing the opacity alone keeps
                      // the blend mode, and the reverse.
                      if (blend) f.blend = *blend;
                      if (opacity) f.opacity = *opacity;
                      return {};
                    });
}

// The selection's bounds when it selects anything, else the canvas.
Rect filter_region(const Document& doc, const corvanthel_raster::Surface* selection) {
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  if (selection != nullptr) {
    const Rect bounds = selection->content_bounds();
    // A selection that is present but selects nothing falls through to the whole canvas, so the
    // filter isn't handed an empty region.
    if (!bounds.is_empty()) return bounds;
  }
  return canvas;
}

}  // namespace

// The pointer refers to the content held inside the layer. It must not be used after that layer is
// removed or its content is replaced by another kind.
Result<LayerContent::Smart*> smart_in_edit(Document& doc, LayerId id) {
  corvanthel_doc::Layer* layer = doc.layer_mut(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind);
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  return smart;
}

Result<void> render_again(Document& doc, LayerId id, const std::function<bool()>& cancel) {
  // `refresh` has three outcomes: an error is passed on, false (contents that can't be had, pixels
  // kept) becomes a failure below, and true is success. Callers need this after changing the
  // chain, since old pixels would no longer match it.
  CORVANTHEL_TRY_ASSIGN(const bool rendered, refresh(doc, id, cancel));
  if (!rendered)
    return std::unexpected(EngineError::failed(
        "the smart object's contents are unavailable (missing linked file?), so it can't be "
        "re-rendered"));
  return {};
}

std::optional<std::size_t> chain_position(const json::Value* value, std::size_t count) {
  if (value == nullptr) return std::nullopt;
  std::uint64_t n = 0;
  // Whole numbers come in two kinds, unsigned and signed, and both are accepted. The sign is
  // tested before the cast, so a negative number isn't turned into a huge positive one.
  if (value->kind() == json::Kind::UInt)
    n = value->as_uint();
  else if (value->kind() == json::Kind::Int && value->as_int() >= 0)
    n = static_cast<std::uint64_t>(value->as_int());
  else
    return std::nullopt;
  // Compared at 64 bits before narrowing, so a large value can't be cut down to a valid place
  // where `std::size_t` is smaller.
  if (n >= count) return std::nullopt;
  return static_cast<std::size_t>(n);
}

Result<std::size_t> filter_index(std::string_view id, const json::Value* index,
                                 std::size_t count) {
  // Must come first: with no filters, `count - 1` below would wrap around to a huge index.
  if (count == 0)
    return std::unexpected(EngineError::failed("the smart object has no smart filters"));
  // With three filters, a missing index gives 2, the top one; 0 gives the bottom one; 3 is an
  // error.
  if (index == nullptr) return count - 1;
  if (auto at = chain_position(index, count)) return *at;
  return std::unexpected(bad(id, fmt::format("`index` must be 0..{} (0 = bottom filter)", count)));
}

Result<std::size_t> filter_index(std::string_view id, const json::Value& params,
                                 std::size_t count) {
  // Before `::` the language looks up only namespaces, types and templates, so `params::` is the
  // namespace although the function's parameter has the same name.
  return filter_index(id, params::value_of(params, filter_decls::kIndex), count);
}

json::Value merged_params(const json::Value& stored, const json::Value& given) {
  if (!stored.is_object() || !given.is_object()) return given;
  json::Value out = stored;
  // Merging is one level deep. Stored {"a": 1, "b": {"x": 1, "y": 2}} with given {"b": {"x": 5}}
  // becomes {"a": 1, "b": {"x": 5}}: "a" survives and "y" is gone. A given null is stored as a
  // value and doesn't remove the key.
  for (const auto& [key, value] : given.as_object()) out.as_object().insert_or_assign(key, value);
  return out;
}

float filter_opacity(double given) {
  // The value 1 counts as the fraction, fully opaque, not as one percent. So 50 gives 0.5, 0.5
  // stays 0.5, 1.5 gives 0.015, 250 is clamped to 1 and -3 to 0.
  const double v = given > 1 ? given / 100 : given;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

Result<void> add_smart_filter(Document& document, LayerId id, SmartFilter filter,
                              const corvanthel_raster::Surface* selection,
                              const std::function<bool()>& cancel) {
  CORVANTHEL_TRY_ASSIGN(LayerContent::Smart * smart, smart_in_edit(document, id));
  const auto contents = source_bytes(document, smart->source);
  // Decides between the two courses: with contents, the whole chain is rendered anew; without
  // them, just the new filter is run over the cached pixels.
  if (contents && contents->second) {
    // An existing mask wins, and the selection then has no effect on this course, because the mask
    // covers the chain as a whole and not single filters.
    if (selection != nullptr && !smart->filter_mask) {
      // A copy of the selection, at full density, unfeathered, shown and linked.
      smart->filter_mask = corvanthel_doc::LayerMask{*selection};
    }
    // Appended before the render so that the render includes it; the back of the chain is its top.
    // If the render fails, the filter and a new mask remain in `document`, which is why the caller
    // has to discard its copy.
    smart->smart_filters.push_back(std::move(filter));
    return render_again(document, id, cancel);
  }
  // Without its contents the layer keeps its last pixels: the filter changes them now and is
  // kept for the renders once the contents can be read again.
  if (!smart->cache) return std::unexpected(EngineError::failed("smart object has no pixels"));
  const Rect canvas = Rect::from_size(0, 0, document.size.width, document.size.height);
  // The cached pixels already carry the earlier filters, so running the new one alone over them is
  // enough. Here the selection limits the filter directly and isn't stored as a filter mask, and
  // the filter's blend mode and opacity aren't passed on.
  auto filtered = filters::apply_filter_to_surface(filter.command, filter.params, *smart->cache,
                                                   filter_region(document, selection), selection,
                                                   canvas, cancel);
  // Asked before the result is looked at, so a cancelled run is reported as cancelled and not as
  // an unknown filter, and its pixels don't reach the cache.
  if (cancel && cancel()) return std::unexpected(EngineError::cancelled());
  if (!filtered)
    return std::unexpected(EngineError::failed(fmt::format("unknown filter {}", filter.command)));
  smart->cache = std::move(*filtered);
  // Moved last, since the filter run and the error message above still read `filter.command`.
  smart->smart_filters.push_back(std::move(filter));
  return {};
}

Result<json::Value> add_smart_filter(Session& session, LayerId layer, std::string_view command,
                                     const json::Value& params) {
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  const CommandSpec* spec = commands::find(command);
  // A command without a record is not refused here; its id serves as the undo label.
  const std::string label(spec != nullptr ? spec->label : command);
  RunCtx run;
  run.id = command;
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    SmartFilter filter;
    filter.command = std::string(command);
    filter.params = params;
    // Taken from the edited copy, like the layer, so mask and pixels come from the same state of
    // the document. Null without a selection.
    const corvanthel_raster::Surface* selection = doc.selection ? &*doc.selection : nullptr;
    // The `Document` argument picks the overload above, which does the work. No `cancel` is
    // passed, so this course runs to its end.
    CORVANTHEL_TRY(add_smart_filter(doc, layer, std::move(filter), selection));
    return json::Value(json::Object{{"layer", layer.value}});
  });
}

std::optional<std::string> has_smart_filters(const Session& session) {
  auto smart = active_smart(session);
  // In these rules a returned text is the reason for refusal and an empty optional means the
  // command may run. The reason from `active_smart` is handed on unchanged.
  if (!smart) return std::move(smart.error());
  // Looks at the chain and not at `filters_enabled`, so filters that are switched off can still be
  // switched on again.
  if ((*smart)->smart_filters.empty()) return "the smart object has no smart filters";
  return std::nullopt;
}

std::optional<std::string> has_filter_mask(const Session& session) {
  auto smart = active_smart(session);
  if (!smart) return std::move(smart.error());
  // A disabled mask counts as present, which keeps the command that enables it again available.
  if (!(*smart)->filter_mask) return "the smart object has no filter mask";
  return std::nullopt;
}

namespace {
constexpr std::string_view kSmartFilterMenu[] = {"Layer", "Smart Filter"};
constexpr std::span<const std::string_view> kNoMenu{};
}  // namespace

std::vector<CommandSpec> filter_specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  // In each record the field table and the run function must share one parameter struct, and the
  // declaration table at the end must be the one the field table was bound to. Records without a
  // menu path use `kNoMenu`. The number and order of the records matter, as these are promised to
  // be the last nine of the full table.
  return {
      {"layer.smartFilter.disableSmartFilters", "Disable Smart Filters", kSmartFilterMenu,
       kDeclared, has_smart_filters, typed_run<kFiltersOnFields, chain_filters_enabled>, no, true,
       d::kToggleEnabled},
      {"layer.smartFilter.deleteFilterMask", "Delete Filter Mask", kSmartFilterMenu, kDeclared,
       has_filter_mask, typed_run<kLayerFields, chain_delete_mask>, no, true, d::kLayerOnly},
      {"layer.smartFilter.disableFilterMask", "Disable Filter Mask", kSmartFilterMenu, kDeclared,
       has_filter_mask, typed_run<kFiltersOnFields, chain_mask_enabled>, no, true,
       d::kToggleEnabled},
      {kBlendingId, "Blending Options\u2026", kSmartFilterMenu, kDeclared, has_smart_filters,
       typed_run<kBlendFields, chain_blending>, no, true, d::kBlending},
      {"layer.smartFilter.clearSmartFilters", "Clear Smart Filters", kSmartFilterMenu, kDeclared,
       has_smart_filters, typed_run<kLayerFields, chain_clear>, no, true, d::kLayerOnly},
      {"layer.smartFilter.setVisible", "Show/Hide Smart Filter", kNoMenu, kDeclared,
       has_smart_filters, typed_run<kVisibleFields, chain_set_visible>, no, true, d::kSetVisible},
      {kSetParamsId, "Edit Smart Filter", kNoMenu, kDeclared, has_smart_filters,
       typed_run<kParamsFields, chain_set_params>, no, true, d::kSetParams},
      {"layer.smartFilter.delete", "Delete Smart Filter", kNoMenu, kDeclared, has_smart_filters,
       typed_run<kIndexFields, chain_delete>, no, true, d::kIndexed},
      {kMoveId, "Move Smart Filter", kNoMenu, kDeclared, has_smart_filters,
       typed_run<kMoveFields, chain_move>, no, true, d::kMove},
  };
}

}  // namespace corvanthel_engine::smart_cmds
