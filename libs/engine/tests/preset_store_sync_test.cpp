// Writing the recorded actions back to the preset store: when it writes, what a failure leaves
// for the next try, and that a file the opening refused is kept aside before it is replaced.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "corvanthel_paint/presets.hpp"
#include "preset_store/store.hpp"

namespace corvanthel_engine::preset_store {
namespace preset_store_sync_test {
namespace {

namespace brush = corvanthel_paint::brush;

// A store folder in memory that records every write and fails those named in `failing`.
class SyncRecordingBackend final : public PresetBackend {
 public:
  // Name to content. Tests read it to see what a save really left behind; a failed write or remove
  // leaves it untouched.
  std::map<std::string, std::string> files;
  // Exact names for which write and remove return an error. Listing and reading ignore it, so a
  // test can break a save without also breaking an opening.
  std::set<std::string> failing;
  // Names of attempted writes, failed ones included, so a test can count retries as well as
  // successes.
  std::vector<std::string> writes;
  std::vector<std::string> ops;  // "write {}" and "remove {}" in call order

  // Entries come out in name order because `files` is a sorted map, whatever order they were
  // written in.
  Outcome<std::vector<ListEntry>> list() override {
    std::vector<ListEntry> out;
    for (const auto& [name, text] : files) out.push_back({name, text.size()});
    return out;
  }
  // The second argument is ignored: the whole content comes back whatever number is passed. An
  // absent name is an error, not an empty result.
  Outcome<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t) override {
    const auto at = files.find(std::string(name));
    if (at == files.end()) return std::unexpected(fmt::format("`{}`: not found", name));
    return std::vector<std::uint8_t>(at->second.begin(), at->second.end());
  }
  Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    // Logged before the failure check, so a refused write still shows in `writes` and `ops`. The
    // retry test depends on this when it expects two entries for one saved file.
    writes.emplace_back(name);
    ops.push_back(fmt::format("write {}", name));
    if (failing.contains(std::string(name)))
      return std::unexpected(fmt::format("`{}`: disk full", name));
    files[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return {};
  }
  Outcome<void> remove(std::string_view name) override {
    ops.push_back(fmt::format("remove {}", name));
    if (failing.contains(std::string(name)))
      return std::unexpected(fmt::format("`{}`: busy", name));
    // Erasing a name that is not there does nothing and still reports success, so a spurious
    // removal shows up only in `ops`.
    files.erase(std::string(name));
    return {};
  }
};

// A store opened over `files`, with the back end kept reachable for the test.
struct SyncFixture {
  Opened opened;
  // Does not own. Ownership passes to `open`, so this can be used only as long as the store in
  // `opened` keeps the back end alive.
  SyncRecordingBackend* backend = nullptr;

  explicit SyncFixture(std::map<std::string, std::string> files) {
    auto owned = std::make_unique<SyncRecordingBackend>();
    owned->files = std::move(files);
    // The raw pointer has to be taken before the move below, which leaves `owned` null. The files
    // are filled in earlier still, so that the opening sees them.
    backend = owned.get();
    opened = open(std::move(owned));
  }
  PresetStore& store() { return opened.store; }
};

// The smallest useful list: one action with a single step whose parameters are an empty object.
const std::vector<actions_cmds::Action> kRecorded = {
    {"Flatten", {{"layer.flatten", corvanthel_base::json::Object{}}}}};

TEST(PresetStoreSyncActions, WritesOnceARevisionAndRetriesAFailedWrite) {
  SyncFixture f({});
  f.store().sync_actions(kRecorded, 0);  // the revision the store opened with: nothing to do
  EXPECT_TRUE(f.backend->writes.empty());

  // Fails the write of revision 3, so the next checks see the state a failed save leaves.
  f.backend->failing = {"actions.json"};
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.store().messages,
            std::vector<std::string>{"Couldn't save actions: `actions.json`: disk full"});
  // The revision stays at 0 after the failure. That mismatch with 3 is what makes the identical
  // call below try again; had it moved to 3, the actions would stay unsaved until the next change.
  EXPECT_EQ(f.store().actions_revision, 0u);

