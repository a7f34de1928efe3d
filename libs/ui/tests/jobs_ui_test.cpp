/*
 * Checks how jobs are presented to the user: their labels, the status line, and what happens to
 * the interface state when a background opening ends. The label tests pass plain values to pure
 * formatting calls. The others drive a harness, where a command or a change to the app takes
 * effect on the status line only once a frame has run. The state behind jobs(h.app) is shared
 * between test and app, so a test can plant openings and waiters there and watch the frames clear
 * them.
 */
#include "corvanthel_ui/jobs_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace jobs_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace json = corvanthel_base::json;

TEST(JobsUi, PercentAndElapsedLabels) {
  // Zero and negative progress give no label at all, while a small positive value does: 0.004 is
  // 0.4 percent and shows as "0%".
  const std::vector<std::pair<float, std::string>> percents = {
      {0.0f, ""}, {0.004f, "0%"}, {0.5f, "50%"}, {1.0f, "100%"}, {-1.0f, ""}};
  for (const auto& [p, want] : percents) EXPECT_EQ(jobs_ui::percent_label(p), want) << p;
  // Times are in milliseconds. Below a minute they show tenths of a second, and from 60,000 on
  // they switch to minutes and seconds. Minutes are not carried into hours: 3,723,000 ms is 3,723
  // s, or 62 * 60 + 3, hence "62:03".
  const std::vector<std::pair<double, std::string>> times = {
      {4200.0, "4.2 s"},  {0.0, "0.0 s"},     {59'940.0, "59.9 s"},
      {60'000.0, "1:00"}, {65'000.0, "1:05"}, {3'723'000.0, "62:03"}};
  for (const auto& [ms, want] : times) EXPECT_EQ(jobs_ui::elapsed_label(ms), want) << ms;
}

// Only the jobs running besides the one shown are counted, whether or not it is among them.
TEST(JobsUi, StatusLabelCountsTheOtherRunningJobs) {
  // All jobs share one label, so only the id can tell the shown job from the others.
  const auto job = [](corvanthel_engine::JobId id) {
    corvanthel_engine::JobInfo j;
    j.id = id;
    j.label = "Gaussian Blur";
    return j;
  };
  // With job 1 shown and 1, 2 and 3 running, job 1 is left out and two remain. With job 7 shown
  // and 2 and 3 running there is nothing to leave out, so the count is again two.
  const struct {
    corvanthel_engine::JobId shown;
    std::vector<corvanthel_engine::JobId> running;
    std::string want;
  } cases[] = {
      {1, {}, "Gaussian Blur"},
      {1, {1}, "Gaussian Blur"},
      {1, {1, 2, 3}, "Gaussian Blur (+2)"},
      {7, {2, 3}, "Gaussian Blur (+2)"},
  };
  for (const auto& c : cases) {
    std::vector<corvanthel_engine::JobInfo> running;
    for (const auto id : c.running) running.push_back(job(id));
    EXPECT_EQ(jobs_ui::status_label(job(c.shown), running), c.want) << c.shown;
  }
}

TEST(JobsUi, ForegroundRunAnswersTheResultDirectly) {
  Harness h;
  h.add_document("a");
  // The rest of the test holds only for foreground runs, so it stops here if the harness turns
  // background jobs on.
  ASSERT_FALSE(h.app.background_jobs);
  const auto r = jobs_ui::run(h.app, "select.all", json::Value());
  ASSERT_TRUE(r);
  // The command has already finished when run returns, so no job may be left recorded as started.
  EXPECT_FALSE(corvanthel_ui::jobs_ui::jobs(h.app).started);
  const auto e = jobs_ui::run(h.app, "no.such", json::Value());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), (UiError{UiErrorCode::Command, "unknown command `no.such`"}));
}

