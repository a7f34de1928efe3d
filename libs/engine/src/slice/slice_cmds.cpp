// The slice commands, layer bounds and the after-command follow step.
#include "slice/slice_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "core/common_params.hpp"
#include "layer/layer_cmds.hpp"
#include "slice/slice_params.hpp"

namespace corvanthel_engine::slice_cmds {

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_geom::Rect;

// Edits a document's slice list, answers queries about it and keeps layer-based slices fitted to
// their layers. A command reads its parameters, turns an id or a number into a `SliceRef` through
// `find` where it addresses one slice, and writes inside `session.edit`. Auto slices come out of
// `resolve` and have no entry in the list, so `store` gives them one before they can be changed.
// `follow` is separate from the commands: it refits layer-based slices with a cache that lives in
// the document state. The lock is a session flag tested by the enabling checks.
constexpr Rect kEmpty{0, 0, 0, 0};

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Moves each side outwards by its own amount (negative amounts move it in); edges saturate.
Rect grow(const Rect& r, std::int64_t left, std::int64_t top, std::int64_t right,
          std::int64_t bottom) {
  // The sums are made in 64 bits and clamped afterwards, so an edge near the 32-bit limit stops
  // there instead of wrapping round.
  return {clamp_i32(std::int64_t{r.x0} - left), clamp_i32(std::int64_t{r.y0} - top),
          clamp_i32(std::int64_t{r.x1} + right), clamp_i32(std::int64_t{r.y1} + bottom)};
}

// Gives the extent of a layer without its own effects. Every empty result is returned as `kEmpty`,
// because `follow_with` compares rectangles side by side and two different empty ones would count
// as a change. It and `layer_bounds` call each other to walk down nested groups.
Rect content_bounds(const Layer& layer) {
  if (const auto* group = layer.content.as_group()) {
    // An artboard counts as its own rectangle, whatever its children cover.
    if (group->artboard) return group->artboard->rect.is_empty() ? kEmpty : group->artboard->rect;
    Rect out = kEmpty;
    // Hidden children add nothing. `layer_bounds` is used for the others so that their shadows,
    // glows and other effect margins count in the group's extent.
    for (const Layer& child : group->children)
      if (child.visible) out = out.union_(layer_bounds(child));
    return out;
  }
  // Raster pixels, or the rendered cache of text, shape and smart objects; nothing for
  // adjustment and fill layers.
  const auto* pixels = layer.content.pixels();
  if (!pixels) return kEmpty;
  const Rect b = pixels->content_bounds();
  return b.is_empty() ? kEmpty : b;
}

}  // namespace

Rect layer_bounds(const Layer& layer) {
  const Rect b = content_bounds(layer);
  // An empty layer returns before the margin is added; otherwise its effects would give it an area
  // although it has no pixels.
  if (b.is_empty() || !corvanthel_compose::has_enabled_effect(layer)) return b;
  // The same margin goes on all four sides: content at 10..20 with a margin of 5 becomes 5..25 on
  // both axes.
  const std::int64_t m = corvanthel_compose::effects::margin(layer.effects);
  return grow(b, m, m, m, m);
}

namespace {

// `follow_layers`, taking the bounds of layers unchanged since the last pass from `cache` and
// noting every layer it measured there under this pass.
std::optional<corvanthel_doc::slices::Slices> follow_with(const corvanthel_doc::Document& document,
                                                          FollowCache* cache) {
  const auto& list = document.slices.list;
  // The new rectangle of each slice, none for one that goes; only a change copies the list.
  std::vector<std::optional<Rect>> fitted;
  bool changed = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& slice = list[i];
    if (slice.origin != SliceOrigin::layer) continue;
    // Sized at the first layer-based slice, so a list without any allocates nothing. Entries start
    // out as none, which is what marks a slice for removal when the loop leaves early.
    if (fitted.empty()) fitted.resize(list.size());
    if (!slice.layer) {
      changed = true;
      continue;
    }
    Rect b;
    if (cache != nullptr) {
      // Most layers keep their place between commands: the one found where the layer was last
      // is it when it has its id, without a search of the tree.
      auto& seen = cache->bounds[slice.layer->value];
      const Layer* layer = seen.path.empty() ? nullptr : document.layer_at(seen.path);
      // The id is compared because after a reorder another layer may sit at the remembered path.
      // In that case, or when nothing is there, the layer is searched for by id and its new path
      // is kept for the next pass.
      if (layer == nullptr || layer->id != *slice.layer) {
        auto path = document.path_of(*slice.layer);
        layer = path ? document.layer_at(*path) : nullptr;
        if (path) seen.path = std::move(*path);
      }
      if (layer == nullptr) {
        // The layer is gone, so its slice goes too. The entry isn't stamped with this pass, and
        // `follow` then drops it from the cache.
        changed = true;
        continue;
      }
      // An equal address is taken to mean an unchanged layer. That holds because the snapshot
      // keeps the document measured last alive, so no other layer can have been given the address.
      if (seen.layer != layer) {
        // A changed layer whose content and style are as they were (a new opacity, name or
        // blend mode) keeps its bounds: comparing shared tiles costs far less than scanning
        // pixels. The layer measured last is still alive in the cache's snapshot.
        const bool same = seen.layer != nullptr && seen.layer->content == layer->content &&
                          seen.layer->effects == layer->effects;
        // Stored even when the bounds are kept: the old layer may be freed once `follow` replaces
        // the snapshot, and the next pass has to compare with this one.
        seen.layer = layer;
        if (!same) seen.bounds = layer_bounds(*layer);
      }
      seen.pass = cache->pass;
      // The cached bounds leave the outsets out. They are added afresh below, so a change to the
      // outsets needs no new measurement.
      b = seen.bounds;
    } else {
      const Layer* layer = document.layer(*slice.layer);
      if (layer == nullptr) {
        changed = true;
        continue;
      }
      b = layer_bounds(*layer);
    }
    if (!b.is_empty()) {
      // Outsets are stored as top, left, bottom, right, while `grow` takes left, top, right,
      // bottom. Outsets {1, 2, 3, 4} turn {10, 10, 30, 30} into {8, 9, 34, 33}. An empty rectangle
      // is not grown, so the slice of an emptied layer stays empty.
      const auto& [top, left, bottom, right] = slice.outsets;
      b = grow(b, left, top, right, bottom);
    }
    fitted[i] = b;
    if (b != slice.rect) changed = true;
  }
  // None tells the caller that the present list still fits, which spares it a copy of the
  // document.
  if (!changed) return std::nullopt;
  corvanthel_doc::slices::Slices out;
  out.groupName = document.slices.groupName;
  out.list.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Other slices are copied as they are and the order is kept. A layer-based slice without a
    // fitted rectangle is the one case left out.
    if (list[i].origin != SliceOrigin::layer) {
      out.list.push_back(list[i]);
    } else if (fitted[i]) {
      out.list.push_back(list[i]);
      out.list.back().rect = *fitted[i];
    }
  }
  return out;
}

}  // namespace

