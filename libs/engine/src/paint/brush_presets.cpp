// The current brush and the brush presets: "tools.setBrush" with the journal's coalesced runs,
// listing, saving and deleting presets, and a brush tip cut from the selected pixels.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/presets.hpp"
#include "edit/presets.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

using corvanthel_geom::Rect;
using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::GrayTile;
using corvanthel_raster::Surface;

// set_brush and coalesce_journal compare this id with the command of the last journal entry to
// tell whether a run goes on.
constexpr std::string_view kSetBrushId = "tools.setBrush";
constexpr std::string_view kDefineId = "brush.defineFromSelection";
// A tip cut from the selection is at most this many pixels on its longer side.
constexpr std::int64_t kMaxTipSide = 2500;
// Coverage at or below this counts as no paint when the tip's bounds are found.
constexpr float kPaintFloor = 0.0001f;

// The "coalesce" key of a run's parameters, if it is a text.
std::optional<std::string_view> coalesce_key(const json::Value& params) {
  // Both ends of a run comparison read the key through here. A value that is not a text counts as
  // no key, so that call takes no part in a run. The view refers to text held by `params`;
  // set_brush copies it into a string of its own for the edit base, which outlives the call.
  return params::read_text(params, decls::kCoalesce);
}

// The brush presets, changed by `edit`; the revision moves.
template <typename F>
void change_presets(Session& session, F&& edit) {
  // The edit runs on a copy and the whole set is stored back, so whatever else `Presets` holds
  // returns as it came. The revision moves even when `edit` changed nothing, which is why
  // presets_delete looks for a match before it calls this.
  edit_menu_cmds::Presets p = edit_menu_cmds::presets_of(session);
  edit(p.brushes);
  edit_menu_cmds::set_presets(session, std::move(p));
  session.tool.presets_revision += 1;
}

// Puts a new immutable object in place instead of writing through the old one, so a holder of the
// earlier pointer keeps the brush it had.
void set_current(Session& session, BrushSettings brush) {
  session.brush = std::make_shared<const BrushSettings>(std::move(brush));
}

// A pixel's paint: dark opaque selected paint is full coverage, white or transparent none.
float paint_coverage(float selected, const std::array<float, 4>& px) {
  // The weights sum to 1, so white gives light 1 and black 0. Opaque, wholly selected red has
  // light 0.3 and so coverage 0.7; at half selection it is 0.35.
  const float light = 0.3f * px[0] + 0.59f * px[1] + 0.11f * px[2];
  return std::clamp(selected * px[3] * (1.0f - light), 0.0f, 1.0f);
}

// The brush of a tip cut from the selection, every other setting at the brush defaults.
BrushSettings sampled_brush(GrayTile tip, std::int64_t side) {
  BrushSettings b;
  b.tip = std::move(tip);
  // The size is the tip's longer side in pixels: a cut of 40×25 gives a brush of size 40.
  b.size = float(side);
  b.hardness = 1.0f;
  b.spacing = 0.25f;
  b.opacity = 1.0f;
  b.flow = 1.0f;
  b.angle = 0.0f;
  b.roundness = 1.0f;
  b.spacing_enabled = true;
  b.mode = commands::BlendMode::Normal;
  b.color = {0.0f, 0.0f, 0.0f, 1.0f};
  b.background = {1.0f, 1.0f, 1.0f, 1.0f};
  b.build_up_rate = 20.0f;
  b.mixer = {0.5f, 0.5f, 0.5f, 1.0f, false};
  return b;
}

}  // namespace

// The one rule for when two presets are the same, used by upsert and presets_delete. Only A to Z
// are folded: "Soft" equals "SOFT", but accented letters in UTF-8 must match byte for byte. Spaces
// are not trimmed here; the names read from parameters were trimmed by their reader.
bool same_preset_name(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, fold, fold);
}

EngineError bad(std::string_view message) { return bad(kDefineId, message); }

EngineError bad(std::string_view command, std::string_view message) {
  return EngineError::invalid_params(std::string(command), std::string(message));
}

