// The road of one command through the session: lookup, parameter check, authorisation, the
// floating selection, availability, the run with its transient state, and the follow-ups.
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "automate/automate_cmds.hpp"
#include "core/common_params.hpp"
#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "file/file_cmds.hpp"
#include "filter/filters.hpp"
#include "slice/slice_cmds.hpp"
#include "paint/brush_cmds.hpp"
#include "preset_store/store.hpp"
#include "select/channel_cmds.hpp"
#include "select/float_cmds.hpp"

namespace corvanthel_engine {

namespace {

constexpr std::string_view kNewAdjustmentLayer = "layer.newAdjustmentLayer.";
constexpr std::string_view kAdjustments = "image.adjustments.";
constexpr std::string_view kSmartFilter = "layer.smartFilter.";

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Ids that leave a floating selection in place.
bool keeps_floating(std::string_view id) {
  return id == "select.drop" || id == "select.float" || starts_with(id, "view.") || starts_with(id, "window.") ||
         starts_with(id, "help.") || starts_with(id, "prefs.");
}

// The adjustment kinds that the adjustment parameters reader knows.
bool is_adjustment_kind(std::string_view kind) {
  for (const auto& entry : ADJUSTMENT_COMMANDS)
    if (entry.key == kind) return true;
  return false;
}

}  // namespace

bool commands::closes_documents(std::string_view id) {
  return id == "file.close" || id == "file.closeAll" || id == "file.closeOthers";
}

Result<Dispatched> Session::dispatch(std::string_view id, const json::Value& params, bool background) {
  // A failed allocation anywhere on the road fails the command: edits work on a copy of the
  // document and swap it in only once it is complete, so every open document is as it was.
  try {
    return dispatch_unguarded(id, params, background);
  } catch (const std::bad_alloc& failure) {
    return std::unexpected(memory::out_of_memory(id, memory::bytes_of(failure)));
  }
}

Result<Dispatched> Session::dispatch_unguarded(std::string_view id, const json::Value& params,
                                               bool background) {
  ++dispatches;
  // 1. The record.
  const CommandSpec* spec = commands::find(id);
  if (!spec) return std::unexpected(EngineError::unknown_command(std::string(id)));
  // 2. Parameters.
  if (!params.is_null() && !params.is_object())
    return std::unexpected(EngineError::invalid_params(std::string(id), "params must be a JSON object"));
  // 3. Authorisation.
  if (authorize)
    if (auto refused = authorize(id, params)) return std::unexpected(std::move(*refused));
  // 4. The floating selection.
  if (DocState* d = active_doc(); d && d->floating) {
    const bool live = d->revision == d->floating_revision && d->doc->selection.has_value();
    if (!live) {
      d->floating.reset();
    } else if (id == "edit.undo" || id == "edit.stepBackward") {
      d->floating.reset();
      return Dispatched{Done{json::Object{{"floating", "returned"}}}};
    } else if (!keeps_floating(id)) {
      auto dropped = float_cmds::drop_floating(*this, RunCtx{});
      if (!dropped) return std::unexpected(std::move(dropped.error()));
    }
  }
  // 5. The adjustment kind of the derived commands.
  RunCtx run;
  run.id = spec->id;
  for (std::string_view prefix : {kNewAdjustmentLayer, kAdjustments})
    if (starts_with(id, prefix)) run.kind = spec->id.substr(prefix.size());
  // 6. The Channels-panel target joins the parameters of the commands that follow it; every later
  // step sees the parameters with it.
  const std::optional<json::Value> with_target = channel_cmds::inject_target(*this, id, params);
  const json::Value& injected = with_target ? *with_target : params;
  run.target = channel_cmds::target_of(injected);
  // 7. Availability.
  std::optional<std::string> reason;
  bool decided = false;
  if (starts_with(spec->id, kSmartFilter)) {
    const json::Value* layer = params::value_of(params, params::common::kLayer);
    DocState* d = active_doc();
    if (layer && layer->kind() == json::Kind::UInt && d && d->doc->layer(LayerId{layer->as_uint()})) {
      // The rule judges the named layer: it is made active for the check and the selection is
      // put back afterwards.
      const auto active = d->active_layer();
      const auto selected = d->selected_layers();
      const auto anchor = d->anchor_layer();
      d->set_layer_selection(LayerId{layer->as_uint()}, selected);
      reason = spec->enabled(*this);
      d->set_layer_selection(active, selected, anchor);
      decided = true;
    }
  }
  if (!decided) reason = precondition_for(*spec, run.target);
  if (reason) return std::unexpected(EngineError::unavailable(std::string(id), std::move(*reason)));
  // 8. A job working on the active document.
  if (auto busy = job_conflict(id, spec->mutating))
    return std::unexpected(EngineError::unavailable(std::string(id), std::move(*busy)));
  // 9. The rest of the run's state.
  const json::Value* key = injected.find("coalesce");
  if (key && key->is_string()) run.coalesce = key->as_string();
  run.color_restriction = channel_cmds::color_restriction(*this, id, run.target);
  run.background = background;
  // The work the request would do, refused above the command's budget before anything runs.
  if (auto refused = commands::work_refusal(*spec, *this, injected))
    return std::unexpected(std::move(*refused));
  // 10. The run; a failed allocation or a broken invariant fails the command with the document
  // unchanged.
  Result<json::Value> result = json::Value{};
  try {
    result = spec->run(*this, injected, run);
  } catch (const std::bad_alloc& failure) {
    result = std::unexpected(memory::out_of_memory(id, memory::bytes_of(failure)));
  } catch (...) {
    result = std::unexpected(EngineError::failed(
        "`" + std::string(id) + "` failed with an internal error (logged); the document is unchanged"));
  }
  // 11. The job the run function started, if any.
  std::optional<Running> pending = std::exchange(jobs_->pending, std::nullopt);
  // 12. Outcome.
  if (!result) {
    if (pending) pending->shared->cancelled.store(true, std::memory_order_relaxed);
    return std::unexpected(std::move(result.error()));
  }
  if (pending) {
    pending->command = std::string(id);
    pending->params = injected;
    pending->mutating = spec->mutating;
    const JobId job = pending->id;
    jobs_->running.push_back(std::move(*pending));
    return Dispatched{Job{job}};
  }
  after_command(id, injected, spec->mutating);
  return Dispatched{Done{std::move(*result)}};
}

std::optional<double> commands::estimated_work(const CommandSpec& spec, const Session& session,
                                               const json::Value& params) {
  if (!spec.work || !spec.work->estimate) return std::nullopt;
  return spec.work->estimate(session, params);
}

std::optional<EngineError> commands::work_refusal(const CommandSpec& spec, const Session& session,
                                                  const json::Value& params) {
  const std::optional<double> work = estimated_work(spec, session, params);
  // NaN is refused too: an estimate that cannot be told is no estimate within the budget.
  if (!work || *work <= spec.work->limit) return std::nullopt;
  // Whole numbers, in powers of ten past what anyone reads digit by digit.
  const auto count = [](double n) {
    if (!std::isfinite(n)) return std::string("more than 1e308");
    return n < 1e15 ? fmt::format("{:.0f}", n) : fmt::format("{:.3g}", n);
  };
  return EngineError::invalid_params(
      std::string(spec.id), fmt::format("too much work for one request: {} {} (limit {})",
                                        count(*work), spec.work->what, count(spec.work->limit)));
}

double commands::work_share(std::string_view id, const Session& session,
                            const json::Value& params) {
  const CommandSpec* spec = find(id);
  const std::optional<double> work = spec ? estimated_work(*spec, session, params) : std::nullopt;
  if (!work || !(spec->work->limit > 0.0)) return 0.0;
  return std::isnan(*work) ? INFINITY : *work / spec->work->limit;
}

double commands::list_length(const json::Value& params, const params::Decl& decl) {
  const json::Value* v = params::value_of(params, decl);
  return v && v->is_array() ? static_cast<double>(v->as_array().size()) : 0.0;
}

double commands::canvas_pixels(const Session& session) {
  const DocState* d = session.active_doc();
  return d ? double(d->doc->size.width) * double(d->doc->size.height) : 0.0;
}

Result<json::Value> Session::execute(std::string_view id, const json::Value& params) {
  auto r = dispatch(id, params, false);
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto* done = std::get_if<Done>(&*r)) return std::move(done->value);
  return wait_job(std::get<Job>(*r).id);
}