std::optional<corvanthel_doc::slices::Slices> follow_layers(
    const corvanthel_doc::Document& document) {
  // Without a cache each layer is looked up by id and measured anew.
  return follow_with(document, nullptr);
}

void follow(DocState& state) {
  const auto& list = state.doc->slices.list;
  // With no layer-based slice left the cache is dropped, and with it the snapshot that would
  // otherwise keep an old document in memory.
  if (std::ranges::none_of(list, [](const auto& s) { return s.origin == SliceOrigin::layer; })) {
    state.slice_follow.reset();
    return;
  }
  if (!state.slice_follow) state.slice_follow = std::make_shared<FollowCache>();
  FollowCache& cache = *state.slice_follow;
  // The new number must be set before `follow_with` runs, as that stamps it on each entry it uses;
  // entries with an older number are erased afterwards.
  cache.pass += 1;
  auto slices = follow_with(*state.doc, &cache);
  // Layers not followed any more leave: their snapshot is let go below, and their addresses may
  // then be taken by other layers.
  std::erase_if(cache.bounds,
                [&cache](const auto& entry) { return entry.second.pass != cache.pass; });
  // Replaced only after the comparison and the erasing, since the cached layer addresses point
  // into the old snapshot until then. It is also done when no slice changed, because the cache now
  // refers to layers of this document.
  cache.snapshot = state.doc;
  if (!slices) return;
  // The snapshot just taken shares the current document, so the new slices go into a copy that
  // then takes its place.
  auto copy = std::make_shared<Document>(*state.doc);
  copy->slices = std::move(*slices);
  state.doc = std::move(copy);
}

