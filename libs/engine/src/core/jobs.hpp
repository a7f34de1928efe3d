// Background jobs: the records of started and ended jobs, the progress, stage and cancel state a
// job's two threads share, the one-message hand-over of its result, and `jobs::run`, which starts
// a job (or runs both its steps at once when background work is not allowed).
//
// A job has a work step, run on a thread of its own ("corvanthel-job-{id}", never joined) on data
// it owns outright, and an apply step, run later by the `Session` on the thread that owns it.
// Only `JobShared` and the result channel are touched by both threads.
#pragma once

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine {

class Session;
namespace json = corvanthel_base::json;

// Milliseconds on the monotonic clock since a process-wide origin taken at the first call.
[[nodiscard]] double now_ms();

// The state a job shares between its work step and the session.
struct JobShared {
  std::mutex message_lock;
  std::string message;                     // the label of the stage the work step is in
  std::atomic<std::uint32_t> progress{0};  // the bits of a float 0..1, never decreasing
  std::atomic<bool> cancelled{false};

  // Raises the progress to `fraction` clamped to 0..1 (negative zero as 0); NaN and infinities
  // change nothing.
  void raise(float fraction);
  [[nodiscard]] float fraction() const {
    return std::bit_cast<float>(progress.load(std::memory_order_relaxed));
  }
  [[nodiscard]] bool is_cancelled() const { return cancelled.load(std::memory_order_relaxed); }
};

// The cancel query and progress sink that cancellable long algorithms take.
using CancelQuery = std::function<bool()>;
using ProgressSink = std::function<void(float)>;

// The work step's handle on its job.
class JobCtx {
 public:
  explicit JobCtx(std::shared_ptr<JobShared> shared) : shared_(std::move(shared)) {}

  // Raises the progress to `fraction` and, when `label` is not empty, sets the stage label.
  void progress(std::string_view label, float fraction) const;
  // A copy of the stage label.
  [[nodiscard]] std::string message() const;
  [[nodiscard]] bool cancelled() const { return shared_->is_cancelled(); }
  [[nodiscard]] CancelQuery cancel_query() const;

  // Runs `step(cancel query, progress sink)` as the stage `label` covering `from`..`to` of the
  // job: the sink maps the step's fraction t to from + t × (to − from).
  template <typename Step>
  decltype(auto) stage(std::string_view label, float from, float to, Step&& step) const {
    progress(label, from);
    auto shared = shared_;
    ProgressSink sink = [shared, from, to](float t) { shared->raise(from + t * (to - from)); };
    return std::forward<Step>(step)(cancel_query(), std::move(sink));
  }

  [[nodiscard]] const std::shared_ptr<JobShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<JobShared> shared_;
};

// A work step's value with the type it was made from.
struct JobBox {
  virtual ~JobBox() = default;
  [[nodiscard]] virtual const std::type_info& type() const = 0;
};
template <typename T>
struct JobBoxOf final : JobBox {
  explicit JobBoxOf(T v) : value(std::move(v)) {}
  [[nodiscard]] const std::type_info& type() const override { return typeid(T); }
  T value;
};

// The one message a job thread sends: its boxed value or its error.
using JobMessage = std::variant<std::unique_ptr<JobBox>, EngineError>;

// The channel between a job thread and its `Running` record: at most one message.
struct JobChannel {
  std::mutex lock;
  std::condition_variable ready;
  std::optional<JobMessage> message;
  bool sender_closed = false;
  bool receiver_gone = false;
};

// The sending end, held by the job thread. Dropping it closes the channel.
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<JobChannel> channel) : channel_(std::move(channel)) {}
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&&) = delete;
  ~JobSender();
  // Sends the message; it is dropped (on this thread) when the receiving end is gone.
  void send(JobMessage message);

 private:
  std::shared_ptr<JobChannel> channel_;
};

// The receiving end, held by the job's record. Dropping it makes later sends vanish.
class JobReceiver {
 public:
  struct Empty {};
  struct Closed {};
  using Polled = std::variant<Empty, Closed, JobMessage>;