  f.backend->failing.clear();
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.store().actions_revision, 3u);
  EXPECT_EQ(f.backend->files.at("actions.json"), actions_cmds::actions_file_text(kRecorded));
  // Revision 3 is now the saved one, so this third call adds no write. The two logged entries are
  // the failed attempt and the successful retry.
  f.store().sync_actions(kRecorded, 3);
  EXPECT_EQ(f.backend->writes, (std::vector<std::string>{"actions.json", "actions.json"}));
  // Still the one message from the failure: the successful retry neither adds a message nor clears
  // the old one.
  EXPECT_EQ(f.store().messages.size(), 1u);

  // Read back by a later opening.
  SyncFixture again(f.backend->files);
  EXPECT_EQ(again.opened.actions, kRecorded);
}

TEST(PresetStoreSyncActions, TooLargeIsGivenUpUntilTheNextChange) {
  SyncFixture f({});
  // 16u << 20 is 16,777,216 characters in one string, so the quotes and the JSON around it already
  // push the text past 16 MB.
  const std::vector<actions_cmds::Action> huge = {
      {"Big", {{"text.set", corvanthel_base::json::Value(std::string(16u << 20, 'x'))}}}};
  f.store().sync_actions(huge, 1);
  EXPECT_EQ(f.store().messages, std::vector<std::string>{
                                    "actions: the action list is too large to save (16 MB limit)"});
  // Unlike after a failed write, the revision moves on although nothing was written. Trying the
  // same list again could not succeed, so it is reported once and dropped until the revision
  // changes.
  EXPECT_EQ(f.store().actions_revision, 1u);
  EXPECT_TRUE(f.backend->writes.empty());
}

TEST(PresetStoreSyncActions, ARefusedActionsFileIsKeptAsideBeforeItIsReplaced) {
  // Valid JSON whose version is refused at opening. The loop pairs it with text that does not
  // parse at all, and both must be preserved in the same way.
  const std::string newer = R"({"version":2,"actions":[{"name":"From a newer release"}]})";
  for (const std::string& existing : {newer, std::string("{ not json")}) {
    SyncFixture f({{"actions.json", existing}});
    // The refusal is reported in the messages of the opening, which are separate from the store's
    // own list; that one is expected to stay empty after the save below.
    ASSERT_EQ(f.opened.messages.size(), 1u);
    f.store().sync_actions(kRecorded, 1);
    EXPECT_TRUE(f.store().messages.empty());
    // The order matters: the copy is written first, so the old content exists under the second
    // name before the original name is overwritten.
    EXPECT_EQ(f.backend->writes,
              (std::vector<std::string>{"actions.json.unreadable", "actions.json"}));
    EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), existing);
    // Kept once: later saves replace the file without copying again.
    f.store().sync_actions({}, 2);
    EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), existing);
    // Three writes in total: the copy, the first save and the second save. A fourth would mean the
    // copy was made again, this time from the store's own output.
    EXPECT_EQ(f.backend->writes.size(), 3u);
  }

  // When the copy cannot be made, the refused file stays as it was, and the next try copies.
  SyncFixture f({{"actions.json", newer}});
  // Only the copy fails here; a write to `actions.json` itself would succeed. The file staying
  // unchanged therefore shows that the replacement waits for the copy.
  f.backend->failing = {"actions.json.unreadable"};
  f.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(f.store().messages, std::vector<std::string>{
                                    "Couldn't save actions: `actions.json.unreadable`: disk full"});
  EXPECT_EQ(f.backend->files.at("actions.json"), newer);
  EXPECT_EQ(f.store().actions_revision, 0u);
  f.backend->failing.clear();
  // The same revision is passed again. It still differs from the stored 0, so both the copy and
  // the save are done now.
  f.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(f.backend->files.at("actions.json.unreadable"), newer);
  EXPECT_EQ(f.backend->files.at("actions.json"), actions_cmds::actions_file_text(kRecorded));

  // An actions file that was merely absent is written without any copy.
  SyncFixture fresh({});
  fresh.store().sync_actions(kRecorded, 1);
  EXPECT_EQ(fresh.backend->writes, std::vector<std::string>{"actions.json"});
}

