/*
 * Runs engine commands for the interface and follows the jobs they start. run() either answers
 * with a finished result or hands back a job id; tick() then polls the engine, applies each job's
 * outcome to the interface and answers the clients waiting for it. The record from jobs() is
 * shared by these steps and holds the waiters, the opening tabs, the focused job and the history
 * step named in the status line. The drawing functions pick a job from the engine's running list
 * and send a click on their cancel buttons through cancel(). Inside tick() the order matters:
 * abandoned jobs are cancelled before polling, and replies go out after the results are in place.
 */
#include "corvanthel_ui/jobs_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::jobs_ui {

namespace uik = corvanthel_uikit;
using corvanthel_engine::JobId;
using corvanthel_engine::JobInfo;

namespace {

std::string cancelled_text(std::string_view label) {
  return i18n::fmt(i18n::t("Cancelled {label}"), {{"label", label}});
}

// The first match in the engine's order wins when several jobs run on the active document; without
// an active document there is none.
std::optional<JobInfo> first_on_active(const AppDocuments& docs) {
  const auto* doc = docs.engine.active_doc();
  if (doc == nullptr) return std::nullopt;
  for (const JobInfo& info : docs.engine.running_jobs())
    if (info.document == doc->doc->id) return info;
  return std::nullopt;
}

// An engine error as the interface shows it.
UiError command_error(const corvanthel_engine::EngineError& error) {
  return {UiErrorCode::Command, to_string(error)};
}

// Where the active document's history stood before a command.
struct HistoryMark {
  // Empty when no document was active. recorded() then answers false, since an empty optional
  // equals no id.
  std::optional<corvanthel_doc::DocId> doc;
  // Serves as an identity to compare with and is never dereferenced; it does not keep the document
  // alive.
  const void* newest = nullptr;  // the newest past state's document
  std::size_t past = 0;
};

// Must be taken before the command is dispatched, as the comparison in recorded() needs the
// history from before the change.
HistoryMark mark(const CorvanthelApp& app) {
  const corvanthel_engine::DocState* doc = app.engine.active_doc();
  if (doc == nullptr) return {};
  const auto& past = doc->history.past();
  return {doc->doc->id, past.empty() ? nullptr : past.back().document.get(), past.size()};
}

// Whether the document's history took a new step since `before`: a step leaves no future and a
// newest past state other than the one before (the oldest may have gone for it).
bool recorded(const corvanthel_engine::DocState& doc, const HistoryMark& before) {
  const auto& history = doc.history;
  // Another active document, or a future left behind by an undo, means that the command did not
  // add a step here.
  if (before.doc != doc.doc->id || !history.future().empty() || history.past().empty())
    return false;
  // Two tests, because a full history keeps its length: going from 3 past states to 4 shows in the
  // size, while dropping the oldest to add a new one leaves the size alone and shows only in the
  // newest state.
  return history.past().size() != before.past ||
         history.past().back().document.get() != before.newest;
}

// A command that changed a document and ended at once says so in the status line as a
// background job says so when it ends, so that the line never keeps the text of an earlier
// command: by the name History gives the step it recorded, else by its label.
json::Value done_now(CorvanthelApp& app, std::string_view id, json::Value value,
                     const HistoryMark& before) {
  // The value passes through unchanged on every path; only the status line differs. An unknown
  // command, or one that changes nothing, leaves the line as it was.
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  if (spec == nullptr || !spec->mutating) return value;
  if (const corvanthel_engine::DocState* doc = app.engine.active_doc();
      doc != nullptr && recorded(*doc, before)) {
    show_step(app, *doc);
    return value;
  }
  std::string_view label = spec->label;
  // Drops the ellipsis that marks a command with a dialog, so "Resize…" would read "Resize". The
  // size counts the bytes of the character, which is what remove_suffix() expects.
  if (constexpr std::string_view kDots = "…"; label.ends_with(kDots))
    label.remove_suffix(kDots.size());
  app.ui_state.status = std::string(label);
  app.ui_state.status_error = false;
  // The line now holds a label and not a step's name, so follow_active_step() must not replace it
  // when the history moves.
  jobs(app).step.reset();
  return value;
}

// The clients that stopped waiting (the control server answered them "timeout", or they went
// away) are forgotten, and a job that no client waits for any more is cancelled: its work would
// otherwise go on holding the document and the processors for an answer nobody reads. A job
// started without waiting, or from the interface, has no waiters and is left alone.
void cancel_abandoned(CorvanthelApp& app) {
  // Works in two passes. The first removes every disconnected waiter and notes its job; only then
  // can the second tell whether anyone is left. If clients A and B wait for job 7 and A goes away,
  // job 7 is noted but B's entry keeps it running.
  auto& waiters = jobs_ui::jobs(app).waiters;
  std::vector<JobId> abandoned;
  for (auto it = waiters.begin(); it != waiters.end();) {
    if (it->second.connected()) {
      ++it;
      continue;
    }
    abandoned.push_back(it->first);
    // erase() returns the next entry, so the iterator must not be advanced as well.
    it = waiters.erase(it);
  }
  for (const JobId job : abandoned) {
    const bool waited = std::any_of(waiters.begin(), waiters.end(),
                                    [&](const auto& w) { return w.first == job; });
    // The result is ignored: the job may have ended already, and a job whose clients all left
    // together is noted once for each of them.
    if (!waited) (void)app.engine.cancel_job(job);
  }
}

}  // namespace

