// What the renderings of layer pixels did on the calling thread, for the tests that check that
// their work follows the ink: the tiles of the render buffer they made.
#pragma once

#include <cstddef>

namespace corvanthel_text::render {

// The tiles of render buffer the calling thread's renderings have made (zeroed and composited
// into) so far.
[[nodiscard]] std::size_t tiles_made();

}  // namespace corvanthel_text::render