// ---- the brush presets ----

brush::GrayTile gray_tile(std::uint32_t w, std::uint32_t h, std::uint16_t seed) {
  // The width is widened before multiplying so that the product is computed in `std::size_t`
  // rather than in 32 bits.
  std::vector<std::uint16_t> samples(std::size_t{w} * h);
  // Distinct, repeatable samples that wrap at 65536. Seed 1 gives 1, 7920, 15839 and so on; seed
  // 65000 gives 65000, then 72919 - 65536 = 7383.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(seed + i * 7919);
  return brush::GrayTile{w, h, std::move(samples)};
}

// Without `tip` the brush keeps its default tip, so such a preset brings no blob of its own into
// the expected writes.
brush::BrushPreset user_preset(std::string name, std::string group,
                               std::optional<brush::GrayTile> tip = std::nullopt) {
  brush::BrushPreset p{std::move(name), std::move(group), {}, false};
  if (tip) p.brush.tip = std::move(*tip);
  return p;
}

// The name is derived from the tile itself, so equal tiles map to one file and presets can share
// it.
std::string blob_file(const brush::GrayTile& t) { return fmt::format("tips/{}.zvtip", tip_name(t)); }

TEST(PresetStoreSyncBrushes, BlobsBeforeTheirGroupThenRemovalsThenTheIndex) {
  const brush::GrayTile shared = gray_tile(3, 2, 1);
  std::vector<brush::BrushPreset> list = {user_preset("Smudge A", "Mine", shared),
                                          user_preset("Smudge B", "Mine", shared),
                                          user_preset("Loose", "")};
  SyncFixture f({});
  f.store().sync(list);
  // The streamed `front()` is evaluated only when the check fails, which is exactly when the list
  // has an entry.
  EXPECT_TRUE(f.store().messages.empty()) << f.store().messages.front();
  const std::string mine = group_file_name("Mine"), loose = group_file_name("");
  // The tip used by two presets is written once. A blob precedes the group that refers to it and
  // the index comes last, so a save that stops midway does not leave a group or index pointing at
  // something not yet written.
  EXPECT_EQ(f.backend->ops, (std::vector<std::string>{"write " + blob_file(shared), "write " + mine,
                                                      "write " + loose, "write index.json"}));
  ASSERT_TRUE(f.store().index);
  EXPECT_EQ(f.store().index->groups, (std::vector<std::string>{mine, loose}));

  // Nothing changed: nothing is written.
  f.backend->ops.clear();
  f.store().sync(list);
  EXPECT_TRUE(f.backend->ops.empty());

  // One of the two presets sharing the tip goes: the blob stays and the index is as it was; both
  // gone: the group file goes, then the blob, then the index changes.
  list.erase(list.begin());
  f.store().sync(list);
  // The index lists group files, and that set has not changed, so only the group's own content is
  // rewritten.
  EXPECT_EQ(f.backend->ops, (std::vector<std::string>{"write " + mine}));
  f.backend->ops.clear();
  list.erase(list.begin());
  f.store().sync(list);
  // The group file goes before the blob it refers to, so stopping between the two leaves an unused
  // blob rather than a group with a missing image. The "Loose" group is unchanged and is not
  // touched.
  EXPECT_EQ(f.backend->ops, (std::vector<std::string>{"remove " + mine,
                                                      "remove " + blob_file(shared),
                                                      "write index.json"}));
  EXPECT_TRUE(f.store().tips.empty());

  // A later opening gives the presets back, images and all.
  list = {user_preset("Smudge A", "Mine", shared), user_preset("Wide", "Mine", gray_tile(40, 30, 9))};
  // Images can also sit in the dual brush and the texture, so these must survive the round trip as
  // well as the main tip.
  list[1].brush.dual_brush.tip = gray_tile(5, 5, 3);
  list[1].brush.texture.pattern = gray_tile(8, 8, 65000);
  f.store().sync(list);
  SyncFixture again(f.backend->files);
  EXPECT_TRUE(again.opened.messages.empty()) << again.opened.messages.front();
  EXPECT_EQ(again.opened.presets, list);
  // The opening also fills `synced`, keyed by group file name. With that record equal to the list,
  // the sync below finds no difference to write.
  EXPECT_EQ(again.store().synced.at(mine).presets, list);
  // Opened from what it wrote, the store writes nothing more.
  again.store().sync(list);
  EXPECT_TRUE(again.backend->writes.empty());
}

