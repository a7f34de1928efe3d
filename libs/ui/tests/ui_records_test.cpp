/*
 * Checks how the UI's small records are read from JSON and written back. Reading has two ways in:
 * a parsed value tree handed to from_json, and raw text handed to from_text, which can also name
 * the line and column of a failure. The tree tests go through read, which turns a failure into its
 * message so that a test can compare the wording. Written forms are compared as parsed JSON
 * values, so spacing in the literals has no effect.
 */
#include "corvanthel_ui/ui_records.hpp"

#include <gtest/gtest.h>

namespace ui_records_test {
namespace {

namespace json = corvanthel_base::json;
using namespace corvanthel_ui;

// The parse result is dereferenced unchecked, so the text must be valid JSON; tests of malformed
// text go through from_text instead.
json::Value parse_record(std::string_view text) { return *json::parse(text); }

// T must be default constructible: from_json fills an existing object, and that object is returned
// only if the whole read succeeded.
template <typename T>
corvanthel_base::Expected<T, std::string> read(std::string_view text) {
  T out;
  if (auto r = json_forms::from_json(parse_record(text), json::Source::Tree, out); !r)
    return std::unexpected(to_string(r.error()));
  return out;
}

TEST(UiRecords, PanelsNeedTheirFirstEightKeys) {
  // The unknown key "extra" doesn't fail the read, and keys after the first eight may be missing:
  // character and brush_settings then read as false.
  const auto all = read<Panels>(
      R"({"layers":false,"history":true,"properties":true,"color":true,"navigator":false,)"
      R"("toolbar":true,"options_bar":true,"status_bar":false,"extra":1})");
  ASSERT_TRUE(all) << all.error();
  EXPECT_FALSE(all->layers);
  EXPECT_TRUE(all->history);
  EXPECT_FALSE(all->status_bar);
  EXPECT_FALSE(all->character);
  EXPECT_FALSE(all->brush_settings);

  // With seven of the needed keys missing, the message names layers, not one of the later ones.
  EXPECT_EQ(read<Panels>(R"({"history":true})").error(), "missing field `layers`");
  EXPECT_FALSE(
      read<Panels>(R"({"layers":1,"history":true,"properties":true,"color":true,)"
                   R"("navigator":false,"toolbar":true,"options_bar":true,"status_bar":true})"));
  EXPECT_NE(read<Panels>("3").error().find("struct Panels"), std::string::npos);
  // The written form reads back.
  Panels p;
  // A missing character key would read as false, so the round trip holds only if to_json writes
  // this one.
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
  // The field is unsigned, so a negative number is refused rather than wrapped.
  EXPECT_FALSE(read<DockTabs>(R"({"color": -1})"));
  EXPECT_NE(read<DockTabs>("true").error().find("struct DockTabs"), std::string::npos);

  EXPECT_EQ(read<ColorPanelState>("{}"), ColorPanelState{});
  // The record also reads from an array, by position; a second element is one too many and fails.
  EXPECT_EQ(read<ColorPanelState>("[true]"), ColorPanelState{true});
  EXPECT_FALSE(read<ColorPanelState>("[true, false]"));
  EXPECT_NE(read<ColorPanelState>("\"x\"").error().find("struct ColorPanelState"),
            std::string::npos);
}

// From text, a field of the record given twice fails the read where a value tree would keep
// the last value; other repeated keys and repetitions inside nested values are not fields.
TEST(UiRecords, RecordsFromTextRefuseARepeatedField) {
  const auto panels = [](std::string_view text) -> corvanthel_base::Expected<Panels, std::string> {
    Panels out;
    if (auto r = json_forms::from_text(text, out); !r) return std::unexpected(to_string(r.error()));
    return out;
  };
  const std::string eight =
      R"("layers":true,"history":false,"properties":true,"color":true,"navigator":false,)"
      R"("toolbar":true,"options_bar":true,"status_bar":true)";
  // The column is that of the repeated key's closing quote: 1 for the brace, 130 for the eight
  // fields, 1 for the comma and 9 for the quoted key make 141.
  EXPECT_EQ(panels("{" + eight + R"(,"history":true})").error(),
            "duplicate field `history` at line 1 column 141");
  // Keys are compared after their escapes are decoded, while the column counts the raw text: the
  // six characters of the escape put the closing quote at 15.
  EXPECT_EQ(panels("{" + eight + ",\n" + R"( "hist\u006fry": false})").error(),
            "duplicate field `history` at line 2 column 15");
  const auto extra = panels("{" + eight + R"(,"x":{"layers":1,"layers":2},"x":[],"y":1,"y":2})");
  ASSERT_TRUE(extra) << extra.error();
  // The eight values are the defaults of Panels, so equality also shows that the nested "layers"
  // keys didn't reach the record.
  EXPECT_EQ(*extra, Panels{});
  // Text that ends inside the object is reported as such, before the missing fields are looked at.
  EXPECT_EQ(panels(R"({"history": true)").error(),
            "EOF while parsing an object at line 1 column 16");
  EXPECT_EQ(panels(R"({"history": true})").error(), "missing field `layers`");

  DockTabs tabs;
  // Repeating the same value is refused too.
  EXPECT_EQ(to_string(json_forms::from_text(R"({"color": 2, "color": 2})", tabs).error()),
            "duplicate field `color` at line 1 column 20");
  ColorPanelState color;
  EXPECT_EQ(
      to_string(
          json_forms::from_text(R"({"background": true, "background": true})", color).error()),
      "duplicate field `background` at line 1 column 33");
  ASSERT_TRUE(json_forms::from_text(R"({"background": true, "other": 1, "other": 2})", color));
  EXPECT_TRUE(color.background);
}

TEST(UiRecords, TransformModesAndANewEdit) {
  EXPECT_EQ(transform_mode_for_command("edit.transform.skew"), TransformMode::Skew);
  EXPECT_EQ(transform_mode_for_command("edit.transform.distort"), TransformMode::Distort);
  EXPECT_EQ(transform_mode_for_command("edit.transform.perspective"), TransformMode::Perspective);
  // A command without a mode of its own falls back to Free.
  EXPECT_EQ(transform_mode_for_command("edit.transform.warp"), TransformMode::Free);
  EXPECT_EQ(transform_mode_for_command("edit.freeTransform"), TransformMode::Free);

  // The rectangle is given by its edges, not by a size: the corners run from (10, 20) to (110,
  // 70), and the pivot is their middle, (10 + 110) / 2 = 60 and (20 + 70) / 2 = 45.
  const TransformSession s = TransformSession::begin(4, 9, {10, 20, 110, 70});
  EXPECT_EQ(
      json_forms::to_json(s),
      parse_record(
          R"({"interpolation":"bicubic","layer":9,"made":null,"mode":"free","pivot":[60.0,45.0],)"
          R"("quad":[[10.0,20.0],[110.0,20.0],[110.0,70.0],[10.0,70.0]],"rect":[10.0,20.0,110.0,70.0],)"
          R"("selection":false,"session":4,"target":null,"warp":null})"));
}

TEST(UiRecords, ViewJsonForm) {
  View v;
  // The fractions used here are exact in a float, so the written numbers can be compared for
  // equality.
  v.zoom = 2.5f;
  v.center = {10.0f, -4.0f};
  v.doc_size = {640, 480};
  v.fit_pending = false;
  EXPECT_EQ(json_forms::to_json(v),
            parse_record(
                R"({"center":[10.0,-4.0],"doc_size":[640,480],"fit_pending":false,"zoom":2.5})"));
  EXPECT_EQ(json_forms::to_json(View{}),
            parse_record(R"({"center":[0.0,0.0],"doc_size":[0,0],"fit_pending":true,"zoom":1.0})"));
}

}  // namespace
}  // namespace ui_records_test
