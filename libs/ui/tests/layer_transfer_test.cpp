// Copying layers between documents by dragging: which layers a drag takes and its label, the
// placement of the three release cases, a Layers row dragged onto another document's tab or
// canvas, copied there in one undo step, and a Move Tool drag that reaches another document's
// tab, turned into a transfer with its partial move undone.
#include "corvanthel_ui/layer_transfer.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace layer_transfer_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace lt = corvanthel_ui::layer_transfer;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;

TEST(LayerTransfer, ThePlacementOfTheThreeReleaseCases) {
  lt::Transfer row{std::nullopt, "A", {LayerId{4}, LayerId{9}}, {}};
  lt::Transfer moved = row;
  moved.start = std::array<double, 2>{10, 10};
  const std::array<std::uint32_t, 2> small{64, 48}, big{640, 480};
  const auto with = [](json::Object extra) {
    json::Object p{{"document", 1u}, {"source", 0u}, {"layers", json::Array{4u, 9u}}};
    for (auto& [k, v] : extra) p[k] = v;
    return std::optional<json::Value>(json::Value(std::move(p)));
  };
  EXPECT_EQ(lt::drop_params(row, 0, 1, std::array<double, 2>{120.5, 40}, false, small, big),
            with({{"at", json::Array{120.5, 40.0}}}));
  EXPECT_EQ(lt::drop_params(moved, 0, 1, std::array<double, 2>{15.4, 19.6}, false, small, big),
            with({{"offset", json::Array{5, 10}}}));
  EXPECT_EQ(lt::drop_params(moved, 0, 1, std::array<double, 2>{9.5, 10}, false, small, big),
            with({{"offset", json::Array{-1, 0}}}));  // halves away from zero
  // Shift, or a release on a tab: centred exactly when the sizes differ.
  EXPECT_EQ(lt::drop_params(row, 0, 1, std::array<double, 2>{1, 1}, true, small, big),
            with({{"center", true}}));
  EXPECT_EQ(lt::drop_params(row, 0, 1, std::nullopt, false, small, big), with({{"center", true}}));
  EXPECT_EQ(lt::drop_params(row, 0, 1, std::nullopt, false, small, small),
            with({{"center", false}}));
  // Onto the source itself: nothing.
  EXPECT_FALSE(lt::drop_params(row, 1, 1, std::nullopt, false, small, small));
}

// Two documents of different sizes, the first with layers A, B, C.
struct TransferWindow {
  app_fixture::Harness h;
  std::vector<std::pair<std::string, json::Value>> ran;
  TransferWindow() {
    h.app.ui_state.panels.color = false;
    h.app.ui_state.panels.properties = false;
    h.add_document("First", 64, 48);
    for (const char* n : {"A", "B", "C"})
      EXPECT_TRUE(h.app.run("layer.new.layer", json::Object{{"name", n}}));
    h.add_document("Second", 100, 80);
    h.app.engine.active = 0;
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    h.frame();
    h.frame();
  }
  LayerId id(std::string_view name) const {
    for (const Layer& l : h.app.engine.documents[0].doc->layers)
      if (l.name == name) return l.id;
    throw std::runtime_error("no layer");
  }
  std::optional<uik::Vec2> text_at(std::string_view text, float min_x = 0) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t.starts_with(text) && pos.x >= min_x) return pos;
    return std::nullopt;
  }
  // Where document point (x, y) of the active document is on the screen this frame.
  uik::Vec2 screen_of(float x, float y) const {
    const auto xf = corvanthel_ui::canvas::ViewXform::active(h.app);
    EXPECT_TRUE(xf);
    return xf ? xf->to_screen({x, y}) : uik::Vec2{};
  }
  // One frame with the pointer at `at`, moved there in `steps` frames from where it is.
  void move(uik::Vec2 from, uik::Vec2 at, int steps = 4) {
    for (int i = 1; i <= steps; ++i) {
      h.backend.move_to(from + (at - from) * (float(i) / float(steps)));
      h.frame();
    }
  }
  void press(uik::Vec2 at) {
    h.backend.move_to(at);
    h.frame();
    h.backend.press();
    h.frame();
  }
  void release() {
    h.backend.release();
    h.frame();
    h.frame();
  }
  // The parameters of the "layer.copyToDocument" sent, if one was.
  std::optional<json::Value> sent() const {
    const auto it = std::ranges::find(ran, std::string("layer.copyToDocument"),
                                      [](const auto& r) { return r.first; });
    if (it == ran.end()) return std::nullopt;
    return it->second;
  }
};

