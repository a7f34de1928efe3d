// The Color Range dialog: which controls apply, the parameters it sends, the samples and their
// mapping into the reduced preview, the preview's mask against the command's, and confirming.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/theme.hpp"
#include "widget_fixture.hpp"

namespace color_range_ui_tests {

namespace json = corvanthel_base::json;
namespace cr = corvanthel_ui::color_range_ui;
using app_fixture::Harness;
using app_fixture::parse;

// Starts from the dialog's own default fields and lays the given JSON object over them, so a case
// names just the keys that differ. A key not named keeps its default, which is why the `{}` cases
// still describe a complete form.
json::Object form_with(const char* overrides) {
  json::Object form = cr::fields();
  const json::Value given = parse(overrides);
  for (const auto& [k, v] : given.as_object()) form.insert_or_assign(k, v);
  return form;
}

TEST(ColorRangeDialog, ControlsFollowTheChoice) {
  struct Case {
    const char* form;
    cr::Controls want;
  };
  // `localized` changes the controls for sampled colours and has no effect for `outOfGamut`. A
  // `select` that is not a string, such as 3, gives the same controls as a missing one, namely
  // those of sampled colours, while an unknown name turns all four flags off.
  for (const Case& c :
       {Case{R"({})", {true, true, false, false}},
        Case{R"({"localized": true})", {true, true, true, false}},
        Case{R"({"select": 3})", {true, true, false, false}},
        Case{R"({"select": "reds"})", {false, false, false, false}},
        Case{R"({"select": "outOfGamut", "localized": true})", {false, false, false, false}},
        Case{R"({"select": "midtones"})", {true, false, false, true}},
        Case{R"({"select": "shadows"})", {true, false, false, true}},
        Case{R"({"select": "nonsense"})", {false, false, false, false}}}) {
    json::Object form = form_with(c.form);
    // The default fields may carry a `select` of their own. Removing it when the case gives none
    // makes these rows test a form where the key is truly absent.
    if (parse(c.form).as_object().find("select") == nullptr) (void)form.erase("select");
    EXPECT_EQ(cr::controls(form), c.want) << c.form;
  }
}

TEST(ColorRangeDialog, ParametersSendOnlyWhatApplies) {
  struct Case {
    const char* form;
    const char* want;
  };
  // Sampled colours send `fuzziness` (40 by default), the tone choices send `toneFuzziness` (20 by
  // default) under the same name. Midtone bounds go out in ascending order, so low 180 and high
  // 120 become [120, 180]. A level that is not a number falls back to its default, here 65.
  // `localized` and `range` go out once there is a usable point, and a subtracted one is enough;
  // "x" and [1] are dropped as malformed.
  for (
      const Case& c :
      {Case{R"({})", R"({"select": "sampledColors", "invert": false, "fuzziness": 40.0})"},
       Case{
           R"({"select": "midtones", "midtonesLow": 180, "midtonesHigh": 120, "toneFuzziness": 30})",
           R"({"select": "midtones", "invert": false, "fuzziness": 30.0, "tonalRange": [120.0, 180.0]})"},
       Case{R"({"select": "highlights"})",
            R"({"select": "highlights", "invert": false, "fuzziness": 20.0, "tonalRange": 190.0})"},
       Case{R"({"select": "shadows", "shadowsLevel": "x"})",
            R"({"select": "shadows", "invert": false, "fuzziness": 20.0, "tonalRange": 65.0})"},
       Case{R"({"select": "reds", "invert": true, "points": [[1, 2]]})",
            R"({"select": "reds", "invert": true})"},
       Case{R"({"localized": true})",
            R"({"select": "sampledColors", "invert": false, "fuzziness": 40.0})"},
       Case{
           R"({"localized": true, "subtractPoints": [[4, 5], "x", [1]], "range": 70})",
           R"({"select": "sampledColors", "invert": false, "fuzziness": 40.0, "subtractPoints": [[4.0, 5.0]], "localized": true, "range": 70.0})"},
       Case{
           R"({"points": [[3, 4]], "fuzziness": 80})",
           R"({"select": "sampledColors", "invert": false, "fuzziness": 80.0, "points": [[3.0, 4.0]]})"}}) {
    EXPECT_EQ(json::Value(cr::params(form_with(c.form))), parse(c.want)) << c.form;
  }
}

TEST(ColorRangeDialog, SamplesAndTheirMapping) {
  // A click's document pixel: the proxy pixel times the scale plus half of it.
  EXPECT_EQ(cr::document_coordinate(10.0, 1.0, 3), 31.0);
  // The arguments are the position in the drawn preview, its zoom and the reduction scale. The
  // position is divided by the zoom, rounded down and held at 0 or above, then multiplied by the
  // scale with half the scale added in integer division: 4 at scale 3 gives 4 * 3 + 1 = 13.
  EXPECT_EQ(cr::document_coordinate(4.0, 1.0, 3), 13.0);
  // The fraction goes before scaling: 3.5 becomes 3, then 3 * 5 + 2 = 17.
  EXPECT_EQ(cr::document_coordinate(3.5, 1.0, 5), 17.0);
  // A position left of the preview counts as pixel 0, which leaves the half step: 0 * 5 + 2 = 2.
  EXPECT_EQ(cr::document_coordinate(-2.0, 1.0, 5), 2.0);
  // At zoom 2 the position 9 lies in pixel 4, and scale 1 adds nothing because 1 / 2 is 0 in
  // integers.
  EXPECT_EQ(cr::document_coordinate(9.0, 2.0, 1), 4.0);
  struct Scale {
    std::uint32_t w, h, scale;
  };
  // The scale is the longer side over 200, rounded up and at least 1: 401 / 200 gives 3, 1000 /
  // 200 gives 5, and an empty document still gets 1.
  for (const Scale s : {Scale{150, 20, 1}, Scale{200, 200, 1}, Scale{401, 10, 3},
                        Scale{10, 1000, 5}, Scale{0, 0, 1}})
    EXPECT_EQ(cr::preview_scale(s.w, s.h), s.scale) << s.w << "x" << s.h;
  // Points are divided by the scale, rounded down and held inside the 40 × 30 copy: 9.9 / 5
  // becomes 1, -4 becomes 0, and 5000 / 5 = 1000 is cut to the last row, 29. Keys other than the
  // two point lists pass through unchanged.
  const json::Object mapped = cr::proxy_params(
      parse(R"({"points": [[17, 9.9], [-4, 5000]], "subtractPoints": [[31, 13]], "select": "x"})")
          .as_object(),
      5, 40, 30);
  EXPECT_EQ(
      json::Value(mapped),
      parse(
          R"({"points": [[3.0, 1.0], [0.0, 29.0]], "subtractPoints": [[6.0, 2.0]], "select": "x"})"));

  Harness h;
  (void)h.add_document("Doc", 50, 40);
  struct Pick {
    const char* tool;
    cr::Modifiers mods;
    const char* points;
    const char* subtracted;
  };
  // A plain sample replaces the points and empties the subtracted list, while adding or
  // subtracting appends to one list and leaves the other alone. A held modifier wins over the
  // tool, so the subtract tool with the first modifier adds.
  for (const Pick& p :
       {Pick{"sample", {}, "[[60.0, 7.0]]", "[]"},
        Pick{"sample", {true, false}, "[[1.0, 1.0], [60.0, 7.0]]", "[[2.0, 2.0]]"},
        Pick{"subtract", {true, false}, "[[1.0, 1.0], [60.0, 7.0]]", "[[2.0, 2.0]]"},
        Pick{"sample", {false, true}, "[[1.0, 1.0]]", "[[2.0, 2.0], [60.0, 7.0]]"},
        Pick{"add", {}, "[[1.0, 1.0], [60.0, 7.0]]", "[[2.0, 2.0]]"},
        Pick{"subtract", {}, "[[1.0, 1.0]]", "[[2.0, 2.0], [60.0, 7.0]]"}}) {
    json::Object form = form_with(R"({"points": [[1.0, 1.0]], "subtractPoints": [[2.0, 2.0]]})");
    form.insert_or_assign("__tool", p.tool);
    cr::pick(h.app, form, {60.0, 7.0}, p.mods);
    // The point is held inside the document: 60 becomes 49.
    std::string want_points = p.points, want_sub = p.subtracted;
    // The click is in at most one of the two lists, so the other string has nothing to replace.
    // Only x needs this, since y = 7 already lies within the height of 40.
    for (std::string* s : {&want_points, &want_sub})
      if (const auto at = s->find("60.0"); at != std::string::npos) s->replace(at, 4, "49.0");
    EXPECT_EQ(*form.find("points"), parse(want_points)) << p.tool << p.mods.shift << p.mods.alt;
    EXPECT_EQ(*form.find("subtractPoints"), parse(want_sub))
        << p.tool << p.mods.shift << p.mods.alt;
  }
}

// A document with a red left half and a blue right half over `w` × `h`.
corvanthel_doc::Document halves(std::uint32_t w, std::uint32_t h) {
  auto doc = corvanthel_doc::Document::with_background(
      "Halves", w, h, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0, 0, 1, 0}, 1});
  const std::vector<float> red{1.0f, 0.0f, 0.0f, 1.0f};
  // The background is blue throughout and red is painted over its left part. `w / 2` is an integer
  // division, so an odd width would leave the extra column blue.
  doc.layer_mut(doc.layers[0].id)
      ->content.as_raster()
      ->fill_rect({0, 0, std::int32_t(w / 2), std::int32_t(h)}, red);
  return doc;
}

