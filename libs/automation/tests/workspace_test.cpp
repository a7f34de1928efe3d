/*
 * Checks how automation is kept to the folders it was granted. Paths first pass textual rules,
 * then AuthorizedWorkspace resolves them below its read or write root, where links that lead
 * outside are refused. The fixture builds both roots inside one temporary folder with a secret
 * file beside them, so an escape would reach a real file and be noticed. The last tests cover the
 * gate for engine commands, which judges a command by its id and parameters and opens nothing
 * here. Messages are compared in full in most places, so their wording is part of what is tested.
 */
#include "corvanthel_automation/workspace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "test_dirs.hpp"

namespace {

namespace fs = std::filesystem;
namespace workspace = corvanthel_automation::workspace;
namespace json = corvanthel_base::json;
using corvanthel_automation::AuthorizedWorkspace;
using corvanthel_automation::to_string;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
// Reads around the workspace, straight from disk, so a test sees what a write really left. A file
// that can't be opened reads as empty.
std::string slurp_workspace(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RelativePath, RulesInOrder) {
  // Several rows break two rules at once to fix which is reported: NUL comes before separators,
  // and separators before absolute paths, so `/a\b` is refused for its backslash. Device names
  // match whatever their case and extension, but only as the whole name: `COM1.log` is refused
  // while `COM10.txt` and `CONSOLE` pass. Rows with a NUL give their length, 10 for "ok.png", the
  // NUL and "zzz", because a plain literal would be cut at the NUL.
  struct Case {
    std::string path;
    std::string reason;  // empty: accepted
  } cases[] = {
      {"a/b.png", ""},
      {"COM0/COM10.txt", ""},
      {"CONSOLE", ""},
      {"..a/b..c", ""},
      {"", "path is empty"},
      {std::string("ok.png\0zzz", 10), "NUL characters are not allowed"},
      {std::string("a/\0", 3), "NUL characters are not allowed"},
      {std::string("/\0\\", 3), "NUL characters are not allowed"},
      {"a\\b", "alternate separators are not allowed; use `/`"},
      {"/a", "absolute paths are not allowed"},
      {"/a\\b", "alternate separators are not allowed; use `/`"},
      {"c:/x", "drive, device and stream prefixes are not allowed"},
      {"a/file.txt:stream", "drive, device and stream prefixes are not allowed"},
      {"a/../b", "parent traversal is not allowed"},
      {"..", "parent traversal is not allowed"},
      {"a//b", "empty path components are not allowed"},
      {"a/", "empty path components are not allowed"},
      {"./a", "`.` path components are not allowed"},
      {"a/./b", "`.` path components are not allowed"},
      {"a./b", "path components ending in a dot or space are not allowed"},
      {"a/b ", "path components ending in a dot or space are not allowed"},
      {"con", "reserved device names are not allowed"},
      {"x/Con.txt", "reserved device names are not allowed"},
      {"COM1.log", "reserved device names are not allowed"},
      {"lpt9", "reserved device names are not allowed"},
      {"clock$", "reserved device names are not allowed"},
      {"x/../..", "parent traversal is not allowed"},
      {"a//..", "empty path components are not allowed"},  // left to right, component by component
  };
  for (const auto& c : cases) {
    auto r = workspace::relative_path(c.path);
    if (c.reason.empty()) {
      // An accepted path comes back unchanged. The "?" stands for a refusal and equals no path in
      // the table.
      EXPECT_EQ(r.value_or("?"), c.path);
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(to_string(r.error()), "automation path rejected: " + c.reason + ": `" + c.path + "`");
    }
  }
}

class Workspace : public ::testing::Test {
 protected:
  // secret.txt lies one level above both roots, so a single `..` that got through would find it.
  void SetUp() override {
    fs::create_directories(dir.path / "read" / "sub");
    fs::create_directories(dir.path / "write" / "sub");
    std::ofstream(dir.path / "read" / "sub" / "a.txt") << "inside";
    std::ofstream(dir.path / "secret.txt") << "outside";
    auto w = AuthorizedWorkspace::create((dir.path / "read").string(), (dir.path / "write").string());
    ASSERT_TRUE(w) << to_string(w.error());
    // The fixture starts with a default workspace, which is replaced here once creation has
    // succeeded.
    ws = std::move(*w);
  }
  // Declared before `ws`, so it is destroyed after it: the workspace lets go of its roots before
  // the folder is removed.
  TempDir dir;
  AuthorizedWorkspace ws;
};

TEST_F(Workspace, ReadsBelowTheReadRootOnly) {
  EXPECT_EQ(text(ws.read("sub/a.txt").value()), "inside");
  // A link inside the root to a file inside the root is followed.
  fs::create_symlink("sub/a.txt", dir.path / "read" / "near");
  EXPECT_EQ(text(ws.read("near").value()), "inside");

  // Four ways out by link: relative, absolute, through a linked folder, and by way of `sub` and
  // back up twice. The names handed to read() contain no `..` and pass the textual rules, so only
  // resolving the links can refuse them.
  fs::create_symlink("../secret.txt", dir.path / "read" / "up");
  fs::create_symlink(dir.path / "secret.txt", dir.path / "read" / "abs");
  fs::create_symlink(dir.path, dir.path / "read" / "dirlink");
  fs::create_symlink("sub/../../secret.txt", dir.path / "read" / "sneaky");
  for (const char* path : {"up", "abs", "dirlink/secret.txt", "sneaky"}) {
    auto r = ws.read(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(to_string(r.error()), fmt::format("I/O: automation read `{}` failed (PermissionDenied): "
                                                "a path led outside of the filesystem",
                                                path));
  }
  // Here the path itself is at fault, so the refusal comes from the textual rules and carries
  // their message, not an I/O error.
  for (const char* path : {"../secret.txt", "/etc/passwd", "sub/../../secret.txt"}) {
    auto r = ws.read(path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(to_string(r.error()).starts_with("automation path rejected: ")) << path;
  }
  auto missing = ws.read("sub/none.txt");
  EXPECT_EQ(to_string(missing.error()),
            "I/O: automation read `sub/none.txt` failed (NotFound): No such file or directory");
  // A folder exists and lies inside the root, yet it gets a message of its own, without the I/O
  // prefix.
  EXPECT_EQ(to_string(ws.read("sub").error()), "automation read path is not a regular file: `sub`");
  // The write root grants no reading, and the roots are kept apart.
  EXPECT_FALSE(ws.read("../write/x"));
}

TEST_F(Workspace, WritesAtomicallyBelowTheWriteRootOnly) {
  ASSERT_TRUE(ws.write("sub/out.bin", bytes("first")));
  // The second write replaces the first one's file. The empty write after it must succeed too: no
  // bytes is valid content.
  ASSERT_TRUE(ws.write("sub/out.bin", bytes("second")));
  ASSERT_TRUE(ws.write("top.bin", bytes("")));
  EXPECT_EQ(slurp_workspace(dir.path / "write" / "sub" / "out.bin"), "second");
  // A replacement that goes through a temporary file would show any leftover as a second name in
  // this listing.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path / "write" / "sub"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.bin"});  // no temporary file left

  // Writing doesn't create missing parent folders.
  auto nofolder = ws.write("missing/out.bin", bytes("x"));
  EXPECT_EQ(to_string(nofolder.error()),
            "I/O: automation write `missing/out.bin` failed (NotFound): No such file or directory");

  // A link out of the root, as folder or as the target itself.
  fs::create_symlink(dir.path, dir.path / "write" / "out");
  auto through = ws.write("out/secret.txt", bytes("overwritten"));
  EXPECT_TRUE(to_string(through.error()).ends_with("a path led outside of the filesystem"));
  fs::create_symlink(dir.path / "secret.txt", dir.path / "write" / "target");
  // A link as the last component is treated differently from a linked folder: the write succeeds,
  // but it puts a new file in place of the link and never follows it. The secret file therefore
  // keeps its content.
  ASSERT_TRUE(ws.write("target", bytes("replaced the link")));
  EXPECT_EQ(slurp_workspace(dir.path / "secret.txt"), "outside");  // the link itself was replaced
  EXPECT_FALSE(fs::is_symlink(dir.path / "write" / "target"));
  for (const char* path : {"../escape.txt", "/tmp/escape.txt", "sub/../../escape.txt"})
    EXPECT_TRUE(to_string(ws.write(path, bytes("x")).error()).starts_with("automation path rejected"));
  // Both relative paths above would have landed here, one level above the write root.
  EXPECT_FALSE(fs::exists(dir.path / "escape.txt"));
}

TEST_F(Workspace, PathsWithNulNameNoShorterFile) {
  // Each path names an existing file when cut at its NUL: neither is read nor replaced.
  std::ofstream(dir.path / "read" / "ok.png") << "png";
  std::ofstream(dir.path / "write" / "keep.zorvik") << "bundle";
  const std::string open_path("ok.png\0zzz", 10);
  // The length of 16 is "keep.zorvik" with 11, the NUL, and ".png" with 4. Without it the string
  // would end at the NUL and name the existing file.
  const std::string save_path("keep.zorvik\0.png", 16);
  auto read = ws.read(open_path);
  ASSERT_FALSE(read);
  EXPECT_EQ(to_string(read.error()),
            "automation path rejected: NUL characters are not allowed: `" + open_path + "`");
  auto written = ws.write(save_path, bytes("\x89PNG"));
  ASSERT_FALSE(written);
  EXPECT_EQ(to_string(written.error()),
            "automation path rejected: NUL characters are not allowed: `" + save_path + "`");
  EXPECT_EQ(slurp_workspace(dir.path / "write" / "keep.zorvik"), "bundle");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path / "write"))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  // Neither the full name nor a temporary file was added to the write root.
  EXPECT_EQ(names, (std::vector<std::string>{"keep.zorvik", "sub"}));
}

TEST_F(Workspace, NamedPipesAreRefusedWithoutWaiting) {
  // A named pipe with no writer: opening it for reading the usual way waits for one.
  const fs::path fifo = dir.path / "read" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on its own thread so that a read that blocks can be noticed after 20 seconds instead of
  // hanging the whole test program.
  auto pending = std::async(std::launch::async, [&] { return ws.read("pipe"); });
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Release the reader so that the test ends, then report the wait.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Opening the writing end lets the waiting open return, and closing it gives the reader end of
    // file. Without this the future's destructor would wait forever, as one from std::async blocks
    // until its task is done.
    if (writer >= 0) ::close(writer);
    pending.wait();
    FAIL() << "reading a named pipe waited for a writer";
  }
  auto read = pending.get();
  ASSERT_FALSE(read);
  EXPECT_EQ(to_string(read.error()), "automation read path is not a regular file: `pipe`");
  // No reader was left behind holding the pipe open.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // A write-only, non-blocking open of a pipe fails when nobody has it open for reading. Success
  // would mean that read() kept its descriptor.
  EXPECT_LT(writer, 0);
  if (writer >= 0) ::close(writer);
}