namespace {

namespace json = corvanthel_base::json;

constexpr std::string_view kViewMenu[] = {"View"};
constexpr std::string_view kLayerMenu[] = {"Layer"};

// What "view.lockSlices" reads: the new lock, none to toggle it.
struct LockArgs {
  std::optional<bool> on;
};
const params::Field<LockArgs> kLockFields[] = {params::field<&LockArgs::on>(decls::kOn)};

// The keys of a rectangle as they stand: `rect_param` reads them itself.
struct RectArgs {
  const json::Value* rect = nullptr;
  const json::Value* x = nullptr;
  const json::Value* y = nullptr;
  const json::Value* width = nullptr;
  const json::Value* height = nullptr;
};
const params::Field<RectArgs> kRectFields[] = {
    params::field<&RectArgs::rect>(decls::kRect), params::field<&RectArgs::x>(decls::kX),
    params::field<&RectArgs::y>(decls::kY), params::field<&RectArgs::width>(decls::kWidth),
    params::field<&RectArgs::height>(decls::kHeight)};

// A number of a rectangle rounded half away from zero and saturated to 32 bits; none for a value
// that is no number (or NaN, which has no nearest integer).
std::optional<std::int64_t> rect_number(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  // 2.5 gives 3, -2.5 gives -3 and 1e12 gives 2147483647. The result has 64 bits so that
  // `rect_param` can add a width to an origin without overflow.
  const double n = std::round(params::number_value(*v));
  if (std::isnan(n)) return std::nullopt;
  return std::clamp(n, double(std::numeric_limits<std::int32_t>::min()),
                    double(std::numeric_limits<std::int32_t>::max()));
}

// The slice options as they are given; "kind" is read by `fill_kind`.
struct OptionArgs {
  std::optional<std::string> name;
  std::optional<std::string_view> kind;
  std::optional<std::string> url, target, message, alt, cell_text;
  std::optional<bool> cell_text_is_html;
  std::optional<double> horizontal_align, vertical_align;
  std::optional<std::string_view> background;
  const json::Value* outsets = nullptr;
};

// The text under the key, else under its other keys: a key that holds no text passes on to the
// next.
std::optional<std::string> fill_kind(OptionArgs& out, const json::Value& params,
                                     const params::Decl& d) {
  if (const auto text = params::read_text(params, params::named(d.key))) {
    out.kind = text;
    return std::nullopt;
  }
  for (const std::string_view alias : d.aliases)
    if (const auto text = params::read_text(params, params::named(alias))) {
      out.kind = text;
      break;
    }
  return std::nullopt;
}

const params::Field<OptionArgs> kOptionFields[] = {
    params::field<&OptionArgs::name>(decls::kName),
    params::field<OptionArgs>(decls::kKind, fill_kind),
    params::field<&OptionArgs::url>(decls::kUrl),
    params::field<&OptionArgs::target>(decls::kTarget),
    params::field<&OptionArgs::message>(decls::kMessage),
    params::field<&OptionArgs::alt>(decls::kAlt),
    params::field<&OptionArgs::cell_text>(decls::kCellText),
    params::field<&OptionArgs::cell_text_is_html>(decls::kCellTextIsHtml),
    params::field<&OptionArgs::horizontal_align>(decls::kHorizontalAlign),
    params::field<&OptionArgs::vertical_align>(decls::kVerticalAlign),
    params::field<&OptionArgs::background>(decls::kBackground),
    params::field<&OptionArgs::outsets>(decls::kOutsets)};

std::optional<corvanthel_doc::slices::SliceKind> parse_kind(std::string_view text) {
  using corvanthel_doc::slices::SliceKind;
  if (text == "image" || text == "img") return SliceKind::image;
  if (text == "noImage" || text == "no-image" || text == "none") return SliceKind::noImage;
  if (text == "table") return SliceKind::table;
  return std::nullopt;
}

// "#rrggbb" (any number of leading "#") as alpha 255 and its red, green and blue.
std::optional<std::array<std::uint8_t, 4>> parse_background(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 4> out{255, 0, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Two digits make one byte: the first is multiplied by 16 when the second arrives, and `i / 2`
    // picks the channel after alpha. "#0a80FF" gives {255, 10, 128, 255}.
    out[1 + i / 2] = static_cast<std::uint8_t>(out[1 + i / 2] * 16 + digit);
  }
  return out;
}

// An alignment code: negative numbers leave it as it is, those above 4 store 4.
void set_align(std::uint32_t& field, const std::optional<double>& given) {
  if (!given) return;
  const double n = std::round(*given);
  // Written as a negated comparison so that NaN leaves the field alone too and never reaches the
  // cast.
  if (!(n >= 0)) return;
  field = static_cast<std::uint32_t>(std::min(n, 4.0));
}

// One outset: an integer as written, clamped to ±10000; anything else 0.
std::int32_t outset(const json::Value& v) {
  constexpr std::int64_t kMax = 10000;
  if (v.kind() == json::Kind::Int) return static_cast<std::int32_t>(std::clamp<std::int64_t>(v.as_int(), -kMax, kMax));
  if (v.kind() == json::Kind::UInt)
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v.as_uint(), kMax));
  return 0;
}

// Numbers aren't stored; they come from resolving the whole document, so one read before an edit
// may not hold after it. Auto slices have no id and never match.
std::optional<std::uint64_t> number_of_slice(const Document& doc, std::uint32_t id) {
  for (const auto& entry : corvanthel_doc::slices::resolve(doc))
    if (entry.id == id) return entry.number;
  return std::nullopt;
}

Result<json::Value> new_slice(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "slice.new";
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const auto given = rect_param(params);
  if (!given) return std::unexpected(bad(kId, R"(give "rect":[x,y,w,h] (or x, y, width, height))"));
  const auto& size = state->doc->size;
  // Cuts the rectangle to the canvas. On a canvas of 100 by 80, [-10, 10, 50, 100] has the corners
  // (-10, 10) and (40, 110) and becomes {0, 10, 40, 80}. A rectangle wholly outside ends up with
  // its edges reversed or equal, which the next check refuses.
  const Rect rect{std::max(given->x0, 0), std::max(given->y0, 0),
                  clamp_i32(std::min<std::int64_t>(given->x1, size.width)),
                  clamp_i32(std::min<std::int64_t>(given->y1, size.height))};
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
    return std::unexpected(bad(kId, "the slice is outside the canvas"));
  return session.edit(run, "Slice", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const auto id = doc.slices.next_id();
    if (!id) return std::unexpected(exhausted_id());
    corvanthel_doc::slices::Slice slice;
    slice.id = *id;
    slice.rect = rect;
    CORVANTHEL_TRY(apply_options(slice, params, kId));
    // A rectangle among the options is taken only in its clamped form.
    slice.rect = rect;
    doc.slices.list.push_back(std::move(slice));
    // Resolved after the slice is in the list, because its place among the others decides the
    // number. The reply holds null when `resolve` gives no entry for it.
    const auto number = number_of_slice(doc, *id);
    return json::Value(json::Object{{"slice", json::Value(std::uint64_t{*id})},
                                    {"number", number ? json::Value(*number) : json::Value()}});
  });
}

