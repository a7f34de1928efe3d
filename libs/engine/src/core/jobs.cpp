// Starting background jobs: the shared progress and cancel state, the result channel, the job
// thread and the job records' listings.
#include "core/jobs.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "corvanthel_engine/session.hpp"
#include "core/memory_budget.hpp"

namespace corvanthel_engine {

// Milliseconds since the first call, from a clock that never goes backwards, so differences are
// valid but the value is not a time of day.
double now_ms() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point origin = Clock::now();
  const auto since = Clock::now() - origin;
  if (since.count() < 0) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Whole seconds and the remainder are converted separately to keep precision: 1,500,000,000 ns
  // gives 1 + 0.5 seconds, so 1500 ms.
  const double secs =
      static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  return secs * 1000.0;
}

// ---- shared state and the work step's handle ----

void JobShared::raise(float fraction) {
  // NaN and infinities are ignored and leave the stored progress as it was.
  if (!std::isfinite(fraction)) return;
  // Negative values and negative zero count as 0, so only non-negative bit patterns are stored;
  // for those the unsigned order of the bits is the order of the values.
  const float v = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  std::uint32_t seen = progress.load(std::memory_order_relaxed);
  // Stores the value only if it is larger, so progress never goes back even with several reporting
  // threads. A failed exchange reloads `seen` and the test is repeated: with 0.5 stored, raising
  // to 0.25 ends the loop at once.
  while (seen < bits && !progress.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {}
}

// An empty label updates the fraction and keeps the previous message.
void JobCtx::progress(std::string_view label, float fraction) const {
  shared_->raise(fraction);
  if (label.empty()) return;
  std::lock_guard guard(shared_->message_lock);
  if (shared_->message != label) shared_->message.assign(label);
}

std::string JobCtx::message() const {
  std::lock_guard guard(shared_->message_lock);
  return shared_->message;
}

CancelQuery JobCtx::cancel_query() const {
  // The query holds its own reference to the shared state, so it stays usable after this handle is
  // gone.
  return [shared = shared_] { return shared->is_cancelled(); };
}

// ---- the channel ----

JobSender::~JobSender() {
  // A sender whose channel was moved away has nothing to close.
  if (!channel_) return;
  {
    std::lock_guard guard(channel_->lock);
    // Set under the lock so that a receiver about to wait cannot miss it. This is how a work step
    // that sent nothing is noticed.
    channel_->sender_closed = true;
  }
  channel_->ready.notify_all();
}

void JobSender::send(JobMessage message) {
  {
    std::lock_guard guard(channel_->lock);
    // Only the first message is kept, and none once the receiver has gone.
    if (!channel_->receiver_gone && !channel_->message) {
      channel_->message.emplace(std::move(message));
      message = JobMessage(EngineError::cancelled());  // nothing left to drop outside the lock
    }
  }
  channel_->ready.notify_all();
  // A message nobody will read is dropped here, on the job thread.
}

JobReceiver& JobReceiver::operator=(JobReceiver&& other) noexcept {
  if (this != &other) {
    reset();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

JobReceiver::~JobReceiver() { reset(); }

// Tells the sender that nobody will read and discards a waiting message. Calling it again does
// nothing.
void JobReceiver::reset() {
  if (!channel_) return;
  // Declared outside the locked block so that the message, which may own large data, is destroyed
  // after the lock is released.
  std::optional<JobMessage> dropped;
  {
    std::lock_guard guard(channel_->lock);
    channel_->receiver_gone = true;
    dropped = std::move(channel_->message);
    channel_->message.reset();
  }
  channel_.reset();
}

JobReceiver::Polled JobReceiver::try_receive() {
  if (!channel_) return Closed{};
  std::lock_guard guard(channel_->lock);
  // The message is checked before the closed flag, because a job that succeeds sends and then
  // closes; the other order would lose its result.
  if (channel_->message) {
    JobMessage out = std::move(*channel_->message);
    channel_->message.reset();
    return Polled(std::move(out));
  }
  if (channel_->sender_closed) return Closed{};
  return Empty{};
}

std::optional<JobMessage> JobReceiver::receive() {
  if (!channel_) return std::nullopt;
  std::unique_lock guard(channel_->lock);
  // The condition is rechecked on each wake-up, and a sender that closes without a message also
  // ends the wait, with nullopt as the answer.
  channel_->ready.wait(guard,
                       [&] { return channel_->message.has_value() || channel_->sender_closed; });
  if (!channel_->message) return std::nullopt;
  JobMessage out = std::move(*channel_->message);
  channel_->message.reset();
  return out;
}

// ---- records ----

json::Value JobInfo::to_json() const {
  json::Object o{
      {"id", json::Value(id)},
      {"command", json::Value(command)},
      {"label", json::Value(label)},
      {"document", document ? json::Value(document->value) : json::Value()},
      {"state", json::Value(state)},
      {"progress", json::Value(progress)},
      {"message", json::Value(message)},
      {"elapsedMs", json::Value(elapsed_ms)},
  };
  // These two keys appear only when set, whereas "document" is null for a job bound to none.
  if (result) o.insert_or_assign("result", *result);
  if (error) o.insert_or_assign("error", json::Value(*error));
  return json::Value(std::move(o));
}

JobInfo Running::info() const {
  JobInfo out;
  out.document = document;
  out.command = command;
  out.label = label;
  {
    // The job thread may be writing the text, so it is copied under the lock; the fraction needs
    // no lock.
    std::lock_guard guard(shared->message_lock);
    out.message = shared->message;
  }
  out.state = "running";
  out.id = id;
  out.elapsed_ms = now_ms() - started_ms;
  out.progress = shared->fraction();
  return out;
}

// Only asks the threads to stop and does not wait for them. They share ownership of the state they
// use, so they can outlive this object.
Jobs::~Jobs() {
  if (pending && pending->shared) pending->shared->cancelled.store(true, std::memory_order_relaxed);
  for (Running& r : running)
    if (r.shared) r.shared->cancelled.store(true, std::memory_order_relaxed);
}

namespace jobs {

std::string thread_name(JobId id) { return fmt::format("corvanthel-job-{}", id); }

// Only the presence of the variable counts; an empty value also switches this on.
bool inline_jobs_from_env() { return std::getenv("CORVANTHEL_INLINE_JOBS") != nullptr; }

bool inline_jobs() {
  // Read once per process, so later changes to the environment have no effect.
  static const bool value = inline_jobs_from_env();
  return value;
}

namespace detail {

namespace {

// Names the calling thread. Systems that limit names to 15 bytes get the name's first 15.
void name_this_thread(const std::string& name) {
  if (pthread_setname_np(pthread_self(), name.c_str()) != 0)
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

// Starts the work step on its own thread and leaves the record in the pending slot, answering with
// the job id at once. The apply step is only stored here; finish_job runs it later.
Result<json::Value> start(Session& session, const RunCtx& run, std::string label, bool bound, JobBody body,
                          JobApply apply) {
  // 2. One job per command.
  if (session.jobs().pending)
    return std::unexpected(EngineError::failed(
        fmt::format("`{}` started a second background job in one command", label)));
  // 3. The document a bound job belongs to.
  std::optional<corvanthel_doc::DocId> document;
  std::optional<std::weak_ptr<const corvanthel_doc::Document>> snapshot;
  if (bound) {
    const DocState* d = session.active_doc();
    if (!d) return std::unexpected(EngineError::no_document());
    document = d->doc->id;
    // A weak reference lets finish_job recognise the same document object without this record
    // keeping an outdated one in memory.
    snapshot = std::weak_ptr<const corvanthel_doc::Document>(d->doc);
  }
  // 4. Shared state, channel and id.
  auto shared = std::make_shared<JobShared>();
  auto channel = std::make_shared<JobChannel>();
  // Taken before the thread starts because its name contains the id; if the start fails, the
  // number is simply skipped.
  const JobId id = ++session.jobs().next_id;
  // 5, 6. The thread, detached at once: nobody joins it.
  JobThread handle{std::make_shared<std::atomic<bool>>(false)};
  try {
    std::thread thread([body = std::move(body), sender = JobSender(channel), ctx = JobCtx(shared),
                        finished = handle.finished, name = thread_name(id),
                        label = label]() mutable {
      name_this_thread(name);
      {
        // Moved into locals of this inner block so that they are destroyed before the finished
        // flag is set. Destroying the sender closes the channel, and destroying the body releases
        // whatever it captured.
        JobBody local_body = std::move(body);
        JobSender local_sender = std::move(sender);
        JobCtx local_ctx = std::move(ctx);
        try {
          JobMessage message = local_body(local_ctx);
          local_sender.send(std::move(message));
        } catch (const std::bad_alloc& failure) {
          // A work step that runs out of memory fails the job; its document was never touched.
          try {
            local_sender.send(JobMessage(memory::out_of_memory(label, memory::bytes_of(failure))));
          } catch (...) {}
        } catch (...) {
          // A work step that ends abnormally sends nothing; the session sees a closed channel.
        }
      }
      // Comes last on the thread, so a handle that reads finished means the work step's data has
      // been released.
      finished->store(true, std::memory_order_release);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(
        EngineError::failed(fmt::format("could not start a background job: {}", e.what())));
  }
  // 7. The pending slot.
  Running r;
  r.document = document;
  r.snapshot = std::move(snapshot);
  r.color_restriction = run.color_restriction;
  r.coalesce = run.coalesce;
  r.result = JobReceiver(std::move(channel));
  r.label = std::move(label);
  r.shared = std::move(shared);
  r.id = id;
  r.started_ms = now_ms();
  r.apply = std::move(apply);
  r.thread = std::move(handle);
  session.jobs().pending.emplace(std::move(r));
  // 8.
  return json::Value(json::Object{{"job", json::Value(id)}});
}

// Shares the active document rather than copying it. Without one, a 1 by 1 RGB placeholder is
// returned so that the pointer is never null.
std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::optional<corvanthel_doc::LayerId>>
active_snapshot(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d)
    return {std::make_shared<const corvanthel_doc::Document>(
                "", 1, 1, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8),
            std::nullopt};
  return {d->doc, d->active_layer()};
}

// Replaces the whole document inside a session edit, so the change goes through the same path as
// other edits.
Result<json::Value> apply_document(Session& session, const RunCtx& run, std::string_view label,
                                   corvanthel_doc::Document document,
                                   std::optional<corvanthel_doc::LayerId> layer) {
  return session.edit(run, label, [&](corvanthel_doc::Document& clone, std::optional<corvanthel_doc::LayerId>& slot) {
        // Moves the captured document out, so the callback is good for one run only.
        clone = std::move(document);
        slot = layer;
        return Result<json::Value>(json::Value{});
      });
}

}  // namespace detail
}  // namespace jobs
}  // namespace corvanthel_engine
