// The notices: small message boxes stacked in the window's bottom-right corner, at most the
// three newest, until dismissed. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

struct UiState;

namespace notices {

// Appends a notice with an id from the shared counter, keeps the three newest, gives its id.
std::uint64_t post(UiState& state, std::string title, std::vector<std::string> lines, bool error);
std::uint64_t post(AppInterface& ui, std::string title, std::vector<std::string> lines, bool error);
// Reports a failure in the status line and as an error notice.
void failed(UiState& state, std::string message);
// The warnings of an import or export in the status line and as one notice; nothing without
// warnings.
void io_warnings(AppInterface& ui, std::string_view operation,
                 const std::vector<std::string>& warnings);
// Draws the notices and removes a dismissed one.
void show(AppInterface& iface, corvanthel_uikit::Context& ctx);
// The box of notice `id` as the last frame drew it (min x, min y, max x, max y in points); none
// for a notice not drawn yet.
[[nodiscard]] std::optional<std::array<float, 4>> drawn(const AppInterface& iface,
                                                        std::uint64_t id);

}  // namespace notices

}  // namespace corvanthel_ui
