// The preset store joining the session: the merge of brush presets, order and actions, what the
// first write puts on disk, and a session started again from the folder holding what the last
// one left.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "automate/actions_cmds.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/presets.hpp"
#include "edit/presets.hpp"
#include "preset_store/store.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::preset_store {
namespace preset_store_attach_test {
namespace {

namespace json = corvanthel_base::json;
using corvanthel_paint::brush::BrushPreset;

// A store folder in memory that keeps what is written.
class AttachMemoryBackend final : public PresetBackend {
 public:
  std::map<std::string, std::string>* files = nullptr;
  Outcome<std::vector<ListEntry>> list() override {
    std::vector<ListEntry> out;
    for (const auto& [name, text] : *files) out.push_back({name, text.size()});
    return out;
  }
  Outcome<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t) override {
    const auto at = files->find(std::string(name));
    if (at == files->end()) return std::unexpected(fmt::format("`{}`: not found", name));
    return std::vector<std::uint8_t>(at->second.begin(), at->second.end());
  }
  Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    (*files)[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return {};
  }
  Outcome<void> remove(std::string_view name) override {
    files->erase(std::string(name));
    return {};
  }
};

Opened opened_from(std::map<std::string, std::string>& files) {
  auto backend = std::make_unique<AttachMemoryBackend>();
  backend->files = &files;
  return open(std::move(backend));
}

std::vector<std::string> brush_names(const Session& s) {
  std::vector<std::string> out;
  for (const BrushPreset& p : edit_menu_cmds::presets_of(s).brushes)
    out.push_back(p.builtin ? p.name : "user " + p.name);
  return out;
}

void set_brushes(Session& s, std::vector<BrushPreset> list) {
  edit_menu_cmds::Presets p = edit_menu_cmds::presets_of(s);
  p.brushes = std::move(list);
  edit_menu_cmds::set_presets(s, std::move(p));
}

std::string upper_ascii(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

TEST(PresetStoreAttach, HiddenBuiltinsStoredPresetsAndOrder) {
  const std::vector<BrushPreset> builtins = corvanthel_paint::presets::builtin();
  ASSERT_GE(builtins.size(), 3u);
  Session s;
  std::vector<BrushPreset> list(builtins.begin(), builtins.begin() + 3);
  list.push_back({"Ink", "Mine", {}, false});
  list.push_back({"Pale", "Mine", {}, false});
  set_brushes(s, list);

  std::map<std::string, std::string> files;
  Opened opened = opened_from(files);
  // The first built-in is hidden in other letter case, and so is a user preset (kept).
  opened.hidden_builtins = {upper_ascii(builtins[0].name), "pale"};
  opened.presets = {{upper_ascii(builtins[1].name), "Mine", {}, false},  // replaces the built-in
                    {"INK", "Stored", {}, false},                        // the session's wins
                    {"New", "Stored", {}, false},
                    {"NEW", "Stored", {}, false}};                       // the first stored wins
  // "New" named twice: its later place counts; names no preset bears are ignored.
  opened.order = {"New", builtins[2].name, "nobody", "new"};
  const std::uint64_t before = s.tool.presets_revision;
  const std::vector<std::string> texts = s.attach_preset_store(std::move(opened));
  EXPECT_TRUE(texts.empty()) << texts.front();
  EXPECT_EQ(brush_names(s),
            (std::vector<std::string>{builtins[2].name, "user New",
                                      "user " + upper_ascii(builtins[1].name), "user Ink",
                                      "user Pale"}));
  EXPECT_EQ(s.tool.presets_revision, before + 1);
  ASSERT_TRUE(s.preset_store);
  EXPECT_EQ(s.preset_store->brush_revision, s.tool.presets_revision);
  // The first write stored the user presets in their groups.
  EXPECT_TRUE(files.contains(group_file_name("Mine")));
  EXPECT_TRUE(files.contains(group_file_name("Stored")));
  EXPECT_TRUE(files.contains("index.json"));
}

TEST(PresetStoreAttach, ActionsJoinByExactName) {
  // The session recorded "A" before the store arrived: stored "A" is dropped, "a" and "B" join,
  // and the merged list is written.
  {
    std::map<std::string, std::string> files = {
        {"actions.json", actions_cmds::actions_file_text({{"A", {}}, {"a", {}}, {"B", {}}})}};
    Session s;
    actions_cmds::set_actions(s, {{"A", {{"layer.new", json::Object{}}}}});
    (void)s.attach_preset_store(opened_from(files));
    const auto& actions = *actions_cmds::state_of(s).actions;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].steps.size(), 1u);
    EXPECT_EQ(actions[1].name, "a");
    EXPECT_EQ(actions[2].name, "B");
    EXPECT_EQ(files.at("actions.json"), actions_cmds::actions_file_text(actions));
  }
  // A session without actions takes the stored ones and writes nothing back.
  for (const std::string& stored : {actions_cmds::actions_file_text({{"Kept", {}}}), std::string()}) {
    std::map<std::string, std::string> files;
    if (!stored.empty()) files["actions.json"] = stored;
    Session s;
    (void)s.attach_preset_store(opened_from(files));
    EXPECT_EQ(actions_cmds::state_of(s).actions->size(), stored.empty() ? 0u : 1u);
    EXPECT_EQ(files.contains("actions.json"), !stored.empty());
    if (!stored.empty()) {
      EXPECT_EQ(files.at("actions.json"), stored);
    }
  }
}

