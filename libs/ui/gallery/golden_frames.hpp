// What the stored-frame tests share: drawing a few frames through SDL2 and the GPU layer and
// reading the last one back, and comparing a frame with its stored PNG in golden/ within 2/255 on
// every channel. CORVANTHEL_UPDATE_GOLDEN=1 rewrites the stored PNG first; look at every
// rewritten image before committing it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace corvanthel_ui::golden {

// Runs `frames` frames of `body` in `window` with `ctx`, input times fixed at 1/60 s steps so
// that the frames do not depend on the clock, and returns the last frame's pixels (empty when no
// device could be had).
[[nodiscard]] corvanthel_uikit::ColorImage draw_frames(
    const std::shared_ptr<corvanthel_uikit_sdl::Window>& window, const char* label,
    corvanthel_uikit::Context& ctx, int frames,
    const std::function<void(corvanthel_uikit::Context&)>& body);

// Fails the current test unless `frame` matches golden/`name`.png within 2/255.
void expect_matches(const corvanthel_uikit::ColorImage& frame, const std::string& name);

}  // namespace corvanthel_ui::golden
