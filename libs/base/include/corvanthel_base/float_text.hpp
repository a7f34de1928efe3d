// Text forms of floating-point numbers used in messages and debug forms.
#pragma once

#include <string>

namespace corvanthel_base {

// The "{}" form of a number in user-visible messages: the shortest digits that read back to the
// same value at the value's own width, always as plain decimal (never an exponent). Whole values
// have no ".0"; the special values are "NaN", "inf", "-inf" and "-0".
//   float_text(0.1f) == "0.1", float_text(1e16) == "10000000000000000", float_text(-0.0) == "-0"
std::string float_text(float value);
std::string float_text(double value);

// The debug form ("{:?}") of a number: the same shortest digits, but whole values keep ".0",
// and magnitudes below 1e-4 or from 1e16 up use an exponent ("1e16", "1.5e-7").
std::string float_debug_text(float value);
std::string float_debug_text(double value);

}  // namespace corvanthel_base