TEST(PresetStoreAttach, OpeningMessagesComeBeforeTheFirstWritesAndLaterOnesAreTaken) {
  std::map<std::string, std::string> files = {{"index.json", "{ broken"}};
  Session s;
  Opened opened = opened_from(files);
  ASSERT_EQ(opened.messages.size(), 1u);
  const std::string first = opened.messages.front();
  // A preset that cannot be written gives the first write a message of its own.
  std::vector<BrushPreset> list = {{"Flat", "Bad", {}, false}};
  list[0].brush.tip = corvanthel_paint::brush::GrayTile{0, 1, {}};
  set_brushes(s, list);
  const std::vector<std::string> texts = s.attach_preset_store(std::move(opened));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], first);
  EXPECT_EQ(texts[1], "Couldn't save brush presets `Bad`: preset `Flat` has an invalid tip");
  EXPECT_TRUE(take_messages(s).empty());
}

// Through the worker thread and the commands: what one session saves and records, the next one
// started on the same folder holds.
TEST(PresetStoreAttach, BrushPresetsAndActionsOutliveARestart) {
  testing::TempDir dir("preset_store_attach");
  const std::filesystem::path root = dir.path() / "Presets";
  const auto attached = [&](Session& s) {
    Opening opening(root);
    std::optional<std::vector<std::string>> texts;
    for (int i = 0; i < 2000 && !opening.done(); ++i) {
      texts = opening.poll(s);
      if (!texts) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(texts);
    EXPECT_TRUE(texts->empty()) << texts->front();
  };
  {
    Session s;
    attached(s);
    ASSERT_TRUE(s.execute("brush.presets.save", json::Object{{"name", "My Chalk"}}));
    ASSERT_TRUE(s.execute("actions.record", json::Object{{"name", "Twice"}}));
    ASSERT_TRUE(s.execute("actions.stop", json::Object{}));
    EXPECT_TRUE(take_messages(s).empty());
  }
  // A new session starts with the built-in library; the stored user preset follows it.
  std::vector<std::string> builtin_names;
  for (const BrushPreset& p : corvanthel_paint::presets::builtin()) builtin_names.push_back(p.name);
  std::vector<std::string> with_mine = builtin_names;
  with_mine.push_back("user My Chalk");
  Session again;
  attached(again);
  EXPECT_EQ(brush_names(again), with_mine);
  const auto& actions = *actions_cmds::state_of(again).actions;
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].name, "Twice");
  // A preset deleted there is gone from the folder too.
  ASSERT_TRUE(again.execute("brush.presets.delete", json::Object{{"name", "My Chalk"}}));
  Session third;
  attached(third);
  EXPECT_EQ(brush_names(third), builtin_names);
}

}  // namespace
}  // namespace preset_store_attach_test
}  // namespace corvanthel_engine::preset_store
