// The plug-in commands through the dispatch, with modules assembled from tests/wasm: base64
// installs, replacing, listing, removing, folder reloads and the preference hook, runs under a
// selection, and runs that trap or run out of fuel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_base/read_all.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "filter/filters.hpp"
#include "filter/plugin_cmds.hpp"
#include "fixture.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine {
namespace plugin_cmds_test {

using namespace testing;
namespace fs = std::filesystem;
using corvanthel_doc::Document;
using Bytes = std::vector<std::uint8_t>;

// The macro has to expand to a string naming the folder that holds the assembled `.wasm` files.
// `module_bytes` and the folder fixture both build their file names on it.
const fs::path kModules = CORVANTHEL_PLUGIN_MODULES;

// Opened in binary mode because a module is raw bytes and a text-mode stream may translate line
// ends on some platforms. The stream is not checked here: the first install test asserts that the
// bytes are not empty, so a module absent from the folder shows up there and not as a puzzling
// decoder error.
Bytes module_bytes(std::string_view stem) {
  std::ifstream in(kModules / (std::string(stem) + ".wasm"), std::ios::binary);
  return corvanthel_base::read_all(in);
}

// Standard padded base64, written out here as the oracle of the decoder.
std::string encode(const Bytes& bytes) {
  // Three bytes become one 24-bit number, which is read off as four 6-bit digits from the top. For
  // the single byte 'M' (0x4D), n is 1 and v is 0x4D0000, so the digits are 19 and 16, "TQ",
  // followed by two signs of padding.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    // Bytes past the end count as zero, so that the last digit of a short group is complete. The
    // shift has to happen for them too, or the real bytes would sit too low in v for the fixed
    // shifts below.
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? bytes[i + k] : 0u);
    // A group of n bytes fills n + 1 digits, hence k <= n: one byte gives two digits and two '=',
    // three bytes give four digits and no padding.
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Built as a JSON value and not as text, so that a module, or the 44-million-character string of
// the refusal test, can go straight to `execute` without being quoted and parsed.
json::Value install_params(const std::string& data) {
  return json::Value(json::Object{{"data", json::Value(data)}});
}

// No file path is given for the document. The tests below rely on it having at least two layers,
// since they read `layers[0]` and `layers[1]`.
Session session_with_document() {
  Session s;
  s.add_document(small_document(), std::nullopt);
  return s;
}

// The reference points into the document the session holds at this moment. A command that changes
// the document puts another one in its place, so a test that compares before and after must take a
// copy, as the selection test does with `before`.
const Document& current(const Session& s) { return *s.active_doc()->doc; }

// Removes the test's plug-ins whatever happened in the test.
struct Installed {
  // The registry is shared by the whole process, not owned by a session, so a plug-in left behind
  // would be visible to the next test. The destructor also runs when an ASSERT leaves the test
  // early. Its results are discarded because a listed id may not have been installed, or may
  // already be removed. Tests declare this ahead of their session, so the session is destroyed
  // first.
  std::vector<std::string> ids;
  ~Installed() {
    for (const std::string& id : ids) (void)corvanthel_plugins::registry::remove(id);
  }
};

// The decoder is called directly here, without a session. Characters are filtered first and the
// digits that remain are counted afterwards, which is why padding in odd places does no harm while
// a lone last digit does.
TEST(PluginCmds, Base64DecodesBothAlphabetsAndDropsBlanksAndPadding) {
  const struct {
    std::string_view text;
    // No value means the text must be refused. One digit left over carries 6 bits, too few for a
    // byte, so "T" and "TWFuT" fail, and "TWFuT===" fails with them because its padding is dropped
    // before the count. A vertical tab is refused although tab, form feed, carriage return and
    // line feed are skipped. For "TR" the digits 19 and 17 give 010011 010001: the first eight
    // bits are 'M' and the last four are dropped.
    std::optional<Bytes> want;
  } cases[] = {
      {"", Bytes{}},
      {"TWFu", Bytes{'M', 'a', 'n'}},
      {"TWE=", Bytes{'M', 'a'}},
      {"TWE", Bytes{'M', 'a'}},
      {"TQ==", Bytes{'M'}},
      {"TQ", Bytes{'M'}},
      {"T=W=F=u", Bytes{'M', 'a', 'n'}},
      {" T\tW\r\nF\fu ", Bytes{'M', 'a', 'n'}},
      {"+/+/", Bytes{0xfb, 0xff, 0xbf}},
      {"-_-_", Bytes{0xfb, 0xff, 0xbf}},
      {"+_-/", Bytes{0xfb, 0xff, 0xbf}},
      // Low bits left over in a final group are ignored.
      {"TR", Bytes{'M'}},
      {"TWF", Bytes{'M', 'a'}},
      {"T", std::nullopt},
      {"TWFuT", std::nullopt},
      {"TWFuT===", std::nullopt},
      {"TW.u", std::nullopt},
      {"TWFu\v", std::nullopt},
      {"TWF\xc3\xa9", std::nullopt},
  };
  // EXPECT lets the loop go on after a mismatch, and the printed text tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(plugin_cmds::decode_base64(c.text), c.want) << c.text;
}

// Four spellings of one module are installed one after the other under the same id. Since
// "replace" is not given, each takes the place of the one before, and the answers must not differ
// in any member.
TEST(PluginCmds, InstallFromBase64InEveryFormListsTheSamePlugin) {
  Installed installed{{"white"}};
  Session s;
  const Bytes bytes = module_bytes("plugin_white");
  // Without this check an unreadable module would surface as an install error further down.
  ASSERT_FALSE(bytes.empty());
  const std::string standard = encode(bytes);
  std::string broken;
  // Lines of 76 characters ended by CR LF, the layout MIME uses for base64.
  for (std::size_t i = 0; i < standard.size(); i += 76) broken += standard.substr(i, 76) + "\r\n";
  std::string url = standard;
  // The URL alphabet differs from the standard one in two digits, '-' for '+' and '_' for '/'.
  for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string bare = standard;
  std::erase(bare, '=');
  json::Value first;
  for (const std::string& form : {standard, broken, url, bare}) {
    auto r = s.execute("plugin.install", install_params(form));
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // The answer to the standard form becomes the reference that the later forms are compared
    // with.
    if (first.is_null()) first = *r;
    EXPECT_EQ(*r, first);
  }
  // "data" wins over "path".
  auto both = s.execute("plugin.install", json::Value(json::Object{
                                              {"data", json::Value(standard)},
                                              {"path", json::Value("/no/such/file.wasm")}}));
  // The path names no file, so success shows that it was not opened at all.
  ASSERT_TRUE(both.has_value()) << error_text(both);
  EXPECT_EQ(*both, first);
  // The "params" text is quoted back from the answer itself, so this comparison only fixes its
  // place and that it is a string; its contents are looked at below. "size" is the length of the
  // decoded module, not of the base64, and "source" is null because no file was involved.
  EXPECT_EQ(json::write_compact(first),
            R"({"area":"content","author":"Test Bench","description":"sets every sample to one","id":"white",)"
            R"("kind":"filter","name":"Fill White","overlap":0,)"
            R"("params":)" + json::write_compact(json::Value(std::string(first.find("params")->as_string()))) +
            R"(,"paramsSchema":{"mode":{"default":null,"options":["fast","fine"],"type":"choice"},)"
            R"("radius":{"default":5.0,"max":100.0,"min":0.0,"type":"number"},)"
            R"("soft":{"default":true,"type":"bool"},"steps":{"default":3,"max":9,"min":1,"type":"int"}},)"
            R"("size":)" + std::to_string(bytes.size()) + R"(,"source":null,"version":"1.2.0"})");
  // The notation keeps the manifest's order of the parameters.
  const std::string notation(first.find("params")->as_string());
  // "paramsSchema" above comes out sorted by name (mode, radius, soft, steps), so the order of the
  // manifest can be seen only in this text. Both comparisons would fail for a sorted notation,
  // since there "mode" comes before "soft".
  EXPECT_LT(notation.find("radius"), notation.find("steps"));
  EXPECT_LT(notation.find("soft"), notation.find("mode"));
  // Listed once, with the folder report still empty.
  const json::Value list = run(s, "plugin.list");
  // A true comparison adds one to the count. Five installs of the same id must leave a single
  // entry.
  std::size_t seen = 0;
  for (const json::Value& p : list.find("plugins")->as_array()) seen += *p.find("id") == json::Value("white");
  EXPECT_EQ(seen, 1u);
}

// Refusals come from three stages: the shape of the parameters, the base64 text, and the loader.
// The first two carry the "invalid parameters" prefix, the loader's own message does not.
TEST(PluginCmds, InstallRefusals) {
  Session s;
  const std::string invalid = "invalid parameters for `plugin.install`: ";
  const struct {
    std::string_view params;
    // The text after the common prefix. In the row with both members, a "data" of the wrong type
    // is an error in itself: the command does not fall back to the "path" beside it.
    std::string_view message;
  } cases[] = {
      {"null", "give `path` (a .wasm file) or `data` (the module as base64)"},
      {"{}", "give `path` (a .wasm file) or `data` (the module as base64)"},
      {R"({"replace":true})", "give `path` (a .wasm file) or `data` (the module as base64)"},
      {R"({"data":5,"path":"x.wasm"})", "`data` must be a base64 string"},
      {R"({"data":"TWFuT"})", "`data` is not valid base64"},
      {R"({"data":"TW*u"})", "`data` is not valid base64"},
      {R"({"path":""})", "`path` must be a file path"},
      {R"({"path":3})", "`path` must be a file path"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_error(s, "plugin.install", c.params), invalid + std::string(c.message)) << c.params;
  // Bytes that decode but are no module fail in the loader.
  EXPECT_TRUE(run_error(s, "plugin.install", R"({"data":"TWFu"})").starts_with("not a valid plug-in module: "));
  // The longest accepted text passes the length check (and fails as a module: all of it is
  // padding); one character more is refused before decoding.
  EXPECT_EQ(plugin_cmds::kMaxDataChars, 44'739'244u);
  // Parentheses are needed: with braces the string would be built from a list of characters. The
  // limit counts characters as given, padding included, so a text that decodes to no bytes at all
  // is enough to reach it.
  std::string padding(44'739'244, '=');
  auto longest = s.execute("plugin.install", install_params(padding));
  ASSERT_FALSE(longest.has_value());
  EXPECT_TRUE(to_string(longest.error()).starts_with("not a valid plug-in module: ")) << to_string(longest.error());
  // At 44,739,245 characters the message changes from the loader's to that of the length check,
  // which is how the test tells that the limit itself is still accepted.
  padding += '=';
  auto over = s.execute("plugin.install", install_params(padding));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(to_string(over.error()), invalid + "`data` is larger than the module limit");
}

// The second module has the same id as the first but another manifest, so the name tells which of
// the two is installed at each point.
TEST(PluginCmds, ReplaceFalseKeepsTheInstalledPluginAndRemoveTwice) {
  Installed installed{{"white"}};
  Session s = session_with_document();
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_white")))));
  json::Value again = install_params(encode(module_bytes("plugin_white2")));
  // The member is new to this object; the second `insert_or_assign` below overwrites it.
  again.as_object().insert_or_assign("replace", json::Value(false));
  auto refused = s.execute("plugin.install", again);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(to_string(refused.error()),
            R"(invalid parameters for `plugin.install`: a plug-in with id "white" is already installed)");
  // Asked of the registry itself, because a refusal that had already swapped the plug-in would
  // give the same error text.
  EXPECT_EQ(corvanthel_plugins::registry::get("white")->manifest().name, "Fill White");
  // Any other "replace" replaces.
  again.as_object().insert_or_assign("replace", json::Value("no"));
  // The string "no" is not the JSON value false, so it does not protect the installed plug-in.
  const json::Value replaced = run(s, "plugin.install", json::write_compact(again));
  EXPECT_EQ(*replaced.find("name"), json::Value("White Again"));
  // Area and parameters come from the second manifest alone. The four parameters of "Fill White"
  // are gone, which leaves an empty schema.
  EXPECT_EQ(*replaced.find("area"), json::Value("canvas"));
  EXPECT_EQ(*replaced.find("paramsSchema"), json::Value(json::Object{}));

  // An id of the wrong type is reported in the same way as an absent one.
  EXPECT_EQ(run_error(s, "plugin.remove", R"({"id":5})"), "invalid parameters for `plugin.remove`: missing `id`");
  // Ids are compared with regard to case, and the failed attempt leaves "white" in place for the
  // next line.
  EXPECT_EQ(run_error(s, "plugin.remove", R"({"id":"White"})"), R"(no plug-in "White" is installed)");
  EXPECT_EQ(run(s, "plugin.remove", R"({"id":"white"})"), parse(R"({"removed":"white"})"));
  // Removing twice is an error, not a silent success, and a run of the removed plug-in gives the
  // same text.
  EXPECT_EQ(run_error(s, "plugin.remove", R"({"id":"white"})"), R"(no plug-in "white" is installed)");
  EXPECT_EQ(run_error(s, "plugin.run", R"({"id":"white"})"), R"(no plug-in "white" is installed)");
}

// Two folders on disk: "a" with a good module, a broken one and a text file, "b" with a single
// good module. The process id in the name keeps test processes that run side by side out of each
// other's files.
struct FolderFixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("plugin_cmds_test_" + std::to_string(::getpid()));
  // Being a member, it is destroyed after `TearDown`, so the files and the report go first and the
  // plug-ins last.
  Installed installed{{"white", "trap"}};
  void SetUp() override {
    // Clears what an earlier process with the same id may have left; `copy_file` fails on a target
    // that exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(kModules / "plugin_white.wasm", dir / "a" / "1.wasm");
    // The upper-case extension has to count as a module file, so this one appears among the
    // failures, while the text file is passed over without a report. Each temporary stream is
    // flushed and closed at the end of its statement.
    std::ofstream(dir / "a" / "2.WASM") << "not a module";
    std::ofstream(dir / "a" / "notes.txt") << "skipped";
    fs::copy_file(kModules / "plugin_trap.wasm", dir / "b" / "trap.wasm");
    // The folder report is shared by the process and guarded by its own lock. It is cleared before
    // the test because `plugin.list` must start with a null "folder", and because the preference
    // hook tells from it whether a folder has been dealt with.
    const std::lock_guard guard(plugin_cmds::FOLDER.lock);
    plugin_cmds::FOLDER.value.reset();
  }
  // Runs after a failed ASSERT as well. Clearing the report keeps these folders, which no longer
  // exist, from showing up in the lists of later tests.
  void TearDown() override {
    fs::remove_all(dir);
    const std::lock_guard guard(plugin_cmds::FOLDER.lock);
    plugin_cmds::FOLDER.value.reset();
  }
};

// Follows one report from `plugin.reload` to `plugin.list`, then checks which later calls replace
// it and which leave it alone.
TEST_F(FolderFixture, ReloadReportsTheFolderAndListShowsIt) {
  Session s;
  EXPECT_TRUE(run(s, "plugin.list").find("folder")->is_null());
  const std::string a = (dir / "a").string();
  // Blanks around the path are cut off: the report below names the folder without them.
  json::Value params(json::Object{{"path", json::Value("  " + a + "\t")}});
  const json::Value report = run(s, "plugin.reload", json::write_compact(params));
  ASSERT_EQ(report.find("loaded")->as_array().size(), 1u);
  EXPECT_EQ(report.find("loaded")->as_array()[0], json::Value("white"));
  // One bad module does not stop the others: "white" is loaded, and the broken file is named with
  // its full path and the loader's message.
  ASSERT_EQ(report.find("failed")->as_array().size(), 1u);
  const json::Value& failed = report.find("failed")->as_array()[0];
  EXPECT_EQ(*failed.find("file"), json::Value((dir / "a" / "2.WASM").string()));
  EXPECT_TRUE(failed.find("error")->as_string().starts_with("not a valid plug-in module: "));
  EXPECT_EQ(*report.find("folder"), json::Value(a));
  // The list shows the whole report, failures included, not just the name of the folder.
  EXPECT_EQ(*run(s, "plugin.list").find("folder"), report);
  // The plug-in loaded from a file names it as its source.
  for (const json::Value& p : run(s, "plugin.list").find("plugins")->as_array())
    if (*p.find("id") == json::Value("white")) {
      EXPECT_EQ(*p.find("source"), json::Value((dir / "a" / "1.wasm").string()));
    }

  // After trimming nothing is left, which counts as no folder given, just like a value of the
  // wrong type.
  EXPECT_EQ(run_error(s, "plugin.reload", R"({"path":"  "})"),
            "invalid parameters for `plugin.reload`: `path` must be a folder");
  EXPECT_EQ(run_error(s, "plugin.reload", R"({"path":7})"),
            "invalid parameters for `plugin.reload`: `path` must be a folder");
  // No preference folder has been set in this session yet, so there is nothing to fall back on.
  EXPECT_EQ(run_error(s, "plugin.reload", "{}"),
            "invalid parameters for `plugin.reload`: no folder: pass `path` or set Preferences \u203a "
            "Plug-ins \u203a Additional Plug-ins Folder");
  // A folder that cannot be listed fails with its error and keeps the previous report.
  json::Value missing(json::Object{{"path", json::Value((dir / "none").string())}});
  // The message begins with the path of the folder. The next line shows that the good report has
  // not been overwritten.
  EXPECT_TRUE(run_error(s, "plugin.reload", json::write_compact(missing)).starts_with((dir / "none").string()));
  EXPECT_EQ(*run(s, "plugin.list").find("folder"), report);
  // Without "path", the preference folder, whether or not it is switched on.
  s.prefs.plug_ins.additional_plugins_folder = (dir / "b").string();
  // Only "b" is read this time: "white" is not listed as loaded again.
  EXPECT_EQ(run(s, "plugin.reload", "{}").find("loaded")->as_array(), parse(R"(["trap"])").as_array());
  // What the new folder lacks stays installed.
  EXPECT_TRUE(corvanthel_plugins::registry::get("white"));
}

// Preferences are written straight into the session here, so nothing happens until `apply_prefs`
// is called. Presence in the registry then tells whether a folder was read.
TEST_F(FolderFixture, PreferenceHookLoadsEachFolderOnce) {
  Session s;
  s.prefs.plug_ins.additional_plugins_folder = (dir / "a").string();
  s.apply_prefs();  // switched off: nothing
  EXPECT_FALSE(corvanthel_plugins::registry::get("white"));
  s.prefs.plug_ins.use_additional_plugins_folder = true;
  s.apply_prefs();
  ASSERT_TRUE(corvanthel_plugins::registry::get("white"));
  // A second application with the same folder loads nothing: the removed plug-in stays away.
  ASSERT_TRUE(corvanthel_plugins::registry::remove("white"));
  s.apply_prefs();
  EXPECT_FALSE(corvanthel_plugins::registry::get("white"));
  // Another folder loads; a folder that cannot be listed is reported by "plugin.list".
  s.prefs.plug_ins.additional_plugins_folder = " " + (dir / "b").string() + " ";
  s.apply_prefs();
  EXPECT_TRUE(corvanthel_plugins::registry::get("trap"));
  s.prefs.plug_ins.additional_plugins_folder = (dir / "none").string();
  s.apply_prefs();
  // Unlike `plugin.reload`, which returns its error and keeps the earlier report, the hook has no
  // caller to answer. It stores a report with "error" in place of "loaded", so the report of "b"
  // is gone.
  const json::Value folder = *run(s, "plugin.list").find("folder");
  EXPECT_EQ(*folder.find("folder"), json::Value((dir / "none").string()));
  EXPECT_TRUE(folder.find("error")->is_string());
  EXPECT_FALSE(folder.find("loaded"));
}

// One test for the way from the command's members to the plug-in's own parameters, and for the
// choice of the target layer.
TEST(PluginCmds, KeyFilterAndParameterResolution) {
  // Members meant for the command (id, layer, target, channel) and names that begin with two
  // underscores are taken out. A single underscore is an ordinary name and stays.
  EXPECT_EQ(json::Value(plugin_cmds::plugin_params(
                parse(R"({"id":"x","layer":3,"target":"mask","channel":0,"__preview":true,"_":1,"radius":4})")
                    .as_object())),
            parse(R"({"_":1,"radius":4})"));
  Installed installed{{"white"}};
  Session s = session_with_document();
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_white")))));
  const std::string invalid = "invalid parameters for `plugin.run`: ";
  // The id is looked for before the parameters are checked, so the stray radius plays no part in
  // the message.
  EXPECT_EQ(run_error(s, "plugin.run", R"({"radius":4})"), invalid + "missing `id` (see plugin.list)");
  EXPECT_EQ(run_error(s, "plugin.run", R"({"id":"white","params":5})"),
            invalid + "plug-in parameters: plug-in parameters must be a JSON object");
  // Top-level plug-in parameters are checked against the manifest; under "params" they win.
  const std::string top = run_error(s, "plugin.run", R"({"id":"white","radius":"wide"})");
  EXPECT_TRUE(top.starts_with(invalid + "plug-in parameters: ")) << top;
  const std::string nested = run_error(s, "plugin.run", R"({"id":"white","params":{"radius":"wide"}})");
  // Both places lead to the same check, so the texts must be equal to the letter.
  EXPECT_EQ(nested, top);
  // The bad top-level value is overridden by the 4 under "params" before the check, and the run
  // succeeds.
  run(s, "plugin.run", R"({"id":"white","radius":"wide","params":{"radius":4}})");
  // A group named by "layer" is no target, nor is a layer that does not exist.
  const auto pixel = *s.active_doc()->active_layer();
  run(s, "layer.new.group", "{}");
  const auto group = *s.active_doc()->active_layer();
  // With the pixel layer active again, a refusal can only come from the "layer" member. The
  // message still speaks of the active layer.
  ASSERT_TRUE(s.select_layer(pixel).has_value());
  json::Value on_group(json::Object{{"id", json::Value("white")}, {"layer", json::Value(group.value)}});
  EXPECT_EQ(run_error(s, "plugin.run", json::write_compact(on_group)),
            "plug-in filters need a pixel layer (active layer is a Group layer)");
  EXPECT_EQ(run_error(s, "plugin.run", R"({"id":"white","layer":999})"), to_string(EngineError::no_such_layer({999})));
}

// The mask has three zones within the columns examined: 4 to 7 fully selected, 8 and 9 half, 10
// and 11 not at all.
TEST(PluginCmds, RunUnderASelectionBlendsByItsWeightAsOneStep) {
  Installed installed{{"white"}};
  Session s = session_with_document();
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_white")))));
  // The session's document is const and shared, so the selection is put into a copy that then
  // replaces it.
  Document d = current(s);
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const float full[] = {1.0f};
  const float half[] = {0.5f};
  mask.fill_rect({0, 0, 8, 32}, full);
  mask.fill_rect({8, 0, 10, 32}, half);
  // The mask is moved from here on. The weights are read later from the selection of `before`.
  d.selection = std::move(mask);
  // The id is taken ahead of the next line, which moves the document away.
  const auto layer = d.layers[1].id;
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), layer);
  const Document before = current(s);
  // Counted after the document was replaced, so whatever that did to the history is not attributed
  // to the run.
  const std::size_t steps = s.active_doc()->history.past().size();
  const json::Value r = run(s, "plugin.run", R"({"id":"white","params":{}})");
  EXPECT_EQ(r, json::Value(json::Object{{"layer", json::Value(layer.value)}, {"plugin", json::Value("white")}}));
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  // The step carries the plug-in's name from the manifest, not its id or the name of the command.
  EXPECT_EQ(s.active_doc()->history.current_label(), "Fill White");
  const Surface& was = *before.layers[1].content.as_raster();
  const Surface& now = *current(s).layers[1].content.as_raster();
  const Surface& sel = *before.selection;
  for (std::int32_t y = 4; y < 12; ++y)
    for (std::int32_t x = 4; x < 12; ++x) {
      // `read_pixel` fills one float per channel: four for the layers, one for the grayscale mask.
      std::vector<float> a(4), b(4), w(1);
      was.read_pixel(x, y, a);
      now.read_pixel(x, y, b);
      sel.read_pixel(x, y, w);
      for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(b[c], a[c] + (1.0f - a[c]) * w[0], 0.6f / 255) << x << "," << y << " " << c;
    }
  // Runs under one "coalesce" key merge into one step.
  run(s, "plugin.run", R"({"id":"white","coalesce":"k"})");
  run(s, "plugin.run", R"({"id":"white","coalesce":"k"})");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 2);
  // The background and the other layers are left alone.
  EXPECT_EQ(current(s).layers[0].content.as_raster()->content_bounds(),
            before.layers[0].content.as_raster()->content_bounds());
}

