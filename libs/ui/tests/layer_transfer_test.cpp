// Copying layers between documents by dragging: which layers a drag takes and its label, the
// placement of the three release cases, and a Layers row dragged onto another document's tab,
// copied there in one undo step.
#include "corvanthel_ui/layer_transfer.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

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

}  // namespace
