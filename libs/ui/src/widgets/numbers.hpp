// Number text for value fields: typed numbers and small sums of products, and the display
// forms with at most one or two decimals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui::widgets {

// The text without Unicode white space, with U+2212 MINUS SIGN read as "-".
[[nodiscard]] std::string clean(std::string_view text);
// A finite number from a literal or a sum of products ("2*3+4/2"); none otherwise.
[[nodiscard]] std::optional<double> parse_num(std::string_view text);
// One term: literals joined by "*" and "/", evaluated left to right.
[[nodiscard]] std::optional<double> product(std::string_view term);
// At most one decimal; whole values without a decimal point or a minus zero.
[[nodiscard]] std::string fmt_num(double x);
// At most two decimals, trailing zeros removed.
[[nodiscard]] std::string fmt_num2(double x);
// A JSON number of any kind (unsigned, signed or floating) as a double; none for a missing
// value or one of another kind.
[[nodiscard]] std::optional<double> json_number(const corvanthel_base::json::Value* v);

}  // namespace corvanthel_ui::widgets
