/*
 * Drives a whole application through the test harness as an automation client would: a method name
 * and JSON params go in, frames run, and the reply is compared as a complete JSON value. Most
 * checks use the harness's `call` and get the reply in one step, while those about timing use
 * `send`, `frame` and `take` apart, so that state can be looked at between frames. Some tests go
 * below the request queue: they call `control` functions directly, or plant job waiters and
 * pending screenshots in the app and let later frames answer them. State is shared through
 * `h.app`, which frames change, so the order of sends, frames and reads is part of what is tested.
 */
#include "corvanthel_ui/control.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/notices.hpp"

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace control_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::error;
using app_fixture::Harness;
using app_fixture::ok;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// A reply without a text `error` gives back the whole reply instead, so a failed comparison shows
// what actually came.
std::string error_of(const json::Value& reply) {
  const json::Value* e = reply.find("error");
  return e && e->is_string() ? e->as_string() : "(no error: " + json::write_compact(reply) + ")";
}
// The check on `ok` is a non-fatal one, so a failed reply is reported and the test goes on with a
// null value. The reply must have an `ok` member, because the pointer found is dereferenced
// unchecked.
json::Value result_of(const json::Value& reply) {
  EXPECT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  const json::Value* r = reply.find("result");
  return r ? *r : json::Value();
}

TEST(ControlBridge, MethodNamesAreMatchedExactly) {
  Harness h;
  // A capital letter, a trailing space or an empty name is enough to miss the table. The error
  // quotes the name unchanged, so "ui.inspect " is reported with its space inside the backquotes.
  for (const char* method :
       {"UI.inspect", "ui.inspect ", "ui.Inspect", "", "ui.menu.List", "ui.dialog.Apply",
        "ui.context.Choose", "ui.window.Open", "ui.gpu.simulateloss", "app.Open", "ui.Key",
        "ui.Pointer", "ui.pointer "}) {
    EXPECT_EQ(h.call(method), error("unknown method `" + std::string(method) + "`")) << method;
  }
}

TEST(ControlBridge, ParamsThatAreNotAnObjectCountAsEmpty) {
  Harness h;
  // An array, a number, a string and null all end in the same error as an object without
  // `command`. The string "command" shows that the text of such a value is not searched for the
  // member name.
  for (const char* params : {"[1, 2]", "7", "\"command\"", "null"})
    EXPECT_EQ(h.call("engine.execute", parse(params)), error("missing `command`")) << params;
}

TEST(ControlBridge, EachRequestIsAnsweredExactlyOnceAndAGoneClientIsHarmless) {
  Harness h;
  // The requests are queued before a frame has run, so the first frame of the loop below meets
  // them together. The later frames are there to expose a second reply, which the repeated `take`
  // calls would find.
  auto a = h.send("ui.inspect");
  auto b = h.send("ui.dialog.cancel", parse(R"({"dialog": 4})"));
  {
    // The handle dies at the end of this block while its request is still queued. Its reply can't
    // be read any more, so the changed tool at the end of the test is the evidence that the
    // request ran.
    auto dropped = h.send("ui.set", parse(R"({"tool": "hand"})"));
  }  // the client gave up before the frame
  for (int i = 0; i < 4; ++i) h.frame();
  ASSERT_TRUE(a.take());
  EXPECT_FALSE(a.take());
  EXPECT_EQ(b.take(), error("no such dialog"));
  EXPECT_FALSE(b.take());
  EXPECT_EQ(h.app.ui_state.tool, Tool::Hand);  // the request still ran
}

TEST(ControlBridge, RequestsOfOneFrameRunInOrderAndSeeEachOther) {
  Harness h;
  // The tool is named with its suffix here and reported back as plain "Pen", so the inspection
  // proves both that the name was understood and that it sees a change made earlier in the same
  // frame.
  auto set = h.send("ui.set", parse(R"({"tool": "Pen Tool"})"));
  auto look = h.send("ui.inspect");
  h.frame();
  EXPECT_EQ(set.take(), ok(json::Value()));
  auto reply = look.take();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*result_of(*reply).find("tool"), json::Value("Pen"));
}

TEST(EngineExecute, CommandIdsAndMenuIds) {
  Harness h;
  // Without a document the command is known but fails. The same command succeeds once "a" has been
  // added, so the `id` spelling below is tested on a command that can run.
  EXPECT_EQ(*h.call("engine.execute", parse(R"({"command": "select.all"})")).find("ok"),
            json::Value(false));
  h.add_document("a");
  EXPECT_EQ(*h.call("engine.execute", parse(R"({"id": "select.all"})")).find("ok"),
            json::Value(true));
  // "command" wins over "id" when it is text; a non-text "command" falls back to "id".
  EXPECT_EQ(
      error_of(h.call("engine.execute", parse(R"({"command": "no.such", "id": "select.all"})"))),
      "unknown command `no.such`");
  EXPECT_EQ(*h.call("engine.execute", parse(R"({"command": 5, "id": "select.all"})")).find("ok"),
            json::Value(true));
  // An interface-only id goes to the menus, from either method.
  for (const char* method : {"engine.execute", "ui.menu.invoke"}) {
    // The mode is put back to full screen on each pass. Otherwise the second method would find
    // "standard" left by the first, and the check on the state would prove nothing.
    h.app.ui_state.view_options.screen_mode = "fullScreen";
    EXPECT_EQ(h.call(method, parse(R"({"command": "view.screenMode.standard"})")),
              ok(parse(R"({"screenMode": "standard"})")))
        << method;
    EXPECT_EQ(h.app.ui_state.view_options.screen_mode, "standard");
  }
  EXPECT_EQ(h.call("ui.menu.invoke", parse(R"({"params": {}})")), error("missing `command`"));
}

TEST(EngineExecute, UiCommandGateRefusesBeforeAnythingRuns) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  // Returned text refuses the command and becomes the reply's error as it stands, while `nullopt`
  // lets the command go on.
  services.ui_command_gate = [](std::string_view id,
                                const json::Value& params) -> std::optional<std::string> {
    if (id == "select.none") return "`select.none` is not allowed";
    // The request for "select.all" below carries no `params`, yet the gate is handed an object, so
    // a gate can look up members without testing the kind first.
    EXPECT_TRUE(params.is_object());
    return std::nullopt;
  };
  Harness h(services);
  h.add_document("a");
  EXPECT_EQ(h.call("engine.execute", parse(R"({"command": "select.none"})")),
            error("`select.none` is not allowed"));
  EXPECT_EQ(*h.call("engine.execute", parse(R"({"command": "select.all"})")).find("ok"),
            json::Value(true));
}

