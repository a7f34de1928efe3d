// The colour adjustment editors and the Gradient Map editor on the null backend, driven by
// scripted pointer and keys: Color Balance's tones, Black & White's Default and Tint swatch,
// Photo Filter's preset recognised by bytes, Channel Mixer's output channels and total, and the
// gradient stops (reading, writing, sampling, adding, removing, typed positions).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "widget_fixture.hpp"

namespace colour_editor_tests {

namespace ae = corvanthel_ui::adjust_editors;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using app_fixture::parse;

// A mesh drawn in a frame: the box of its vertices and the colours of its first two vertices.
struct MeshSeen {
  uik::Rect box;
  uik::Color32 first, second;
  std::size_t vertices = 0;
};

void walk_shapes(const uik::Shape& s, const std::function<void(const uik::Shape&)>& f) {
  if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
    for (const auto& c : *list) walk_shapes(c, f);
    return;
  }
  f(s);
}

std::vector<MeshSeen> meshes_of(const uik::FullOutput& out) {
  std::vector<MeshSeen> found;
  for (const auto& c : out.shapes)
    walk_shapes(c.shape, [&](const uik::Shape& s) {
      const auto* m = std::get_if<uik::shape::MeshShape>(&s.v);
      if (m == nullptr || m->mesh->vertices.size() < 2) return;
      const auto& v = m->mesh->vertices;
      uik::Rect box{v.front().pos, v.front().pos};
      for (const auto& p : v) box = box.union_with({p.pos, p.pos});
      found.push_back({box, v[0].color, v[1].color, v.size()});
    });
  return found;
}

std::vector<uik::Rect> rects_of(const uik::FullOutput& out) {
  std::vector<uik::Rect> found;
  for (const auto& c : out.shapes)
    walk_shapes(c.shape, [&](const uik::Shape& s) {
      if (const auto* r = std::get_if<uik::shape::RectShape>(&s.v)) found.push_back(r->rect);
    });
  return found;
}

// One editor drawn every frame over `params`, with the flags of every frame ORed together.
struct EditorRig {
  widget_fixture::Backend backend;
  std::string kind;
  json::Value params;
  ae::EditorContext context;
  ae::Edit seen;

