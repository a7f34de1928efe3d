/*
 * Runs jobs through a session from start to finish: a work step on its own thread, then an apply
 * step that changes the session when the job is polled or waited for. Most tests start a job with
 * the local helper, which moves the pending record into the running list as a command dispatch
 * would, and then collect the outcome with poll_jobs or wait_job. A gate holds a work step at a
 * known point, so that the session can be inspected, cancelled or closed while the thread is
 * alive. Thread handles are copied out of the records first, because cancelling or destroying the
 * session removes those records.
 */
#include "core/jobs.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace jobs_test {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A gate a work step waits at until the test opens it (or the job is cancelled).
struct Gate {
  // Guards both flags, which the test thread and the work thread share.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Set by the work step on arrival, so a test knows that whatever the step did before the gate
  // has already happened.
  bool reached = false;

  void let_through() {
    {
      // The flag changes under the lock, so a waiter cannot check it and then miss the
      // notification sent afterwards.
      std::lock_guard g(m);
      open = true;
    }
    cv.notify_all();
  }
  // Waits until opened or `cancelled` answers true; true when opened.
  bool wait(const JobCtx& ctx) {
    // One condition variable serves both directions: this notification wakes wait_reached, and the
    // one in let_through wakes this loop. Hence notify_all in both places.
    std::unique_lock g(m);
    reached = true;
    cv.notify_all();
    while (!open) {
      if (ctx.cancelled()) return false;
      // Cancelling a job does not signal this condition variable, so the wait is timed and the
      // cancel flag is looked at again about every millisecond.
      cv.wait_for(g, 1ms);
    }
    return true;
  }
  // Has no time limit: the work step must call wait on the same gate, or the test blocks here.
  void wait_reached() {
    std::unique_lock g(m);
    cv.wait(g, [&] { return reached; });
  }
};

// Starts a job as dispatch does for a command that allows background work: the run, then the
// registration of the pending job under `command`.
template <typename Work, typename Apply>
JobId start(Session& s, std::string label, bool bound, Work work, Apply apply,
            std::string command = "test.job") {
  // Background permission is what makes jobs::run leave a pending record; without it both steps
  // would run inside the call.
  RunCtx run;
    run.background = true;
  auto r = jobs::run(s, run, std::move(label), bound, std::move(work), std::move(apply));
  EXPECT_TRUE(r.has_value()) << error_text(r);
  EXPECT_TRUE(s.jobs().pending.has_value());
  if (!s.jobs().pending) return 0;
  // The immediate answer of a background run holds just the job id; the real result comes from the
  // apply step later.
  EXPECT_EQ(*r, json::Value(json::Object{{"job", json::Value(s.jobs().pending->id)}}));
  Running job = std::move(*s.jobs().pending);
  // Moving out of an optional leaves it engaged. Without the reset, the next jobs::run would be
  // refused as a second job in one command.
  s.jobs().pending.reset();
  job.command = std::move(command);
  job.params = json::Object{{"p", 1}};
  job.mutating = true;
  // Read before the record is moved into the running list.
  const JobId id = job.id;
  s.jobs().running.push_back(std::move(job));
  return id;
}

// Polls until `count` events have arrived (10 s at most).
std::vector<JobEvent> poll_until(Session& s, std::size_t count) {
  std::vector<JobEvent> all;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    // One poll can bring several events, and an event is handed out once, so they are gathered
    // across polls. More events than asked for also fail the count check below.
    for (auto& e : s.poll_jobs()) all.push_back(std::move(e));
    if (all.size() < count) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(all.size(), count);
  return all;
}

// Waits for the thread without polling the session, so a result it has sent stays unapplied.
// Several tests need that state to cancel, close or edit before the apply step runs. The function
// returns void because ASSERT_TRUE needs it.
void wait_finished(const JobThread& t) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!t.is_finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(t.is_finished());
}

Session session_with_doc() {
  Session s;
  s.add_document(small_document(), std::nullopt);
  return s;
}

// An apply step that records one undo step "Job Edit" and answers {"applied": v}.
auto edit_apply() {
  // Session::edit takes no document argument, so the step acts on the active document. Tests with
  // several documents use this to check that the right one is active during the apply step.
  return [](Session& s, int v) -> Result<json::Value> {
    auto e = s.edit(RunCtx{}, "Job Edit", [](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
      d.name = "edited";
      return json::Value{};
    });
    // A refused edit becomes the apply step's own error.
    if (!e) return std::unexpected(e.error());
    return json::Value(json::Object{{"applied", json::Value(std::int64_t{v})}});
  };
}