namespace {

// What the preset commands read: a trimmed name, and a brush patch when it is an object.
struct NamedArgs {
  std::optional<std::string> name;
  // Borrowed from the parameters that were read, so it is valid only as long as they are. Null
  // means there is nothing to merge.
  const json::Value* brush = nullptr;
};
const params::Field<NamedArgs> kNamedFields[] = {params::trimmed<&NamedArgs::name>(decls::kName)};

std::optional<std::string> read_patch(NamedArgs& out, const json::Value& p, const params::Decl& d) {
  // This reader has no refusal: a value that is not an object leaves the pointer null, and
  // presets_save then stores the current brush as it is.
  out.brush = params::record_of(p, d);
  return std::nullopt;
}
const params::Field<NamedArgs> kSaveFields[] = {params::trimmed<&NamedArgs::name>(decls::kName),
                                                params::field(decls::kSaveBrush, read_patch)};

// What Set Brush reads besides the brush settings themselves.
struct SetBrushArgs {
  // A view into the parameters, used only within the call that read them.
  std::optional<std::string_view> preset;
  std::optional<bool> reset;
  // Whether either key was given, whatever its value: a run of edits under one coalescing key
  // does not take a preset or a reset in.
  bool picked = false;
};
// Preset and reset are each read for their value and again for their presence, so `reset: false`
// resets nothing yet still sets `picked` and ends a run.
const params::Field<SetBrushArgs> kSetBrushFields[] = {
    params::field<&SetBrushArgs::preset>(decls::kPreset),
    params::field<&SetBrushArgs::reset>(decls::kReset),
    params::present<&SetBrushArgs::picked>(decls::kPreset),
    params::present<&SetBrushArgs::picked>(decls::kReset)};

struct ListArgs {
  bool full = false;
};
const params::Field<ListArgs> kListFields[] = {params::field<&ListArgs::full>(decls::kFull)};

// The name a command was given, refused as missing when none is left after trimming.
Result<std::string> required_name(const std::optional<std::string>& name,
                                  std::string_view command) {
  // An absent name and one of nothing but spaces arrive here alike, as no value, and get the same
  // refusal.
  if (!name) return std::unexpected(bad(command, "missing `name`"));
  return *name;
}

}  // namespace

// The reader for commands whose only parameter of interest is the name. presets_save reads its own
// field list instead, because it takes the brush patch in the same pass.
Result<std::string> name_param(const json::Value& params, std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(const NamedArgs args,
                        params::read<NamedArgs>(command, params, kNamedFields));
  return required_name(args.name, command);
}

void upsert(Session& session, BrushPreset preset) {
  change_presets(session, [&preset](std::vector<BrushPreset>& list) {
    // The first preset of that name is replaced where it stands, so the list keeps its order, and
    // the new spelling of the name wins. Without a match the preset goes to the end.
    const auto same = std::ranges::find_if(
        list, [&](const BrushPreset& p) { return same_preset_name(p.name, preset.name); });
    if (same != list.end())
      *same = std::move(preset);
    else
      list.push_back(std::move(preset));
  });
}

// Builds the new brush in layers, each over the one before: the current brush, the preset, the
// reset, the `brush` object, then the settings given at the top level. The session is written only
// after the last check, so a refusal on the way leaves the current brush and the edit base as they
// were.
Result<json::Value> set_brush(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const SetBrushArgs args,
                        params::read<SetBrushArgs>(kSetBrushId, params, kSetBrushFields));
  // Kept apart from `b` because a new run stores it as its base: the brush from before the run's
  // first edit.
  const BrushSettings old = current_brush(session);
  BrushSettings b = old;
  if (const auto& preset = args.preset) {
    const auto* found =
        corvanthel_paint::presets::find(edit_menu_cmds::presets_of(session).brushes, *preset);
    if (!found)
      return std::unexpected(bad(kSetBrushId, fmt::format("no brush preset named `{}`", *preset)));
    b = BrushSettings::picked_over(found->brush, b);
  }
  // Comes after the preset, so when both are given the reset discards what the preset brought,
  // while the settings merged below still apply.
  if (args.reset.value_or(false)) b = BrushSettings{};
  // Keys are taken out of this copy only; `params` must stay whole because the coalescing key is
  // read from it again further down.
  json::Value rest = params;
  if (rest.is_object()) {
    json::Object& o = rest.as_object();
    // These three steer the command and are not brush settings, so they are removed before the
    // rest is merged as a patch.
    for (std::string_view key : {decls::kPreset.key, decls::kReset.key, decls::kCoalesce.key})
      o.erase(key);
    if (json::Value* inner = o.find(decls::kBrush.key)) {
      // Moved out before the erase, which destroys the member that `inner` points to.
      const json::Value patch = std::move(*inner);
      o.erase(decls::kBrush.key);
      auto merged = merge_brush(b, patch, kSetBrushId);
      if (!merged) return std::unexpected(std::move(merged.error()));
      b = std::move(*merged);
    }
  }
  // Merged last, so a top-level setting beats the same one in the object: {"brush": {"size": 20},
  // "size": 30} ends at size 30.
  auto merged = merge_brush(b, rest, kSetBrushId);
  if (!merged) return std::unexpected(std::move(merged.error()));
  b = std::move(*merged);
  // Checks the finished brush and not the single patches, so a size that came from a preset is
  // tested as well.
  if (auto size_ok = validate_brush_size(b, kSetBrushId); !size_ok)
    return std::unexpected(std::move(size_ok.error()));
  set_current(session, b);
  // A run of edits under one key keeps the brush from before its first edit.
  const auto key = coalesce_key(params);
  if (key && !args.picked) {
    const EditBase* base = session.brush_edit_base.get();
    // A run goes on only if the base has this key and the last journal entry is a Set Brush with
    // the same key. Any other command journalled in between breaks it, and the next edit starts
    // from a new base.
    const bool continues = base && base->key == *key && !session.journal.empty() &&
                           session.journal.back().first == kSetBrushId &&
                           coalesce_key(session.journal.back().second) == key;
    if (!continues)
      session.brush_edit_base = std::make_shared<const EditBase>(EditBase{std::string(*key), old});
  } else {
    // Without a base coalesce_journal returns false, so this call is not folded into the entry
    // before it.
    session.brush_edit_base.reset();
  }
  return corvanthel_paint::brush::brush_to_json(b);
}