Result<json::Value> set_slice(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "slice.set";
  CORVANTHEL_TRY_ASSIGN(const auto keys, params::read<RectArgs>(kId, params, kRectFields));
  // `apply_options` passes over a rectangle it can't read, so a bad or partial one, such as "x"
  // alone, is refused here before anything changes.
  if ((keys.rect || keys.x || keys.y || keys.width || keys.height) && !rect_param(params))
    return std::unexpected(
        bad(kId, "give a finite rectangle with positive dimensions and representable corners"));
  CORVANTHEL_TRY_ASSIGN(const SliceRef ref, find(session, params, kId));
  return session.edit(run, "Slice Options", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // An auto slice addressed by number gets its list entry here. The lookup by id has to follow,
    // since adding an entry can move the list in memory.
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, store(doc.slices, ref));
    const auto it = std::ranges::find(doc.slices.list, id, &corvanthel_doc::slices::Slice::id);
    if (it == doc.slices.list.end()) return std::unexpected(bad(kId, "slice vanished"));
    CORVANTHEL_TRY(apply_options(*it, params, kId));
    // The reply is built from the resolved form, which carries the number. A slice that `resolve`
    // doesn't return makes the edit end in an error.
    for (const auto& entry : corvanthel_doc::slices::resolve(doc))
      if (entry.id == id) return resolved_json(doc.slices, entry);
    return std::unexpected(bad(kId, "slice is off the canvas"));
  });
}

// What "layer.newLayerBasedSlice" reads: the layer (else the active one) and three options.
struct LayerBasedArgs {
  std::optional<std::uint64_t> layer;
  std::optional<std::string> name, url, alt;
};
const params::Field<LayerBasedArgs> kLayerBasedFields[] = {
    params::field<&LayerBasedArgs::layer>(decls::kLayerBased[0]),
    params::field<&LayerBasedArgs::name>(decls::kLayerBased[1]),
    params::field<&LayerBasedArgs::url>(decls::kLayerBased[2]),
    params::field<&LayerBasedArgs::alt>(decls::kLayerBased[3])};

bool has_layer_slice(const corvanthel_doc::slices::Slices& slices, LayerId layer) {
  // `layer` is optional in a slice; one without a layer never equals the given id.
  return std::ranges::any_of(slices.list, [layer](const auto& s) { return s.layer == layer; });
}

Result<json::Value> layer_based(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "layer.newLayerBasedSlice";
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<LayerBasedArgs>(kId, params, kLayerBasedFields));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, args.layer));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const Layer* layer = state->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  // Keeps a layer to one layer-based slice. `has_layer_for_slice` tests the same for the active
  // layer, but here the layer may have been named in the parameters.
  if (has_layer_slice(state->doc->slices, id))
    return std::unexpected(bad(kId, "the layer already has a layer-based slice"));
  // Measured the same way as in `follow_with`, effects included, so the next follow step finds the
  // rectangle already fitting. Adjustment and fill layers come out empty and are refused below.
  const Rect b = layer_bounds(*layer);
  if (b.is_empty())
    return std::unexpected(
        EngineError::failed("Could not create a layer based slice because the layer is empty"));
  CORVANTHEL_TRY_ASSIGN(
      const json::Value made,
      session.edit(run, "New Layer Based Slice",
                   [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                     const auto next = doc.slices.next_id();
                     if (!next) return std::unexpected(exhausted_id());
                     corvanthel_doc::slices::Slice slice;
                     slice.id = *next;
                     slice.origin = SliceOrigin::layer;
                     slice.layer = id;
                     slice.rect = b;
                     slice.name = args.name.value_or("");
                     slice.url = args.url.value_or("");
                     slice.alt = args.alt.value_or("");
                     doc.slices.list.push_back(std::move(slice));
                     return json::Value(std::uint64_t{*next});
                   }));
  // The reply gives x, y, width and height, not corners. The subtraction is made in 64 bits
  // because the distance between two 32-bit edges may not fit in 32.
  return json::Value(json::Object{
      {"slice", made},
      {"rect", json::Value(json::Array{json::Value(std::int64_t{b.x0}), json::Value(std::int64_t{b.y0}),
                                       json::Value(std::int64_t{b.x1} - b.x0),
                                       json::Value(std::int64_t{b.y1} - b.y0)})}});
}

Result<json::Value> list(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  json::Array out;
  // Goes through the resolved slices, so auto slices are listed too, with a null id. Nothing is
  // edited.
  for (const auto& entry : corvanthel_doc::slices::resolve(*state->doc))
    out.push_back(resolved_json(state->doc->slices, entry));
  return json::Value(json::Object{{"slices", json::Value(std::move(out))},
                                  {"locked", json::Value(session.slices_locked)}});
}

// The keys that address one slice, as they stand: `find` reads them itself.
struct AddressArgs {
  const json::Value* slice = nullptr;
  const json::Value* number = nullptr;
};
const params::Field<AddressArgs> kAddressFields[] = {
    params::field<&AddressArgs::slice>(decls::kSlice),
    params::field<&AddressArgs::number>(decls::kNumber)};

std::uint64_t id_count(const corvanthel_doc::slices::Slices& slices, std::uint32_t id) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(slices.list, [id](const auto& s) { return s.id == id; }));
}