// Turns an outcome into one string, so that tests compare the kind and the failure message
// together.
std::string outcome_text(const JobOutcome& o) {
  if (std::holds_alternative<JobOutcome::Done>(o.kind)) return "done";
  if (auto* f = std::get_if<JobOutcome::Failed>(&o.kind)) return "failed: " + f->message;
  return "cancelled";
}

// Finite reports are clamped, and a lower one never pulls the value back: 0.3 then 0.2 stays 0.3,
// and 1.5 gives 1.0. NaN and both infinities are ignored rather than clamped, so 0.4 followed by
// infinity stays 0.4.
TEST(JobProgressTest, RaisesMonotonicallyWithinZeroToOne) {
  const struct {
    std::vector<float> reports;
    float expected;
  } cases[] = {
      {{0.3f, 0.2f}, 0.3f},
      {{1.5f}, 1.0f},
      {{-0.5f}, 0.0f},
      {{-0.0f}, 0.0f},
      {{0.4f, std::numeric_limits<float>::quiet_NaN()}, 0.4f},
      {{0.4f, std::numeric_limits<float>::infinity()}, 0.4f},
      {{0.4f, -std::numeric_limits<float>::infinity()}, 0.4f},
  };
  for (const auto& c : cases) {
    JobCtx ctx(std::make_shared<JobShared>());
    for (float f : c.reports) ctx.progress("", f);
    EXPECT_EQ(ctx.shared()->fraction(), c.expected);
    // Negative zero compares equal to zero, so the check above cannot tell them apart; the sign
    // bit has to be tested by itself.
    EXPECT_FALSE(std::signbit(ctx.shared()->fraction()));
  }
}

TEST(JobProgressTest, StageLabelsAndMapping) {
  JobCtx ctx(std::make_shared<JobShared>());
  ctx.progress("Reading", 0.1f);
  EXPECT_EQ(ctx.message(), "Reading");
  ctx.progress("", 0.5f);  // an empty label keeps the stage label
  EXPECT_EQ(ctx.message(), "Reading");
  EXPECT_EQ(ctx.shared()->fraction(), 0.5f);
  const int r =
      ctx.stage("Decoding", 0.5f, 1.0f, [&](const CancelQuery& cancel, const ProgressSink& sink) {
        EXPECT_EQ(ctx.message(), "Decoding");
        EXPECT_FALSE(cancel());
        // The sink takes a fraction of the stage, not of the job: halfway through the range 0.5 to
        // 1.0 is 0.5 + 0.5 × 0.5 = 0.75.
        sink(0.5f);
        return 7;
      });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(ctx.shared()->fraction(), 0.75f);
  // Raised directly on the shared state; the query must read the flag that the session side sets.
  ctx.shared()->cancelled = true;
  EXPECT_TRUE(ctx.cancel_query()());
}

// Just one thread ever reports the maximum. The step of 7 divides 1001, so each thread keeps to
// one remainder modulo 7, and 1000 is reached with t = 1 alone, first at i = 141 (987 + 13). Its
// last report is 0.006, so the final 1.0 shows that later, lower reports do not overwrite a higher
// one.
TEST(JobProgressTest, ReportsFromManyThreadsStayMonotonic) {
  JobCtx ctx(std::make_shared<JobShared>());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i <= 1000; ++i)
        ctx.progress("", static_cast<float>((i * 7 + t * 13) % 1001) / 1000.0f);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ctx.shared()->fraction(), 1.0f);
}

