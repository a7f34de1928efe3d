// Layer effects: a layer's style (master switch, ordered effects, pattern anchor and the kept
// PSD descriptor) and the records effects are built from, plus the document's global light.
// Plain values with field-by-field equality: floats compare numerically (a NaN makes records
// unequal, +0 equals −0) and the kept descriptor compares by its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/variant_kind.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/fill.hpp"

namespace corvanthel_doc::effects {

using corvanthel_color::Color;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::adjust::CurvePoint;

// The light shared by the effects that use the global angle; degrees.
struct GlobalLight {
  float angle = 120.0f;
  float altitude = 30.0f;
  friend bool operator==(const GlobalLight&, const GlobalLight&) = default;
};

enum class GlowTechnique : std::uint8_t { Softer, Precise };
// The names of the values, in their order.
inline constexpr auto kGlowTechniqueNames =
    corvanthel_base::enum_names<GlowTechnique>("Softer", "Precise");
enum class GlowSource : std::uint8_t { Center, Edge };
// The names of the values, in their order.
inline constexpr auto kGlowSourceNames = corvanthel_base::enum_names<GlowSource>("Center", "Edge");
enum class StrokePosition : std::uint8_t { Outside, Inside, Center };
// The names of the values, in their order.
inline constexpr auto kStrokePositionNames =
    corvanthel_base::enum_names<StrokePosition>("Outside", "Inside", "Center");
enum class BevelStyle : std::uint8_t { OuterBevel, InnerBevel, Emboss, PillowEmboss, StrokeEmboss };
// The names of the values, in their order.
inline constexpr auto kBevelStyleNames = corvanthel_base::enum_names<BevelStyle>(
    "OuterBevel", "InnerBevel", "Emboss", "PillowEmboss", "StrokeEmboss");
enum class BevelTechnique : std::uint8_t { Smooth, ChiselHard, ChiselSoft };
// The names of the values, in their order.
inline constexpr auto kBevelTechniqueNames =
    corvanthel_base::enum_names<BevelTechnique>("Smooth", "ChiselHard", "ChiselSoft");

// A transfer curve over 0..1: the identity, or a named custom curve through its points.
struct Contour {
  struct Linear {
    friend bool operator==(const Linear&, const Linear&) = default;
  };
  struct Custom {
    std::string name;
    std::vector<CurvePoint> points;
    friend bool operator==(const Custom&, const Custom&) = default;
  };
  std::variant<Linear, Custom> kind;
  friend bool operator==(const Contour&, const Contour&) = default;
};

// The gradient of effects (its own record; it shares only the style enumeration with fills).
struct Gradient {
  std::vector<std::pair<float, Color>> stops;
  std::vector<std::pair<float, float>> opacity_stops;
  GradientStyle style;
  float angle;
  float scale;
  bool reverse;
  bool align;  // lay out over the layer's bounds instead of the canvas
  std::pair<float, float> offset;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

// What a glow or stroke is painted with.
struct FxPaint {
  struct Pattern {
    std::string name;
    std::string id;
    float scale;
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };
  std::variant<Color, Gradient, Pattern> kind;
  friend bool operator==(const FxPaint&, const FxPaint&) = default;
};

// The settings every effect kind but bevel and emboss carries.
struct FxCommon {
  bool enabled;
  BlendMode blend;
  float opacity;
  friend bool operator==(const FxCommon&, const FxCommon&) = default;
};

struct Shadow {
  FxCommon common;
  Color color;
  float angle;
  bool use_global_light;
  float distance;
  float spread;  // the choke of an inner shadow
  float size;
  Contour contour;
  bool anti_alias;
  float noise;
  bool knocks_out;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Glow {
  FxCommon common;
  FxPaint paint;
  GlowTechnique technique;
  float spread;  // the choke of an inner glow
  float size;
  Contour contour;
  bool anti_alias;
  float range;
  float jitter;
  float noise;
  GlowSource source;
  friend bool operator==(const Glow&, const Glow&) = default;
};

struct StrokeFx {
  FxCommon common;
  float size;
  StrokePosition position;
  FxPaint paint;
  friend bool operator==(const StrokeFx&, const StrokeFx&) = default;
};

struct Satin {
  FxCommon common;
  Color color;
  float angle;
  float distance;
  float size;
  Contour contour;
  bool anti_alias;
  bool invert;
  friend bool operator==(const Satin&, const Satin&) = default;
};

struct BevelContour {
  Contour contour;
  float range;
  bool anti_alias;
  friend bool operator==(const BevelContour&, const BevelContour&) = default;
};

struct BevelTexture {
  std::string name;
  std::string id;
  float scale;
  float depth;  // may be negative
  bool invert;
  bool link;
  std::pair<float, float> phase;
  friend bool operator==(const BevelTexture&, const BevelTexture&) = default;
};

struct Bevel {
  bool enabled;
  BevelStyle style;
  BevelTechnique technique;
  float depth;
  bool up;
  float size;
  float soften;
  float angle;
  float altitude;
  bool use_global_light;
  Contour gloss_contour;
  FxCommon highlight;
  Color highlight_color;
  FxCommon shadow;
  Color shadow_color;
  std::optional<BevelContour> contour;
  std::optional<BevelTexture> texture;
  friend bool operator==(const Bevel&, const Bevel&) = default;
};

// One effect. Kinds that share a payload record derive from it, so a `DropShadow` is a `Shadow`.
struct Effect {
  struct DropShadow : Shadow {
    friend bool operator==(const DropShadow&, const DropShadow&) = default;
  };
  struct InnerShadow : Shadow {
    friend bool operator==(const InnerShadow&, const InnerShadow&) = default;
  };
  struct OuterGlow : Glow {
    friend bool operator==(const OuterGlow&, const OuterGlow&) = default;
  };
  struct InnerGlow : Glow {
    friend bool operator==(const InnerGlow&, const InnerGlow&) = default;
  };
  struct Stroke : StrokeFx {
    friend bool operator==(const Stroke&, const Stroke&) = default;
  };
  struct ColorOverlay {
    FxCommon common;
    Color color;
    friend bool operator==(const ColorOverlay&, const ColorOverlay&) = default;
  };
  struct GradientOverlay {
    FxCommon common;
    effects::Gradient gradient;
    bool dither;
    friend bool operator==(const GradientOverlay&, const GradientOverlay&) = default;
  };
  struct PatternOverlay {
    FxCommon common;
    std::string name;
    std::string id;
    float scale;  // drawn at 1 when not finite or not above 0.001
    float angle;
    bool link;  // anchor at the style's reference point instead of (0, 0)
    std::pair<float, float> phase;
    // The scale the pattern is drawn at.
    [[nodiscard]] float effective_scale() const;
    friend bool operator==(const PatternOverlay&, const PatternOverlay&) = default;
  };
  struct Satin : effects::Satin {
    friend bool operator==(const Satin&, const Satin&) = default;
  };
  struct BevelEmboss : Bevel {
    friend bool operator==(const BevelEmboss&, const BevelEmboss&) = default;
  };