// Turns a layer-based slice into a user slice, or gives an auto slice an entry of its own. Which
// of the two applies depends on what `find` returned, and either way the reply holds the id.
Result<json::Value> promote(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "slice.promote";
  CORVANTHEL_TRY_ASSIGN(const SliceRef ref, find(session, params, kId));
  if (const auto* stored = std::get_if<SliceRef::Stored>(&ref.value)) {
    const auto& list = session.active_doc()->doc->slices.list;
    const auto it = std::ranges::find(list, stored->id, &corvanthel_doc::slices::Slice::id);
    const json::Value result(json::Object{{"slice", json::Value(std::uint64_t{stored->id})}});
    // A user slice is one already: nothing to record.
    if (it == list.end() || it->origin != SliceOrigin::layer) return result;
    const std::uint32_t id = stored->id;
    auto done = session.edit(run, "Promote to User Slice",
                             [id](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                               for (auto& s : doc.slices.list)
                                 if (s.id == id) {
                                   s.origin = SliceOrigin::user;
                                   // The link is cleared together with the origin. A slice that
                                   // still named the layer would make `has_layer_slice` refuse a
                                   // new layer-based slice for it.
                                   s.layer.reset();
                                 }
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    return result;
  }
  // Declared outside the edit because the id comes into being inside it and is needed for the
  // reply.
  std::uint32_t id = 0;
  auto done = session.edit(run, "Promote to User Slice",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             CORVANTHEL_TRY_ASSIGN(id, store(doc.slices, ref));
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slice", json::Value(std::uint64_t{id})}});
}

// What "slice.divide" reads besides the address: the counts of pieces down and across, as
// given (1 when absent or no number).
struct DivideArgs {
  std::optional<double> horizontal;
  std::optional<double> vertical;
};
const params::Field<DivideArgs> kDivideFields[] = {
    params::field<&DivideArgs::horizontal>(decls::kHorizontal),
    params::field<&DivideArgs::vertical>(decls::kVertical)};

constexpr double kMaxPieces = 1000;

Result<json::Value> divide(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "slice.divide";
  CORVANTHEL_TRY_ASSIGN(const SliceRef ref, find(session, params, kId));
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<DivideArgs>(kId, params, kDivideFields));
  const double down = args.horizontal ? std::round(*args.horizontal) : 1.0;
  const double across = args.vertical ? std::round(*args.vertical) : 1.0;
  // At least one count must exceed 1, or there would be nothing to divide. The other may be
  // absent, zero or negative and is then raised to 1 by the clamp.
  if (!(down > 1 || across > 1))
    return std::unexpected(
        bad(kId, R"(give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"));
  const auto h = static_cast<std::int64_t>(std::clamp(down, 1.0, kMaxPieces));
  const auto v = static_cast<std::int64_t>(std::clamp(across, 1.0, kMaxPieces));
  // Taken before the edit so that a slice too small to divide is refused without recording
  // anything. An auto slice carries its rectangle in the reference.
  Rect r;
  if (const auto* stored = std::get_if<SliceRef::Stored>(&ref.value)) {
    const auto& list = session.active_doc()->doc->slices.list;
    const auto it = std::ranges::find(list, stored->id, &corvanthel_doc::slices::Slice::id);
    if (it == list.end()) return std::unexpected(bad(kId, "no such slice"));
    r = it->rect;
  } else {
    r = std::get<SliceRef::Auto>(ref.value).rect;
  }
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0);
  const std::int64_t hh = std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0);
  // With at least as many pixels as pieces on each axis, every piece is at least one pixel wide
  // and high.
  if (w < v || hh < h)
    return std::unexpected(bad(kId, "the slice is too small to divide that many times"));
  json::Array ids;
  auto done = session.edit(run, "Divide Slice", [&](Document& doc, std::optional<LayerId>&)
                                                    -> Result<json::Value> {
    auto& list = doc.slices.list;
    // An auto slice is first added to the list, so both kinds continue the same way: find the
    // entry, copy it, remove it.
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t d, store(doc.slices, ref));
    const auto at = std::ranges::find(list, d, &corvanthel_doc::slices::Slice::id);
    // Kept as an index, because erasing invalidates the iterator and the pieces have to go in at
    // the same place.
    const auto position = at - list.begin();
    corvanthel_doc::slices::Slice tmpl = *at;
    list.erase(at);
    std::uint64_t next = 1;
    // The highest id is taken over the remaining slices, so `d` itself is not counted and may come
    // up again below. 64 bits let the value pass the 32-bit limit and be noticed.
    for (const auto& s : list) next = std::max<std::uint64_t>(next, std::uint64_t{s.id} + 1);
    std::vector<corvanthel_doc::slices::Slice> pieces;
    for (std::int64_t row = 0; row < h; ++row)
      for (std::int64_t col = 0; col < v; ++col) {
        // Each edge is computed from the full size and not by adding up piece widths, so
        // neighbours share an edge and the last one ends exactly at the border. A width of 10 in 3
        // pieces has edges 0, 3, 6 and 10.
        const Rect piece{static_cast<std::int32_t>(r.x0 + col * w / v),
                         static_cast<std::int32_t>(r.y0 + row * hh / h),
                         static_cast<std::int32_t>(r.x0 + (col + 1) * w / v),
                         static_cast<std::int32_t>(r.y0 + (row + 1) * hh / h)};
        corvanthel_doc::slices::Slice s;
        if (pieces.empty()) {
          // The first piece, at the top left, keeps the id, name and other options of the divided
          // slice. It becomes a user slice without a layer, as the follow step would otherwise
          // stretch it back over the whole layer.
          s = tmpl;
          s.origin = SliceOrigin::user;
          s.layer.reset();
        } else {
          // Skips the id the first piece has kept. Dividing slice 5 into four beside slices 1 and
          // 2 gives the ids 5, 3, 4 and 6.
          if (next == d) ++next;
          if (next > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(exhausted_id());
          s.id = static_cast<std::uint32_t>(next++);
        }
        s.rect = piece;
        ids.push_back(json::Value(std::uint64_t{s.id}));
        pieces.push_back(std::move(s));
      }
    list.insert(list.begin() + position, pieces.begin(), pieces.end());
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  const auto count = static_cast<std::uint64_t>(ids.size());
  return json::Value(json::Object{{"slices", json::Value(std::move(ids))},
                                  {"count", json::Value(count)}});
}

Result<json::Value> delete_(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "slice.delete";
  const json::Value* listed = params::value_of(params, decls::kSlices);
  std::vector<std::uint32_t> ids;
  std::uint64_t deleted = 0;
  // A list of ids has precedence; without an array the command falls back to the single "slice" or
  // "number".
  if (listed != nullptr && listed->is_array()) {
    const DocState* state = session.active_doc();
    if (state == nullptr) return std::unexpected(EngineError::no_document());
    for (const json::Value& item : listed->as_array()) {
      CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, commands::u32_id(kId, "slices", item));
      // Ids that no slice has are passed over, and the command fails only when none is left. A
      // value that is no valid id refuses the whole command.
      if (id_count(state->doc->slices, id) == 0) continue;
      ids.push_back(id);
    }
    if (ids.empty()) return std::unexpected(bad(kId, "none of the slices exist"));
    deleted = ids.size();
  } else {
    CORVANTHEL_TRY_ASSIGN(const SliceRef ref, find(session, params, kId));
    const auto* stored = std::get_if<SliceRef::Stored>(&ref.value);
    // An auto slice has no entry in the list that could be removed.
    if (stored == nullptr) return std::unexpected(bad(kId, "that is an auto slice"));
    ids.push_back(stored->id);
    deleted = 1;
  }
  auto done = session.edit(run, "Delete Slice",
                           [&ids](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             std::erase_if(doc.slices.list, [&ids](const auto& s) {
                               return std::ranges::find(ids, s.id) != ids.end();
                             });
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"deleted", json::Value(deleted)}});
}

