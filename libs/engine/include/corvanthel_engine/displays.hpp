// The connected displays as the platform last reported them and the monitor profile the canvas
// uses on each: `DisplayState`, held by the session's colour state (color_state.hpp).
#pragma once

#include "corvanthel_engine/color_state.hpp"