TEST(ColorRangeDialog, PreviewMaskIsTheCommandsOnTheReducedCopy) {
  Harness h;
  (void)h.app.engine.add_document(halves(600, 300), std::nullopt);
  cr::Preview preview;
  preview.scale = cr::preview_scale(600, 300);
  // The literal 3 passed to `proxy_document` below must equal this scale, because `mask_of` uses
  // `preview.scale` to map the points onto the proxy.
  ASSERT_EQ(preview.scale, 3u);
  preview.proxy = std::make_shared<const corvanthel_doc::Document>(
      corvanthel_compose::proxy::proxy_document(*h.app.engine.active_doc()->doc, 3));
  // The point is in full document pixels, as the dialog's form stores it; `mask_of` does the
  // mapping to the proxy.
  const json::Object params =
      parse(R"({"select": "sampledColors", "fuzziness": 10.0, "invert": false,
                                        "points": [[31, 13]]})")
          .as_object();
  const auto mask = cr::mask_of(h.app, preview, params);
  ASSERT_TRUE(mask.has_value()) << mask.error();
  // The same command on the reduced copy with the point mapped by hand: (31, 13) → (10, 4).
  corvanthel_engine::Session direct;
  (void)direct.add_document(*preview.proxy, std::nullopt);
  ASSERT_TRUE(direct.execute(
      "select.colorRange", parse(R"({"select": "sampledColors", "fuzziness": 10.0, "invert": false,
                                       "points": [[10.0, 4.0]]})")));
  // 200 × 100 is the size of the 600 × 300 document reduced by 3.
  const auto want = corvanthel_algo::selection::mask_from_surface(
      direct.active_doc()->doc->selection, corvanthel_geom::Rect{0, 0, 200, 100});
  EXPECT_EQ(*mask, want);
  // Two equal but empty masks would pass the comparison above. The first pixel of the top row is
  // red and selected, the last one, index 199, is blue and not.
  EXPECT_GT(want[0], 0.5f);
  EXPECT_LT(want[199], 0.5f);
  // Out of gamut is the gamut mask of the proxy.
  const auto gamut =
      cr::mask_of(h.app, preview, parse(R"({"select": "outOfGamut", "invert": true})").as_object());
  ASSERT_TRUE(gamut.has_value()) << gamut.error();
  const auto view = h.app.engine.color.proof(preview.proxy->id);
  const auto bytes =
      corvanthel_engine::color_cmds::gamut_mask(*preview.proxy, view.setup, view.gamut_threshold);
  ASSERT_TRUE(bytes.has_value());
  // The sizes must agree before the loop indexes both buffers with one counter.
  ASSERT_EQ(gamut->size(), bytes->first.size());
  // A stride of 37 shares no factor with the row width of 200, so the checked pixels move across
  // the columns from row to row. `invert` is set, so a gamut byte of 255 reads as 0 and a byte of
  // 0 as 1.
  for (std::size_t i = 0; i < gamut->size(); i += 37)
    EXPECT_FLOAT_EQ((*gamut)[i], 1.0f - bytes->first[i] / 255.0f);
  // A refused parameter reads as the engine's own words.
  const auto refused = cr::mask_of(h.app, preview, parse(R"({"select": "plaid"})").as_object());
  ASSERT_FALSE(refused.has_value());
  // The expected text comes from running the same refused command directly, so the test does not
  // depend on its wording.
  EXPECT_EQ(refused.error(),
            corvanthel_engine::to_string(
                direct.execute("select.colorRange", parse(R"({"select": "plaid"})")).error()));
}

