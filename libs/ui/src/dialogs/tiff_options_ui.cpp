// The layered-TIFF question.
#include "corvanthel_ui/tiff_options_ui.hpp"

#include <algorithm>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::tiff_options_ui {

namespace {

namespace uik = corvanthel_uikit;

// Folds only A to Z, so the result doesn't depend on the locale: "TIF" equals "tif", while bytes
// outside that range must match exactly. The size test comes first, so strings of unequal length
// are never walked.
bool ascii_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Carries out the confirmed save. It takes the answers by value because show has already emptied
// the slot they came from.
void finish(const DialogContext& c, Pending pending) {
  // The preference is changed before the write, so it holds even when the save then fails. A
  // ticked box counts only on OK, since cancelling never gets here.
  if (pending.dont_ask_again) {
    c.docs.engine.prefs.file_handling.ask_before_saving_layered_tiff = false;
    ++c.docs.engine.prefs_revision;
    c.docs.engine.apply_prefs();
  }
  ExportSettings settings;
  // The checkbox asks about discarding and the setting about keeping, hence the negation: a ticked
  // box gives layers = false.
  settings.layers = !pending.discard_layers;
  settings.web_flag = true;
  if (auto written = c.shell.write_document(pending.path, std::move(settings)); !written) {
    c.ui.ui_state.status =
        i18n::fmt(i18n::t("Save failed: {error}"), {{"error", written.error().message}});
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace

// Decides by the file name alone, without opening the file: "scan.v2.TIFF" gives true, while
// "scan" and ".tiff" give false, the latter because its only dot is the first character.
bool is_tiff_path(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  // The folder part is cut off before the dot is looked for; otherwise "shots.tif/readme" would
  // seem to have an extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ascii_equal(ext, "tif") || ascii_equal(ext, "tiff");
}

// Draws the question while an answer is pending and does nothing when the slot is empty. The
// checkboxes write straight into the slot, so their state lasts from one pass to the next.
void show(const DialogContext& c, uik::Context& ctx) {
  if (!corvanthel_ui::tiff_options_ui::pending(c.ui)) return;
  Pending& pending = *corvanthel_ui::tiff_options_ui::pending(c.ui);
  bool confirm = false;
  bool cancel = false;
  const uik::Id id = uik::Id::from("tiff-options");
  uik::Vec2 drag;
  const uik::ModalResponse response = uik::Modal(id).show(ctx, [&](uik::Ui& area) {
    (void)dialogs::frame(
        area, id, i18n::t("TIFF Options"), dialogs::Widths{380.0f, 420.0f}, drag, [&](uik::Ui& ui) {
          ui.add(uik::Label(std::string(i18n::t("Including layers will increase file size."))));
          ui.add_space(8.0f);
          (void)widgets::checkbox(ui, pending.discard_layers, "Discard Layers and Save a Copy");
          (void)widgets::checkbox(ui, pending.dont_ask_again, "Don't show again");
          ui.add_space(8.0f);
          const widgets::DialogButton row[] = {{"OK", 84.0f, widgets::ButtonRole::Primary},
                                               {"Cancel", 84.0f, widgets::ButtonRole::Cancel}};
          ui.scope([&](uik::Ui& buttons) {
            buttons.spacing_mut().item_spacing.x = 10.0f;
            const auto clicked = widgets::dialog_buttons(buttons, row);
            confirm = clicked == widgets::ButtonRole::Primary;
            cancel = clicked == widgets::ButtonRole::Cancel;
          });
        });
  });
  // Enter and closing the modal are considered only when neither button was clicked, and Enter is
  // tried first, so a pass ends with at most one of the two flags set.
  if (!confirm && !cancel) {
    if (dialogs::take_enter(ctx))
      confirm = true;
    else if (response.should_close(ctx))
      cancel = true;
  }
  if (confirm) {
    // The answers are moved out and the slot emptied before the save runs, so the question is
    // already closed whatever the write returns. The local reference refers to the slot's content
    // and must not be used after the reset.
    Pending taken = std::move(*corvanthel_ui::tiff_options_ui::pending(c.ui));
    corvanthel_ui::tiff_options_ui::pending(c.ui).reset();
    finish(c, std::move(taken));
  } else if (cancel) {
    corvanthel_ui::tiff_options_ui::pending(c.ui).reset();
    c.ui.ui_state.status = i18n::t("Save cancelled");
    c.ui.ui_state.status_error = false;
  }
}

// Both overloads must use the same key, or const readers would look at a different slot from the
// one show empties.
std::optional<Pending>& pending(AppInterface& ui) {
  return ui.open_rows.slot<Pending>("file.saveAs.tiffOptions");
}
const std::optional<Pending>& pending(const AppInterface& ui) {
  return ui.open_rows.slot<Pending>("file.saveAs.tiffOptions");
}

}  // namespace corvanthel_ui::tiff_options_ui