TEST_F(Workspace, RootsAreHeldByDescriptor) {
  // Renaming the folder after start-up does not change what the handle denotes.
  fs::rename(dir.path / "read", dir.path / "moved");
  // A new folder takes over the old name with the same file inside. Reading "inside" shows the
  // workspace still uses the folder it opened in SetUp, whereas looking the path up again would
  // give "impostor".
  fs::create_directories(dir.path / "read" / "sub");
  std::ofstream(dir.path / "read" / "sub" / "a.txt") << "impostor";
  EXPECT_EQ(text(ws.read("sub/a.txt").value()), "inside");
}

TEST(WorkspaceRoots, MissingEmptyAndBadRoots) {
  TempDir dir;
  // Leaving out both roots is allowed: creation succeeds, and each access is refused for lack of
  // authority.
  auto none = AuthorizedWorkspace::create(std::nullopt, std::nullopt).value();
  EXPECT_EQ(to_string(none.read("a/b").error()),
            "automation filesystem access is not granted: read authority is absent");
  EXPECT_EQ(to_string(none.write("a/b", bytes("x")).error()),
            "automation filesystem access is not granted: write authority is absent");
  // The textual rules come before the question of authority, so a bad path is reported as such
  // even where no root was granted.
  EXPECT_EQ(to_string(none.read("../a").error()),
            "automation path rejected: parent traversal is not allowed: `../a`");
  // An empty string is not the same as no root: nullopt grants nothing, while "" is an error at
  // creation.
  EXPECT_EQ(to_string(AuthorizedWorkspace::create("", std::nullopt).error()),
            "automation read root is empty");
  EXPECT_EQ(to_string(AuthorizedWorkspace::create(std::nullopt, "").error()),
            "automation write root is empty");
  const std::string missing = (dir.path / "none").string();
  EXPECT_EQ(to_string(AuthorizedWorkspace::create(std::nullopt, missing).error()),
            "I/O: cannot open automation write root `" + missing + "`: No such file or directory");
  std::ofstream(dir.path / "file") << "x";
  // Both roots are bad here, and the message names the read root, so that one is checked first.
  EXPECT_EQ(to_string(AuthorizedWorkspace::create((dir.path / "file").string(), "").error()),
            "I/O: cannot open automation read root `" + (dir.path / "file").string() +
                "`: Not a directory");
}

