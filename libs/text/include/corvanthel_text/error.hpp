// TextError: the error of the text library's readers, with the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_text {

enum class TextErrorCode : std::uint8_t {
  // Containers nested deeper than the reader goes.
  NestingTooDeep,
  // The input ends inside a value.
  UnexpectedEnd,
  // A byte or token that no value starts or continues with.
  Malformed,
};

using TextError = corvanthel_base::ErrorRecord<TextErrorCode>;

}  // namespace corvanthel_text