TEST(InlineJobsTest, RunBothStepsAtOnceWithoutBackgroundPermission) {
  Session s = session_with_doc();
  std::thread::id work_thread;
  // A default context gives no background permission, so the work step runs on the calling thread
  // and its result goes straight to the apply step: 41 becomes 42.
  const RunCtx run;
  auto r = jobs::run(s, run, "Inline", true,
      [&](JobCtx ctx) -> Result<int> {
        work_thread = std::this_thread::get_id();
        ctx.progress("Working", 0.5f);
        return 41;
      },
      [](Session& s2, int v) -> Result<json::Value> { return edit_apply()(s2, v + 1); });
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(*r, parse(R"({"applied": 42})"));
  EXPECT_EQ(work_thread, std::this_thread::get_id());
  EXPECT_EQ(s.active_doc()->doc->name, "edited");
  EXPECT_FALSE(s.jobs().pending);
  EXPECT_TRUE(s.jobs_with_recent().empty());
  // An inline run uses up no id and leaves no entry in the recent list.
  EXPECT_EQ(s.jobs().next_id, 0u);
  // An inline error comes back unchanged.
  auto e = jobs::run(s, run, "Inline", true,
      [](JobCtx) -> Result<int> { return std::unexpected(EngineError::failed("boom")); },
      edit_apply());
  EXPECT_EQ(error_text(e), "boom");
}

// The function reads the environment again at each call, as the two answers show. setenv acts on
// the whole process, so the variable is removed before the test ends.
TEST(InlineJobsTest, EnvironmentVariableTurnsBackgroundOff) {
  ASSERT_EQ(::setenv("CORVANTHEL_INLINE_JOBS", "", 1), 0);
  EXPECT_TRUE(jobs::inline_jobs_from_env());
  ASSERT_EQ(::unsetenv("CORVANTHEL_INLINE_JOBS"), 0);
  EXPECT_FALSE(jobs::inline_jobs_from_env());
  // The interface's permission follows the value read once at start-up.
  EXPECT_EQ(jobs::interface_background(), !jobs::inline_jobs());
}

TEST(BackgroundJobTest, RunsOnANamedThreadAndAppliesWhenPolled) {
  Session s = session_with_doc();
  auto gate = std::make_shared<Gate>();
  // Both variables are written by the work thread and captured by reference. They are read after
  // the job's event has arrived, when the work step has returned.
  std::string thread_name;
  std::thread::id work_thread;
  const JobId id = start(
      s, "Content-Aware Fill", true,
      [gate, &thread_name, &work_thread](JobCtx ctx) -> Result<int> {
        char name[64] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        work_thread = std::this_thread::get_id();
        ctx.progress("Analysing", 0.25f);
        if (!gate->wait(ctx)) return std::unexpected(EngineError::cancelled());
        return 5;
      },
      edit_apply(), "edit.contentAwareFill");
  EXPECT_EQ(id, 1u);
  // The work step reports its progress before it reaches the gate, so the message and the 0.25
  // below are certain to be set when the list is read.
  gate->wait_reached();
  // Listed while it runs, with its stage label and progress.
  auto running = run(s, "jobs.list");
  const json::Value& job = running.find("jobs")->as_array().at(0);
  EXPECT_EQ(*job.find("state"), json::Value("running"));
  EXPECT_EQ(*job.find("label"), json::Value("Content-Aware Fill"));
  EXPECT_EQ(*job.find("command"), json::Value("edit.contentAwareFill"));
  EXPECT_EQ(*job.find("message"), json::Value("Analysing"));
  EXPECT_EQ(*job.find("progress"), json::Value(0.25));
  EXPECT_EQ(*job.find("document"), json::Value(s.active_doc()->doc->id.value));
  EXPECT_EQ(*job.find("id"), json::Value(std::uint64_t{1}));
  EXPECT_FALSE(job.find("result"));
  EXPECT_FALSE(job.find("error"));
  // Checks the exact set of fields: a running job lists neither a result nor an error, not even as
  // null.
  std::vector<std::string> keys;
  for (const auto& [k, v] : job.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "document", "elapsedMs", "id", "label",
                                            "message", "progress", "state"}));
  // The document may not change while its job runs.
  EXPECT_FALSE(s.undo());
  // The job is bound to this document, so a command that would change it is refused by name, and
  // undo above is refused as well.
  EXPECT_EQ(run_error(s, "edit.clear"),
            "command `edit.clear` is not available right now: \u201cContent-Aware Fill\u201d is "
            "still running on this "
            "document; wait for it to finish or cancel it (Esc)");
  EXPECT_FALSE(s.is_enabled("edit.clear"));
  // Commands that leave the document's content alone still run during the job.
  run(s, "tools.swapColors");
  run(s, "document.inspect");
  gate->let_through();
  // Polling is what runs the apply step, so the document changes here, on the test's thread, and
  // not when the work step ends.
  auto events = poll_until(s, 1);
  // The system may shorten a thread name (Linux keeps 15 characters), so the name read back is
  // compared as a prefix of the full one.
  EXPECT_EQ(thread_name, jobs::thread_name(1).substr(0, thread_name.size()));
  // An empty name would pass the prefix comparison above; the length check rules that out.
  EXPECT_GE(thread_name.size(), 15u);
  EXPECT_NE(work_thread, std::this_thread::get_id());
  EXPECT_EQ(outcome_text(events[0].outcome), "done");
  EXPECT_EQ(events[0].id, 1u);
  EXPECT_EQ(events[0].label, "Content-Aware Fill");
  EXPECT_EQ(s.active_doc()->doc->name, "edited");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Job Edit");
  // The journal gets the command once its result is applied.
  ASSERT_FALSE(s.journal.empty());
  EXPECT_EQ(s.journal.back().first, "edit.contentAwareFill");
  auto listed = s.jobs_with_recent();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].state, "done");
  // The last report was 0.25; a job that ends well is listed at 1.0 whatever it reported, while
  // its last message stays.
  EXPECT_EQ(listed[0].progress, 1.0f);
  EXPECT_EQ(listed[0].result, parse(R"({"applied": 5})"));
  EXPECT_EQ(listed[0].message, "Analysing");
  // A finished job answers again from the recent list.
  EXPECT_EQ(s.wait_job(1), parse(R"({"applied": 5})"));
  // Ids keep rising.
  const JobId second = start(
      s, "Second", false, [](JobCtx) -> Result<int> { return 1; },
      [](Session&, int) -> Result<json::Value> { return json::Value{}; });
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(s.wait_job(second), json::Value{});
}

