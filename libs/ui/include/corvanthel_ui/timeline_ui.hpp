// The Timeline window: a floating panel over the active document's video timeline with its
// title row, the play, step and delete controls with the frame counter, time and frame rate,
// the playhead slider, or the button that creates a timeline. Interface thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Timeline;
}
namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::timeline_ui {

// What one frame of the window's body reads and the requests it leaves.
struct TimelineBody {
  bool playing = false;
  bool toggle_play = false;
  bool close = false;
  std::optional<std::pair<std::string, corvanthel_base::json::Value>> pending;
  const corvanthel_doc::Timeline* timeline = nullptr;
  corvanthel_uikit::Color32 primary;
  corvanthel_uikit::Color32 secondary;
};

// "Frame {current} / {total}" with the frame counted from 1.
[[nodiscard]] std::string frame_text(const corvanthel_doc::Timeline& timeline);
// The current frame's time in seconds with two decimals and "s".
[[nodiscard]] std::string time_text(const corvanthel_doc::Timeline& timeline);
// The frame rate in its shortest decimal form and " fps".
[[nodiscard]] std::string fps_text(float fps);

// The body: title row, then the controls and the playhead slider, or the create button.
void body(corvanthel_uikit::Ui& ui, TimelineBody& b);

// The window while it is open: draws it, then runs its requests and the playback.
void window(const EditContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::timeline_ui
