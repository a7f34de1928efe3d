// The layer part of the Properties panel: the transform parameters of typed widths and heights,
// linked and not; X and Y moves rounded half away from zero; and in the window, a typed width
// sending one "edit.transform" with the linked ratio, a group showing no Transform section, and
// the align buttons following the engine's enabled rule.
#include "corvanthel_ui/layer_props_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace layer_props_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace props = corvanthel_ui::layer_props_ui;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;

json::Value quad(double x0, double y0, double x1, double y1) {
  return json::Array{json::Array{x0, y0}, json::Array{x1, y0}, json::Array{x1, y1},
                     json::Array{x0, y1}};
}

TEST(LayerProps, TransformParametersLinkedAndNot) {
  const LayerId id{77};
  const corvanthel_geom::Rect b{10, 20, 110, 70};  // 100 × 50
  const auto params = [&](json::Value q) {
    return std::optional<json::Value>(json::Object{
        {"layer", 77u}, {"rect", json::Array{10, 20, 110, 70}}, {"quad", std::move(q)}});
  };
  struct Case {
    bool w, h, linked;
    double nw, nh;
    std::optional<json::Value> want;
  };
  const Case cases[] = {
      {true, false, true, 200, 0, params(quad(10, 20, 210, 120))},
      {true, false, false, 200, 0, params(quad(10, 20, 210, 70))},
      {false, true, true, 0, 25, params(quad(10, 20, 60, 45))},
      {false, true, false, 0, 25, params(quad(10, 20, 110, 45))},
      {true, false, true, 0, 0, params(quad(10, 20, 11, 21))},     // at least 1 each way
      {true, false, false, -40, 0, params(quad(10, 20, 11, 70))},  // a negative width is 1
      {true, false, true, 100.3, 0, std::nullopt},                 // under half a pixel
      {true, true, false, 150, 80, params(quad(10, 20, 160, 100))},
      {false, false, true, 0, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(props::transform_params(id, b, c.w, c.h, c.linked, c.nw, c.nh), c.want)
        << c.w << c.h << c.linked << " " << c.nw << " " << c.nh;
  // Empty bounds: nothing to transform.
  EXPECT_FALSE(props::transform_params(id, {0, 0, 0, 0}, true, false, true, 50, 0));

  EXPECT_EQ(props::translate_params(id, true, 15, 10),
            json::Value(json::Object{{"layer", 77u}, {"dx", 5}, {"dy", 0}}));
  EXPECT_EQ(props::translate_params(id, true, 9.5, 10),
            json::Value(json::Object{{"layer", 77u}, {"dx", -1}, {"dy", 0}}));
  EXPECT_EQ(props::translate_params(id, true, 12.6, 10),
            json::Value(json::Object{{"layer", 77u}, {"dx", 3}, {"dy", 0}}));
  EXPECT_EQ(props::translate_params(id, false, 17.5, 20),
            json::Value(json::Object{{"layer", 77u}, {"dx", 0}, {"dy", -3}}));
}

Layer props_block(std::string name, corvanthel_geom::Rect where) {
  corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  s.fill_rect(where, std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f});
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// The window with the Properties panel of the active layer.
struct LayerPropsWindow {
  app_fixture::Harness h{uik::Vec2{900.0f, 900.0f}};
  std::vector<std::pair<std::string, json::Value>> ran;
  float left = 600.0f;  // where the group's texts begin
  // The Properties group docked alone, or floating in its window.
  explicit LayerPropsWindow(std::vector<Layer> layers, bool floating = false) {
    auto& p = h.app.ui_state.panels;
    p.color = p.history = p.layers = p.navigator = p.character = false;
    p.properties = true;
    h.app.ui_state.dock.floating.clear();
    if (floating) {
      h.app.ui_state.dock.floating.push_back(corvanthel_ui::dock::Group::Properties);
      left = 500.0f;
    }
    Document doc("doc", 200, 150, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8);
    for (Layer& l : layers) doc.layers.emplace_back(std::move(l));
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    // A floating window waits for a layout that held for two frames.
    for (int i = 0; i < (floating ? 4 : 2); ++i) h.frame();
  }
  // Where `text` is drawn in the column, or in the window standing over the canvas's right part.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text && pos.x > left) return pos;
    return std::nullopt;
  }
  void type_into(uik::Vec2 at, std::string text) {
    const auto draw = [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
    h.backend.click(at, draw);
    h.backend.click(at, draw);  // a second click starts typing
    h.backend.key(uik::Key::A, {.command = true});
    h.frame();
    h.backend.text(std::move(text));
    h.frame();
    EXPECT_TRUE(
        std::ranges::none_of(ran, [](const auto& r) { return r.first == "edit.transform"; }));
    h.backend.key(uik::Key::Enter);
    h.frame();
    h.frame();
  }
};

TEST(LayerProps, TypingAWidthSendsOneTransformWithTheLinkedRatio) {
  LayerPropsWindow w({props_block("Box", {10, 20, 110, 70})});
  const auto label = w.text_at("W");
  ASSERT_TRUE(label);
  const auto number = w.text_at("100");  // the width, right of the label
  ASSERT_TRUE(number);
  EXPECT_GT(number->x, label->x);
  ASSERT_TRUE(w.text_at("Align and Distribute"));
  w.ran.clear();
  w.type_into({number->x + 4.0f, number->y + 6.0f}, "200");
  std::vector<json::Value> sent;
  for (const auto& [id, p] : w.ran)
    if (id == "edit.transform") sent.push_back(p);
  ASSERT_EQ(sent.size(), 1u);
  const std::uint64_t id = w.h.app.engine.active_doc()->doc->layers.back().id.value;
  EXPECT_EQ(sent[0], json::Value(json::Object{{"layer", id},
                                              {"rect", json::Array{10, 20, 110, 70}},
                                              {"quad", quad(10, 20, 210, 120)}}));
}

// A layer lies anywhere within the ±2^20 pixels a layer holds: far to the right, far up, or
// wider than any canvas. Its Transform fields show where it is and send nothing while nobody
// edits them, so the panel never moves or scales a layer that a command put there (nor one a
// file put beyond the fields' range); a position typed out there moves the layer by exactly the
// difference.
TEST(LayerProps, AFarLayerStaysWhereItIsUntilAFieldIsEdited) {
  const auto dots = [](std::string name, std::int32_t x0, std::int32_t x1) {
    Layer l = props_block(std::move(name), {x0, 0, x0 + 1, 1});
    l.content.as_raster()->fill_rect({x1 - 1, 0, x1, 1}, std::vector<float>{0, 0, 1, 1});
    return l;
  };
  const struct {
    const char* what;
    Layer layer;
    const char* shown;  // a field's text
  } cases[] = {
      {"far right", props_block("Right", {350000, 10, 350100, 110}), "350000"},
      {"far up", props_block("Up", {0, -1000000, 100, -999900}), "-1000000"},
      {"wider than a canvas", dots("Wide", -200000, 400000), "600000"},
      // Past any transform's reach, as a file may place it: shown at the field's end.
      {"past the fields' range", props_block("Past", {5000000, 0, 5000010, 10}), "4194304"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayerPropsWindow w({c.layer});
    const std::shared_ptr<const Document> before = w.h.app.engine.active_doc()->doc;
    for (int i = 0; i < 3; ++i) w.h.frame();
    EXPECT_TRUE(w.ran.empty()) << w.ran.front().first;
    EXPECT_EQ(w.h.app.engine.active_doc()->doc, before);
    EXPECT_TRUE(w.text_at(c.shown));
  }
  LayerPropsWindow w({props_block("Right", {350000, 10, 350100, 110})});
  const auto x = w.text_at("350000");
  ASSERT_TRUE(x);
  w.type_into({x->x + 4.0f, x->y + 6.0f}, "1000000");
  std::vector<json::Value> sent;
  for (const auto& [id, p] : w.ran)
    if (id == "layer.translate") sent.push_back(p);
  const std::uint64_t id = w.h.app.engine.active_doc()->doc->layers.back().id.value;
  EXPECT_EQ(sent,
            (std::vector<json::Value>{json::Object{{"layer", id}, {"dx", 650000}, {"dy", 0}}}));
}

TEST(LayerProps, AGroupHasNoTransformAndAlignFollowsTheEnabledRule) {
  LayerPropsWindow w({Layer("G", LayerContent::group())});
  EXPECT_FALSE(w.text_at("W"));
  EXPECT_TRUE(w.text_at("Align and Distribute"));
  // The align buttons: a click sends the command exactly when the engine enables it.
  const bool enabled = !w.h.app.engine.disabled_reason_with("layer.align.leftEdges", json::Value());
  std::vector<uik::Rect> glyphs;  // the bars of the glyphs, 3 points thick
  for (const auto& c : w.h.backend.last_output().shapes)
    if (const auto* r = std::get_if<uik::shape::RectShape>(&c.shape.v);
        r && std::abs(r->rect.height() - 3.0f) < 0.01f && std::abs(r->rect.width() - 10.0f) < 0.01f)
      glyphs.push_back(r->rect);
  ASSERT_FALSE(glyphs.empty());  // the left-edges glyph's long bar
  w.ran.clear();
  w.h.backend.click(glyphs.front().center(), [&](uik::Context& c) {
    w.h.app.logic(c);
    w.h.app.ui(c);
  });
  w.h.frame();
  const bool sent =
      std::ranges::any_of(w.ran, [](const auto& r) { return r.first == "layer.align.leftEdges"; });
  EXPECT_EQ(sent, enabled);
}

}  // namespace

namespace {

// A layer's header and sections, and the docked group or the floating window holding them, are
// drawn again from their kept output while nothing they show changed: after each change made
// without input the window draws as the same window whose pointer rests on the header, which
// builds them every frame.
TEST(LayerProps, KeptSectionsFollowEveryChangeMadeWithoutInput) {
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating ? "floating" : "docked");
    const auto window = [floating] {
      return std::make_unique<LayerPropsWindow>(
          std::vector<Layer>{props_block("Box", {10, 20, 110, 70}),
                             props_block("Bar", {0, 0, 40, 10}), Layer("G", LayerContent::group())},
          floating);
    };
    std::unique_ptr<LayerPropsWindow> kept = window(), built = window();
    const std::optional<uik::Vec2> header = built->text_at("G");
    ASSERT_TRUE(header);
    using Change = std::function<void(LayerPropsWindow&)>;
    const auto layer_id = [](LayerPropsWindow& w, std::string_view name) {
      for (const Layer& l : w.h.app.engine.active_doc()->doc->layers)
        if (l.name == name) return l.id.value;
      ADD_FAILURE() << "no layer " << name;
      return std::uint64_t{0};
    };
    const auto run = [layer_id](std::string id, std::string_view name, json::Object params,
                                std::string_view mode = {}) -> Change {
      return [=, name = std::string(name), mode = std::string(mode)](LayerPropsWindow& w) {
        json::Object p = params;
        p["layer"] = layer_id(w, name);
        if (!mode.empty()) p["mode"] = mode;
        ASSERT_TRUE(w.h.app.run(id, p)) << id;
      };
    };
    const auto memory = [](const char* key, bool value, const char* with = nullptr) -> Change {
      return [=](LayerPropsWindow& w) {
        uik::Id id = uik::Id::from(key);
        if (with != nullptr) id = id.with(std::string_view(with));
        w.h.backend.ctx().data().insert_temp(id, value);
      };
    };
    const std::vector<std::pair<const char*, Change>> changes = {
        {"nothing", [](LayerPropsWindow&) {}},
        {"a pixel layer active", run("layer.select", "Box", {}, "replace")},
        {"its name", run("layer.setProps", "Box", {{"name", "Crate"}})},
        {"its bounds", run("layer.translate", "Crate", {{"dx", 5}, {"dy", -3}})},
        {"width and height unlinked", memory("layer-props-link", false)},
        {"the Transform section closed", memory("props-section", false, "transform")},
        {"the Align section closed", memory("props-section", false, "align")},
        {"both open again",
         [memory](LayerPropsWindow& w) {
           memory("props-section", true, "transform")(w);
           memory("props-section", true, "align")(w);
         }},
        {"a second layer selected", run("layer.select", "Bar", {}, "add")},
        {"another pixel layer alone", run("layer.select", "Bar", {}, "replace")},
        // Only an enabled state changes: Remove Background leaves the quick actions.
        {"its pixels locked", run("layer.setProps", "Bar", {{"locked", true}})},
        {"the theme",
         [](LayerPropsWindow& w) {
           w.h.app.set_theme(w.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
         }},
    };
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what);
      change(*kept);
      change(*built);
      for (int i = 0; i < 2; ++i) {
        built->h.backend.move_to(*header);
        kept->h.frame();
        built->h.frame();
        EXPECT_TRUE(widget_fixture::same_primitives(kept->h.backend.last_primitives(),
                                                    built->h.backend.last_primitives()))
            << "frame " << i;
        EXPECT_EQ(kept->h.backend.last_output().platform_output.access_nodes,
                  built->h.backend.last_output().platform_output.access_nodes)
            << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace layer_props_ui_test
