// The New Document dialog: the preset and unit tables, unit conversion, the resolution rule,
// the recent settings as the preferences keep them, and the dialog driven on the null backend
// with pointer and key events through to "file.new".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "widget_fixture.hpp"

namespace new_doc_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Parses a JSON literal into the object form that the field functions take; tests that need an
// array, a string or null as the value call `parse` directly.
json::Object object(std::string_view text) { return parse(text).as_object(); }

// The expected rows are a second, hand-kept copy of the table, so a preset that is added, moved or
// resized has to be changed here too. Order counts, both in the table and among a category's
// cards.
TEST(NewDocPresets, TheWholeTableInSevenCategories) {
  struct Row {
    const char* category;
    const char* name;
    std::uint32_t w, h;
    float res;
  };
  // The paper and print sizes are physical sizes at 300 ppi, rounded to whole pixels: Letter is
  // 8.5 x 300 = 2550 by 11 x 300 = 3300, and A4 is 210 / 25.4 x 300 = 2480.3, kept as 2480.
  const Row expected[] = {
      {"Photo", "Landscape, 6 x 4", 1800, 1200, 300},
      {"Photo", "Landscape, 7 x 5", 2100, 1500, 300},
      {"Photo", "Landscape, 10 x 8", 3000, 2400, 300},
      {"Photo", "Portrait, 4 x 6", 1200, 1800, 300},
      {"Photo", "Portrait, 5 x 7", 1500, 2100, 300},
      {"Photo", "Square, 5 x 5", 1500, 1500, 300},
      {"Print", "Letter", 2550, 3300, 300},
      {"Print", "Legal", 2550, 4200, 300},
      {"Print", "Tabloid", 3300, 5100, 300},
      {"Print", "A4", 2480, 3508, 300},
      {"Print", "A3", 3508, 4961, 300},
      {"Print", "A5", 1748, 2480, 300},
      {"Art & Illustration", "Poster", 5400, 7200, 300},
      {"Art & Illustration", "Postcard", 1800, 1200, 300},
      {"Art & Illustration", "Comic Book", 1988, 3075, 300},
      {"Art & Illustration", "Square, 12 x 12", 3600, 3600, 300},
      {"Web", "Web Most Common", 1366, 768, 72},
      {"Web", "Web Minimum", 1024, 768, 72},
      {"Web", "Web Large", 1920, 1080, 72},
      {"Web", "MacBook Pro 16\"", 3456, 2234, 72},
      {"Web", "iMac 24\"", 4480, 2520, 72},
      {"Mobile", "iPhone 16", 1179, 2556, 72},
      {"Mobile", "iPhone 16 Pro Max", 1320, 2868, 72},
      {"Mobile", "iPad Pro 13\"", 2064, 2752, 72},
      {"Mobile", "Android 1080p", 1080, 1920, 72},
      {"Mobile", "Apple Watch 45mm", 396, 484, 72},
      {"Film & Video", "HDTV 1080p", 1920, 1080, 72},
      {"Film & Video", "HDTV 720p", 1280, 720, 72},
      {"Film & Video", "UHD 4K", 3840, 2160, 72},
      {"Film & Video", "DCI 4K", 4096, 2160, 72},
      {"Film & Video", "UHD 8K", 7680, 4320, 72},
  };
  const auto table = new_doc_ui::presets();
  // Fatal on purpose: the loop below indexes `expected` by the table's own length, and a longer
  // table would read past its end.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].category, expected[i].category) << i;
    EXPECT_EQ(table[i].name, expected[i].name) << i;
    EXPECT_EQ(table[i].width, expected[i].w) << expected[i].name;
    EXPECT_EQ(table[i].height, expected[i].h) << expected[i].name;
    EXPECT_EQ(table[i].resolution, expected[i].res) << expected[i].name;
  }
  // The two calls must give iterators into one and the same sequence, so `categories()` has to
  // hand out a view of lasting storage and not a fresh container.
  const std::vector<std::string_view> categories(new_doc_ui::categories().begin(),
                                                 new_doc_ui::categories().end());
  EXPECT_EQ(categories,
            (std::vector<std::string_view>{"Recent", "Photo", "Print", "Art & Illustration", "Web",
                                           "Mobile", "Film & Video"}));
  // Every preset category's cards are its presets in order, each applying its own size; a name
  // that is no category has none.
  std::size_t seen = 0;
  // "Recent" comes first but is given an empty list here, so it adds no cards and `seen` still
  // lines up with the first Photo row.
  for (const std::string_view category : categories) {
    for (const new_doc_ui::Card& card : new_doc_ui::cards(category, {})) {
      // Stops before `expected[seen]` would be read out of range if a category gives a card too
      // many.
      ASSERT_LT(seen, std::size(expected));
      EXPECT_EQ(card.id, expected[seen].name);
      EXPECT_EQ(card.fields.find("width")->as_uint(), expected[seen].w);
      EXPECT_EQ(card.fields.find("__preset")->as_string(), expected[seen].name);
      // The unit follows from the resolution: presets of 300 ppi and above are shown in inches,
      // those below in pixels.
      EXPECT_EQ(card.unit, expected[seen].res >= 300 ? "in" : "px");
      ++seen;
    }
  }
  // The loop alone would also pass with cards left out; the final count is what catches a missing
  // one.
  EXPECT_EQ(seen, std::size(expected));
  EXPECT_TRUE(new_doc_ui::cards("Nowhere", {}).empty());
}