// Two ways for a module to end badly while running, tried in one session, so the second case also
// shows that the first left the session usable.
TEST(PluginCmds, TrapsAndSpentFuelLeaveTheDocumentUnchanged) {
  Installed installed{{"trap", "spin"}};
  Session s = session_with_document();
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_trap")))));
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_spin")))));
  // Holding the pointer makes the comparison below strict: it must be the very same document
  // object, not an equal copy. It also keeps the old object alive, so its address cannot be used
  // again for a new one.
  const auto doc = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  const std::uint64_t revision = s.active_doc()->revision;
  const struct {
    std::string_view id;
    // Compared as a beginning because the text after "plug-in trapped: " is the detail of the
    // trap.
    std::string_view prefix;
  } cases[] = {{"trap", "plug-in trapped: "}, {"spin", "plug-in exceeded its instruction budget"}};
  for (const auto& c : cases) {
    json::Value params(json::Object{{"id", json::Value(c.id)}});
    const std::string text = run_error(s, "plugin.run", json::write_compact(params));
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
    EXPECT_EQ(s.active_doc()->doc, doc);
    EXPECT_EQ(s.active_doc()->history.past().size(), steps);
    EXPECT_EQ(s.active_doc()->revision, revision);
  }
}



// A run from the interface is a job off its thread, whatever the plug-in does: an endless loop
// over 2048 x 2048 no longer holds the interface until its instruction budget ends it, and a
// cancel ends the job at once with the document as it was, the plug-in's instances going soon
// after.
TEST(PluginCmds, ARunIsAJobThatACancelStops) {
  Installed installed{{"spin"}};
  Session s;
  // Large enough for the work to be split into several bands, each with its own running instance
  // of the plug-in.
  Document doc("Doc", 2048, 2048, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixel_layer("Layer 1", {0, 0, 2048, 2048}, {0.5f, 0.25f, 0.75f, 1.0f}));
  s.add_document(std::move(doc), std::nullopt);
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_spin")))));
  const auto before = s.active_doc()->doc;
  const std::uint64_t revision = s.active_doc()->revision;
  // The last argument asks for the work to be started as a job, so the call returns while the
  // plug-in is still looping.
  const auto started = s.dispatch("plugin.run", parse(R"({"id":"spin"})"), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  // Checked first because `std::get` throws when the variant holds a finished result.
  ASSERT_TRUE(std::holds_alternative<Job>(*started));
  const JobId job = std::get<Job>(*started).id;
  // Gives the workers time to enter the loop, so that the cancel meets running instances and not a
  // job that has yet to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(s.cancel_job(job));
  (void)s.poll_jobs();
  // The same pointer as before: the cancelled job has put no document in place, even after its
  // results were polled.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->revision, revision);
  // The bands stop at their next fuel slice; the bound only keeps a failure from hanging.
  const auto start = std::chrono::steady_clock::now();
  // Cancelling does not wait for the workers, so the test polls the process-wide count of plug-in
  // memory. The count must come down to zero while "spin" is still installed: it is the instances
  // that hold memory, not the registered module.
  while (corvanthel_plugins::detail::memory_in_use() != 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(corvanthel_plugins::detail::memory_in_use(), 0u);
  // Written to the test report for information; no limit is set on it.
  RecordProperty("stoppedMs", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()));
}

// On a smart object the run does not alter pixels for good but is kept as an entry that can be
// applied again. What is kept must therefore not depend on defaults looked up later.
TEST(PluginCmds, RunOnASmartObjectAddsASmartFilterWithTheResolvedParameters) {
  Installed installed{{"white"}};
  Session s = session_with_document();
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_white")))));
  run(s, "layer.smartObjects.convertToSmartObject", "{}");
  // Asked for after the conversion, so that it is the id of the smart object.
  const auto layer = *s.active_doc()->active_layer();
  const std::size_t steps = s.active_doc()->history.past().size();
  run(s, "plugin.run", R"({"id":"white","radius":7,"__preview":true,"target":"rgb"})");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  // `std::get` throws if the layer is anything but a smart object, which fails the test.
  const auto& smart = std::get<LayerContent::Smart>(current(s).layer(layer)->content.kind);
  ASSERT_EQ(smart.smart_filters.size(), 1u);
  const corvanthel_doc::SmartFilter& f = smart.smart_filters[0];
  EXPECT_EQ(f.command, "plugin.run");
  // The radius given as 7 is stored as a number with a fraction, and the other three are filled in
  // from the manifest: soft true, steps 3, and for "mode", whose default is null, the first option
  // "fast". "__preview" and "target" are not kept.
  EXPECT_EQ(json::write_compact(f.params),
            R"({"id":"white","params":{"mode":"fast","radius":7.0,"soft":true,"steps":3}})");
  EXPECT_TRUE(f.visible);
  EXPECT_EQ(f.opacity, 1.0f);
}

// A 12 × 8 RGB document whose top layer holds a block of two colours at (3, 2)-(9, 6), so that
// a blur has edges to soften.
Document two_colour_document() {
  // The canvas is larger than the block on each side, which leaves room for the blur to spread
  // into empty pixels.
  Document d("Doc", 12, 8, ColorMode::Rgb, SampleType::U8);
  Layer layer = pixel_layer("P", {3, 2, 9, 6}, {0.8f, 0.2f, 0.6f, 1});
  const float other[] = {0.1f, 0.7f, 0.35f, 1};
  // Overwrites columns 6 to 8, so the first colour remains in columns 3 to 5.
  layer.content.as_raster()->fill_rect({6, 2, 9, 6}, other);
  d.layers.push_back(std::move(layer));
  return d;
}

// Sets the command and its parameters; the other members keep their defaults.
corvanthel_doc::SmartFilter kept(std::string command, std::string_view params) {
  corvanthel_doc::SmartFilter f;
  f.command = std::move(command);
  f.params = parse(params);
  return f;
}

// A smart object with Gaussian Blur, Levels, Shadows/Highlights and a plug-in as smart filters
// shows its source run through the same four commands in turn on a pixel layer.
TEST(SmartFilterApplication, AChainEqualsItsSourceFilteredInTurn) {
  Installed installed{{"invert"}};
  Session direct;
  run(direct, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_invert")))));
  const struct {
    std::string_view id, params;
  } chain[] = {
      {"filter.blur.gaussianBlur", R"({"radius":1.5})"},
      {"image.adjustments.levels", R"({"inBlack":30,"inWhite":220,"gamma":1.4,"outBlack":10})"},
      {"image.adjustments.shadowsHighlights", R"({"shadowAmount":60,"highlightAmount":20,"shadowRadius":3})"},
      {"plugin.run", R"({"id":"invert"})"},
  };
  direct.add_document(two_colour_document(), std::nullopt);
  for (const auto& step : chain) run(direct, step.id, step.params);
  const Rect canvas{0, 0, 12, 8};
  // One entry per canvas pixel, row by row, so the pixel (x, y) is at y * 12 + x.
  const auto want = layer_menu_cmds::read_rgba(*current(direct).layers.back().content.as_raster(), canvas);

  Document d = two_colour_document();
  auto smart = smart_cmds::layer_to_smart(d, d.layers.back());
  ASSERT_TRUE(smart) << error_text(smart);
  // Refers into the layer still held by `smart`, so the filters have to be added before it is
  // moved into the document.
  auto& content = std::get<LayerContent::Smart>(smart->content.kind);
  for (const auto& step : chain) {
    // Kept as the commands keep them: the plug-in with its resolved parameters.
    const bool plugin = step.id == "plugin.run";
    content.smart_filters.push_back(kept(std::string(step.id), plugin ? R"({"id":"invert","params":{}})" : step.params));
  }
  // Taken before the move below, which leaves the layer in `smart` in an unspecified state.
  const auto id = smart->id;
  d.layers.mut_back() = std::move(*smart);
  auto refreshed = smart_cmds::refresh(d, id);
  // Two conditions: the refresh must not fail, and it must report true.
  ASSERT_TRUE(refreshed && *refreshed) << error_text(refreshed);
  const auto& cache = std::get<LayerContent::Smart>(d.layer(id)->content.kind).cache;
  ASSERT_TRUE(cache.has_value());
  const auto got = layer_menu_cmds::read_rgba(*cache, canvas);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c)
      EXPECT_NEAR(got[i][c], want[i][c], 1.01f / 255) << "pixel " << i << " channel " << c;
  // The chain did change the block: the right half is inverted, the blur reaches past it.
  EXPECT_GT(want[4 * 12 + 7][0], 0.5f);
  EXPECT_GT(want[4 * 12 + 2][3], 0.0f);
}

// The rules of applying one kept command to a surface: what each gives, and the refusals that
// give nothing so that the caller keeps its pixels.
TEST(SmartFilterApplication, RulesAndRefusals) {
  Installed installed{{"invert", "trap"}};
  Session s;
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_invert")))));
  run(s, "plugin.install", json::write_compact(install_params(encode(module_bytes("plugin_trap")))));
  const Document d = two_colour_document();
  // Refers into `d`, which is const and lives to the end of the test, so each case starts from the
  // same pixels.
  const Surface& source = *d.layers.back().content.as_raster();
  const Rect canvas{0, 0, 12, 8};
  const struct {
    std::string_view id, params;
    // False means no surface is returned. The "trap" row is refused while running, the other
    // plug-in refusals before a module is found.
    bool applies;
  } cases[] = {
      {"image.adjustments.levels", R"({"inBlack":"dark"})", false},
      {"image.adjustments.levels", R"({"inBlack":40})", true},
      {"image.adjustments.invert", "{}", true},
      // Read by its own reader: the adjustment form knows no such kind.
      {"image.adjustments.shadowsHighlights", "{}", true},
      {"image.adjustments.hdrToning", "{}", false},
      {"image.adjustments.nothing", "{}", false},
      {"filter.no.such", "{}", false},
      {"plugin.run", R"({"id":"not-installed"})", false},
      {"plugin.run", R"({"id":7})", false},
      {"plugin.run", "null", false},
      {"plugin.run", R"({"id":"trap"})", false},
      {"plugin.run", R"({"id":"invert"})", true},
      {"filter.stylize.solarize", "{}", true},
  };
  for (const auto& c : cases) {
    // Called without a session: the plug-in is found through the shared registry.
    const auto out = filters::apply_filter_to_surface(c.id, parse(c.params), source, canvas, nullptr, canvas);
    EXPECT_EQ(out.has_value(), c.applies) << c.id << " " << c.params;
  }
  // The plug-in's colours are inverted and its alpha kept; the source is left alone.
  const auto inverted = filters::apply_filter_to_surface("plugin.run", parse(R"({"id":"invert"})"), source,
                                                         canvas, nullptr, canvas);
  ASSERT_TRUE(inverted.has_value());
  // A rectangle of one pixel, the top left corner of the block, where the source holds 0.8, 0.2,
  // 0.6. The inverse is 0.2, 0.8, 0.4.
  const auto px = layer_menu_cmds::read_rgba(*inverted, {3, 2, 4, 3})[0];
  EXPECT_NEAR(px[0], 0.2f, 1.0f / 255);
  EXPECT_NEAR(px[1], 0.8f, 1.0f / 255);
  EXPECT_NEAR(px[2], 0.4f, 1.0f / 255);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_NEAR(layer_menu_cmds::read_rgba(source, {3, 2, 4, 3})[0][0], 0.8f, 1.0f / 255);
  // A Color Lookup kept with a document reads its table from "data", never a file it names.
  const std::string cube = "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
  const fs::path cube_path = fs::temp_directory_path() / ("smart-lookup-" + std::to_string(::getpid()) + ".cube");
  std::ofstream(cube_path) << cube;
  json::Value by_file(json::Object{{"file", json::Value(cube_path.string())}});
  json::Value by_data(json::Object{{"data", json::Value(cube)}});
  const auto from_file = filters::apply_filter_to_surface("image.adjustments.colorLookup", by_file, source, canvas,
                                                          nullptr, canvas);
  const auto from_data = filters::apply_filter_to_surface("image.adjustments.colorLookup", by_data, source, canvas,
                                                          nullptr, canvas);
  // Removed before the asserts, so the file does not stay behind when one of them fails.
  fs::remove(cube_path);
  ASSERT_TRUE(from_file.has_value());
  ASSERT_TRUE(from_data.has_value());
  // A kept entry that only names a file still gives a surface, but with the pixels unchanged,
  // although the file existed and was readable at the time.
  EXPECT_EQ(layer_menu_cmds::read_rgba(*from_file, canvas), layer_menu_cmds::read_rgba(source, canvas));
  // The table from "data" turns the red of 0.8 into 0.2.
  EXPECT_NEAR(layer_menu_cmds::read_rgba(*from_data, {3, 2, 4, 3})[0][0], 0.2f, 2.0f / 255);
  // An empty surface stays empty.
  const Surface empty(kRgba8);
  const auto levelled = filters::apply_filter_to_surface("image.adjustments.levels", parse("{}"), empty,
                                                         canvas, nullptr, canvas);
  // An empty result is a success and distinct from a refusal, which would give no surface.
  ASSERT_TRUE(levelled.has_value());
  EXPECT_TRUE(levelled->content_bounds().is_empty());
}

}  // namespace plugin_cmds_test
}  // namespace corvanthel_engine