// The edges of the guide grid on one axis of `extent` pixels: 0, the extent and every guide
// rounded half away from zero that lies strictly inside, sorted and distinct. Whether a guide
// counted is told through `any`.
std::vector<std::int64_t> guide_edges(const std::vector<float>& guides, std::uint32_t extent,
                                      bool& any) {
  std::vector<std::int64_t> edges{0, std::int64_t{extent}};
  for (const float g : guides) {
    const double p = std::round(static_cast<double>(g));
    // Drops guides on or beyond the canvas border, and NaN as well because the test is negated.
    // With an extent of 100, guides at 0.4, 25.5, 25.6 and 100 round to 0, 26, 26 and 100, which
    // leaves the edges 0, 26 and 100.
    if (!(p >= 1 && p <= static_cast<double>(extent) - 1)) continue;
    edges.push_back(static_cast<std::int64_t>(p));
    // Set but never cleared, so one flag can serve both axes in turn.
    any = true;
  }
  std::ranges::sort(edges);
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

Result<json::Value> from_guides(Session& session, const json::Value&, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  bool any = false;
  // Vertical guides cut the width and horizontal ones the height. One axis without guides is fine:
  // its edges are 0 and the extent, which makes a single column or row.
  const auto xs = guide_edges(state->doc->guides.vertical, state->doc->size.width, any);
  const auto ys = guide_edges(state->doc->guides.horizontal, state->doc->size.height, any);
  if (!any) return std::unexpected(EngineError::failed("the document has no guides inside the canvas"));
  std::vector<corvanthel_doc::slices::Slice> cells;
  for (std::size_t r = 0; r + 1 < ys.size(); ++r)
    for (std::size_t c = 0; c + 1 < xs.size(); ++c) {
      corvanthel_doc::slices::Slice cell;
      // Ids start again at 1 and run row by row. They can't clash with older ones, as the edit
      // replaces the whole list.
      cell.id = static_cast<std::uint32_t>(cells.size() + 1);
      cell.rect = {static_cast<std::int32_t>(xs[c]), static_cast<std::int32_t>(ys[r]),
                   static_cast<std::int32_t>(xs[c + 1]), static_cast<std::int32_t>(ys[r + 1])};
      cells.push_back(std::move(cell));
    }
  // Counted before the edit, which moves the cells away.
  const auto count = static_cast<std::uint64_t>(cells.size());
  auto done = session.edit(run, "Slices From Guides",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             doc.slices.list = std::move(cells);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slices", json::Value(count)}});
}

Result<json::Value> clear(Session& session, const json::Value&, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Taken before the edit empties the list. Auto slices aren't in it and so aren't counted.
  const auto count = static_cast<std::uint64_t>(state->doc->slices.list.size());
  auto done = session.edit(run, "Clear Slices",
                           [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             doc.slices.list.clear();
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"cleared", json::Value(count)}});
}

}  // namespace