TEST(NewDocPresets, CaptionsInPixelsAndInches) {
  // Looks a card up by category and id and returns it by value. A miss is recorded as a failure
  // and gives an empty card, so the remaining captions are still checked.
  const auto card = [](std::string_view category, std::string_view id) {
    for (const auto& c : new_doc_ui::cards(category, {}))
      if (c.id == id) return c;
    ADD_FAILURE() << id;
    return new_doc_ui::Card{};
  };
  // 2480 / 300 = 8.267 and 3508 / 300 = 11.693 inches.
  EXPECT_EQ(new_doc_ui::caption(card("Print", "A4")), "8.3 x 11.7 in @ 300 ppi");
  // 1800 / 300 and 1200 / 300 come out whole, and a whole number is written without a decimal:
  // "6", not "6.0".
  EXPECT_EQ(new_doc_ui::caption(card("Photo", "Landscape, 6 x 4")), "6 x 4 in @ 300 ppi");
  EXPECT_EQ(new_doc_ui::caption(card("Film & Video", "HDTV 1080p")), "1920 x 1080 px @ 72 ppi");
  // 96.04 rounds to 96.0 at one decimal, and the zero is then dropped as it is for the sizes.
  new_doc_ui::Card odd{"x", "x", "px", {}, 10, 20, 96.04f};
  EXPECT_EQ(new_doc_ui::caption(odd), "10 x 20 px @ 96 ppi");
  // 150.25 is exact in binary, so this is a true tie at one decimal. It has to go up to 150.3;
  // formatting that rounds ties to even would give 150.2.
  odd.resolution = 150.25f;
  EXPECT_EQ(new_doc_ui::caption(odd), "10 x 20 px @ 150.3 ppi");
}

TEST(NewDocUnits, EveryUnitBothWays) {
  struct Row {
    const char* code;
    const char* label;
    double shown;  // of 300 pixels at 300 ppi
  };
  // 300 pixels at 300 ppi are exactly one inch, so the third column is simply how many of each
  // unit make an inch.
  const Row rows[] = {{"px", "Pixels", 300},       {"in", "Inches", 1},
                      {"cm", "Centimeters", 2.54}, {"mm", "Millimeters", 25.4},
                      {"pt", "Points", 72},        {"pica", "Picas", 6}};
  const auto table = new_doc_ui::units();
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].code, rows[i].code);
    EXPECT_EQ(table[i].label, rows[i].label);
    // Going to a unit is compared with a tolerance, since values such as 2.54 are not exact in
    // binary. Coming back is compared exactly, because `from_unit` rounds to whole pixels.
    EXPECT_DOUBLE_EQ(new_doc_ui::to_unit(rows[i].code, 300, 300), rows[i].shown) << rows[i].code;
    EXPECT_EQ(new_doc_ui::from_unit(rows[i].code, rows[i].shown, 300), 300) << rows[i].code;
  }
  // Rounding half away from zero, an unknown code as pixels, a resolution under 1 as 1.
  EXPECT_EQ(new_doc_ui::from_unit("px", 2.5, 72), 3);
  // The sign passes through: `from_unit` does not hold its result to the range of sides a document
  // may have, so callers have to check that themselves.
  EXPECT_EQ(new_doc_ui::from_unit("px", -2.5, 72), -3);
  EXPECT_EQ(new_doc_ui::from_unit("in", 1.5 / 300.0, 300), 2);  // 1.5 pixels
  EXPECT_EQ(new_doc_ui::from_unit("furlong", 7.4, 300), 7);
  // Only the way back to pixels rounds; `to_unit` gives the same 7.4 back untouched.
  EXPECT_EQ(new_doc_ui::to_unit("furlong", 7.4, 300), 7.4);
  // A resolution of 0 would divide by zero. Taken as 1 ppi, 3 pixels are 3 inches.
  EXPECT_DOUBLE_EQ(new_doc_ui::to_unit("in", 3, 0), 3);
  EXPECT_DOUBLE_EQ(new_doc_ui::from_unit("cm", 2.54, 0.5), 1);
}