// Folds a call into the last journal entry and returns true, or returns false with the journal
// untouched. It must run after set_brush for the same call, since it reads the edit base and the
// current brush which that left behind.
bool coalesce_journal(Session& session, std::string_view command, const json::Value& params) {
  if (command != kSetBrushId) return false;
  const auto key = coalesce_key(params);
  const EditBase* base = session.brush_edit_base.get();
  if (!key || !base || base->key != *key || session.journal.empty()) return false;
  auto& [last_id, last_params] = session.journal.back();
  if (last_id != kSetBrushId || coalesce_key(last_params) != key) return false;
  // The entry is rewritten as the difference between the run's base and the brush now, not as a
  // list of steps. A slider dragged from size 10 over 12 to 15 leaves one patch leading from 10 to
  // 15. The key is written back so that the next edit can still recognise the run.
  last_params = json::Object{{"brush", brush_patch(base->brush, current_brush(session))},
                             {std::string(decls::kCoalesce.key), std::string(*key)}};
  return true;
}

Result<json::Value> presets_list(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const ListArgs args,
                        params::read<ListArgs>("brush.presets.list", params, kListFields));
  const bool full = args.full;
  json::Array out;
  for (const BrushPreset& p : edit_menu_cmds::presets_of(session).brushes) {
    const bool sampled = std::holds_alternative<GrayTile>(p.brush.tip);
    json::Object entry{{"name", p.name},
                       {"builtin", p.builtin},
                       {"size", double(p.brush.size)},
                       {"hardness", double(p.brush.hardness)},
                       {"tip", sampled ? "sampled" : "round"}};
    // The complete settings are added only on request, so the plain listing stays a short summary.
    if (full) entry.insert_or_assign("brush", corvanthel_paint::brush::brush_to_json(p.brush));
    out.emplace_back(std::move(entry));
  }
  return json::Object{{"presets", std::move(out)}};
}

Result<json::Value> presets_save(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "brush.presets.save";
  CORVANTHEL_TRY_ASSIGN(const NamedArgs args, params::read<NamedArgs>(kId, params, kSaveFields));
  auto name = required_name(args.name, kId);
  if (!name) return std::unexpected(std::move(name.error()));
  // The patch is merged into a copy, so saving a preset with changed settings does not change the
  // brush in hand.
  BrushSettings brush = current_brush(session);
  if (const json::Value* patch = args.brush) {
    auto merged = merge_brush(brush, *patch, kId);
    if (!merged) return std::unexpected(std::move(merged.error()));
    brush = std::move(*merged);
  }
  upsert(session, BrushPreset{*name, "", std::move(brush), false});
  // The count is read after the upsert, so it stays the same when an existing preset was replaced.
  return json::Object{{"name", *name},
                      {"count", edit_menu_cmds::presets_of(session).brushes.size()}};
}

