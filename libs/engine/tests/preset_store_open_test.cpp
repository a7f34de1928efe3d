// Opening the preset store over a folder held in memory: what loads, what is skipped with which
// message and in what order, which blobs the store may later delete, and which refused files
// it remembers so that no save overwrites them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "preset_store/store.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::preset_store {
namespace preset_store_open_test {
namespace {

namespace brush = corvanthel_paint::brush;

// A store folder in memory; `list_error` makes the listing fail.
class OpenFixtureBackend final : public PresetBackend {
 public:
  // The map keeps the names sorted, so the listing comes in name order; the tests that expect
  // files in that order rely on it.
  std::map<std::string, std::string> files;
  std::optional<std::string> list_error;
  // Names in the order they were asked for. The list has no lock, so reads must not overlap, even
  // while other threads parse or decode.
  std::vector<std::string> reads;

  // Sizes are the lengths of the stored texts, which is what the store's `tips` map is later
  // compared with.
  Outcome<std::vector<ListEntry>> list() override {
    if (list_error) return std::unexpected(*list_error);
    std::vector<ListEntry> out;
    for (const auto& [name, text] : files) out.push_back({name, text.size()});
    return out;
  }
  // The name is noted before the lookup, so a read of a missing file shows in `reads` too. The
  // size limit is ignored here.
  Outcome<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t) override {
    reads.emplace_back(name);
    const auto at = files.find(std::string(name));
    if (at == files.end()) return std::unexpected(fmt::format("`{}`: not found", name));
    return std::vector<std::uint8_t>(at->second.begin(), at->second.end());
  }
  Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    files[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return {};
  }
  // Removing a name that is not there succeeds as well.
  Outcome<void> remove(std::string_view name) override {
    files.erase(std::string(name));
    return {};
  }
};

// A depth-8 blob of a `w` × `h` tile filled with `value`, compressed by zlib itself.
std::string blob_of(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  // One byte per sample. The width is widened first so that the product is not computed in 32
  // bits.
  std::string raw(std::size_t{w} * h, static_cast<char>(value));
  // `size` starts as the worst-case length, which the buffer needs, and `compress2` replaces it
  // with the real one. The resize below then cuts the unused tail off, so that no stray zeros
  // follow the stream.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 1),
      Z_OK);
  packed.resize(size);
  // The header takes 15 bytes before the compressed samples: the six letters, the depth, then
  // width and height with four bytes each, lowest byte first. A width of 3 becomes 3, 0, 0, 0.
  std::string out = "ZVTIP1";
  out.push_back(8);
  for (std::uint32_t v : {w, h})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out + packed;
}

// The doubled braces are literal ones for the formatter. Both texts go in unescaped, so `group`
// must not need escaping and `presets` must already be JSON objects separated by commas, or empty
// for a group without presets.
std::string group_json(std::string_view group, std::string_view presets, int version = 1) {
  return fmt::format(
      R"({{"format":"corvanthel-brush-group","version":{},"group":"{}","presets":[{}]}})", version,
      group, presets);
}

// The round brackets matter: with braces this would be a string of two characters, not 32 times
// the same one.
const std::string kTipA(32, 'a');
const std::string kTipB(32, 'b');

struct OpenOutcome {
  Opened opened;
  std::vector<std::string> reads;
};

// Opens a store over the given files and returns the result with the names that were read, in
// order.
OpenOutcome open_files(std::map<std::string, std::string> files,
                       std::optional<std::string> list_error = {}) {
  auto backend = std::make_unique<OpenFixtureBackend>();
  backend->files = std::move(files);
  backend->list_error = std::move(list_error);
  // Taken before the backend is moved away. It stays usable after `open` because the opened store
  // keeps the backend, and the reads are copied out before the result leaves this function.
  OpenFixtureBackend* seen = backend.get();
  Opened opened = open(std::move(backend));
  std::vector<std::string> reads = seen->reads;
  return {std::move(opened), std::move(reads)};
}

// Joins group and name, so one comparison checks the order, the group and the name of each preset.
std::vector<std::string> names_of(const std::vector<brush::BrushPreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(p.group + "/" + p.name);
  return out;
}