// In any unit but pixels, both sides are multiplied by the new resolution over the old, rounded
// and held to 1 to 300000, and the preset name is dropped because the pixels no longer match it.
// In pixels only the resolution is replaced and the name stays.
TEST(NewDocFields, SetResolutionKeepsThePhysicalSizeOutsidePixels) {
  struct Case {
    const char* what;
    const char* before;
    double resolution;
    const char* after;
  };
  // Results are compared as text, so the kind of number counts as well as its value: sides are
  // written as integers and the resolution as a float such as 150.0. Keys come out sorted,
  // whatever order they were given in.
  const Case cases[] = {
      {"inches, 300 to 150: halved",
       R"({"width": 2480, "height": 3508, "resolution": 300, "__unit": "in", "__preset": "A4"})",
       150, R"({"__unit":"in","height":1754,"resolution":150.0,"width":1240})"},
      {"pixels: only the resolution",
       R"({"width": 2480, "height": 3508, "resolution": 300, "__unit": "px", "__preset": "A4"})",
       150, R"({"__preset":"A4","__unit":"px","height":3508,"resolution":150.0,"width":2480})"},
      {"no unit counts as pixels", R"({"width": 10, "height": 20})", 300,
       R"({"height":20,"resolution":300.0,"width":10})"},
      {"absent sizes and resolution: 1920 x 1080 at 72", R"({"__unit": "cm"})", 144,
       R"({"__unit":"cm","height":2160,"resolution":144.0,"width":3840})"},
      {"the same resolution changes nothing",
       R"({"width": 5, "height": 7, "resolution": 300, "__unit": "in", "__preset": "P"})", 300,
       R"({"__preset":"P","__unit":"in","height":7,"resolution":300.0,"width":5})"},
      {"rounded half away from zero and clamped",
       R"({"width": 3, "height": 200000, "resolution": 2, "__unit": "mm"})", 5,
       R"({"__unit":"mm","height":300000,"resolution":5.0,"width":8})"},
      {"down to at least 1", R"({"width": 1, "height": 3, "resolution": 30000, "__unit": "in"})", 1,
       R"({"__unit":"in","height":1,"resolution":1.0,"width":1})"},
      {"not a number: null, the sizes stay",
       R"({"width": 5, "height": 7, "resolution": 300, "__unit": "in"})",
       std::numeric_limits<double>::quiet_NaN(),
       R"({"__unit":"in","height":7,"resolution":null,"width":5})"},
  };
  for (const Case& c : cases) {
    // `set_resolution` edits its argument in place, so each case parses a new object.
    json::Object fields = object(c.before);
    // Traced through the rows: 2480 x 150 / 300 = 1240; with nothing stored, 1920 x 144 / 72 =
    // 3840; 3 x 5 / 2 = 7.5 becomes 8; 200000 x 5 / 2 = 500000 is cut to 300000; 3 x 1 / 30000
    // rounds to 0 and is raised to 1.
    new_doc_ui::set_resolution(fields, c.resolution);
    EXPECT_EQ(json::write_compact(json::Value(fields)), c.after) << c.what;
  }
}

TEST(NewDocFields, ApplyPresetAndCommandParameters) {
  json::Object fields = UiState::new_document_fields();
  // These two keys belong to the dialog alone. They are planted so that `command_params`, at the
  // end, has to drop them together with the keys that `apply_preset` sets.
  fields.insert_or_assign("__category", "Print");
  fields.insert_or_assign("__resUnit", "cm");
  // The index counts from the start of the whole table: six Photo rows, then Letter, Legal and
  // Tabloid, then A4. A preset put in before it moves it.
  new_doc_ui::apply_preset(fields, new_doc_ui::presets()[9]);  // A4
  EXPECT_EQ(fields.find("__unit")->as_string(), "in");
  EXPECT_EQ(fields.find("__preset")->as_string(), "A4");
  // 299 is just under the limit of 300, so the unit set by A4 must change back to pixels.
  new_doc_ui::apply_preset(fields, new_doc_ui::Preset{"Web", "W", 10, 20, 299.0f});
  EXPECT_EQ(fields.find("__unit")->as_string(), "px");
  // JSON has no way to write NaN, so the resolution is kept as null.
  new_doc_ui::apply_preset(fields, new_doc_ui::Preset{"Web", "N", 10, 20, std::nanf("")});
  EXPECT_TRUE(fields.find("resolution")->is_null());
  // Applied once more so that the parameters below start from a usable resolution and not from the
  // null just stored.
  new_doc_ui::apply_preset(fields, new_doc_ui::presets()[9]);
  // A preset sets only size, resolution, unit and preset name. The background, depth, mode and
  // name here are still those of `new_document_fields`.
  EXPECT_EQ(json::write_compact(json::Value(new_doc_ui::command_params(fields))),
            R"({"background":"white","depth":8,"height":3508,"mode":"rgb","name":"Untitled-1",)"
            R"("resolution":300.0,"width":2480})");
}

