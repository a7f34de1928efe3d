// A fuzz input read as one run of the command walk: two bytes choose the command, one the
// document's size, colour mode and depth, one what it holds besides, and then up to two pairs of
// bytes each give a key of the command and one of its values; the rest of the input is unused,
// but for the ninth byte, whose two low bits, both clear, ask for a cancelled run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/param_edges.hpp"

namespace corvanthel_engine::walk {

struct WalkInput {
  const CommandSpec* spec = nullptr;
  Scene scene;
  json::Value params;
  std::string what;
  // Every fourth input asks for its command as a background job and cancels it while it works.
  bool cancel = false;
};

// The run `data` gives, none when it is too short.
[[nodiscard]] std::optional<WalkInput> read_input(const std::uint8_t* data, std::size_t size,
                                                  const edges::Reach& reach);

}  // namespace corvanthel_engine::walk
