// Finding a pattern for a key (the active document's first, then the library; an empty key the
// selected or first library pattern) and reading a pattern fill's placement.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"
#include "paint/pattern_cmds.hpp"

namespace corvanthel_engine {
namespace paint_pattern_lookup_test {
namespace {

using namespace testing;

// A one-pixel pattern of grey `v`.
corvanthel_doc::Pattern lookup_pattern(std::string name, float v) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  const float px[] = {v, v, v};
  s.fill_rect(Rect{0, 0, 1, 1}, px);
  return corvanthel_doc::Pattern(std::move(name), std::move(s), 1, 1);
}

TEST(PatternLookup, KeysTable) {
  Session s;
  Document doc = small_document();
  doc.patterns.push_back(lookup_pattern("Grid", 0.1f));  // shares a library pattern's name
  doc.patterns.push_back(lookup_pattern("Own", 0.2f));
  s.add_document(std::move(doc), std::nullopt);
  const auto library = edit_menu_cmds::presets_of(s).patterns;
  ASSERT_EQ(library.size(), 7u);
  const std::string doc_grid = s.active_doc()->doc->patterns[0].id;
  std::string upper_id = library[1].id;
  for (char& c : upper_id) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    const char* name;
    std::string params;
    std::string id;  // empty: the error
  };
  const Row rows[] = {
      {"a name both hold: the document's", R"({"pattern": "Grid"})", doc_grid},
      {"another letter case of a shown name", R"({"pattern": "checkerboard"})", library[0].id},
      {"an id", R"({"pattern": ")" + library[4].id + R"("})", library[4].id},
      {"an upper-case id finds nothing", R"({"pattern": ")" + upper_id + R"("})", ""},
      {"no text: the first library pattern", R"({"pattern": 7})", library[0].id},
      {"absent: the same", "{}", library[0].id},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto found = pattern_cmds::resolve_param(s, "paint.bucket", parse(row.params));
    if (row.id.empty()) {
      EXPECT_EQ(error_text(found), "invalid parameters for `paint.bucket`: no pattern \"" +
                                       upper_id + "\" (see pattern.list)");
    } else {
      ASSERT_TRUE(found) << error_text(found);
      EXPECT_EQ(found->id, row.id);
    }
  }
  // An empty key takes the selected library pattern, though the document holds patterns; a
  // selected id the library lacks gives the first.
  s.preset_state->selected_pattern = library[3].id;
  EXPECT_EQ(pattern_cmds::resolve(s, "")->id, library[3].id);
  s.preset_state->selected_pattern = "gone";
  EXPECT_EQ(pattern_cmds::resolve(s, "")->id, library[0].id);
  // With an empty library an empty key finds nothing.
  edit_menu_cmds::set_presets(s, edit_menu_cmds::Presets{});
  EXPECT_EQ(error_text(pattern_cmds::resolve_param(s, "paint.bucket", parse("{}"))),
            R"(invalid parameters for `paint.bucket`: no pattern "" (see pattern.list))");
  // A name only the document holds is still found.
  EXPECT_EQ(pattern_cmds::resolve(s, "Own")->name, "Own");
}

TEST(PatternLookup, PlacementTable) {
  struct Row {
    const char* params;
    pattern_cmds::Placement want;
  };
  const Row rows[] = {
      {"null", {1.0f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"scale": 0})", {0.01f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"scale": 5000})", {10.0f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"scale": "50"})", {1.0f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"scale": 50, "angle": -30})", {0.5f, -30.0f, true, 0.0f, 0.0f}},
      {R"({"phase": [12]})", {1.0f, 0.0f, true, 12.0f, 0.0f}},
      {R"({"phase": [-3, "y"]})", {1.0f, 0.0f, true, -3.0f, 0.0f}},
      {R"({"phase": {"x": 3}})", {1.0f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"link": 0})", {1.0f, 0.0f, true, 0.0f, 0.0f}},
      {R"({"link": false})", {1.0f, 0.0f, false, 0.0f, 0.0f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    EXPECT_EQ(pattern_cmds::placement(parse(row.params)), row.want);
  }
}

}  // namespace
}  // namespace paint_pattern_lookup_test
}  // namespace corvanthel_engine