// An entry is usable if it is an object whose two sides are whole numbers from 1 to 300000. The
// resolution may be absent, but if the key is there it must be a number from 1 to 30000, so null
// is refused although a missing key is not.
TEST(NewDocRecent, WhichStoredEntriesAreUsable) {
  struct Case {
    const char* entry;
    bool usable;
  };
  const Case cases[] = {
      {R"({"width": 10, "height": 20})", true},
      {R"({"width": 1, "height": 300000, "resolution": 30000})", true},
      {R"({"width": 10, "height": 20, "resolution": 1})", true},
      {R"({"width": 0, "height": 20})", false},
      {R"({"width": 300001, "height": 20})", false},
      {R"({"width": 10.5, "height": 20})", false},
      {R"({"width": -4, "height": 20})", false},
      {R"({"width": "10", "height": 20})", false},
      {R"({"height": 20})", false},
      {R"({"width": 10, "height": 20, "resolution": 0.5})", false},
      {R"({"width": 10, "height": 20, "resolution": 30001})", false},
      {R"({"width": 10, "height": 20, "resolution": "300"})", false},
      {R"({"width": 10, "height": 20, "resolution": null})", false},
      {R"([10, 20])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(new_doc_ui::recent_doc(parse(c.entry)).has_value(), c.usable) << c.entry;

  // Gives every setting an entry can hold, plus a `name` that must not come through.
  const auto a4 = new_doc_ui::recent_doc(parse(
      R"({"width": 2480, "height": 3508, "resolution": 300, "mode": "cmyk", "depth": 16,
          "background": "black", "preset": "A4", "unit": "in", "name": "kept out"})"));
  ASSERT_TRUE(a4);
  EXPECT_EQ(a4->label, "A4");
  EXPECT_EQ(a4->width, 2480u);
  EXPECT_EQ(a4->resolution, 300.0f);
  // The preset name lives on only as the label and is not among the fields; `unit` comes back
  // under the dialog's own key `__unit`. The integer 300 has become a float.
  EXPECT_EQ(json::write_compact(json::Value(a4->fields)),
            R"({"__unit":"in","background":"black","depth":16,"height":3508,"mode":"cmyk",)"
            R"("resolution":300.0,"width":2480})");
  // Weak but usable input falls back instead of being refused: an empty preset name gives the
  // label "Custom", an unknown unit gives pixels, and a missing resolution gives 72.
  const auto custom =
      new_doc_ui::recent_doc(parse(R"({"width": 4, "height": 5, "preset": "", "unit": "yd"})"));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->label, "Custom");
  EXPECT_EQ(custom->resolution, 72.0f);
  EXPECT_EQ(custom->fields.find("__unit")->as_string(), "px");
}

// Hands out the stored list by reference, so a test can plant or clear raw entries without going
// through `remember`.
struct RecentRig {
  Harness h;
  std::vector<json::Value>& stored() { return h.app.engine.prefs.recent_new_documents; }
};

// `remember` puts the newest settings at the front, first taking out an equal entry, and keeps at
// most twenty.
TEST(NewDocRecent, RememberKeepsOneOfEqualSettingsAndTwenty) {
  RecentRig rig;
  // Taken before the first call, because `remember` must raise the revision when it records
  // something and leave it alone when it does not.
  const std::uint64_t revision = rig.h.app.engine.prefs_revision;
  const json::Object a4 = object(
      R"({"name": "One", "width": 2480, "height": 3508, "resolution": 300, "mode": "rgb",
          "depth": 8, "background": "white", "__preset": "A4", "__unit": "in",
          "__category": "Print"})");
  new_doc_ui::remember(rig.h.app, a4);
  ASSERT_EQ(rig.stored().size(), 1u);
  // Stored entries drop the leading underscores of `__preset` and `__unit` and leave out the
  // document name and the category. Since the name is not stored, it cannot make two entries
  // differ. The resolution is kept as it came, here the integer 300.
  EXPECT_EQ(json::write_compact(rig.stored()[0]),
            R"({"background":"white","depth":8,"height":3508,"mode":"rgb","preset":"A4",)"
            R"("resolution":300,"unit":"in","width":2480})");
  EXPECT_GT(rig.h.app.engine.prefs_revision, revision);
  // The same settings under another name: still one entry.
  json::Object renamed = a4;
  renamed.insert_or_assign("name", "Two");
  new_doc_ui::remember(rig.h.app, renamed);
  EXPECT_EQ(rig.stored().size(), 1u);
  // Another unit is other settings; a card of the recent list is no preset name.
  json::Object in_cm = a4;
  in_cm.insert_or_assign("__unit", "cm");
  // This is the id a card under Recent carries. Kept as a preset name, it would turn up as the
  // entry's label the next time.
  in_cm.insert_or_assign("__preset", "__recent0");
  new_doc_ui::remember(rig.h.app, in_cm);
  ASSERT_EQ(rig.stored().size(), 2u);
  // The newest entry is at the front, so index 0 is the one in centimetres.
  EXPECT_FALSE(rig.stored()[0].find("preset"));
  EXPECT_EQ(new_doc_ui::recent(rig.h.app)[0].label, "Custom");
  // Unusable settings are not recorded and leave the list alone.
  const std::uint64_t before = rig.h.app.engine.prefs_revision;
  // The rule is the one `recent_doc` applies on reading: a side of 0 and a null resolution are
  // both refused.
  new_doc_ui::remember(rig.h.app, object(R"({"width": 0, "height": 5})"));
  new_doc_ui::remember(rig.h.app, object(R"({"width": 5, "height": 5, "resolution": null})"));
  EXPECT_EQ(rig.stored().size(), 2u);
  EXPECT_EQ(rig.h.app.engine.prefs_revision, before);

  // Twenty-one distinct settings: the oldest goes.
  rig.stored().clear();
  // Only the width differs, so each pass adds a new entry. The twenty-first pushes out width 1,
  // which leaves 21 at the front and 2 at the back.
  for (std::uint64_t w = 1; w <= 21; ++w)
    new_doc_ui::remember(rig.h.app, json::Object{{"width", w}, {"height", std::uint64_t{9}}});
  ASSERT_EQ(rig.stored().size(), 20u);
  EXPECT_EQ(rig.stored().front().find("width")->as_uint(), 21u);
  EXPECT_EQ(rig.stored().back().find("width")->as_uint(), 2u);
}

