// Which kernels the coverage and the pen run: the sixteen-lane ones where the machine has the
// AVX-512 instructions they use and they are allowed, the two-lane ones otherwise. Both give the
// same bits; the tests turn the wide ones off to run the others on machines that have both.
#pragma once

namespace corvanthel_text::raster {

// Whether the sixteen-lane kernels run (a coverage made now uses them until it is finished).
[[nodiscard]] bool wide_lanes();
// Allows the sixteen-lane kernels (the default) or keeps to the others.
void allow_wide_lanes(bool allowed);

}  // namespace corvanthel_text::raster
