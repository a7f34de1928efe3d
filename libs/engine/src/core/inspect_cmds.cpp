// The commands that read the engine's state: session and document inspection, the composite
// pixel, and the background-job listing and cancellation.
#include <fmt/format.h>

#include "core/inspect.hpp"
#include "core/inspect_cmds.hpp"
#include "core/jobs.hpp"
#include "core/own_params.hpp"
#include "core/param_decl.hpp"
#include "corvanthel_compose/compose.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

// "x" or "y": absent or not a number reads 0; fractions round half away from zero; outside the
// 32-bit range is refused.
Result<std::int32_t> coordinate(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v || !v->is_number()) return 0;
  auto read = commands::int_(params, key);
  const auto fail = [&] {
    return std::unexpected(
        EngineError::invalid_params("document.pixel", fmt::format("{} must fit in 32 bits", key)));
  };
  if (!read) return 0;
  // int_ clamps to 64 bits; anything beyond 32 bits is refused, also a float that int_ clamped.
  if (*read < INT32_MIN || *read > INT32_MAX) return fail();
  if (v->kind() == json::Kind::Float &&
      (v->as_float() >= 2147483647.5 || v->as_float() <= -2147483648.5))
    return fail();
  return static_cast<std::int32_t>(*read);
}

}  // namespace

Result<json::Value> session_inspect(Session& s, const json::Value&, const RunCtx&) { return inspect::session(s); }

Result<json::Value> document_inspect(Session& s, const json::Value& p, const RunCtx&) {
  std::optional<std::size_t> index = s.active;
  if (const json::Value* v = params::value_of(p, own_cmds::decls::kDocumentOrActive);
      v && v->kind() == json::Kind::UInt)
    index = static_cast<std::size_t>(v->as_uint());
  if (!index || *index >= s.documents.size()) return std::unexpected(EngineError::no_document());
  return inspect::document(s.documents[*index]);
}

Result<json::Value> document_pixel(Session& s, const json::Value& p, const RunCtx&) {
  auto x = coordinate(p, own_cmds::decls::kX.key);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = coordinate(p, own_cmds::decls::kY.key);
  if (!y) return std::unexpected(std::move(y.error()));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const corvanthel_geom::Rect rect{*x, *y, corvanthel_geom::saturating_add(*x, 1),
                                   corvanthel_geom::saturating_add(*y, 1)};
  const corvanthel_compose::Buffer buffer = corvanthel_compose::render_tiled(*d->doc, rect, 256);
  corvanthel_compose::Rgba px{0.0f, 0.0f, 0.0f, 0.0f};
  if (!buffer.pixels.empty()) px = buffer.pixels.front();
  json::Array out;
  for (float v : px) out.emplace_back(static_cast<double>(v));
  return json::Value(std::move(out));
}

Result<json::Value> jobs_list(Session& s, const json::Value&, const RunCtx&) {
  json::Array list;
  for (const JobInfo& info : s.jobs_with_recent()) list.push_back(info.to_json());
  return json::Value(json::Object{{"jobs", json::Value(std::move(list))}});
}

Result<json::Value> jobs_cancel(Session& s, const json::Value& p, const RunCtx&) {
  const json::Value* job = params::value_of(p, decls::kJob);
  if (!job || job->is_null()) {
    const std::size_t count = s.jobs().running.size();
    s.cancel_all_jobs();
    return json::Value(json::Object{{"cancelled", json::Value(static_cast<std::uint64_t>(count))}});
  }
  if (job->kind() != json::Kind::UInt)
    return std::unexpected(EngineError::invalid_params(
        "jobs.cancel", "`" + std::string(decls::kJob.key) + "` must be a job id"));
  if (!s.cancel_job(job->as_uint()))
    return std::unexpected(EngineError::failed(fmt::format("no running job {}", job->as_uint())));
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