TEST(NewDocRecent, UnusableStoredEntriesAreSkippedAndLeftInPlace) {
  RecentRig rig;
  // Two unusable entries lie between and before the usable ones, so positions in the stored list
  // and in the list from `recent` differ: VGA is stored at 1 but is number 0 of the usable ones.
  rig.stored() = {parse(R"({"width": 0, "height": 5})"),
                  parse(R"({"width": 640, "height": 480, "unit": "cm", "preset": "VGA"})"),
                  parse(R"("junk")"), parse(R"({"width": 30, "height": 40})")};
  const auto list = new_doc_ui::recent(rig.h.app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].label, "VGA");
  EXPECT_EQ(list[1].width, 30u);
  // The dialog opens on the first usable entry, not the first stored one. What that entry lacks is
  // filled in: 72 ppi, RGB, 8 bits, a white background and the next free-standing default name.
  const json::Object opened = new_doc_ui::initial_fields(rig.h.app);
  EXPECT_EQ(json::write_compact(json::Value(opened)),
            R"({"__preset":"__recent0","__unit":"cm","background":"white","depth":8,)"
            R"("height":480,"mode":"rgb","name":"Untitled-1","resolution":72.0,"width":640})");
  const auto shown = new_doc_ui::cards("Recent", list);
  ASSERT_EQ(shown.size(), 2u);
  // Card ids count usable entries only, so the entry stored at index 3 is "__recent1".
  EXPECT_EQ(shown[1].id, "__recent1");
  EXPECT_EQ(shown[1].fields.find("__preset")->as_string(), "__recent1");
  EXPECT_EQ(shown[0].unit, "px");  // centimetres show as pixels on the card
  // Remembering removes the equal usable entry and leaves the unusable ones where they were.
  new_doc_ui::remember(rig.h.app, object(R"({"width": 30, "height": 40})"));
  // Four entries stay four: the equal 30 x 40 is taken out from the end and put back at the front,
  // which moves the other three one place down with their order kept.
  ASSERT_EQ(rig.stored().size(), 4u);
  EXPECT_EQ(rig.stored()[0].find("width")->as_uint(), 30u);
  EXPECT_EQ(rig.stored()[1].find("width")->as_uint(), 0u);
  EXPECT_TRUE(rig.stored()[3].is_string());
  // A category held in the fields wins. Without one, the flag decides: true gives Recent, false
  // gives Film & Video.
  EXPECT_EQ(new_doc_ui::current_category(json::Object{}, true), "Recent");
  EXPECT_EQ(new_doc_ui::current_category(json::Object{}, false), "Film & Video");
  EXPECT_EQ(new_doc_ui::current_category(object(R"({"__category": "Mobile"})"), true), "Mobile");
}

// The application with its New Document dialog, driven by pointer and key events.
// A window wide enough for the 800-point dialog.
constexpr uik::Vec2 kNewDocScreen{1100.0f, 760.0f};

// The helpers find their targets by looking up text in the output of the last frame drawn. Each
// one therefore ends by running a frame, and a test that changes state by other means must draw
// before it looks anything up.
struct NewDocRig {
  Harness h;
  NewDocRig() : h(kNewDocScreen) { settle(); }
  // Takes a session and services from the test, which is how preferences are carried from one run
  // of the application to the next.
  NewDocRig(corvanthel_engine::Session session, Services services)
      : h(kNewDocScreen, std::move(session), std::move(services)) {
    settle();
  }
  void settle() {
    h.frame();  // the first frame sets the context up
    h.frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.frame();
  }
  // Returns the id of the opened dialog, or 0 if the command failed. The check is not fatal
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::uint64_t open() {
    const CommandResult opened = menus::invoke(h.app, h.backend.ctx(), "file.new", json::Object{});
    EXPECT_TRUE(opened);
    frames(2);
    return opened ? opened->as_object().find("dialog")->as_uint() : 0;
  }
  // Valid only while a dialog is open, so a test that has just pressed Create or Enter checks
  // `dialogs` and does not call this.
  const json::Object& fields() { return h.app.ui_state.dialogs.at(0).fields; }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
      out.push_back(text);
    return out;
  }
  // Matches a whole drawn text, not a part of one: a longer text that contains "A4" does not count
  // as "A4".
  bool showing(std::string_view text) {
    const std::vector<std::string> all = shown();
    return std::ranges::find(all, text) != all.end();
  }
  // Clicks the last text drawn that reads `text`, just inside its first glyph.
  void click(std::string_view text) {
    // The loop does not stop at the first match, so a later text with the same wording replaces an
    // earlier one.
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) at = pos;
    // A failed ASSERT leaves this helper only; the calling test goes on, with the failure recorded
    // and nothing clicked.
    ASSERT_TRUE(at) << text << " not drawn among " << ::testing::PrintToString(shown());
    // The callback is one frame's work of the application, logic before drawing. The extra frame
    // afterwards shows the result of the click, so that the next lookup sees current positions.
    h.backend.click(*at + uik::Vec2{3.0f, 5.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    frames(1);
  }
  // Types `typed` into the value field under the small label `label` and ends with `end`.
  void type_into(std::string_view label, std::string_view typed, uik::Key end) {
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == label) at = pos;
    ASSERT_TRUE(at) << label;
    // The number sits at the field's right end.
    h.backend.click(*at + uik::Vec2{100.0f, 28.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    // Selects the old value so that the typed text replaces it. With an empty `typed` nothing
    // replaces the selection, which is how a test enters a field and leaves it without an edit.
    h.backend.key(uik::Key::A, {.command = true});
    h.backend.text(std::string(typed));
    // The text gets a frame of its own, so the field already holds it when the ending key arrives.
    frames(1);
    h.backend.key(end);
    frames(2);
  }
  // In one frame: the pointer comes to the value field under `label`, clicks it, and Ctrl+A and
  // `typed` follow at once, as a person typing straight after the click sends them.
  void click_and_type_at_once(std::string_view label, std::string_view typed) {
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == label) at = pos;
    ASSERT_TRUE(at) << label;
    // No frame runs between these calls: the pointer move, the press, the release and the keys all
    // wait for the single frame at the end. `type_into` differs in that its click runs frames
    // before the keys are sent.
    h.backend.move_to(*at + uik::Vec2{100.0f, 28.0f});
    h.backend.press();
    h.backend.release();
    h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
    // Sent one character at a time, as separate events, so that their order matters too.
    for (const char c : typed) h.backend.text(std::string(1, c));
    // No ending key is sent, so the edit is still open on return. The caller ends it with a key or
    // by clicking elsewhere.
    frames(1);
  }
  // Gives "(none)" both for an absent key and for a value that is not a string, so a test can
  // check for a dropped preset name without handling a null pointer.
  std::string text_of(std::string_view key) {
    const json::Value* v = fields().find(key);
    return v != nullptr && v->is_string() ? v->as_string() : std::string("(none)");
  }
};

