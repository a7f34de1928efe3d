// Writing the recorded actions back to the preset store: when it writes, what a failure leaves
// for the next try, and that a file the opening refused is kept aside before it is replaced.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "preset_store/store.hpp"

namespace corvanthel_engine::preset_store {
namespace {

// A store folder in memory that records every write and fails those named in `failing`.
class SyncRecordingBackend final : public PresetBackend {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> failing;
  std::vector<std::string> writes;

  Outcome<std::vector<ListEntry>> list() override {
    std::vector<ListEntry> out;
    for (const auto& [name, text] : files) out.push_back({name, text.size()});
    return out;
  }
  Outcome<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t) override {
    const auto at = files.find(std::string(name));
    if (at == files.end()) return std::unexpected(fmt::format("`{}`: not found", name));
    return std::vector<std::uint8_t>(at->second.begin(), at->second.end());
  }
  Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    writes.emplace_back(name);
    if (failing.contains(std::string(name)))
      return std::unexpected(fmt::format("`{}`: disk full", name));
    files[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return {};
  }
  Outcome<void> remove(std::string_view name) override {
    files.erase(std::string(name));
    return {};
  }
};

// A store opened over `files`, with the back end kept reachable for the test.
struct SyncFixture {
  Opened opened;
  SyncRecordingBackend* backend = nullptr;

  explicit SyncFixture(std::map<std::string, std::string> files) {
    auto owned = std::make_unique<SyncRecordingBackend>();
    owned->files = std::move(files);
    backend = owned.get();
    opened = open(std::move(owned));
  }
  PresetStore& store() { return opened.store; }
};

const std::vector<actions_cmds::Action> kRecorded = {
    {"Flatten", {{"layer.flatten", corvanthel_base::json::Object{}}}}};

TEST(PresetStoreSyncActions, WritesOnceARevisionAndRetriesAFailedWrite) {
  SyncFixture f({});
  f.store().sync_actions(kRecorded, 0);  // the revision the store opened with: nothing to do
  EXPECT_TRUE(f.backend->writes.empty());

  f.backend->failing = {"actions.json"};
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.store().messages,
            std::vector<std::string>{"Couldn't save actions: `actions.json`: disk full"});
  EXPECT_EQ(f.store().actions_revision, 0u);

  f.backend->failing.clear();
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.store().actions_revision, 3u);
  EXPECT_EQ(f.backend->files.at("actions.json"), actions_cmds::actions_file_text(kRecorded));
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.backend->writes, (std::vector<std::string>{"actions.json", "actions.json"}));
  EXPECT_EQ(f.store().messages.size(), 1u);

  // Read back by a later opening.
  SyncFixture again(f.backend->files);
  EXPECT_EQ(again.opened.actions, kRecorded);
}

TEST(PresetStoreSyncActions, TooLargeIsGivenUpUntilTheNextChange) {
  SyncFixture f({});
  const std::vector<actions_cmds::Action> huge = {
      {"Big", {{"text.set", corvanthel_base::json::Value(std::string(16u << 20, 'x'))}}}};
  f.store().sync_actions(huge, 1);
  EXPECT_EQ(f.store().messages, std::vector<std::string>{
                                    "actions: the action list is too large to save (16 MB limit)"});
  EXPECT_EQ(f.store().actions_revision, 1u);
  EXPECT_TRUE(f.backend->writes.empty());
}

TEST(PresetStoreSyncActions, ARefusedActionsFileIsKeptAsideBeforeItIsReplaced) {
  const std::string newer = R"({"version":2,"actions":[{"name":"From a newer release"}]})";
  for (const std::string& existing : {newer, std::string("{ not json")}) {
    SyncFixture f({{"actions.json", existing}});
    ASSERT_EQ(f.opened.messages.size(), 1u);
    f.store().sync_actions(kRecorded, 1);
    EXPECT_TRUE(f.store().messages.empty());
    EXPECT_EQ(f.backend->writes,
              (std::vector<std::string>{"actions.json.unreadable", "actions.json"}));
    EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), existing);
    // Kept once: later saves replace the file without copying again.
    f.store().sync_actions({}, 2);
    EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), existing);
    EXPECT_EQ(f.backend->writes.size(), 3u);
  }

  // When the copy cannot be made, the refused file stays as it was, and the next try copies.
  SyncFixture f({{"actions.json", newer}});
  f.backend->failing = {"actions.json.unreadable"};
  f.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(f.store().messages, std::vector<std::string>{
                                    "Couldn't save actions: `actions.json.unreadable`: disk full"});
  EXPECT_EQ(f.backend->files.at("actions.json"), newer);
  EXPECT_EQ(f.store().actions_revision, 0u);
  f.backend->failing.clear();
  f.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), newer);
  EXPECT_EQ(f.backend->files.at("actions.json"), actions_cmds::actions_file_text(kRecorded));

  // An actions file that was merely absent is written without any copy.
  SyncFixture fresh({});
  fresh.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(fresh.backend->writes, std::vector<std::string>{"actions.json"});
}

}  // namespace
}  // namespace corvanthel_engine::preset_store
