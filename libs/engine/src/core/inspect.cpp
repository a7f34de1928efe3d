// Inspection JSON of the session, a document and its layers.
#include "core/inspect.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/adjust_json.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::inspect {

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;

// A 32-bit float as a number, null when not finite.
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Writes a rectangle as x, y, width, height rather than as two corners. An inverted rectangle gets
// size 0: x0 = 10 with x1 = 4 yields width 0, while x0 = -5 with x1 = 20 yields 25.
json::Value rect_json(const Rect& r) {
  // The edge is widened to 64 bits before the subtraction, so edges far apart in the 32-bit range
  // cannot overflow.
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0);
  return json::Value(json::Array{json::Value(std::int64_t{r.x0}), json::Value(std::int64_t{r.y0}),
                                 json::Value(w), json::Value(h)});
}

// Components keep their stored order and are widened without clamping, so values above 1 come out
// as they are.
json::Value rgba_json(const Rgba& c) {
  json::Array out;
  for (float v : c) out.emplace_back(static_cast<double>(v));
  return json::Value(std::move(out));
}

json::Value point_json(const std::pair<double, double>& p) {
  return json::Value(json::Array{json::Value(p.first), json::Value(p.second)});
}

// Keeps the order of the given list; an empty list becomes an empty array, not null.
json::Value ids_json(const std::vector<LayerId>& ids) {
  json::Array out;
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// Indexed by the position of the alternative in the effect's kind variant, so the order here must
// follow the order of that variant.
constexpr std::string_view kEffectLabels[] = {
    "Drop Shadow",   "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};

// Indexed by the numeric value of the layer's label, so entries must stay in the order of that
// enumeration.
constexpr std::string_view kLabelColors[] = {"none",  "red",  "orange", "yellow",
                                             "green", "blue", "violet", "gray"};

// Tests the three fixed backgrounds in turn; whatever else the variant holds is reported as
// "custom", without its details.
std::string_view artboard_background(const corvanthel_doc::comps::ArtboardBackground& b) {
  using B = corvanthel_doc::comps::ArtboardBackground;
  if (std::holds_alternative<B::White>(b.kind)) return "white";
  if (std::holds_alternative<B::Black>(b.kind)) return "black";
  if (std::holds_alternative<B::Transparent>(b.kind)) return "transparent";
  return "custom";
}

// Flattens the range to four numbers: both black limits first, then both white limits.
json::Value range_json(const corvanthel_doc::BlendRange& r) {
  return json::Value(
      json::Array{json::Value(std::uint64_t{r.black[0]}), json::Value(std::uint64_t{r.black[1]}),
                  json::Value(std::uint64_t{r.white[0]}), json::Value(std::uint64_t{r.white[1]})});
}

}  // namespace

// Builds the object in three passes: keys every layer has, keys that depend on the content kind,
// and keys written only where the layer departs from a default. Groups call this method again for
// each child with the same selection list, so the depth of recursion equals the depth of nesting.
json::Value layer_sel(const Layer& layer, const std::vector<LayerId>& selected) {
  using Content = corvanthel_doc::LayerContent;
  json::Object o;
  o.insert_or_assign("blend", json::Value(corvanthel_color::blend::label(layer.blend)));
  // Content without a pixel surface gives a null pointer here, and its "bounds" is then null
  // rather than an empty rectangle.
  const corvanthel_raster::Surface* pixels = layer.content.pixels();
  o.insert_or_assign("bounds", pixels ? rect_json(pixels->content_bounds()) : json::Value());
  o.insert_or_assign("clipped", json::Value(layer.clipped));
  // The label is clamped to 7, the last index of the table, so an out-of-range value such as 9
  // reads "gray" instead of running past the end.
  o.insert_or_assign(
      "color",
      json::Value(kLabelColors[std::min<std::size_t>(static_cast<std::size_t>(layer.label), 7)]));
  // Goes through finite() because JSON has no notation for NaN or infinity; such a value is
  // written as null.
  o.insert_or_assign("fill", finite(layer.fill_opacity));
  o.insert_or_assign("hasMask", json::Value(layer.mask.has_value()));
  o.insert_or_assign("id", json::Value(layer.id.value));
  o.insert_or_assign("kind", json::Value(kind_name(layer)));
  // The key is present even for an unlinked layer, with null as its value.
  o.insert_or_assign("linkGroup",
                     layer.link_group ? json::Value(*layer.link_group) : json::Value());
  o.insert_or_assign("name", json::Value(layer.name));
  o.insert_or_assign("opacity", finite(layer.opacity));
  // A linear search for each layer, so the cost of a whole tree grows with layers times selected
  // ids.
  o.insert_or_assign("selected", json::Value(std::find(selected.begin(), selected.end(),
                                                       layer.id) != selected.end()));
  o.insert_or_assign("visible", json::Value(layer.visible));

  // By kind.
  if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer.content.kind)) {
    o.insert_or_assign("text", json::Value(json::Object{{"font", json::Value(text->font_family)},
                                                        {"sizePt", finite(text->size_pt)},
                                                        {"text", json::Value(text->text)}}));
  } else if (const auto* smart = std::get_if<Content::Smart>(&layer.content.kind)) {
    // Filters are written in stored order, unlike layers, which are reversed.
    json::Array filters;
    for (const auto& f : smart->smart_filters)
      filters.emplace_back(
          json::Object{{"blend", json::Value(corvanthel_color::blend::label(f.blend))},
                       {"command", json::Value(f.command)},
                       {"opacity", finite(f.opacity)},
                       {"params", f.params},
                       {"visible", json::Value(f.visible)}});
    o.insert_or_assign("smartFilters", json::Value(std::move(filters)));
    // The switch for the whole filter list is separate from each filter's own "visible"; a reader
    // needs both to know whether a filter takes effect.
    o.insert_or_assign("smartFiltersEnabled", json::Value(smart->filters_enabled));
  } else if (const auto* group = layer.content.as_group()) {
    json::Array children;
    // Children are stored bottom first, so walking backwards gives the top-first order that the
    // document's own layer list also uses.
    for (auto it = group->children.rbegin(); it != group->children.rend(); ++it)
      children.push_back(layer_sel(*it, selected));
    o.insert_or_assign("children", json::Value(std::move(children)));
    o.insert_or_assign("expanded", json::Value(group->expanded));
    // Only a group that is an artboard has this key, so its presence tells the two apart.
    if (group->artboard)
      o.insert_or_assign(
          "artboard",
          json::Value(json::Object{
              {"background", json::Value(artboard_background(group->artboard->background))},
              {"preset", json::Value(group->artboard->preset)},
              {"rect", rect_json(group->artboard->rect)}}));
  } else if (const auto* adjustment =
                 std::get_if<corvanthel_doc::adjust::Adjustment>(&layer.content.kind)) {
    // A failure while writing one adjustment leaves null under its key, so the rest of the layer
    // tree can still be inspected.
    json::Value written;
    try {
      written = corvanthel_doc::adjust::to_json(*adjustment);
    } catch (const std::bad_alloc&) {
      // Running out of memory is passed on rather than hidden as null, since it concerns the whole
      // request and not this one adjustment. This handler must stay ahead of the catch-all, which
      // would otherwise swallow it.
      throw;
    } catch (...) {
      written = json::Value();
    }
    o.insert_or_assign("adjustment", std::move(written));
  }

  // Departures from the defaults.
  if (!layer.blend_clipped) o.insert_or_assign("blendClipped", json::Value(false));
  if (layer.blend_interior) o.insert_or_assign("blendInterior", json::Value(true));
  if (layer.mask_hides_effects) o.insert_or_assign("maskHidesEffects", json::Value(true));
  if (layer.vector_mask_hides_effects)
    o.insert_or_assign("vectorMaskHidesEffects", json::Value(true));
  // Anything that is neither None nor Shallow is written as "deep".
  if (layer.knockout != corvanthel_doc::Knockout::None)
    o.insert_or_assign(
        "knockout",
        json::Value(layer.knockout == corvanthel_doc::Knockout::Shallow ? "shallow" : "deep"));
  // Only the low four bits count; higher bits neither produce the key nor change its value.
  if ((layer.excluded_channels & 0xFu) != 0) {
    json::Array flags;
    // The stored bits mark excluded channels while the output marks included ones, so each bit is
    // inverted. For excluded_channels = 2 (binary 0010) the array is true, false, true, true.
    for (std::uint32_t i = 0; i < 4; ++i)
      flags.emplace_back((layer.excluded_channels >> i & 1u) == 0);
    o.insert_or_assign("channels", json::Value(std::move(flags)));
  }
  {
    // A default-constructed range stands for "no restriction" and is what the stored pairs are
    // compared with.
    const corvanthel_doc::BlendRange full{};
    json::Array entries;
    for (std::size_t i = 0; i < layer.blend_if.ranges.size(); ++i) {
      const auto& pair = layer.blend_if.ranges[i];
      // A pair is skipped only if both halves are at the default; if one differs, both are
      // written.
      if (pair[0] == full && pair[1] == full) continue;
      // The index is stored with the entry because skipped pairs leave gaps: with only pairs 0 and
      // 2 changed, the array has two entries whose "channel" is 0 and 2.
      entries.emplace_back(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(i))},
                                        {"thisLayer", range_json(pair[0])},
                                        {"underlying", range_json(pair[1])}});
    }
    // Layers without any restricted range get no "blendIf" key at all, not an empty array.
    if (!entries.empty()) o.insert_or_assign("blendIf", json::Value(std::move(entries)));
  }
  // The outer "enabled" belongs to the whole effect list and the inner ones to single effects. A
  // layer whose effects are all switched off still lists them; only an empty list drops the key.
  if (!layer.effects.items.empty()) {
    json::Array items;
    for (const auto& e : layer.effects.items)
      items.emplace_back(json::Object{{"enabled", json::Value(e.enabled())},
                                      {"kind", json::Value(effect_label(e))}});
    o.insert_or_assign("effects",
                       json::Value(json::Object{{"enabled", json::Value(layer.effects.enabled)},
                                                {"items", json::Value(std::move(items))}}));
  }
  if (layer.video) {
    const auto& v = *layer.video;
    // "source" changes type: the string "blank" when no file is attached, otherwise an object with
    // the path.
    json::Value source("blank");
    if (const auto* file = std::get_if<corvanthel_doc::VideoSource::File>(&v.source.kind))
      source = json::Value(json::Object{{"file", json::Value(file->path)}});
    o.insert_or_assign("video",
                       json::Value(json::Object{
                           {"fps", finite(v.fps)},
                           {"frames", json::Value(static_cast<std::uint64_t>(v.frames.size()))},
                           {"showAltered", json::Value(v.show_altered)},
                           {"source", std::move(source)}}));
  }
  return json::Value(std::move(o));
}

