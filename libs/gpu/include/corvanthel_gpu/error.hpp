// GpuError: the error of the GPU compositor (building its pipelines, drawing a composite), with
// the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_gpu {

enum class GpuErrorCode : std::uint8_t {
  // The device refused the compositor's pipelines.
  Pipelines,
  // The composite is of a document the compositor does not draw: "GPU compositor: {reason}".
  Declined,
  // The device failed or was lost: its display text.
  Device,
  // "not enough memory"
  OutOfMemory,
};

using GpuError = corvanthel_base::ErrorRecord<GpuErrorCode>;

}  // namespace corvanthel_gpu