// Script events are off while an automation command runs, and on again after it, whether it
// succeeded or failed; the engine-command gate is installed only for the request.
TEST(EngineExecute, ScriptEventsAreOffDuringARequestAndOnAfter) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  // The gate needs the app, but the services holding the gate must exist before the harness builds
  // the app. The lambda therefore captures this pointer by reference, and it must be filled in
  // before the first gated command runs.
  CorvanthelApp* app = nullptr;
  std::vector<std::pair<std::string, bool>> seen;
  services.engine_command_gate =
      [&](std::string_view id,
          const json::Value&) -> std::optional<corvanthel_engine::EngineError> {
    // The flag is read at the moment the gate is asked, which is how the test sees the setting in
    // the middle of a request and not just before and after it.
    seen.emplace_back(id, app->engine.prefs.script_events.enabled);
    return std::nullopt;
  };
  Harness h(services);
  app = &h.app;
  h.add_document("a");
  h.app.engine.prefs.script_events.enabled = true;
  // The first frame sets the toolkit up; the second stores the dock's arrangement, a change of
  // its own.
  h.frame();
  h.frame();
  // Read after the two settling frames, so that the later difference comes from the three requests
  // alone.
  const auto revision = h.app.engine.prefs_revision;
  EXPECT_EQ(*h.call("engine.execute", parse(R"({"command": "select.all"})")).find("ok"),
            json::Value(true));
  EXPECT_EQ(*h.call("ui.menu.invoke", parse(R"({"command": "select.deselect"})")).find("ok"),
            json::Value(true));
  EXPECT_EQ(
      *h.call("engine.execute", parse(R"({"command": "layer.delete", "params": {"layer": 99}})"))
           .find("ok"),
      json::Value(false));
  // The failing `layer.delete` is listed too: the gate is asked before the command finds out that
  // layer 99 does not exist. The menu route passes the same gate as `engine.execute`.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"select.all", false}, {"select.deselect", false}, {"layer.delete", false}}));
  EXPECT_TRUE(h.app.engine.prefs.script_events.enabled);
  // Three requests at two changes each, script events off and on again, make 3 * 2 = 6. The
  // request that failed counts like the others, so its restore step ran as well.
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 6);
  EXPECT_FALSE(h.app.engine.authorize);
  // A command outside automation does not pass the gate.
  ASSERT_TRUE(h.app.run_command("select.all", json::Value()));
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Jobs, ListAndCancelParameters) {
  Harness h;
  EXPECT_EQ(*h.call("jobs.list").find("ok"), json::Value(true));
  EXPECT_EQ(*h.call("engine.commands").find("ok"), json::Value(true));
  // A negative number, a fraction and a text are refused as ids, and a well-formed id that matches
  // no job gets its own error. Null, a missing member and params that are not an object mean no
  // particular job, which here cancels nothing and still succeeds with a count of 0.
  const std::vector<std::pair<const char*, json::Value>> cases = {
      {R"({"job": -1})", error("`job` must be a job id")},
      {R"({"job": 2.5})", error("`job` must be a job id")},
      {R"({"job": "1"})", error("`job` must be a job id")},
      {R"({"job": 5})", error("no running job 5")},
      {R"({"job": null})", ok(parse(R"({"cancelled": 0})"))},
      {R"({})", ok(parse(R"({"cancelled": 0})"))},
      {R"([3])", ok(parse(R"({"cancelled": 0})"))},
  };
  for (const auto& [params, want] : cases)
    EXPECT_EQ(h.call("jobs.cancel", parse(params)), want) << params;
}

// Runs `run_waiting` with an operation that starts a background opening, as a command that
// becomes a job does.
ControlOutcome start_job(CorvanthelApp& app, bool wait) {
  // With `wait` false the outcome is `ReplyNow` carrying what the lambda returned. With `wait`
  // true it is `AwaitJob` carrying the job's id, and the returned object is not the answer.
  return control::run_waiting(app, wait, [&]() -> control::OpResult {
    auto job = app.engine.start_open("broken.png",
                                     std::make_shared<const std::vector<std::uint8_t>>(16, 0));
    if (!job) return std::unexpected(UiError{UiErrorCode::Command, to_string(job.error())});
    // This is how the operation tells `run_waiting` that a job began. `run_waiting` clears it
    // again, which the next test checks, so that a later command is not taken for the one that
    // started this job.
    corvanthel_ui::jobs_ui::jobs(app).started = job->id;
    return json::Value(json::Object{{"job", job->id}, {"pending", true}});
  });
}

TEST(Jobs, WaitingForAJobAnswersWhenItEnds) {
  Harness h;
  h.frame();
  const ControlOutcome now = start_job(h.app, false);
  ASSERT_TRUE(std::holds_alternative<outcome::ReplyNow>(now));
  EXPECT_EQ(*std::get<outcome::ReplyNow>(now).value.find("ok"), json::Value(true));
  EXPECT_FALSE(corvanthel_ui::jobs_ui::jobs(h.app).started);

  const ControlOutcome later = start_job(h.app, true);
  ASSERT_TRUE(std::holds_alternative<outcome::AwaitJob>(later));
  auto [tx, rx] = corvanthel_base::channel<json::Value>();
  // `run_waiting` merely names the job to wait for. As no request went through the queue, the test
  // registers the sending end itself, and the frames below find it among the waiters and answer
  // it.
  corvanthel_ui::jobs_ui::jobs(h.app).waiters.emplace_back(std::get<outcome::AwaitJob>(later).job,
                                                           tx);
  std::optional<json::Value> reply;
  // The work goes on outside the frames, so the loop gives it time: 500 rounds of 5 ms are about
  // two and a half seconds before the test gives up.
  for (int i = 0; i < 500 && !reply; ++i) {
    h.frame();
    if (auto r = rx.try_recv()) reply = *r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply->find("ok"), json::Value(false));  // sixteen zero bytes are no image
  // One answer per waiter: the channel is empty after it, and the entry has left the list.
  EXPECT_FALSE(rx.try_recv());
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).waiters.empty());
}

TEST(Jobs, ACancelledJobAnswersCancelled) {
  Harness h;
  h.frame();
  const ControlOutcome later = start_job(h.app, true);
  ASSERT_TRUE(std::holds_alternative<outcome::AwaitJob>(later));
  const auto id = std::get<outcome::AwaitJob>(later).job;
  auto [tx, rx] = corvanthel_base::channel<json::Value>();
  corvanthel_ui::jobs_ui::jobs(h.app).waiters.emplace_back(id, tx);
  // A null id stands for whatever is running, and the count in the reply shows that the one job
  // was reached. The waiter is answered separately, through its own channel.
  EXPECT_EQ(h.call("jobs.cancel", parse(R"({"job": null})")), ok(parse(R"({"cancelled": 1})")));
  std::optional<json::Value> reply;
  for (int i = 0; i < 100 && !reply; ++i) {
    h.frame();
    if (auto r = rx.try_recv()) reply = *r;
  }
  EXPECT_EQ(reply, error("cancelled"));
}