  JobReceiver() = default;
  explicit JobReceiver(std::shared_ptr<JobChannel> channel) : channel_(std::move(channel)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&& other) noexcept;
  ~JobReceiver();
  // The message when there is one, else whether the sender may still send.
  [[nodiscard]] Polled try_receive();
  // Blocks until a message arrives (the message) or the channel closes (none).
  [[nodiscard]] std::optional<JobMessage> receive();
  // Lets go of the channel: whatever is sent later is dropped.
  void reset();

 private:
  std::shared_ptr<JobChannel> channel_;
};

// A job thread as the session keeps it: the thread is detached when it starts and raises this
// flag as the very last thing it does.
struct JobThread {
  std::shared_ptr<std::atomic<bool>> finished;
  [[nodiscard]] bool is_finished() const { return finished->load(std::memory_order_acquire); }
};

// The apply step with the type test in front of it.
struct JobApplyFn {
  virtual ~JobApplyFn() = default;
  [[nodiscard]] virtual Result<json::Value> operator()(Session& session, const RunCtx& run,
                                                       std::unique_ptr<JobBox> box) = 0;
};
template <typename F>
struct JobApplyOf final : JobApplyFn {
  explicit JobApplyOf(F fn) : f(std::move(fn)) {}
  Result<json::Value> operator()(Session& session, const RunCtx& run, std::unique_ptr<JobBox> box) override {
    return f(session, run, std::move(box));
  }
  F f;
};
using JobApply = std::unique_ptr<JobApplyFn>;

// One started job, kept by the session.
struct Running {
  std::optional<corvanthel_doc::DocId> document;
  std::optional<std::uint32_t> color_restriction;
  JobReceiver result;
  std::string command;
  std::string label;
  std::optional<std::string> coalesce;
  json::Value params;
  std::shared_ptr<JobShared> shared;
  JobId id = 0;
  std::optional<std::weak_ptr<const corvanthel_doc::Document>> snapshot;
  double started_ms = 0.0;
  JobApply apply;  // null once taken
  std::optional<JobThread> thread;
  bool mutating = false;

  [[nodiscard]] JobInfo info() const;
};

// The jobs of one session.
struct Jobs {
  std::optional<Running> pending;
  std::vector<Running> running;
  std::vector<JobEvent> events;
  std::vector<JobInfo> recent;  // oldest first, at most kRecent
  std::vector<JobThread> detached;
  JobId next_id = 0;

  static constexpr std::size_t kRecent = 16;

  Jobs() = default;
  Jobs(Jobs&&) noexcept = default;
  Jobs& operator=(Jobs&&) noexcept = default;
  // Raises the cancel flag of the pending job and of every running one; joins nothing.
  ~Jobs();
};

