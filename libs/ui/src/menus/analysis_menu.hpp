// The analysis module's answers to the menu layer: the ids it runs itself, the check marks it
// knows and the ids handled live. Interface thread only.
#pragma once

#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::analysis_ui {

// The analysis module's handling of a menu id: none when it does not handle it.
[[nodiscard]] std::optional<CommandResult> menu(const DockContext& c, std::string_view id,
                                                const corvanthel_base::json::Value& params);
// The check mark of an entry; none when this module has no opinion.
[[nodiscard]] std::optional<bool> checked(const DocumentsView& view, std::string_view id);
// True for the panel ids the interface handles live.
[[nodiscard]] bool handles(std::string_view id);
// Opens an analysis dialog of `kind` with `params` (an object; anything else opens it empty).
corvanthel_base::json::Value open(AnalysisUi& analysis, std::string_view kind,
                                  const corvanthel_base::json::Value& params);

}  // namespace corvanthel_ui::analysis_ui
