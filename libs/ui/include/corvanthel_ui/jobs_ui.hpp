// The interface side of the engine's background jobs: starting a command in the background or
// in the foreground, collecting finished jobs once per frame (status line, notices, waiting
// automation replies, Esc to cancel), the job in view, cancelling, and the report for
// automation. Interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_engine {
struct DocState;
}  // namespace corvanthel_engine

namespace corvanthel_uikit {
class Context;
class Ui;
struct Rect;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

struct Tokens;

// A background opening with its placeholder tab.
struct OpenTab {
  // Where in the tab strip the document is to appear: set only by a drop onto the tabs.
  std::optional<std::size_t> placement;
  // The name the document will carry, shown on the placeholder and the card.
  std::string name;
  std::optional<std::string> path;
  corvanthel_engine::JobId job = 0;
};

struct JobsUi {
  std::optional<corvanthel_engine::JobId> focus;
  // The job `run` started last; the control bridge takes it to wait for that job.
  std::optional<corvanthel_engine::JobId> started;
  std::vector<
      std::pair<corvanthel_engine::JobId, corvanthel_base::Sender<corvanthel_base::json::Value>>>
      waiters;
  // The background openings in the order they were started.
  std::vector<OpenTab> openings;
  // What the status line shows while it names a document's last step: that document and the
  // text. While the text stays, the line follows the active document to its own last step.
  struct StepShown {
    corvanthel_doc::DocId doc;
    std::string text;
  };
  std::optional<StepShown> step;
};

namespace jobs_ui {

namespace json = corvanthel_base::json;

// Runs a command: in the background when the application allows it ({"job": id, "pending":
// true} for a started job), else to its end. An engine error becomes a command error with its
// message.
[[nodiscard]] corvanthel_base::Expected<json::Value, UiError> run(CorvanthelApp& app,
                                                                  std::string_view id,
                                                                  const json::Value& params);
// Collects the jobs that ended: answers their waiters, reports them, repaints while jobs run
// and lets Esc cancel the job in view.
void tick(CorvanthelApp& app, corvanthel_uikit::Context& ctx);
// While the status line names a document's last step, it follows the active document's: a
// switch to another document, or a step renamed afterwards (several folded into one row).
// Nothing without a document. Once per frame.
void follow_active_step(CorvanthelApp& app);
// Shows the current step of the document `doc` in the status line by its History name.
void show_step(AppInterface& ui, const corvanthel_engine::DocState& doc);
// Cancels a running job and says so in the status line.
void cancel(const DocumentsContext& c, corvanthel_engine::JobId id);
// The job the status bar and Esc act on.
[[nodiscard]] std::optional<corvanthel_engine::JobInfo> job_in_view(const DocumentsView& view);
// {"background", "focus", "opening", "running"}.
[[nodiscard]] json::Value inspect(const CorvanthelApp& app);

// The percentage label of a progress: "{n}%" above 0, else empty.
[[nodiscard]] std::string percent_label(float progress);
// An elapsed time: "4.2 s" below a minute, "1:05" from a minute on.
[[nodiscard]] std::string elapsed_label(double ms);
// The status bar's text for the job `shown`: its label, followed by "(+n)" when n other jobs
// are running (the job shown may be one that has ended).
[[nodiscard]] std::string status_label(const corvanthel_engine::JobInfo& shown,
                                       std::span<const corvanthel_engine::JobInfo> running);

// Draws a progress bar over `rect`: the reported fraction, or a moving segment.
void bar(corvanthel_uikit::Ui& ui, const corvanthel_uikit::Rect& rect, bool known,
         const Tokens& tokens, float fraction);
// The status bar's part: cancel button, percentage, bar and label.
void status_progress(const DocumentsContext& c, corvanthel_uikit::Ui& ui);
// The modal progress card of a job on the active document that runs for 250 ms or more.
void dialog(const DocumentsContext& c, corvanthel_uikit::Context& ctx);

// The jobs shown: the one in view, the one started last, their waiters and the background openings:
// the module's row of the interface's rows.
[[nodiscard]] JobsUi& jobs(AppInterface& ui);
[[nodiscard]] const JobsUi& jobs(const AppInterface& ui);

}  // namespace jobs_ui

}  // namespace corvanthel_ui