// The status line names a command by the name History gives its step, where the command's own
// label says something else, and follows the tabs to the active document's last step.
TEST(JobsUi, StatusLineNamesTheActiveDocumentsLastStepAsHistoryDoes) {
  Harness h;
  h.add_document("a");
  h.add_document("b");
  // Index 1 is "b", the document added second. The steps below all run on it, so the history of
  // "a" stays as it was.
  h.app.engine.active = 1;
  h.frame();
  // The active document is looked up at each call, so the same lambda serves after a switch of
  // tabs.
  const auto history_name = [&h] { return h.app.engine.active_doc()->history.current_label(); };
  // A null name means no literal is checked; the status still has to equal the label in the
  // history.
  const struct {
    const char* id;
    const char* params;
    const char* shown;
  } steps[] = {
      {"layer.new.layer", "{}", "New Layer"},
      {"paint.stroke", R"({"points": [[2, 2], [30, 20]], "erase": true})", "Eraser"},
      {"select.all", "{}", nullptr},
      {"layer.layerMask.revealSelection", "{}", "Add Layer Mask"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.id);
    ASSERT_TRUE(h.app.run_command(step.id, app_fixture::parse(step.params)));
    h.frame();
    if (step.shown != nullptr) {
      EXPECT_EQ(h.app.ui_state.status, step.shown);
    }
    EXPECT_EQ(h.app.ui_state.status, history_name());
  }
  // Back on "a" the line names a's last step, and on "b" again b's; an undo is named as the
  // command it is.
  ASSERT_TRUE(h.app.run_command("layer.new.layer", json::Object{}));
  // No command runs with this switch, so the frame alone has to notice that another document is
  // active. "Open" is the only step "a" has.
  h.app.engine.active = 0;
  h.frame();
  EXPECT_EQ(h.app.ui_state.status, "Open");
  EXPECT_EQ(h.app.ui_state.status, history_name());
  h.app.engine.active = 1;
  h.frame();
  EXPECT_EQ(h.app.ui_state.status, "New Layer");
  ASSERT_TRUE(h.app.run_command("edit.undo", json::Object{}));
  h.frame();
  EXPECT_EQ(h.app.ui_state.status, "Undo");
  // Another message is left alone by a tab switch.
  h.app.ui_state.status = "Saved /w/a.png";
  h.app.engine.active = 0;
  h.frame();
  EXPECT_EQ(h.app.ui_state.status, "Saved /w/a.png");
}

TEST(JobsUi, FinishedOpeningsAnswerTheirWaitersAndInspectReportsJobs) {
  Harness h;
  h.app.background_jobs = true;
  // The test accepts any reply, so it does not depend on these eight bytes being a readable image.
  const auto job =
      h.app.engine.start_open("x.png", std::make_shared<const std::vector<std::uint8_t>>(8, 1));
  ASSERT_TRUE(job);
  // The opening and the focus are planted by hand under the job's id, which is what ties them to
  // the job when it ends.
  corvanthel_ui::jobs_ui::jobs(h.app).openings.push_back(
      OpenTab{std::nullopt, "x.png", std::nullopt, job->id});
  corvanthel_ui::jobs_ui::jobs(h.app).focus = job->id;
  // The report is taken before any frame runs, while the opening is still listed.
  const json::Value report = jobs_ui::inspect(h.app);
  EXPECT_EQ(*report.find("background"), json::Value(true));
  EXPECT_EQ(*report.find("focus"), json::Value(job->id));
  EXPECT_EQ(report.find("opening")->as_array().size(), 1u);

  auto [tx1, rx1] = corvanthel_base::channel<json::Value>();
  auto [tx2, rx2] = corvanthel_base::channel<json::Value>();
  corvanthel_ui::jobs_ui::jobs(h.app).waiters.emplace_back(job->id, tx1);
  corvanthel_ui::jobs_ui::jobs(h.app).waiters.emplace_back(job->id + 100,
                                                           tx2);  // another job's waiter stays
  std::optional<json::Value> reply;
  // The job finishes in its own time, so the test polls, running a frame each round to let the app
  // collect the result. 500 rounds of 5 ms bound the sleeping to about 2.5 seconds.
  for (int i = 0; i < 500 && !reply; ++i) {
    h.frame();
    if (auto r = rx1.try_recv()) reply = *r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(reply);
  // Only the waiter with the finished job's id was answered and removed. The one registered under
  // id + 100 is still in the list and has received nothing.
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).waiters.size(), 1u);
  EXPECT_FALSE(rx2.try_recv());
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  EXPECT_FALSE(corvanthel_ui::jobs_ui::jobs(h.app).focus)
      << "focus moves off an opening that ended";
  EXPECT_FALSE(jobs_ui::job_in_view(h.app)) << "an ended job leaves the status bar";
}

}  // namespace
}  // namespace jobs_ui_test