// A client that stops waiting (the server answered it "timeout") takes its job with it; a job
// another client still waits for, or one started without waiting, goes on.
TEST(Jobs, AJobNoClientWaitsForIsCancelled) {
  Harness h;
  h.frame();
  // The check is repeated in the return because an `EXPECT` does not stop the lambda, and
  // `std::get` on another alternative would throw. `ASSERT` can't be used here, as it needs a
  // function returning void.
  const auto job_of = [](const ControlOutcome& out) {
    EXPECT_TRUE(std::holds_alternative<outcome::AwaitJob>(out));
    return std::holds_alternative<outcome::AwaitJob>(out) ? std::get<outcome::AwaitJob>(out).job
                                                          : 0;
  };
  // `jobs_with_recent` also lists jobs that have ended, so the state of a cancelled job can still
  // be read after it stopped running.
  const auto state_of = [&](corvanthel_engine::JobId id) -> std::string {
    for (const auto& info : h.app.engine.jobs_with_recent())
      if (info.id == id) return info.state;
    return "(not listed)";
  };
  auto& waiters = corvanthel_ui::jobs_ui::jobs(h.app).waiters;
  const auto abandoned = job_of(start_job(h.app, true));
  const auto shared = job_of(start_job(h.app, true));
  const ControlOutcome unwaited = start_job(h.app, false);
  ASSERT_TRUE(std::holds_alternative<outcome::ReplyNow>(unwaited));
  // Three jobs are set up: `abandoned` has one waiter, which goes away; `shared` has two, of which
  // one goes away; the third was started without waiting and has no waiter at all.
  auto [gone_tx, gone_rx] = corvanthel_base::channel<json::Value>();
  auto [left_tx, left_rx] = corvanthel_base::channel<json::Value>();
  auto [kept_tx, kept_rx] = corvanthel_base::channel<json::Value>();
  waiters.emplace_back(abandoned, gone_tx);
  waiters.emplace_back(shared, left_tx);
  waiters.emplace_back(shared, kept_tx);
  { auto gone = std::move(gone_rx); }
  { auto left = std::move(left_rx); }
  // Both moved receivers were destroyed at the end of their blocks, so this frame finds two
  // waiters nobody listens to. One of them was the last for its job, and that job is cancelled.
  h.frame();
  EXPECT_EQ(state_of(abandoned), "cancelled");
  // The job may already have ended by itself at this point, so the check excludes "cancelled" and
  // does not name the state it expects.
  EXPECT_NE(state_of(shared), "cancelled");
  std::optional<json::Value> reply;
  for (int i = 0; i < 500 && !reply; ++i) {
    h.frame();
    if (auto r = kept_rx.try_recv()) reply = *r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(reply);
  EXPECT_NE(*reply, error("cancelled"));
  EXPECT_NE(state_of(shared), "cancelled");
  EXPECT_TRUE(waiters.empty());
  for (const auto& info : h.app.engine.jobs_with_recent()) {
    // What remains is the shared job and the one started without waiting. The latter's id was not
    // kept, so it is checked by leaving out the one job that should be cancelled.
    if (info.id == abandoned) continue;
    EXPECT_NE(info.state, "cancelled") << info.id;
  }
}

// The four outcomes, as `dispatch` gives them: answered now, after a screenshot, after the
// frame that consumed the queued input, or when the background job ends ("wait" false answers
// at once with what the command returned when it started its job).
TEST(ControlBridge, DispatchGivesTheFourOutcomes) {
  Harness h;
  h.app.background_jobs = true;
  h.add_document("a");
  h.frame();
  // The enumerators stand in the order of the alternatives of `ControlOutcome`, since a row's
  // value is compared with `index()`. Reordering either one breaks the table.
  enum Want { Now, Shot, AfterFrame, Job };
  struct Row {
    const char* method;
    const char* params;
    Want want;
  };
  // A `wait` that is missing, or is not a boolean such as "no", counts as waiting; `false` is what
  // turns it off. `select.all` starts no job, so it is answered at once although it would have
  // waited.
  const Row rows[] = {
      {"ui.inspect", "null", Now},
      {"nope", "null", Now},
      {"ui.screenshot", R"({"focus": false})", Shot},
      {"ui.key", R"({"key": "A"})", AfterFrame},
      {"ui.type", R"({"text": "x"})", AfterFrame},
      {"engine.execute", R"({"command": "layer.removeBackground"})", Job},
      {"engine.execute", R"({"command": "layer.removeBackground", "wait": true})", Job},
      {"engine.execute", R"({"command": "layer.removeBackground", "wait": false})", Now},
      {"engine.execute", R"({"command": "layer.removeBackground", "wait": "no"})", Job},
      {"engine.execute", R"({"command": "select.all"})", Now},
  };
  for (const Row& row : rows) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    ControlRequest request{row.method, parse(row.params), tx};
    // `dispatch` is called without running a frame, so the outcome is seen before anything has
    // acted on it, and `tx` needs no reader.
    const ControlOutcome out = control::dispatch(h.app, h.backend.ctx(), request);
    EXPECT_EQ(out.index(), static_cast<std::size_t>(row.want)) << row.method << " " << row.params;
    // A row may leave a running job or queued input behind. Both are cleared here, so that the
    // next row starts from the same state and its outcome does not depend on the order of the
    // table.
    h.app.engine.cancel_all_jobs();
    (void)h.app.engine.poll_jobs();
    h.app.synthetic_events.clear();
  }
}

// A client that waits for a background job is answered when the job ends, with its result; one
// that does not wait is answered at once with the job's id; a job cancelled in the same frame
// answers "cancelled".
TEST(Jobs, EngineCommandsThatBecomeJobs) {
  Harness h;
  h.app.background_jobs = true;
  h.add_document("a");
  {
    // A dark subject in the middle of the white image, for Remove Background to find.
    auto doc = std::make_shared<corvanthel_doc::Document>(*h.app.engine.documents[0].doc);
    // The rectangle is drawn on a copy, which then takes the place of the engine's document. The
    // first layer must be a raster one, because the result of `as_raster` is used unchecked.
    doc->layers.mut(0).content.as_raster()->fill_rect({20, 14, 44, 34},
                                                      std::vector<float>{0.1f, 0.1f, 0.1f, 1.0f});
    h.app.engine.documents[0].doc = doc;
  }
  h.frame();
  // The id is noted before the command runs, to compare it with the layer that the job's result
  // names.
  const std::uint64_t layer = h.app.engine.documents[0].doc->layers[0].id.value;

  const json::Value started =
      h.call("engine.execute", parse(R"({"command": "layer.removeBackground", "wait": false})"), 1);
  const json::Value started_result = result_of(started);
  const json::Value* job = started_result.find("job");
  ASSERT_TRUE(job && job->kind() == json::Kind::UInt) << json::write_compact(started);
  // The job's id can't be known beforehand, so the expected object is built from the id received.
  // Comparing whole objects also shows that the reply has no further members.
  EXPECT_EQ(started_result, json::Value(json::Object{{"job", *job}, {"pending", true}}));
  for (int i = 0; i < 500 && !h.app.engine.running_jobs().empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The ended job stays in the jobs report with its result.
  const json::Value report = *result_of(h.call("ui.inspect")).find("jobs");
  // Despite its name the list holds the finished job too: `running_jobs` is empty by now, yet one
  // entry with the state "done" is expected here.
  const auto& listed = report.find("running")->as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(*listed[0].find("id"), *job);
  EXPECT_EQ(*listed[0].find("state"), json::Value("done"));
  EXPECT_EQ(*listed[0].find("result")->find("layer"), json::Value(layer));
  EXPECT_EQ(h.app.ui_state.status, "Remove Background");
  (void)h.call("engine.execute", parse(R"({"command": "edit.undo"})"));

  // The undo just before brings the removed background back, so this second run has the same work
  // to do as the first.
  auto waiting = h.send("engine.execute", parse(R"({"command": "layer.removeBackground"})"));
  h.frame();
  // The request waits as long as its job runs: a waiter until then, answered once it ends (a
  // job that ends within the frame that started it is answered by that frame).
  std::optional<json::Value> answer = waiting.take();
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).waiters.size(), answer ? 0u : 1u);
  for (int i = 0; i < 500 && !answer; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h.frame();
    answer = waiting.take();
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*result_of(*answer).find("layer"), json::Value(layer));
  EXPECT_NE(result_of(*answer).find("bounds"), nullptr);
  EXPECT_FALSE(waiting.take());
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).waiters.empty());
  (void)h.call("engine.execute", parse(R"({"command": "edit.undo"})"));

  auto cancelled = h.send("engine.execute", parse(R"({"command": "layer.removeBackground"})"));
  // Sent without params, so it cancels whatever is running. It comes after the command in the same
  // frame, and requests run in order, so the job already exists when the cancellation runs and is
  // counted as 1.
  auto cancel = h.send("jobs.cancel");
  h.frame();
  EXPECT_EQ(cancel.take(), ok(parse(R"({"cancelled": 1})")));
  // The single frame above answered both requests, the waiting one included.
  EXPECT_EQ(cancelled.take(), error("cancelled"));
  EXPECT_FALSE(cancelled.take());
  EXPECT_EQ(h.app.ui_state.status, "Cancelled Remove Background");
  // A cancellation is shown in the status line as an ordinary message, not as an error.
  EXPECT_FALSE(h.app.ui_state.status_error);
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).waiters.empty());
}