TEST(PresetStoreOpen, EmptyFolderAndFilesItIgnores) {
  const auto none = open_files({});
  EXPECT_TRUE(none.opened.messages.empty());
  EXPECT_TRUE(none.opened.presets.empty());
  EXPECT_TRUE(none.opened.actions.empty());
  // Without an index file the field stays unset, which differs from an index that was read and is
  // empty.
  EXPECT_FALSE(none.opened.store.index);
  EXPECT_TRUE(none.opened.store.synced.empty());
  EXPECT_TRUE(none.opened.store.refused.empty());
  ASSERT_NE(none.opened.store.backend, nullptr);

  // "tips/index.json" is no index; other extensions and a ".zvtip" outside "tips/" are ignored.
  const auto other = open_files({{"tips/index.json", "{"},
                                 {"notes.txt", "x"},
                                 {"a.zvbrushes.unreadable", "x"},
                                 {"a.ZVBRUSHES", "x"},
                                 {kTipA + ".zvtip", "x"}});
  EXPECT_TRUE(other.opened.messages.empty());
  // The actions file is asked for by name even though the listing does not have it, and its
  // absence gives no message.
  EXPECT_EQ(other.reads, std::vector<std::string>{"actions.json"});
}

TEST(PresetStoreOpen, GroupOrderFromTheIndex) {
  const std::map<std::string, std::string> files = {
      {"a.zvbrushes", group_json("A", R"({"name":"one","brush":{}})")},
      {"b.zvbrushes", group_json("B", R"({"name":"two","brush":{}})")},
      {"c.zvbrushes", group_json("C", R"({"name":"three","brush":{}})")},
  };
  auto listed_second = files;
  // The index names `c` first and a file that does not exist, which is passed over silently. Files
  // it does not name follow in listing order, hence C, A, B. The preset order "three" is only
  // handed on; `open` does not sort by it.
  listed_second["index.json"] =
      R"({"version":1,"groups":["c.zvbrushes","missing.zvbrushes"],"hiddenBuiltins":["X"],"order":["three"]})";
  const auto indexed = open_files(listed_second);
  // The text after `<<` is evaluated only when the check fails, so `at(0)` is not reached on an
  // empty list.
  EXPECT_TRUE(indexed.opened.messages.empty()) << indexed.opened.messages.at(0);
  EXPECT_EQ(names_of(indexed.opened.presets),
            (std::vector<std::string>{"C/three", "A/one", "B/two"}));
  EXPECT_EQ(indexed.opened.hidden_builtins, std::vector<std::string>{"X"});
  EXPECT_EQ(indexed.opened.order, std::vector<std::string>{"three"});
  ASSERT_TRUE(indexed.opened.store.index);
  EXPECT_EQ(indexed.opened.store.synced.size(), 3u);

  // An unreadable index costs one message but no presets: the groups load in listing order, and
  // nothing is hidden.
  auto broken_index = files;
  broken_index["index.json"] = "not json";
  const auto broken = open_files(broken_index);
  ASSERT_EQ(broken.opened.messages.size(), 1u);
  EXPECT_TRUE(broken.opened.messages[0].starts_with("brush presets: index.json skipped: "))
      << broken.opened.messages[0];
  EXPECT_EQ(names_of(broken.opened.presets),
            (std::vector<std::string>{"A/one", "B/two", "C/three"}));
  EXPECT_FALSE(broken.opened.store.index);
  EXPECT_TRUE(broken.opened.hidden_builtins.empty());
}

TEST(PresetStoreOpen, GroupFileCountLimit) {
  std::map<std::string, std::string> files;
  // Four digits with leading zeros make name order equal number order, so the file beyond the
  // limit is surely the last one, `g4096`.
  for (int i = 0; i < 4097; ++i) files[fmt::format("g{:04}.zvbrushes", i)] = group_json("", "");
  const auto opened = open_files(files);
  ASSERT_EQ(opened.opened.messages.size(), 1u);
  EXPECT_EQ(opened.opened.messages[0],
            "brush presets: only the first 4096 of 4097 groups were loaded");
  // Groups without presets count as well: each loaded file gets its entry in `synced`, however
  // empty.
  EXPECT_EQ(opened.opened.store.synced.size(), 4096u);
  EXPECT_FALSE(opened.opened.store.synced.contains("g4096.zvbrushes"));
}

