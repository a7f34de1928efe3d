// The automatic selection commands: Quick Selection, Object Selection, Select Subject, Focus Area
// and Refine Edge, the sampler over a document's composite that they and Select Sky and Remove
// Background read, and the commit of a computed region into the selection.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::smartselect_cmds {

namespace json = corvanthel_base::json;

// The document's composite, rendered by the CPU compositor in 256-pixel tiles for each rectangle
// asked for. It reads the document without owning it; several threads may read it at once.
class CompositeSampler final : public corvanthel_algo::segment::Sampler {
 public:
  explicit CompositeSampler(const corvanthel_doc::Document& document) : document_(document) {}
  [[nodiscard]] std::vector<std::array<float, 4>> rgba(
      const corvanthel_geom::Rect& rect) const override;
  [[nodiscard]] corvanthel_algo::segment::RgbImage rgb(
      const corvanthel_geom::Rect& rect) const override;

 private:
  const corvanthel_doc::Document& document_;
};

// The pixels the automatic selectors read: `layer`'s own pixels (a pixel layer's surface or the
// rendered cache of a type, shape or smart object) unless `all_layers` is set or it has none,
// else the composite. The document must outlive the sampler.
std::unique_ptr<corvanthel_algo::segment::Sampler> sampler_for(
    const corvanthel_doc::Document& document, std::optional<corvanthel_doc::LayerId> layer,
    bool all_layers);

// Combines `region` with the active document's selection as one undo step labelled `label`:
// {"bounds", "changed", "selected"}. A missing region with add or subtract changes nothing and
// records nothing ({"changed": false, "selected"}).
[[nodiscard]] Result<json::Value> apply(
    Session& session, const RunCtx& run, std::string_view label,
    const std::optional<corvanthel_algo::selection::MaskRegion>& region,
    corvanthel_algo::selection::CombineMode mode);

extern const RunFn quick_selection;
extern const RunFn object_selection;
extern const RunFn select_subject;
extern const RunFn refine_edge;
extern const RunFn focus_area;

// The five records in their table order.
std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::smartselect_cmds