Result<json::Value> presets_delete(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "brush.presets.delete";
  auto name = name_param(params, kId);
  if (!name) return std::unexpected(std::move(name.error()));
  const auto& list = edit_menu_cmds::presets_of(session).brushes;
  const auto matches = [&](const BrushPreset& p) { return same_preset_name(p.name, *name); };
  // Refused before change_presets, so a name that is not there neither rewrites the list nor moves
  // the revision.
  if (std::ranges::none_of(list, matches))
    return std::unexpected(bad(kId, fmt::format("no brush preset named `{}`", *name)));
  // Erases every preset whose name matches, not just the first.
  change_presets(session, [&](std::vector<BrushPreset>& l) { std::erase_if(l, matches); });
  return json::Object{{"count", edit_menu_cmds::presets_of(session).brushes.size()}};
}

// Gives the reason for a refusal, or no value when the command may run. The order matters: each
// test relies on what the one before it found, the document first.
std::optional<std::string> has_selection_and_pixels(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document";
  if (!d->doc->selection) return "no selection";
  if (!d->active_layer()) return "no active layer";
  const Layer* layer = d->doc->layer(*d->active_layer());
  if (!layer || !layer->content.as_raster()) return "active layer is not a pixel layer";
  return std::nullopt;
}

// Cuts the tip in two passes over the mask: the first finds the bounds of the painted pixels, the
// second stores coverage inside them. The new brush is both saved as a preset and made current.
Result<json::Value> define_from_selection(Session& session, const json::Value& params,
                                          const RunCtx&) {
  auto name = name_param(params, kDefineId);
  if (!name) return std::unexpected(std::move(name.error()));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  if (!doc.selection) return std::unexpected(bad("no selection"));
  if (!d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* layer = doc.layer(*d->active_layer());
  const Surface* source = layer ? layer->content.pixels() : nullptr;
  if (!source) return std::unexpected(bad("not a pixel layer"));
  const Surface& mask = *doc.selection;
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const Rect r = mask.content_bounds().intersect(canvas);
  if (r.is_empty()) return std::unexpected(bad("the selection is empty"));
  // The tip's bounds first, keeping no coverage: the selection may span the whole canvas.
  std::vector<float> selected;
  // Starts inside out, with the low edges at the far side and the high edges at the near side. If
  // no pixel passes the test the rectangle stays empty, which is how a selection without paint is
  // detected below.
  std::int32_t tx0 = r.x1, ty0 = r.y1, tx1 = r.x0, ty1 = r.y0;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      float s = 0.0f;
      mask.read_pixel(x, y, std::span(&s, 1));
      if (s <= 0.0f || paint_coverage(s, source->rgba(x, y)) <= kPaintFloor) continue;
      tx0 = std::min(tx0, x);
      ty0 = std::min(ty0, y);
      // The high edges are exclusive, hence the one added: paint in columns 10 to 14 gives tx0 =
      // 10, tx1 = 15 and a width of 5.
      tx1 = std::max(tx1, x + 1);
      ty1 = std::max(ty1, y + 1);
    }
  const Rect t{tx0, ty0, tx1, ty1};
  if (t.is_empty())
    return std::unexpected(bad("the selected pixels contain no paint (all white or transparent)"));
  if (std::max(t.width(), t.height()) > kMaxTipSide)
    return std::unexpected(bad(fmt::format("selection too large for a brush tip ({}×{}; max {} px)",
                                           t.width(), t.height(), kMaxTipSide)));
  std::vector<float> coverage;
  // Reserved only after the side check, so at most 2500 × 2500 = 6,250,000 floats are held.
  coverage.reserve(t.area());
  for (std::int32_t y = t.y0; y < t.y1; ++y)
    for (std::int32_t x = t.x0; x < t.x1; ++x) {
      float s = 0.0f;
      mask.read_pixel(x, y, std::span(&s, 1));
      // Pixels inside the bounds are stored row by row whatever their coverage, faint ones
      // included, because the tile needs width × height values.
      coverage.push_back(paint_coverage(s, source->rgba(x, y)));
    }
  GrayTile tip = GrayTile::from_f32(std::uint32_t(t.width()), std::uint32_t(t.height()), coverage);
  BrushSettings brush = sampled_brush(std::move(tip), std::max(t.width(), t.height()));
  // Takes a copy of the brush, as the same settings are moved into the session on the next step.
  upsert(session, BrushPreset{*name, "", brush, false});
  set_current(session, std::move(brush));
  return json::Object{{"name", *name}, {"width", t.width()}, {"height", t.height()}};
}

}  // namespace corvanthel_engine::brush_cmds
