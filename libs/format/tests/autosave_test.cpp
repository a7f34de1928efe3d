// Autosave and recovery: keys, the sidecar's text, listing rules, discard and adopt, and crash
// recovery of documents whose autosaving process was killed during and between autosaves.
#include "corvanthel_format/autosave.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "corvanthel_doc/layer.hpp"
#include "corvanthel_format/folder.hpp"
#include "test_util.hpp"

namespace {

namespace doc = corvanthel_doc;
namespace fs = std::filesystem;
namespace autosave = corvanthel_format::autosave;
using autosave::RecoveryInfo;

std::shared_ptr<const doc::Document> small_doc(std::string name, std::uint32_t seed) {
  doc::Document d(std::move(name), 64, 64, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  d.insert_above(std::nullopt, doc::Layer("Paint", doc::LayerContent::raster(test_util::photo_surface(64, 64, seed))));
  return std::make_shared<const doc::Document>(std::move(d));
}

// `base` with the corner of its first layer painted in a shade that encodes `revision`.
std::shared_ptr<const doc::Document> at_revision(const doc::Document& base, std::uint64_t revision) {
  doc::Document d = base;
  const float pixel[] = {static_cast<float>(revision) / 255.0f, 0.0f, 0.0f, 1.0f};
  d.layers.mut(0).content.as_raster()->fill_rect({0, 0, 4, 4}, pixel);
  return std::make_shared<const doc::Document>(std::move(d));
}

void write_text(const fs::path& p, std::string_view text) {
  test_util::write_file(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

TEST(Recovery, SanitizeKeepsLettersDigitsAndDashes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "untitled"},
      {"Plan B.final", "Plan_B_final"},
      {"\xC3\xA9" "5", "_5"},
      {"a_b-C9", "a_b-C9"},
      {"\xF0\x9F\x99\x82/..", "____"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(autosave::sanitize(in), out) << in;
}

TEST(Recovery, SidecarTextAndItsReadings) {
  const RecoveryInfo info{"k-1", "Say \"hi\"", std::nullopt, 17, 4};
  EXPECT_EQ(autosave::write_info(info),
            "{\n  \"key\": \"k-1\",\n  \"document_name\": \"Say \\\"hi\\\"\",\n  \"original_path\": null,\n"
            "  \"saved_at\": 17,\n  \"revision\": 4\n}");
  EXPECT_EQ(autosave::read_info(autosave::write_info(info)), info);
  const RecoveryInfo with_path{"k", "n", "/a/b.png", 1, 2};
  EXPECT_EQ(autosave::read_info(autosave::write_info(with_path)), with_path);

  const std::pair<std::string_view, bool> texts[] = {
      {R"({"revision":2,"saved_at":1,"original_path":"/a/b.png","document_name":"n","key":"k","x":[1]})", true},
      {R"(["k","n","/a/b.png",1,2])", true},
      {R"(["k","n","/a/b.png",1])", false},
      {R"({"key":"k","document_name":"n","original_path":null,"saved_at":1})", false},
      {R"({"key":"k","key":"k","document_name":"n","original_path":null,"saved_at":1,"revision":2})", false},
      {R"({"key":"k","document_name":"n","original_path":null,"saved_at":-1,"revision":2})", false},
      {R"({"key":"k","document_name":7,"original_path":null,"saved_at":1,"revision":2})", false},
      {R"({"key":"k","document_name":"n","original_path":null,"saved_at":1,"revision":2.5})", false},
      {"not json", false},
  };
  for (const auto& [text, ok] : texts) EXPECT_EQ(autosave::read_info(text).has_value(), ok) << text;
}

TEST(Recovery, ListingSkipsWhatItCannotTrustAndSortsNewestFirst) {
  test_util::TempDir dir;
  EXPECT_TRUE(autosave::list_recovery(dir.path() / "missing").empty());
  EXPECT_TRUE(autosave::list_recovery(dir.path()).empty());
  auto entry = [&](std::string_view file, const RecoveryInfo& info, bool manifest) {
    write_text(dir.path() / file, autosave::write_info(info));
    fs::create_directories(dir.path() / (info.key + ".zorvik"));
    if (manifest) write_text(dir.path() / (info.key + ".zorvik") / "manifest.json", "{}");
  };
  entry("b.json", {"b", "B", std::nullopt, 5, 1}, true);
  entry("a.json", {"a", "A", std::nullopt, 5, 1}, true);
  entry("c.json", {"c", "C", std::nullopt, 9, 1}, true);
  entry("x.json", {"y", "Y", std::nullopt, 9, 1}, true);         // key differs from the name
  entry("d e.json", {"d e", "D", std::nullopt, 9, 1}, true);     // key not sanitized
  entry("n.json", {"n", "N", std::nullopt, 9, 1}, false);        // bundle without manifest
  entry("u.JSON", {"u", "U", std::nullopt, 9, 1}, true);         // not ".json"
  write_text(dir.path() / ".json", autosave::write_info({"", "", std::nullopt, 9, 1}));
  write_text(dir.path() / "bad.json", "{");
  std::vector<std::string> keys;
  for (const auto& e : autosave::list_recovery(dir.path())) keys.push_back(e.info.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "a", "b"}));
  // Nothing was deleted.
  EXPECT_TRUE(fs::exists(dir.path() / "n.json"));
  EXPECT_TRUE(fs::exists(dir.path() / "n.zorvik"));
}

TEST(Recovery, AutosaveWritesTheNewestRequestAndDiscardRemovesBothFiles) {
  test_util::TempDir dir;
  const fs::path folder = dir.path() / "Recovery";
  const auto base = small_doc("Photo", 3);
  std::string key;
  {
    autosave::RecoveryStore store(folder);
    for (std::uint64_t r = 1; r <= 5; ++r) store.autosave(at_revision(*base, r), r, "/pics/photo.png");
    key = *store.key_of(base->id);
    EXPECT_EQ(key, "doc-" + store.run_tag() + "-" + std::to_string(base->id.value));
  }  // dropping the store writes the last queued request
  EXPECT_TRUE(fs::is_directory(folder / (key + ".zorvik")));
  autosave::RecoveryStore next(folder);
  auto recovered = next.recover();
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].first.info, (RecoveryInfo{key, "Photo", "/pics/photo.png", recovered[0].first.info.saved_at, 5}));
  EXPECT_TRUE(recovered[0].second == *at_revision(*base, 5));

