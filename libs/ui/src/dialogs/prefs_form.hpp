// The fields of the preferences module's dialogs that are the dialogs' own (which dialog it is,
// what it shows, what the user chose), declared once for the files that draw and confirm them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_ui::prefs_ui::prefs_form {

namespace pd = corvanthel_engine::params;

// "__prefsui": which of the module's dialogs the form belongs to ("prefs", "mismatch", …).
inline constexpr pd::Decl kKindDecl = pd::text("__prefsui");
struct Kind {
  std::optional<std::string> kind;
};
inline constexpr pd::Field<Kind> kKindFields[] = {pd::field<&Kind::kind>(kKindDecl)};

// The Preferences dialog: the section shown, the values edited (an object of sections), the
// order of each section's rows and the graphics adapter's lines.
inline constexpr pd::Decl kSectionDecl = pd::text("section");
inline constexpr pd::Decl kValuesDecl = pd::json("values");
inline constexpr pd::Decl kOrderDecl = pd::json("__order");
inline constexpr pd::Decl kGpuInfoDecl = pd::json("__gpuInfo");
struct Prefs {
  std::optional<std::string> kind;
  std::optional<std::string> section;
  const corvanthel_base::json::Value* values = nullptr;
};
inline constexpr pd::Field<Prefs> kPrefsFields[] = {pd::field<&Prefs::kind>(kKindDecl),
                                                    pd::field<&Prefs::section>(kSectionDecl),
                                                    pd::field<&Prefs::values>(kValuesDecl)};
struct Shown {
  const corvanthel_base::json::Value* order = nullptr;
  const corvanthel_base::json::Value* gpu_info = nullptr;
};
inline constexpr pd::Field<Shown> kShownFields[] = {pd::field<&Shown::order>(kOrderDecl),
                                                    pd::field<&Shown::gpu_info>(kGpuInfoDecl)};

// The Embedded Profile Mismatch prompt: the message it shows, whether the document came without
// a profile, the choice made and the one the colour policy already applied.
inline constexpr pd::Decl kMessageDecl = pd::text("message");
inline constexpr pd::Decl kMissingDecl = pd::flag("missing", false);
inline constexpr pd::Decl kActionDecl = pd::text("action");
inline constexpr pd::Decl kAppliedDecl = pd::text("applied");
struct Mismatch {
  std::optional<std::string> message;
  bool missing = false;
  std::optional<std::string> action;
  std::optional<std::string> applied;
};
// The choice as it stands, whatever its type: what a command gated before it runs is given.
struct GivenAction {
  const corvanthel_base::json::Value* action = nullptr;
};
inline constexpr pd::Field<GivenAction> kGivenActionFields[] = {
    pd::field<&GivenAction::action>(kActionDecl)};
inline constexpr pd::Field<Mismatch> kMismatchFields[] = {
    pd::field<&Mismatch::message>(kMessageDecl), pd::field<&Mismatch::missing>(kMissingDecl),
    pd::field<&Mismatch::action>(kActionDecl), pd::field<&Mismatch::applied>(kAppliedDecl)};

// The Keyboard Shortcuts and Menus dialog: the tab shown, whether a chord is being captured,
// the shortcuts given (an object of texts by command), the menu entries hidden and coloured and
// the tools hidden from the toolbar.
inline constexpr pd::Decl kTabDecl = pd::json("tab");
inline constexpr pd::Decl kCaptureDecl = pd::flag("capture", false);
inline constexpr pd::Decl kOverridesDecl = pd::json("overrides");
inline constexpr pd::Decl kHiddenDecl = pd::json("hidden");
inline constexpr pd::Decl kColorsDecl = pd::json("colors");
inline constexpr pd::Decl kToolbarHiddenDecl = pd::json("toolbarHidden");
struct Shortcuts {
  std::optional<std::uint64_t> tab;
  bool capture = false;
  const corvanthel_base::json::Value* overrides = nullptr;
  const corvanthel_base::json::Value* hidden = nullptr;
  const corvanthel_base::json::Value* colors = nullptr;
  const corvanthel_base::json::Value* toolbar_hidden = nullptr;
};
inline constexpr pd::Field<Shortcuts> kShortcutsFields[] = {
    pd::field<&Shortcuts::tab>(kTabDecl),
    pd::field<&Shortcuts::capture>(kCaptureDecl),
    pd::field<&Shortcuts::overrides>(kOverridesDecl),
    pd::field<&Shortcuts::hidden>(kHiddenDecl),
    pd::field<&Shortcuts::colors>(kColorsDecl),
    pd::field<&Shortcuts::toolbar_hidden>(kToolbarHiddenDecl)};

// The Preset Manager: the kind of preset shown, the index of the one selected and
// the name typed for it.
struct Presets {
  std::optional<std::string> kind;
  std::optional<std::uint64_t> selected;
  std::optional<std::string> new_name;
};
inline constexpr pd::Decl kPresetKindDecl = pd::text("kind");
inline constexpr pd::Decl kSelectedDecl = pd::json("selected");
inline constexpr pd::Decl kNewNameDecl = pd::text("newName");
inline constexpr pd::Field<Presets> kPresetsFields[] = {
    pd::field<&Presets::kind>(kPresetKindDecl), pd::field<&Presets::selected>(kSelectedDecl),
    pd::field<&Presets::new_name>(kNewNameDecl)};

// Export/Import Presets: which way, and the kinds of preset it carries.
struct PresetsIo {
  std::optional<std::string> action;
  bool brushes = true;
  bool shapes = true;
};
inline constexpr pd::Decl kBrushesDecl = pd::flag("brushes", true);
inline constexpr pd::Decl kShapesDecl = pd::flag("customShapes", true);
inline constexpr pd::Field<PresetsIo> kPresetsIoFields[] = {
    pd::field<&PresetsIo::action>(kActionDecl), pd::field<&PresetsIo::brushes>(kBrushesDecl),
    pd::field<&PresetsIo::shapes>(kShapesDecl)};

}  // namespace corvanthel_ui::prefs_ui::prefs_form