// Two requests in one frame: a click, answered after the frame that consumed it, then an
// inspection, answered at once, which does not see the click yet.
TEST(ControlBridge, InputOfOneRequestReachesTheToolkitAfterTheFrame) {
  Harness h;
  h.add_document("first");
  h.add_document("second");
  // The first document is made the active one, so that a click on the second tab changes something
  // that an inspection can show.
  h.app.engine.active = 0;
  h.frame();
  h.frame();
  ASSERT_TRUE(h.app.tab_drop_zone);
  ASSERT_EQ(h.app.tab_drop_zone->second.size(), 2u);
  // The click is aimed at the middle of the tab's rectangle as last laid out, which is why frames
  // must have run before this is read.
  const uik::Vec2 tab = h.app.tab_drop_zone->second[1].center();
  const auto active_name = [](const json::Value& snapshot) {
    return snapshot.find("document")->find("name")->as_string();
  };

  auto click =
      h.send("ui.click", json::Value(json::Object{{"x", double(tab.x)}, {"y", double(tab.y)}}));
  auto look = h.send("ui.inspect");
  h.frame();
  const auto seen = look.take();
  ASSERT_TRUE(seen);
  EXPECT_EQ(active_name(result_of(*seen)), "first");
  EXPECT_FALSE(click.take()) << "answered only after the frame that consumes the click";
  std::optional<json::Value> clicked;
  // The frame that takes in the click and the answer to it come later than the frame that ran the
  // request. A few more frames are allowed, and the loop stops at the first answer.
  for (int i = 0; i < 4 && !clicked; ++i) {
    h.frame();
    clicked = click.take();
  }
  EXPECT_EQ(clicked, ok(json::Value()));
  EXPECT_EQ(active_name(result_of(h.call("ui.inspect"))), "second");
}

TEST(Dialogs, OpenSetConfirmAndCancel) {
  Harness h;
  const json::Value opened =
      h.call("ui.dialog.open", parse(R"({"kind": "NewDocument", "fields": {"width": 640}})"));
  const std::uint64_t id = result_of(opened).find("dialog")->as_uint();
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  // The expected fields are the defaults with `width` replaced: fields given when opening are laid
  // over the defaults, and the ones left out keep theirs.
  auto fields = UiState::new_document_fields();
  fields.insert_or_assign("width", std::uint64_t{640});
  EXPECT_EQ(h.app.ui_state.dialogs[0].fields, fields);
  EXPECT_EQ(h.app.ui_state.dialogs[0].kind, DialogKind::NewDocument);

  // The first letter of a kind may be small or capital, but the inner capitals count: "layerStyle"
  // is recognised and fails for want of a layer, while "newdocument" is unknown. `dialog` is read
  // as the kind when `kind` is missing. An unknown effect is reported before the missing layer is.
  const std::vector<std::pair<const char*, json::Value>> open_errors = {
      {R"({"kind": "colorpicker"})", error("unknown dialog kind `colorpicker`")},
      {R"({"dialog": "picker"})", error("unknown dialog kind `picker`")},
      {R"({"kind": "layerStyle"})", error("no active layer")},
      {R"({"kind": "LayerStyle", "effect": "glow"})", error("unknown effect `glow`")},
      {R"({"kind": "newdocument"})", error("unknown dialog kind `newdocument`")},
      {R"({})", error("unknown dialog kind ``")},
      {R"({"kind": "command"})", error("command dialogs need `command`")},
  };
  for (const auto& [params, want] : open_errors)
    EXPECT_EQ(h.call("ui.dialog.open", parse(params)), want) << params;

  // The id of the open dialog is spliced in from the reply. Leaving out `value` is not an error
  // but stores null, as the check on `depth` below shows. An id given as text is refused together
  // with a missing `field`.
  const std::vector<std::pair<std::string, json::Value>> set_cases = {
      {R"({"dialog": )" + std::to_string(id) + R"(, "field": "name", "value": "Poster"})",
       ok(json::Value())},
      {R"({"dialog": )" + std::to_string(id) + R"(, "field": "depth"})", ok(json::Value())},
      {R"({"dialog": 999, "field": "name"})", error("no dialog 999")},
      {R"({"dialog": "1", "field": "name"})", error("need `dialog` and `field`")},
      {R"({"dialog": 1})", error("need `dialog` and `field`")},
  };
  for (const auto& [params, want] : set_cases)
    EXPECT_EQ(h.call("ui.dialog.set", parse(params)), want) << params;
  EXPECT_EQ(*h.app.ui_state.dialogs[0].fields.find("name"), json::Value("Poster"));
  EXPECT_TRUE(h.app.ui_state.dialogs[0].fields.find("depth")->is_null());

  // Confirming the command dialog runs `select.all`, which fails without a document.
  h.add_document("a");
  const json::Value command =
      h.call("ui.dialog.open", parse(R"({"kind": "Command", "command": "select.all"})"));
  const std::uint64_t cid = result_of(command).find("dialog")->as_uint();
  const json::Value inspected = result_of(h.call("ui.inspect"));
  const auto& dialogs = inspected.find("dialogs")->as_array();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(*dialogs[1].find("kind"), json::Value("Command"));
  // The title is compared with the label in the command table and not with a literal, so rewording
  // the label does not break the test.
  EXPECT_EQ(*dialogs[1].find("title"),
            json::Value(corvanthel_engine::commands::find("select.all")->label));
  EXPECT_EQ(*dialogs[0].find("title"), json::Value("New Document"));

  EXPECT_EQ(h.call("ui.dialog.confirm", parse(R"({"dialog": "x"})")), error("missing `dialog`"));
  EXPECT_EQ(
      *h.call("ui.dialog.confirm", parse("{\"dialog\": " + std::to_string(cid) + "}")).find("ok"),
      json::Value(true));
  // Confirming closed the dialog, so its id is unknown from then on. The other dialog is still
  // open and can be cancelled by its own id.
  EXPECT_EQ(h.call("ui.dialog.cancel", parse("{\"dialog\": " + std::to_string(cid) + "}")),
            error("no such dialog"));
  EXPECT_EQ(h.call("ui.dialog.cancel", parse("{\"dialog\": " + std::to_string(id) + "}")),
            ok(json::Value()));
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
}