TEST(PresetStoreSyncBrushes, BuiltinsAreHiddenByTheirAbsenceOnlyFromAListThatHoldsThem) {
  // A list of user presets only: no built-in is hidden, and those the index hid stay hidden.
  const std::vector<brush::BrushPreset> users = {user_preset("Mine", "")};
  SyncFixture fresh({});
  fresh.store().sync(users);
  ASSERT_TRUE(fresh.store().index);
  EXPECT_TRUE(fresh.store().index->hidden_builtins.empty());

  const std::vector<brush::BrushPreset> builtins = corvanthel_paint::presets::builtin();
  // The test indexes entries 0 and 1 below, so a shorter list must stop it here.
  ASSERT_GE(builtins.size(), 2u);
  fresh.store().index->hidden_builtins = {builtins[0].name};
  // The extra preset gives this sync a real change to save, while the list still holds no
  // built-in.
  fresh.store().sync({user_preset("Mine", ""), user_preset("Other", "")});
  EXPECT_EQ(fresh.store().index->hidden_builtins, (std::vector<std::string>{builtins[0].name}));

  // A list that holds the built-ins hides exactly the one taken out of it.
  std::vector<brush::BrushPreset> with = builtins;
  // Takes out the second built-in; the remaining ones mark this as a list that holds built-ins, so
  // the gap counts as hidden.
  with.erase(with.begin() + 1);
  SyncFixture seeded({});
  seeded.store().sync(with);
  ASSERT_TRUE(seeded.store().index);
  EXPECT_EQ(seeded.store().index->hidden_builtins, (std::vector<std::string>{builtins[1].name}));
}

TEST(PresetStoreSyncBrushes, AFailedGroupIsReportedAndTheOthersAreWritten) {
  struct Row {
    const char* what;
    brush::BrushPreset preset;
    std::set<std::string> failing;
    std::string message;
  };
  brush::GrayTile torn = gray_tile(4, 4, 2);
  // Leaves 15 samples for a 4 by 4 tile, which needs 16.
  torn.samples.edit().pop_back();
  const brush::GrayTile fine = gray_tile(2, 2, 5);
  // The two tiles with a zero side carry no samples, so their count agrees with width times height
  // and only the size itself can be refused. The two write failures use presets that are otherwise
  // valid.
  const std::vector<Row> rows = {
      {"zero width", user_preset("Flat", "Bad", brush::GrayTile{0, 3, {}}), {},
       "Couldn't save brush presets `Bad`: preset `Flat` has an invalid tip"},
      {"wrong sample count", user_preset("Torn", "Bad", torn), {},
       "Couldn't save brush presets `Bad`: preset `Torn` has an invalid tip"},
      {"blob write", user_preset("Ink", "Bad", fine), {blob_file(fine)},
       fmt::format("Couldn't save brush presets `Bad`: `{}`: disk full", blob_file(fine))},
      {"group write", user_preset("Ink", "Bad"), {group_file_name("Bad")},
       fmt::format("Couldn't save brush presets `Bad`: `{}`: disk full", group_file_name("Bad"))},
      {"ungrouped", user_preset("Flat", "", brush::GrayTile{3, 0, {}}), {},
       "Couldn't save brush presets `(ungrouped)`: preset `Flat` has an invalid tip"},
  };
  for (const Row& row : rows) {
    SyncFixture f({});
    f.backend->failing = row.failing;
    // The good preset comes after the failing one, so its file appears only if the sync carries on
    // past the error.
    f.store().sync({row.preset, user_preset("Good", "Fine")});
    EXPECT_EQ(f.store().messages, std::vector<std::string>{row.message}) << row.what;
    EXPECT_TRUE(f.backend->files.contains(group_file_name("Fine"))) << row.what;
    ASSERT_TRUE(f.store().index) << row.what;
    // The failed group must stay out of the index, which would otherwise name a file that was
    // never written.
    EXPECT_EQ(f.store().index->groups, std::vector<std::string>{group_file_name("Fine")})
        << row.what;
    // A blob written for the failed group is not kept.
    EXPECT_TRUE(f.store().tips.empty()) << row.what;
  }
}