TEST(NewDocDialog, OpensOnFilmAndVideoAndCreatesFromA4ThenOffersItUnderRecent) {
  NewDocRig rig;
  (void)rig.open();
  ASSERT_EQ(rig.h.app.ui_state.dialogs.size(), 1u);
  EXPECT_EQ(rig.text_of("name"), "Untitled-1");
  EXPECT_EQ(rig.fields().find("width")->as_uint(), 1920u);
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 1080u);
  // With nothing stored yet the dialog falls back to Film & Video, whose five presets are counted
  // in the heading.
  EXPECT_TRUE(rig.showing("BLANK DOCUMENT PRESETS (5)"));
  EXPECT_TRUE(rig.showing("HDTV 1080p"));
  EXPECT_TRUE(rig.showing("1920 x 1080 px @ 72 ppi"));
  // Only the cards of the chosen category are drawn, so A4 must not appear before Print is
  // clicked.
  EXPECT_FALSE(rig.showing("A4"));

  rig.click("Print");
  EXPECT_EQ(rig.text_of("__category"), "Print");
  EXPECT_TRUE(rig.showing("BLANK DOCUMENT PRESETS (6)"));
  rig.click("A4");
  EXPECT_EQ(rig.text_of("__preset"), "A4");
  EXPECT_EQ(rig.text_of("__unit"), "in");
  EXPECT_EQ(rig.fields().find("width")->as_uint(), 2480u);
  rig.click("Create");
  ASSERT_TRUE(rig.h.app.ui_state.dialogs.empty());
  const auto* made = rig.h.app.engine.active_doc();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->doc->name, "Untitled-1");
  EXPECT_EQ(made->doc->size.width, 2480u);
  EXPECT_EQ(made->doc->size.height, 3508u);
  EXPECT_EQ(made->doc->resolution_dpi, 300.0f);

  // Reopened: A4 first under Recent, selected, in inches.
  (void)rig.open();
  // The selection is the card under Recent, not the preset it came from: the dialog starts from
  // the stored settings, and "A4" remains only as that card's label.
  EXPECT_EQ(rig.text_of("__preset"), "__recent0");
  EXPECT_EQ(rig.text_of("__unit"), "in");
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 3508u);
  EXPECT_TRUE(rig.showing("RECENT (1)"));
  EXPECT_TRUE(rig.showing("A4"));
  EXPECT_TRUE(rig.showing("8.3 x 11.7 in @ 300 ppi"));
  // Escape closes it without making anything.
  rig.h.backend.key(uik::Key::Escape);
  rig.frames(2);
  EXPECT_TRUE(rig.h.app.ui_state.dialogs.empty());
  // The one document is that of the first Create.
  EXPECT_EQ(rig.h.app.engine.documents.size(), 1u);
}

// What a restart reads: the preferences file as the preferences service last wrote it.
struct PrefsFile {
  // Holds accepted writes only, so its size counts the saves that succeeded.
  std::vector<std::string> writes;
  // While this is set, every write fails with this text as its message.
  std::optional<std::string> refusal;
  Services services() {
    Services out = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    // The function keeps a pointer to this object, so a `PrefsFile` must stay in place and outlive
    // every rig built on its services.
    out.prefs_write =
        [this](std::string_view text) -> corvanthel_base::Expected<void, UiError> {
      if (refusal) return std::unexpected(UiError{UiErrorCode::File, *refusal});
      writes.emplace_back(text);
      return {};
    };
    return out;
  }
};