TEST(BackgroundJobTest, TwoJobsEndingInOneFrameApplyInStartOrder) {
  Session s = session_with_doc();
  std::vector<int> order;
  auto apply = [&order](Session&, int v) -> Result<json::Value> {
    order.push_back(v);
    return json::Value(std::int64_t{v});
  };
  const JobId a = start(
      s, "A", false, [](JobCtx) -> Result<int> { return 1; }, apply);
  const JobId b = start(
      s, "B", false, [](JobCtx) -> Result<int> { return 2; }, apply);
  // Both threads must have ended before the single poll below. Polling in between could collect
  // the jobs one at a time and would not test their order.
  for (const Running& r : s.jobs().running) wait_finished(*r.thread);
  auto events = s.poll_jobs();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, a);
  EXPECT_EQ(events[1].id, b);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Events are handed out once; a second poll has nothing left to report.
  EXPECT_TRUE(s.poll_jobs().empty());
}

TEST(BackgroundJobTest, WaitJobBlocksUntilTheResultArrives) {
  Session s = session_with_doc();
  const JobId id = start(
      s, "Slow", true,
      [](JobCtx ctx) -> Result<int> {
        std::this_thread::sleep_for(20ms);
        ctx.progress("Done", 1.0f);
        return 3;
      },
      edit_apply());
  // Waiting also applies the result, without a poll: the answer comes from the apply step, and the
  // job leaves the running list.
  EXPECT_EQ(s.wait_job(id), parse(R"({"applied": 3})"));
  EXPECT_TRUE(s.jobs().running.empty());
  EXPECT_EQ(error_text(s.wait_job(99)), "no job 99");
}