TEST(PresetStoreOpen, TipsRestoredAndRefusalsInOrder) {
  // One blob serves as both tip and texture, which is why its name later appears twice in the
  // `tips` of the synced entry.
  const std::string tipped = fmt::format(
      R"({{"name":"tipped","brush":{{}},"tips":{{"tip":"{0}","texture":"{0}"}}}})", kTipA);
  // Refers to a blob that is in no file below. It shares its group with the sound preset `fine`,
  // which must then be dropped with it.
  const std::string lost =
      fmt::format(R"({{"name":"lost","brush":{{}},"tips":{{"tip":"{}"}}}})", kTipB);
  const std::map<std::string, std::string> files = {
      {"a.zvbrushes", group_json("A", tipped)},
      {"b.zvbrushes", group_json("B", R"({"name":"fine","brush":{}},)" + lost)},
      {"c.zvbrushes", group_json("C", "", 2)},
      {"d.zvbrushes", group_json("D", "")},
      {"tips/" + kTipA + ".zvtip", blob_of(3, 2, 255)},
      {"tips/" + std::string(32, 'c') + ".zvtip", blob_of(1, 1, 0)},
      {"actions.json", R"({"version":2,"actions":[]})"},
  };
  const auto opened = open_files(files);
  // The messages follow the stages of opening: group files that do not parse, then tips, then
  // actions, and last the groups dropped for their tips. So `b` comes after `c`, although it is
  // read first.
  EXPECT_EQ(opened.opened.messages,
            (std::vector<std::string>{
                "brush presets: c.zvbrushes skipped: unsupported version 2",
                "brush presets: tip " + kTipB + " skipped: file missing",
                "actions: actions.json skipped: unsupported version 2",
                "brush presets: b.zvbrushes skipped: 1 preset(s) have missing or unreadable tips",
            }));
  EXPECT_EQ(names_of(opened.opened.presets), (std::vector<std::string>{"A/tipped"}));
  const brush::BrushSettings& restored = opened.opened.presets.at(0).brush;
  const auto* tip = std::get_if<brush::GrayTile>(&restored.tip);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->width, 3u);
  EXPECT_EQ(tip->height, 2u);
  // Depth 8 is widened to 16 bits by multiplying with 257, so 255 becomes 65535, the full range.
  EXPECT_EQ(tip->samples, std::vector<std::uint16_t>(6, 65535));
  EXPECT_NE(std::get_if<brush::GrayTile>(&restored.texture.pattern), nullptr);
  // The preset named no dual tip, so restoring the other two images must leave this one alone.
  EXPECT_EQ(std::get_if<brush::GrayTile>(&restored.dual_brush.tip), nullptr);
  EXPECT_FALSE(opened.opened.presets.at(0).builtin);

  // The loaded files have their entries, the empty one too; the blob of a missing tip is never
  // read; with a file refused, the stray blob is kept out of `tips`.
  const PresetStore& store = opened.opened.store;
  EXPECT_EQ(store.synced.size(), 2u);
  EXPECT_EQ(store.synced.at("a.zvbrushes").tips, (std::vector<std::string>{kTipA, kTipA}));
  EXPECT_TRUE(store.synced.at("d.zvbrushes").presets.empty());
  // The map holds each blob's size in the file, not the size of the decoded tile.
  EXPECT_EQ(
      store.tips,
      (std::map<std::string, std::uint64_t>{{kTipA, files.at("tips/" + kTipA + ".zvtip").size()}}));
  // Tip and texture both need this blob, yet it is read once.
  EXPECT_EQ(std::count(opened.reads.begin(), opened.reads.end(), "tips/" + kTipA + ".zvtip"), 1);
  // Refused files stay on record whether they failed to parse or only lacked a tip; `d`, empty but
  // valid, is not among them.
  EXPECT_EQ(store.refused, (std::set<std::string>{"actions.json", "b.zvbrushes", "c.zvbrushes"}));
  EXPECT_TRUE(opened.opened.actions.empty());
}

