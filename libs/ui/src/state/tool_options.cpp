/*
 * Converts the tool options to and from JSON. A single field list, `mapping`, is run by the record
 * writer and the record reader alike, with two small codecs for the fields that need their own
 * rules. Text takes one more step: it is parsed and checked for repeated keys first, and the
 * resulting tree then goes through the same reader as any other value.
 */
#include "corvanthel_ui/tool_options.hpp"

#include <array>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_ui/ui_records.hpp"

namespace corvanthel_ui {

namespace json = corvanthel_base::json;
using corvanthel_color::blend::BlendMode;

namespace {

// A blend mode in the shared form: its variant name ("Normal", "ColorBurn"), or read also from
// the one-key object form of a unit variant.
struct BlendCodec {
  // Null is refused before the blend reader sees it, and `out` keeps its value; everything else is
  // judged by that reader.
  static json::Status read(const json::Value& v, json::Source source, BlendMode& out) {
    // The blend form names null as the unit value it is, where records in general say "null".
    if (v.is_null()) return std::unexpected(json::invalid_type_text("unit value", "string or map"));
    return corvanthel_color::blend::from_json(v, source, out);
  }
  // Writes the plain name only, never the object form that read also takes.
  static json::Value tree(BlendMode mode) {
    return json::Value(corvanthel_color::blend::name(mode));
  }
};

// A float field: any JSON number, one beyond the 32-bit range kept as the largest float of its
// sign. The value tree writes an infinity as null, which no field reads, so options read with an
// infinite field would not read back from what they write.
struct FloatCodec {
  static json::Status read(const json::Value& v, json::Source source, float& out) {
    // The order matters: the number is read first and then brought into range. 1e39 ends as the
    // largest float, about 3.4e38, and -1e39 as its negative. A value that isn't a number returns
    // here with its error.
    CORVANTHEL_TRY(json::from_json(v, source, out));
    out = json::finite_or_nearest(out);
    return {};
  }
  static json::Value tree(float v) { return json::Value(v); }
};

// The order and spelling of every key are set here once for both directions, so a new field needs
// one line to be written, read and checked for duplicates. The keys are the stored form: renaming
// one means that options saved under the old key no longer reach the field.
template <typename IO>
void mapping(IO& io, ToolOptions& v) {
  // Float fields go through FloatCodec. One added with plain `defaulted` would miss the range
  // step, and an infinity in it would be written as null.
  io.defaulted_with("tolerance", v.tolerance, FloatCodec{});
  io.defaulted("contiguous", v.contiguous);
  io.defaulted("anti_alias", v.anti_alias);
  io.defaulted("sample_all_layers", v.sample_all_layers);
  io.defaulted_with("feather", v.feather, FloatCodec{});
  io.defaulted_with("magnetic_width", v.magnetic_width, FloatCodec{});
  io.defaulted_with("magnetic_contrast", v.magnetic_contrast, FloatCodec{});
  io.defaulted_with("magnetic_frequency", v.magnetic_frequency, FloatCodec{});
  io.defaulted("gradient_style", v.gradient_style);
  io.defaulted("gradient_reverse", v.gradient_reverse);
  io.defaulted("gradient_dither", v.gradient_dither);
  io.defaulted("gradient_classic", v.gradient_classic);
  // The mode belongs to the colour library, which has its own reader and names; BlendCodec
  // connects them to this list.
  io.defaulted_with("gradient_blend_mode", v.gradient_blend_mode, BlendCodec{});
  io.defaulted_with("fill_opacity", v.fill_opacity, FloatCodec{});
  io.defaulted("bucket_fill_pattern", v.bucket_fill_pattern);
  io.defaulted("type_font", v.type_font);
  io.defaulted("type_style", v.type_style);
  io.defaulted_with("type_size", v.type_size, FloatCodec{});
  io.defaulted("type_aa", v.type_aa);
  io.defaulted("type_align", v.type_align);
  io.defaulted("clone_aligned", v.clone_aligned);
  io.defaulted("clone_sample", v.clone_sample);
  io.defaulted("spot_type", v.spot_type);
  io.defaulted("patch_mode", v.patch_mode);
  io.defaulted("cam_mode", v.cam_mode);
  io.defaulted_with("cam_structure", v.cam_structure, FloatCodec{});
  io.defaulted_with("cam_color", v.cam_color, FloatCodec{});
  io.defaulted("tone_range", v.tone_range);
  io.defaulted_with("exposure", v.exposure, FloatCodec{});
  io.defaulted("protect_tones", v.protect_tones);
  io.defaulted("sponge_mode", v.sponge_mode);
  io.defaulted("vibrance", v.vibrance);
  io.defaulted_with("strength", v.strength, FloatCodec{});
  io.defaulted("protect_detail", v.protect_detail);
  io.defaulted("finger_painting", v.finger_painting);
  io.defaulted("enhance_edge", v.enhance_edge);
  io.defaulted("vector_mode", v.vector_mode);
  io.defaulted("pen_op", v.pen_op);
  io.defaulted("auto_add_delete", v.auto_add_delete);
  io.defaulted("shape_fill", v.shape_fill);
  io.defaulted_with("stroke_width", v.stroke_width, FloatCodec{});
  io.defaulted_with("corner_radius", v.corner_radius, FloatCodec{});
  io.defaulted("polygon_sides", v.polygon_sides);
  io.defaulted_with("line_weight", v.line_weight, FloatCodec{});
  io.defaulted("marquee_style", v.marquee_style);
  io.defaulted_with("marquee_width", v.marquee_width, FloatCodec{});
  io.defaulted_with("marquee_height", v.marquee_height, FloatCodec{});
  io.defaulted("move_auto_select", v.move_auto_select);
  io.defaulted("move_target", v.move_target);
  io.defaulted("move_show_transform", v.move_show_transform);
  io.defaulted("crop_ratio", v.crop_ratio);
  io.defaulted("crop_delete", v.crop_delete);
  io.defaulted_with("magic_eraser_opacity", v.magic_eraser_opacity, FloatCodec{});
  io.defaulted("bg_sampling", v.bg_sampling);
  io.defaulted("bg_limits", v.bg_limits);
  io.defaulted_with("bg_tolerance", v.bg_tolerance, FloatCodec{});
  io.defaulted("bg_protect_fg", v.bg_protect_fg);
  io.defaulted("zoom_scrubby", v.zoom_scrubby);
  io.defaulted("pencil_auto_erase", v.pencil_auto_erase);
}
// A function template can't be passed as an argument by itself, so this generic lambda stands in
// for it and picks the right instance for the writer or the reader.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

json::Value to_json(const ToolOptions& options) { return json::tree_record(options, kMapping); }

// Reads an existing tree. Repeated keys can be noticed only in the text, so that check is in
// from_text.
json::Status from_json(const json::Value& v, json::Source source, ToolOptions& out) {
  return json::read_record(v, source, "struct ToolOptions", out, kMapping);
}

json::Status from_text(std::string_view text, ToolOptions& out) {
  // The tree of default options serves only as the list of known keys; its values aren't used. It
  // comes from the same mapping, so it can't fall behind. With it, {"feather":1,"feather":2} is
  // refused as a duplicate field, while an unknown key may repeat.
  auto tree = json_forms::parse_record_text(text, to_json(ToolOptions{}));
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Reached only when the text parsed and passed the key check, so `out` is untouched by a syntax
  // or duplicate error.
  return from_json(*tree, json::Source::Tree, out);
}

}  // namespace corvanthel_ui