TEST(JobCancelTest, CancelAtEveryStage) {
  // Pending: dropping the pending record with the session raises its flag.
  {
    auto shared = std::shared_ptr<JobShared>();
    auto s = std::make_unique<Session>();
    s->add_document(small_document(), std::nullopt);
    RunCtx run;
    run.background = true;
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(jobs::run(*s, run, "Pending", true, [gate](JobCtx ctx) -> Result<int> { return gate->wait(ctx) ? 1 : 0; },
        [](Session&, int) -> Result<json::Value> { return json::Value{}; }));
    shared = s->jobs().pending->shared;
    // Copies of the thread handle and of the shared state outlive the session, so both can still
    // be examined after the reset below.
    const JobThread thread = *s->jobs().pending->thread;
    s.reset();
    EXPECT_TRUE(shared->is_cancelled());
    // The gate is never opened; the raised cancel flag alone lets the work step return.
    wait_finished(thread);
  }
  // Running: cancelled at once; whatever the thread sends later changes nothing.
  {
    Session s = session_with_doc();
    auto gate = std::make_shared<Gate>();
    // Kept to show at the end that the session still holds the very same document state.
    const auto before = s.active_doc()->doc;
    const JobId id = start(
        s, "Running", true,
        [gate](JobCtx ctx) -> Result<int> {
          // The answer is ignored on purpose: the step goes on and returns a value although it was
          // cancelled.
          gate->wait(ctx);
          return 9;  // sent after the cancel: dropped
        },
        edit_apply());
    gate->wait_reached();
    const JobThread thread = *s.jobs().running[0].thread;
    EXPECT_EQ(run(s, "jobs.cancel", R"({"job": 1})"), parse(R"({"cancelled": 1})"));
    auto listed = s.jobs_with_recent();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, "cancelled");
    // A cancelled job leaves the running list at once, but its record is kept here while the
    // thread may still be working. The poll after the thread has ended clears it.
    EXPECT_EQ(s.jobs().detached.size(), 1u);
    wait_finished(thread);
    auto events = s.poll_jobs();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(outcome_text(events[0].outcome), "cancelled");
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.jobs().detached.empty());
    // The id is still known through the recent list, so waiting gives the cancelled error and not
    // an unknown job. Cancelling it again reports that nothing was running.
    EXPECT_EQ(error_text(s.wait_job(id)), "cancelled");
    EXPECT_FALSE(s.cancel_job(id));
  }
  // Finished but not applied: the result waits in the channel and is never applied.
  {
    Session s = session_with_doc();
    const auto before = s.active_doc()->doc;
    bool applied = false;
    start(
        s, "Finished", true, [](JobCtx) -> Result<int> { return 1; },
        [&applied](Session&, int) -> Result<json::Value> {
          applied = true;
          return json::Value{};
        });
    // The thread has ended but nothing has polled, so the job still counts as running and can be
    // cancelled.
    wait_finished(*s.jobs().running[0].thread);
    EXPECT_TRUE(s.cancel_job(1));
    EXPECT_EQ(outcome_text(s.poll_jobs().at(0).outcome), "cancelled");
    EXPECT_FALSE(applied);
    EXPECT_EQ(s.active_doc()->doc, before);
  }
  // A work step that reports cancellation itself.
  {
    Session s = session_with_doc();
    start(
        s, "Self", true,
        [](JobCtx) -> Result<int> { return std::unexpected(EngineError::cancelled()); },
        edit_apply());
    // A cancelled error from the work step counts as a cancellation, not as a failure, although
    // nobody called cancel.
    EXPECT_EQ(outcome_text(poll_until(s, 1)[0].outcome), "cancelled");
  }
}

TEST(JobCancelTest, CancelAllAndParameterErrors) {
  Session s = session_with_doc();
  // All three work steps wait at one gate that is never opened, so they end through cancellation
  // alone.
  auto gate = std::make_shared<Gate>();
  std::vector<JobThread> threads;
  for (int i = 0; i < 3; ++i) {
    start(
        s, "Job", false, [gate](JobCtx ctx) -> Result<int> { return gate->wait(ctx) ? 1 : 0; },
        [](Session&, int) -> Result<json::Value> { return json::Value{}; });
    threads.push_back(*s.jobs().running.back().thread);
  }
  // Two different refusals: -1 is not a valid id at all, while 12345 is well formed but matches no
  // running job.
  EXPECT_EQ(run_error(s, "jobs.cancel", R"({"job": -1})"),
            "invalid parameters for `jobs.cancel`: `job` must be a job id");
  EXPECT_EQ(run_error(s, "jobs.cancel", R"({"job": 12345})"), "no running job 12345");
  // A null id means every running job, the same as leaving the parameter out. The second call
  // finds none left and answers 0 without an error.
  EXPECT_EQ(run(s, "jobs.cancel", R"({"job": null})"), parse(R"({"cancelled": 3})"));
  EXPECT_EQ(run(s, "jobs.cancel"), parse(R"({"cancelled": 0})"));
  for (const auto& t : threads) wait_finished(t);
  // Cancelled jobs still deliver one event each at the next poll.
  EXPECT_EQ(s.poll_jobs().size(), 3u);
}

