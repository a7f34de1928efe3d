// The classic filter commands, "filter.lastFilter", and the one runner every filter command goes
// through: the parameters read by the reader chain, the target chosen, and the filter computed on
// a copy of the document (inside the command, or on a job thread when the dispatch allows
// background work), swapped in as one undo step labelled with the filter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/jobs.hpp"
#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_engine/records/filter.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::filters {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;

json::Value rgba_array(const Rgba& c) {
  return json::Value(json::Array{json::Value(double(c[0])), json::Value(double(c[1])),
                                 json::Value(double(c[2])), json::Value(double(c[3]))});
}

// The ids whose filters draw with the painting colours.
bool paints_with_colours(std::string_view id) {
  if (id == "filter.render.fibers" || id == "filter.stylize.tiles" ||
      id == "filter.filterGallery" || id == "filter.pixelate.pointillize")
    return true;
  constexpr std::string_view kGallery = "filter.gallery.";
  if (!id.starts_with(kGallery)) return false;
  const auto effect = corvanthel_algo::artistic::from_key(id.substr(kGallery.size()));
  return effect && corvanthel_algo::artistic::uses_colours(*effect);
}

// The Channels panel routes the filter to the quick mask or an alpha channel.
bool panel_routes_to_channel(const DocState& d) {
  using Kind = channel_cmds::ViewTarget::Kind;
  const auto& t = d.channel_view.target;
  if (t.kind == Kind::Composite && d.doc->quick_mask) return true;
  return t.kind == Kind::Alpha && t.index < d.doc->channels.size();
}

// Runs the tiled filter over `surface` in place: the selection is the mask and its bounds limit
// the work; `frame` is what an unbounded filter works on.
Result<void> filter_surface(Surface& surface, const FilterParams& value, const Rect& frame,
                            const Surface* mask, const Rect& canvas, const JobCtx& ctx) {
  std::optional<Rect> mask_bounds;
  if (mask) mask_bounds = mask->content_bounds();
  const WorkPlan plan = work_plan(value, surface.content_bounds(), frame, mask_bounds, canvas);
  const auto cancel = ctx.cancel_query();
  const auto shared = ctx.shared();
  auto filtered = corvanthel_algo::apply_tiled_with(
      surface, value, plan.work, frame, mask, plan.tile_edge, plan.extent, cancel,
      [shared](float t) { shared->raise(t); });
  if (!filtered) return std::unexpected(EngineError::cancelled());
  surface = std::move(*filtered);
  return {};
}

Result<json::Value> run_record(Session& session, const json::Value& params, const RunCtx& run) {
  return run_filter(session, run.id, params, run);
}

Result<json::Value> run_last_filter(Session& session, const json::Value&, const RunCtx& run) {
  auto last = last_filter(session.journal);
  if (!last) return std::unexpected(EngineError::failed("no filter applied yet"));
  return run_filter(session, last->first, last->second, run);
}

std::optional<std::string> last_filter_enabled(const Session& session) {
  if (auto reason = has_filterable_layer(session)) return reason;
  if (!last_filter(session.journal)) return std::string("no filter applied yet");
  return std::nullopt;
}

}  // namespace

json::Value filter_result(LayerId layer, const FilterParams& value) {
  return json::Value(json::Object{{"filter", records::to_json(value)},
                                  {"layer", json::Value(layer.value)}});
}

Result<FilterParams> apply_to_target(const FilterRun& run, Document& doc, const JobCtx& ctx) {
  ctx.progress(run.label, 0.0f);
  const Rect canvas = channel_cmds::canvas(doc);
  // The selection is copied out: filtering a channel must not see its own result as the mask.
  const std::optional<Surface> selection = doc.selection;
  const Surface* mask = selection ? &*selection : nullptr;
  Rect frame = canvas;
  if (selection) {
    const Rect bounds = selection->content_bounds();
    if (!bounds.is_empty()) frame = bounds;
  }
  const channel_cmds::ParamTarget target = channel_cmds::target_of(run.params);
  auto channel = channel_cmds::channel_surface_for_filter(doc, run.layer, target);
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (*channel) {
    auto done = filter_surface(**channel, run.value, frame, mask, canvas, ctx);
    if (!done) return std::unexpected(std::move(done.error()));
    (*channel)->prune();
    return run.value;
  }
  const auto path = doc.path_of(run.layer);
  Layer* layer = path ? doc.layer_at_mut(*path) : nullptr;
  if (!layer) return std::unexpected(EngineError::no_such_layer(run.layer));
  if (std::holds_alternative<corvanthel_doc::LayerContent::Smart>(layer->content.kind)) {
    // A smart object keeps the filter live: nothing is filtered here. The filter joins the top of
    // its chain, with the selection as its filter mask, and the layer is rendered again.
    corvanthel_doc::SmartFilter entry;
    entry.command = run.id;
    entry.params = run.kept_params;
    auto added =
        smart_cmds::add_smart_filter(doc, run.layer, std::move(entry), mask, ctx.cancel_query());
    if (!added) return std::unexpected(std::move(added.error()));
    return run.value;
  }
  Surface* pixels = layer->content.as_raster();
  if (!pixels) return std::unexpected(EngineError::failed("not a pixel layer"));
  FilterParams value = run.value;
  // Lens Blur's depth from the layer mask: the mask over the frame, read once before the tiles.
  if (auto* lens = std::get_if<FilterParams::LensBlur>(&value.value);
      lens && lens->depth == corvanthel_algo::DepthSource::LayerMask && !lens->depth_image &&
      layer->mask)
    lens->depth_image = std::make_shared<const corvanthel_algo::Image>(
        corvanthel_algo::Image::read_clamped(layer->mask->surface, frame, frame));
  auto done = filter_surface(*pixels, value, frame, mask, canvas, ctx);
  if (!done) return std::unexpected(std::move(done.error()));
  return value;
}