  // The reopened document adopts the key: its autosaves overwrite that entry, its discard deletes it.
  next.adopt(base->id, key);
  next.autosave(at_revision(*base, 6), 6, std::nullopt);
  EXPECT_EQ(*next.key_of(base->id), key);
  next.adopt(base->id, "other");  // too late: the autosaver keeps its key
  EXPECT_EQ(*next.key_of(base->id), key);
  ASSERT_TRUE(next.discard(base->id));
  EXPECT_FALSE(fs::exists(folder / (key + ".zorvik")));
  EXPECT_FALSE(fs::exists(folder / (key + ".json")));
  EXPECT_TRUE(next.recover().empty());
}

TEST(Recovery, DiscardOfAnAdoptedButNeverAutosavedDocumentDeletesItsEntry) {
  test_util::TempDir dir;
  const auto d = small_doc("A", 1);
  {
    autosave::RecoveryStore store(dir.path());
    store.autosave(d, 1, std::nullopt);
  }
  const auto entries = autosave::list_recovery(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  autosave::RecoveryStore store(dir.path());
  store.adopt(d->id, entries[0].info.key);
  ASSERT_TRUE(store.discard(d->id));
  EXPECT_TRUE(autosave::list_recovery(dir.path()).empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

namespace {

// Runs a child that autosaves three documents round after round into `folder`, round r at
// revision r + 1: `rounds` rounds, then it idles (when `idle`) or goes on forever. The parent
// kills it with SIGKILL.
pid_t start_autosaving(const fs::path& folder, const std::vector<std::shared_ptr<const doc::Document>>& bases,
                       std::uint64_t rounds, bool idle) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  autosave::RecoveryStore store(folder);
  for (std::uint64_t r = 1;; ++r) {
    if (idle && r > rounds) {
      for (;;) ::pause();
    }
    for (const auto& base : bases) store.autosave(at_revision(*base, r + 1), r + 1, std::nullopt);
    ::usleep(static_cast<useconds_t>((r * 7919) % 3000));
  }
}

// The highest revision each document's sidecar announces now (0 when none).
std::map<std::string, std::uint64_t> announced(const fs::path& folder) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : autosave::list_recovery(folder)) out[e.info.document_name] = e.info.revision;
  return out;
}

}  // namespace