TEST(JobFailureTest, FailingAndPanickingWorkSteps) {
  Session s = session_with_doc();
  const auto before = s.active_doc()->doc;
  start(
      s, "Fails", true,
      [](JobCtx) -> Result<int> { return std::unexpected(EngineError::failed("out of ink")); },
      edit_apply());
  start(
      s, "Panics", true,
      [](JobCtx) -> Result<int> { throw std::runtime_error("broken invariant"); }, edit_apply());
  auto events = poll_until(s, 2);
  // The two threads may end in either order and be collected by different polls, so the events are
  // sorted by id before they are compared.
  std::sort(events.begin(), events.end(),
            [](const JobEvent& a, const JobEvent& b) { return a.id < b.id; });
  EXPECT_EQ(outcome_text(events[0].outcome), "failed: out of ink");
  // An exception in the work step does not leave its thread; it becomes a failure that names the
  // job's label. The text from a poll is longer than the one wait_job gives further down.
  EXPECT_EQ(outcome_text(events[1].outcome),
            "failed: `Panics` stopped unexpectedly; the document is unchanged");
  EXPECT_EQ(s.active_doc()->doc, before);
  // A failed job keeps its last progress and carries its error.
  auto listed = run(s, "jobs.list");
  const json::Value& failed = listed.find("jobs")->as_array().at(0);
  EXPECT_EQ(*failed.find("state"), json::Value("failed"));
  EXPECT_TRUE(failed.find("error"));
  EXPECT_FALSE(failed.find("result"));
  // The session stays usable.
  run(s, "select.all");
  // Waiting for a thread that stops without a result.
  const JobId id = start(
      s, "Panics", true, [](JobCtx) -> Result<int> { throw std::runtime_error("again"); },
      edit_apply());
  EXPECT_EQ(error_text(s.wait_job(id)), "`Panics` stopped unexpectedly");
  // An apply step that fails.
  const JobId bad = start(
      s, "Apply fails", true, [](JobCtx) -> Result<int> { return 1; },
      [](Session&, int) -> Result<json::Value> {
        return std::unexpected(EngineError::no_document());
      });
  // An error from the apply step becomes the job's own error, just like one from the work step.
  EXPECT_EQ(error_text(s.wait_job(bad)), "no active document");
}

// jobs::run takes the work and apply steps together, so this test goes through the detail
// functions to pair a body that boxes an int with an apply step that expects a string.
TEST(JobFailureTest, ResultOfAnotherTypeIsRefused) {
  Session s;
  RunCtx run;
    run.background = true;
  auto body = [](JobCtx) -> JobMessage {
    return JobMessage(std::unique_ptr<JobBox>(std::make_unique<JobBoxOf<int>>(1)));
  };
  bool applied = false;
  auto apply = jobs::detail::typed_apply<std::string>(
      [&applied](Session&, std::string) -> Result<json::Value> {
        applied = true;
        return json::Value{};
      });
  ASSERT_TRUE(jobs::detail::start(s, run, "Mixed", false, body, std::move(apply)));
  Running r = std::move(*s.jobs().pending);
  s.jobs().pending.reset();
  s.jobs().running.push_back(std::move(r));
  // The mismatch is found when the result is unpacked, so it ends as a job error and the apply
  // step is not called.
  EXPECT_EQ(error_text(s.wait_job(1)), "internal error: job result type mismatch");
  EXPECT_FALSE(applied);
}

TEST(JobFailureTest, SecondJobInOneCommandAndUnboundNeedsNoDocument) {
  Session s;
  RunCtx run;
    run.background = true;
  auto none = [](Session&, int) -> Result<json::Value> { return json::Value{}; };
  // A bound job needs an active document and is refused before a pending record exists; the next
  // run would otherwise fail as a second job.
  EXPECT_EQ(error_text(jobs::run(s, run, "Bound", true, [](JobCtx) -> Result<int> { return 1; }, none)),
            "no active document");
  ASSERT_TRUE(jobs::run(s, run, "First", false, [](JobCtx) -> Result<int> { return 1; }, none));
  EXPECT_EQ(error_text(jobs::run(s, run, "Second", false, [](JobCtx) -> Result<int> { return 1; }, none)),
            "`Second` started a second background job in one command");
  ASSERT_TRUE(s.jobs().pending);
  // The refused second job must not replace or drop the first one.
  EXPECT_EQ(s.jobs().pending->label, "First");
  // Taken before the record is dropped, so the test can still wait for the thread to end.
  const JobThread t = *s.jobs().pending->thread;
  s.jobs().pending.reset();
  wait_finished(t);
}

