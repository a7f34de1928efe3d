/*
 * Holds the behaviour of layer effects: copying and assigning them, telling whether one is
 * enabled, naming their enum values and printing them as debug text. An effect is a variant, and
 * most functions visit it or use its index. The debug text of most records comes from the member
 * mappings that the JSON code uses too, walked by record() with an IO that appends each member to
 * the text.
 */
#include "corvanthel_doc/effects.hpp"

#include <cmath>
#include <type_traits>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/variant_assign.hpp"
#include "corvanthel_doc/effects_mapping.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::effects {

namespace {

// Indexed by the position of the alternative in Effect::kind, so a new or moved alternative needs
// the same change here.
constexpr std::string_view kKinds[] = {"DropShadow", "InnerShadow",     "OuterGlow",      "InnerGlow", "Stroke",
                                       "ColorOverlay", "GradientOverlay", "PatternOverlay", "Satin",     "BevelEmboss"};

// The record's fields in the order its mapping lists them (a writer only reads the record).
template <typename T>
std::string record(std::string_view name, const T& v) {
  detail::Rec r(name);
  detail::RecIO io{r};
  // The mapping takes a mutable reference because readers fill records through it; the cast is
  // sound as long as RecIO only reads. OwnMembers picks the shared list of members.
  mapping(io, const_cast<T&>(v), OwnMembers{});
  return r.done();
}

}  // namespace

float Effect::PatternOverlay::effective_scale() const {
  // A scale that is NaN, infinite, negative or not above 0.001 falls back to 1, so callers get a
  // finite positive factor: 0.5 stays 0.5, while 0 becomes 1.
  return std::isfinite(scale) && scale > 0.001f ? scale : 1.0f;
}

// The move operations below are noexcept, so an exception from the variant's move would end the
// program. This stops the build if an alternative is added whose move may throw.
static_assert(std::is_nothrow_move_constructible_v<decltype(Effect::kind)> &&
                  std::is_nothrow_move_assignable_v<decltype(Effect::kind)>,
              "the effects' moves are declared noexcept");

Effect::Effect(const Effect&) = default;
Effect::Effect(Effect&&) noexcept = default;
// Assignment hands the whole variant to replace_variant, while the constructors above are
// defaulted; the move form differs only in passing an rvalue.
Effect& Effect::operator=(const Effect& other) {
  corvanthel_base::replace_variant(kind, other.kind);
  return *this;
}
Effect& Effect::operator=(Effect&& other) noexcept {
  corvanthel_base::replace_variant(kind, std::move(other.kind));
  return *this;
}
Effect::~Effect() = default;

bool operator==(const Effect&, const Effect&) = default;

bool Effect::enabled() const {
  // A bevel keeps the flag itself and the other kinds keep it in `common`. The exact overload is
  // preferred to the generic one, so a kind without `common` needs an overload of its own.
  return std::visit(corvanthel_base::overloaded{
                        [](const BevelEmboss& b) { return b.enabled; },
                        [](const auto& e) { return e.common.enabled; },
                    },
                    kind);
}

std::string_view name(GlowTechnique v) { return kGlowTechniqueNames.name(v); }
std::string_view name(GlowSource v) { return kGlowSourceNames.name(v); }
std::string_view name(StrokePosition v) { return kStrokePositionNames.name(v); }
std::string_view name(BevelStyle v) { return kBevelStyleNames.name(v); }
std::string_view name(BevelTechnique v) { return kBevelTechniqueNames.name(v); }
// The parsers use the same tables as name(), so a name printed by one is read back by the other;
// an unknown text gives no value.
std::optional<GlowTechnique> parse_glow_technique(std::string_view t) {
  return kGlowTechniqueNames.parse(t);
}
std::optional<GlowSource> parse_glow_source(std::string_view t) {
  return kGlowSourceNames.parse(t);
}
std::optional<StrokePosition> parse_stroke_position(std::string_view t) {
  return kStrokePositionNames.parse(t);
}
std::optional<BevelStyle> parse_bevel_style(std::string_view t) {
  return kBevelStyleNames.parse(t);
}
std::optional<BevelTechnique> parse_bevel_technique(std::string_view t) {
  return kBevelTechniqueNames.parse(t);
}
// Relies on kKinds having the order of the variant's alternatives.
std::string_view kind_name(const Effect& v) { return kKinds[v.kind.index()]; }