TEST(ColorRangeDialog, MenuOpensTheFormAndOkSelectsAsTheCommandDoes) {
  Harness h;
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  (void)h.app.engine.add_document(halves(60, 30), std::nullopt);
  // The document was added straight to the engine, so the application's views are brought up to
  // date by hand.
  h.app.sync_views();
  const auto opened =
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "select.colorRange", json::Object{});
  ASSERT_TRUE(opened);
  const std::uint64_t id = opened->as_object().find("dialog")->as_uint();
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  // This reference points into the dialogs vector and holds only while that dialog stays in place.
  // The parameters are therefore copied into `sent` before the dialog is confirmed.
  json::Object& form = h.app.ui_state.dialogs[0].fields;
  ASSERT_TRUE(cr::owns(form));
  // (5, 5) lies in the red half, which spans columns 0 to 29.
  cr::set_points(form, "points", {{{5.0, 5.0}}});
  // One frame of the body makes the preview; an unchanged form does not compute it again.
  const auto draw = [&] {
    return h.backend.frame(
        widget_fixture::in_region(corvanthel_uikit::Rect::from_min_size({10, 10}, {420, 560}),
                                  [&](corvanthel_uikit::Ui& ui) { cr::body(h.app, ui, form); }));
  };
  (void)draw();
  ASSERT_TRUE(corvanthel_ui::color_range_ui::preview(h.app).has_value());
  EXPECT_EQ(corvanthel_ui::color_range_ui::preview(h.app)->scale, 1u);
  const std::uint64_t key = corvanthel_ui::color_range_ui::preview(h.app)->key;
  // The key is derived from the parameters to be sent, not from the whole form. `__tool` is not
  // among them, so switching the tool below leaves the key as it was.
  EXPECT_EQ(key, cr::params_key(cr::params(form)));
  EXPECT_FALSE(corvanthel_ui::color_range_ui::preview(h.app)->error.has_value());
  form.insert_or_assign("__tool", "add");
  (void)draw();
  EXPECT_EQ(corvanthel_ui::color_range_ui::preview(h.app)->key, key);
  const json::Object sent = cr::params(form);
  ASSERT_TRUE(h.app.confirm_dialog(h.backend.ctx(), id));
  // Confirming also discards the preview.
  EXPECT_FALSE(corvanthel_ui::color_range_ui::preview(h.app).has_value());
  corvanthel_engine::Session direct;
  (void)direct.add_document(halves(60, 30), std::nullopt);
  // A separate session with an equal document receives exactly the parameters the form gave before
  // OK, so any difference between the selections would come from the dialog's path.
  ASSERT_TRUE(direct.execute("select.colorRange", json::Value(sent)));
  const corvanthel_geom::Rect all{0, 0, 60, 30};
  EXPECT_EQ(
      corvanthel_algo::selection::mask_from_surface(h.app.engine.active_doc()->doc->selection, all),
      corvanthel_algo::selection::mask_from_surface(direct.active_doc()->doc->selection, all));
}

TEST(ColorRangeDialog, WithoutADocumentTheBodySaysSo) {
  Harness h;
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  json::Object form = cr::fields();
  const auto out = h.backend.frame(
      widget_fixture::in_region(corvanthel_uikit::Rect::from_min_size({10, 10}, {420, 560}),
                                [&](corvanthel_uikit::Ui& ui) { cr::body(h.app, ui, form); }));
  std::vector<std::string> texts;
  for (const auto& [t, p] : widget_fixture::texts(out)) texts.push_back(t);
  EXPECT_NE(std::ranges::find(texts, "Open a document to select a colour range."), texts.end());
  // The default form has no sample points, and the body then names the foreground colour as the
  // sample, even with no document open.
  EXPECT_NE(std::ranges::find(texts, "Sample: foreground colour"), texts.end());
  EXPECT_FALSE(corvanthel_ui::color_range_ui::preview(h.app).has_value());
}

}  // namespace color_range_ui_tests