// In background mode a job is answered at once with {"job": id, "pending": true}, and its outcome
// arrives through tick(). Otherwise the call blocks until the job has ended and returns its value.
// A refused command gives an error in both modes and leaves the status line untouched.
corvanthel_base::Expected<json::Value, UiError> run(CorvanthelApp& app, std::string_view id,
                                                    const json::Value& params) {
  // Taken ahead of both dispatches, since a command that finishes at once has already changed the
  // history when dispatch() returns.
  const HistoryMark before = mark(app);
  if (app.background_jobs) {
    auto dispatched = app.engine.dispatch(id, params, true);
    if (!dispatched) return std::unexpected(command_error(dispatched.error()));
    if (auto* done = std::get_if<corvanthel_engine::Done>(&*dispatched))
      return done_now(app, id, std::move(done->value), before);
    const JobId job = std::get<corvanthel_engine::Job>(*dispatched).id;
    jobs_ui::jobs(app).started = job;
    // Empties the line so that the text of an earlier command does not stand while this job runs;
    // tick() writes the outcome when it ends.
    app.ui_state.status.clear();
    app.ui_state.status_error = false;
    return json::Value(json::Object{{"job", job}, {"pending", true}});
  }
  auto dispatched = app.engine.dispatch(id, params, false);
  if (!dispatched) return std::unexpected(command_error(dispatched.error()));
  if (auto* done = std::get_if<corvanthel_engine::Done>(&*dispatched))
    return done_now(app, id, std::move(done->value), before);
  // Even this dispatch can hand back a job, so it is waited for here. The mark from before the
  // dispatch is still the right one to compare with.
  auto waited = app.engine.wait_job(std::get<corvanthel_engine::Job>(*dispatched).id);
  if (!waited) return std::unexpected(command_error(waited.error()));
  return done_now(app, id, std::move(*waited), before);
}

