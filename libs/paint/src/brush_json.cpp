// The JSON form of brush settings: every record's keys listed once and read from the object or
// array form, written as a value tree or as compact text in field order.
#include <algorithm>
#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_paint/brush.hpp"
#include "text_read.hpp"
#include "text_write.hpp"

namespace corvanthel_paint::brush {

namespace {

// The strings carry no enumerator beside them, so a name belongs to its enumerator by position
// alone. A new Control needs its name at the same place in this list, and swapping two strings
// would change the meaning of brushes already saved.
constexpr auto kControlNames =
    corvanthel_base::enum_names<Control>("off", "fade", "penPressure", "penTilt", "stylusWheel",
                                         "rotation", "initialDirection", "direction");
constexpr auto kMaskModeNames = corvanthel_base::enum_names<MaskMode>(
    "multiply", "subtract", "darken", "overlay", "colorDodge", "colorBurn", "linearBurn", "hardMix",
    "linearHeight", "height");
constexpr auto kPatternStyleNames =
    corvanthel_base::enum_names<PatternStyle>("noise", "canvas", "paper", "dots");

// A reader's failure as the library's error, with the reader's text.
std::unexpected<PaintError> invalid(const json::Error& error) {
  // Each reader failure gets the same code, InvalidRecord, so only the message text tells a caller
  // what went wrong.
  return std::unexpected(PaintError{PaintErrorCode::InvalidRecord, json::to_string(error)});
}

}  // namespace

std::string_view name(Control v) { return kControlNames.name(v); }
std::string_view name(MaskMode v) { return kMaskModeNames.name(v); }
std::string_view name(PatternStyle v) { return kPatternStyleNames.name(v); }

// Reading uses the same table as name(), so a name that is written can be read back and the two
// directions cannot drift apart.
json::Status from_json(const json::Value& v, json::Source s, Control& out) {
  return json::read_unit_enum(v, s, kControlNames, out, json::kUnit);
}
json::Status from_json(const json::Value& v, json::Source s, MaskMode& out) {
  return json::read_unit_enum(v, s, kMaskModeNames, out, json::kUnit);
}
json::Status from_json(const json::Value& v, json::Source s, PatternStyle& out) {
  return json::read_unit_enum(v, s, kPatternStyleNames, out, json::kUnit);
}

namespace {

using json::from_json;
using tile::from_json;

// One list per record serves readers and writers alike; the type of `io` decides whether a member
// is assigned or written out. A mapping must therefore only hand its members on and never change
// or test them. `defaulted` marks a key that may be absent, `field` one that must be there. The
// strings are the stored format, so a C++ member can be renamed freely but a key cannot. The array
// form has no keys, so the order of the lines is part of the format too.
template <typename IO>
void mapping(IO& io, Dynamic& v) {
  io.defaulted("jitter", v.jitter);
  io.defaulted("control", v.control);
  io.defaulted("fadeSteps", v.fade_steps);
  io.defaulted("minimum", v.minimum);
}
template <typename IO>
void mapping(IO& io, ShapeDynamics& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("size", v.size);
  io.defaulted("tiltScale", v.tilt_scale);
  io.defaulted("angle", v.angle);
  io.defaulted("roundness", v.roundness);
  io.defaulted("flipXJitter", v.flip_x_jitter);
  io.defaulted("flipYJitter", v.flip_y_jitter);
  io.defaulted("brushProjection", v.brush_projection);
}
template <typename IO>
void mapping(IO& io, Scattering& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("scatter", v.scatter);
  io.defaulted("bothAxes", v.both_axes);
  io.defaulted("count", v.count);
  io.defaulted("countJitter", v.count_jitter);
}
template <typename IO>
void mapping(IO& io, ColorDynamics& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("perTip", v.per_tip);
  io.defaulted("fgBg", v.fg_bg);
  io.defaulted("hueJitter", v.hue_jitter);
  io.defaulted("saturationJitter", v.saturation_jitter);
  io.defaulted("brightnessJitter", v.brightness_jitter);
  io.defaulted("purity", v.purity);
}
template <typename IO>
void mapping(IO& io, Transfer& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("opacity", v.opacity);
  io.defaulted("flow", v.flow);
  io.defaulted("wetness", v.wetness);
  io.defaulted("mix", v.mix);
}
template <typename IO>
void mapping(IO& io, Pose& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("tiltX", v.tilt_x);
  io.defaulted("tiltY", v.tilt_y);
  io.defaulted("rotation", v.rotation);
  io.defaulted("pressure", v.pressure);
  io.defaulted("overrideTilt", v.override_tilt);
  io.defaulted("overrideRotation", v.override_rotation);
  io.defaulted("overridePressure", v.override_pressure);
}
template <typename IO>
void mapping(IO& io, Smoothing& v) {
  io.defaulted("amount", v.amount);
  io.defaulted("pulledString", v.pulled_string);
  io.defaulted("catchUp", v.catch_up);
  io.defaulted("catchUpOnEnd", v.catch_up_on_end);
  io.defaulted("adjustForZoom", v.adjust_for_zoom);
}
// Every member of a procedural pattern is required.
template <typename IO>
void mapping(IO& io, Procedural& v) {
  io.field("style", v.style);
  io.field("size", v.size);
  io.field("seed", v.seed);
}

// These declarations must stand before kMapping. The call inside that lambda finds only the
// overloads declared above it, because argument-dependent lookup does not look into the unnamed
// namespace that holds them. A new record whose mapping is defined further down needs a
// declaration here as well.
template <typename IO>
void mapping(IO& io, Texture& v);
template <typename IO>
void mapping(IO& io, DualBrush& v);
template <typename IO>
void mapping(IO& io, SectionLocks& v);
template <typename IO>
void mapping(IO& io, BrushSettings& v);
template <typename IO>
void mapping(IO& io, BrushPreset& v);

// A set of overloaded templates cannot be passed as an argument, so this object stands for all of
// them and picks the overload from the type of `v` at each call.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

// A variant that carries a gray tile: {"<name>": tile}.
json::Value tagged_tile(std::string_view name, const GrayTile& tile) {
  json::Object o;
  o.insert_or_assign(name, tile::to_json(tile));
  return o;
}
// Gives the same form as tagged_tile straight to the writer, without building a tree that holds
// the whole sample text. The two must change together, or tree and text output would differ.
void write_tagged_tile(json::Writer& w, std::string_view name, const GrayTile& tile) {
  w.begin_object();
  w.key(name);
  tile::write_json(w, tile);
  w.end_object();
}

// Reads and writes the tip variant, which is no record with keys of its own: a round tip is the
// bare string "round", a sampled one the object {"sampled": tile}.
struct TipShapeCodec {
  static json::Status read(const json::Value& v, json::Source s, TipShape& out) {
    // The order matters, because the code below compares the index of the matched entry with 0.
    // "round" gives 0 and carries no data; {"sampled": …} gives 1 and goes on to the tile reader.
    static constexpr json::Variant kVariants[] = {{"round", json::VariantData::Unit},
                                                  {"sampled", json::VariantData::Newtype}};
    auto tagged = json::read_external(v, s, kVariants, json::kUnit);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    if (tagged->index == 0) {
      out = Round{};
      return {};
    }
    // The tile is read aside and moved into `out` only once it is complete, so a tile that cannot
    // be read leaves the tip as it was.
    GrayTile tile;
    CORVANTHEL_TRY(tile::from_json(*tagged->data, s, tile));
    out = std::move(tile);
    return {};
  }
  static json::Value tree(const TipShape& v) {
    // Whatever is not a tile is written as "round". A third kind of tip would need a branch of its
    // own here and in write(), or it would be saved as a round one without any error.
    if (const auto* tile = std::get_if<GrayTile>(&v)) return tagged_tile("sampled", *tile);
    return json::Value("round");
  }
  static void write(json::Writer& w, const TipShape& v) {
    if (const auto* tile = std::get_if<GrayTile>(&v)) {
      write_tagged_tile(w, "sampled", *tile);
    } else {
      w.string("round");
    }
  }
};

struct PatternCodec {
  static json::Status read(const json::Value& v, json::Source s, Pattern& out) {
    // Both kinds carry data here, so both are written as one-key objects. Index 0 must stay the
    // procedural one, as the test below relies on it.
    static constexpr json::Variant kVariants[] = {{"procedural", json::VariantData::Struct},
                                                  {"tile", json::VariantData::Newtype}};
    auto tagged = json::read_external(v, s, kVariants, json::kUnit);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    if (tagged->index == 0) {
      // No default record is passed to this reader, unlike the other records, since each member of
      // a procedural pattern has to be given.
      Procedural p;
      CORVANTHEL_TRY(
          json::read_record(*tagged->data, s, "struct variant Pattern::Procedural", p, kMapping));
      out = p;
      return {};
    }
    GrayTile tile;
    CORVANTHEL_TRY(tile::from_json(*tagged->data, s, tile));
    out = std::move(tile);
    return {};
  }
  static json::Value tree(const Pattern& v) {
    if (const auto* tile = std::get_if<GrayTile>(&v)) return tagged_tile("tile", *tile);
    json::Object o;
    // A pattern that is no tile must be Procedural at this point; std::get throws for anything
    // else, so a further kind needs its own branch before this line and in write().
    o.insert_or_assign("procedural", json::tree_record(std::get<Procedural>(v), kMapping));
    return o;
  }
  static void write(json::Writer& w, const Pattern& v) {
    if (const auto* tile = std::get_if<GrayTile>(&v)) {
      write_tagged_tile(w, "tile", *tile);
      return;
    }
    w.begin_object();
    w.key("procedural");
    detail::write_text_record(w, std::get<Procedural>(v), kMapping);
    w.end_object();
  }
};

template <typename IO>
void mapping(IO& io, Texture& v) {
  io.defaulted("enabled", v.enabled);
  // The pattern is a variant, so it is handed over with a codec that tells its kinds apart by
  // their key; the plain members need none.
  io.defaulted_with("pattern", v.pattern, PatternCodec{});
  io.defaulted("invert", v.invert);
  io.defaulted("scale", v.scale);
  io.defaulted("brightness", v.brightness);
  io.defaulted("contrast", v.contrast);
  io.defaulted("eachTip", v.each_tip);
  io.defaulted("mode", v.mode);
  io.defaulted("depth", v.depth);
  io.defaulted("depthJitter", v.depth_jitter);
}
template <typename IO>
void mapping(IO& io, DualBrush& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("mode", v.mode);
  io.defaulted_with("tip", v.tip, TipShapeCodec{});
  io.defaulted("size", v.size);
  io.defaulted("hardness", v.hardness);
  io.defaulted("roundness", v.roundness);
  io.defaulted("angle", v.angle);
  io.defaulted("spacing", v.spacing);
  io.defaulted("scatter", v.scatter);
  io.defaulted("bothAxes", v.both_axes);
  io.defaulted("count", v.count);
  io.defaulted("flip", v.flip);
}
template <typename IO>
void mapping(IO& io, SectionLocks& v) {
  io.defaulted("shapeDynamics", v.shape_dynamics);
  io.defaulted("scattering", v.scattering);
  io.defaulted("texture", v.texture);
  io.defaulted("dualBrush", v.dual_brush);
  io.defaulted("colorDynamics", v.color_dynamics);
  io.defaulted("transfer", v.transfer);
  io.defaulted("pose", v.pose);
  io.defaulted("noise", v.noise);
  io.defaulted("wetEdges", v.wet_edges);
  io.defaulted("buildUp", v.build_up);
  io.defaulted("smoothing", v.smoothing);
  io.defaulted("protectTexture", v.protect_texture);
}
template <typename IO>
void mapping(IO& io, BrushSettings& v) {
  io.defaulted("size", v.size);
  io.defaulted("hardness", v.hardness);
  io.defaulted("spacing", v.spacing);
  io.defaulted("spacingEnabled", v.spacing_enabled);
  io.defaulted("opacity", v.opacity);
  io.defaulted("flow", v.flow);
  io.defaulted("pressureSize", v.pressure_size);
  io.defaulted("pressureOpacity", v.pressure_opacity);
  io.defaulted("color", v.color);
  io.defaulted("background", v.background);
  io.defaulted("erase", v.erase);
  io.defaulted("mode", v.mode);
  io.defaulted_with("tip", v.tip, TipShapeCodec{});
  io.defaulted("angle", v.angle);
  io.defaulted("roundness", v.roundness);
  io.defaulted("flipX", v.flip_x);
  io.defaulted("flipY", v.flip_y);
  io.defaulted("aliased", v.aliased);
  io.defaulted("shapeDynamics", v.shape_dynamics);
  io.defaulted("scattering", v.scattering);
  io.defaulted("texture", v.texture);
  io.defaulted("dualBrush", v.dual_brush);
  io.defaulted("colorDynamics", v.color_dynamics);
  io.defaulted("transfer", v.transfer);
  io.defaulted("pose", v.pose);
  io.defaulted("noise", v.noise);
  io.defaulted("wetEdges", v.wet_edges);
  io.defaulted("buildUp", v.build_up);
  io.defaulted("buildUpRate", v.build_up_rate);
  io.defaulted("smoothing", v.smoothing);
  io.defaulted("protectTexture", v.protect_texture);
  io.defaulted("locks", v.locks);
  io.defaulted("mixer", v.mixer);
  io.defaulted("seed", v.seed);
}

// The record name in "invalid type" messages; empty for a type that is no record here.
template <typename T>
inline constexpr std::string_view kRecordName{};
// Specialises kRecordName for one type, with the text made from the type's own name: for Dynamic
// it becomes "struct Dynamic". Being listed below is also what makes a type a BrushRecord and so
// gives it the from_json, to_json and write_json templates. Renaming a listed type changes its
// error messages.
#define CORVANTHEL_BRUSH_RECORD(T) \
  template <>                      \
  inline constexpr std::string_view kRecordName<T> = "struct " #T;
CORVANTHEL_BRUSH_RECORD(Dynamic)
CORVANTHEL_BRUSH_RECORD(ShapeDynamics)
CORVANTHEL_BRUSH_RECORD(Scattering)
CORVANTHEL_BRUSH_RECORD(ColorDynamics)
CORVANTHEL_BRUSH_RECORD(Transfer)
CORVANTHEL_BRUSH_RECORD(Pose)
CORVANTHEL_BRUSH_RECORD(Smoothing)
CORVANTHEL_BRUSH_RECORD(Texture)
CORVANTHEL_BRUSH_RECORD(DualBrush)
#undef CORVANTHEL_BRUSH_RECORD

template <typename T>
concept BrushRecord = !kRecordName<T>.empty();

// The second names of two keys: the value under an alias is read as the key's, and both at
// once are one field given twice.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"pressure_size", "pressureSize"}, {"pressure_opacity", "pressureOpacity"}};

}  // namespace

// The constraint keeps this template away from types that are not listed above, such as
// SectionLocks and BrushSettings, which have overloads of their own.
template <BrushRecord T>
json::Status from_json(const json::Value& v, json::Source source, T& out) {
  return json::read_record(v, source, kRecordName<T>, out, kMapping, T{});
}
template <BrushRecord T>
json::Value to_json(const T& v) {
  return json::tree_record(v, kMapping);
}
template <BrushRecord T>
void write_json(json::Writer& w, const T& v) {
  detail::write_text_record(w, v, kMapping);
}

// SectionLocks is not a BrushRecord, so its three functions are written out here and its record
// name is given by hand, again in TextMember.
json::Status from_json(const json::Value& v, json::Source source, SectionLocks& out) {
  return json::read_record(v, source, "struct SectionLocks", out, kMapping, SectionLocks{});
}
json::Value to_json(const SectionLocks& v) { return json::tree_record(v, kMapping); }
void write_json(json::Writer& w, const SectionLocks& v) {
  detail::write_text_record(w, v, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, BrushSettings& out) {
  if (v.is_object()) {
    const json::Object& o = v.as_object();
    // Looks for an alias first, so that the usual object, which has none, is read without being
    // copied.
    const bool aliased = std::any_of(std::begin(kAliases), std::end(kAliases),
                                     [&](const auto& alias) { return o.contains(alias.first); });
    if (aliased) {
      // The input is const, so the keys are renamed in a copy.
      json::Object renamed = o;
      for (const auto& [alias, key] : kAliases) {
        json::Value* value = renamed.find(alias);
        if (!value) continue;
        // Checked before anything is moved, so neither value silently wins. An object with both
        // "pressure_size" and "pressureSize" fails with "duplicate field `pressureSize`", naming
        // the main key and not the alias.
        if (renamed.contains(key))
          return std::unexpected(json::Error{"duplicate field `" + std::string(key) + "`"});
        // The value is taken out before its entry is erased, because `value` points into that
        // entry and is no longer valid afterwards.
        json::Value moved = std::move(*value);
        renamed.erase(alias);
        renamed.insert_or_assign(key, std::move(moved));
      }
      return json::read_record(json::Value(std::move(renamed)), source, "struct BrushSettings", out,
                               kMapping, BrushSettings{});
    }
  }
  // Objects without an alias come here, and so does everything that is not an object. The array
  // form has no keys, so there is nothing to rename in it.
  return json::read_record(v, source, "struct BrushSettings", out, kMapping, BrushSettings{});
}

// The caller gets either a complete brush or an error; a partly filled `out` is dropped on
// failure.
corvanthel_base::Expected<BrushSettings, PaintError> read_brush(const json::Value& v) {
  BrushSettings out;
  if (auto read = from_json(v, json::Source::Tree, out); !read) return invalid(read.error());
  return out;
}

namespace {

// True for std::array, for which the standard std::is_array is false, as that one knows only
// built-in arrays.
template <typename T>
struct is_array : std::false_type {};
template <typename T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

// Reads one member of a brush from its text: records and their array forms, enumerations,
// numbers and flags front to back; the values whose readers are written for trees (the mixer
// settings) whole.
struct TextMember {
  // The type of the member picks the branch at compile time. Records and arrays pass `*this` on,
  // so their own members come back through this same operator: a ShapeDynamics is read as a record
  // and a flag inside it as a scalar. SectionLocks needs its own branch because it is not a
  // BrushRecord; without one it would fall through to the last and be read whole.
  template <typename T>
  json::Status operator()(detail::TextCursor& in, T& v) const {
    if constexpr (BrushRecord<T>) {
      return detail::read_text_record(in, kRecordName<T>, v, kMapping, *this);
    } else if constexpr (std::is_same_v<T, SectionLocks>) {
      return detail::read_text_record(in, "struct SectionLocks", v, kMapping, *this);
    } else if constexpr (std::is_enum_v<T>) {
      // The name is handed to the enumeration's tree reader as a small JSON value, so text and
      // tree accept the same spellings.
      return detail::read_text_enum(
          in, [&](const json::Value& name) { return from_json(name, json::Source::Tree, v); });
    } else if constexpr (std::is_arithmetic_v<T>) {
      return detail::read_text_scalar(in, v);
    } else if constexpr (is_array<T>::value) {
      return detail::read_text_array(in, v, *this);
    } else {
      return detail::read_text_whole(
          in, [&](const json::Value& e) { return from_json(e, json::Source::Tree, v); });
    }
  }
};

}  // namespace

corvanthel_base::Expected<BrushSettings, PaintError> read_brush_text(std::string_view text) {
  // Malformed text fails with the JSON reader's own errors before any member is read.
  if (auto parsed = json::parse(text); !parsed) return invalid(parsed.error());
  // The text is gone through twice: the parse above only checks it and its tree is dropped, then
  // the cursor walks the text itself. The cursor therefore never starts on text that the parser
  // has refused.
  detail::TextCursor in(text);
  BrushSettings out;
  // The aliases are passed for the outermost record alone; TextMember passes none for nested ones.
  // This matches from_json, which renames keys of the brush object itself and not of the objects
  // inside it.
  if (auto read = detail::read_text_record(in, "struct BrushSettings", out, kMapping, TextMember{},
                                           kAliases);
      !read)
    return invalid(read.error());
  return out;
}

// Only the keys of the mapping are written, never an alias: a brush read with "pressure_size" is
// written with "pressureSize".
json::Value brush_to_json(const BrushSettings& v) { return json::tree_record(v, kMapping); }

std::string brush_to_text(const BrushSettings& v) {
  std::string out;
  json::Writer w(out, json::Writer::Layout::Compact);
  detail::write_text_record(w, v, kMapping);
  return out;
}

// ---- Presets --------------------------------------------------------------------------------

namespace {

// A preset must have a name and a brush, though the brush may be an empty object, as all its own
// keys are defaulted.
template <typename IO>
void mapping(IO& io, BrushPreset& v) {
  io.field("name", v.name);
  io.field("brush", v.brush);
  io.defaulted("builtin", v.builtin);
  io.defaulted("group", v.group);
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, BrushPreset& out) {
  return json::read_record(v, source, "struct BrushPreset", out, kMapping, BrushPreset{});
}

// The list is read as a whole: should the reader fail, the presets already in `out` are dropped
// and only the error is returned.
corvanthel_base::Expected<std::vector<BrushPreset>, PaintError> read_presets(const json::Value& v) {
  std::vector<BrushPreset> out;
  if (auto read = json::from_json(v, json::Source::Tree, out); !read) return invalid(read.error());
  return out;
}

// Built by hand and not from the mapping, so a new preset key must be added here as well as there.
json::Value preset_to_json(const BrushPreset& v) {
  json::Object o{{"name", json::Value(v.name)},
                 {"brush", brush_to_json(v.brush)},
                 {"builtin", json::Value(v.builtin)}};
  // An empty group is left out. The preset can still be read back, because "group" is a defaulted
  // key.
  if (!v.group.empty()) o.insert_or_assign("group", json::Value(v.group));
  return o;
}

}  // namespace corvanthel_paint::brush
