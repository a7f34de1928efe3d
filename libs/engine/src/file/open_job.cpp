// The background opening job: reading and importing a file on a job thread, and adding the
// imported document to the session on the session's thread.
#include <fmt/format.h>

#include <utility>

#include "corvanthel_engine/session.hpp"
#include "core/jobs.hpp"
#include "corvanthel_format/read.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_engine {

namespace {

// The work step: the file's bytes, then the import with the job's cancel query and progress.
Result<corvanthel_io::ImportResult> open_work(const std::string& name, const OpenSource& source,
                                              const JobCtx& ctx) {
  ctx.progress("Reading", 0.0f);
  // Owns the bytes of a file read from a path, while `bytes` only views them or the shared buffer.
  // It must live until the import returns.
  std::vector<std::uint8_t> read;
  std::span<const std::uint8_t> bytes;
  if (const auto* path = std::get_if<OpenPath>(&source)) {
    auto file = corvanthel_format::read::read_file_with(path->path, corvanthel_format::read::kReadPiece);
    if (!file)
      return std::unexpected(EngineError::failed(
          fmt::format("{}: {}", path->path, corvanthel_format::to_string(file.error()))));
    read = std::move(*file);
    bytes = read;
  } else if (const auto& shared = std::get<OpenBytes>(source)) {
    // A null shared buffer skips this line, and the import then receives an empty span.
    bytes = *shared;
  }
  // Catches a cancel that arrived during the read, before decoding starts.
  if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
  auto imported = ctx.stage("Decoding", 0.02f, 1.0f, [&](CancelQuery cancel, ProgressSink sink) {
    corvanthel_io::ImportHooks hooks;
    hooks.cancel = std::move(cancel);
    hooks.progress = std::move(sink);
    return corvanthel_io::import_with(name, bytes, hooks);
  });
  if (!imported) {
    // A cancel noticed inside the importer becomes the engine's own cancelled error, so it is not
    // reported as a failed import.
    if (std::holds_alternative<corvanthel_io::IoError::Cancelled>(imported.error().value))
      return std::unexpected(EngineError::cancelled());
    return std::unexpected(EngineError::failed(corvanthel_io::to_string(imported.error())));
  }
  return std::move(*imported);
}

json::Value texts(const std::vector<std::string>& notices) {
  json::Array out;
  out.reserve(notices.size());
  for (const std::string& n : notices) out.emplace_back(n);
  return json::Value(std::move(out));
}

}  // namespace

// Builds two closures, `work` for the job thread and `apply` for the session, then hands them to
// the job starter and records the started job as running. The import result passes from one to the
// other in a JobBox.
Result<Job> Session::start_open(std::string name, OpenSource source) {
  std::string label = fmt::format("Opening {}", name);
  json::Value params(json::Object{{"name", json::Value(name)}});
  // The closure owns its name and source because it can run after start_open has returned.
  auto work = [name, source = std::move(source)](JobCtx ctx) -> JobMessage {
    auto result = open_work(name, source, ctx);
    if (!result) return JobMessage(std::move(result.error()));
    // The boxed type must match the one given to typed_apply below, which takes the result out
    // again.
    return JobMessage(std::unique_ptr<JobBox>(
        std::make_unique<JobBoxOf<corvanthel_io::ImportResult>>(std::move(*result))));
  };
  auto apply = [name](Session& s, corvanthel_io::ImportResult result) -> Result<json::Value> {
    // Runs before the document is moved into the session on the next line.
    json::Value color = s.color.open_policy(result.document);
    const std::size_t index = s.add_document(std::move(result.document), std::nullopt);
    // Needs the index from add_document. An empty list leaves the selection as add_document set
    // it.
    if (!result.selected_layers.empty()) s.documents[index].restore_selection(result.selected_layers);
    return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                    {"name", json::Value(name)},
                                    {"warnings", texts(result.notices)},
                                    {"color", std::move(color)}});
  };
  // The open job always leaves the calling thread.
  RunCtx run;
  run.id = "file.open";
  run.background = true;
  auto started = jobs::detail::start(*this, run, label, false, std::move(work),
                                     jobs::detail::typed_apply<corvanthel_io::ImportResult>(std::move(apply)));
  // Empties the slot before the outcome is checked, so a failed start leaves no pending entry
  // behind.
  std::optional<Running> pending = std::exchange(jobs_->pending, std::nullopt);
  if (!started) {
    // Tells work that may already hold the shared state to stop, as no job will be listed for it.
    if (pending) pending->shared->cancelled.store(true, std::memory_order_relaxed);
    return std::unexpected(std::move(started.error()));
  }
  pending->command = "file.open";
  pending->params = std::move(params);
  pending->mutating = false;
  // Copied out before the entry is moved into the running list.
  const JobId id = pending->id;
  jobs_->running.push_back(std::move(*pending));
  return Job{id};
}

}  // namespace corvanthel_engine