bool Session::is_enabled(std::string_view id) const { return !disabled_reason_with(id, json::Value{}).has_value(); }

bool Session::is_enabled_with(std::string_view id, const json::Value& params) const {
  return !disabled_reason_with(id, params).has_value();
}

std::optional<std::string> Session::disabled_reason_with(std::string_view id, const json::Value& params) const {
  const CommandSpec* spec = commands::find(id);
  if (!spec) return "unknown command `" + std::string(id) + "`";
  if (auto reason = precondition_for(*spec, channel_cmds::run_target(*this, id, params))) return reason;
  return job_conflict(id, spec->mutating);
}

std::optional<std::string> Session::precondition(const CommandSpec& spec, const json::Value& params) const {
  return precondition_for(spec, channel_cmds::target_of(params));
}

std::optional<std::string> Session::precondition_for(const CommandSpec& spec,
                                                     const channel_cmds::ParamTarget& target) const {
  // Adjustments and filters on the layer mask need only the active layer's mask. Whether the
  // command is one is asked only for the mask: the menus ask every command's rule every time
  // they are built, and a filter answers by building its parameters.
  const auto on_mask = [&] {
    if (spec.id.starts_with(kAdjustments) &&
        is_adjustment_kind(spec.id.substr(kAdjustments.size())))
      return true;
    return spec.id.starts_with("filter.") &&
           filters::params_for(spec.id, json::Value{}).has_value();
  };
  if (target.kind == channel_cmds::ParamTarget::Kind::Mask && on_mask()) {
    auto layer = active_layer_of(*this);
    if (!layer) return to_string(layer.error());
    if (!(*layer)->mask) return "the active layer has no layer mask";
    return std::nullopt;
  }
  return spec.enabled(*this);
}

