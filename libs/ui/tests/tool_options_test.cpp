#include "corvanthel_ui/tool_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = corvanthel_base::json;
using corvanthel_ui::ToolOptions;

json::Value parse(std::string_view text) { return *json::parse(text); }

std::expected<ToolOptions, std::string> read(const json::Value& v) {
  ToolOptions out;
  if (auto r = corvanthel_ui::from_json(v, json::Source::Tree, out); !r)
    return std::unexpected(to_string(r.error()));
  return out;
}

TEST(ToolOptions, WritesAllFiftyNineKeysAndReadsTheDefaultsBack) {
  const json::Value written = to_json(ToolOptions{});
  ASSERT_TRUE(written.is_object());
  const auto& object = written.as_object();
  ASSERT_EQ(object.size(), corvanthel_ui::kToolOptionFields);
  EXPECT_EQ(object.begin()->first, "anti_alias");
  EXPECT_EQ(std::prev(object.end())->first, "zoom_scrubby");
  EXPECT_EQ(*object.find("crop_ratio"), json::Value(""));
  EXPECT_EQ(*object.find("gradient_blend_mode"), json::Value("Normal"));
  EXPECT_EQ(*object.find("polygon_sides"), json::Value(std::uint64_t{5}));
  EXPECT_EQ(*object.find("tolerance"), json::Value(32.0));
  EXPECT_EQ(read(written), ToolOptions{});
  // Through the text form too.
  EXPECT_EQ(read(parse(json::write_compact(written))), ToolOptions{});
}

TEST(ToolOptions, ObjectReading) {
  ToolOptions ten;
  ten.tolerance = 10.0f;
  ToolOptions multiply;
  multiply.gradient_blend_mode = corvanthel_color::blend::BlendMode::Multiply;
  multiply.polygon_sides = 7;
  struct Case {
    const char* text;
    std::optional<ToolOptions> want;  // none: the read fails
  };
  const std::vector<Case> cases = {
      {"{}", ToolOptions{}},
      {R"({"tolerance": 10, "whatever": [1, {"x": null}]})", ten},
      {R"({"gradient_blend_mode": "Multiply", "polygon_sides": 7})", multiply},
      {R"({"tolerance": "10"})", std::nullopt},
      {R"({"polygon_sides": -1})", std::nullopt},
      {R"({"polygon_sides": 2.5})", std::nullopt},
      {R"({"polygon_sides": 4294967296})", std::nullopt},
      {R"({"contiguous": 1})", std::nullopt},
      {R"({"type_font": null})", std::nullopt},
      {R"({"gradient_blend_mode": "multiply"})", std::nullopt},
      {R"({"Tolerance": 10})", ToolOptions{}},  // keys compare case-sensitively: unknown
  };
  for (const auto& c : cases) {
    const auto got = read(parse(c.text));
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(read(parse(R"({"tolerance": "10"})")).error(),
            R"(invalid type: string "10", expected f32)");
}

TEST(ToolOptions, ArrayReadingFillsFieldsInDeclarationOrder) {
  auto got = read(parse(R"([5, false])"));
  ASSERT_TRUE(got) << got.error();
  ToolOptions want;
  want.tolerance = 5.0f;
  want.contiguous = false;
  EXPECT_EQ(*got, want);

  // The declaration order: the array form of the defaults reads back as the defaults.
  const std::vector<std::string_view> order = {"tolerance",
                                               "contiguous",
                                               "anti_alias",
                                               "sample_all_layers",
                                               "feather",
                                               "magnetic_width",
                                               "magnetic_contrast",
                                               "magnetic_frequency",
                                               "gradient_style",
                                               "gradient_reverse",
                                               "gradient_dither",
                                               "gradient_classic",
                                               "gradient_blend_mode",
                                               "fill_opacity",
                                               "bucket_fill_pattern",
                                               "type_font",
                                               "type_style",
                                               "type_size",
                                               "type_aa",
                                               "type_align",
                                               "clone_aligned",
                                               "clone_sample",
                                               "spot_type",
                                               "patch_mode",
                                               "cam_mode",
                                               "cam_structure",
                                               "cam_color",
                                               "tone_range",
                                               "exposure",
                                               "protect_tones",
                                               "sponge_mode",
                                               "vibrance",
                                               "strength",
                                               "protect_detail",
                                               "finger_painting",
                                               "enhance_edge",
                                               "vector_mode",
                                               "pen_op",
                                               "auto_add_delete",
                                               "shape_fill",
                                               "stroke_width",
                                               "corner_radius",
                                               "polygon_sides",
                                               "line_weight",
                                               "marquee_style",
                                               "marquee_width",
                                               "marquee_height",
                                               "move_auto_select",
                                               "move_target",
                                               "move_show_transform",
                                               "crop_ratio",
                                               "crop_delete",
                                               "magic_eraser_opacity",
                                               "bg_sampling",
                                               "bg_limits",
                                               "bg_tolerance",
                                               "bg_protect_fg",
                                               "zoom_scrubby",
                                               "pencil_auto_erase"};
  ASSERT_EQ(order.size(), corvanthel_ui::kToolOptionFields);
  const json::Value defaults = to_json(ToolOptions{});
  json::Array full;
  for (std::string_view key : order) full.push_back(*defaults.as_object().find(key));
  EXPECT_EQ(read(json::Value(full)), ToolOptions{});
  full.push_back(json::Value(true));
  const auto too_long = read(json::Value(full));
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().find("fewer elements in array"), std::string::npos)
      << too_long.error();

  const auto number = read(json::Value(3.0));
  ASSERT_FALSE(number);
  EXPECT_NE(number.error().find("struct ToolOptions"), std::string::npos) << number.error();
}

}  // namespace
