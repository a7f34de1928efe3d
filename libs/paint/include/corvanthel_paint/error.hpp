// PaintError: the error of the paint library's readers (brushes, presets and stored tips), with
// the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_paint {

enum class PaintErrorCode : std::uint8_t {
  // JSON text or a value tree that is no brush or preset list: the reader's message.
  InvalidRecord,
  // A stored tip whose bytes do not read as one.
  InvalidTip,
  // A stored tip that could not be fetched: the text of that failure.
  MissingTip,
  // "not enough memory"
  OutOfMemory,
};

using PaintError = corvanthel_base::ErrorRecord<PaintErrorCode>;

}  // namespace corvanthel_paint
