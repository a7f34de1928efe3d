// The smart-object stack modes of the Layer menu: each of the twelve records stores one
// statistic (or none) as a smart object's stack mode and renders the layer again.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::layer_menu_cmds {

namespace {

using corvanthel_doc::StackMode;

// One row of the menu: the mode (none for "None"), the command id, the label and the name the
// command answers.
struct ModeRow {
  // Empty in the last row only, for which the command answers null instead of `result`.
  std::optional<StackMode> mode;
  std::string_view id;
  std::string_view label;
  std::string_view result;
};

// The order is part of the lookup: row_of uses the enum value as an index, so the statistics must
// stand in the order in which StackMode numbers them, and the row without a mode must come last. A
// new statistic needs its row at the matching position.
constexpr std::array<ModeRow, 12> kModes = {{
    {StackMode::Entropy, "layer.smartObjects.stackMode.entropy", "Entropy", "entropy"},
    {StackMode::Kurtosis, "layer.smartObjects.stackMode.kurtosis", "Kurtosis", "kurtosis"},
    {StackMode::Maximum, "layer.smartObjects.stackMode.maximum", "Maximum", "maximum"},
    {StackMode::Mean, "layer.smartObjects.stackMode.mean", "Mean", "mean"},
    {StackMode::Median, "layer.smartObjects.stackMode.median", "Median", "median"},
    {StackMode::Minimum, "layer.smartObjects.stackMode.minimum", "Minimum", "minimum"},
    {StackMode::Range, "layer.smartObjects.stackMode.range", "Range", "range"},
    {StackMode::Skewness, "layer.smartObjects.stackMode.skewness", "Skewness", "skewness"},
    {StackMode::StandardDeviation, "layer.smartObjects.stackMode.standardDeviation",
     "Standard Deviation", "standardDeviation"},
    {StackMode::Summation, "layer.smartObjects.stackMode.summation", "Summation", "summation"},
    {StackMode::Variance, "layer.smartObjects.stackMode.variance", "Variance", "variance"},
    {std::nullopt, "layer.smartObjects.stackMode.none", "None", ""},
}};

// Finds the row without a search. Median, for example, must have the value 4 to reach the fifth
// row.
const ModeRow& row_of(std::optional<StackMode> mode) {
  return mode ? kModes[static_cast<std::size_t>(*mode)] : kModes.back();
}

// Shared by the menu check and the edit, so both refuse in the same words.
const char* const kNotSmart = "the active layer is not a smart object";

bool is_smart(const Layer& layer) {
  return std::holds_alternative<corvanthel_doc::LayerContent::Smart>(layer.content.kind);
}

// A run function has no parameter for the mode, so each row gets its own instance with the row
// number fixed at compile time.
template <std::size_t Row>
Result<json::Value> run_row(Session& s, const json::Value& p, const RunCtx& run) {
  return stack_mode(s, p, kModes[Row].mode, run);
}

// Expands to one run_row instance per index, in order, so element i runs row i of kModes.
template <std::size_t... Rows>
constexpr std::array<RunFn, sizeof...(Rows)> run_functions(std::index_sequence<Rows...>) {
  return {run_row<Rows>...};
}

constexpr params::Decl kLayerOnly[] = {params::typed("layer", "id?")};

}  // namespace

// Looks at the active layer only. stack_mode repeats the test on the layer it resolves, which its
// `layer` parameter may set to another one.
std::optional<std::string> has_smart(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return to_string(layer.error());
  if (!is_smart(**layer)) return kNotSmart;
  return std::nullopt;
}

Result<json::Value> stack_mode(Session& s, const json::Value& p, std::optional<StackMode> code,
                               const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const ModeRow& row = row_of(code);
  const std::string label = fmt::format("Stack Mode: {}", row.label);
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  auto done =
      s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        Layer* layer = doc.layer_mut(*id);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
        if (!is_smart(*layer)) return std::unexpected(EngineError::failed(kNotSmart));
        std::get<corvanthel_doc::LayerContent::Smart>(layer->content.kind).stack_mode = code;
        // refresh receives only the document and the id, so the mode has to be on the layer before
        // this call. Its error becomes the error of the whole edit.
        if (auto refreshed = smart_cmds::refresh(doc, *id); !refreshed)
          return std::unexpected(std::move(refreshed.error()));
        return json::Value{};
      });
  if (!done) return done;
  // The edit's own value is dropped and the answer comes from the row: "standardDeviation" for
  // Standard Deviation, null for None.
  return json::Object{{"stackMode", row.mode ? json::Value(row.result) : json::Value{}}};
}

std::vector<CommandSpec> stack_mode_specs() {
  // Static, so that a spec holding a view of this path stays valid after the function returns.
  static constexpr std::string_view kStackMode[] = {"Layer", "Smart Objects", "Stack Mode"};
  static constexpr auto runs = run_functions(std::make_index_sequence<kModes.size()>{});
  std::vector<CommandSpec> out;
  // One index picks both the row and its run function, which keeps label, id and behaviour
  // together.
  for (std::size_t i = 0; i < kModes.size(); ++i)
    out.push_back({kModes[i].id, kModes[i].label, kStackMode, kDeclared, has_smart, runs[i],
                   std::nullopt, true, kLayerOnly});
  return out;
}

}  // namespace corvanthel_engine::layer_menu_cmds