TEST(Windows, CloseById) {
  Harness h;
  h.add_document("a");
  // The windows are planted with ids that differ from their positions, so closing by index instead
  // of by id would show up.
  h.app.ui_state.windows = {DocWindow{5, 0, {}, true}, DocWindow{6, 0, {}, true}};
  EXPECT_EQ(h.call("ui.window.close", parse(R"({"window": 7})")), error("no window 7"));
  EXPECT_EQ(h.call("ui.window.close", parse(R"({})")), error("missing `window`"));
  EXPECT_EQ(h.call("ui.window.close", parse(R"({"window": 5})")), ok(json::Value()));
  ASSERT_EQ(h.app.ui_state.windows.size(), 1u);
  EXPECT_EQ(h.app.ui_state.windows[0].id, 6u);
}

TEST(AppQuit, SetsTheFlagAndAsksTheWindowToClose) {
  Harness h;
  EXPECT_EQ(h.call("app.quit"), ok(json::Value()));
  EXPECT_TRUE(h.app.quit_requested);
  // The flag alone does not close anything. The request to close goes out among the viewport
  // commands of the frame that ran the call.
  const auto& commands = h.backend.last_output().viewport_commands;
  EXPECT_TRUE(std::ranges::any_of(commands, [](const uik::ViewportCommand& c) {
    return c.kind == uik::ViewportCommand::Kind::Close;
  }));
}

TEST(UiSet, MembersAndTheirRules) {
  Harness h;
  h.frame();
  auto& s = h.app.ui_state;
  struct Case {
    const char* params;
    json::Value reply;
  };
  // Numbers past the end are brought down to the highest allowed value and the request still
  // succeeds: 9 becomes 3, 40 becomes 12 and 5 becomes 1.
  EXPECT_EQ(h.call("ui.set", parse(R"({"selectionMode": 9, "brushSection": 40, "brushTab": 5})")),
            ok(json::Value()));
  EXPECT_EQ(s.selection_mode, 3);
  EXPECT_EQ(s.brush_section, 12u);
  EXPECT_EQ(s.brush_tab, 1u);

  EXPECT_EQ(h.call("ui.set", parse(R"({"panels": {"history": true}})")), ok(json::Value()));
  Panels want;
  want.history = true;
  EXPECT_EQ(s.panels, want);
  // The number 1 is not taken for true, and the refused request leaves the panels as the previous
  // one set them.
  EXPECT_EQ(h.call("ui.set", parse(R"({"panels": {"history": 1}})")),
            error("invalid type: integer `1`, expected a boolean"));
  EXPECT_EQ(s.panels, want);

  EXPECT_EQ(h.call("ui.set", parse(R"({"dockTabs": {"color": 2}})")), ok(json::Value()));
  EXPECT_EQ(s.dock_tabs.color, 2u);
  EXPECT_EQ(h.call("ui.set", parse(R"({"colorPanel": {"background": true}})")), ok(json::Value()));
  EXPECT_TRUE(s.color_panel_background);

  // The two targets exclude each other: turning one on turns the other off. Turning one off does
  // not turn the other on or off, as the last step shows, where `maskTarget` false leaves the
  // vector mask targeted.
  EXPECT_EQ(h.call("ui.set", parse(R"({"vectorMaskTarget": true})")), ok(json::Value()));
  EXPECT_EQ(h.call("ui.set", parse(R"({"maskTarget": true})")), ok(json::Value()));
  EXPECT_TRUE(s.mask_target);
  EXPECT_FALSE(s.vector_mask_target);
  EXPECT_EQ(h.call("ui.set", parse(R"({"vectorMaskTarget": true})")), ok(json::Value()));
  EXPECT_FALSE(s.mask_target);
  EXPECT_EQ(h.call("ui.set", parse(R"({"maskTarget": false})")), ok(json::Value()));
  EXPECT_TRUE(s.vector_mask_target);

  EXPECT_EQ(
      h.call("ui.set", parse(R"({"gradientBlendMode": "multiply", "gradientClassic": true})")),
      ok(json::Value()));
  EXPECT_EQ(s.tool_options.gradient_blend_mode, corvanthel_color::blend::BlendMode::Multiply);
  EXPECT_TRUE(s.tool_options.gradient_classic);

  // Theme names are accepted with a capital or a small first letter, here "Pearl" and below
  // "ondrel".
  EXPECT_EQ(h.call("ui.set", parse(R"({"theme": "Pearl", "brushesView": "grid"})")),
            ok(json::Value()));
  EXPECT_EQ(s.theme, ThemeKind::Pearl);
  EXPECT_EQ(s.brushes.view, BrushesView::Grid);
  EXPECT_EQ(h.call("ui.set", parse(R"({"theme": "ondrel"})")), ok(json::Value()));
  EXPECT_EQ(s.theme, ThemeKind::Ondrel);
}

TEST(UiSet, FailuresKeepWhatEarlierStepsApplied) {
  Harness h;
  auto& s = h.app.ui_state;
  // The error lists the accepted members in a fixed order and is compared as a whole, so a new
  // member of `ui.set` has to be added here in its place.
  const std::string fields =
      "tool, panels, dock, dockTabs, dockWidth, colorPanel, maskTarget, vectorMaskTarget, "
      "selectionMode, zoom, "
      "center, fit, theme, brushSection, brushTab, brushesView, brushSize, gradientBlendMode, "
      "gradientClassic";
  // Member names are checked before anything is applied, so the valid `tool` in the same request
  // has no effect. The type of `gradientClassic` is likewise checked ahead of the tool.
  EXPECT_EQ(h.call("ui.set", parse(R"({"Zoom": 2, "tool": "hand"})")),
            error("unknown field `Zoom` (fields: " + fields + ")"));
  EXPECT_EQ(s.tool, Tool::Brush);
  EXPECT_EQ(h.call("ui.set", parse(R"({"gradientClassic": 1, "tool": "hand"})")),
            error("gradientClassic must be a boolean"));
  EXPECT_EQ(s.tool, Tool::Brush);
  EXPECT_EQ(h.call("ui.set", parse(R"({"gradientBlendMode": 3})")),
            error("gradientBlendMode must be a blend mode name"));
  EXPECT_EQ(h.call("ui.set", parse(R"({"gradientBlendMode": "sparkle"})")),
            error("unknown gradient blend mode `sparkle`"));
  EXPECT_EQ(h.call("ui.set", parse(R"({"tool": "marquee"})")), error("unknown tool `marquee`"));
  EXPECT_EQ(
      h.call("ui.set", parse(R"({"tool": "brush", "theme": "nope"})")),
      error("unknown theme `nope` (ondrel, midnight, anthracite, slate, pearl, aubergine, ocean)"));
  // Unlike the failures above, an unknown theme is noticed after the tool was set. A failed
  // `ui.set` is therefore not undone, and a client can't take an error to mean that nothing
  // changed.
  EXPECT_EQ(h.call("ui.set", parse(R"({"tool": "pencil", "theme": "nope"})")).find("ok")->as_bool(),
            false);
  EXPECT_EQ(s.tool, Tool::Pencil);  // applied before the theme failed
  EXPECT_EQ(error_of(h.call("ui.set", parse(R"({"brushesView": "tiles"})"))),
            "brushesView: unknown variant `tiles`, expected `list` or `grid` (list, grid)");
  EXPECT_FALSE(h.call("ui.set", parse(R"({"dock": 5})")).find("ok")->as_bool());
  // A refused brush command fails the request with its text.
  EXPECT_EQ(
      error_of(h.call("ui.set", parse(R"({"brushSize": 5001})"))),
      "invalid parameters for `tools.setBrush`: brush size must be finite and at most 5000 px");
}