void tick(CorvanthelApp& app, uik::Context& ctx) {
  // The replies to the clients that waited for the jobs that ended go out once what the jobs
  // did is in place and published, the documents that openings brought included.
  // A job whose client gave up is cancelled first, so that a result that arrived meanwhile is
  // not applied either.
  cancel_abandoned(app);
  // Holds one answer for each event, whether or not a client waits; an answer without a waiter
  // matches nothing below and is dropped.
  std::vector<std::pair<JobId, json::Value>> answers;
  for (corvanthel_engine::JobEvent& event : app.engine.poll_jobs()) {
    const json::Value reply = std::visit(
        corvanthel_base::overloaded{
            [](const corvanthel_engine::JobOutcome::Done& d) { return control::ok_value(d.value); },
            [](const corvanthel_engine::JobOutcome::Failed& f) {
              return control::err_value(f.message);
            },
            [](const corvanthel_engine::JobOutcome::Cancelled&) {
              // To a client a cancelled job is an error with this fixed text, while the status
              // line names the job by its label.
              return control::err_value("cancelled");
            },
        },
        event.outcome.kind);
    answers.emplace_back(event.id, reply);
    // Openings leave the loop body here whatever their outcome, so none of the status texts below
    // applies to them.
    if (event.command == "file.open") {
      app.open_job_ended(event);
      app.sync_views();
      continue;
    }
    auto& state = app.ui_state;
    std::visit(corvanthel_base::overloaded{
                   [&](const corvanthel_engine::JobOutcome::Done& d) {
                     if (event.command == "brush.presets.importAbr") {
                       // The result is read defensively: a missing or differently typed count
                       // becomes 0 and a missing group an empty text. A count of 12 and the group
                       // "Inks" give "Imported 12 brushes from Inks" in English.
                       const json::Value* count = d.value.find("count");
                       const json::Value* group = d.value.find("group");
                       const std::uint64_t n =
                           count && count->kind() == json::Kind::UInt ? count->as_uint() : 0;
                       const std::string g = group && group->is_string() ? group->as_string() : "";
                       state.status = i18n::fmt(i18n::t("Imported {n} brushes from {group}"),
                                                {{"n", std::to_string(n)}, {"group", g}});
                       state.status_error = false;
                       state.panels.brush_settings = true;
                       state.brush_tab = 1;
                       return;
                     }
                     app.sync_views();
                     // A change of the document in view is named as History names it.
                     const corvanthel_engine::CommandSpec* spec =
                         corvanthel_engine::commands::find(event.command);
                     const corvanthel_engine::DocState* doc = app.engine.active_doc();
                     // The step's name is used only if the job worked on the document now in view.
                     // If the user has switched documents meanwhile, show_step() would name a step
                     // of the wrong one, so the job's label is shown instead.
                     if (spec != nullptr && spec->mutating && doc != nullptr && event.document &&
                         *event.document == doc->doc->id) {
                       show_step(app, *doc);
                       return;
                     }
                     state.status = event.label;
                     state.status_error = false;
                     jobs(app).step.reset();
                   },
                   [&](const corvanthel_engine::JobOutcome::Failed& f) {
                     app.sync_views();
                     app.failed(event.label + ": " + f.message);
                   },
                   [&](const corvanthel_engine::JobOutcome::Cancelled&) {
                     // The remembered step is not reset here; follow_active_step() drops it once
                     // it sees that the line holds another text.
                     state.status = cancelled_text(event.label);
                     state.status_error = false;
                   },
               },
               event.outcome.kind);
  }
  // Published once for all the answers and before the first is sent, so a client that looks at the
  // session right after its reply finds the job's effect there.
  if (!answers.empty()) control::publish_session(app);
  auto& waiters = jobs_ui::jobs(app).waiters;
  for (const auto& [job, reply] : answers) {
    // Goes through the whole list, as several clients can wait for one job. An entry is removed
    // after sending even if the send fails, so no client is answered twice.
    for (auto it = waiters.begin(); it != waiters.end();) {
      if (it->first == job) {
        (void)it->second.send(reply);
        it = waiters.erase(it);
      } else {
        ++it;
      }
    }
  }

  auto& openings = jobs_ui::jobs(app).openings;
  // A focus on a job that has no opening tab any more moves to the last opening, or to none. With
  // openings 4 and 6 and the focus on 5, it becomes 6.
  if (jobs_ui::jobs(app).focus &&
      std::none_of(openings.begin(), openings.end(),
                   [&](const OpenTab& t) { return t.job == *jobs_ui::jobs(app).focus; }))
    jobs_ui::jobs(app).focus =
        openings.empty() ? std::nullopt : std::optional<JobId>(openings.back().job);

  if (!app.engine.running_jobs().empty()) {
    // Keeps frames coming about every 16 ms while a job runs, so that its end is polled and the
    // progress moves without any user input. With no job running this stops.
    ctx.request_repaint_after(0.016);
    // A text field or other widget that wants the keyboard keeps its Escape. Otherwise the key is
    // consumed, so that it cancels the job and does not also act elsewhere in the frame.
    if (const auto in_view = job_in_view(app); in_view && !ctx.wants_keyboard_input()) {
      if (ctx.input_mut().consume_key({}, uik::Key::Escape)) cancel(app, in_view->id);
    }
  }
}

void cancel(const DocumentsContext& c, JobId id) {
  // The label is copied before cancel_job(), as the job may have left the running list afterwards.
  // An id that is not running ends here without touching the status line.
  std::optional<std::string> label;
  for (const JobInfo& info : c.docs.engine.running_jobs())
    if (info.id == id) label = info.label;
  if (!label) return;
  if (!c.docs.engine.cancel_job(id)) return;
  c.ui.ui_state.status = cancelled_text(*label);
  c.ui.ui_state.status_error = false;
}

// Chooses in the order focused job, job on the active document, last running job. A focused job
// that is no longer in the running list falls through to the next choice.
std::optional<JobInfo> job_in_view(const DocumentsView& view) {
  const auto running = view.docs.engine.running_jobs();
  if (jobs_ui::jobs(view.ui).focus) {
    for (const JobInfo& info : running)
      if (info.id == *jobs_ui::jobs(view.ui).focus) return info;
  }
  if (auto on_active = first_on_active(view.docs)) return on_active;
  // The last running job: a job that ended leaves the status bar in the frame it ends.
  if (running.empty()) return std::nullopt;
  return running.back();
}