void Session::after_command(std::string_view id, const json::Value& params, bool mutating) {
  // 1. The mask view follows only the active layer while it keeps its mask.
  if (DocState* d = active_doc()) channel_cmds::fix_view(*d);
  // 2. The step a later Fade may weaken.
  edit_menu_cmds::note_fadeable(*this, id);
  // 3. Layer-based slices follow their layers; those whose layer is gone go. The change is no
  // edit of its own: no undo step, the revision stays.
  if (DocState* d = active_doc()) slice_cmds::follow(*d);
  // 4. Script events.
  if (id == "file.new") automate_cmds::fire_event(*this, "newDocument");
  if (commands::closes_documents(id)) automate_cmds::fire_event(*this, "closeDocument");
  // 5. The brush presets and actions on disk follow the session's.
  preset_store::sync_session(*this);
  // 6. The journal.
  // A coalesced run of brush edits keeps one entry, holding the run's net change.
  if (mutating && !brush_cmds::coalesce_journal(*this, id, params))
    journal.emplace_back(std::string(id), params);
}

// ---- edits and undo ----

Result<json::Value> Session::edit(const RunCtx& run, std::string_view label, const EditChange& change) {
  DocState* d = active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::shared_ptr<const Document> before = d->doc;
  Document clone = *before;
  std::optional<LayerId> slot = d->active_layer();
  auto value = change(clone, slot);
  if (!value) return std::unexpected(std::move(value.error()));
  if (run.color_restriction && slot) channel_cmds::restrict_to_color(*before, clone, *slot, *run.color_restriction);
  d->replace_doc(std::make_shared<const Document>(std::move(clone)), slot);
  channel_cmds::fix_view(*d);
  corvanthel_ops::LayerSelection selection{d->active_layer(), d->selected_layers()};
  if (run.coalesce && d->last_coalesce == run.coalesce && !d->history.past().empty()) {
    d->history.set_selection(std::move(selection));
  } else {
    d->history.record(std::string(label), std::move(before), std::move(selection));
    (void)d->history.trim(*d->doc);
  }
  d->last_coalesce = run.coalesce;
  d->revision += 1;
  d->dirty_rect.reset();
  return value;
}

bool Session::step(bool forward) {
  DocState* d = active_doc();
  if (!d || job_runs_on(d->doc->id)) return false;
  d->last_coalesce.reset();
  auto restored = forward ? d->history.redo(d->doc) : d->history.undo(d->doc);
  if (!restored) return false;
  // A document kept in a file is named after the file, whichever state it steps to: a step back
  // past a save into another file keeps the file's name.
  if (restored->document->name != d->doc->name && d->path &&
      d->doc->name == file_cmds::file_name(*d->path)) {
    auto named = std::make_shared<Document>(*restored->document);
    named->name = d->doc->name;
    restored->document = std::move(named);
  }
  d->doc = std::move(restored->document);
  d->restore_target(restored->selection);
  d->revision += 1;
  d->dirty_rect.reset();
  return true;
}

bool Session::undo() { return step(false); }
bool Session::redo() { return step(true); }

}  // namespace corvanthel_engine