  EditorRig(std::string k, std::string_view given) : kind(std::move(k)), params(parse(given)) {
    backend.resize({400.0f, 2600.0f});  // room for long lists and 64 stop rows
    context.id = uik::Id::from("colour-editor-test").with(kind);
  }
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        uik::Rect::from_min_size({0, 0}, {340, 2600}),
        [this](uik::Ui& ui) { seen |= ae::editor(ui, kind, params, context); });
  }
  const uik::FullOutput& frame() { return backend.frame(draw()); }
  const json::Object& object() const { return params.as_object(); }
  std::vector<std::pair<std::string, uik::Vec2>> texts() { return widget_fixture::texts(frame()); }
  std::optional<uik::Vec2> text_at(std::string_view text) {
    for (const auto& [t, pos] : texts())
      if (t == text) return pos;
    return std::nullopt;
  }
  bool shows(std::string_view text) { return text_at(text).has_value(); }
  // Clicks the control whose label is `text` (a check box, a radio button, a button).
  void click_text(std::string_view text) {
    const auto at = text_at(text);
    ASSERT_TRUE(at) << text;
    backend.click(*at + uik::Vec2{2.0f, 5.0f}, draw());
    (void)frame();
  }
  // Clicks the two-colour slider track from `from` to `to` at `fraction` of its length.
  void click_track(uik::Color32 from, uik::Color32 to, float fraction) {
    std::optional<uik::Rect> track;
    for (const MeshSeen& m : meshes_of(frame()))
      if (m.vertices == 4 && m.first == from && m.second == to && m.box.height() < 8.0f)
        track = m.box;
    ASSERT_TRUE(track);
    backend.click({track->min.x + track->width() * fraction, track->center().y}, draw());
    (void)frame();
  }
  // The colour swatch on the row of the label `text`: the 2:1 rectangle right of it.
  std::optional<uik::Rect> swatch_right_of(std::string_view text) {
    const auto at = text_at(text);
    if (!at) return std::nullopt;
    for (const uik::Rect& r : rects_of(backend.last_output()))
      if (std::abs(r.width() - 2.0f * r.height()) < 0.5f && r.height() > 12.0f && r.min.x > at->x &&
          r.min.y - 8.0f < at->y && at->y < r.max.y)
        return r;
    return std::nullopt;
  }
  // The colour picker's saturation and value square (a 7 x 7 grid of vertices, 120 high), when
  // its popup is open.
  std::optional<uik::Rect> picker() {
    for (const MeshSeen& m : meshes_of(frame()))
      if (m.vertices == 49 && std::abs(m.box.height() - 120.0f) < 0.5f) return m.box;
    return std::nullopt;
  }
  // Clicks the swatch right of `label`; when its picker opens, picks its top left (white).
  bool pick_white(std::string_view label) {
    const auto swatch = swatch_right_of(label);
    if (!swatch) return false;
    backend.click(swatch->center(), draw());
    const auto square = picker();
    if (!square) return false;
    backend.click(square->min, draw());
    (void)frame();
    return true;
  }
  void escape() {
    backend.key(uik::Key::Escape);
    (void)frame();
  }
  // Picks the entry `entry` of the drop-down showing `shown`.
  void choose(std::string_view shown, std::string_view entry) {
    click_text(shown);
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == entry) at = pos;  // the list's entry is drawn after the shown value
    ASSERT_TRUE(at) << entry;
    backend.click(*at + uik::Vec2{4.0f, 5.0f}, draw());
    (void)frame();
  }
  // Types `typed` into the value field that shows `shown`.
  void type_into(std::string_view shown, std::string_view typed) {
    const auto at = text_at(shown);
    ASSERT_TRUE(at) << shown;
    backend.click(*at + uik::Vec2{2.0f, 6.0f}, draw());
    backend.key(uik::Key::A, {.ctrl = true, .command = true});
    backend.text(std::string(typed));
    (void)frame();
    backend.key(uik::Key::Enter);
    (void)frame();
    (void)frame();
  }
};

TEST(ColourEditors, ColorBalanceWritesTheChosenToneAlone) {
  const uik::Color32 cyan = uik::Color32::from_rgb(0, 190, 210);
  const uik::Color32 red = uik::Color32::from_rgb(225, 40, 40);
  const uik::Color32 magenta = uik::Color32::from_rgb(210, 40, 190);
  const uik::Color32 green = uik::Color32::from_rgb(40, 190, 60);
  struct Case {
    const char* given;
    const char* tone;  // English label of the radio clicked first; none keeps Midtones
    uik::Color32 from, to;
    float fraction;
    const char* expected;
  };
  const Case cases[] = {
      // A list of two numbers shows 0 for the third and is written back with three.
      {R"({"shadows":[5,6,7],"midtones":[1,2]})", nullptr, cyan, red, 1.0f,
       R"({"shadows":[5,6,7],"midtones":[100.0,2.0,0.0]})"},
      {R"({"shadows":[5,6,7],"midtones":[1,2,3],"highlights":"x"})", "Shadows", magenta, green,
       0.0f, R"({"shadows":[5.0,-100.0,7.0],"midtones":[1,2,3],"highlights":"x"})"},
      {R"({})", "Highlights", cyan, red, 0.5f, R"({"highlights":[0.0,0.0,0.0]})"},
  };
  for (const Case& c : cases) {
    EditorRig rig("colorBalance", c.given);
    if (c.tone != nullptr) rig.click_text(c.tone);
    EXPECT_EQ(rig.params, parse(c.given)) << c.given;  // choosing a tone writes nothing
    rig.seen = {};
    rig.click_track(c.from, c.to, c.fraction);
    if (c.fraction == 0.5f) {
      // The middle of the track is the value 0 already shown: nothing moves.
      EXPECT_FALSE(rig.seen.changed) << c.given;
      continue;
    }
    EXPECT_EQ(rig.params, parse(c.expected)) << c.given;
    EXPECT_EQ(rig.seen, (ae::Edit{true, true})) << c.given;
  }
  EditorRig box("colorBalance", R"({"midtones":[1,2,3]})");
  box.click_text("Preserve Luminosity");
  EXPECT_EQ(box.params, parse(R"({"midtones":[1,2,3],"preserveLuminosity":false})"));
  EXPECT_EQ(box.seen, (ae::Edit{true, true}));
}

