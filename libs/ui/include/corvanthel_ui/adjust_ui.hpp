// The Color Lookup and Selective Color editors: the lookup file chooser shared by the Color
// Lookup dialog and its layer editor (the stock and library lookup files, importing a picked
// file into the library folder), the dialog's body, and the Properties-panel editors of Color
// Lookup and Selective Color layers. Interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_doc::adjust {
struct Adjustment;
}
namespace corvanthel_ui {
struct DockContext;
struct Services;
class ShellDoor;
}  // namespace corvanthel_ui

namespace corvanthel_ui::adjust_ui {

// Whether `name` has a lookup file extension (cube, 3dl, look, icc, icm in any ASCII case).
[[nodiscard]] bool is_lut_file(std::string_view name);
// The lookup files of the folders in order, as (path, label: the stem with underscores as
// spaces), sorted stably by the lower-cased label; unreadable folders are skipped.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> lut_list(
    const std::vector<std::filesystem::path>& folders);
// The path a picked lookup file is used from: its copy in `library` ("Name.ext", else the first
// free "Name_2.ext", "Name_3.ext", … or one holding the same bytes), or the picked path itself
// when there is no library folder, the file lies in it already, or anything fails.
[[nodiscard]] std::string import_lut(const std::optional<std::filesystem::path>& library,
                                     const std::string& picked);
// `import_lut` into the services' library folder.
[[nodiscard]] std::string import_lut(const Services& services, const std::string& picked);

// Whether a dialog form is the Color Lookup dialog's.
[[nodiscard]] bool owns_lookup(const corvanthel_base::json::Object& form);
// The Color Lookup dialog's body above the command's other fields, which the dialog draws below
// it: the lookup chooser, writing the choice into the form.
void lookup_dialog_body(const Services& services, ShellDoor& shell, corvanthel_uikit::Ui& ui,
                        corvanthel_base::json::Object& form);
// The "3D LUT File" chooser: {"lut": "none"} or {"file": path} when a choice was made this
// frame. A file panel that answers later (the system's on a worker, or the program's own) gives
// its file to a later frame of the same chooser.
[[nodiscard]] std::optional<corvanthel_base::json::Object> lut_dropdown(const Services& services,
                                                                        ShellDoor& shell,
                                                                        corvanthel_uikit::Ui& ui,
                                                                        std::string_view id,
                                                                        std::string_view current);
// The Properties-panel editor of a Color Lookup layer.
void color_lookup_editor(const DockContext& c, corvanthel_uikit::Ui& ui, std::uint64_t layer,
                         const corvanthel_doc::adjust::Adjustment& adjustment);
// The Selective Color values of an adjustment: "method" and the nine ranges; an empty object
// for another kind.
[[nodiscard]] corvanthel_base::json::Object selective_values(
    const corvanthel_doc::adjust::Adjustment& adjustment);
// The Properties-panel editor of a Selective Color layer.
void selective_color_editor(const DockContext& c, corvanthel_uikit::Ui& ui, std::uint64_t layer,
                            const corvanthel_doc::adjust::Adjustment& adjustment);

}  // namespace corvanthel_ui::adjust_ui
