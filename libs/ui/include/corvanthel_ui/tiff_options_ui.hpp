// The layered-TIFF question: Save As of a layered document to a TIFF path asks, once, whether to
// keep the layers (which makes the file larger); OK or Enter writes, Cancel or Escape writes
// nothing. The save waits in the application's pending slot while the window shows. Interface
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct DialogContext;
}

namespace corvanthel_ui {
struct AppInterface;
}

namespace corvanthel_ui::tiff_options_ui {

// A TIFF save waiting for the answer: the path and the two check boxes.
struct Pending {
  std::string path;
  bool discard_layers = false;
  bool dont_ask_again = false;
};

// Whether the last component of `path` has the extension "tif" or "tiff" in any letter case.
[[nodiscard]] bool is_tiff_path(std::string_view path);
// Draws the window while a save is pending and carries out its answer. Once a frame.
void show(const DialogContext& c, corvanthel_uikit::Context& ctx);

// The layered-TIFF question's row of the application's registry: the save waiting for its
// answer, none while none waits.
[[nodiscard]] std::optional<Pending>& pending(AppInterface& ui);
[[nodiscard]] const std::optional<Pending>& pending(const AppInterface& ui);

}  // namespace corvanthel_ui::tiff_options_ui