std::optional<Rect> rect_param(const json::Value& params) {
  // Reading keys as they stand refuses nothing.
  const auto keys = params::read<RectArgs>("", params, kRectFields);
  if (!keys) return std::nullopt;
  std::array<std::optional<std::int64_t>, 4> n;
  // An array of four under "rect" has precedence over the separate keys, even when one of its
  // values is unusable; there is no mixing of the two forms.
  if (keys->rect != nullptr && keys->rect->is_array() && keys->rect->as_array().size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) n[i] = rect_number(&keys->rect->as_array()[i]);
  } else {
    n = {rect_number(keys->x), rect_number(keys->y), rect_number(keys->width),
         rect_number(keys->height)};
  }
  if (!n[0] || !n[1] || !n[2] || !n[3]) return std::nullopt;
  // Added in 64 bits, where two 32-bit values can't overflow, and then tested: x 2147483600 with
  // width 100 ends at 2147483700, above 2147483647, and is refused. The origin may be negative. A
  // width of 0.4 has been rounded to 0 by now and is refused too.
  const std::int64_t x1 = *n[0] + *n[2];
  const std::int64_t y1 = *n[1] + *n[3];
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (*n[2] <= 0 || *n[3] <= 0 || x1 > kMax || y1 > kMax) return std::nullopt;
  return Rect{static_cast<std::int32_t>(*n[0]), static_cast<std::int32_t>(*n[1]),
              static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

// Writes the options that were given and leaves the other fields as they are. Fields are written
// in order, so on an error those before it are already changed; callers therefore pass the error
// on from inside their edit instead of keeping the slice.
Result<void> apply_options(corvanthel_doc::slices::Slice& slice, const json::Value& params,
                           std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<OptionArgs>(command, params, kOptionFields));
  if (args.name) slice.name = *args.name;
  if (args.kind) {
    const auto kind = parse_kind(*args.kind);
    if (!kind)
      return std::unexpected(
          bad(command, fmt::format("unknown slice type `{}` (image|noImage|table)", *args.kind)));
    slice.kind = *kind;
  }
  if (args.url) slice.url = *args.url;
  if (args.target) slice.target = *args.target;
  if (args.message) slice.message = *args.message;
  if (args.alt) slice.alt = *args.alt;
  if (args.cell_text) slice.cellText = *args.cell_text;
  if (args.cell_text_is_html) slice.cellTextIsHtml = *args.cell_text_is_html;
  set_align(slice.horizontalAlign, args.horizontal_align);
  set_align(slice.verticalAlign, args.vertical_align);
  if (args.background) {
    if (args.background->empty() || *args.background == "none") {
      slice.background.reset();
    } else if (const auto color = parse_background(*args.background)) {
      slice.background = color;
    } else {
      return std::unexpected(bad(command, R"(background is "none" or "#rrggbb")"));
    }
  }
  // The order is top, left, bottom, right, as `follow_with` unpacks it. An array of another length
  // is ignored as a whole.
  if (args.outsets != nullptr && args.outsets->is_array() && args.outsets->as_array().size() == 4)
    for (std::size_t i = 0; i < 4; ++i) slice.outsets[i] = outset(args.outsets->as_array()[i]);
  if (const auto rect = rect_param(params)) {
    slice.rect = *rect;
    // A rectangle given by hand detaches the slice from its layer; if it stayed layer-based, the
    // next follow step would overwrite the rectangle.
    slice.origin = SliceOrigin::user;
    slice.layer.reset();
  }
  return {};
}

std::optional<std::string> has_layer_for_slice(const Session& session) {
  // Has to come first: it also rules out a session without a document, so `d` can be used below
  // without a check.
  if (auto reason = unlocked(session)) return reason;
  const DocState* d = session.active_doc();
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (layer == nullptr) return "no active layer";
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer->content.kind))
    return "adjustment layers have no bounds to slice";
  if (commands::is_background(*d->doc, layer->id))
    return "the Background layer can't have a layer-based slice";
  // An empty layer still passes here, since measuring is left to `layer_based`, which then refuses
  // it.
  if (has_layer_slice(d->doc->slices, layer->id)) return "the layer already has a layer-based slice";
  return std::nullopt;
}

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

EngineError exhausted_id() { return EngineError::failed("slice id space exhausted"); }

// Turns the "slice" or "number" key into a reference that is checked against the active document.
// "slice" wins when both are given, and an id that doesn't exist is an error and not a reason to
// try the number. Nothing is changed here; callers that write hand the result to `store` or use
// the id.
Result<SliceRef> find(const Session& session, const json::Value& params,
                      std::string_view command) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<AddressArgs>(command, params, kAddressFields));
  if (args.slice != nullptr) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, commands::u32_id(command, "slice", *args.slice));
    if (id_count(state->doc->slices, id) == 0)
      return std::unexpected(bad(command, fmt::format("no slice with id {}", id)));
    return SliceRef{SliceRef::Stored{id}};
  }
  if (args.number != nullptr && args.number->is_number()) {
    const double n = std::round(params::number_value(*args.number));
    // Zero, negative numbers and NaN fail this test and end in the general message below.
    if (n >= 1) {
      for (const auto& entry : corvanthel_doc::slices::resolve(*state->doc)) {
        if (static_cast<double>(entry.number) != n) continue;
        if (entry.id) return SliceRef{SliceRef::Stored{*entry.id}};
        // An auto slice has no id to remember, so its rectangle is taken along; `store` and
        // `divide` work from that.
        return SliceRef{SliceRef::Auto{entry.rect}};
      }
      return std::unexpected(bad(command, fmt::format("no slice number {}", n)));
    }
  }
  return std::unexpected(bad(command, R"(give "slice" (id) or "number")"));
}

// Makes sure the slice has an id. A stored one returns its id and leaves the list alone, while an
// auto slice is appended as a new entry with its rectangle. Call it inside an edit, and take
// iterators into the list only afterwards, because the append may move the entries.
Result<std::uint32_t> store(corvanthel_doc::slices::Slices& slices, const SliceRef& ref) {
  if (const auto* stored = std::get_if<SliceRef::Stored>(&ref.value)) return stored->id;
  const auto id = slices.next_id();
  if (!id) return std::unexpected(exhausted_id());
  corvanthel_doc::slices::Slice slice;
  slice.id = *id;
  slice.rect = std::get<SliceRef::Auto>(ref.value).rect;
  slices.list.push_back(std::move(slice));
  return *id;
}