// Many tips, decoded in parallel while the next ones are read: each preset gets its own tile
// back, the blobs are read once each in first-use order, and the messages of the failing tips
// come in that order.
TEST(PresetStoreOpen, ManyTipsKeepTheirOrderWhileDecodedInParallel) {
  constexpr int kTips = 1100;
  // Pads to 32 hexadecimal digits, so the names sort by number.
  const auto tip_of = [](int i) { return fmt::format("{:032x}", 0xabc000 + i); };
  std::map<std::string, std::string> files;
  std::string presets;
  std::vector<std::string> expected_reads;
  // Counting down makes the order of first use the reverse of the listing order. Blobs read in
  // listing order would fail the comparison below.
  for (int i = kTips - 1; i >= 0; --i) {
    if (!presets.empty()) presets += ",";
    presets += fmt::format(R"({{"name":"p{}","brush":{{}},"tips":{{"tip":"{}"}}}})", i, tip_of(i));
    // The preset above still refers to this tip, but no file is made and no read expected, as a
    // blob missing from the listing is not asked for.
    if (i == 140) continue;  // missing
    // Two blobs are damaged rather than missing. They must be read to find that out, so they do
    // stay in the expected reads.
    files["tips/" + tip_of(i) + ".zvtip"] =
        i == 7 || i == 550 ? std::string("ZVTIP1 damaged") : blob_of(1, 1, std::uint8_t(i));
    expected_reads.push_back("tips/" + tip_of(i) + ".zvtip");
  }
  files["a.zvbrushes"] = group_json("A", presets);
  const auto opened = open_files(files);
  ASSERT_EQ(opened.opened.messages.size(), 4u);
  // First use counts down from 1099, so the failing tips report as 550, 140, 7, whether damaged or
  // missing. The fourth message is for the group, which is dropped once for all three.
  for (const auto& [at, i] : std::vector<std::pair<std::size_t, int>>{{0, 550}, {1, 140}, {2, 7}})
    EXPECT_TRUE(opened.opened.messages[at].starts_with("brush presets: tip " + tip_of(i) + " "))
        << opened.opened.messages[at];
  EXPECT_EQ(opened.opened.messages[3],
            "brush presets: a.zvbrushes skipped: 3 preset(s) have missing or unreadable tips");
  std::vector<std::string> tip_reads;
  // Leaves out the reads of the group and actions files, which are not in the expected list.
  for (const std::string& read : opened.reads)
    if (read.starts_with("tips/")) tip_reads.push_back(read);
  EXPECT_EQ(tip_reads, expected_reads);

  // Without the failing ones, every preset holds the tile of its own blob.
  presets.clear();
  // Writes every blob anew, which repairs the two damaged ones and adds the missing one.
  for (int i = kTips - 1; i >= 0; --i) {
    if (!presets.empty()) presets += ",";
    presets += fmt::format(R"({{"name":"p{}","brush":{{}},"tips":{{"tip":"{}"}}}})", i, tip_of(i));
    files["tips/" + tip_of(i) + ".zvtip"] = blob_of(1, 1, std::uint8_t(i));
  }
  files["a.zvbrushes"] = group_json("A", presets);
  const auto whole = open_files(files);
  ASSERT_TRUE(whole.opened.messages.empty()) << whole.opened.messages.at(0);
  ASSERT_EQ(whole.opened.presets.size(), std::size_t{kTips});
  for (int i = 0; i < kTips; ++i) {
    // The presets were written from the highest number down, so `p0` is the last entry and `p1099`
    // the first.
    const brush::BrushPreset& p = whole.opened.presets[kTips - 1 - i];
    EXPECT_EQ(p.name, fmt::format("p{}", i));
    // The blob value wraps at 256 and is then widened: for `p300` it is 300 - 256 = 44, so the
    // sample is 44 * 257 = 11308. A tile given to the wrong preset shows up unless the two numbers
    // differ by a multiple of 256.
    EXPECT_EQ(std::get<brush::GrayTile>(p.brush.tip),
              (brush::GrayTile{1, 1, {std::uint16_t(std::uint8_t(i) * 257)}}))
        << p.name;
  }
}