  std::variant<DropShadow, InnerShadow, OuterGlow, InnerGlow, Stroke, ColorOverlay, GradientOverlay,
               PatternOverlay, Satin, BevelEmboss>
      kind;

  Effect();
  // An effect of one of the kinds above (or from the variant itself).
  template <corvanthel_base::variant_kind<decltype(kind)> T>
  Effect(T&& k) : kind(std::forward<T>(k)) {}

  // Copies, moves, comparison and destruction are compiled once, in the library: each of them
  // instantiates the variant's member for every kind, seconds of compile time in every unit
  // that copies a layer's style.
  Effect(const Effect&);
  Effect(Effect&&) noexcept;
  Effect& operator=(const Effect&);
  Effect& operator=(Effect&&) noexcept;
  ~Effect();

  // The effect's own switch: `enabled` of its common part, or of the bevel.
  [[nodiscard]] bool enabled() const;

  friend bool operator==(const Effect&, const Effect&);
};

// Defaulted here, where the kinds are complete: the first kind, value-initialised.
inline Effect::Effect() = default;

// A layer's style.
struct Effects {
  bool enabled = true;  // master switch; when false nothing is drawn and the list is kept
  std::vector<Effect> items;
  SharedBytes psd_raw;  // the "lfx2" payload as read, shared between copies
  // Anchor of linked patterns in document pixels; absent: the layer bounds' top-left corner.
  std::optional<std::pair<double, double>> reference;

  // Where linked patterns are anchored, given the top-left corner of the layer's bounds.
  [[nodiscard]] std::pair<double, double> pattern_anchor(
      std::pair<double, double> layer_top_left) const {
    return reference ? *reference : layer_top_left;
  }

  friend bool operator==(const Effects& a, const Effects& b) {
    return a.enabled == b.enabled && a.items == b.items && same_bytes(a.psd_raw, b.psd_raw) &&
           a.reference == b.reference;
  }
};

[[nodiscard]] std::string_view name(GlowTechnique v);
[[nodiscard]] std::string_view name(GlowSource v);
[[nodiscard]] std::string_view name(StrokePosition v);
[[nodiscard]] std::string_view name(BevelStyle v);
[[nodiscard]] std::string_view name(BevelTechnique v);
[[nodiscard]] std::optional<GlowTechnique> parse_glow_technique(std::string_view text);
[[nodiscard]] std::optional<GlowSource> parse_glow_source(std::string_view text);
[[nodiscard]] std::optional<StrokePosition> parse_stroke_position(std::string_view text);
[[nodiscard]] std::optional<BevelStyle> parse_bevel_style(std::string_view text);
[[nodiscard]] std::optional<BevelTechnique> parse_bevel_technique(std::string_view text);
// The variant name of an effect ("DropShadow").
[[nodiscard]] std::string_view kind_name(const Effect& v);

[[nodiscard]] std::string debug_string(const GlobalLight& v);
[[nodiscard]] std::string debug_string(GlowTechnique v);
[[nodiscard]] std::string debug_string(GlowSource v);
[[nodiscard]] std::string debug_string(StrokePosition v);
[[nodiscard]] std::string debug_string(BevelStyle v);
[[nodiscard]] std::string debug_string(BevelTechnique v);
[[nodiscard]] std::string debug_string(const Contour& v);
[[nodiscard]] std::string debug_string(const Gradient& v);
[[nodiscard]] std::string debug_string(const FxPaint& v);
[[nodiscard]] std::string debug_string(const FxCommon& v);
[[nodiscard]] std::string debug_string(const Shadow& v);
[[nodiscard]] std::string debug_string(const Glow& v);
[[nodiscard]] std::string debug_string(const StrokeFx& v);
[[nodiscard]] std::string debug_string(const Satin& v);
[[nodiscard]] std::string debug_string(const BevelContour& v);
[[nodiscard]] std::string debug_string(const BevelTexture& v);
[[nodiscard]] std::string debug_string(const Bevel& v);
[[nodiscard]] std::string debug_string(const Effect& v);
[[nodiscard]] std::string debug_string(const Effects& v);

}  // namespace corvanthel_doc::effects
