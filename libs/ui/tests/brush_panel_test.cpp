// The brush preset picker's picks applied through the engine, and the commit of an edited brush
// against the current one.
#include "corvanthel_ui/brush_panel.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_paint/brush.hpp"

namespace {

using namespace corvanthel_ui;
namespace json = corvanthel_base::json;
using corvanthel_paint::brush::BrushSettings;
namespace uik = corvanthel_uikit;

struct PickRig {
  app_fixture::Harness h;
  std::vector<std::pair<std::string, std::string>> ran;
  PickRig() {
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), json::write_compact(p));
    };
  }
  const BrushSettings& brush() const {
    static const BrushSettings fallback{};
    return h.app.engine.brush ? *h.app.engine.brush : fallback;
  }
  std::size_t preset_count() {
    auto listed = h.app.engine.execute("brush.presets.list", json::Object{});
    EXPECT_TRUE(listed);
    return listed ? listed->find("presets")->as_array().size() : 0;
  }
};

TEST(BrushPicker, APickChoosesAPresetOrSavesTheBrushAndAFailureReachesTheStatusLine) {
  PickRig r;
  EditContext c(r.h.app);
  const auto set_size = [&](double size) {
    ASSERT_TRUE(
        r.h.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"size", size}}}}));
  };
  set_size(33.0);
  const std::size_t before = r.preset_count();
  brush_picker::apply(c, brush_picker::SaveCurrent{"Mine"});
  EXPECT_EQ(r.preset_count(), before + 1);
  set_size(5.0);
  brush_picker::apply(c, brush_picker::ChosePreset{"Mine"});
  EXPECT_EQ(r.brush().size, 33.0f);
  EXPECT_FALSE(r.h.app.ui_state.status_error);

  brush_picker::apply(c, brush_picker::ChosePreset{"No Such Brush"});
  EXPECT_TRUE(r.h.app.ui_state.status_error);
  EXPECT_EQ(r.h.app.ui_state.status,
            "invalid parameters for `tools.setBrush`: no brush preset named `No Such Brush`");
  using Ran = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r.ran, (Ran{{"tools.setBrush", R"({"brush":{"size":33.0}})"},
                        {"brush.presets.save", R"({"name":"Mine"})"},
                        {"tools.setBrush", R"({"brush":{"size":5.0}})"},
                        {"tools.setBrush", R"({"preset":"Mine"})"},
                        {"tools.setBrush", R"({"preset":"No Such Brush"})"}}));
}

TEST(BrushPanel, AnEqualBrushSendsNothingAndAChangedOneOnlyItsChangedKeys) {
  PickRig r;
  EditContext c(r.h.app);
  r.h.frame();
  uik::Context& ctx = r.h.backend.ctx();
  const BrushSettings current = r.brush();
  brush_panel::commit_gesture(c, ctx, current, current);
  EXPECT_TRUE(r.ran.empty());
  BrushSettings edited = current;
  edited.opacity = 0.5f;
  edited.mixer.load = 0.75f;
  brush_panel::commit_gesture(c, ctx, current, edited);
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].second, R"({"brush":{"mixer":{"load":0.75},"opacity":0.5}})");
  EXPECT_EQ(r.brush(), edited);
  // Nothing is left waiting: the next frame edits the new current brush.
  EXPECT_EQ(brush_panel::editing(ctx, r.brush()), edited);
}

}  // namespace
