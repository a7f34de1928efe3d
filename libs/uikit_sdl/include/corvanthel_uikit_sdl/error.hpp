// SdlError: the error of the window system binding (opening windows, reading frames back), with
// the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_uikit_sdl {

enum class SdlErrorCode : std::uint8_t {
  // The window system refused a window or its GL context: "SDL: " and its reason.
  WindowSystem,
  // A frame that could not be read back from the GPU.
  Readback,
};

using SdlError = corvanthel_base::ErrorRecord<SdlErrorCode>;

}  // namespace corvanthel_uikit_sdl