std::optional<std::string> unlocked(const Session& session) {
  if (session.active_doc() == nullptr) return "no document open";
  // The commands that change slices rely on this check and don't read the flag themselves.
  if (session.slices_locked) return "slices are locked (View \u203a Lock Slices)";
  return std::nullopt;
}

std::optional<std::string> has_slices(const Session& session) {
  if (auto reason = unlocked(session)) return reason;
  // Auto slices don't count, since they have no entry to delete or clear.
  if (session.active_doc()->doc->slices.list.empty())
    return "the document has no user or layer-based slices";
  return std::nullopt;
}

// Joins two sources: number, name, kind, origin and rectangle come from the resolved entry, the
// remaining options from the stored slice with the same id. An auto slice has no stored
// counterpart and gets empty texts and a null layer and background.
json::Value resolved_json(const corvanthel_doc::slices::Slices& slices,
                          const corvanthel_doc::slices::ResolvedSlice& entry) {
  const corvanthel_doc::slices::Slice* stored = nullptr;
  if (entry.id)
    for (const auto& s : slices.list)
      if (s.id == *entry.id) stored = &s;
  // Takes a pointer to a member, so the test for a missing stored slice is written once for all
  // the text fields.
  const auto text = [stored](std::string corvanthel_doc::slices::Slice::*field) {
    return json::Value(stored != nullptr ? stored->*field : std::string());
  };
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{entry.rect.x1} - entry.rect.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{entry.rect.y1} - entry.rect.y0, 0);
  json::Value layer;
  if (stored != nullptr && stored->layer) layer = json::Value(stored->layer->value);
  json::Value background;
  if (stored != nullptr && stored->background) {
    // Alpha comes first, matching `parse_background`, and is left out of the text: {255, 10, 128,
    // 255} becomes "#0a80ff".
    const auto& [a, r, g, b] = *stored->background;
    background = json::Value(fmt::format("#{:02x}{:02x}{:02x}", r, g, b));
  }
  using corvanthel_doc::slices::Slice;
  return json::Value(json::Object{
      {"number", json::Value(entry.number)},
      {"id", entry.id ? json::Value(std::uint64_t{*entry.id}) : json::Value()},
      {"origin", json::Value(std::string(corvanthel_doc::slices::name(entry.origin)))},
      {"name", json::Value(entry.name)},
      {"rect", json::Value(json::Array{json::Value(std::int64_t{entry.rect.x0}),
                                       json::Value(std::int64_t{entry.rect.y0}), json::Value(w),
                                       json::Value(h)})},
      {"kind", json::Value(std::string(corvanthel_doc::slices::name(entry.kind)))},
      {"layer", std::move(layer)},
      {"url", text(&Slice::url)},
      {"target", text(&Slice::target)},
      {"message", text(&Slice::message)},
      {"alt", text(&Slice::alt)},
      {"cellText", text(&Slice::cellText)},
      {"background", std::move(background)},
  });
}

Result<json::Value> lock(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<LockArgs>("view.lockSlices", params, kLockFields));
  // The lock belongs to the session and not to the document, so it is set directly without an
  // edit. A missing "on" flips it.
  session.slices_locked = args.on.value_or(!session.slices_locked);
  return json::Value(json::Object{{"locked", json::Value(session.slices_locked)}});
}

std::vector<CommandSpec> specs() {
  // "slice.list" and "view.lockSlices" are not guarded by `unlocked`; if the second were, a lock
  // could not be taken off again. "slice.delete" and "view.clearSlices" ask for `has_slices`
  // because they work on listed slices alone, whereas promote, divide and set also accept auto
  // slices.
  return {
      {"slice.new", "Slice Tool", {}, kDeclared, unlocked, new_slice, std::nullopt, true,
       decls::kNew, decls::kNewNote},
      {"slice.fromGuides", "Slices From Guides", {}, decls::kFromGuidesNote, unlocked, from_guides,
       std::nullopt, true},
      {"slice.set", "Slice Options\u2026", {}, kDeclared, unlocked, set_slice, std::nullopt, true,
       decls::kSet, decls::kSetNote},
      {"slice.promote", "Promote", {}, kDeclared, unlocked, promote, std::nullopt, true,
       decls::kPromote, decls::kPromoteNote},
      {"slice.delete", "Delete Slice", {}, kDeclared, has_slices, delete_, std::nullopt, true,
       decls::kDelete, decls::kDeleteNote},
      {"slice.divide", "Divide Slice\u2026", {}, kDeclared, unlocked, divide, std::nullopt, true,
       decls::kDivide, decls::kDivideNote},
      {"slice.list",
       "List Slices",
       {},
       decls::kListNote,
       color_cmds::has_doc,
       list,
       std::nullopt,
       false},
      {"layer.newLayerBasedSlice", "New Layer Based Slice", kLayerMenu, kDeclared,
       has_layer_for_slice, layer_based, std::nullopt, true, decls::kLayerBased,
       decls::kLayerBasedNote},
      {"view.lockSlices", "Lock Slices", kViewMenu, kDeclared, color_cmds::has_doc, lock,
       std::nullopt, true, decls::kLockSlices, decls::kLockNote},
      {"view.clearSlices", "Clear Slices", kViewMenu, decls::kClearNote, has_slices, clear,
       std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::slice_cmds
