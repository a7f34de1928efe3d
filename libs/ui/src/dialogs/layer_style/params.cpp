// The Layer Style dialog's kind table and the effects as flat parameter sets: the factory sets,
// the set that shows a record, and the rows of a form filled from a list of effects.
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_ui/layer_style.hpp"

namespace corvanthel_ui::layer_style {

namespace {

namespace fx = corvanthel_doc::effects;
using fx::Effect;

// Effect records are turned into the flat JSON sets the dialog edits. values_of starts from the
// factory set of the effect's kind and writes the record's values over it, so a parameter the
// record cannot supply keeps its default. set_effects does this for a whole list of effects and
// names the rows, using the ids of this table. The order of the table matters: effect_kinds cuts
// off the first entry, so "blendingOptions" must stay first, and the rest sets the order in which
// rows are filled and commands list effects.
constexpr KindRow kKindTable[] = {
    {"blendingOptions", "Blending Options", false},
    {"bevelEmboss", "Bevel & Emboss", false},
    {"stroke", "Stroke", true},
    {"innerShadow", "Inner Shadow", true},
    {"innerGlow", "Inner Glow", false},
    {"satin", "Satin", false},
    {"colorOverlay", "Color Overlay", true},
    {"gradientOverlay", "Gradient Overlay", true},
    {"patternOverlay", "Pattern Overlay", false},
    {"outerGlow", "Outer Glow", false},
    {"dropShadow", "Drop Shadow", true},
};

// The kind ids of the record's variants, in the variant's order.
constexpr std::string_view kVariantKinds[] = {
    "dropShadow",   "innerShadow",     "outerGlow",      "innerGlow", "stroke",
    "colorOverlay", "gradientOverlay", "patternOverlay", "satin",     "bevelEmboss"};
// Checks the count and not the order. A new variant needs its id at the same position in the list,
// because kind_id looks it up by the variant's index.
static_assert(std::size(kVariantKinds) == std::variant_size_v<decltype(Effect::kind)>);

// Rounds nothing. It stores a double, as percent_of and plain do, so defaults and values from
// records have the same JSON kind.
json::Value whole(double v) { return json::Value(v); }

// A record fraction in percent, rounded half away from zero; null when not finite.
json::Value percent_of(float fraction) {
  // 0.625 gives 62.5 and is shown as 63.
  const double v = std::round(static_cast<double>(fraction) * 100.0);
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// Degrees and pixels as they are; null when not finite.
json::Value plain(float v) {
  return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value();
}

std::uint8_t byte_of(float v) {
  // Written as a negation so that NaN, for which every comparison is false, ends here too;
  // converting it to an integer below would be undefined.
  if (!(v > 0.0f)) return 0;
  const float c = v > 1.0f ? 1.0f : v;
  const float scaled = c * 255.0f;
  // Adding a half before the cast cuts off the fraction rounds to the nearest byte: 0.5 gives
  // 127.5, then 128.0, so 128. For 1.0 the sum is 255.5 and the byte 255.
  const float shifted = scaled + 0.5f;
  const auto t = static_cast<std::uint32_t>(shifted);
  return static_cast<std::uint8_t>(t > 255 ? 255 : t);
}

// Gives "#" and two lower-case digits for each component, in the same form as the colours in
// defaults, so that equal colours are equal strings when changed_params compares them.
std::string hex_of(const corvanthel_color::Color& color) {
  const auto rgb = color.to_rgb();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float c : rgb) {
    const std::uint8_t b = byte_of(c);
    // High half first: 190 splits into 11 and 14 and is written "be".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string_view blend_label(corvanthel_color::blend::BlendMode mode) {
  return corvanthel_color::blend::label(mode);
}

// Not used for the bevel, whose set has neither "blend" nor "opacity".
void set_common(json::Object& o, const fx::FxCommon& c) {
  o.insert_or_assign("blend", json::Value(blend_label(c.blend)));
  o.insert_or_assign("opacity", percent_of(c.opacity));
}

// For an effect that follows the global light the form shows that light and not the effect's own
// angle: own 30 and global 120 give 120.
json::Value light_angle(bool global, float own, float global_angle) {
  return plain(global ? global_angle : own);
}

// A paint that is not a plain colour leaves the key alone, so the form keeps the default colour,
// "#ffffbe" for a glow and "#000000" for a stroke.
void set_paint_color(json::Object& o, const fx::FxPaint& paint) {
  if (const auto* c = std::get_if<corvanthel_color::Color>(&paint.kind))
    o.insert_or_assign("color", json::Value(hex_of(*c)));
}

// Both shadows keep the amount in the same field, but the form calls it "choke" for the inner one
// and "spread" for the drop shadow. "knocksOut" is written for the drop shadow alone, which
// matches the keys in defaults.
void shadow_values(json::Object& o, const fx::Shadow& s, bool inner, float global_angle) {
  set_common(o, s.common);
  o.insert_or_assign("color", json::Value(hex_of(s.color)));
  o.insert_or_assign("angle", light_angle(s.use_global_light, s.angle, global_angle));
  o.insert_or_assign("useGlobalLight", json::Value(s.use_global_light));
  o.insert_or_assign("distance", plain(s.distance));
  o.insert_or_assign(inner ? "choke" : "spread", percent_of(s.spread));
  o.insert_or_assign("size", plain(s.size));
  if (!inner) o.insert_or_assign("knocksOut", json::Value(s.knocks_out));
}

// The inner glow has "choke" and "source", the outer glow "spread" and "range". Each gets its own
// pair of keys, the same ones its factory set holds.
void glow_values(json::Object& o, const fx::Glow& g, bool inner) {
  set_common(o, g.common);
  set_paint_color(o, g.paint);
  o.insert_or_assign(inner ? "choke" : "spread", percent_of(g.spread));
  o.insert_or_assign("size", plain(g.size));
  if (inner)
    o.insert_or_assign("source",
                       json::Value(g.source == fx::GlowSource::Center ? "center" : "edge"));
  else
    o.insert_or_assign("range", percent_of(g.range));
}

// Outside leaves the switch for the last return, which also serves a value that is none of the
// enumerators. Leaving out a default case lets compilers warn when an enumerator is added and not
// handled.
std::string_view stroke_position(fx::StrokePosition p) {
  switch (p) {
    case fx::StrokePosition::Inside: return "inside";
    case fx::StrokePosition::Center: return "center";
    case fx::StrokePosition::Outside: break;
  }
  return "outside";
}

// Built like stroke_position, with the inner bevel as the fallback.
std::string_view bevel_style(fx::BevelStyle s) {
  switch (s) {
    case fx::BevelStyle::OuterBevel: return "outer";
    case fx::BevelStyle::Emboss: return "emboss";
    case fx::BevelStyle::PillowEmboss: return "pillow";
    case fx::BevelStyle::StrokeEmboss: return "stroke";
    case fx::BevelStyle::InnerBevel: break;
  }
  return "inner";
}

// The default case makes linear the answer for each style not named above it, so a style added
// later would show as linear without a compiler warning.
std::string_view gradient_style_token(corvanthel_doc::GradientStyle s) {
  using S = corvanthel_doc::GradientStyle;
  switch (s) {
    case S::Radial: return "radial";
    case S::Angle: return "angle";
    case S::Reflected: return "reflected";
    case S::Diamond: return "diamond";
    default: break;
  }
  return "linear";
}

// The form has room for two colours, so the first and last stops are shown and those between them
// are not. A gradient with a single stop shows it at both ends.
void gradient_values(json::Object& o, const Effect::GradientOverlay& g) {
  set_common(o, g.common);
  const auto& stops = g.gradient.stops;
  // Guards front and back, which are undefined on an empty list. Without stops the default colours
  // stay in the set.
  if (!stops.empty()) {
    o.insert_or_assign("from", json::Value(hex_of(stops.front().second)));
    o.insert_or_assign("to", json::Value(hex_of(stops.back().second)));
  }
  o.insert_or_assign("reverse", json::Value(g.gradient.reverse));
  o.insert_or_assign("style", json::Value(gradient_style_token(g.gradient.style)));
  o.insert_or_assign("angle", plain(g.gradient.angle));
  o.insert_or_assign("scale", percent_of(g.gradient.scale));
}

void pattern_values(json::Object& o, const Effect::PatternOverlay& p) {
  set_common(o, p.common);
  // The id is preferred, and the name stands in for a pattern stored without one.
  o.insert_or_assign("pattern", json::Value(p.id.empty() ? p.name : p.id));
  o.insert_or_assign("angle", plain(p.angle));
  o.insert_or_assign("scale", percent_of(p.scale));
  o.insert_or_assign("link", json::Value(p.link));
  // The two phases have no entry in defaults, so they appear in sets read from a record and not in
  // those of an unused kind.
  o.insert_or_assign("phaseX", plain(p.phase.first));
  o.insert_or_assign("phaseY", plain(p.phase.second));
}

// The depth is a fraction shown in percent, while size and soften go through unrounded.
void bevel_values(json::Object& o, const fx::Bevel& b, float global_angle) {
  o.insert_or_assign("style", json::Value(bevel_style(b.style)));
  o.insert_or_assign("depth", percent_of(b.depth));
  o.insert_or_assign("direction", json::Value(b.up ? "up" : "down"));
  o.insert_or_assign("size", plain(b.size));
  o.insert_or_assign("soften", plain(b.soften));
  o.insert_or_assign("angle", light_angle(b.use_global_light, b.angle, global_angle));
  o.insert_or_assign("useGlobalLight", json::Value(b.use_global_light));
  o.insert_or_assign("altitude", plain(b.altitude));
}

bool has_prefix(std::string_view key, std::string_view prefix) { return key.starts_with(prefix); }

}  // namespace

std::span<const KindRow> kind_table() { return kKindTable; }
// Skips "blendingOptions", which is a page of the dialog and not an effect.
std::span<const KindRow> effect_kinds() { return std::span(kKindTable).subspan(1); }

// Wants a bare kind id: "stroke#1" is not found until kind_of_row has cut it to "stroke". The
// pointer is into the constant table and stays valid; an unknown id gives null.
const KindRow* kind_row(std::string_view id) {
  for (const KindRow& row : kKindTable)
    if (row.id == id) return &row;
  return nullptr;
}

std::string_view kind_id(const Effect& effect) { return kVariantKinds[effect.kind.index()]; }

// "stroke#2" gives "stroke". Without a '#', find returns npos and substr keeps the whole text.
std::string_view kind_of_row(std::string_view row) { return row.substr(0, row.find('#')); }

// "stroke#12" gives 12. "stroke", "stroke#" and "stroke#1a" give none, so a first row has no
// number.
std::optional<std::uint64_t> instance_number(std::string_view row) {
  const std::size_t hash = row.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view tail = row.substr(hash + 1);
  if (tail.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : tail) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as n * 10 + digit would wrap around. With n at 1844674407370955161
    // a final 5 still fits and gives the largest 64-bit value, while a final 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The keys differ by kind, and they fix what a row without a record sends. An id that is no effect
// kind, "blendingOptions" included, gives an empty object, so the result can be used as an object
// in each case.
json::Value defaults(std::string_view kind) {
  const json::Value yes(true);
  if (kind == "dropShadow" || kind == "innerShadow") {
    json::Object o{{"blend", "Multiply"}, {"color", "#000000"},    {"opacity", whole(75)},
                   {"angle", whole(120)}, {"useGlobalLight", yes}, {"distance", whole(5)},
                   {"size", whole(5)}};
    if (kind == "dropShadow") {
      o.insert_or_assign("spread", whole(0));
      o.insert_or_assign("knocksOut", yes);
    } else {
      o.insert_or_assign("choke", whole(0));
    }
    return o;
  }
  if (kind == "outerGlow" || kind == "innerGlow") {
    json::Object o{
        {"blend", "Screen"}, {"color", "#ffffbe"}, {"opacity", whole(75)}, {"size", whole(5)}};
    if (kind == "outerGlow") {
      o.insert_or_assign("spread", whole(0));
      o.insert_or_assign("range", whole(50));
    } else {
      o.insert_or_assign("choke", whole(0));
      o.insert_or_assign("source", "edge");
    }
    return o;
  }
  if (kind == "stroke")
    return json::Object{{"size", whole(3)},
                        {"position", "outside"},
                        {"blend", "Normal"},
                        {"opacity", whole(100)},
                        {"color", "#000000"}};
  if (kind == "colorOverlay")
    return json::Object{{"blend", "Normal"}, {"color", "#ff0000"}, {"opacity", whole(100)}};
  if (kind == "gradientOverlay")
    return json::Object{{"blend", "Normal"},  {"opacity", whole(100)}, {"from", "#000000"},
                        {"to", "#ffffff"},    {"reverse", false},      {"style", "linear"},
                        {"angle", whole(90)}, {"scale", whole(100)}};
  if (kind == "patternOverlay")
    return json::Object{{"blend", "Normal"}, {"opacity", whole(100)}, {"pattern", ""},
                        {"angle", whole(0)}, {"scale", whole(100)},   {"link", yes}};
  if (kind == "satin")
    return json::Object{{"blend", "Multiply"}, {"color", "#000000"},    {"opacity", whole(50)},
                        {"angle", whole(19)},  {"distance", whole(11)}, {"size", whole(14)},
                        {"invert", yes}};
  if (kind == "bevelEmboss")
    return json::Object{{"style", "inner"},      {"depth", whole(100)},  {"direction", "up"},
                        {"size", whole(5)},      {"soften", whole(0)},   {"angle", whole(120)},
                        {"useGlobalLight", yes}, {"altitude", whole(30)}};
  return json::Object{};
}

// changed_params relies on this giving the same set for the same record and angle as when the form
// was filled. A rounding or key changed here alters what counts as edited.
json::Value values_of(const Effect& effect, float global_angle) {
  // Starting from the defaults gives the set the full keys of its kind even where the record has
  // nothing to show, as with a gradient without stops.
  json::Value set = defaults(kind_id(effect));
  json::Object& o = set.as_object();
  std::visit(corvanthel_base::overloaded{
                 [&](const Effect::DropShadow& s) { shadow_values(o, s, false, global_angle); },
                 [&](const Effect::InnerShadow& s) { shadow_values(o, s, true, global_angle); },
                 [&](const Effect::OuterGlow& g) { glow_values(o, g, false); },
                 [&](const Effect::InnerGlow& g) { glow_values(o, g, true); },
                 [&](const Effect::Stroke& s) {
                   set_common(o, s.common);
                   o.insert_or_assign("size", plain(s.size));
                   o.insert_or_assign("position", json::Value(stroke_position(s.position)));
                   set_paint_color(o, s.paint);
                 },
                 [&](const Effect::ColorOverlay& c) {
                   set_common(o, c.common);
                   o.insert_or_assign("color", json::Value(hex_of(c.color)));
                 },
                 [&](const Effect::GradientOverlay& g) { gradient_values(o, g); },
                 [&](const Effect::PatternOverlay& p) { pattern_values(o, p); },
                 [&](const Effect::Satin& s) {
                   set_common(o, s.common);
                   o.insert_or_assign("color", json::Value(hex_of(s.color)));
                   o.insert_or_assign("angle", plain(s.angle));
                   o.insert_or_assign("distance", plain(s.distance));
                   o.insert_or_assign("size", plain(s.size));
                   o.insert_or_assign("invert", json::Value(s.invert));
                 },
                 [&](const Effect::BevelEmboss& b) { bevel_values(o, b, global_angle); },
             },
             effect.kind);
  return set;
}

// Replaces the rows of the form and leaves its other keys in place. Returns the first kind in
// table order that has an effect, or none: a drop shadow followed by a stroke returns "stroke".
std::optional<std::string_view> set_effects(json::Object& form, std::span<const Effect> effects,
                                            float global_angle) {
  // Old row keys are dropped and not just overwritten, since a "stroke#1" from a longer list would
  // otherwise remain beside the new rows.
  json::Object kept;
  for (auto& [key, value] : form) {
    // The Blending Options set is kept by name, as its "p:" prefix would make it look like an
    // effect row.
    const bool row_key = has_prefix(key, "rows:") || has_prefix(key, "fx:") ||
                         has_prefix(key, "on:") || (has_prefix(key, "p:") && key != kBlendingKey);
    if (!row_key) kept.insert_or_assign(key, std::move(value));
  }
  form = std::move(kept);
  // Views an id of the constant table, so it stays valid after the form is gone.
  std::optional<std::string_view> first;
  for (const KindRow& kind : effect_kinds()) {
    // Effects of one kind keep the order they have in the list, and that order numbers their rows.
    // The pointers go into the caller's span.
    std::vector<const Effect*> of_kind;
    for (const Effect& e : effects)
      if (kind_id(e) == kind.id) of_kind.push_back(&e);
    const std::string id(kind.id);
    if (of_kind.empty()) {
      json::Value set = defaults(kind.id);
      // A kind that follows the global light by default shows the document's angle in place of the
      // factory 120. Satin has no such flag and keeps its 19.
      if (const json::Value* g = set.find("useGlobalLight"); g && g->is_bool() && g->as_bool())
        set.as_object().insert_or_assign("angle", plain(global_angle));
      // Off and without an "fx:" entry, which is what makes steps leave the kind out unless the
      // user switches it on.
      form.insert_or_assign("on:" + id, json::Value(false));
      form.insert_or_assign("p:" + id, std::move(set));
      continue;
    }
    // Disabled effects count too: a layer whose single effect is switched off still has a first
    // kind.
    if (!first) first = kind.id;
    json::Array ids;
    for (std::size_t i = 0; i < of_kind.size(); ++i) {
      // Three strokes become "stroke", "stroke#1" and "stroke#2". The first has no number, so it
      // has the same keys as the row of an unused kind.
      const std::string row = i == 0 ? id : id + "#" + std::to_string(i);
      form.insert_or_assign("on:" + row, json::Value(of_kind[i]->enabled()));
      form.insert_or_assign("p:" + row, values_of(*of_kind[i], global_angle));
      // The exact record travels with the row, because the rounded set could not restore it;
      // changed_params compares with it and steps sends it back.
      form.insert_or_assign("fx:" + row, corvanthel_engine::records::to_json(*of_kind[i]));
      ids.emplace_back(row);
    }
    // A single effect needs no list, as rows falls back to the bare id.
    if (ids.size() >= 2) form.insert_or_assign("rows:" + id, json::Value(std::move(ids)));
  }
  return first;
}

}  // namespace corvanthel_ui::layer_style
