#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "select/float_cmds.hpp"

namespace corvanthel_engine {
namespace dispatch_test {
namespace {

using namespace testing;

class DispatchTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  DocState& doc() { return *s.active_doc(); }

  // Selects (2, 2)-(14, 14) and lifts the selected pixels of "Layer 1" at offset (dx, dy).
  void float_piece(std::int32_t dx, std::int32_t dy) {
    run(s, "select.rect", R"({"x":2,"y":2,"width":12,"height":12})");
    const LayerId layer = doc().doc->layers[1].id;
    auto parts = float_cmds::CutParts::create(*doc().doc, layer);
    ASSERT_TRUE(parts) << error_text(parts);
    doc().floating = std::make_shared<const float_cmds::CutParts>(std::move(*parts));
    doc().floating_layer = layer;
    doc().floating_offset = {dx, dy};
    doc().floating_revision = doc().revision;
  }
};

TEST_F(DispatchTest, LookupAndParameterChecksComeFirst) {
  int hook_calls = 0;
  s.authorize = [&](std::string_view, const json::Value&) -> std::optional<EngineError> {
    ++hook_calls;
    return std::nullopt;
  };
  EXPECT_EQ(error_text(s.dispatch("no.such", json::Value(5), false)), "unknown command `no.such`");
  for (const char* bad : {"5", "\"x\"", "[]", "true"})
    EXPECT_EQ(error_text(s.dispatch("select.all", parse(bad), false)),
              "invalid parameters for `select.all`: params must be a JSON object");
  EXPECT_EQ(hook_calls, 0);
  run(s, "select.all", "{}");
  EXPECT_EQ(hook_calls, 1);
  EXPECT_FALSE(s.is_enabled("no.such"));
  EXPECT_EQ(s.disabled_reason_with("no.such", json::Value{}), "unknown command `no.such`");
}

TEST_F(DispatchTest, HookRefusalLeavesEverythingAsItWas) {
  float_piece(3, 0);
  s.authorize = [](std::string_view id, const json::Value&) -> std::optional<EngineError> {
    return EngineError::failed("`" + std::string(id) + "` may not reach files");
  };
  const auto past = doc().history.past().size();
  EXPECT_EQ(run_error(s, "tools.swapColors"), "`tools.swapColors` may not reach files");
  EXPECT_NE(doc().floating, nullptr);
  EXPECT_EQ(doc().history.past().size(), past);
}

TEST_F(DispatchTest, UndoReturnsALiveFloatingPieceBeforeTheEnabledCheck) {
  float_piece(3, 0);
  const auto snapshot = doc().doc;
  const auto past = doc().history.past().size();
  EXPECT_EQ(json::write_compact(run(s, "edit.undo")), R"({"floating":"returned"})");
  EXPECT_EQ(doc().floating, nullptr);
  EXPECT_EQ(doc().doc, snapshot);
  EXPECT_EQ(doc().history.past().size(), past);
  // Without the piece, undo now steps back the marquee.
  EXPECT_EQ(run(s, "edit.undo"), json::Value(true));
}

TEST_F(DispatchTest, OtherCommandsCommitTheMovedPieceBeforeTheEnabledCheck) {
  float_piece(3, 0);
  const auto past = doc().history.past().size();
  // The drop is recorded even though the command is then refused by its rule.
  EXPECT_EQ(run_error(s, "edit.redo"), "command `edit.redo` is not available right now: nothing to redo");
  EXPECT_EQ(doc().floating, nullptr);
  ASSERT_EQ(doc().history.past().size(), past + 1);
  EXPECT_EQ(doc().history.current_label(), "Move Selected Pixels");
  // The red square moved 3 pixels right, and the selection with it.
  const Surface& px = *doc().doc->layers[1].content.as_raster();
  EXPECT_EQ(px.rgba(13, 5)[0], 1.0f);
  EXPECT_EQ(px.rgba(4, 5)[3], 0.0f);
  EXPECT_EQ(doc().doc->selection->content_bounds(), (Rect{5, 2, 17, 14}));
}

TEST_F(DispatchTest, UnmovedAndStalePiecesLeaveNoStep) {
  float_piece(0, 0);
  const auto past = doc().history.past().size();
  run(s, "tools.swapColors");
  EXPECT_EQ(doc().floating, nullptr);
  EXPECT_EQ(doc().history.past().size(), past);
  float_piece(5, 5);
  doc().floating_revision -= 1;  // the document changed since the piece was cut
  const auto snapshot = doc().doc;
  run(s, "tools.swapColors");
  EXPECT_EQ(doc().floating, nullptr);
  EXPECT_EQ(doc().doc, snapshot);
}

TEST_F(DispatchTest, CoalesceKeyReachesTheEditOfItsRunOnly) {
  ASSERT_TRUE(s.dispatch("select.all", parse(R"({"coalesce":"k"})"), true));
  // A failing run records nothing.
  EXPECT_EQ(error_text(s.dispatch("select.rect", parse(R"({"coalesce":"k","x":1})"), true)),
            "invalid parameters for `select.rect`: missing `y`");
  // The key reached the edit: the document remembers it, and the next run without one clears it.
  EXPECT_EQ(doc().last_coalesce, "k");
  run(s, "select.deselect");
  EXPECT_EQ(doc().last_coalesce, std::nullopt);
}

TEST_F(DispatchTest, JournalHoldsMutatingCommandsWithTheirParameters) {
  run(s, "tools.setColors", R"({"foreground":"#ff0000"})");
  run(s, "document.activate", R"({"document":0})");
  run(s, "command.list");
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.journal[0].first, "tools.setColors");
  EXPECT_EQ(json::write_compact(s.journal[0].second), R"({"foreground":"#ff0000"})");
  // A refused command is not journaled.
  run_error(s, "edit.redo");
  EXPECT_EQ(s.journal.size(), 1u);
}

TEST_F(DispatchTest, ScriptEventsFireAfterNewAndClose) {
  s.prefs.script_events.enabled = true;
  s.prefs.script_events.bindings = {
      {"newDocument", "swap", std::nullopt, parse(R"([["tools.swapColors", null]])")},
      // A binding that raises its own event must not recurse.
      {"newDocument", "again", std::nullopt, parse(R"([["file.new", {"width":8,"height":8}]])")},
      {"closeDocument", "reset", std::nullopt,
       parse(R"([["tools.defaultColors", null], ["no.such", null], ["tools.swapColors", null]])")},
  };
  run(s, "file.new", R"({"width":8,"height":8})");
  EXPECT_EQ(s.documents.size(), 3u);
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  run(s, "file.close");
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));  // stopped at the failing step
  ASSERT_EQ(s.event_log.size(), 3u);
  EXPECT_EQ(json::write_compact(s.event_log[2]),
            R"({"binding":"reset","event":"closeDocument","results":[{"command":"tools.defaultColors","result":null},{"command":"no.such","error":"unknown command `no.such`"}]})");
  s.prefs.script_events.enabled = false;
  run(s, "file.new", "{}");
  EXPECT_EQ(s.event_log.size(), 3u);
}

TEST_F(DispatchTest, MaskViewFollowsOnlyTheActiveLayer) {
  const LayerId bottom = doc().doc->layers[0].id;
  doc().channel_view.mask_view = std::make_pair(bottom, channel_cmds::MaskViewMode::Gray);
  run(s, "tools.swapColors");
  EXPECT_EQ(doc().channel_view.mask_view, std::nullopt);
}

TEST_F(DispatchTest, AdjustmentMaskTargetNeedsAMask) {
  // No adjustment command is in the table yet; the precondition is checked on a record of the
  // same shape.
  CommandSpec spec{"image.adjustments.invert", "Invert", {}, "{}", extra_cmds::has_pixels, nullptr, std::nullopt, true};
  EXPECT_EQ(s.precondition(spec, parse(R"({"target":"mask"})")), "the active layer has no layer mask");
  auto d = std::make_shared<Document>(*doc().doc);
  d->layers.mut(1).mask = corvanthel_doc::LayerMask::reveal_all();
  d->layers.emplace_back("Group", LayerContent::group());
  d->layers.mut_back().mask = corvanthel_doc::LayerMask::reveal_all();
  doc().replace_doc(d, d->layers.back().id);
  // With a mask the rule is not consulted, so a group passes.
  EXPECT_EQ(s.precondition(spec, parse(R"({"target":"mask"})")), std::nullopt);
  EXPECT_EQ(s.precondition(spec, parse("{}")), "active layer is a Group layer, not a pixel layer");
}

}  // namespace
}  // namespace dispatch_test
}  // namespace corvanthel_engine