TEST(ColourEditors, BlackWhiteDefaultAndTint) {
  // Default resets the six ranges and leaves the tint alone.
  EditorRig reset("blackWhite",
                  R"({"reds":-10,"yellows":300,"blues":"x","tint":true,"tintColor":"#102030"})");
  reset.click_text("Default");
  EXPECT_EQ(reset.params, parse(R"({"reds":40.0,"yellows":60.0,"greens":40.0,"cyans":60.0,
      "blues":20.0,"magentas":80.0,"tint":true,"tintColor":"#102030"})"));
  EXPECT_EQ(reset.seen, (ae::Edit{true, true}));
  struct Case {
    const char* given;
    bool tick_first;  // click the Tint box before the swatch
    bool picker_opens;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"tintColor":"#102030"})", false, false, R"({"tintColor":"#102030"})"},
      {R"({"tint":"yes"})", false, false, R"({"tint":"yes"})"},
      {R"({"tint":true})", false, true, R"({"tint":true,"tintColor":"#ffffff"})"},
      {R"({"tintColor":"#102030"})", true, true, R"({"tint":true,"tintColor":"#ffffff"})"},
  };
  for (const Case& c : cases) {
    EditorRig rig("blackWhite", c.given);
    if (c.tick_first) rig.click_text("Tint");
    EXPECT_EQ(rig.pick_white("Tint"), c.picker_opens) << c.given;
    EXPECT_EQ(rig.params, parse(c.expected)) << c.given;
  }
  // A range dragged to the track's right end stores the range's top, whole.
  EditorRig range("blackWhite", "{}");
  range.click_track(uik::Color32::from_rgb(0, 0, 0), uik::Color32::from_rgb(50, 200, 70), 1.0f);
  EXPECT_EQ(range.params, parse(R"({"greens":300.0})"));
}

TEST(ColourEditors, PhotoFilterRecognisesPresetsByBytes) {
  struct Case {
    const char* given;
    std::optional<std::string_view> preset;  // the id matched
    const char* shown;                       // the drop-down's current entry
    bool custom;                             // the "Color:" choice is selected
  };
  const Case cases[] = {
      {R"({"color":"#1dcbea"})", "cyan", "Cyan", false},
      {R"({"color":"#1dcbeb"})", std::nullopt, "Custom", true},
      {R"({"color":[0.9255,0.5412,0]})", "warming85", "Warming Filter (85)", false},
      {R"({"color":"#ffd500"})", "deepYellow", "Deep Yellow", false},
      {R"({"color":"nonsense"})", "warming85", "Warming Filter (85)", false},
      {R"({})", "warming85", "Warming Filter (85)", false},
  };
  for (const Case& c : cases) {
    const json::Value given = parse(c.given);
    const auto matched = ae::matched_photo_filter(
        ae::rgb_of(given.as_object(), "color", {236 / 255.0f, 138 / 255.0f, 0}));
    EXPECT_EQ(matched ? std::optional(ae::photo_filter_presets()[*matched].id) : std::nullopt,
              c.preset)
        << c.given;
    EditorRig rig("photoFilter", c.given);
    EXPECT_TRUE(rig.shows(c.shown)) << c.given;
    // The swatch works only while "Color:" is chosen; a pick never writes "filter".
    EXPECT_EQ(rig.pick_white("Color:"), c.custom) << c.given;
    if (c.custom)
      EXPECT_EQ(rig.params, parse(R"({"color":"#ffffff"})")) << c.given;
    else
      EXPECT_EQ(rig.params, given) << c.given;
    // With "Filter:" chosen the list opens; "Custom" heads it only when no preset matched.
    EditorRig list("photoFilter", c.given);
    list.click_text("Filter:");
    list.click_text(c.shown);
    const auto open = list.texts();
    EXPECT_TRUE(list.shows("Cooling Filter (80)")) << c.given;
    const auto customs =
        std::count_if(open.begin(), open.end(), [](const auto& t) { return t.first == "Custom"; });
    EXPECT_EQ(customs, c.custom ? 2 : 0) << c.given;  // the shown value and the first entry
  }
}

TEST(ColourEditors, PhotoFilterChoicesBetweenPresetAndColour) {
  // A preset chosen from the list writes its colour and never "filter".
  EditorRig pick("photoFilter", R"({"color":"#1dcbeb","density":40})");
  pick.click_text("Filter:");
  pick.choose("Custom", "Green");
  EXPECT_EQ(pick.params, parse(R"({"color":"#19c919","density":40})"));
  EXPECT_EQ(pick.seen, (ae::Edit{true, true}));
  EXPECT_TRUE(pick.shows("Green"));
  EXPECT_FALSE(pick.shows("Custom"));
  // "Color:" chosen over a preset colour: the swatch works, and a pick equal to a preset keeps
  // the colour choice (the custom choice is remembered, not recomputed).
  EditorRig colour("photoFilter", R"({"color":"#ec8a00"})");
  EXPECT_FALSE(colour.pick_white("Color:"));
  colour.escape();
  colour.click_text("Color:");
  ASSERT_TRUE(colour.pick_white("Color:"));
  EXPECT_EQ(colour.params, parse(R"({"color":"#ffffff"})"));
  colour.escape();
  colour.params = parse(R"({"color":"#ff0000"})");  // equal to "Deep Red"
  EXPECT_TRUE(colour.shows("Deep Red"));
  EXPECT_TRUE(colour.pick_white("Color:"));
}

TEST(ColourEditors, ChannelMixerOutputsAndTotal) {
  struct Case {
    const char* given;
    const char* total;
    bool warning;
  };
  const Case cases[] = {
      {R"({"red":[100,10,0,0]})", "+110%", true},
      {R"({"red":[100,0,0,50]})", "+100%", false},
      {R"({"red":[-20,0,0,0]})", "-20%", false},
      {R"({"red":"x"})", "+100%", false},
      {R"({"monochrome":true,"gray":[40,40,20]})", "+100%", false},
      {R"({"monochrome":true})", "+100%", false},
  };
  for (const Case& c : cases) {
    EditorRig rig("channelMixer", c.given);
    std::optional<uik::Color32> color;
    for (const auto& out : {rig.frame()})
      for (const auto& shape : out.shapes)
        walk_shapes(shape.shape, [&](const uik::Shape& s) {
          if (const auto* t = std::get_if<uik::shape::TextShape>(&s.v);
              t != nullptr && t->galley->text == c.total)
            color = t->override_color.value_or(t->galley->color);
        });
    ASSERT_TRUE(color) << c.given;
    const corvanthel_ui::Tokens tokens =
        corvanthel_ui::Tokens::for_kind(corvanthel_ui::ThemeKind::Ondrel);
    EXPECT_EQ(*color, c.warning ? tokens.warning : tokens.text) << c.given;
  }
  // Monochrome on writes the grey defaults and offers Gray alone; off removes "gray" only.
  EditorRig rig("channelMixer", R"({"red":[90,5,5,0],"green":[0,80,0,0]})");
  rig.click_text("Monochrome");
  EXPECT_EQ(rig.params, parse(R"({"red":[90,5,5,0],"green":[0,80,0,0],"monochrome":true,
      "gray":[40.0,40.0,20.0,0.0]})"));
  EXPECT_TRUE(rig.shows("Gray"));
  rig.click_track(uik::Color32::from_rgb(0, 0, 0), uik::Color32::from_rgb(60, 100, 235), 1.0f);
  EXPECT_EQ(*rig.object().find("gray"), parse("[40.0,40.0,200.0,0.0]"));
  rig.click_text("Monochrome");
  EXPECT_EQ(rig.params, parse(R"({"red":[90,5,5,0],"green":[0,80,0,0],"monochrome":false})"));
  EXPECT_TRUE(rig.shows("Red"));
  // The output channel picked is the one written; the others stay as they were.
  rig.choose("Red", "Green");
  rig.click_track(uik::Color32::from_rgb(0, 0, 0), uik::Color32::from_rgb(225, 50, 50), 0.0f);
  EXPECT_EQ(*rig.object().find("green"), parse("[-200.0,80.0,0.0,0.0]"));
  EXPECT_EQ(*rig.object().find("red"), parse("[90,5,5,0]"));
}

TEST(ColourEditors, GradientStopsReadWriteAndSample) {
  struct Read {
    const char* given;
    std::vector<ae::Stop> stops;
  };
  const Read reads[] = {
      {R"({"stops":[[1.7,"#ff0000"],[0.5,[0,0,1]],["x",1],[0.2],[-1,7]]})",
       {{1.0f, {1, 0, 0}}, {0.5f, {0, 0, 1}}, {0.0f, {0, 0, 0}}}},
      {R"({"stops":"x"})", {}},
      {"{}", {}},
  };
  for (const Read& r : reads)
    EXPECT_EQ(ae::read_stops(parse(r.given).as_object()), r.stops) << r.given;
  // Written sorted (equal positions in their order), to thousandths, as colour text.
  json::Object params;
  const ae::Stop stops[] = {{0.3333f, {1, 0, 0}}, {0.1f, {0, 1, 0}}, {0.3333f, {0, 0, 1}}};
  ae::write_stops(params, stops);
  EXPECT_EQ(json::Value(params),
            parse(R"({"stops":[[0.1,"#00ff00"],[0.333,"#ff0000"],[0.333,"#0000ff"]]})"));
  // Sampling: ends beyond the outer stops, mixes between, and a hard edge at a shared position.
  const ae::Stop edge[] = {
      {0.0f, {0, 0, 0}}, {0.5f, {1, 0, 0}}, {0.5f, {0, 0, 1}}, {1.0f, {1, 1, 1}}};
  struct Sample {
    float t;
    ae::Rgb rgb;
  };
  for (const Sample& s :
       {Sample{-1.0f, {0, 0, 0}}, Sample{0.25f, {0.5f, 0, 0}}, Sample{0.5f, {1, 0, 0}},
        Sample{0.75f, {0.5f, 0.5f, 1}}, Sample{2.0f, {1, 1, 1}}}) {
    const ae::Rgb got = ae::sample_stops(edge, s.t);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], s.rgb[i], 1e-6) << s.t;
  }
  EXPECT_EQ(ae::sample_stops({}, 0.3f), (ae::Rgb{0.3f, 0.3f, 0.3f}));
}

TEST(ColourEditors, GradientMapAddsAndRemovesStops) {
  struct Case {
    const char* given;
    const char* expected;  // after one click on "Add Stop"
  };
  const Case cases[] = {
      // The middle of the widest gap, 0.25..1, coloured as the gradient is there.
      {R"({"stops":[[0,"#000000"],[0.25,"#ffffff"],[1,"#000000"]]})",
       R"({"stops":[[0.0,"#000000"],[0.25,"#ffffff"],[0.625,"#808080"],[1.0,"#000000"]]})"},
      // Equal gaps: the later one.
      {R"({"stops":[[0,"#000000"],[0.5,"#ff0000"],[1,"#0000ff"]]})",
       R"({"stops":[[0.0,"#000000"],[0.5,"#ff0000"],[0.75,"#800080"],[1.0,"#0000ff"]]})"},
      // One usable stop: the default black to white, then three stops.
      {R"({"stops":[[0.3,"#ff0000"],["x",1]],"dither":true})",
       R"({"stops":[[0.0,"#000000"],[0.5,"#808080"],[1.0,"#ffffff"]],"dither":true})"},
  };
  for (const Case& c : cases) {
    EditorRig rig("gradientMap", c.given);
    rig.click_text("Add Stop");
    EXPECT_EQ(rig.params, parse(c.expected)) << c.given;
    EXPECT_EQ(rig.seen, (ae::Edit{true, true})) << c.given;
  }
  // Sixty-four stops: no "Add Stop".
  json::Array many;
  for (int i = 0; i < 64; ++i) many.push_back(parse(fmt::format("[{}, \"#000000\"]", i / 63.0)));
  EditorRig full("gradientMap", "{}");
  full.params = json::Value(json::Object{{"stops", json::Value(many)}});
  EXPECT_FALSE(full.shows("Add Stop"));
  EXPECT_TRUE(full.shows("Reverse"));
  // The "x" of a row removes its stop while three or more remain; with two it does nothing.
  // The button stands right of the row's 70-wide position field, one item space away.
  EditorRig three("gradientMap", R"({"stops":[[0,"#000000"],[0.4,"#ff0000"],[1,"#ffffff"]]})");
  const float gap = three.backend.ctx().style().spacing.item_spacing.x;
  const auto xs = [&] {
    std::vector<uik::Vec2> found;
    for (const uik::Rect& r : rects_of(three.frame()))
      if (std::abs(r.width() - 70.0f) < 0.01f && std::abs(r.height() - 24.0f) < 0.01f)
        found.push_back({r.max.x + gap + 10.0f, r.center().y});
    return found;
  };
  ASSERT_EQ(xs().size(), 3u);
  three.backend.click(xs()[1], three.draw());
  EXPECT_EQ(three.params, parse(R"({"stops":[[0.0,"#000000"],[1.0,"#ffffff"]]})"));
  ASSERT_EQ(xs().size(), 2u);
  three.seen = {};
  three.backend.click(xs()[0], three.draw());
  EXPECT_EQ(three.params, parse(R"({"stops":[[0.0,"#000000"],[1.0,"#ffffff"]]})"));
  EXPECT_FALSE(three.seen.changed);
  // A typed position goes to thousandths; the row moves to its sorted place.
  EditorRig typed("gradientMap", R"({"stops":[[0,"#000000"],[0.5,[1,0,0]],[1,"#ffffff"]]})");
  typed.type_into("50", "33.33");
  EXPECT_EQ(typed.params,
            parse(R"({"stops":[[0.0,"#000000"],[0.333,"#ff0000"],[1.0,"#ffffff"]]})"));
}

TEST(ColourEditors, GradientMapPresetsAndReverse) {
  EditorRig rig("gradientMap", R"({"reverse":false})");
  rig.context.foreground = {1, 0, 0};
  rig.context.background = {0, 0, 1};
  rig.choose("Custom", "Foreground to Background");
  EXPECT_EQ(rig.params, parse(R"({"reverse":false,"stops":[[0.0,"#ff0000"],[1.0,"#0000ff"]]})"));
  EXPECT_TRUE(rig.shows("Custom"));  // the drop-down never names a preset
  // The bar's first segment starts at the first stop's colour, or the last one's reversed.
  const auto first_segment = [&] {
    std::optional<uik::Color32> c;
    float left = 1e9f;
    for (const MeshSeen& m : meshes_of(rig.frame()))
      if (m.vertices == 4 && std::abs(m.box.height() - 22.0f) < 0.5f && m.box.min.x < left) {
        left = m.box.min.x;
        c = m.first;
      }
    return c;
  };
  EXPECT_EQ(first_segment(), uik::Color32::from_rgb(255, 0, 0));
  rig.click_text("Reverse");
  EXPECT_EQ(*rig.object().find("reverse"), json::Value(true));
  EXPECT_EQ(first_segment(), uik::Color32::from_rgb(0, 0, 255));
  EXPECT_EQ(*rig.object().find("stops"), parse(R"([[0.0,"#ff0000"],[1.0,"#0000ff"]])"));
}

}  // namespace colour_editor_tests