TEST(Recovery, DocumentsRecoverToTheirLastCompletedAutosaveAfterSigkill) {
  const std::vector<std::shared_ptr<const doc::Document>> bases = {small_doc("One", 1), small_doc("Two", 2),
                                                                   small_doc("Three", 3)};
  // Killed between autosaves: every document comes back exactly at the last round.
  {
    test_util::TempDir dir;
    const pid_t child = start_autosaving(dir.path(), bases, 4, true);
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (announced(dir.path()) != std::map<std::string, std::uint64_t>{{"One", 5}, {"Two", 5}, {"Three", 5}} &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    autosave::RecoveryStore store(dir.path());
    const auto recovered = store.recover();
    ASSERT_EQ(recovered.size(), 3u);
    for (const auto& [entry, document] : recovered) {
      EXPECT_EQ(entry.info.revision, 5u);
      const auto& base = *std::find_if(bases.begin(), bases.end(),
                                       [&](const auto& b) { return b->name == entry.info.document_name; });
      EXPECT_TRUE(document == *at_revision(*base, 5)) << entry.info.document_name;
    }
  }
  // Killed during autosaves, at several moments: each document recovers to a state it was
  // autosaved in, no older than the newest one its sidecar had announced before the kill, and
  // its sidecar never claims more than the bundle holds.
  for (int delay_ms : {40, 120, 300, 700}) {
    test_util::TempDir dir;
    const pid_t child = start_autosaving(dir.path(), bases, 240, true);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const auto seen = announced(dir.path());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    autosave::RecoveryStore store(dir.path());
    for (const auto& [entry, document] : store.recover()) {
      const auto& base = *std::find_if(bases.begin(), bases.end(),
                                       [&](const auto& b) { return b->name == entry.info.document_name; });
      std::uint64_t content = 0;
      for (std::uint64_t r = 1; r <= 251 && content == 0; ++r) {
        if (document == *at_revision(*base, r)) content = r;
      }
      ASSERT_NE(content, 0u) << "recovered a state that was never autosaved";
      // The sidecar is replaced after its bundle: it may lag the bundle by one write, never lead.
      EXPECT_GE(content, entry.info.revision) << delay_ms;
      if (auto it = seen.find(entry.info.document_name); it != seen.end()) {
        EXPECT_GE(entry.info.revision, it->second) << delay_ms;
      }
    }
  }
}

namespace {

// A child whose store autosaves `d` for the first time but cannot finish: a file stands where the
// bundle's "composite" folder must go. Once the autosave has begun writing the bundle, the
// child sends the key on `report` and waits, holding everything, until it is killed.
pid_t start_stuck_autosave(const fs::path& folder, const std::shared_ptr<const doc::Document>& d,
                           int report) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  autosave::RecoveryStore store(folder);
  const std::string key = "doc-" + store.run_tag() + "-" + std::to_string(d->id.value);
  const fs::path bundle = folder / (key + ".zorvik");
  fs::create_directories(bundle);
  test_util::write_file(bundle / "composite", {0});
  store.autosave(d, 1, std::nullopt);
  while (!fs::exists(bundle / "blobs")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (void)!::write(report, key.data(), key.size());
  for (;;) ::pause();
}

std::string stuck_key(const fs::path& folder, const std::shared_ptr<const doc::Document>& d,
                      pid_t& child) {
  int p[2];
  if (::pipe(p) != 0) return {};
  child = start_stuck_autosave(folder, d, p[1]);
  ::close(p[1]);
  char buf[256];
  const ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// A process killed during a document's first autosave leaves a bundle folder that no sidecar
// announces, and a killed sidecar write leaves a temporary file: the recovery at start-up removes
// both, but nothing that a live process is still writing.
TEST(Recovery, StartUpRemovesWhatKilledAutosavesLeftButNotWhatLiveOnesHold) {
  test_util::TempDir dir;
  const fs::path folder = dir.path();
  const auto kept = small_doc("Kept", 1);
  {
    autosave::RecoveryStore store(folder);
    store.autosave(kept, 1, std::nullopt);
  }
  pid_t killed = -1;
  const std::string killed_key = stuck_key(folder, small_doc("Killed", 2), killed);
  ASSERT_FALSE(killed_key.empty());
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  pid_t live = -1;
  const std::string live_key = stuck_key(folder, small_doc("Live", 3), live);
  ASSERT_FALSE(live_key.empty());
  test_util::start_paused_save(folder / "gone.json", {1}).kill();
  test_util::PausedSave writing = test_util::start_paused_save(folder / "writing.json", {2});
  ASSERT_EQ(test_util::temp_files_below(folder).size(), 2u);

  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string kept_key = autosave::list_recovery(folder).at(0).info.key;
  {
    autosave::RecoveryStore store(folder);
    const auto recovered = store.recover();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].first.info.document_name, "Kept");
  }
  auto left = names();
  EXPECT_EQ(std::count(left.begin(), left.end(), killed_key + ".zorvik"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), live_key + ".zorvik"), 1);
  const auto temps = test_util::temp_files_below(folder);
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_TRUE(temps[0].starts_with(".writing.json.")) << temps[0];

  // Once the live process is gone as well, the next start-up removes its folder and temporary
  // file too, and only the announced entry stays.
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  writing.kill();
  {
    autosave::RecoveryStore store(folder);
    EXPECT_EQ(store.recover().size(), 1u);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{kept_key + ".json", kept_key + ".zorvik"}));
}