TEST(PresetStoreSyncBrushes, ARefusedGroupFileIsKeptAsideBeforeItIsReplaced) {
  const std::string file = group_file_name("Mine");
  const std::string newer = R"({"format":"corvanthel-brush-group","version":2,"group":"Mine"})";
  {
    SyncFixture f(std::map<std::string, std::string>{{file, newer}});
    ASSERT_EQ(f.opened.messages.size(), 1u);
    f.store().sync({user_preset("Chalk", "Mine")});
    EXPECT_TRUE(f.store().messages.empty()) << f.store().messages.front();
    // The copy takes the first place, ahead of the replacement, and the index still closes the
    // save.
    EXPECT_EQ(f.backend->writes,
              (std::vector<std::string>{file + ".unreadable", file, "index.json"}));
    EXPECT_EQ(f.backend->files.at(file + ".unreadable"), newer);
    // Kept once.
    f.store().sync({user_preset("Chalk", "Mine"), user_preset("Ink", "Mine")});
    EXPECT_EQ(f.backend->files.at(file + ".unreadable"), newer);
    // Counted over both syncs, since `writes` is not cleared between them.
    EXPECT_EQ(std::count(f.backend->writes.begin(), f.backend->writes.end(), file + ".unreadable"),
              1);
  }
  // The copy fails: the refused file is not replaced.
  SyncFixture f(std::map<std::string, std::string>{{file, newer}});
  f.backend->failing = {file + ".unreadable"};
  f.store().sync({user_preset("Chalk", "Mine")});
  EXPECT_EQ(f.store().messages,
            std::vector<std::string>{fmt::format(
                "Couldn't save brush presets `Mine`: `{}.unreadable`: disk full", file)});
  EXPECT_EQ(f.backend->files.at(file), newer);
}

TEST(PresetStoreSyncBrushes, TipNamesAreTheDigestOfSizeAndSamples) {
  const brush::GrayTile t = gray_tile(5, 3, 11);
  // Builds the hashed bytes by hand: width and height as four bytes each, then two bytes per
  // sample, low byte first throughout. For this 5 by 3 tile that is 8 + 30 = 38 bytes. Shifting
  // keeps the order independent of the machine.
  std::string bytes;
  for (std::uint32_t v : {t.width, t.height})
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
  for (std::uint16_t s : t.samples) {
    bytes.push_back(static_cast<char>(s & 0xff));
    bytes.push_back(static_cast<char>(s >> 8));
  }
  // The process id keeps test processes running at the same time from sharing one file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("tip-name-{}.bin", ::getpid());
  {
    // Binary mode prevents newline translation, and the enclosing block closes the stream so that
    // all bytes are on disk before `b3sum` reads them.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::string digest;
  // `popen` can succeed even when the tool is absent, because it starts a shell. The missing tool
  // then shows as no output, which leaves `digest` empty.
  if (FILE* pipe = ::popen(fmt::format("b3sum --no-names '{}'", path.string()).c_str(), "r")) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, pipe)) digest = buf;
    ::pclose(pipe);
  }
  // Removed before the skip below, which returns from the test at once.
  std::filesystem::remove(path);
  if (digest.empty()) GTEST_SKIP() << "b3sum is not installed";
  // `b3sum` prints 64 hex digits; the name is the first 32 of them, or 128 bits.
  EXPECT_EQ(tip_name(t), digest.substr(0, 32));
}

}  // namespace
}  // namespace preset_store_sync_test
}  // namespace corvanthel_engine::preset_store
