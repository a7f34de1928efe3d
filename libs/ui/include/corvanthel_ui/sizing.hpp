// The Image Size and Canvas Size dialogs: command dialogs marked "__sizing" that show the
// document's pixel and memory size, take the new size in one of seven units (sent as pixels),
// link the proportions while resampling, and for the canvas add a relative mode and the anchor
// grid. Their state is the dialog's fields; the body edits them in place. Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct DocumentsContext;
}

namespace corvanthel_ui::sizing {

// True for "image.imageSize" and "image.canvasSize".
[[nodiscard]] bool is_sizing(std::string_view command);

// Opens the dialog of `command` for the active document: its id, or none without a document.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command);

// A unit of the size fields: its code and English label, in the drop-down's order.
struct Unit {
  std::string_view code;
  std::string_view label;
};
[[nodiscard]] std::span<const Unit> units();
// The nine anchors in reading order.
[[nodiscard]] std::span<const std::string_view> anchors();

// The value the field of `key` shows in the fields' unit, and the pixels a value shown in it
// stands for (rounded in pixels only); `origin` names the starting size of the same axis.
[[nodiscard]] double shown(const corvanthel_base::json::Object& fields, std::string_view key,
                           std::string_view origin);
[[nodiscard]] double pixels(const corvanthel_base::json::Object& fields, double value,
                            std::string_view origin);

// The compact byte count of the readouts: "1.50G", "3.0M", "2K".
[[nodiscard]] std::string human_bytes(double bytes);

// The edits of the body besides typing a size, each as the body makes it:
// keeps the proportions after the width (or else the height) was edited, while constrained and
// resampling;
void follow_proportions(corvanthel_base::json::Object& fields, bool width_edited,
                        bool height_edited);
// a new resolution (without resampling the pixel size returns to the starting one first);
void set_resolution(corvanthel_base::json::Object& fields, double resolution);
// resampling switched on ("bicubic") or off ("none", the starting pixel size back);
void set_resample(corvanthel_base::json::Object& fields, bool on);
// the relative mode switched: the fields turn into the change from the starting size and back.
void set_relative(corvanthel_base::json::Object& fields, bool on);

// The rows and the body.
bool dim_field(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields,
               std::string_view key, std::string_view origin);
void unit_dropdown(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields,
                   std::string_view id);
void info_row(corvanthel_uikit::Ui& ui, std::string_view label, std::string_view value);
void body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields);

}  // namespace corvanthel_ui::sizing
