// The Edit menu's prepared command dialogs: which ids open what, what the dialogs hold when they
// appear, and what confirming them runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "menus/prefs_menu.hpp"

namespace prefs_menu_test {
namespace {

namespace json = corvanthel_base::json;
namespace prefs_ui = corvanthel_ui::prefs_ui;
namespace uik = corvanthel_uikit;
using app_fixture::Harness;
using app_fixture::parse;
using corvanthel_color::PixelFormat;
using corvanthel_doc::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// What the active document is when an id is invoked.
enum class Start {
  // prepare() returns at once for this one, so the app stays exactly as Harness built it.
  NoDocument,
  Background,  // a white background alone
  // The four numbers are corners, not a position and a size: x runs from 10 to 30 and y from 6 to
  // 20, so the paint is 20 wide and 14 high. The scale cases below depend on that.
  Painted,     // a pixel layer painted in {10, 6, 30, 20}, no selection
  // The selection is 12 - 4 = 8 wide and 9 - 3 = 6 high, and it overlaps the paint only in {10, 6,
  // 12, 9}. Its size differs from the paint's, so a form filled from the wrong one of the two
  // shows up.
  Selected,    // the painted layer with {4, 3, 12, 9} selected
  Group,       // an empty group active, nothing selected
};

// An RGB surface with a fourth channel, filled only inside area. The fill takes one value per
// channel, the last one being full alpha, so the content bounds of the result are area itself.
Surface painted(Rect area) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect(area, std::vector<float>{0.8f, 0.2f, 0.1f, 1.0f});
  return s;
}

// Finishes the document first, layers and then selection, because it is moved into the engine at
// the end and cannot be changed through doc afterwards. Call it once on a new harness: the tests
// read their document back as documents[0].
void prepare(Harness& h, Start setup) {
  if (setup == Start::NoDocument) return;
  Document doc = Document::with_background(
      "Doc", 64, 48, ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // The returned value is dropped, yet the tests rely on the inserted layer being the active one:
  // the 20 by 14 expected for Painted comes from this layer, not from the 64 by 48 background.
  if (setup == Start::Painted || setup == Start::Selected)
    (void)doc.insert_above(std::nullopt,
                           Layer("Paint", LayerContent::raster(painted(Rect{10, 6, 30, 20}))));
  if (setup == Start::Group)
    (void)doc.insert_above(std::nullopt, Layer("Group", LayerContent::group()));
  if (setup == Start::Selected) {
    // A selection is a single-channel mask without alpha, hence one value in the fill below, where
    // 1.0 means fully selected.
    Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    mask.fill_rect(Rect{4, 3, 12, 9}, std::vector<float>{1.0f});
    doc.selection = std::move(mask);
  }
  (void)h.app.engine.add_document(std::move(doc), std::nullopt);
  // The document was added to the engine directly, so the UI's views are brought into line here,
  // before an id is invoked against them.
  h.app.sync_views();
}

// Returns null when no open dialog has this id, which is also how a test sees that confirming
// closed it. The pointer leads into the live dialog list, so look the form up again after a frame
// or a call instead of keeping it.
const json::Object* form_of(const Harness& h, std::uint64_t id) {
  const auto& list = h.app.ui_state.dialogs;
  const auto it = std::ranges::find(list, id, &corvanthel_ui::Dialog::id);
  return it == list.end() ? nullptr : &it->fields;
}

// Stands in for the user editing a field. Casting const away is legal because h itself is not
// const here. The dialog must be open, since the lookup result is dereferenced unchecked.
json::Object& form_mut(Harness& h, std::uint64_t id) {
  return const_cast<json::Object&>(*form_of(h, id));
}

// An answer has two levels: an empty optional means the id was not handled, and a filled one holds
// either a result or an error. Both must be good before the id is read. EXPECT is used because
// gtest's ASSERT macros need a function returning void; on failure the caller gets 0.
std::uint64_t dialog_id(const std::optional<prefs_ui::DialogResult>& answer) {
  EXPECT_TRUE(answer && *answer);
  if (!answer || !*answer) return 0;
  return (**answer).find("dialog")->as_uint();
}

TEST(PrefsMenuCommands, TheEditMenuIdsOpenTheirPreparedDialogs) {
  struct Case {
    std::string_view id;
    Start start;
    // Parsed as JSON. Both "null" and "{}" ask for the dialog, while an object with entries leaves
    // the id unhandled even in a state where the dialog would open.
    std::string_view params;
    // none: not handled; an error text starts with "!"; otherwise the entries the opened
    // dialog's values hold, as JSON ("__command" among them).
    std::optional<std::string_view> expected;
    // Keys the opened dialog must not hold.
    std::vector<std::string_view> absent = {};
  };
  // For the scale command the expected width and height show which region was measured: 64 by 48
  // for the whole background, 0 by 0 for an empty group, 20 by 14 for the paint, and 8 by 6 once a
  // selection exists. Without a document, scale is not handled at all, whereas fill answers with
  // an error.
  const Case cases[] = {
      {"edit.colorSettings", Start::NoDocument, "null",
       R"({"__command": "edit.colorSettings", "workingRgb": "srgb", "policyRgb": "preserve",
           "askOnMismatch": true, "reset": false})"},
      {"edit.colorSettings", Start::NoDocument, R"({"workingRgb": "srgb"})", std::nullopt},
      {"edit.contentAwareFill", Start::NoDocument, "null",
       "!Content-Aware Fill needs a selection on a pixel layer"},
      {"edit.contentAwareFill", Start::Painted, "null",
       "!Content-Aware Fill needs a selection on a pixel layer"},
      {"edit.contentAwareFill", Start::Selected, "{}",
       R"({"__command": "edit.contentAwareFill", "__preview": true, "sampling": "auto",
           "output": "current", "__skip": ["margin", "seed", "channel"]})",
       {"margin", "seed", "channel"}},
      {"edit.contentAwareFill", Start::Selected, R"({"sampling": "auto"})", std::nullopt},
      {"edit.contentAwareScale", Start::NoDocument, "null", std::nullopt},
      {"edit.contentAwareScale", Start::Background, "null",
       R"({"__command": "edit.contentAwareScale", "width": 64, "height": 48, "__preview": true})",
       {"scaleX", "scaleY"}},
      {"edit.contentAwareScale", Start::Group, "null", R"({"width": 0, "height": 0})",
       {"scaleX", "scaleY"}},
      {"edit.contentAwareScale", Start::Painted, "null",
       R"({"width": 20, "height": 14, "protect": "none", "__skip": ["scaleX", "scaleY"]})",
       {"scaleX", "scaleY"}},
      {"edit.contentAwareScale", Start::Selected, "null", R"({"width": 8, "height": 6})"},
      {"edit.fade", Start::NoDocument, "null", "!Fade is not available right now"},
      {"edit.fade", Start::Selected, "null", "!Fade is not available right now"},
      {"edit.autoAlignLayers", Start::Painted, "null",
       "!Auto-Align Layers is not available right now"},
      {"edit.autoBlendLayers", Start::NoDocument, "null",
       "!Auto-Blend Layers is not available right now"},
      {"edit.defineBrushPreset", Start::Painted, "null",
       "!Define Brush Preset is not available right now"},
      {"edit.defineBrushPreset", Start::Selected, "null",
       R"({"__command": "edit.defineBrushPreset", "__skip": ["reference", "path"]})",
       {"reference", "path"}},
      {"edit.defineCustomShape", Start::Selected, "null",
       "!Define Custom Shape is not available right now"},
      {"edit.findAndReplaceText", Start::Painted, "null",
       "!Find and Replace Text is not available right now"},
      {"edit.fade", Start::NoDocument, R"({"opacity": 50})", std::nullopt},
      {"edit.purge.all", Start::NoDocument, "null", std::nullopt},
      {"edit.assignProfile", Start::Selected, "null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    // Each case gets its own harness, so no dialog or document carries over from the case before.
    Harness h;
    prepare(h, c.start);
    // Unhandled and refused ids must leave this count alone; an opened dialog must raise it by
    // exactly one.
    const std::size_t before = h.app.ui_state.dialogs.size();
    const auto answer = prefs_ui::invoke(h.app, c.id, parse(c.params));
    // ASSERT rather than EXPECT, because the code below dereferences c.expected whenever there is
    // an answer.
    ASSERT_EQ(answer.has_value(), c.expected.has_value());
    if (!answer) {
      EXPECT_EQ(h.app.ui_state.dialogs.size(), before);
      continue;
    }
    // No JSON object starts with "!", so the marker cannot be confused with expected entries.
    // substr(1) strips it before the texts are compared.
    if (c.expected->starts_with('!')) {
      ASSERT_FALSE(*answer);
      EXPECT_EQ(answer->error(), c.expected->substr(1));
      EXPECT_EQ(h.app.ui_state.dialogs.size(), before);
      continue;
    }
    const std::uint64_t id = dialog_id(answer);
    ASSERT_EQ(h.app.ui_state.dialogs.size(), before + 1);
    // The form's body runs as it would on screen: the removed fields stay out.
    h.frame();
    h.frame();
    const json::Object* form = form_of(h, id);
    ASSERT_NE(form, nullptr);
    const json::Value expected = parse(*c.expected);
    // This is a subset check: entries the form holds beyond the expected ones pass unnoticed. Keys
    // that must be missing have to be listed in absent.
    for (const auto& [key, value] : expected.as_object()) {
      const json::Value* held = form->find(key);
      ASSERT_NE(held, nullptr) << key;
      EXPECT_EQ(*held, value) << key;
    }
    for (const std::string_view key : c.absent) EXPECT_EQ(form->find(key), nullptr) << key;
  }
}

