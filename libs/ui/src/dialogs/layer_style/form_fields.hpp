// The keys of the Layer Style dialog's form that are the same in every form (the layer styled,
// the global light, what the dialog shows), declared once for the files that read them. The
// rows' parameter sets and snapshots sit under keys made of their row ids.
#pragma once

#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "widgets/dialog_fields.hpp"

namespace corvanthel_ui::layer_style::form_fields {

namespace pd = corvanthel_engine::params;

// "layer": the id of the layer styled; "globalLight": the document's light angle; "selected":
// the row shown; "__mode": the document's colour mode; "__blendIfChannel": the Blend If
// channel's index; "patternList": the patterns offered, [id, name] pairs; "__shownOpacity": the
// opacities the dialog opened with.
inline constexpr pd::Decl kLayerDecl = pd::json("layer");
inline constexpr pd::Decl kGlobalLightDecl = pd::json("globalLight");
inline constexpr pd::Decl kSelectedDecl = pd::text("selected");
inline constexpr pd::Decl kModeDecl = pd::text("__mode");
inline constexpr pd::Decl kBlendIfChannelDecl = pd::json("__blendIfChannel");
inline constexpr pd::Decl kPatternListDecl = pd::json("patternList");
inline constexpr pd::Decl kShownOpacitiesDecl = pd::json("__shownOpacity");

struct StyleForm {
  const corvanthel_base::json::Value* layer = nullptr;
  std::optional<double> global_light;  // none when absent or no number
  std::optional<std::string> selected;
  std::optional<std::string> mode;
  const corvanthel_base::json::Value* blend_if_channel = nullptr;
  const corvanthel_base::json::Value* shown_opacities = nullptr;
  std::optional<bool> preview;  // none when absent or no flag
};
inline constexpr pd::Field<StyleForm> kStyleFields[] = {
    pd::field<&StyleForm::layer>(kLayerDecl),
    pd::field<&StyleForm::global_light>(kGlobalLightDecl),
    pd::field<&StyleForm::selected>(kSelectedDecl),
    pd::field<&StyleForm::mode>(kModeDecl),
    pd::field<&StyleForm::blend_if_channel>(kBlendIfChannelDecl),
    pd::field<&StyleForm::shown_opacities>(kShownOpacitiesDecl),
    pd::field<&StyleForm::preview>(widgets::kPreviewFieldDecl)};

// The patterns offered, apart: the list is long, and copied only where it is read.
struct Patterns {
  const corvanthel_base::json::Value* list = nullptr;
};
inline constexpr pd::Field<Patterns> kPatternsFields[] = {
    pd::field<&Patterns::list>(kPatternListDecl)};

}  // namespace corvanthel_ui::layer_style::form_fields