std::string debug_string(const GlobalLight& v) {
  return detail::Rec("GlobalLight").f("angle", v.angle).f("altitude", v.altitude).done();
}
std::string debug_string(GlowTechnique v) { return std::string(name(v)); }
std::string debug_string(GlowSource v) { return std::string(name(v)); }
std::string debug_string(StrokePosition v) { return std::string(name(v)); }
std::string debug_string(BevelStyle v) { return std::string(name(v)); }
std::string debug_string(BevelTechnique v) { return std::string(name(v)); }

// Linear has no members to list and prints as its bare name; a custom curve prints as a record.
std::string debug_string(const Contour& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const Contour::Linear&) { return std::string("Linear"); },
                        [](const Contour::Custom& c) { return record("Custom", c); },
                    },
                    v.kind);
}

std::string debug_string(const Gradient& v) { return record("Gradient", v); }

// A colour or gradient is wrapped in the name of its alternative, while a pattern prints as a
// record under that name.
std::string debug_string(const FxPaint& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const Color& c) { return "Color(" + detail::dbg(c) + ")"; },
                        [](const Gradient& g) { return "Gradient(" + debug_string(g) + ")"; },
                        [](const FxPaint::Pattern& p) { return record("Pattern", p); },
                    },
                    v.kind);
}

std::string debug_string(const FxCommon& v) { return record("FxCommon", v); }
std::string debug_string(const Shadow& v) { return record("Shadow", v); }
std::string debug_string(const Glow& v) { return record("Glow", v); }
std::string debug_string(const StrokeFx& v) { return record("StrokeFx", v); }
std::string debug_string(const Satin& v) { return record("Satin", v); }
std::string debug_string(const Bevel& v) { return record("Bevel", v); }

std::string debug_string(const BevelContour& v) { return record("BevelContour", v); }
std::string debug_string(const BevelTexture& v) { return record("BevelTexture", v); }

// The kind's name heads the text, so a drop shadow and an inner shadow stay distinct although both
// list the members of Shadow. The casts to the base record choose which mapping is used, and the
// visitor has no generic case, so a new kind fails to compile until it is added.
std::string debug_string(const Effect& v) {
  const std::string_view kind = kind_name(v);
  return std::visit(
      corvanthel_base::overloaded{
          [&](const Effect::ColorOverlay& e) { return record(kind, e); },
          [&](const Effect::GradientOverlay& e) { return record(kind, e); },
          [&](const Effect::PatternOverlay& e) { return record(kind, e); },
          // The kinds that carry a shared payload record print its fields.
          [&](const Effect::DropShadow& e) { return record(kind, static_cast<const Shadow&>(e)); },
          [&](const Effect::InnerShadow& e) { return record(kind, static_cast<const Shadow&>(e)); },
          [&](const Effect::OuterGlow& e) { return record(kind, static_cast<const Glow&>(e)); },
          [&](const Effect::InnerGlow& e) { return record(kind, static_cast<const Glow&>(e)); },
          [&](const Effect::Stroke& e) { return record(kind, static_cast<const StrokeFx&>(e)); },
          [&](const Effect::Satin& e) { return record(kind, static_cast<const Satin&>(e)); },
          [&](const Effect::BevelEmboss& e) { return record(kind, static_cast<const Bevel&>(e)); },
      },
      v.kind);
}

std::string debug_string(const Effects& v) {
  // The list is written out here instead of through a mapping, so a new member has to be added by
  // hand.
  return detail::Rec("Effects")
      .f("enabled", v.enabled)
      .f("items", v.items)
      .f("psd_raw", v.psd_raw)
      .f("reference", v.reference)
      .done();
}

}  // namespace corvanthel_doc::effects