// Many files, parsed and restored in parallel while the next ones are read: the files are read
// once each in reading order, and the messages and presets still come in that order, whichever
// file fails and however its neighbours fare.
TEST(PresetStoreOpen, ManyFilesKeepTheirOrderWhileParsedInParallel) {
  std::map<std::string, std::string> files = {{"tips/" + kTipA + ".zvtip", blob_of(2, 2, 9)}};
  std::vector<std::string> expected_messages, expected_presets;
  std::vector<std::string> unparsable, incomplete, expected_reads;
  // Of the 53 files 8 do not parse (3, 10, up to 52) and 10 lack a tip (1, 6, up to 51, without
  // 31). That leaves 35 that load.
  for (int i = 0; i < 53; ++i) {
    const std::string name = fmt::format("g{:02}.zvbrushes", i);
    expected_reads.push_back(name);
    const std::string group = fmt::format("G{}", i);
    // Tested before the other failure, so file 31, which meets both conditions, counts as
    // unparsable only.
    if (i % 7 == 3) {
      files[name] = "{";
      unparsable.push_back(name);
      continue;
    }
    const std::string kept = fmt::format(
        R"({{"name":"p{}","brush":{{}},"tips":{{"tip":"{}"}}}})", i, kTipA);
    if (i % 5 == 1) {
      // The first preset is sound and only `q` lacks its tip, but the file is refused as a whole,
      // so `p` is not expected either.
      files[name] = group_json(group, kept + "," +
                                          fmt::format(R"({{"name":"q","brush":{{}},"tips":)"
                                                      R"({{"tip":"{}"}}}})",
                                                      kTipB));
      incomplete.push_back(name);
      continue;
    }
    files[name] = group_json(group, kept);
    expected_presets.push_back(fmt::format("{}/p{}", group, i));
  }
  const auto opened = open_files(files);
  // The missing tip is not listed, so it is never read.
  expected_reads.push_back("tips/" + kTipA + ".zvtip");
  // The reads come to 55: all 53 group files, the one shared blob, then the actions file.
  expected_reads.push_back("actions.json");
  EXPECT_EQ(opened.reads, expected_reads);
  const std::vector<std::string>& messages = opened.opened.messages;
  // The unreadable files first (reading), then the one missing tip, then the dropped files.
  ASSERT_EQ(messages.size(), unparsable.size() + 1 + incomplete.size());
  for (std::size_t i = 0; i < unparsable.size(); ++i)
    EXPECT_TRUE(messages[i].starts_with("brush presets: " + unparsable[i] + " skipped: "))
        << messages[i];
  // Ten files need this tip, but it is reported once.
  EXPECT_EQ(messages[unparsable.size()], "brush presets: tip " + kTipB + " skipped: file missing");
  for (std::size_t i = 0; i < incomplete.size(); ++i)
    EXPECT_EQ(messages[unparsable.size() + 1 + i],
              "brush presets: " + incomplete[i] +
                  " skipped: 1 preset(s) have missing or unreadable tips");
  EXPECT_EQ(names_of(opened.opened.presets), expected_presets);
  // Only files that loaded completely are remembered as synced.
  EXPECT_EQ(opened.opened.store.synced.size(), expected_presets.size());
  for (const brush::BrushPreset& p : opened.opened.presets) {
    const auto* tip = std::get_if<brush::GrayTile>(&p.brush.tip);
    ASSERT_NE(tip, nullptr) << p.name;
    EXPECT_EQ(tip->samples.size(), 4u);
  }
  // 18 files in all. The actions file does not exist here, and a missing file is not a refused
  // one.
  EXPECT_EQ(opened.opened.store.refused.size(), unparsable.size() + incomplete.size());
}

TEST(PresetStoreOpen, SharedBlobAndStrays) {
  // The only reference here goes through the dual tip, so this image must count as a use of the
  // blob just like a tip does.
  const std::string uses =
      fmt::format(R"({{"name":"p","brush":{{}},"tips":{{"dualTip":"{}"}}}})", kTipA);
  const std::string stray = std::string(32, 'c');
  std::map<std::string, std::string> files = {
      {"a.zvbrushes", group_json("A", uses)},
      {"b.zvbrushes", group_json("B", uses)},
      {"tips/" + kTipA + ".zvtip", blob_of(2, 2, 7)},
      {"tips/" + stray + ".zvtip", blob_of(1, 1, 0)},
      {"actions.json", R"({"version":1,"actions":[{"name":"act","steps":[["layer.new",{}]]}]})"},
  };
  const auto readable = open_files(files);
  EXPECT_TRUE(readable.opened.messages.empty()) << readable.opened.messages.at(0);
  EXPECT_EQ(readable.opened.presets.size(), 2u);
  // All files were read, so it is certain that nobody uses the stray and it may be listed. Compare
  // the end of this test, where files are refused.
  EXPECT_EQ(readable.opened.store.tips.size(), 2u);  // the stray may be deleted by the sync
  ASSERT_EQ(readable.opened.actions.size(), 1u);
  EXPECT_EQ(readable.opened.actions[0].name, "act");

  files["tips/" + kTipA + ".zvtip"] = "ZVTIP1 damaged";
  const auto damaged = open_files(files);
  // One message for the damaged tip and one for each of the two groups that need it.
  EXPECT_EQ(damaged.opened.messages.size(), 3u);
  EXPECT_TRUE(damaged.opened.messages[0].starts_with("brush presets: tip " + kTipA + " skipped: "));
  EXPECT_TRUE(damaged.opened.presets.empty());
  // With groups refused, neither the damaged blob nor the stray is listed. A refused file may
  // still refer to a blob, so none may be offered for deletion.
  EXPECT_TRUE(damaged.opened.store.tips.empty());
}

