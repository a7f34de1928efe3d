// UiError: the error of the interface's own operations (running commands for the user, reading
// previews and stock libraries, drawing on the GPU), with the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_ui {

enum class UiErrorCode : std::uint8_t {
  // A command failed or was refused: the engine's message.
  Command,
  // A file that could not be read or does not decode.
  File,
  // A preview larger than the interface reads at once.
  TooLarge,
  // The GPU canvas is not there or declined: why.
  Gpu,
  // The operation stopped on an internal error.
  Internal,
  // A file or command the interface will not take from where it came (automation, a library).
  Refused,
  // A service the interface needs is not configured.
  Unavailable,
  // The user cancelled.
  Cancelled,
  // The system refused a request of its own services (the clipboard, opening an address).
  Platform,
};

using UiError = corvanthel_base::ErrorRecord<UiErrorCode>;

}  // namespace corvanthel_ui