namespace jobs {

// "corvanthel-job-{id}".
[[nodiscard]] std::string thread_name(JobId id);

// Whether the interface's command path runs jobs inline: CORVANTHEL_INLINE_JOBS (any value) was
// set at start-up. Read once, at the first call.
[[nodiscard]] bool inline_jobs();
// The same read of the environment, now and without keeping the answer.
[[nodiscard]] bool inline_jobs_from_env();
// The background permission the interface's command path passes to `Session::dispatch`.
[[nodiscard]] inline bool interface_background() { return !inline_jobs(); }

namespace detail {

// The type-erased body a job thread runs.
using JobBody = std::move_only_function<JobMessage(JobCtx)>;

// Steps 2 to 8 of starting a job in the background; see `run`.
[[nodiscard]] Result<json::Value> start(Session& session, const RunCtx& run, std::string label, bool bound,
                                        JobBody body, JobApply apply);

// `apply(Session&, T)` or `apply(Session&, const RunCtx&, T)` behind the type test of the boxed
// value; the run context is the one of the command that started the job.
template <typename T, typename Apply>
[[nodiscard]] JobApply typed_apply(Apply apply) {
  auto fn = [apply = std::move(apply)](Session& s, const RunCtx& run,
                                       std::unique_ptr<JobBox> box) mutable -> Result<json::Value> {
    if (!box || box->type() != typeid(T))
      return std::unexpected(EngineError::failed("internal error: job result type mismatch"));
    T& value = static_cast<JobBoxOf<T>&>(*box).value;
    if constexpr (std::is_invocable_v<Apply&, Session&, const RunCtx&, T>)
      return apply(s, run, std::move(value));
    else
      return apply(s, std::move(value));
  };
  return std::make_unique<JobApplyOf<decltype(fn)>>(std::move(fn));
}

template <typename R>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> {
  using type = T;
};

}  // namespace detail

// Starts a job labelled `label` for the command run `run`. `work(JobCtx)` gives a `Result<T>` on
// the job thread; `apply(Session&, T)` (or `apply(Session&, const RunCtx&, T)`) gives the
// command's JSON result on the session's thread. `bound`: the job belongs to the active
// document. Without background permission both steps run at once and the apply step's result is
// returned; otherwise {"job": id} and the job waits in the pending slot.
template <typename Work, typename Apply>
[[nodiscard]] Result<json::Value> run(Session& session, const RunCtx& run, std::string label, bool bound,
                                      Work work, Apply apply) {
  using R = std::invoke_result_t<Work&, JobCtx>;
  using T = typename detail::ResultValue<R>::type;
  if (!run.background) {
    R value = work(JobCtx(std::make_shared<JobShared>()));
    if (!value) return std::unexpected(std::move(value.error()));
    if constexpr (std::is_invocable_v<Apply&, Session&, const RunCtx&, T>)
      return apply(session, run, std::move(*value));
    else
      return apply(session, std::move(*value));
  }
  detail::JobBody body = [work = std::move(work)](JobCtx ctx) mutable -> JobMessage {
    R value = work(std::move(ctx));
    if (!value) return JobMessage(std::move(value.error()));
    return JobMessage(std::unique_ptr<JobBox>(std::make_unique<JobBoxOf<T>>(std::move(*value))));
  };
  return detail::start(session, run, std::move(label), bound, std::move(body),
                       detail::typed_apply<T>(std::move(apply)));
}

namespace detail {
// The active document's snapshot and active layer; the caller has checked that one is active.
[[nodiscard]] std::pair<std::shared_ptr<const corvanthel_doc::Document>,
                        std::optional<corvanthel_doc::LayerId>>
active_snapshot(const Session& session);
// Swaps `document` in as one undo step labelled `label` with `layer` active.
[[nodiscard]] Result<json::Value> apply_document(Session& session, const RunCtx& run, std::string_view label,
                                                 corvanthel_doc::Document document,
                                                 std::optional<corvanthel_doc::LayerId> layer);
}  // namespace detail

// A job bound to the active document that computes a new snapshot of it: `work(params, Document&,
// JobCtx)` changes a clone (sharing every tile) and gives `Result<X>`; the clone is swapped in as
// one undo step labelled `label`, then `apply(Session&, X)` gives the command's JSON result.
// The caller has made sure a document is active.
template <typename P, typename Work, typename Apply>
[[nodiscard]] Result<json::Value> edit_job(Session& session, const RunCtx& run, std::string label, P params,
                                           Work work, Apply apply) {
  using R = std::invoke_result_t<Work&, P, corvanthel_doc::Document&, JobCtx>;
  using X = typename detail::ResultValue<R>::type;
  using Out = std::tuple<corvanthel_doc::Document, std::optional<corvanthel_doc::LayerId>, X>;
  auto [snapshot, layer] = detail::active_snapshot(session);
  auto job_work = [snapshot = std::move(snapshot), layer = layer, params = std::move(params),
                   work = std::move(work)](JobCtx ctx) mutable -> Result<Out> {
    corvanthel_doc::Document clone = *snapshot;
    snapshot.reset();
    R value = work(std::move(params), clone, std::move(ctx));
    if (!value) return std::unexpected(std::move(value.error()));
    return Out(std::move(clone), layer, std::move(*value));
  };
  auto job_apply = [label, apply = std::move(apply)](Session& s, const RunCtx& ctx,
                                                     Out out) mutable -> Result<json::Value> {
    auto edited = detail::apply_document(s, ctx, label, std::move(std::get<0>(out)), std::get<1>(out));
    if (!edited) return std::unexpected(std::move(edited.error()));
    return apply(s, std::move(std::get<2>(out)));
  };
  return jobs::run(session, run, std::move(label), true, std::move(job_work), std::move(job_apply));
}

}  // namespace jobs

}  // namespace corvanthel_engine