// Reads everything from the one DocState, whose doc pointer must not be null. Optional parts are
// written as null rather than left out, so the set of top-level keys is the same for every
// document.
json::Value document(const DocState& state) {
  const corvanthel_doc::Document& doc = *state.doc;
  // Computed once and shared by all layer_sel calls and by "selectedLayers", so the per-layer
  // flags and the id list cannot disagree.
  const std::vector<LayerId> selected = state.selected_layer_ids();
  json::Object o;
  o.insert_or_assign("activeLayer",
                     state.active_layer() ? json::Value(state.active_layer()->value) : json::Value());
  // Undo and redo are derived from whether the past and future lists hold anything, not from a
  // separate flag.
  o.insert_or_assign("canRedo", json::Value(!state.history.future().empty()));
  o.insert_or_assign("canUndo", json::Value(!state.history.past().empty()));
  o.insert_or_assign("channels", channel_cmds::channels_json(state));
  // Bits per channel. Any sample type other than U8 and U16 is reported as 32.
  const std::uint64_t depth = doc.depth == corvanthel_color::SampleType::U8    ? 8
                              : doc.depth == corvanthel_color::SampleType::U16 ? 16
                                                                               : 32;
  o.insert_or_assign("depth", json::Value(depth));
  o.insert_or_assign("hasSelection", json::Value(doc.selection.has_value()));
  o.insert_or_assign("height", json::Value(std::uint64_t{doc.size.height}));
  {
    json::Array history;
    for (const std::string& label : state.history.entries()) history.emplace_back(label);
    o.insert_or_assign("history", json::Value(std::move(history)));
  }
  o.insert_or_assign("isolatedLayers", json::Value(json::Array{}));
  o.insert_or_assign("lastAppliedComp", doc.last_applied_comp
                                            ? json::Value(std::uint64_t{*doc.last_applied_comp})
                                            : json::Value());
  {
    json::Array comps;
    for (const auto& c : doc.layer_comps)
      comps.emplace_back(
          json::Object{{"id", json::Value(std::uint64_t{c.id})}, {"name", json::Value(c.name)}});
    o.insert_or_assign("layerComps", json::Value(std::move(comps)));
  }
  o.insert_or_assign("layerMaskView", mask_view_cmds::view_json(state));
  {
    json::Array layers;
    // The same reversal as for group children, so the whole tree reads top first at every level.
    for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it)
      layers.push_back(layer_sel(*it, selected));
    o.insert_or_assign("layers", json::Value(std::move(layers)));
  }
  {
    const auto& m = doc.measurement;
    // Adds up the points of all groups: groups with 3 and 4 points give "count" 7 and
    // "countGroups" 2.
    std::uint64_t count = 0;
    for (const auto& g : m.count_groups) count += g.points.size();
    // Stays null when no ruler is set. A ruler without a third point has a null "protractor".
    json::Value ruler;
    if (m.ruler)
      ruler = json::Value(json::Object{
          {"end", point_json(m.ruler->end)},
          {"protractor", m.ruler->protractor ? point_json(*m.ruler->protractor) : json::Value()},
          {"start", point_json(m.ruler->start)}});
    o.insert_or_assign(
        "measurement",
        json::Value(json::Object{
            {"count", json::Value(count)},
            {"countGroups", json::Value(static_cast<std::uint64_t>(m.count_groups.size()))},
            {"ruler", std::move(ruler)},
            {"scale", json::Value(m.scale.describe())}}));
  }
  o.insert_or_assign("mode", json::Value(corvanthel_color::name(doc.mode)));
  o.insert_or_assign("name", json::Value(doc.name));
  {
    json::Array notes;
    for (const auto& n : doc.notes)
      notes.emplace_back(json::Object{{"author", json::Value(n.author)},
                                      {"position", point_json(n.position)},
                                      {"text", json::Value(n.text)}});
    o.insert_or_assign("notes", json::Value(std::move(notes)));
  }
  // Reports only whether a quick mask exists; its pixels are not part of the inspection.
  o.insert_or_assign("quickMask", json::Value(doc.quick_mask.has_value()));
  o.insert_or_assign("resolution", finite(doc.resolution_dpi));
  o.insert_or_assign("revision", json::Value(state.revision));
  o.insert_or_assign("selectedLayers", ids_json(selected));
  // Null when there is no selection, which differs from a selection whose content is empty: that
  // one still gives four numbers.
  o.insert_or_assign("selectionBounds",
                     doc.selection ? rect_json(doc.selection->content_bounds()) : json::Value());
  o.insert_or_assign(
      "timeline",
      doc.timeline
          ? json::Value(json::Object{
                {"current", json::Value(static_cast<std::uint64_t>(doc.timeline->current))},
                {"duration", json::Value(static_cast<std::uint64_t>(doc.timeline->duration))},
                {"fps", finite(doc.timeline->fps)}})
          : json::Value());
  {
    const auto& v = doc.variables;
    // Null unless there is at least one definition or data set, so "active" is reported only
    // together with them. The data sets are listed by name alone, without their values.
    json::Value variables;
    if (!v.defs.empty() || !v.data_sets.empty()) {
      json::Array sets, defs;
      for (const auto& d : v.data_sets) sets.emplace_back(d.name);
      for (const auto& d : v.defs)
        defs.emplace_back(
            json::Object{{"layer", json::Value(d.layer.value)}, {"name", json::Value(d.name)}});
      variables =
          json::Value(json::Object{{"active", v.active ? json::Value(*v.active) : json::Value()},
                                   {"dataSets", json::Value(std::move(sets))},
                                   {"defs", json::Value(std::move(defs))}});
    }
    o.insert_or_assign("variables", std::move(variables));
  }
  o.insert_or_assign("width", json::Value(std::uint64_t{doc.size.width}));
  return json::Value(std::move(o));
}

