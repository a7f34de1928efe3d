// ASL style libraries: an optional pattern block the styles refer to, then the styles, each a
// name, an id and a style descriptor. Read only.
#pragma once

#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/patterns.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_psd {

struct AslStyle {
  std::string name;
  std::string id;
  Descriptor descriptor;  // the style itself, without its version
};

struct AslLibrary {
  std::vector<PsdPattern> patterns;  // file order
  std::vector<AslStyle> styles;      // file order
};

namespace asl {

[[nodiscard]] Result<AslLibrary> parse(std::span<const std::uint8_t> bytes);

// The text of the first item keyed `key` (a code or a name of those bytes), without trailing
// zero units; empty when that item holds no text or no item has the key.
[[nodiscard]] std::string text(const std::vector<std::pair<Id, Value>>& items,
                               std::string_view key);

}  // namespace asl
}  // namespace corvanthel_psd
