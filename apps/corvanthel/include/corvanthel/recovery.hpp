// The recovery services: the application's autosave, discard, recover and adopt calls over the
// data directory's recovery store. The store lives in one slot shared by the four members; a
// member called while another is running (from inside it) does nothing rather than wait.
//
// Threads: the members run on the UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_format/autosave.hpp"

namespace corvanthel::recovery {

struct Recovered {
  corvanthel_format::autosave::RecoveryEntry entry;
  corvanthel_doc::Document document;
};

struct Members {
  // Queues an autosave of the snapshot; "crash recovery is busy" or "no config directory".
  std::function<std::optional<std::string>(corvanthel_format::autosave::Snapshot,
                                           std::uint64_t revision, std::optional<std::string> path)>
      autosave;
  std::function<void(corvanthel_doc::DocId)> discard;
  std::function<std::vector<Recovered>()> recover;
  std::function<void(corvanthel_doc::DocId, std::string_view key)> adopt;
};

// The members over the store in `folder` (the data directory's "Recovery"); without a folder
// they find no store.
[[nodiscard]] Members members(std::optional<std::filesystem::path> folder);

}  // namespace corvanthel::recovery