// The index is clamped to the last entry, so a kind beyond the table would read as the last label,
// not outside the array.
std::string_view effect_label(const corvanthel_doc::effects::Effect& effect) {
  return kEffectLabels[std::min<std::size_t>(effect.kind.index(), std::size(kEffectLabels) - 1)];
}

// Gives a summary per open document, without layers; document() supplies the full tree for one of
// them.
json::Value session(const Session& s) {
  json::Array documents;
  for (std::size_t i = 0; i < s.documents.size(); ++i) {
    const DocState& d = s.documents[i];
    // "index" is the position in the session's list, the same number that document_inspect accepts
    // as its document and that "active" uses. "path" is null for a document that has none.
    documents.emplace_back(json::Object{
        {"dirty", json::Value(d.dirty())},
        {"height", json::Value(std::uint64_t{d.doc->size.height})},
        {"index", json::Value(static_cast<std::uint64_t>(i))},
        {"name", json::Value(d.doc->name)},
        {"path", d.path ? json::Value(*d.path) : json::Value()},
        {"revision", json::Value(d.revision)},
        {"width", json::Value(std::uint64_t{d.doc->size.width})},
    });
  }
  return json::Value(json::Object{
      {"active", s.active ? json::Value(static_cast<std::uint64_t>(*s.active)) : json::Value()},
      {"background", rgba_json(s.tool.background)},
      {"documents", json::Value(std::move(documents))},
      {"foreground", rgba_json(s.tool.foreground)},
  });
}

}  // namespace corvanthel_engine::inspect
