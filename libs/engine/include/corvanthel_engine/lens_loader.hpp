// The lens database's loader slot, for the program to install the loader that reads the
// database file from its resources folder, and the process-wide database the lens commands and
// the interface's lens choices read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel_algo::lensdb {
struct LensDatabase;
}

namespace corvanthel_engine::lens_cmds {

// Supplies the bytes of the lens database file, or nothing when it cannot be read.
using LensDatabaseLoader = std::move_only_function<std::optional<std::vector<std::uint8_t>>()>;

// Installs the loader that the lens commands run once when they first find no database;
// replaces (and drops) any loader installed before.
void set_lens_database_loader(LensDatabaseLoader loader);

// Parses the database text; on success replaces the process-wide database, on failure returns
// the reader's message and keeps the current one.
[[nodiscard]] std::optional<std::string> set_lens_database_json(
    std::span<const std::uint8_t> bytes);

// The process-wide database (loaded on first use through the installed loader), or null.
[[nodiscard]] std::shared_ptr<const corvanthel_algo::lensdb::LensDatabase> lens_database();

}  // namespace corvanthel_engine::lens_cmds
