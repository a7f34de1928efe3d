// Brush settings: the whole description of a brush (tip, spacing, colours, blend mode, the
// dynamics sections, texture, dual brush, mixer settings, section locks, seed), brush presets,
// and their JSON form: every key optional, so any partial object is a whole brush.
//
// Plain values; the readers and writers are pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/tile.hpp"

namespace corvanthel_doc {
struct Document;
struct Pattern;
}  // namespace corvanthel_doc

namespace corvanthel_paint::brush {

namespace json = corvanthel_base::json;
using corvanthel_color::blend::BlendMode;
using tile::GrayTile;

// The stroke input that scales a varied value.
enum class Control : std::uint8_t {
  Off,
  Fade,
  PenPressure,
  PenTilt,
  StylusWheel,
  Rotation,
  InitialDirection,
  Direction
};

// How a texture or a dual brush tip combines with the main tip.
enum class MaskMode : std::uint8_t {
  Multiply,
  Subtract,
  Darken,
  Overlay,
  ColorDodge,
  ColorBurn,
  LinearBurn,
  HardMix,
  LinearHeight,
  Height
};

// The kind of a generated pattern.
enum class PatternStyle : std::uint8_t { Noise, Canvas, Paper, Dots };

std::string_view name(Control v);
std::string_view name(MaskMode v);
std::string_view name(PatternStyle v);

// The random variation of one brush value and the input that scales it.
struct Dynamic {
  float jitter = 0.0f;
  Control control = Control::Off;
  std::uint32_t fade_steps = 25;
  float minimum = 0.0f;
  friend bool operator==(const Dynamic&, const Dynamic&) = default;
};

struct ShapeDynamics {
  bool enabled = false;
  Dynamic size;
  float tilt_scale = 0.0f;
  Dynamic angle;
  Dynamic roundness;
  bool flip_x_jitter = false;
  bool flip_y_jitter = false;
  bool brush_projection = false;
  friend bool operator==(const ShapeDynamics&, const ShapeDynamics&) = default;
};

struct Scattering {
  bool enabled = false;
  Dynamic scatter;
  bool both_axes = false;
  std::uint32_t count = 1;
  Dynamic count_jitter;
  friend bool operator==(const Scattering&, const Scattering&) = default;
};

struct ColorDynamics {
  bool enabled = false;
  bool per_tip = true;
  Dynamic fg_bg;
  float hue_jitter = 0.0f;
  float saturation_jitter = 0.0f;
  float brightness_jitter = 0.0f;
  float purity = 0.0f;
  friend bool operator==(const ColorDynamics&, const ColorDynamics&) = default;
};

struct Transfer {
  bool enabled = false;
  Dynamic opacity;
  Dynamic flow;
  Dynamic wetness;
  Dynamic mix;
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

struct Pose {
  bool enabled = false;
  float tilt_x = 0.0f;
  float tilt_y = 0.0f;
  float rotation = 0.0f;
  float pressure = 1.0f;
  bool override_tilt = false;
  bool override_rotation = false;
  bool override_pressure = false;
  friend bool operator==(const Pose&, const Pose&) = default;
};

struct Smoothing {
  float amount = 0.0f;
  bool pulled_string = false;
  bool catch_up = true;
  bool catch_up_on_end = true;
  bool adjust_for_zoom = true;
  friend bool operator==(const Smoothing&, const Smoothing&) = default;
};

// The source of a texture: a generated pattern or a tile given directly.
struct Procedural {
  PatternStyle style = PatternStyle::Paper;
  std::uint32_t size = 128;
  std::uint32_t seed = 1;
  friend bool operator==(const Procedural&, const Procedural&) = default;
};
using Pattern = std::variant<Procedural, GrayTile>;

// The shape of a tip: the computed round tip, or sampled pixels.
struct Round {
  friend bool operator==(const Round&, const Round&) = default;
};
using TipShape = std::variant<Round, GrayTile>;

struct Texture {
  bool enabled = false;
  Pattern pattern;
  bool invert = false;
  float scale = 1.0f;
  float brightness = 0.0f;
  float contrast = 0.0f;
  bool each_tip = false;
  MaskMode mode = MaskMode::Multiply;
  float depth = 1.0f;
  Dynamic depth_jitter;
  friend bool operator==(const Texture&, const Texture&) = default;
};

struct DualBrush {
  bool enabled = false;
  MaskMode mode = MaskMode::Multiply;
  TipShape tip;
  float size = 20.0f;
  float hardness = 1.0f;
  float roundness = 1.0f;
  float angle = 0.0f;
  float spacing = 0.25f;
  float scatter = 0.0f;
  bool both_axes = false;
  std::uint32_t count = 1;
  bool flip = false;
  friend bool operator==(const DualBrush&, const DualBrush&) = default;
};

// A set flag keeps that part of the current brush when another preset is picked over it.
struct SectionLocks {
  bool shape_dynamics = false;
  bool scattering = false;
  bool texture = false;
  bool dual_brush = false;
  bool color_dynamics = false;
  bool transfer = false;
  bool pose = false;
  bool noise = false;
  bool wet_edges = false;
  bool build_up = false;
  bool smoothing = false;
  bool protect_texture = false;
  friend bool operator==(const SectionLocks&, const SectionLocks&) = default;
};

struct BrushSettings {
  float size = 20.0f;
  float hardness = 1.0f;
  float spacing = 0.1f;
  bool spacing_enabled = true;
  float opacity = 1.0f;
  float flow = 1.0f;
  bool pressure_size = true;
  bool pressure_opacity = false;
  std::array<float, 4> color = {0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> background = {1.0f, 1.0f, 1.0f, 1.0f};
  bool erase = false;
  BlendMode mode = BlendMode::Normal;
  TipShape tip;
  float angle = 0.0f;
  float roundness = 1.0f;
  bool flip_x = false;
  bool flip_y = false;
  bool aliased = false;
  ShapeDynamics shape_dynamics;
  Scattering scattering;
  Texture texture;
  DualBrush dual_brush;
  ColorDynamics color_dynamics;
  Transfer transfer;
  Pose pose;
  bool noise = false;
  bool wet_edges = false;
  bool build_up = false;
  float build_up_rate = 20.0f;
  Smoothing smoothing;
  bool protect_texture = false;
  SectionLocks locks;
  mixer::MixerSettings mixer;
  std::uint64_t seed = 0;
  // Field by field; a float that is NaN makes two records unequal, tips compare sample by sample.
  friend bool operator==(const BrushSettings&, const BrushSettings&) = default;

  // `picked` with the current texture pattern and scale kept, when `current` protects its
  // texture and both textures are enabled; otherwise `picked` unchanged.
  [[nodiscard]] static BrushSettings with_protected_texture(BrushSettings picked,
                                                            const BrushSettings& current);
  // The brush that becomes current when the preset brush `picked` is chosen over `current`: the
  // protected texture, the current smoothing (always), every locked section and the locks kept.
  [[nodiscard]] static BrushSettings picked_over(BrushSettings picked,
                                                 const BrushSettings& current);
};

struct BrushPreset {
  std::string name;
  std::string group;  // empty: no group
  BrushSettings brush;
  bool builtin = false;
  friend bool operator==(const BrushPreset&, const BrushPreset&) = default;
};

// ---- JSON -----------------------------------------------------------------------------------

// A brush from its object form (every key optional, unknown keys skipped, "pressure_size" and
// "pressure_opacity" accepted as second names) or its array form; the reader's message.
[[nodiscard]] corvanthel_base::Expected<BrushSettings, PaintError> read_brush(const json::Value& v);
// The same from JSON text, where a key given twice in an object fails ("duplicate field
// `size`"); the message of a syntax error or a repeated key ends with its position.
[[nodiscard]] corvanthel_base::Expected<BrushSettings, PaintError> read_brush_text(
    std::string_view text);
// The value tree of every key (floats widened exactly; a float that is not finite as null).
[[nodiscard]] json::Value brush_to_json(const BrushSettings& v);
// The compact text, keys in field order, floats in their shortest 32-bit digits.
[[nodiscard]] std::string brush_to_text(const BrushSettings& v);

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BrushSettings& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, SectionLocks& out);

// A list of presets: an array of {"name", "brush", "builtin", "group"} objects (or arrays).
[[nodiscard]] corvanthel_base::Expected<std::vector<BrushPreset>, PaintError> read_presets(
    const json::Value& v);
// One preset's object; "group" only when it is not empty.
[[nodiscard]] json::Value preset_to_json(const BrushPreset& v);

// ---- Preset list helpers --------------------------------------------------------------------

// The index of the first preset of `group` (byte for byte), or none.
[[nodiscard]] std::optional<std::size_t> group_position(std::span<const BrushPreset> presets,
                                                        std::string_view group);
// The presets of `group` and all the others, each in input order.
[[nodiscard]] std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> split_group(
    std::vector<BrushPreset> presets, std::string_view group);
// Copies of the presets that are not built in, and of the built-in ones only when `params` is an
// object whose "includeBuiltins" is true.
[[nodiscard]] std::vector<BrushPreset> presets_to_export(std::span<const BrushPreset> presets,
                                                         const json::Value& params);

// `patterns` without every pattern whose id equals one of `ids` (byte for byte), in order.
[[nodiscard]] std::vector<corvanthel_doc::Pattern> drop_patterns(
    std::vector<corvanthel_doc::Pattern> patterns, std::span<const std::string> ids);
// Copies of the `source` patterns whose id matches no pattern id of `destination`, in order.
[[nodiscard]] std::vector<corvanthel_doc::Pattern> patterns_missing_from(
    std::span<const corvanthel_doc::Pattern> source, const corvanthel_doc::Document& destination);

// One stored tip: its bytes, or the text of the failure that reading it met.
using StoredTip = std::variant<std::vector<std::uint8_t>, std::string>;
// Decodes every entry on the shared pool; the results keep the entries' order, a failure in its
// place (a stored failure as a missing tip with its text).
[[nodiscard]] std::vector<corvanthel_base::Expected<GrayTile, PaintError>> decode_tips(
    std::span<const StoredTip> entries);

}  // namespace corvanthel_paint::brush