TEST(JobDocumentTest, ClosedOrChangedDocumentsNeverTakeTheResult) {
  // Closed with Session::close: the job ends cancelled at once.
  {
    Session s = session_with_doc();
    auto gate = std::make_shared<Gate>();
    start(
        s, "Filter", true, [gate](JobCtx ctx) -> Result<int> { return gate->wait(ctx) ? 1 : 0; },
        edit_apply());
    const JobThread t = *s.jobs().running[0].thread;
    gate->wait_reached();
    // Closing cancels the document's jobs itself: the job is out of the running list before any
    // poll and before the gate opens.
    ASSERT_TRUE(s.close(0));
    EXPECT_TRUE(s.jobs().running.empty());
    EXPECT_EQ(s.jobs_with_recent().at(0).state, "cancelled");
    gate->let_through();
    wait_finished(t);
    EXPECT_EQ(outcome_text(s.poll_jobs().at(0).outcome), "cancelled");
  }
  // Gone by the time the result arrives (removed without cancelling): failed, not applied.
  {
    Session s = session_with_doc();
    s.add_document(small_document(), std::nullopt);
    // A bound job belongs to the document that is active when it starts, so the first of the two
    // is made active here.
    s.active = 0;
    start(
        s, "Filter", true, [](JobCtx) -> Result<int> { return 1; }, edit_apply());
    wait_finished(*s.jobs().running[0].thread);
    // Erasing the entry directly skips the cancelling that Session::close does, so the finished
    // result is still waiting for a document that is gone.
    s.documents.erase(s.documents.begin());
    s.active = 0;
    const auto other = s.documents[0].doc;
    EXPECT_EQ(outcome_text(s.poll_jobs().at(0).outcome),
              "failed: `Filter`: the document was closed");
    EXPECT_EQ(s.documents[0].doc, other);
  }
  // Given a new snapshot while the job ran: failed, the newer snapshot stays.
  {
    Session s = session_with_doc();
    start(
        s, "Filter", true, [](JobCtx) -> Result<int> { return 1; }, edit_apply());
    wait_finished(*s.jobs().running[0].thread);
    // Session::edit called directly is not blocked by the running job, unlike commands started by
    // name. That is how the document can change before the result is applied.
    ASSERT_TRUE(s.edit(RunCtx{}, "Other", [](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
      d.name = "newer";
      return json::Value{};
    }));
    // Taken after the edit: this is the state that must survive when the late result is discarded.
    const auto newer = s.active_doc()->doc;
    EXPECT_EQ(outcome_text(s.poll_jobs().at(0).outcome),
              "failed: `Filter`: the document changed while it ran; the result was discarded");
    EXPECT_EQ(s.active_doc()->doc, newer);
    EXPECT_EQ(s.active_doc()->doc->name, "newer");
  }
}

TEST(JobDocumentTest, ApplyRunsOnTheJobsDocumentAndGivesTheActiveOneBack) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  s.add_document(small_document(), std::nullopt);
  s.active = 0;
  const DocId first = s.documents[0].doc->id;
  start(
      s, "Filter", true, [](JobCtx) -> Result<int> { return 1; }, edit_apply());
  // Other documents are not blocked.
  s.active = 1;
  run(s, "select.all");
  wait_finished(*s.jobs().running[0].thread);
  EXPECT_EQ(outcome_text(s.poll_jobs().at(0).outcome), "done");
  // The apply step edits whichever document is active, so the poll has to switch to the job's
  // document and then back. Without the switch the second document would have been renamed.
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.documents[0].doc->id, first);
  EXPECT_EQ(s.documents[0].doc->name, "edited");
  EXPECT_EQ(s.documents[1].doc->name, "Doc");
}