TEST(LayerTransfer, WhichLayersADragTakesAndItsLabel) {
  TransferWindow w;
  auto& engine = w.h.app.engine;
  uik::Context ctx = w.h.backend.ctx();
  // C is active and alone selected: dragging B takes B alone.
  ASSERT_TRUE(lt::begin(engine, ctx, w.id("B"), std::nullopt));
  EXPECT_EQ(lt::get(ctx)->layers, std::vector<LayerId>{w.id("B")});
  EXPECT_EQ(lt::get(ctx)->label, "B");
  for (const char* n : {"A", "B"})
    ASSERT_TRUE(
        w.h.app.run("layer.select", json::Object{{"layer", w.id(n).value}, {"mode", "toggle"}}));
  ASSERT_EQ(engine.active_doc()->selected_layers().size(), 3u);
  ASSERT_TRUE(lt::begin(engine, ctx, w.id("A"), std::nullopt));
  EXPECT_EQ(lt::get(ctx)->layers.size(), 3u);
  EXPECT_EQ(lt::get(ctx)->label, "3 layers");
  EXPECT_EQ(lt::get(ctx)->source, engine.documents[0].doc->id);
  lt::clear(ctx);
  EXPECT_FALSE(lt::get(ctx));
}

TEST(LayerTransfer, ARowDraggedOntoAnotherDocumentsTabIsCopiedInOneUndoStep) {
  TransferWindow w;
  const auto row = w.text_at("B", 500.0f);  // in the Layers panel
  const auto tab = w.text_at("Second");
  ASSERT_TRUE(row && tab);
  const std::size_t before = w.h.app.engine.documents[1].doc->layers.size();
  const std::size_t steps = w.h.app.engine.documents[1].history.past().size();
  w.h.backend.drag(
      {row->x + 20.0f, row->y + 6.0f}, {tab->x + 10.0f, tab->y + 6.0f},
      [&](uik::Context& c) {
        w.h.app.logic(c);
        w.h.app.ui(c);
      },
      8);
  w.h.frame();
  EXPECT_EQ(w.h.app.engine.active, 1u);  // hovering the tab switched to it
  const auto& second = w.h.app.engine.documents[1];
  ASSERT_EQ(second.doc->layers.size(), before + 1);
  EXPECT_EQ(second.doc->layers.back().name, "B");
  EXPECT_EQ(second.history.past().size(), steps + 1);
  const auto sent = std::ranges::find(w.ran, std::string("layer.copyToDocument"),
                                      [](const auto& r) { return r.first; });
  ASSERT_NE(sent, w.ran.end());
  EXPECT_EQ(*sent->second.find("center"), json::Value(true));
  // The source is unchanged.
  EXPECT_EQ(w.h.app.engine.documents[0].doc->layers.size(), 4u);
}