TEST(UiSet, ViewMembersNeedAnActiveDocument) {
  Harness h;
  // With no document open the member is ignored and the reply is still a success.
  EXPECT_EQ(h.call("ui.set", parse(R"({"zoom": 3})")), ok(json::Value()));
  h.add_document("a");
  // With the home screen up no canvas draws, so neither fitting nor clamping touches the view.
  h.app.ui_state.home_requested = 1;
  // The views are rebuilt by every frame's synchronisation: look the view up after each request.
  const auto view_of = [&]() -> const View& { return h.app.ui_state.views.at(0); };
  // The zoom is held between 0.01 and 64: 200 gives 64, while 0.001 and 0 both give 0.01, and 2.5
  // passes through.
  const std::vector<std::pair<const char*, float>> zooms = {
      {"200", 64.0f}, {"0.001", 0.01f}, {"0", 0.01f}, {"2.5", 2.5f}};
  for (const auto& [z, want] : zooms) {
    EXPECT_EQ(h.call("ui.set", parse(std::string(R"({"zoom": )") + z + "}")), ok(json::Value()));
    EXPECT_EQ(view_of().zoom, want) << z;
    // Setting a zoom drops a fit that is still waiting, which would otherwise replace the zoom
    // just asked for.
    EXPECT_FALSE(view_of().fit_pending);
  }
  // An array with fewer than two members is passed over without an error. With two members the
  // pair is applied, and a second one that is not a number ends up as 0.
  EXPECT_EQ(h.call("ui.set", parse(R"({"center": [10]})")), ok(json::Value()));
  EXPECT_EQ(view_of().center, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(h.call("ui.set", parse(R"({"center": [10, "x"], "fit": true})")), ok(json::Value()));
  EXPECT_EQ(view_of().center, (std::array<float, 2>{10.0f, 0.0f}));
  EXPECT_TRUE(view_of().fit_pending);
  // False does not take back a fit that is already pending; it is the same as leaving the member
  // out.
  EXPECT_EQ(h.call("ui.set", parse(R"({"fit": false})")), ok(json::Value()));
  EXPECT_TRUE(view_of().fit_pending);
}

TEST(Inspect, SnapshotWithoutDocuments) {
  Harness h;
  const json::Value snap = result_of(h.call("ui.inspect"));
  EXPECT_TRUE(snap.find("document")->is_null());
  EXPECT_EQ(*snap.find("views"), json::Value(json::Array{}));
  EXPECT_EQ(*snap.find("tool"), json::Value("Brush"));
  EXPECT_EQ(*snap.find("theme"), json::Value("Ondrel"));  // the preference's theme
  // Exact sizes make the test fail when a member is added or removed. The 22 below are the 16
  // names in the list plus `document`, `views`, `tool`, `theme`, `toolOptions` and `status`.
  EXPECT_EQ(snap.find("toolOptions")->as_object().size(), 59u);
  EXPECT_EQ(*snap.find("status"), json::Value(""));
  for (const char* key : {"brush", "canvasToolMenu", "dialogs", "distort", "frame",
                          "gpuFallbackNotice", "jobs", "layerMenu", "notices", "panels", "perf",
                          "session", "statusError", "textEdit", "window", "windows"})
    EXPECT_NE(snap.find(key), nullptr) << key;
  EXPECT_EQ(snap.as_object().size(), 22u);
}

TEST(Inspect, SnapshotWithADocument) {
  Harness h;
  h.add_document("a");
  notices::post(h.app, "hello", {"one"}, true);
  const json::Value snap = result_of(h.call("ui.inspect"));
  EXPECT_FALSE(snap.find("document")->is_null());
  EXPECT_EQ(snap.find("views")->as_array().size(), 1u);
  // No frame has drawn the notice yet: it has no box.
  EXPECT_EQ(*snap.find("notices"),
            parse(R"([{"error":true,"id":1,"lines":["one"],"rect":null,"title":"hello"}])"));
  // Once drawn, its box stands in the window's bottom-right corner, 16 points from the right edge
  // and 36 from the bottom (above the status bar).
  h.frame();
  h.frame();
  const json::Value drawn = result_of(h.call("ui.inspect"));
  const json::Value& rect = *drawn.find("notices")->as_array().at(0).find("rect");
  const double width = drawn.find("window")->find("width")->as_float();
  const double height = drawn.find("window")->find("height")->as_float();
  ASSERT_TRUE(rect.is_array());
  // The box is given as left, top, right and bottom, so index 2 is the right edge and index 3 the
  // bottom one. A window of 800 by 600 points would put them at 784 and 564.
  EXPECT_EQ(rect.as_array().at(2).as_float(), width - 16.0);
  EXPECT_EQ(rect.as_array().at(3).as_float(), height - 36.0);
  EXPECT_GT(rect.as_array().at(3).as_float(), rect.as_array().at(1).as_float());
}

// Decodes standard Base64.
std::vector<std::uint8_t> unbase64(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  // Six bits are added per character and a byte leaves as soon as eight are there. For "Zg==", 25
  // and 32 give 1632 in twelve bits; shifting by 4 yields 102, the letter f, and the four bits
  // left over are dropped at the fill. High bits pushed out of `acc` are no longer needed. The
  // text must hold just alphabet characters and fill.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

TEST(Screenshot, TwoRequestsInOneFrameGetTwoIdsAndWaitThreeFrames) {
  Harness h;
  h.frame();
  h.frame();
  auto a = h.send("ui.screenshot");
  auto b = h.send("ui.screenshot", parse(R"({"path": "/work/shot.png", "focus": false})"));
  h.frame();  // the requests arrive
  ASSERT_EQ(h.app.pending_screenshots.size(), 2u);
  EXPECT_NE(h.app.pending_screenshots[0].id, h.app.pending_screenshots[1].id);
  // The counter started at 1 and gave 1 and 2 to the two screenshots, so 3 is next.
  EXPECT_EQ(h.app.ui_state.next_id, 3u);
  const auto focus = std::ranges::count_if(
      h.backend.last_output().viewport_commands,
      [](const uik::ViewportCommand& c) { return c.kind == uik::ViewportCommand::Kind::Focus; });
  EXPECT_EQ(focus, 1);  // the second asked for no focus
  int frames = 0;
  std::optional<json::Value> ra, rb;
  while ((!ra || !rb) && frames < 50) {
    h.frame();
    ++frames;
    // Once an answer is there the channel is not read again, because a later empty `take` would
    // overwrite it.
    if (!ra) ra = a.take();
    if (!rb) rb = b.take();
    // The first two frames after the one in which the requests arrived must leave both unanswered,
    // so that the picture is not taken too early.
    if (frames < 3) {
      EXPECT_FALSE(ra) << frames;
      EXPECT_FALSE(rb) << frames;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ra && rb);
  const json::Value shot = result_of(*ra);
  EXPECT_EQ(*shot.find("mime"), json::Value("image/png"));
  EXPECT_EQ(*shot.find("width"), json::Value(std::uint64_t{800}));
  EXPECT_EQ(*shot.find("height"), json::Value(std::uint64_t{600}));
  // The fixture's encoder hands the pixels through at four bytes each, so the decoded length is
  // 800 * 600 * 4 = 1,920,000.
  EXPECT_EQ(unbase64(shot.find("base64")->as_string()).size(), 800u * 600u * 4u);
  // When a path is given the image goes to the file, and the reply names the path in place of
  // `mime` and `base64`.
  EXPECT_EQ(result_of(*rb), parse(R"({"height":600,"path":"/work/shot.png","width":800})"));
  ASSERT_EQ(h.written->files.size(), 1u);
  EXPECT_EQ(h.written->files[0].first, "/work/shot.png");
  EXPECT_TRUE(h.app.pending_screenshots.empty());
  EXPECT_TRUE(h.app.screenshot_timers.empty());
}

// A window may deliver one image for the screenshots asked of it in one frame: that image
// answers each of them, once. A window that delivers none answers them with the failure.
TEST(Screenshot, OneImageAnswersEveryRequestAskedBeforeIt) {
  Harness h;
  h.frame();
  h.frame();
  auto [tx1, rx1] = corvanthel_base::channel<json::Value>();
  auto [tx2, rx2] = corvanthel_base::channel<json::Value>();
  // The state that two requests would leave is set up by hand: both are pending, both ids are
  // marked as asked, and the asking frame is the present one. This lets the test push images of
  // its own choosing into the next frame.
  h.app.pending_screenshots.push_back({7, std::nullopt, tx1});
  h.app.pending_screenshots.push_back({8, "/work/b.png", tx2});
  h.app.screenshots_asked = {7, 8};
  h.app.screenshot_asked_frame = h.app.frame_count;
  auto image = std::make_shared<uik::ColorImage>(3, 2);
  image->at(0, 0) = uik::Color32{1, 2, 3, 4};
  h.backend.push(uik::event::Screenshot{image});
  h.backend.push(uik::event::Screenshot{image});  // a second image finds nothing to answer
  h.frame();
  const auto first = rx1.try_recv();
  ASSERT_TRUE(first);
  const json::Value shot = result_of(*first);
  EXPECT_EQ(*shot.find("width"), json::Value(std::uint64_t{3}));
  EXPECT_EQ(*shot.find("height"), json::Value(std::uint64_t{2}));
  // Three by two pixels at four bytes are 24 bytes. The coloured pixel is the first of the first
  // row, so its four channels lead and the rest stay zero.
  std::vector<std::uint8_t> want(24, 0);
  want[0] = 1, want[1] = 2, want[2] = 3, want[3] = 4;
  EXPECT_EQ(unbase64(shot.find("base64")->as_string()), want);
  const auto second = rx2.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ok(parse(R"({"height":2,"path":"/work/b.png","width":3})")));
  EXPECT_FALSE(rx1.try_recv());
  EXPECT_FALSE(rx2.try_recv());
  EXPECT_TRUE(h.app.pending_screenshots.empty());
  EXPECT_TRUE(h.app.screenshots_asked.empty());

  auto [tx3, rx3] = corvanthel_base::channel<json::Value>();
  h.app.pending_screenshots.push_back({9, std::nullopt, tx3});
  h.app.screenshots_asked = {9};
  h.app.screenshot_asked_frame = h.app.frame_count;
  int frames = 0;
  std::optional<json::Value> failed;
  while (!failed && frames < 100) {
    h.frame();
    ++frames;
    if (auto r = rx3.try_recv()) failed = *r;
  }
  EXPECT_EQ(failed, error("the window gave no image"));
  // Sixty frames pass without an answer and the next one gives up. The count is exact because the
  // asking frame was set to the current one just before the loop.
  EXPECT_EQ(frames, 61);
  EXPECT_TRUE(h.app.pending_screenshots.empty());
}

TEST(Screenshot, SaveFailures) {
  Harness h;
  const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
  EXPECT_EQ(control::save_screenshot(h.app, 1, 1, pixel, "/forbidden/x.png"),
            error("path outside the workspace"));
  // The services are taken away one after another. Without write authority a path is refused,
  // while a reply carrying the image still works because it writes nothing; without an encoder
  // that fails too.
  h.app.services.write_authority = nullptr;
  EXPECT_EQ(control::save_screenshot(h.app, 1, 1, pixel, "/work/x.png"),
            error("automation write authority is not configured"));
  // The bytes 1, 2, 3 split into 0, 16, 8, 3, which are A, Q, I, D. The lone 4 gives 1 and 0, so B
  // and A, followed by two fill characters.
  EXPECT_EQ(control::save_screenshot(h.app, 1, 1, pixel, std::nullopt),
            ok(parse(R"({"base64":"AQIDBA==","height":1,"mime":"image/png","width":1})")));
  h.app.services.png_encoder = nullptr;
  EXPECT_EQ(control::save_screenshot(h.app, 1, 1, pixel, std::nullopt),
            error("no PNG encoder configured"));
}

TEST(Ids, DialogsNoticesAndScreenshotsShareOneCounter) {
  Harness h;
  // The ids run on through four requests of three sorts: dialog 1, notice 2, screenshot 3, dialog
  // 4. An id therefore names one thing across all three sorts.
  EXPECT_EQ(result_of(h.call("ui.dialog.open", parse(R"({"kind": "about"})"))),
            parse(R"({"dialog": 1})"));
  EXPECT_EQ(notices::post(h.app, "n", {}, false), 2u);
  (void)h.send("ui.screenshot");
  h.frame();
  EXPECT_EQ(h.app.pending_screenshots.at(0).id, 3u);
  EXPECT_EQ(result_of(h.call("ui.dialog.open", parse(R"({"kind": "About"})"))),
            parse(R"({"dialog": 4})"));
}

TEST(Base64, StandardAlphabetWithFill) {
  // The lengths 0 to 6 go through each remainder of a division by three twice or more: one byte
  // over needs two fill characters, two bytes over need one, and none over needs none.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, want] : vectors) {
    const std::vector<std::uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(control::base64(bytes), want) << in;
  }
  // The three bytes split into 62, 63, 62, 63, which reach the last two characters of the
  // alphabet, absent from the words above.
  EXPECT_EQ(control::base64(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(ScreenPoint, FollowsTheActiveViewAndTheFlip) {
  Harness h;
  h.app.canvas_rect = uik::Rect{{0.0f, 0.0f}, {400.0f, 300.0f}};
  // With no document there is no view to go by, so the middle of the canvas is the answer.
  EXPECT_EQ(control::screen_point(h.app, 5.0, 5.0), (std::array<float, 2>{200.0f, 150.0f}));
  h.add_document("a");
  auto& view = h.app.ui_state.views[0];
  view.zoom = 2.0f;
  view.center = {50.0f, 40.0f};
  // The distance from the view's centre is scaled by the zoom and added to the middle of the
  // canvas: (40 - 50) * 2 + 200 = 180 and (45 - 40) * 2 + 150 = 160. `view` stays usable because
  // no frame runs in this test to rebuild the views.
  EXPECT_EQ(control::screen_point(h.app, 40.0, 45.0), (std::array<float, 2>{180.0f, 160.0f}));
  h.app.ui_state.view_options.flip_horizontal = true;
  // The flip mirrors the horizontal offset about the middle: -20 becomes +20, so 180 becomes 220,
  // and the vertical value is untouched.
  EXPECT_EQ(control::screen_point(h.app, 40.0, 45.0), (std::array<float, 2>{220.0f, 160.0f}));
  h.app.ui_state.rulers = true;
  // Rulers move the middle by 8 in both directions, as taking 16 off the left and the top would.
  EXPECT_EQ(control::screen_point(h.app, 40.0, 45.0), (std::array<float, 2>{228.0f, 168.0f}));
  view.zoom = std::numeric_limits<float>::infinity();
  // An infinite zoom gives no usable point, so the answer falls back to the middle of the whole
  // canvas, without the shift for the rulers.
  EXPECT_EQ(control::screen_point(h.app, 40.0, 45.0), (std::array<float, 2>{200.0f, 150.0f}));
}

}  // namespace

namespace {

// Every request gets exactly one reply, whatever its method and params: random methods from the
// table and beyond, with params mixing the members the methods read and values of every type.
TEST(ControlBridge, RandomRequestsAreEachAnsweredOnce) {
  Harness h;
  h.add_document("a");
  h.frame();
  const std::vector<std::string> methods = {"engine.execute",   "ui.menu.invoke",
                                            "engine.commands",  "jobs.list",
                                            "jobs.cancel",      "app.quit",
                                            "ui.dialog.open",   "ui.dialog.set",
                                            "ui.dialog.cancel", "ui.dialog.confirm",
                                            "ui.window.close",  "ui.inspect",
                                            "ui.screenshot",    "ui.set",
                                            "ui.key",           "nope"};
  const std::vector<std::string> keys = {
      "command", "id",     "params", "wait",   "job",      "kind",          "fields",
      "dialog",  "field",  "value",  "window", "path",     "focus",         "tool",
      "zoom",    "center", "theme",  "panels", "dockTabs", "selectionMode", "brushesView"};
  const std::vector<json::Value> values = {
      json::Value(),
      json::Value(true),
      json::Value(false),
      json::Value(std::uint64_t{1}),
      json::Value(std::int64_t{-3}),
      json::Value(2.5),
      json::Value("select.all"),
      json::Value("About"),
      json::Value("hand"),
      json::Value(json::Array{json::Value(1.0), json::Value("x")}),
      json::Value(json::Object{{"history", true}}),
      json::Value(1e300)};
  // The seed is fixed, so each run sends the same requests and a failing index points to the same
  // one again.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&](std::size_t n) {  // SplitMix64
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  };
  std::vector<app_fixture::Pending> pending;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 5; ++i) {
      json::Object params;
      // Zero to three members are drawn. A key drawn twice keeps its last value, so there may be
      // fewer members than draws.
      for (std::size_t k = next(4); k > 0; --k)
        params.insert_or_assign(keys[next(keys.size())], values[next(values.size())]);
      pending.push_back(h.send(methods[next(methods.size())], json::Value(std::move(params))));
    }
    // Five requests share a frame, which makes them meet each other's effects, and 40 rounds give
    // 200 in all. `app.quit` is among the methods, so requests must go on being answered after a
    // quit was asked for.
    h.frame();
  }
  std::vector<int> replies(pending.size(), 0);
  // Screenshots and jobs are answered some frames after their request, so frames go on with short
  // pauses until each request has a reply. The inner `while` counts a surplus reply too, which the
  // final comparison with 1 would catch.
  for (int frame = 0; frame < 200; ++frame) {
    for (std::size_t i = 0; i < pending.size(); ++i)
      while (pending[i].take()) ++replies[i];
    if (std::ranges::all_of(replies, [](int r) { return r > 0; })) break;
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], 1) << i;
}

