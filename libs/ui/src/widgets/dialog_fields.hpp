// The fields a dialog's form keeps for the interface rather than for its command (their keys
// begin with "__"), declared once for every module that reads them.
#pragma once

#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_ui::widgets {

// "__command": the command the dialog runs on OK; "__preview": the Preview switch; "__filter":
// present on a filter's dialog; "__adjust": the adjustment a dialog edits; "__smartFilter": the
// smart filter a dialog edits again (its layer and index); "__skip": the keys of a generated
// form that its body does not draw; "__label": the label of the command a dialog runs (its
// title).
inline constexpr corvanthel_engine::params::Decl kCommandFieldDecl =
    corvanthel_engine::params::text("__command");
inline constexpr corvanthel_engine::params::Decl kPreviewFieldDecl =
    corvanthel_engine::params::flag("__preview");
inline constexpr corvanthel_engine::params::Decl kFilterFieldDecl =
    corvanthel_engine::params::json("__filter");
inline constexpr corvanthel_engine::params::Decl kAdjustFieldDecl =
    corvanthel_engine::params::text("__adjust");
inline constexpr corvanthel_engine::params::Decl kSmartFilterFieldDecl =
    corvanthel_engine::params::json("__smartFilter");
inline constexpr corvanthel_engine::params::Decl kSkipFieldDecl =
    corvanthel_engine::params::json("__skip");
inline constexpr corvanthel_engine::params::Decl kLabelFieldDecl =
    corvanthel_engine::params::text("__label");

struct DialogFields {
  std::optional<std::string> command;
  std::optional<bool> preview;  // none when absent or no flag
  const corvanthel_base::json::Value* filter = nullptr;
  std::optional<std::string> adjust;
  const corvanthel_base::json::Value* smart_filter = nullptr;
  const corvanthel_base::json::Value* skip = nullptr;
  std::optional<std::string> label;
};
inline constexpr corvanthel_engine::params::Field<DialogFields> kDialogFields[] = {
    corvanthel_engine::params::field<&DialogFields::command>(kCommandFieldDecl),
    corvanthel_engine::params::field<&DialogFields::preview>(kPreviewFieldDecl),
    corvanthel_engine::params::field<&DialogFields::filter>(kFilterFieldDecl),
    corvanthel_engine::params::field<&DialogFields::adjust>(kAdjustFieldDecl),
    corvanthel_engine::params::field<&DialogFields::smart_filter>(kSmartFilterFieldDecl),
    corvanthel_engine::params::field<&DialogFields::skip>(kSkipFieldDecl),
    corvanthel_engine::params::field<&DialogFields::label>(kLabelFieldDecl)};

}  // namespace corvanthel_ui::widgets