TEST(PrefsMenuCommands, ColorSettingsOpensWithTheSettingsInForce) {
  Harness h;
  // The values are moved off those the other tests here see, such as "srgb" and a gamma of 1.45,
  // so a dialog filled with fixed defaults would fail.
  ASSERT_TRUE(h.app.run("edit.colorSettings",
                        parse(R"({"workingRgb": "display-p3", "policyGray": "off",
                                  "blendTextGamma": 1.8, "dither": false})")));
  // Cleared so that a true value further down can only come from invoking the id.
  h.app.monitor.reread_now = false;
  const std::uint64_t id = dialog_id(prefs_ui::invoke(h.app, "edit.colorSettings", json::Value()));
  // The displays are read again at the next poll.
  EXPECT_TRUE(h.app.monitor.reread_now);
  const json::Object& form = *form_of(h, id);
  EXPECT_EQ(*form.find("workingRgb"), json::Value("display-p3"));
  EXPECT_EQ(*form.find("policyGray"), json::Value("off"));
  EXPECT_EQ(*form.find("dither"), json::Value(false));
  // Compared with a tolerance because 1.8 has no exact binary form: stored as a float it is off by
  // about 5e-8, well inside 1e-6.
  EXPECT_NEAR(form.find("blendTextGamma")->as_float(), 1.8, 1e-6);
  EXPECT_EQ(*form.find("__label"), json::Value("Color Settings\u2026"));
  const json::Value* note = form.find("__note");
  ASSERT_TRUE(note != nullptr && note->is_string());
  EXPECT_TRUE(note->as_string().starts_with("Monitor profile in use")) << note->as_string();
  // Only the command's own fields are filled: nothing of the settings is added beside them.
  const json::Value view = h.app.engine.prefs_view();
  // Entries starting with "__" belong to the dialog itself and are skipped. "reset" is the one
  // command field accepted without a setting of the same name.
  for (const auto& [key, value] : form) {
    if (key.starts_with("__")) continue;
    EXPECT_TRUE(key == "reset" || view.find("colorSettings")->find(key) != nullptr) << key;
  }
}

TEST(PrefsMenuCommands, ConfirmedColorSettingsChangeTheSessionAndAreWrittenToThePreferences) {
  // Declared before the harness because the write callback holds a reference to it: locals are
  // destroyed in reverse order, so it outlives h.
  std::optional<std::string> file;
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  services.prefs_write = [&file](std::string_view text)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    file = std::string(text);
    return {};
  };
  Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), std::move(services));
  for (int i = 0; i < 4; ++i) h.frame();
  // Discards anything written during the first frames, so a value found later was written after
  // this point.
  file.reset();
  const std::uint64_t id = dialog_id(prefs_ui::invoke(h.app, "edit.colorSettings", json::Value()));
  h.frame();
  form_mut(h, id).insert_or_assign("workingRgb", "display-p3");
  form_mut(h, id).insert_or_assign("policyRgb", "convert");
  h.frame();
  // Confirms through the same call route a client uses, not by running the command directly, so
  // the form's entries have to make their own way into the command.
  const json::Value reply = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
  EXPECT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  EXPECT_EQ(form_of(h, id), nullptr);
  EXPECT_EQ(h.app.engine.color.settings.working_rgb, "display-p3");
  EXPECT_EQ(h.app.engine.prefs_view().find("colorSettings")->find("policyRgb")->as_string(),
            "convert");
  // The unchanged settings keep their values (the form sent them as they were).
  EXPECT_TRUE(h.app.engine.color.settings.ask_on_mismatch);
  EXPECT_FLOAT_EQ(h.app.engine.color.settings.blend_text_gamma, 1.45f);
  EXPECT_EQ(h.app.engine.color.settings.intent, "relative");
  // The write is looked for after a few more frames, not straight after the confirmation.
  for (int i = 0; i < 3; ++i) h.frame();
  ASSERT_TRUE(file.has_value());
  const json::Value written = parse(*file);
  const json::Value* colors = written.find("colorSettings");
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(*colors->find("workingRgb"), json::Value("display-p3"));
  EXPECT_EQ(*colors->find("policyRgb"), json::Value("convert"));
}