TEST(NewDocDialog, RecentSettingsOutliveARestart) {
  PrefsFile file;
  {
    // The inner scope ends this run before the next begins, so only the text kept in `file` passes
    // from one to the other.
    NewDocRig rig(app_fixture::english_session(), file.services());
    (void)rig.open();
    rig.frames(2);
    EXPECT_TRUE(file.writes.empty()) << "nothing changed, nothing written";
    rig.click("Print");
    rig.click("A4");
    rig.click("Create");
    rig.frames(3);
    ASSERT_EQ(file.writes.size(), 1u) << "written once for the one change";
  }
  // The next start reads that file and offers A4 first under Recent, in inches.
  corvanthel_engine::Session restarted = app_fixture::english_session();
  ASSERT_TRUE(restarted.load_prefs_json(file.writes.back()));
  // The preferences must be loaded before this point: the session is moved into the rig, which
  // opens its dialog from them.
  NewDocRig again(std::move(restarted), file.services());
  (void)again.open();
  EXPECT_EQ(again.text_of("__preset"), "__recent0");
  EXPECT_EQ(again.text_of("__unit"), "in");
  EXPECT_EQ(again.fields().find("width")->as_uint(), 2480u);
  EXPECT_EQ(again.fields().find("height")->as_uint(), 3508u);
  EXPECT_TRUE(again.showing("RECENT (1)"));
  EXPECT_TRUE(again.showing("8.3 x 11.7 in @ 300 ppi"));

  // A write that fails is told in the status line, and a change made meanwhile is tried again
  // at most 2 s after the failure.
  file.refusal = "disk full";
  // The dialog still holds the same A4 settings, yet remembering them again counts as a change to
  // the preferences, so a write is tried and refused.
  again.click("Create");
  again.frames(3);
  EXPECT_EQ(again.h.app.ui_state.status, "Couldn't save preferences: disk full. Retrying…");
  EXPECT_TRUE(again.h.app.ui_state.status_error);
  file.refusal.reset();
  (void)again.open();
  again.click("Create");
  // The clock is moved by hand; the full 2 s guarantees that the retry is due in the frames that
  // follow.
  again.h.backend.advance_time(2.0);
  again.frames(2);
  // The refused write was never recorded, so this is the one from the first run plus the retry.
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(again.h.app.ui_state.status, "Preferences saved");
  corvanthel_engine::Session third = app_fixture::english_session();
  ASSERT_TRUE(third.load_prefs_json(file.writes.back()));
  EXPECT_EQ(third.prefs.recent_new_documents.size(), 1u);  // the same A4 settings merged
}

TEST(NewDocDialog, OrientationSwapsOnceAndEnterCreates) {
  NewDocRig rig;
  (void)rig.open();
  const auto side = [&](const char* key) { return rig.fields().find(key)->as_uint(); };
  // Clicking the card puts a preset name in the fields, so that the swap below has one to remove.
  rig.click("HDTV 1080p");
  EXPECT_EQ(rig.text_of("__preset"), "HDTV 1080p");
  // The Portrait button sits left of the Landscape one, after the "Orientation" label.
  std::optional<uik::Vec2> label;
  for (const auto& [t, pos] : widget_fixture::texts(rig.h.backend.last_output()))
    if (t == "Orientation") label = pos;
  ASSERT_TRUE(label);
  // The button is found by calculation: its place depends on how wide the label is drawn. The
  // label is measured here at size 11.5 in the proportional font, which must match the dialog's
  // own, with a width limit so large that it never wraps.
  const auto galley_width = [&] {
    auto& ctx = rig.h.backend.ctx();
    return ctx
        .layout("Orientation", {11.5f, uik::FontFamily::proportional()}, uik::Color32::white(),
                1e30f)
        ->size()
        .x;
  }();
  const uik::Vec2 portrait = *label + uik::Vec2{galley_width + 14.0f, 6.0f};
  const auto press = [&](uik::Vec2 at) {
    rig.h.backend.click(at, [&](uik::Context& c) {
      rig.h.app.logic(c);
      rig.h.app.ui(c);
    });
    rig.frames(1);
  };
  // 1920 x 1080 becomes 1080 x 1920, which is no longer the preset's size, so its name goes.
  press(portrait);
  EXPECT_EQ(side("width"), 1080u);
  EXPECT_EQ(side("height"), 1920u);
  EXPECT_EQ(rig.text_of("__preset"), "(none)");
  // The button sets an orientation and is not a toggle; if it swapped each time, the width would
  // be back at 1920.
  press(portrait);  // already portrait
  EXPECT_EQ(side("width"), 1080u);
  // No field is being edited here, so Enter acts as Create does, including recording the settings
  // as recent.
  rig.h.backend.key(uik::Key::Enter);
  rig.frames(2);
  ASSERT_EQ(rig.h.app.engine.documents.size(), 1u);
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.width, 1080u);
  EXPECT_EQ(rig.h.app.engine.prefs.recent_new_documents.size(), 1u);
}

