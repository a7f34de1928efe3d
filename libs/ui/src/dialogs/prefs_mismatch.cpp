// The Embedded Profile Mismatch prompt: after an opening whose colour policy asks the user, the
// profiles named and a choice of what to do with the document; the policy has already acted,
// so the prompt's OK sends a command only for another choice.
#include <array>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dialogs/prefs_form.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

struct MismatchChoice {
  std::string_view value;
  std::string_view label;  // English
};

constexpr std::array<MismatchChoice, 2> kMissingChoices = {{
    {"preserve", "Leave as is (don't color manage)"},
    {"assignWorking", "Assign working space"},
}};
constexpr std::array<MismatchChoice, 3> kMismatchChoices = {{
    {"preserve", "Use the embedded profile (instead of the working space)"},
    {"convert", "Convert document's colors to the working space"},
    {"discard", "Discard the embedded profile (don't color manage)"},
}};

std::string report_text(const json::Value& report, std::string_view key) {
  const json::Value* v = report.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

std::uint64_t open_mismatch(AppInterface& ui, const json::Value& report) {
  const json::Value* missing_entry = report.find("missing");
  const bool missing =
      missing_entry != nullptr && missing_entry->is_bool() && missing_entry->as_bool();
  const std::string working = report_text(report, "working");
  const std::string message =
      missing
          ? "The document does not have an embedded colour profile. Working space: " + working + "."
          : "The document has an embedded colour profile that does not match the working "
            "space.\nEmbedded: " +
                report_text(report, "embedded") + "\nWorking: " + working;
  const std::string done = report_text(report, "action");
  const std::string_view applied = done == "converted"   ? "convert"
                                   : done == "discarded" ? "discard"
                                                         : "preserve";
  return open_kind(
      ui, "mismatch", i18n::t("Embedded Profile Mismatch"),
      json::Object{
          {"message", message}, {"action", applied}, {"applied", applied}, {"missing", missing}});
}

void mismatch_body(uik::Ui& ui, json::Object& form) {
  const prefs_form::Mismatch read = widgets::read_form(form, prefs_form::kMismatchFields);
  ui.label(read.message.value_or(std::string()));
  ui.add_space(6.0f);
  const bool without = read.missing;
  const std::span<const MismatchChoice> choices =
      without ? std::span<const MismatchChoice>(kMissingChoices)
              : std::span<const MismatchChoice>(kMismatchChoices);
  const std::string current = read.action.value_or("preserve");
  int chosen = -1;
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i].value == current) chosen = int(i);
  const int before = chosen;
  for (std::size_t i = 0; i < choices.size(); ++i)
    (void)ui.radio_value(chosen, int(i), std::string(i18n::t(choices[i].label)));
  if (chosen != before && chosen >= 0)
    form.insert_or_assign("action", choices[std::size_t(chosen)].value);
}

}  // namespace corvanthel_ui::prefs_ui
