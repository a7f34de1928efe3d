// What the session does with started jobs: collect and apply their results, wait for one,
// cancel, refuse commands that would change a document a job works on, and list them.
#include <fmt/format.h>

#include <algorithm>

#include "corvanthel_engine/session.hpp"
#include "core/jobs.hpp"
#include "core/memory_budget.hpp"

namespace corvanthel_engine {

namespace {

bool job_starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

// Only the polled text adds that the document is unchanged; wait_job hands its text straight back
// to the caller.
std::string stopped_text(const Running& r, bool poll) {
  return poll ? fmt::format("`{}` stopped unexpectedly; the document is unchanged", r.label)
              : fmt::format("`{}` stopped unexpectedly", r.label);
}

}  // namespace

// Collects every job that has delivered or whose thread has ended, without blocking, and returns
// the events gathered since the last call.
std::vector<JobEvent> Session::poll_jobs() {
  std::size_t i = 0;
  while (i < jobs_->running.size()) {
    auto polled = jobs_->running[i].result.try_receive();
    if (std::holds_alternative<JobReceiver::Empty>(polled)) {
      ++i;
      continue;
    }
    // The record leaves the list before finish_job runs, so an apply step that looks at the
    // running jobs does not find its own. The index stays put because the next record slides into
    // this place.
    Running r = std::move(jobs_->running[i]);
    jobs_->running.erase(jobs_->running.begin() + static_cast<std::ptrdiff_t>(i));
    if (auto* message = std::get_if<JobMessage>(&polled)) {
      finish_job(std::move(r), std::move(*message));
    } else {
      // A closed channel without a message means the work step ended abnormally; it is turned into
      // an ordinary failure so that one path handles both.
      JobMessage closed(EngineError::failed(stopped_text(r, true)));
      finish_job(std::move(r), std::move(closed));
    }
  }
  // Handles of cancelled jobs are kept until their threads have really ended, and dropped here.
  std::erase_if(jobs_->detached, [](const JobThread& t) { return t.is_finished(); });
  // Also hands over events from wait_job and cancel_job, and leaves the list empty so none is
  // reported twice.
  return std::exchange(jobs_->events, {});
}

// Blocks until the job delivers, then answers from the recent list. A job finished earlier is
// found the same way, as long as newer ones have not pushed it out.
Result<json::Value> Session::wait_job(JobId id) {
  const auto it = std::find_if(jobs_->running.begin(), jobs_->running.end(),
                               [&](const Running& r) { return r.id == id; });
  if (it != jobs_->running.end()) {
    Running r = std::move(*it);
    jobs_->running.erase(it);
    std::optional<JobMessage> message = r.result.receive();
    if (message) {
      finish_job(std::move(r), std::move(*message));
    } else {
      JobMessage closed(EngineError::failed(stopped_text(r, false)));
      finish_job(std::move(r), std::move(closed));
    }
  }
  // finish_job has just stored the outcome at the end of this list, so the search starts there.
  for (auto info = jobs_->recent.rbegin(); info != jobs_->recent.rend(); ++info) {
    if (info->id != id) continue;
    if (info->state == "done") return info->result ? *info->result : json::Value{};
    if (info->state == "cancelled") return std::unexpected(EngineError::cancelled());
    return std::unexpected(
        EngineError::failed(info->error ? *info->error : std::string("the job failed")));
  }
  return std::unexpected(EngineError::failed(fmt::format("no job {}", id)));
}

// Decides the outcome inside one lambda, so each early return still reaches end_job and every
// finished job leaves exactly one record and one event.
void Session::finish_job(Running running, JobMessage message) {
  // 1.
  JobApply apply = std::move(running.apply);
  auto outcome = [&]() -> JobOutcome {
    // 2.
    if (auto* error = std::get_if<EngineError>(&message)) {
      if (error->is<EngineError::Cancelled>()) return {JobOutcome::Cancelled{}};
      return {JobOutcome::Failed{to_string(*error)}};
    }
    // 3.
    if (running.shared->is_cancelled()) return {JobOutcome::Cancelled{}};
    // 4.
    std::optional<std::size_t> previous;
    std::optional<std::size_t> job_doc;
    if (running.document) {
      // The job's document is found by id, since its position may have changed while the job ran.
      for (std::size_t i = 0; i < documents.size(); ++i)
        if (documents[i].doc->id == *running.document) {
          job_doc = i;
          break;
        }
      if (!job_doc)
        return {JobOutcome::Failed{fmt::format("`{}`: the document was closed", running.label)}};
      // Compares the document object itself, not its content: once an edit has put another object
      // in place, the result is stale. A snapshot that has expired locks to null and does not
      // match either.
      const bool same = running.snapshot && running.snapshot->lock() == documents[*job_doc].doc;
      if (!same)
        return {JobOutcome::Failed{fmt::format(
            "`{}`: the document changed while it ran; the result was discarded", running.label)}};
      previous = active;
      // The apply step works on the active document, so the job's document is made active for its
      // duration.
      active = *job_doc;
    }
    // 5.
    RunCtx run;
    run.id = running.command;
    run.coalesce = running.coalesce;
    run.color_restriction = running.color_restriction;
    // This error remains only if the record carries no apply step.
    Result<json::Value> result =
        std::unexpected(EngineError::failed("internal error: job applied twice"));
    if (apply) {
      // Exceptions become failed outcomes here, so one job cannot break the polling of the others.
      try {
        result = (*apply)(*this, run, std::move(std::get<std::unique_ptr<JobBox>>(message)));
      } catch (const std::bad_alloc& failure) {
        result = std::unexpected(memory::out_of_memory(running.command, memory::bytes_of(failure)));
      } catch (...) {
        result = std::unexpected(EngineError::failed(
            fmt::format("`{}` failed with an internal error (logged); the document is unchanged",
                        running.command)));
      }
    }
    // Puts the user's tab back only if the apply step left the job's document active; if it
    // switched to another one, such as a newly opened document, that choice stands.
    if (running.document && job_doc && active == job_doc) {
      if (previous && *previous < documents.size()) active = *previous;
    }
    if (result) {
      // Runs only after a successful apply, once the earlier tab is active again.
      after_command(running.command, running.params, running.mutating);
      return {JobOutcome::Done{std::move(*result)}};
    }
    if (result.error().is<EngineError::Cancelled>()) return {JobOutcome::Cancelled{}};
    return {JobOutcome::Failed{to_string(result.error())}};
  }();
  // 6.
  end_job(running, std::move(outcome));
}

// Records the outcome twice: as a JobInfo for later listing and waiting, and as an event for the
// next poll. The result is copied into the first because the outcome is then moved into the
// second.
void Session::end_job(const Running& running, JobOutcome outcome) {
  JobInfo info = running.info();
  if (auto* done = std::get_if<JobOutcome::Done>(&outcome.kind)) {
    info.result = done->value;
    info.state = "done";
    info.progress = 1.0f;
  } else if (auto* failed = std::get_if<JobOutcome::Failed>(&outcome.kind)) {
    info.error = failed->message;
    info.state = "failed";
  } else {
    info.state = "cancelled";
  }
  jobs_->recent.push_back(std::move(info));
  // Drops the oldest entries, at the front, so the list never exceeds kRecent.
  if (jobs_->recent.size() > Jobs::kRecent)
    jobs_->recent.erase(
        jobs_->recent.begin(),
        jobs_->recent.begin() + static_cast<std::ptrdiff_t>(jobs_->recent.size() - Jobs::kRecent));
  jobs_->events.push_back(
      JobEvent{running.document, running.command, running.label, std::move(outcome), running.id});
}

// Ends the job for the session at once, although its thread may keep running until the work step
// notices the flag. Returns false for an id that is not running.
bool Session::cancel_job(JobId id) {
  const auto it = std::find_if(jobs_->running.begin(), jobs_->running.end(),
                               [&](const Running& r) { return r.id == id; });
  if (it == jobs_->running.end()) return false;
  Running r = std::move(*it);
  jobs_->running.erase(it);
  r.shared->cancelled.store(true, std::memory_order_relaxed);
  end_job(r, JobOutcome{JobOutcome::Cancelled{}});
  // The thread cannot be stopped from here, so its handle is kept until poll_jobs sees it
  // finished.
  if (r.thread) jobs_->detached.push_back(std::move(*r.thread));
  // Closing the receiver discards a result already delivered and makes a later send drop its
  // message on the job thread.
  r.result.reset();
  r.apply.reset();
  return true;
}

void Session::cancel_all_jobs() {
  // Ids are copied first because cancel_job erases from the running list and would invalidate an
  // iteration over it.
  std::vector<JobId> ids;
  for (const Running& r : jobs_->running) ids.push_back(r.id);
  for (JobId id : ids) (void)cancel_job(id);
}

// Returns the refusal text when a mutating command would touch a document that a job is bound to,
// else nothing. Commands of the listed groups pass in any case.
std::optional<std::string> Session::job_conflict(std::string_view id, bool mutating) const {
  if (!mutating) return std::nullopt;
  for (std::string_view prefix :
       {"jobs.", "view.", "tools.", "window.", "help.", "brush.presets.", "gradient.presets."})
    if (job_starts_with(id, prefix)) return std::nullopt;
  // Matched in full, unlike the prefixes above, which is why "file.close" and "file.closeAll" are
  // both listed.
  for (std::string_view exact :
       {"file.new", "file.close", "file.closeAll", "edit.menus", "edit.preferences",
        "edit.colorSettings", "edit.keyboardShortcuts"})
    if (id == exact) return std::nullopt;
  const DocState* d = active_doc();
  if (!d) return std::nullopt;
  // A job not bound to a document has no id here and therefore blocks nothing.
  for (const Running& r : jobs_->running)
    if (r.document == d->doc->id)
      return fmt::format(
          "\u201c{}\u201d is still running on this document; wait for it to finish or cancel it "
          "(Esc)",
          r.label);
  return std::nullopt;
}

std::vector<JobInfo> Session::running_jobs() const {
  std::vector<JobInfo> out;
  out.reserve(jobs_->running.size());
  for (const Running& r : jobs_->running) out.push_back(r.info());
  return out;
}

// Oldest finished job first, running jobs last.
std::vector<JobInfo> Session::jobs_with_recent() const {
  std::vector<JobInfo> out = jobs_->recent;
  for (JobInfo& info : running_jobs()) out.push_back(std::move(info));
  return out;
}

bool Session::job_runs_on(corvanthel_doc::DocId doc) const {
  return std::any_of(jobs_->running.begin(), jobs_->running.end(),
                     [&](const Running& r) { return r.document == doc; });
}

}  // namespace corvanthel_engine