// The last command the session ran, with its parameters.
const std::pair<std::string, json::Value>& last_run(const Harness& h) {
  // Needs at least one command in the journal. The result refers to the journal's own entry, so
  // read it before running anything else.
  return h.app.engine.journal.back();
}

// The table test shows the removed fields missing from the form; this one follows them through
// confirmation into the parameters that actually ran.
TEST(PrefsMenuCommands, ConfirmedContentAwareFillSendsNoRemovedField) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  prepare(h, Start::Selected);
  const std::uint64_t id =
      dialog_id(prefs_ui::invoke(h.app, "edit.contentAwareFill", json::Value()));
  for (int i = 0; i < 3; ++i) h.frame();
  form_mut(h, id).insert_or_assign("colorAdaptation", "high");
  h.frame();
  // Copied before confirming, so the comparison below proves the document itself changed and not
  // merely that the reply was ok.
  const std::uint64_t revision = h.app.engine.documents[0].revision;
  const json::Value reply = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
  ASSERT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  EXPECT_GT(h.app.engine.documents[0].revision, revision);
  const auto& [command, params] = last_run(h);
  EXPECT_EQ(command, "edit.contentAwareFill");
  EXPECT_EQ(*params.find("colorAdaptation"), json::Value("high"));
  for (const std::string_view key : {"margin", "seed", "channel"})
    EXPECT_EQ(params.find(key), nullptr) << key;
}

