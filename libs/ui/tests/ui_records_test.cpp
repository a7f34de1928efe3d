#include "corvanthel_ui/ui_records.hpp"

#include <gtest/gtest.h>

namespace {

namespace json = corvanthel_base::json;
using namespace corvanthel_ui;

json::Value parse(std::string_view text) { return *json::parse(text); }

template <typename T>
std::expected<T, std::string> read(std::string_view text) {
  T out;
  if (auto r = json_forms::from_json(parse(text), json::Source::Tree, out); !r)
    return std::unexpected(to_string(r.error()));
  return out;
}

TEST(UiRecords, PanelsNeedTheirFirstEightKeys) {
  const auto all = read<Panels>(
      R"({"layers":false,"history":true,"properties":true,"color":true,"navigator":false,)"
      R"("toolbar":true,"options_bar":true,"status_bar":false,"extra":1})");
  ASSERT_TRUE(all) << all.error();
  EXPECT_FALSE(all->layers);
  EXPECT_TRUE(all->history);
  EXPECT_FALSE(all->status_bar);
  EXPECT_FALSE(all->character);
  EXPECT_FALSE(all->brush_settings);

  EXPECT_EQ(read<Panels>(R"({"history":true})").error(), "missing field `layers`");
  EXPECT_FALSE(
      read<Panels>(R"({"layers":1,"history":true,"properties":true,"color":true,)"
                   R"("navigator":false,"toolbar":true,"options_bar":true,"status_bar":true})"));
  EXPECT_NE(read<Panels>("3").error().find("struct Panels"), std::string::npos);
  // The written form reads back.
  Panels p;
  p.character = true;
  Panels back;
  ASSERT_TRUE(json_forms::from_json(json_forms::to_json(p), json::Source::Tree, back));
  EXPECT_EQ(back, p);
}

TEST(UiRecords, DockTabsAndColorPanelDefaultMissingKeys) {
  EXPECT_EQ(read<DockTabs>("{}"), DockTabs{});
  const auto tabs = read<DockTabs>(R"({"color": 3})");
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->color, 3u);
  EXPECT_FALSE(read<DockTabs>(R"({"color": -1})"));
  EXPECT_NE(read<DockTabs>("true").error().find("struct DockTabs"), std::string::npos);

  EXPECT_EQ(read<ColorPanelState>("{}"), ColorPanelState{});
  EXPECT_EQ(read<ColorPanelState>("[true]"), ColorPanelState{true});
  EXPECT_FALSE(read<ColorPanelState>("[true, false]"));
  EXPECT_NE(read<ColorPanelState>("\"x\"").error().find("struct ColorPanelState"),
            std::string::npos);
}

TEST(UiRecords, TransformModesAndANewEdit) {
  EXPECT_EQ(transform_mode_for_command("edit.transform.skew"), TransformMode::Skew);
  EXPECT_EQ(transform_mode_for_command("edit.transform.distort"), TransformMode::Distort);
  EXPECT_EQ(transform_mode_for_command("edit.transform.perspective"), TransformMode::Perspective);
  EXPECT_EQ(transform_mode_for_command("edit.transform.warp"), TransformMode::Free);
  EXPECT_EQ(transform_mode_for_command("edit.freeTransform"), TransformMode::Free);

  const TransformSession s = TransformSession::begin(4, 9, {10, 20, 110, 70});
  EXPECT_EQ(
      json_forms::to_json(s),
      parse(
          R"({"interpolation":"bicubic","layer":9,"made":null,"mode":"free","pivot":[60.0,45.0],)"
          R"("quad":[[10.0,20.0],[110.0,20.0],[110.0,70.0],[10.0,70.0]],"rect":[10.0,20.0,110.0,70.0],)"
          R"("selection":false,"session":4,"target":null,"warp":null})"));
}

TEST(UiRecords, ViewJsonForm) {
  View v;
  v.zoom = 2.5f;
  v.center = {10.0f, -4.0f};
  v.doc_size = {640, 480};
  v.fit_pending = false;
  EXPECT_EQ(json_forms::to_json(v),
            parse(R"({"center":[10.0,-4.0],"doc_size":[640,480],"fit_pending":false,"zoom":2.5})"));
  EXPECT_EQ(json_forms::to_json(View{}),
            parse(R"({"center":[0.0,0.0],"doc_size":[0,0],"fit_pending":true,"zoom":1.0})"));
}

}  // namespace
