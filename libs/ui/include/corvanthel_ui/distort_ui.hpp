// What the filter workspaces share: the record of the workspaces opened from menu ids, the
// routing of Enter and Esc while a workspace is open, the menu entry that opens or drives a
// workspace and the automation description (the active layer's pixels they work on are
// layer_pixels.hpp's). Interface thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/gallery_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/perspective_ui.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/zuruvov_ui.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::distort_ui {

// The workspaces opened from menu ids, each empty while it is closed: a view of their rows of
// the interface's open rows (the Puppet Warp and Perspective Warp sessions are their tools'
// rows). They are independent: opening one closes no other.
template <class T>
using SlotOf = std::optional<T>&;
template <class T>
using ConstSlotOf = const std::optional<T>&;
template <template <class> class Slot>
struct DistortOf {
  Slot<zuruvov_ui::ZuruvovDialog> zuruvov;
  Slot<puppet_ui::PuppetSession> puppet;
  Slot<perspective_ui::PerspSession> perspective;
  Slot<gallery_ui::GalleryDialog> gallery;

  // {"gallery", "perspective", "puppet", "zuruvov"}: each open workspace's own description,
  // null for a closed one.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};
using Distort = DistortOf<SlotOf>;
using ConstDistort = DistortOf<ConstSlotOf>;

// Enter and Esc (without the command key or Ctrl) for the first open workspace, and otherwise
// Zuruvov's own keys; true while a workspace is open, whether or not a key was taken.
bool keys(const EditContext& c, corvanthel_uikit::Context& ctx);

// A menu id answered by a workspace: none when it is not one of theirs (the engine runs it);
// without parameters the workspace opens (its description under its name, or why it could not
// open); with a "ui" object the open workspace answers the request.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, corvanthel_uikit::Context& ctx, std::string_view id,
     const corvanthel_base::json::Value& params);

// Every open workspace's window for this frame.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

// The filter workspaces opened from menu ids.
[[nodiscard]] Distort distort(AppInterface& ui);
[[nodiscard]] ConstDistort distort(const AppInterface& ui);

}  // namespace corvanthel_ui::distort_ui