TEST(JobDocumentTest, EditJobSwapsInTheWorkedCloneAsOneStep) {
  // The same call must leave the same document, label and undo history whether it runs inline or
  // in the background; only the way the result arrives differs.
  for (bool background : {false, true}) {
    Session s = session_with_doc();
    const LayerId top = *s.active_doc()->active_layer();
    RunCtx run;
    run.background = background;
    auto r = jobs::edit_job(s, run, "Remove Background", std::string("x"),
        [](std::string p, Document& d, JobCtx ctx) -> Result<int> {
          ctx.progress("Working", 0.5f);
          // The work step changes its own clone and touches no session, so the session's document
          // stays as it was until the apply step.
          d.name = p;
          return 4;
        },
        [](Session&, int v) -> Result<json::Value> { return json::Value(std::int64_t{v}); });
    ASSERT_TRUE(r) << error_text(r);
    if (background) {
      Running job = std::move(*s.jobs().pending);
      s.jobs().pending.reset();
      const JobId id = job.id;
      s.jobs().running.push_back(std::move(job));
      EXPECT_EQ(s.wait_job(id), json::Value(std::int64_t{4}));
    } else {
      EXPECT_EQ(*r, json::Value(std::int64_t{4}));
    }
    EXPECT_EQ(s.active_doc()->doc->name, "x");
    EXPECT_EQ(s.active_doc()->history.current_label(), "Remove Background");
    EXPECT_EQ(s.active_doc()->active_layer(), top);
    // A single undo brings the old name back, so the swap was recorded as one step.
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(s.active_doc()->doc->name, "Doc");
  }
}

// Each job is waited for before the next starts, so they enter the recent list in id order. Ids
// run from 1 to 17, the list holds 16, and so id 1 drops out. The last job has id 17 but result
// 16, because i starts at 0.
TEST(JobLifecycleTest, RecentKeepsTheSixteenNewest) {
  Session s;
  for (int i = 0; i < 17; ++i) {
    const JobId id = start(
        s, "J", false, [i](JobCtx) -> Result<int> { return i; },
        [](Session&, int v) -> Result<json::Value> { return json::Value(std::int64_t{v}); });
    EXPECT_EQ(s.wait_job(id), json::Value(std::int64_t{i}));
  }
  auto listed = run(s, "jobs.list");
  const auto& jobs = listed.find("jobs")->as_array();
  ASSERT_EQ(jobs.size(), 16u);
  EXPECT_EQ(*jobs.front().find("id"), json::Value(std::uint64_t{2}));
  EXPECT_EQ(*jobs.back().find("id"), json::Value(std::uint64_t{17}));
  EXPECT_EQ(*jobs.back().find("result"), json::Value(std::int64_t{16}));
  // Once dropped from the recent list, a job is as unknown as one that never ran.
  EXPECT_EQ(error_text(s.wait_job(1)), "no job 1");
}

TEST(JobLifecycleTest, SessionDiscardedWithJobsInFlight) {
  std::vector<JobThread> threads;
  // Shared ownership, because the work threads may still use the counter after the session is
  // gone.
  auto saw_cancel = std::make_shared<std::atomic<int>>(0);
  {
    auto s = std::make_unique<Session>();
    s->add_document(small_document(), std::nullopt);
    for (int i = 0; i < 3; ++i) {
      // The first and third jobs are bound to the document and the second is not, so discarding
      // the session has to cancel both sorts.
      start(
          *s, "Long", i != 1,
          [saw_cancel](JobCtx ctx) -> Result<Document> {
            // Holds a document clone and loops until cancelled.
            Document held = small_document();
            while (!ctx.cancelled()) std::this_thread::sleep_for(1ms);
            saw_cancel->fetch_add(1);
            return held;
          },
          [](Session&, Document) -> Result<json::Value> { return json::Value{}; });
      threads.push_back(*s->jobs().running.back().thread);
    }
    // One more job whose result is already waiting in its channel.
    start(
        *s, "Done", false, [](JobCtx) -> Result<Document> { return small_document(); },
        [](Session&, Document) -> Result<json::Value> { return json::Value{}; });
    threads.push_back(*s->jobs().running.back().thread);
    // Makes sure the result, a whole document, has been sent before the session is destroyed, so
    // that case is covered too.
    wait_finished(threads.back());
  }
  // The session no longer exists here; the threads can end only because destroying it raised their
  // cancel flags.
  for (const auto& t : threads) wait_finished(t);
  // Counts the three looping jobs; the one that had already finished never looks at the flag.
  EXPECT_EQ(saw_cancel->load(), 3);
}

}  // namespace
}  // namespace jobs_test
}  // namespace corvanthel_engine
