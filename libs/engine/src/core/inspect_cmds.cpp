// The commands that read the engine's state: session and document inspection, the composite
// pixel, and the background-job listing and cancellation.
#include <fmt/format.h>

#include "core/inspect.hpp"
#include "core/inspect_cmds.hpp"
#include "core/jobs.hpp"
#include "core/own_params.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

// The composite pixel asked for: fractions round half away from zero; absent or not a number
// reads 0; outside the 32-bit range is refused.
struct PixelArgs {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// Each entry ties a declared parameter to the member that params::read fills, so a new member
// needs an entry here to receive a value.
const params::Field<PixelArgs> kPixelFields[] = {params::field<&PixelArgs::x>(decls::kX),
                                                 params::field<&PixelArgs::y>(decls::kY)};

// The document inspected: a tab index, else the active document.
struct InspectArgs {
  std::optional<std::uint64_t> document;
};
const params::Field<InspectArgs> kInspectFields[] = {
    params::field<&InspectArgs::document>(decls::kDocumentOrActive)};

// The job cancelled: an id, else (left out or null) every running job.
struct CancelArgs {
  std::optional<std::uint64_t> job;
};
const params::Field<CancelArgs> kCancelFields[] = {params::field<&CancelArgs::job>(decls::kJob)};

}  // namespace

Result<json::Value> session_inspect(Session& s, const json::Value&, const RunCtx&) { return inspect::session(s); }

// Parameters are read before the document is looked up, so a malformed request is reported as such
// even when nothing is open.
Result<json::Value> document_inspect(Session& s, const json::Value& p, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<InspectArgs>("document.inspect", p, kInspectFields));
  // Starts from the active tab and lets an explicit index replace it. Both pass the same bounds
  // check: with two documents, index 2 gives the no-document error, as does a session without an
  // active tab.
  std::optional<std::size_t> index = s.active;
  if (args.document) index = static_cast<std::size_t>(*args.document);
  if (!index || *index >= s.documents.size()) return std::unexpected(EngineError::no_document());
  return inspect::document(s.documents[*index]);
}

// Renders just the requested pixel of the composite and returns its four components as numbers,
// without rounding to the document's depth.
Result<json::Value> document_pixel(Session& s, const json::Value& p, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<PixelArgs>("document.pixel", p, kPixelFields));
  const auto [x, y] = args;
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // The far edges are exclusive, so adding 1 makes a one-pixel rectangle. At the largest 32-bit
  // coordinate the sum saturates instead of wrapping, and the rectangle is empty.
  const corvanthel_geom::Rect rect{x, y, corvanthel_geom::saturating_add(x, 1),
                                   corvanthel_geom::saturating_add(y, 1)};
  const corvanthel_compose::Buffer buffer = corvanthel_compose::render_tiled(*d->doc, rect, 256);
  // Transparent black is the answer when the render returns no pixels.
  corvanthel_compose::Rgba px{0.0f, 0.0f, 0.0f, 0.0f};
  if (!buffer.pixels.empty()) px = buffer.pixels.front();
  json::Array out;
  for (float v : px) out.emplace_back(static_cast<double>(v));
  return json::Value(std::move(out));
}

// Finished jobs that are still remembered come first, then the running ones, in the order
// jobs_with_recent() builds.
Result<json::Value> jobs_list(Session& s, const json::Value&, const RunCtx&) {
  json::Array list;
  for (const JobInfo& info : s.jobs_with_recent()) list.push_back(info.to_json());
  return json::Value(json::Object{{"jobs", json::Value(std::move(list))}});
}

Result<json::Value> jobs_cancel(Session& s, const json::Value& p, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<CancelArgs>("jobs.cancel", p, kCancelFields));
  if (!args.job) {
    // Counted before cancelling, because each cancellation removes its job from the running list
    // and the count would be 0 afterwards.
    const std::size_t count = s.jobs().running.size();
    s.cancel_all_jobs();
    return json::Value(json::Object{{"cancelled", json::Value(static_cast<std::uint64_t>(count))}});
  }
  // A job that has already finished is no longer in the running list, so cancelling it gives the
  // same error as an unknown id.
  if (!s.cancel_job(*args.job))
    return std::unexpected(EngineError::failed(fmt::format("no running job {}", *args.job)));
  return json::Value(json::Object{{"cancelled", json::Value(std::uint64_t{1})}});
}

void append_job_specs(std::vector<CommandSpec>& specs) {
  static constexpr std::span<const std::string_view> kNone{};
  specs.push_back({"jobs.list", "List Background Jobs", kNone, "{}", brush_cmds::always, jobs_list,
                   std::nullopt, false});
  specs.push_back({"jobs.cancel", "Cancel Background Job", kNone, kDeclared, brush_cmds::always,
                   jobs_cancel, std::nullopt, false, decls::kCancel});
}

}  // namespace corvanthel_engine::own_cmds