// Every image restored from one blob, in the list and in what the sync compares against, holds
// the one decoded tile; an edit of one preset's tip shows in no other preset nor in the store's
// copy, so the sync writes that preset's group, and only it.
TEST(PresetStoreOpen, PresetsOverOneBlobShareItsTileAndAnEditStaysInItsPreset) {
  // Three references in group A and one in group B, all to the same blob.
  const std::string presets_a =
      fmt::format(R"({{"name":"p","brush":{{}},"tips":{{"tip":"{0}"}}}},)"
                  R"({{"name":"q","brush":{{}},"tips":{{"tip":"{0}","texture":"{0}"}}}})",
                  kTipA);
  const std::string presets_b =
      fmt::format(R"({{"name":"r","brush":{{}},"tips":{{"dualTip":"{}"}}}})", kTipA);
  // Under the names the sync gives the groups, so that it replaces what it rewrites.
  const std::string file_a = group_file_name("A"), file_b = group_file_name("B");
  auto owned = std::make_unique<OpenFixtureBackend>();
  owned->files = {
      {file_a, group_json("A", presets_a)},
      {file_b, group_json("B", presets_b)},
      {"tips/" + kTipA + ".zvtip", blob_of(2, 2, 7)},
  };
  // Moving the pointer does not move the object, so this reference stays valid for as long as the
  // opened store keeps the backend.
  OpenFixtureBackend& backend = *owned;
  Opened opened = open(std::move(owned));
  ASSERT_TRUE(opened.messages.empty()) << opened.messages.at(0);
  ASSERT_EQ(names_of(opened.presets), (std::vector<std::string>{"A/p", "A/q", "B/r"}));

  // The blob holds the byte 7, which widens to 7 * 257 = 1799 in each of the four samples.
  const brush::GrayTile decoded{2, 2, std::vector<std::uint16_t>(4, 7 * 257)};
  // The images of a preset list, each with its preset's name.
  const auto images_of = [](const std::vector<brush::BrushPreset>& presets) {
    // The pointers lead into the list that was passed in; they stay valid only while that list
    // lives and is not resized.
    std::vector<std::pair<std::string, const brush::GrayTile*>> out;
    for (const brush::BrushPreset& p : presets)
      for (const brush::GrayTile* image : {std::get_if<brush::GrayTile>(&p.brush.tip),
                                           std::get_if<brush::GrayTile>(&p.brush.dual_brush.tip),
                                           std::get_if<brush::GrayTile>(&p.brush.texture.pattern)})
        if (image) out.emplace_back(p.name, image);
    return out;
  };
  auto images = images_of(opened.presets);
  for (const std::string& file : {file_a, file_b})
    for (const auto& image : images_of(opened.store.synced.at(file).presets))
      images.push_back(image);
  // Four images per list (the tip of `p`, tip and texture of `q`, the dual tip of `r`), once in
  // the presets and once in the store's synced copies.
  ASSERT_EQ(images.size(), 8u);
  for (const auto& [name, image] : images) {
    EXPECT_EQ(*image, decoded) << name;
    // Equal addresses show that the samples are shared, which equal values alone would not.
    EXPECT_EQ(image->samples.data(), images[0].second->samples.data()) << name;
  }

  brush::GrayTile& edited = std::get<brush::GrayTile>(opened.presets[0].brush.tip);
  // Writing goes through `edit()`, after which this preset has samples of its own; a write into
  // the shared ones would change all eight images.
  edited.samples.edit()[3] = 0;
  const brush::GrayTile changed{2, 2, {7 * 257, 7 * 257, 7 * 257, 0}};
  EXPECT_EQ(edited, changed);
  // Starts at 1 because the first pointer leads to the tile just edited. The other seven include
  // the store's copy of the same preset, and the sync can notice the edit only because that copy
  // kept the old samples.
  for (std::size_t i = 1; i < images.size(); ++i)
    EXPECT_EQ(*images[i].second, decoded) << images[i].first;

  opened.store.sync(opened.presets);
  ASSERT_TRUE(opened.store.messages.empty()) << opened.store.messages.at(0);
  EXPECT_NE(backend.files.at(file_a), group_json("A", presets_a));
  // Group B must still hold the very text this test supplied.
  EXPECT_EQ(backend.files.at(file_b), group_json("B", presets_b));
  // The blob's name is derived from the tile, so an edited tile goes into a new file instead of
  // replacing the old blob.
  EXPECT_TRUE(backend.files.contains("tips/" + tip_name(changed) + ".zvtip"));
  // The store's copy has to follow what was written, as the next sync compares against it.
  EXPECT_EQ(std::get<brush::GrayTile>(opened.store.synced.at(file_a).presets[0].brush.tip),
            changed);
}

