// The view settings: their defaults, the extras' members and the JSON form of `Show`.
#include "corvanthel_ui/view_cmds.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/ui_records.hpp"

namespace view_cmds_test {
namespace {

using namespace corvanthel_ui::view_cmds;
namespace json = corvanthel_base::json;

// A default-constructed `ViewOptions` is checked field by field, so a changed default shows up
// here by name.
TEST(ViewOptions, Defaults) {
  const ViewOptions o;
  EXPECT_EQ(o.screen_mode, "standard");
  EXPECT_EQ(o.pixel_aspect_ratio, "square");
  EXPECT_EQ(o.arrangement, "tabs");
  EXPECT_EQ(o.font_preview_size, "medium");
  EXPECT_EQ(o.language_options, "defaultFeatures");
  EXPECT_TRUE(o.extras);
  EXPECT_FALSE(o.flip_horizontal || o.pixel_aspect_correction || o.pattern_preview ||
               o.pixel_art_preview || o.middle_eastern_composer);
  // `s.member` is a pointer to member, so `o.snap.*s.member` reads the field that the row stands
  // for, and a field without a row in `SNAP_ITEMS` goes unchecked.
  for (const SnapItem& s : SNAP_ITEMS) EXPECT_TRUE(o.snap.*s.member) << s.suffix;
  // The expected value comes from the key: `layer_edges` and `mesh` start off, the other rows
  // start on.
  for (const ShowItem& s : SHOW_ITEMS)
    EXPECT_EQ(o.show.*s.member, s.key != "layer_edges" && s.key != "mesh") << s.key;
}

TEST(ShowJson, WritesEveryMemberAndReadsBack) {
  const json::Value fresh = to_json(Show{});
  // The whole value is compared, so a member that is missing fails the test just as a wrong one
  // does.
  EXPECT_EQ(fresh, app_fixture::parse(
                       R"({"layer_edges": false, "selection_edges": true, "target_path": true,
                             "pixel_grid": true, "smart_guides": true, "brush_preview": true,
                             "slices": true, "notes": true, "mesh": false, "edit_pins": true,
                             "count": true, "canvas_guides": true, "artboard_guides": true})"));
  Show back;
  // `mesh` starts at the opposite of its default, so a reader that returned success without
  // writing anything would fail the comparison below.
  back.mesh = true;
  ASSERT_TRUE(from_json(fresh, json::Source::Tree, back));
  EXPECT_EQ(back, Show{});
  // Every member on its own, the others at their defaults.
  for (const ShowItem& item : SHOW_ITEMS) {
    Show expected;
    // Flipping the default (`mesh` to true, `slices` to false) makes the member's effect visible;
    // with the default value, a reader that ignored the member would still pass.
    expected.*item.member = !(expected.*item.member);
    Show read;
    // The object holds a single member, so the other fields of `read` must keep the defaults they
    // were constructed with.
    const json::Value one =
        json::Object{{std::string(item.key), json::Value(expected.*item.member)}};
    ASSERT_TRUE(from_json(one, json::Source::Tree, read)) << item.key;
    EXPECT_EQ(read, expected) << item.key;
  }
}

TEST(ShowJson, RefusesWhatIsNotAShow) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A boolean member takes no number, so 1 is refused instead of read as true. The messages are
  // compared in full.
  const Case cases[] = {
      {R"([true])", "invalid type: sequence, expected struct Show"},
      {R"("mesh")", "invalid type: string \"mesh\", expected struct Show"},
      {R"({"mesh": 1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    Show s;
    const auto read = from_json(app_fixture::parse(c.text), json::Source::Tree, s);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.error) << c.text;
  }
  // A member named twice is found in the text.
  const auto twice = corvanthel_ui::json_forms::parse_record_text(
      R"({"slices": true, "slices": false})", to_json(Show{}));
  ASSERT_FALSE(twice);
  // The message is searched for the part that names the field, so it may carry more text around
  // it.
  EXPECT_NE(twice.error().message.find("duplicate field `slices`"), std::string::npos)
      << twice.error().message;
}

}  // namespace
}  // namespace view_cmds_test