// The session inspection the control server answers by itself is, byte for byte, what the
// interface answers the same request, in every state, and it is published again as soon as a
// request or a frame changed the session.
TEST(SessionSnapshot, MatchesTheInterfacesOwnReplyAsTheSessionChanges) {
  Harness h;
  // The test supplies the snapshot holder and publishes once by hand, so there is something to
  // compare from the first step on.
  h.app.inspect_snapshot =
      std::make_shared<corvanthel_automation::control_server::InspectSnapshot>();
  control::publish_session(h.app);
  const json::Value inspect = parse(R"({"command": "session.inspect"})");
  const auto published = [&] {
    const auto latest = h.app.inspect_snapshot->latest();
    // If nothing was published the word "none" is compared, which can't equal a JSON reply, so a
    // missing snapshot fails the test with a readable message.
    return latest ? json::write_compact(*latest) : std::string("none");
  };
  const auto run = [&](std::string_view command, std::string_view params) {
    return h.call("engine.execute", json::Object{{"command", command}, {"params", parse(params)}});
  };
  struct Step {
    std::string what;
    std::function<void()> change;
  };
  // The steps build on one another: activating the first document needs the second one to be
  // there, and the edit goes to the document made active. Their order can't be changed freely.
  const std::vector<Step> steps = {
      {"no document", [] {}},
      {"a document", [&] { (void)h.add_document("a"); }},
      {"another, smaller", [&] { (void)h.add_document("b", 30, 20); }},
      {"the first active", [&] { (void)run("document.activate", R"({"document": 0})"); }},
      {"an edit", [&] { (void)run("layer.duplicate", "{}"); }},
      {"colours swapped", [&] { (void)run("tools.swapColors", "{}"); }},
  };
  std::set<std::string> seen;
  for (const Step& step : steps) {
    step.change();
    h.frame();
    // Read before the request is made, so a match shows that the frame alone brought the snapshot
    // up to date and not the request that follows.
    const std::string before = published();
    const std::string answered = json::write_compact(h.call("engine.execute", inspect));
    EXPECT_EQ(before, answered) << step.what;
    EXPECT_EQ(published(), answered) << step.what;
    // Collecting the answers guards against a match that means nothing: if a step left the session
    // as it was, the set would end up smaller than the list of steps.
    seen.insert(answered);
  }
  // Every step changed the answer.
  EXPECT_EQ(seen.size(), steps.size());
}

}  // namespace
}  // namespace control_test