TEST(PrefsMenuCommands, ConfirmedContentAwareScaleScalesTheSelectedRegionToTheGivenSize) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  prepare(h, Start::Painted);
  const std::uint64_t id =
      dialog_id(prefs_ui::invoke(h.app, "edit.contentAwareScale", json::Value()));
  for (int i = 0; i < 2; ++i) h.frame();
  // Only the width is edited, from 20 to 12. The height keeps its prepared 14, so the final bounds
  // check both an edited and an untouched field.
  form_mut(h, id).insert_or_assign("width", 12);
  h.frame();
  const json::Value reply = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
  ASSERT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  const auto& [command, params] = last_run(h);
  EXPECT_EQ(command, "edit.contentAwareScale");
  EXPECT_EQ(params.find("scaleX"), nullptr);
  EXPECT_EQ(params.find("scaleY"), nullptr);
  const corvanthel_engine::DocState& state = h.app.engine.documents[0];
  const Layer* layer = state.doc->layer(*state.active_layer());
  ASSERT_NE(layer, nullptr);
  // With no selection, the scaled region is the layer's painted area, so its content bounds give
  // the new size directly.
  const Rect bounds = layer->content.pixels()->content_bounds();
  EXPECT_EQ(bounds.x1 - bounds.x0, 12);
  EXPECT_EQ(bounds.y1 - bounds.y0, 14);
}

TEST(PrefsMenuCommands, ConfirmedDefineBrushPresetAddsTheNamedPreset) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // The selection is required: the same id is refused for the merely painted layer.
  prepare(h, Start::Selected);
  const std::uint64_t id =
      dialog_id(prefs_ui::invoke(h.app, "edit.defineBrushPreset", json::Value()));
  h.frame();
  form_mut(h, id).insert_or_assign("name", "Corner Tip");
  h.frame();
  const json::Value reply = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
  ASSERT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  const std::vector<std::string> names = prefs_ui::preset_names(h.app, "brushes");
  EXPECT_NE(std::ranges::find(names, "Corner Tip"), names.end());
}

// Goes through the call interface instead of prefs_ui::invoke, to show that the prepared dialogs
// and the refusals are reached from there too. No document is added, which is why the fill is
// refused at the end.
TEST(PrefsMenuCommands, MenuAndAutomationReachThePreparedDialogs) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // Through the control server's menu invocation, the dialog is the answer.
  const json::Value opened =
      h.call("ui.menu.invoke", parse(R"({"id": "edit.colorSettings"})"));
  ASSERT_NE(opened.find("result"), nullptr) << json::write_compact(opened);
  // The dialog's id sits one level deeper here than in a direct answer, inside "result".
  const std::uint64_t id = opened.find("result")->find("dialog")->as_uint();
  ASSERT_NE(form_of(h, id), nullptr);
  EXPECT_NE(form_of(h, id)->find("__note"), nullptr);
  // A refusal reaches the client as the error text.
  EXPECT_EQ(h.call("ui.menu.invoke", parse(R"({"id": "edit.fade"})")),
            app_fixture::error("Fade is not available right now"));
  EXPECT_EQ(h.call("ui.menu.invoke", parse(R"({"id": "edit.contentAwareFill"})")),
            app_fixture::error("Content-Aware Fill needs a selection on a pixel layer"));
}

}  // namespace
}  // namespace prefs_menu_test