TEST(NewDocDialog, TypedSizesAndResolutionsInTheirUnits) {
  struct Case {
    const char* what;
    const char* preset;  // a Print card, or none for the opening 1920 x 1080 in pixels
    const char* label;
    const char* typed;
    std::uint64_t width, height;
    double resolution;
  };
  // Width 2 in inches is 2 x 300 = 600 pixels and leaves the height alone. If leaving the field
  // wrote back the 8.3 it shows, the width would become 8.3 x 300 = 2490 and not stay at 2480.
  const Case cases[] = {
      {"2 inches at 300 ppi", "A4", "Width", "2", 600, 3508, 300},
      // The field shows 8.3 of 8.2667 inches: leaving it untouched is no edit.
      {"focus in and out", "A4", "Width", "", 2480, 3508, 300},
      {"half the resolution in inches halves the pixels", "A4", "Resolution", "150", 1240, 1754,
       150},
      {"the resolution in pixels leaves the pixels", nullptr, "Resolution", "300", 1920, 1080, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new application for each case, since settings remembered by one would change what the next
    // opens on.
    NewDocRig rig;
    (void)rig.open();
    if (c.preset != nullptr) {
      rig.click("Print");
      rig.click(c.preset);
    }
    // Tab ends the edit and keeps the dialog open; Enter would also create the document, and there
    // would be no fields left to read.
    rig.type_into(c.label, c.typed, uik::Key::Tab);
    ASSERT_EQ(rig.h.app.ui_state.dialogs.size(), 1u);
    EXPECT_EQ(rig.fields().find("width")->as_uint(), c.width);
    EXPECT_EQ(rig.fields().find("height")->as_uint(), c.height);
    const json::Value* res = rig.fields().find("resolution");
    // A resolution that is absent or null counts as 72.
    EXPECT_DOUBLE_EQ(res != nullptr && res->is_number() ? res->as_float() : 72.0, c.resolution);
    // Only a size that was really typed must drop the preset name here, so the resolution rows and
    // the row with empty input are passed over.
    if (c.preset != nullptr && std::string_view(c.label) != "Resolution" && *c.typed != 0) {
      EXPECT_EQ(rig.text_of("__preset"), "(none)");
    }
  }
}

// A side the dialog cannot make is shown as wrong, kept as typed, and Create makes nothing
// until it is mended.
TEST(NewDocDialog, ASizeTheDialogCannotMakeIsShownAndNotCreated) {
  const std::string wrong_width = "Width must be a whole number of pixels from 1 to 300000";
  const std::string wrong_height = "Height must be a whole number of pixels from 1 to 300000";
  struct Case {
    const char* label;
    const char* typed;
    // Signed, because a negative entry is kept as typed and has to be compared as such.
    std::int64_t stored;
    // Refers to one of the two messages above, which therefore have to be declared before the
    // table and outlive it.
    const std::string& shown;
  };
  const Case cases[] = {{"Height", "0", 0, wrong_height},
                        {"Height", "-5", -5, wrong_height},
                        {"Width", "400000", 400000, wrong_width}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NewDocRig rig;
    (void)rig.open();
    rig.type_into(c.label, c.typed, uik::Key::Tab);
    const std::string key = std::string(c.label) == "Width" ? "width" : "height";
    ASSERT_NE(rig.fields().find(key), nullptr);
    // The wrong value stays in the fields as it was typed; it is neither clamped to the range nor
    // replaced by the old one.
    EXPECT_EQ(*rig.fields().find(key), json::Value(c.stored));
    EXPECT_TRUE(rig.showing(c.shown));
    rig.click("Create");
    EXPECT_EQ(rig.h.app.ui_state.dialogs.size(), 1u);
    EXPECT_TRUE(rig.h.app.engine.documents.empty());
    // Mended, the warning goes and Create makes the document.
    rig.type_into(c.label, "600", uik::Key::Tab);
    EXPECT_FALSE(rig.showing(c.shown));
    rig.click("Create");
    ASSERT_NE(rig.h.app.engine.active_doc(), nullptr);
    const auto& size = rig.h.app.engine.active_doc()->doc->size;
    EXPECT_EQ(key == "width" ? size.width : size.height, 600u);
  }
}

TEST(NewDocDialog, EnterInAFieldCreatesWithTheValueTyped) {
  NewDocRig rig;
  (void)rig.open();
  // The order inside the dialog matters: if Enter confirmed before the edit was taken over, the
  // document would get the opening width of 1920.
  rig.type_into("Width", "640", uik::Key::Enter);
  // Enter ends the edit and confirms the dialog with the value typed.
  EXPECT_TRUE(rig.h.app.ui_state.dialogs.empty());
  ASSERT_NE(rig.h.app.engine.active_doc(), nullptr);
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.width, 640u);
}

// Keys that come in the frame of the click that opens a field reach it, in order; those before
// a click on another field stay with the field they were typed into.
TEST(NewDocDialog, KeysTypedAtOnceAfterTheClickReachTheField) {
  NewDocRig rig;
  (void)rig.open();
  rig.click_and_type_at_once("Width", "800");
  // The click on Height arrives while Width is still being edited. The 800 must be stored in Width
  // first, and the select-all and 600 must not land there.
  rig.click_and_type_at_once("Height", "600");
  // Ends the edit in Height, which `click_and_type_at_once` leaves open.
  rig.h.backend.key(uik::Key::Tab);
  rig.frames(2);
  EXPECT_EQ(rig.fields().find("width")->as_uint(), 800u);
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 600u);
  rig.click("Create");
  ASSERT_NE(rig.h.app.engine.active_doc(), nullptr);
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.width, 800u);
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.height, 600u);
}

// A side too small to show in the field's unit (1 pixel is 0.0033 inches at 300 ppi, under the
// field's least 0.01) is shown at the least value, and stays what it was until edited.
TEST(NewDocDialog, ASideTheFieldCannotShowStaysAsItIs) {
  NewDocRig rig;
  // Opened directly with its fields, because the test needs a size that no preset has.
  rig.h.app.ui_state.open_dialog(
      DialogKind::NewDocument,
      object(R"({"width": 1, "height": 1, "resolution": 300, "__unit": "in", "__preset": "x"})"));
  // Frames without any input: drawing alone must not write the shown minimum back. 0.01 inches at
  // 300 ppi would make each side 3 pixels, and taking that for an edit would also remove the
  // preset name.
  rig.frames(3);
  EXPECT_EQ(rig.fields().find("width")->as_uint(), 1u);
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 1u);
  EXPECT_EQ(rig.text_of("__preset"), "x");
}

}  // namespace
}  // namespace new_doc_ui_test