json::Value inspect(const CorvanthelApp& app) {
  json::Array running;
  // Taken from jobs_with_recent() and not from the running_jobs() that the drawing code uses, so
  // the two lists need not agree.
  for (const JobInfo& info : app.engine.jobs_with_recent()) running.push_back(info.to_json());
  json::Array opening;
  for (const OpenTab& t : jobs_ui::jobs(app).openings)
    opening.push_back(json::Object{
        {"job", t.job}, {"name", t.name}, {"path", t.path ? json::Value(*t.path) : json::Value()}});
  return json::Object{
      {"running", std::move(running)},
      {"opening", std::move(opening)},
      {"focus", jobs_ui::jobs(app).focus ? json::Value(*jobs_ui::jobs(app).focus) : json::Value()},
      {"background", app.background_jobs},
  };
}

std::string percent_label(float progress) {
  // Written as a negation so that a NaN also gives the empty text, as zero and negative values do.
  // A progress of 0.426 gives "43%".
  if (!(progress > 0.0f)) return {};
  return std::to_string(static_cast<long long>(std::round(double(progress) * 100.0))) + "%";
}

std::string elapsed_label(double ms) {
  // A negative time counts as zero. 12345 ms gives "12.3 s" and 125000 ms gives "2:05".
  const double seconds = std::max(ms, 0.0) / 1000.0;
  if (seconds < 60.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
    return buf;
  }
  // Cuts off the fraction, so 61.9 seconds read "1:01".
  const auto whole = static_cast<long long>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 60, whole % 60);
  return buf;
}

// With `known` the bar is filled up to `fraction`; without it a segment slides across and
// `fraction` is not used.
void bar(uik::Ui& ui, const uik::Rect& rect, bool known, const Tokens& tokens, float fraction) {
  const float radius = std::min(rect.height() / 2.0f, 255.0f);
  const uik::Painter& painter = ui.painter();
  painter.rect(rect, uik::Rounding::same(radius), tokens.field_bg,
               uik::Stroke{1.0f, tokens.border});
  if (known) {
    // The finite test comes first because clamping does not bring a NaN into the range; such a
    // value is drawn as zero.
    const float f = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
    // The filled part is never narrower than the bar is high, which leaves room for its rounded
    // ends. In a bar of 120 by 6 points a fraction of 0.01 would be 1.2 points wide and is drawn 6
    // wide.
    const float right = rect.min.x + std::max(f * rect.width(), rect.height());
    if (right > rect.min.x)
      painter.rect_filled(uik::Rect{rect.min, {std::min(right, rect.max.x), rect.max.y}},
                          uik::Rounding::same(radius), tokens.accent);
    return;
  }
  const float segment = 0.3f * rect.width();
  const double t = ui.ctx().input().time;
  // The fractional part of 0.8 times the time, so one pass takes 1.25 seconds. The position
  // depends on the clock alone and needs no stored state, but it moves only while frames are
  // drawn.
  const double phase = 0.8 * t - std::floor(0.8 * t);
  // Starts a full segment left of the bar and ends at its right edge. At 120 points the segment is
  // 36 wide, and a phase of 0.5 puts its start at 0.5 * 156 - 36 = 42.
  const float start = rect.min.x + static_cast<float>(phase) * (rect.width() + segment) - segment;
  // Cuts the segment to the bar at both ends; when it lies wholly outside, nothing is left to
  // draw.
  const float left = std::max(start, rect.min.x), right = std::min(start + segment, rect.max.x);
  if (right > left)
    painter.rect_filled(uik::Rect{{left, rect.min.y}, {right, rect.max.y}},
                        uik::Rounding::same(radius), tokens.accent);
}

void status_progress(const DocumentsContext& c, uik::Ui& ui) {
  // Holds a copy of the job's data, so the rest of the row can still be drawn after a click has
  // cancelled the job.
  const auto job = job_in_view(c);
  if (!job) return;
  uik::Context ctx = ui.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const auto cancel_button =
      ui.add(uik::Button("×").with_frame(false).with_min_size({18.0f, 18.0f}));
  (void)cancel_button.on_hover_text(std::string(i18n::t("Cancel (Esc)")));
  if (cancel_button.clicked()) cancel(c, job->id);
  ui.label(percent_label(job->progress));
  const auto [rect, response] = ui.allocate_exact_size({120.0f, 6.0f}, uik::Sense::hover());
  // A progress of zero counts as unknown: the segment slides and the percent label before it is
  // empty.
  bar(ui, rect, job->progress > 0.0f, tokens, job->progress);
  ui.label(status_label(*job, c.docs.engine.running_jobs()));
}