TEST(PreferenceKeys, AmbientSections) {
  // Only the first named section counts, with leading dots skipped: `..scratchDisks.a` is judged
  // by `scratchDisks`. A key without any section, such as "" or "...", counts as ambient. Case
  // matters, so `plugIns` is ambient and `plugins` is not.
  struct Case {
    std::string key;
    bool ambient;
  } cases[] = {{"plugIns.folder", true},   {"colorSettings", true}, {"..scratchDisks.a", true},
               {"", true},                 {"...", true},           {"general.units", false},
               {"plugins.folder", false},  {"historyLog", true},    {"scriptEvents.enabled", true}};
  for (const auto& c : cases)
    EXPECT_EQ(workspace::preference_uses_ambient_filesystem(c.key), c.ambient) << c.key;
}

TEST(CommandGate, RefusesAmbientFileAccess) {
  // The two gates differ only in the `image.mode` rows with no profile or a working one, which the
  // desktop gate alone refuses. Elsewhere the parameters decide: `plugin.install` with a path is
  // refused, but passes when `data` is given too. A profile that looks like a path, by a slash, a
  // colon or an ICM extension, is refused. For `prefs.set` the `path` is a preference key, and one
  // ambient key among `values` refuses the whole command.
  struct Case {
    std::string id;
    std::string params;
    bool engine_ok;   // authorize_engine_command
    bool desktop_ok;  // authorize_desktop_engine_step
  } cases[] = {
      {"file.open", R"({"path":"/etc/passwd"})", false, false},
      {"file.open", "{}", false, false},
      {"file.new", "{}", true, true},
      {"file.scripts.deleteAllEmptyLayers", "{}", true, true},
      {"file.export.exportPreferences", "{}", true, true},
      {"file.export.exportPreferences", R"({"dir":"x"})", false, false},
      {"file.export.exportPreferences", R"({"path":null})", false, false},
      {"layer.smartObjects.convertToSmartObject", "{}", true, true},
      {"layer.smartObjects.exportContents", "{}", false, false},
      {"plugin.reload", "{}", false, false},
      {"view.proofSetup", "{}", false, false},
      {"brush.presets.importAbr", R"({"path":null})", false, false},
      {"brush.presets.importAbr", R"({"path":"x","data":"AAAA"})", true, true},
      {"plugin.install", R"({"data":null})", true, true},
      {"plugin.install", R"({"path":"/tmp/p.wasm"})", false, false},
      {"plugin.install", R"({"path":"p.wasm","data":"AGFzbQ"})", true, true},
      {"plugin.install", "{}", true, true},
      {"plugin.reload", R"({"path":"plugins"})", false, false},
      {"plugin.run", R"({"id":"x","path":"/tmp"})", true, true},
      {"layer.exportAs", R"({"path":""})", true, true},
      {"layer.exportAs", R"({"path":"/tmp/x.png"})", false, false},
      {"layer.exportAs", R"({"path":5})", true, true},
      {"layer.setAdjustment", R"({"file":"lut.cube"})", false, false},
      {"filter.distort.displace", R"({"mapPath":"m.psd"})", false, false},
      {"image.mode.cmyk", R"({"profile":"x.ICM"})", false, false},
      {"image.mode.cmyk", R"({"profile":"working-cmyk"})", true, false},
      {"image.mode.rgb", "{}", true, false},
      {"image.mode.bits16", "{}", true, false},
      {"view.gamutWarning", R"({"profile":"a/b"})", false, false},
      {"edit.assignProfile", R"({"profile":"working"})", false, false},
      {"edit.assignProfile", R"({"profile":"srgb"})", true, true},
      {"edit.convertToProfile", R"({"profile":"C:x"})", false, false},
      {"edit.convertToProfile", R"({"profile":7})", true, true},
      {"prefs.set", R"({"path":"plugIns.folder","value":"/x"})", false, false},
      {"prefs.set", R"({"path":"colorSettings","value":{}})", false, false},
      {"prefs.set", R"({"path":"general.units","value":"px"})", true, true},
      {"prefs.set", R"({"values":{"":1}})", false, false},
      {"prefs.set", R"({"values":{"general.a":1,"scratchDisks.b":2}})", false, false},
      {"prefs.set", R"({"path":"plugins.folder","value":"/x"})", true, true},
      {"prefs.reset", "{}", true, true},
      {"layer.new", "[1,2]", true, true},
  };
  for (const auto& c : cases) {
    const json::Value params = json::parse(c.params).value();
    // The two gates answer in opposite ways: this one returns a result that holds a value when the
    // command may run.
    const auto engine = workspace::authorize_engine_command(c.id, params);
    EXPECT_EQ(engine.has_value(), c.engine_ok) << c.id << " " << c.params;
    // This one returns an optional error, so an empty result means allowed, hence the negation
    // below.
    const auto desktop = workspace::authorize_desktop_engine_step(c.id, params);
    EXPECT_EQ(!desktop.has_value(), c.desktop_ok) << c.id << " " << c.params;
    const std::string refusal = "automation command `" + c.id +
                                "` uses ambient filesystem paths and is disabled; use "
                                "capability-scoped document methods";
    if (!engine) {
      EXPECT_EQ(to_string(engine.error()), refusal);
    }
    if (desktop) {
      // The error belongs to the engine and needs the engine's own to_string, but the text must be
      // the same as from the other gate.
      EXPECT_EQ(corvanthel_engine::to_string(*desktop), refusal);
    }
  }
}

}  // namespace
