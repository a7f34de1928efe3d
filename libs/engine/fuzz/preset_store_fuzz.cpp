// Opening the preset store over a folder of hostile files, then writing it back: the index,
// the group files, the tip blobs and the actions file come from the input, the opening reads
// what it can and reports the rest, and the sync writes the presets it read without fault.
//
// Input: a sequence of files, each one byte choosing the name (the index, the actions file, one
// of four group files or one of four tip blobs), two bytes of length (little-endian) and that
// many bytes of content (cut short at the input's end). Files are at most 64 KiB, so one input
// stays well under a second under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "preset_store/store.hpp"

namespace {

using namespace corvanthel_engine::preset_store;

// A folder in memory.
class FuzzMemoryBackend final : public PresetBackend {
 public:
  std::map<std::string, std::string> files;
  Outcome<std::vector<ListEntry>> list() override {
    std::vector<ListEntry> out;
    for (const auto& [name, text] : files) out.push_back({name, text.size()});
    return out;
  }
  Outcome<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t limit) override {
    const auto at = files.find(std::string(name));
    if (at == files.end()) return std::unexpected(fmt::format("`{}`: not found", name));
    if (at->second.size() > limit) return std::unexpected(fmt::format("`{}`: too large", name));
    return std::vector<std::uint8_t>(at->second.begin(), at->second.end());
  }
  Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    files[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return {};
  }
  Outcome<void> remove(std::string_view name) override {
    files.erase(std::string(name));
    return {};
  }
};

const char* const kNames[] = {"index.json",
                              "actions.json",
                              "A-00000000.zvbrushes",
                              "B-11111111.zvbrushes",
                              "Ungrouped-af1349b9.zvbrushes",
                              "Mine-9032b0f3.zvbrushes",
                              "tips/00000000000000000000000000000000.zvtip",
                              "tips/11111111111111111111111111111111.zvtip",
                              "tips/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zvtip",
                              "tips/ffffffffffffffffffffffffffffffff.zvtip"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto backend = std::make_unique<FuzzMemoryBackend>();
  std::size_t at = 0;
  while (at + 3 <= size) {
    const char* name = kNames[data[at] % std::size(kNames)];
    const std::size_t len = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    backend->files[name].assign(reinterpret_cast<const char*>(data + at + 3), len);
    at += 3 + len;
  }
  Opened opened = open(std::move(backend));
  opened.store.sync(opened.presets);
  opened.store.sync_actions(opened.actions, opened.store.actions_revision + 1);
  return 0;
}
