// Remove Background through dispatch: the mask from the subject, the Background turned into a
// normal layer, one undo step, and the refusals.
#include <gtest/gtest.h>

#include "core/jobs.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "select/cutout_cmds.hpp"

namespace corvanthel_engine {
namespace cutout_cmds_test {
namespace {

using namespace testing;

// A 64 × 64 document whose only layer is a mid-grey Background with a red square over
// (20, 20)-(44, 44).
Document background_only(bool with_subject) {
  // The components are 0 to 1 floats, so three times 0.5 is the mid-grey, and the trailing 1 makes
  // the fill opaque.
  Document doc =
      Document::with_background("Doc", 64, 64, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
  // Without the square the canvas is one flat colour, which is the input the "no subject found"
  // refusal needs.
  if (with_subject) {
    const std::vector<float> red = {1, 0, 0, 1};
    // The raster pointer is used unchecked, which holds because layer 0 is the pixel Background
    // made just above.
    doc.layers.mut(0).content.as_raster()->fill_rect({20, 20, 44, 44}, red);
  }
  return doc;
}

TEST(CutoutCmdsTest, TheBackgroundBecomesLayer0WithTheSubjectMaskAsOneStep) {
  Session s;
  s.add_document(background_only(true), std::nullopt);
  DocState& d = *s.active_doc();
  // The id is taken before the command runs. The reply must name the same id, so the Background is
  // converted in place and not replaced by a new layer.
  const LayerId bg = d.doc->layers[0].id;
  // Both locks must be on at the start, or finding them off later would prove nothing.
  ASSERT_TRUE(d.doc->layers[0].locks.transparency && d.doc->layers[0].locks.position);
  // A selection away from the square gives the command something to clear and the undo something
  // to bring back.
  run(s, "select.rect", R"({"x":0,"y":0,"width":4,"height":4})");
  // Counted after the selection, so a step recorded by `select.rect` is not charged to the
  // command.
  const auto past = d.history.past().size();
  const json::Value r = run(s, "layer.removeBackground", R"({"refine":false})");
  EXPECT_EQ(r.find("layer")->as_uint(), bg.value);
  // The array starts with the left edge and has the width third. The span may be looser than the
  // square but must cover 20 to 44: a left edge of 19 and a width of 26 reach 45 and pass.
  const auto& b = r.find("bounds")->as_array();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_LE(commands::number_of(b[0]), 20.0);
  EXPECT_GE(commands::number_of(b[0]) + commands::number_of(b[2]), 44.0);
  const auto& layer = s.active_doc()->doc->layers[0];
  EXPECT_EQ(layer.name, "Layer 0");
  EXPECT_FALSE(layer.locks.transparency);
  EXPECT_FALSE(layer.locks.position);
  ASSERT_TRUE(layer.mask.has_value());
  EXPECT_GT(value_at(layer.mask->surface, 32, 32), 0.5f);
  // This point lies inside the 4 × 4 selection but outside the square, so a mask built from the
  // selection would fail here.
  EXPECT_EQ(value_at(layer.mask->surface, 2, 2), 0.0f);
  EXPECT_FALSE(s.active_doc()->doc->selection.has_value());
  EXPECT_EQ(s.active_doc()->history.past().size(), past + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Remove Background");
  // One undo has to restore the name, both locks, the absent mask and the selection together.
  ASSERT_TRUE(s.undo());
  const auto& back = s.active_doc()->doc->layers[0];
  EXPECT_EQ(back.name, "Background");
  EXPECT_TRUE(back.locks.transparency && back.locks.position);
  EXPECT_FALSE(back.mask.has_value());
  EXPECT_TRUE(s.active_doc()->doc->selection.has_value());
}

TEST(CutoutCmdsTest, RunsAsABackgroundJobWhoseCancelChangesNothing) {
  // The skip returns from the test at once. The rest needs a job that is still pending when
  // dispatch returns, so that it can be waited for or cancelled.
  if (jobs::inline_jobs()) GTEST_SKIP() << "jobs run inline in this environment";
  // The stages it went through: the last one names the refinement only when it refines.
  for (const bool refine : {false, true}) {
    // A fresh session for each pass keeps the job list at one entry and the history count
    // independent of the other pass.
    Session s;
    s.add_document(background_only(true), std::nullopt);
    const auto past = s.active_doc()->history.past().size();
    // Empty parameters stand for refining here: that pass expects "Refining edge" as its last
    // message, so refinement is on unless turned off.
    auto started = s.dispatch("layer.removeBackground",
                              parse(refine ? "{}" : R"({"refine":false})"), true);
    ASSERT_TRUE(started.has_value()) << error_text(started);
    // Dispatch answers with a variant, and the pointer is null when it holds something other than
    // a started job.
    const Job* job = std::get_if<Job>(&*started);
    ASSERT_NE(job, nullptr);
    const auto result = s.wait_job(job->id);
    ASSERT_TRUE(result.has_value()) << error_text(result);
    EXPECT_EQ(result->find("layer")->as_uint(), s.active_doc()->doc->layers[0].id.value);
    EXPECT_EQ(s.active_doc()->doc->layers[0].name, "Layer 0");
    EXPECT_EQ(s.active_doc()->history.past().size(), past + 1);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Remove Background");
    // The finished job is still listed, with the last stage message it set and full progress.
    const auto listed = s.jobs_with_recent();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].label, "Remove Background");
    EXPECT_EQ(listed[0].message, refine ? "Refining edge" : "Finding subject");
    EXPECT_EQ(listed[0].progress, 1.0f);
  }
  Session s;
  s.add_document(background_only(true), std::nullopt);
  run(s, "select.rect", R"({"x":0,"y":0,"width":4,"height":4})");
  // Captured after the selection is made, so a selection lost to the cancelled job would also show
  // as a difference.
  const auto before = s.active_doc()->doc;
  const auto past = s.active_doc()->history.past().size();
  auto started = s.dispatch("layer.removeBackground", parse("{}"), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  const JobId id = std::get<Job>(*started).id;
  EXPECT_TRUE(s.cancel_job(id));
  EXPECT_EQ(error_text(s.wait_job(id)), "cancelled");
  (void)s.poll_jobs();
  // Compared after the poll, so a result delivered late would be caught too.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), past);
}

TEST(CutoutCmdsTest, RefusalsChangeNothing) {
  Session s;
  s.add_document(background_only(false), std::nullopt);
  const auto past = s.active_doc()->history.past().size();
  // The flat canvas passes the availability check and is refused by the search itself, so the
  // message has no "not available" prefix.
  EXPECT_EQ(run_error(s, "layer.removeBackground"), "no subject found");
  run(s, "layer.new.group");
  const LayerId group = *s.active_doc()->active_layer();
  // The new group is now the active layer, so the command is refused as unavailable before any
  // parameter matters.
  EXPECT_EQ(run_error(s, "layer.removeBackground"),
            "command `layer.removeBackground` is not available right now: the layer is a Group "
            "layer, not a pixel layer");
  // With a pixel layer active the command is available again, and the next refusal can come from
  // the `layer` parameter alone.
  ASSERT_TRUE(s.select_layer(s.active_doc()->doc->layers[0].id));
  // The doubled braces are literal braces to fmt, so an id of 7 would give {"layer":7}.
  EXPECT_EQ(run_error(s, "layer.removeBackground", fmt::format(R"({{"layer":{}}})", group.value)),
            "the layer is a Group layer, not a pixel layer");
  EXPECT_EQ(s.active_doc()->history.past().size(), past + 1);  // the group alone
}

}  // namespace
}  // namespace cutout_cmds_test
}  // namespace corvanthel_engine
