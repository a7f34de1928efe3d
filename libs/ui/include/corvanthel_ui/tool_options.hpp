// The options-bar settings of every tool in one record, with its JSON forms: an object of all
// 59 keys (written in byte order of the keys), or on reading also an array of the values in
// declaration order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/blend.hpp"

namespace corvanthel_ui {

struct ToolOptions {
  float tolerance = 32.0f;
  bool contiguous = true;
  bool anti_alias = true;
  bool sample_all_layers = false;
  float feather = 0.0f;
  float magnetic_width = 10.0f;
  float magnetic_contrast = 10.0f;
  float magnetic_frequency = 57.0f;
  std::string gradient_style = "linear";
  bool gradient_reverse = false;
  bool gradient_dither = true;
  bool gradient_classic = false;
  corvanthel_color::blend::BlendMode gradient_blend_mode =
      corvanthel_color::blend::BlendMode::Normal;
  float fill_opacity = 100.0f;
  bool bucket_fill_pattern = false;
  std::string type_font = "Inter";
  std::string type_style = "Regular";
  float type_size = 48.0f;
  std::string type_aa = "sharp";
  std::string type_align = "left";
  bool clone_aligned = true;
  std::string clone_sample = "current";
  std::string spot_type = "contentAware";
  std::string patch_mode = "source";
  std::string cam_mode = "move";
  float cam_structure = 4.0f;
  float cam_color = 0.0f;
  std::string tone_range = "midtones";
  float exposure = 50.0f;
  bool protect_tones = true;
  std::string sponge_mode = "desaturate";
  bool vibrance = true;
  float strength = 50.0f;
  bool protect_detail = true;
  bool finger_painting = false;
  bool enhance_edge = false;
  std::string vector_mode = "path";
  std::string pen_op = "new";
  bool auto_add_delete = true;
  bool shape_fill = true;
  float stroke_width = 0.0f;
  float corner_radius = 0.0f;
  std::uint32_t polygon_sides = 5;
  float line_weight = 3.0f;
  std::string marquee_style = "normal";
  float marquee_width = 1.0f;
  float marquee_height = 1.0f;
  bool move_auto_select = true;
  std::string move_target = "layer";
  bool move_show_transform = false;
  std::string crop_ratio;
  bool crop_delete = true;
  float magic_eraser_opacity = 100.0f;
  std::string bg_sampling = "continuous";
  std::string bg_limits = "contiguous";
  float bg_tolerance = 50.0f;
  bool bg_protect_fg = false;
  bool zoom_scrubby = true;
  bool pencil_auto_erase = false;

  friend bool operator==(const ToolOptions&, const ToolOptions&) = default;
};

inline constexpr std::size_t kToolOptionFields = 59;

[[nodiscard]] corvanthel_base::json::Value to_json(const ToolOptions& options);
// Unknown keys are skipped; a missing key reads as its default; a value of the wrong type fails
// the whole read.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ToolOptions& out);
// The same from JSON text, where a field given twice fails ("duplicate field `{}`").
[[nodiscard]] corvanthel_base::json::Status from_text(std::string_view text, ToolOptions& out);

}  // namespace corvanthel_ui