std::string status_label(const JobInfo& shown, std::span<const JobInfo> running) {
  // Counts by id, so the shown job is left out. With three jobs running and "Export" shown, the
  // text is "Export (+2)".
  const auto others = std::ranges::count_if(running, [&](const JobInfo& j) { return j.id != shown.id; });
  return others > 0 ? shown.label + " (+" + std::to_string(others) + ")" : shown.label;
}

void dialog(const DocumentsContext& c, uik::Context& ctx) {
  const auto job = first_on_active(c.docs);
  // Considers only a job on the active document, and only after 250 ms, so that a short job does
  // not flash a card.
  if (!job || job->elapsed_ms < 250.0) return;
  const Tokens tokens = Tokens::get(ctx);
  uik::Area(uik::Id::from("job_card"))
      .with_order(uik::Order::Foreground)
      .with_fixed_pos(ctx.screen_rect().center())
      .with_pivot(uik::Align2::center_center())
      .with_movable(false)
      .show(ctx, [&](uik::Ui& ui) {
        uik::Frame frame = uik::Frame::window(ui.style());
        frame.show(ui, [&](uik::Ui& card) {
          card.set_width(360.0f);
          card.add(uik::Label(job->label));
          card.add_space(4.0f);
          card.separator();
          card.add_space(10.0f);
          // A message that is empty or merely repeats the title is replaced by the general text.
          const std::string message = !job->message.empty() && job->message != job->label
                                          ? job->message
                                          : std::string(i18n::t("Working…"));
          card.add(uik::Label(message).text_color(tokens.text_muted));
          card.add_space(8.0f);
          const auto [rect, response] =
              card.allocate_exact_size({360.0f, 8.0f}, uik::Sense::hover());
          bar(card, rect, job->progress > 0.0f, tokens, job->progress);
          card.add_space(6.0f);
          card.horizontal([&](uik::Ui& row) {
            row.add(uik::Label(percent_label(job->progress)).text_color(tokens.text_muted));
            row.add(uik::Label(elapsed_label(job->elapsed_ms)).text_color(tokens.text_muted));
          });
          card.add_space(12.0f);
          // The button cancels here, but the Escape key named beside it is handled in tick().
          card.horizontal([&](uik::Ui& row) {
            if (row.add(uik::Button(std::string(i18n::t("Cancel"))).with_min_size({84.0f, 0.0f}))
                    .clicked())
              cancel(c, job->id);
            row.add(
                uik::Label(std::string(i18n::t("Esc to cancel"))).text_color(tokens.text_muted));
          });
        });
      });
}

void show_step(AppInterface& ui, const corvanthel_engine::DocState& doc) {
  ui.ui_state.status = doc.history.current_label();
  ui.ui_state.status_error = false;
  // Remembers the document and the exact text put in the line. follow_active_step() compares both,
  // so every change here must keep the stored text equal to the status.
  jobs(ui).step = JobsUi::StepShown{doc.doc->id, ui.ui_state.status};
}

// Keeps the line in step with the history: if it names one step and an undo or a switch of
// documents makes another one current, the line takes the new name. Without a remembered step it
// leaves the line alone.
void follow_active_step(CorvanthelApp& app) {
  auto& step = jobs(app).step;
  if (!step) return;
  // Another message took the line.
  if (app.ui_state.status_error || app.ui_state.status != step->text) {
    step.reset();
    return;
  }
  const corvanthel_engine::DocState* doc = app.engine.active_doc();
  if (doc == nullptr) {
    // The last document is gone, so the name of its step must not stay behind.
    app.ui_state.status.clear();
    step.reset();
  } else if (doc->doc->id != step->doc || doc->history.current_label() != step->text) {
    show_step(app, *doc);
  }
}

// Both overloads must use the same key and type, since they give access to the same record.
JobsUi& jobs(AppInterface& ui) { return ui.rows.row<JobsUi>("jobs"); }
const JobsUi& jobs(const AppInterface& ui) { return ui.rows.row<JobsUi>("jobs"); }

}  // namespace corvanthel_ui::jobs_ui