TEST(PresetStoreOpen, ListingFailureStillReadsActions) {
  // The group file exists but is known only through the listing, so without one it is not read.
  // The actions file has a fixed name and needs no listing.
  const auto opened = open_files(
      {{"actions.json", R"({"version":1,"actions":[]})"}, {"a.zvbrushes", group_json("A", "")}},
      "`/x/Presets`: permission denied");
  EXPECT_EQ(opened.opened.messages,
            std::vector<std::string>{"brush presets: `/x/Presets`: permission denied"});
  EXPECT_TRUE(opened.opened.store.synced.empty());
  EXPECT_EQ(opened.reads, std::vector<std::string>{"actions.json"});
}

// Deeply nested files are refused before a reader builds them (the reader would run out of
// stack); nesting of 256 levels, the deepest, still reads.
TEST(PresetStoreOpen, DeeplyNestedFilesAreRefused) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const auto opened =
      open_files({{"index.json", deep}, {"a.zvbrushes", deep}, {"actions.json", deep}});
  EXPECT_EQ(opened.opened.messages,
            (std::vector<std::string>{
                "brush presets: index.json skipped: nesting deeper than 256 levels",
                "brush presets: a.zvbrushes skipped: nesting deeper than 256 levels",
                "actions: actions.json skipped: nesting deeper than 256 levels",
            }));
  // The index is skipped like the others but not recorded as refused, unlike the group and actions
  // files.
  EXPECT_EQ(opened.opened.store.refused, (std::set<std::string>{"a.zvbrushes", "actions.json"}));

  // Five levels surround this value: the outer object, the list of actions, the action, its steps
  // and the step. With 251 more the depth is exactly 256.
  const std::string at_limit = std::string(251, '[') + std::string(251, ']');
  const auto steps =
      fmt::format(R"({{"version":1,"actions":[{{"name":"a","steps":[["x",{}]]}}]}})", at_limit);
  const auto kept = open_files({{"actions.json", steps}});
  EXPECT_TRUE(kept.opened.messages.empty()) << kept.opened.messages.at(0);
  EXPECT_EQ(kept.opened.actions.size(), 1u);
}

// The folder on disk through the worker thread: a missing folder is an empty store without a
// message, and what a sync writes there is found again by the next opening.
TEST(PresetStoreOpen, FolderOnDiskThroughTheWorker) {
  testing::TempDir dir("preset_store_open");
  // Opens the folder through the worker and takes the result out of the receiver. The check inside
  // is an EXPECT because an ASSERT cannot be used in a lambda that returns a value.
  const auto opened_at = [](const std::filesystem::path& root) {
    auto receiver = open_dir_async(root);
    auto got = receiver.recv();
    EXPECT_TRUE(got);
    return std::move(*got);
  };
  // Not const, since this same store does the writing below.
  Opened missing = opened_at(dir.path() / "Presets");
  EXPECT_TRUE(missing.messages.empty()) << missing.messages.at(0);
  EXPECT_TRUE(missing.presets.empty());

  const std::vector<actions_cmds::Action> recorded = {{"Copy", {}}};
  missing.store.sync_actions(recorded, 1);
  EXPECT_TRUE(missing.store.messages.empty()) << missing.store.messages.at(0);
  // Neither the folder nor the file existed before, so the sync must have made both.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "Presets" / "actions.json"));

  // Opened anew from the path, so the actions can only come from the disk, not from the first
  // store's memory.
  const Opened again = opened_at(dir.path() / "Presets");
  EXPECT_TRUE(again.messages.empty()) << again.messages.at(0);
  EXPECT_EQ(again.actions, recorded);
}

}  // namespace
}  // namespace preset_store_open_test
}  // namespace corvanthel_engine::preset_store
