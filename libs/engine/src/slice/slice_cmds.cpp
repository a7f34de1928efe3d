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
#include "slice/slice_params.hpp"

namespace corvanthel_engine::slice_cmds {

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_geom::Rect;

constexpr Rect kEmpty{0, 0, 0, 0};

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Moves each side outwards by its own amount (negative amounts move it in); edges saturate.
Rect grow(const Rect& r, std::int64_t left, std::int64_t top, std::int64_t right,
          std::int64_t bottom) {
  return {clamp_i32(std::int64_t{r.x0} - left), clamp_i32(std::int64_t{r.y0} - top),
          clamp_i32(std::int64_t{r.x1} + right), clamp_i32(std::int64_t{r.y1} + bottom)};
}

Rect content_bounds(const Layer& layer) {
  if (const auto* group = layer.content.as_group()) {
    if (group->artboard) return group->artboard->rect.is_empty() ? kEmpty : group->artboard->rect;
    Rect out = kEmpty;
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
  if (b.is_empty() || !corvanthel_compose::has_enabled_effect(layer)) return b;
  const std::int64_t m = corvanthel_compose::effects::margin(layer.effects);
  return grow(b, m, m, m, m);
}

std::optional<corvanthel_doc::slices::Slices> follow_layers(
    const corvanthel_doc::Document& document) {
  const auto& list = document.slices.list;
  if (std::none_of(list.begin(), list.end(),
                   [](const auto& s) { return s.origin == SliceOrigin::layer; }))
    return std::nullopt;
  corvanthel_doc::slices::Slices out = document.slices;
  out.list.clear();
  bool changed = false;
  for (const auto& slice : list) {
    if (slice.origin != SliceOrigin::layer) {
      out.list.push_back(slice);
      continue;
    }
    const Layer* layer = slice.layer ? document.layer(*slice.layer) : nullptr;
    if (!layer) {
      changed = true;
      continue;
    }
    Rect b = layer_bounds(*layer);
    if (!b.is_empty()) {
      const auto& [top, left, bottom, right] = slice.outsets;
      b = grow(b, left, top, right, bottom);
    }
    out.list.push_back(slice);
    if (b != slice.rect) {
      out.list.back().rect = b;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

namespace {

namespace json = corvanthel_base::json;

constexpr std::string_view kViewMenu[] = {"View"};

// What "view.lockSlices" reads: the new lock, none to toggle it.
struct LockArgs {
  std::optional<bool> on;
};
const params::Field<LockArgs> kLockFields[] = {params::field<&LockArgs::on>(decls::kOn)};

Result<json::Value> list(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  json::Array out;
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
                                   s.layer.reset();
                                 }
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    return result;
  }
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
  if (!(down > 1 || across > 1))
    return std::unexpected(
        bad(kId, R"(give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"));
  const auto h = static_cast<std::int64_t>(std::clamp(down, 1.0, kMaxPieces));
  const auto v = static_cast<std::int64_t>(std::clamp(across, 1.0, kMaxPieces));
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
  if (w < v || hh < h)
    return std::unexpected(bad(kId, "the slice is too small to divide that many times"));
  json::Array ids;
  auto done = session.edit(run, "Divide Slice", [&](Document& doc, std::optional<LayerId>&)
                                                    -> Result<json::Value> {
    auto& list = doc.slices.list;
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t d, store(doc.slices, ref));
    const auto at = std::ranges::find(list, d, &corvanthel_doc::slices::Slice::id);
    const auto position = at - list.begin();
    corvanthel_doc::slices::Slice tmpl = *at;
    list.erase(at);
    std::uint64_t next = 1;
    for (const auto& s : list) next = std::max<std::uint64_t>(next, std::uint64_t{s.id} + 1);
    std::vector<corvanthel_doc::slices::Slice> pieces;
    for (std::int64_t row = 0; row < h; ++row)
      for (std::int64_t col = 0; col < v; ++col) {
        const Rect piece{static_cast<std::int32_t>(r.x0 + col * w / v),
                         static_cast<std::int32_t>(r.y0 + row * hh / h),
                         static_cast<std::int32_t>(r.x0 + (col + 1) * w / v),
                         static_cast<std::int32_t>(r.y0 + (row + 1) * hh / h)};
        corvanthel_doc::slices::Slice s;
        if (pieces.empty()) {
          s = tmpl;
          s.origin = SliceOrigin::user;
          s.layer.reset();
        } else {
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
  if (listed != nullptr && listed->is_array()) {
    const DocState* state = session.active_doc();
    if (state == nullptr) return std::unexpected(EngineError::no_document());
    for (const json::Value& item : listed->as_array()) {
      CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, commands::u32_id(kId, "slices", item));
      if (id_count(state->doc->slices, id) == 0) continue;
      ids.push_back(id);
    }
    if (ids.empty()) return std::unexpected(bad(kId, "none of the slices exist"));
    deleted = ids.size();
  } else {
    CORVANTHEL_TRY_ASSIGN(const SliceRef ref, find(session, params, kId));
    const auto* stored = std::get_if<SliceRef::Stored>(&ref.value);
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
    if (!(p >= 1 && p <= static_cast<double>(extent) - 1)) continue;
    edges.push_back(static_cast<std::int64_t>(p));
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
  const auto xs = guide_edges(state->doc->guides.vertical, state->doc->size.width, any);
  const auto ys = guide_edges(state->doc->guides.horizontal, state->doc->size.height, any);
  if (!any) return std::unexpected(EngineError::failed("the document has no guides inside the canvas"));
  std::vector<corvanthel_doc::slices::Slice> cells;
  for (std::size_t r = 0; r + 1 < ys.size(); ++r)
    for (std::size_t c = 0; c + 1 < xs.size(); ++c) {
      corvanthel_doc::slices::Slice cell;
      cell.id = static_cast<std::uint32_t>(cells.size() + 1);
      cell.rect = {static_cast<std::int32_t>(xs[c]), static_cast<std::int32_t>(ys[r]),
                   static_cast<std::int32_t>(xs[c + 1]), static_cast<std::int32_t>(ys[r + 1])};
      cells.push_back(std::move(cell));
    }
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

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

EngineError exhausted_id() { return EngineError::failed("slice id space exhausted"); }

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
    if (n >= 1) {
      for (const auto& entry : corvanthel_doc::slices::resolve(*state->doc)) {
        if (static_cast<double>(entry.number) != n) continue;
        if (entry.id) return SliceRef{SliceRef::Stored{*entry.id}};
        return SliceRef{SliceRef::Auto{entry.rect}};
      }
      return std::unexpected(bad(command, fmt::format("no slice number {}", n)));
    }
  }
  return std::unexpected(bad(command, R"(give "slice" (id) or "number")"));
}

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
  if (session.slices_locked) return "slices are locked (View \u203a Lock Slices)";
  return std::nullopt;
}

std::optional<std::string> has_slices(const Session& session) {
  if (auto reason = unlocked(session)) return reason;
  if (session.active_doc()->doc->slices.list.empty())
    return "the document has no user or layer-based slices";
  return std::nullopt;
}

json::Value resolved_json(const corvanthel_doc::slices::Slices& slices,
                          const corvanthel_doc::slices::ResolvedSlice& entry) {
  const corvanthel_doc::slices::Slice* stored = nullptr;
  if (entry.id)
    for (const auto& s : slices.list)
      if (s.id == *entry.id) stored = &s;
  const auto text = [stored](std::string corvanthel_doc::slices::Slice::*field) {
    return json::Value(stored != nullptr ? stored->*field : std::string());
  };
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{entry.rect.x1} - entry.rect.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{entry.rect.y1} - entry.rect.y0, 0);
  json::Value layer;
  if (stored != nullptr && stored->layer) layer = json::Value(stored->layer->value);
  json::Value background;
  if (stored != nullptr && stored->background) {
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
  session.slices_locked = args.on.value_or(!session.slices_locked);
  return json::Value(json::Object{{"locked", json::Value(session.slices_locked)}});
}

std::vector<CommandSpec> specs() {
  return {
      {"slice.fromGuides", "Slices From Guides", {}, decls::kFromGuidesNote, unlocked, from_guides,
       std::nullopt, true},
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
      {"view.lockSlices", "Lock Slices", kViewMenu, kDeclared, color_cmds::has_doc, lock,
       std::nullopt, true, decls::kLockSlices, decls::kLockNote},
      {"view.clearSlices", "Clear Slices", kViewMenu, decls::kClearNote, has_slices, clear,
       std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::slice_cmds