Result<json::Value> run_filter(Session& session, std::string_view id, const json::Value& params,
                               const RunCtx& run) {
  // 1. A copy of the parameters, always an object.
  json::Value copy = params.is_object() ? params : json::Value(json::Object{});
  // 2. The painting colours for the filters that draw with them, where not given.
  if (paints_with_colours(id)) {
    json::Object& members = copy.as_object();
    if (!members.contains("foreground"))
      members.insert_or_assign("foreground", rgba_array(session.tool.foreground));
    if (!members.contains("background"))
      members.insert_or_assign("background", rgba_array(session.tool.background));
  }
  // 3. The value.
  auto value = params_for(id, copy);
  if (!value) return std::unexpected(EngineError::failed(fmt::format("unknown filter {}", id)));
  // 4. The displacement map of Displace.
  if (auto resolved = filters_ext::resolve(session, copy, *value); !resolved)
    return std::unexpected(std::move(resolved.error()));
  // 5. The target layer.
  auto layer = commands::layer_param(session, copy);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // 6. The label.
  const auto fixed = preset(id);
  std::string label(fixed ? fixed->label : value->label());
  // 7. The prepared run.
  json::Value kept = copy;
  kept.as_object().erase("__kind");
  FilterRun prepared{label, std::string(id), std::move(copy), std::move(kept), std::move(*value),
                     *layer};
  // 8 and 9. As a job when the dispatch allows one, else inside the command; one undo step
  // either way.
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const LayerId target = *layer;
  return jobs::edit_job(
      session, run, std::move(label), std::move(prepared),
      [](FilterRun r, Document& doc, JobCtx ctx) { return apply_to_target(r, doc, ctx); },
      [target](Session&, FilterParams applied) -> Result<json::Value> {
        return filter_result(target, applied);
      });
}

std::optional<std::string> has_filterable_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return std::string("no document open");
  if (panel_routes_to_channel(*d)) return std::nullopt;
  const auto& active = d->active_layer();
  const auto path = active ? d->doc->path_of(*active) : std::nullopt;
  const Layer* layer = path ? d->doc->layer_at(*path) : nullptr;
  if (!layer) return std::string("no active layer");
  if (layer->content.as_raster()) return std::nullopt;
  // A smart object takes the filter as a smart filter.
  if (std::holds_alternative<corvanthel_doc::LayerContent::Smart>(layer->content.kind)) return std::nullopt;
  return fmt::format("filters need a pixel layer (active layer is a {} layer)", kind_name(*layer));
}

std::optional<std::pair<std::string, json::Value>> last_filter(
    const std::vector<std::pair<std::string, json::Value>>& journal) {
  for (auto it = journal.rbegin(); it != journal.rend(); ++it)
    if (it->first.starts_with("filter.") && params_for(it->first, json::Value{}))
      return std::pair(it->first, it->second);
  return std::nullopt;
}

CommandSpec command_of(const FilterRow& row) {
  const EnabledFn enabled = row.enabled ? row.enabled : has_filterable_layer;
  const RunFn run = row.run ? row.run : run_record;
  if (row.decls.empty())
    return CommandSpec{row.id, row.label, row.menu, "{}", enabled, run, std::nullopt, true};
  return CommandSpec{row.id, row.label, row.menu, kDeclared, enabled, run, std::nullopt, true,
                     row.decls};
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kFilter[] = {"Filter"};
  std::vector<CommandSpec> out;
  for (const FilterRow& row : classic_filters()) out.push_back(command_of(row));
  out.push_back(CommandSpec{"filter.lastFilter", "Last Filter", kFilter, "{}",
                            last_filter_enabled, run_last_filter, "Cmd+Alt+F", true});
  return out;
}

}  // namespace corvanthel_engine::filters

namespace corvanthel_engine {

std::span<const FilterMenuEntry> filter_menu_entries() {
  static const std::vector<FilterMenuEntry> entries = [] {
    std::vector<FilterMenuEntry> out;
    for (const auto rows : {filters::classic_filters(), filters_ext::ext_filters()})
      for (const filters::FilterRow& row : rows)
        out.push_back({row.id, row.label, row.menu, row.menu_group});
    return out;
  }();
  return entries;
}

}  // namespace corvanthel_engine