TEST(LayerTransfer, ARowReleasedOverACanvasOrElsewhere) {
  // Released over the other document's canvas: at the point, with Shift centred (the sizes
  // differ); over the panel or the source's own canvas: nothing is sent and the drag is over.
  enum class End { OtherCanvas, OtherCanvasShift, Panel, SourceCanvas };
  for (const End end : {End::OtherCanvas, End::OtherCanvasShift, End::Panel, End::SourceCanvas}) {
    SCOPED_TRACE(int(end));
    TransferWindow w;
    const auto row = w.text_at("B", 500.0f);
    const auto tab = w.text_at("Second");
    ASSERT_TRUE(row && tab);
    const uik::Vec2 from{row->x + 20.0f, row->y + 6.0f}, over_tab{tab->x + 10.0f, tab->y + 6.0f};
    const uik::Vec2 source_point = w.screen_of(30.0f, 20.0f);
    const std::size_t steps = w.h.app.engine.documents[1].history.past().size();
    w.press(from);
    if (end == End::SourceCanvas) {
      w.move(from, source_point);
    } else {
      w.move(from, over_tab);
      ASSERT_EQ(w.h.app.engine.active, 1u);
      const uik::Vec2 target = end == End::Panel ? from : w.screen_of(120.5f, 40.0f);
      w.move(over_tab, target);
      // The label follows the pointer over the other document.
      if (end != End::Panel) {
        EXPECT_TRUE(w.text_at("B", target.x + 10.0f));
      }
    }
    if (end == End::OtherCanvasShift) w.h.backend.set_modifiers({.shift = true});
    w.release();
    EXPECT_FALSE(lt::get(w.h.backend.ctx()));
    const auto params = w.sent();
    const auto& second = w.h.app.engine.documents[1];
    if (end == End::Panel || end == End::SourceCanvas) {
      EXPECT_FALSE(params);
      EXPECT_EQ(second.history.past().size(), steps);
      continue;
    }
    ASSERT_TRUE(params);
    EXPECT_EQ(params->find("layers")->as_array(), json::Array{w.id("B").value});
    if (end == End::OtherCanvasShift) {
      EXPECT_EQ(*params->find("center"), json::Value(true));
      EXPECT_FALSE(params->find("at"));
    } else {
      ASSERT_TRUE(params->find("at"));
      const auto& at = params->find("at")->as_array();
      EXPECT_NEAR(at[0].as_float(), 120.5, 1e-3);
      EXPECT_NEAR(at[1].as_float(), 40.0, 1e-3);
    }
    EXPECT_EQ(second.doc->layers.back().name, "B");
    EXPECT_EQ(second.history.past().size(), steps + 1);
  }
}

TEST(LayerTransfer, AMoveDragReachingAnotherTabUndoesItsPartialMoveAndCopiesByOffset) {
  TransferWindow w;
  auto& app = w.h.app;
  app.ui_state.tool = corvanthel_ui::Tool::Move;
  app.ui_state.tool_options.move_auto_select = false;
  const auto tab = w.text_at("Second");
  ASSERT_TRUE(tab);
  const uik::Vec2 over_tab{tab->x + 10.0f, tab->y + 6.0f};
  const auto& first = app.engine.documents[0];
  const std::size_t layers = first.doc->layers.size(), steps = first.history.past().size();
  // An Alt drag copies the layer once the pointer has moved: the partial move of the source.
  w.h.backend.set_modifiers({.alt = true});
  const uik::Vec2 start = w.screen_of(10.0f, 10.0f);
  w.press(start);
  w.move(start, w.screen_of(20.0f, 10.0f));
  ASSERT_TRUE(app.gestures.drag);
  ASSERT_EQ(app.engine.documents[0].doc->layers.size(), layers + 1);
  w.h.backend.set_modifiers({});
  w.move(w.screen_of(20.0f, 10.0f), over_tab);
  // The drag became a transfer of the active layer; the copy is undone and the Move drag gone.
  EXPECT_EQ(app.engine.active, 1u);
  EXPECT_FALSE(app.gestures.drag);
  ASSERT_TRUE(lt::get(w.h.backend.ctx()));
  EXPECT_EQ(lt::get(w.h.backend.ctx())->layers, std::vector<LayerId>{w.id("C")});
  EXPECT_EQ(app.engine.documents[0].doc->layers.size(), layers);
  EXPECT_EQ(app.engine.documents[0].history.past().size(), steps);
  w.move(over_tab, w.screen_of(15.4f, 19.6f));
  w.release();
  const auto params = w.sent();
  ASSERT_TRUE(params);
  EXPECT_EQ(*params->find("offset"), json::Value(json::Array{5, 10}));
  EXPECT_EQ(app.engine.documents[1].doc->layers.back().name, "C");
  EXPECT_EQ(app.engine.documents[0].doc->layers.size(), layers);
  EXPECT_EQ(app.engine.documents[0].history.past().size(), steps);
  // No layer.translate reached either document: the source kept its pixels where they were.
  EXPECT_EQ(std::ranges::count(w.ran, std::string("layer.translate"),
                               [](const auto& r) { return r.first; }),
            0);
}

}  // namespace
}  // namespace layer_transfer_test
