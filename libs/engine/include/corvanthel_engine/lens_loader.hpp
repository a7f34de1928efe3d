// The lens database's loader slot, for the program to install the loader that reads the
// database file from its resources folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvanthel_engine::lens_cmds {

// Supplies the bytes of the lens database file, or nothing when it cannot be read.
using LensDatabaseLoader = std::move_only_function<std::optional<std::vector<std::uint8_t>>()>;

// Installs the loader that the lens commands run once when they first find no database;
// replaces (and drops) any loader installed before.
void set_lens_database_loader(LensDatabaseLoader loader);

}  // namespace corvanthel_engine::lens_cmds
