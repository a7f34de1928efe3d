/*
 * Runs the shell's ways of opening and saving documents against services made of lambdas:
 * automation calls, menu commands, panels, drops and background jobs. Harnesses built on
 * workspace_services read files from a map and export a document's name as its bytes, while those
 * built on save_services record the export settings and the bytes written. Each test drives the
 * app through such a harness and then checks the engine's documents, the notices, the status and
 * those records. Background tests read real files from a temporary folder and run frames until the
 * list of openings is empty, because job results arrive during frames.
 */
#include "shell/file_open.hpp"
#include "corvanthel_ui/preset_files_ui.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app_fixture.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/panels.hpp"
#include "shell/doc_tabs.hpp"
#include "widget_fixture.hpp"

namespace file_open_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::error;
using app_fixture::Harness;
using app_fixture::ok;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using Bytes = std::vector<std::uint8_t>;

TEST(FileNames, DisplayNameAndExtension) {
  struct Row {
    std::string_view path, display, ext;
  };
  // The extension is what follows the last dot, in lower case, so "photo.tar.gz" gives "gz". A
  // leading dot, as in ".profile", or a dot at the end, as in "a.", starts no extension. A path
  // whose last part is no file name ("/x/..", "/x/y/") is displayed whole, and a byte that is not
  // UTF-8 is displayed as U+FFFD.
  const Row rows[] = {
      {"/home/a/photo.JPG", "photo.JPG", "jpg"},
      {"photo.tar.gz", "photo.tar.gz", "gz"},
      {"/x/.profile", ".profile", ""},
      {"/x/..", "/x/..", ""},
      {"/x/.", "/x/.", ""},
      {"/x/y/", "/x/y/", ""},
      {"noext", "noext", ""},
      {"dir.d/file", "file", ""},
      {"a.", "a.", ""},
      {"/t/Brushes.ABR", "Brushes.ABR", "abr"},
      {"/t/bad\xff.png", "bad\xef\xbf\xbd.png", "png"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(file_open::display_name(row.path), row.display) << row.path;
    EXPECT_EQ(file_open::extension(row.path), row.ext) << row.path;
  }
  // is_preset_ext compares exactly: "ABR" is refused. A caller has to pass the lower-case result
  // of extension(), not the raw end of a path.
  for (std::string_view ext : {"abr", "grd", "asl"})
    EXPECT_TRUE(preset_files_ui::is_preset_ext(ext));
  for (std::string_view ext : {"pat", "psd", "", "ABR"})
    EXPECT_FALSE(preset_files_ui::is_preset_ext(ext));
  // Here the case does not matter, since "/b/c.PSB" counts, but the last extension decides:
  // "a.zorvik.png" is a PNG, and "psd" without a dot is just a name.
  for (std::string_view path : {"a.psd", "/b/c.PSB", "d.zorvik"})
    EXPECT_TRUE(file_open::saves_in_place(path));
  for (std::string_view path : {"a.png", "a.tif", "psd", "a.zorvik.png"})
    EXPECT_FALSE(file_open::saves_in_place(path));
}

// Services over an in-memory workspace: files by path, an importer that makes a small document
// named after the file (failing for "broken" names and warning for "lossy" ones), and an exporter
// that writes the document name as the file's bytes.
struct Workspace {
  // Keyed by the exact path text, with nothing normalised: "rel.png" and "/w/rel.png" would be two
  // files.
  std::map<std::string, Bytes> files;
  // Holds one entry for each importer call made while engine is set: whether script events were
  // enabled at that moment.
  std::vector<bool> events_during_import;
  // Not owned. It stays null when the services go to a plain Harness, and the importer then
  // records nothing.
  corvanthel_engine::Session* engine = nullptr;
};

// The lambdas share ownership of the workspace, so a test can drop its own pointer or go on adding
// files after the harness is built. Services not replaced here come from test_services, which also
// gets the record of written files.
Services workspace_services(std::shared_ptr<Workspace> ws,
                            std::shared_ptr<app_fixture::Written> written) {
  Services s = app_fixture::test_services(written);
  s.read_authority = [ws](std::string_view path)
      -> corvanthel_base::Expected<std::pair<std::string, Bytes>, corvanthel_ui::UiError> {
    // Tested before the lookup, so a path under "/outside" is refused with its own message whether
    // or not the map holds it.
    if (path.starts_with("/outside"))
      return std::unexpected(corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Refused,
                                                    "path outside the workspace"});
    const auto it = ws->files.find(std::string(path));
    if (it == ws->files.end())
      return std::unexpected(corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Refused,
                                                    std::string(path) + ": no such file"});
    return std::pair(std::string(path), it->second);
  };
  // The bytes are ignored and the name alone decides the outcome. A test can therefore store one
  // arbitrary byte for a file that opens, and has to put "broken" or "lossy" in the name to get
  // the other results.
  s.importer = [ws](std::string_view name, std::span<const std::uint8_t>)
      -> corvanthel_base::Expected<ImportedDocument, corvanthel_ui::UiError> {
    // Recorded before the name is looked at, so an import that fails leaves an entry too.
    if (ws->engine) ws->events_during_import.push_back(ws->engine->prefs.script_events.enabled);
    if (name.find("broken") != std::string_view::npos)
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "not an image"});
    ImportedDocument out{
        corvanthel_doc::Document::with_background(
            std::string(name), 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
        {}};
    if (name.find("lossy") != std::string_view::npos)
      out.notices = {"Layer effects were dropped.", "Guides were dropped."};
    return out;
  };
  s.exporter = [](const corvanthel_doc::Document& doc, std::string_view path,
                  const ExportSettings& settings)
      -> corvanthel_base::Expected<ExportedFile, corvanthel_ui::UiError> {
    // These checks run inside each export made through these services. They pin what an automation
    // save passes: layers and web_flag on, no selection and no JPEG quality. A test that saves a
    // document with a JPEG quality hint this way would fail here, not at its own call.
    EXPECT_TRUE(settings.layers);
    EXPECT_TRUE(settings.web_flag);
    EXPECT_TRUE(settings.selection.empty());
    EXPECT_FALSE(settings.jpeg_quality);
    if (path.ends_with(".xyz"))
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "unsupported format `xyz`"});
    // The name as contents lets the size of a written file tell which name the document had when
    // it was exported: 7 bytes for "pic.png", 8 for "copy.jpg".
    ExportedFile out{Bytes(doc.name.begin(), doc.name.end()), {}};
    if (path.ends_with(".jpg")) out.notices = {"Layers were flattened."};
    return out;
  };
  return s;
}

// A harness that keeps hold of its workspace, so tests can add files to ws after construction.
struct FileHarness : Harness {
  std::shared_ptr<Workspace> ws;
  // The base is built first and copies the pointer w; only then is w moved into ws. The base
  // therefore never sees an emptied pointer.
  FileHarness(std::shared_ptr<Workspace> w, std::shared_ptr<app_fixture::Written> written)
      : Harness(workspace_services(w, written), written), ws(std::move(w)) {
    // Has to wait for the constructor body, since the engine belongs to the app that the base
    // class builds. The pointer is good only as long as this harness lives.
    ws->engine = &app.engine;
  }
  FileHarness()
      : FileHarness(std::make_shared<Workspace>(), std::make_shared<app_fixture::Written>()) {}
};

// With no texts the result is an empty array, not null. Replies carry "warnings" even when there
// are none, so the expected values need the empty array.
json::Value warnings(std::initializer_list<const char*> texts) {
  json::Array out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

TEST(AppOpen, OpensAsTheActiveDocumentAndRecordsTheOrigin) {
  FileHarness h;
  h.ws->files["/w/one.png"] = {1, 2, 3};
  h.ws->files["/w/sub/lossy.png"] = {4};
  // Switched on beforehand, so that the recorded false values and the true at the end show a
  // switch off and back, not a setting that was off all along.
  h.app.engine.prefs.script_events.enabled = true;
  EXPECT_EQ(
      h.call("app.open", parse(R"({"path": "/w/one.png"})")),
      ok(json::Object{{"name", "one.png"}, {"path", "/w/one.png"}, {"warnings", warnings({})}}));
  EXPECT_EQ(h.call("app.open", parse(R"({"path": "/w/sub/lossy.png"})")),
            ok(json::Object{
                {"name", "lossy.png"},
                {"path", "/w/sub/lossy.png"},
                {"warnings", warnings({"Layer effects were dropped.", "Guides were dropped."})}}));
  ASSERT_EQ(h.app.engine.documents.size(), 2u);
  // Indexes count from 0: the second file opened is document 1 and becomes active, while the
  // recent list puts the newest path first.
  EXPECT_EQ(h.app.engine.active, std::optional<std::size_t>(1));
  EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>("/w/one.png"));
  EXPECT_EQ(h.app.engine.documents[1].path, std::optional<std::string>("/w/sub/lossy.png"));
  EXPECT_EQ(h.app.engine.documents[1].doc->name, "lossy.png");
  EXPECT_EQ(h.app.ui_state.views.size(), 2u);
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{"/w/sub/lossy.png", "/w/one.png"}));
  // The warnings are posted as one notice; script events were off during each import only.
  ASSERT_EQ(h.app.ui_state.notices.size(), 1u);
  // "one.png" gave no warnings and posted nothing, so the single notice belongs to the second
  // file.
  EXPECT_EQ(h.app.ui_state.notices[0].title, "Opened lossy.png with 2 warnings");
  EXPECT_EQ(h.ws->events_during_import, (std::vector<bool>{false, false}));
  EXPECT_TRUE(h.app.engine.prefs.script_events.enabled);
}

// One document is open before the failures. A count that stays at 1, with no path and an empty
// recent list, shows that a refused file neither adds a document nor takes over the one that is
// there. The state is checked after each row, so the row that breaks it is the one reported.
TEST(AppOpen, FailuresOpenNothing) {
  struct Row {
    std::string params;
    std::string error;
  };
  // A path of the wrong type, such as 7, is answered like a missing one. The later rows fail one
  // step further on each time: at the authority, at the lookup, then in the importer.
  const Row rows[] = {
      {R"({})", "missing `path`"},
      {R"({"path": 7})", "missing `path`"},
      {R"({"path": "/outside/a.png"})", "path outside the workspace"},
      {R"({"path": "/w/gone.png"})", "/w/gone.png: no such file"},
      {R"({"path": "/w/broken.png"})", "not an image"},
      // A preset library goes to its import command, which refuses these bytes.
      {R"({"path": "/w/Stock.GRD"})",
       "invalid parameters for `gradient.presets.importGrd`: not a readable Duruzuvaz gradient "
       "file: unexpected end of data at offset 0 (needed 4 more bytes)"},
  };
  FileHarness h;
  h.ws->files["/w/broken.png"] = {0};
  h.ws->files["/w/Stock.GRD"] = {0};
  h.add_document("kept");
  for (const Row& row : rows) {
    EXPECT_EQ(h.call("app.open", parse(row.params)), error(row.error)) << row.params;
    EXPECT_EQ(h.app.engine.documents.size(), 1u);
    EXPECT_EQ(h.app.engine.documents[0].path, std::nullopt);
    EXPECT_TRUE(h.app.ui_state.recent.empty());
  }
  // Without the authorities or an importer.
  Harness bare;
  EXPECT_EQ(bare.call("app.open", parse(R"({"path": "a.png"})")),
            error("automation read authority is not configured"));
  auto ws = std::make_shared<Workspace>();
  ws->files["a.png"] = {1};
  auto services = workspace_services(ws, std::make_shared<app_fixture::Written>());
  // Assigning nullptr empties the service. The file does exist in the workspace, so the reading
  // succeeds and the refusal can only be about the importer.
  services.importer = nullptr;
  Harness no_importer(services);
  EXPECT_EQ(no_importer.call("app.open", parse(R"({"path": "a.png"})")),
            error("no importer configured"));
}

// Gives the whole reply when there is no name in it, so a failed opening shows its error text in
// the comparison instead of ending in a null pointer.
json::Value name_of(const json::Value& reply) {
  const json::Value* result = reply.find("result");
  return result && result->find("name") ? *result->find("name") : reply;
}

TEST(AppOpen, TemplatesOpenUntitledWithoutAPath) {
  FileHarness h;
  h.ws->files["/w/card.psdt"] = {1};
  h.add_document("Untitled-1");
  // The new name takes the first free number: "Untitled-1" is open, so the first opening gets 2
  // and the next gets 3, although both come from the same file.
  EXPECT_EQ(name_of(h.call("app.open", parse(R"({"path": "/w/card.psdt"})"))),
            json::Value("Untitled-2"));
  EXPECT_EQ(name_of(h.call("app.open", parse(R"({"path": "/w/card.psdt"})"))),
            json::Value("Untitled-3"));
  ASSERT_EQ(h.app.engine.documents.size(), 3u);
  // With no path recorded, a later save cannot write back over the template by itself.
  for (const auto& doc : h.app.engine.documents) EXPECT_EQ(doc.path, std::nullopt);
  EXPECT_EQ(h.app.engine.documents[2].doc->name, "Untitled-3");
  // Two openings of one path leave one entry. The list holds the template's path, though the
  // documents have none.
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{"/w/card.psdt"}));
}

// Encodes a 32 by 32 RGB picture made in memory. A failure is reported at the EXPECT lines; a
// failed encode also returns empty bytes, so the caller runs on and may report more failures that
// follow from the first.
Bytes encoded(corvanthel_codecs::Format format, const corvanthel_codecs::EncodeOptions& options) {
  std::vector<std::uint8_t> rgb(32 * 32 * 3);
  // Gives a fixed, varied pattern of values from 0 to 250: byte 6 is 222, and byte 7 is 259 % 251
  // = 8. The same bytes come out on each run.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 37) % 251);
  auto image = corvanthel_codecs::Image::from_raw(32, 32, corvanthel_codecs::ChannelLayout::Rgb,
                                                  corvanthel_codecs::SampleType::U8, rgb);
  EXPECT_TRUE(image);
  auto bytes = corvanthel_codecs::encode(*image, format, options);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

TEST(AppOpen, RecordsJpegQualityAndLossyWebpForTheNextSave) {
  FileHarness h;
  corvanthel_codecs::EncodeOptions q60;
  q60.jpeg_quality = 60;
  corvanthel_codecs::EncodeOptions lossy;
  lossy.webp_lossless = false;
  // These files need real encoded contents, because the hints are read from the bytes and not from
  // the document the importer makes. "d.png" holds a single byte and still opens, just without
  // hints.
  h.ws->files["/w/a.jpeg"] = encoded(corvanthel_codecs::Format::Jpeg, q60);
  h.ws->files["/w/b.webp"] = encoded(corvanthel_codecs::Format::WebP, lossy);
  h.ws->files["/w/c.webp"] = encoded(corvanthel_codecs::Format::WebP, {});
  h.ws->files["/w/d.png"] = {1};
  for (const char* path : {"/w/a.jpeg", "/w/b.webp", "/w/c.webp", "/w/d.png"})
    EXPECT_EQ(*h.call("app.open", json::Object{{"path", path}}).find("ok"), json::Value(true));
  ASSERT_EQ(h.app.engine.documents.size(), 4u);
  // Hints are keyed by the document's id, not by its place in the list. The at() call throws for
  // an unknown id, so the test also requires an entry for the PNG that has nothing to remember.
  const auto hints = [&](std::size_t i) {
    return h.app.save_hints.at(h.app.engine.documents[i].doc->id.value);
  };
  ASSERT_TRUE(hints(0).jpeg_quality);
  // A JPEG file does not store its quality as a number. It has to be estimated from the
  // quantisation tables, hence the tolerance of 2.
  EXPECT_NEAR(*hints(0).jpeg_quality, 60, 2);
  EXPECT_FALSE(hints(0).webp_lossy);
  EXPECT_TRUE(hints(1).webp_lossy);
  // For a lossy WebP no quality is recovered, only the fact that it is lossy, and a later save
  // uses this default. SettingsFollowTheFileTheDocumentCameFrom shows it arriving as webp_quality
  // 75.
  EXPECT_EQ(hints(1).default_quality, 75);
  EXPECT_FALSE(hints(1).jpeg_quality);
  EXPECT_FALSE(hints(2).webp_lossy);
  EXPECT_FALSE(hints(3).jpeg_quality);
  EXPECT_FALSE(hints(3).webp_lossy);
}

TEST(AppSave, WritesThroughTheAuthorityAndMarksTheDocumentClean) {
  FileHarness h;
  // Asked before anything is open, so the missing document is reported even though the path is
  // valid.
  EXPECT_EQ(h.call("app.save", parse(R"({"path": "/w/a.png"})")), error("no document"));
  h.ws->files["/w/pic.png"] = {1};
  (void)h.call("app.open", parse(R"({"path": "/w/pic.png"})"));
  auto& doc = h.app.engine.documents[0];
  (void)h.call("engine.execute", parse(R"({"command": "layer.new.layer"})"));
  // The added layer is what makes the document dirty. Without it the checks below, dirty after a
  // failure and clean after a save, would show nothing.
  ASSERT_TRUE(doc.dirty());
  // Without a path only the document's own layered file is written back.
  const std::string in_place =
      "pass `path`: a save without one writes back only to the document's own PSD, PSB or "
      ".zorvik file";
  struct Row {
    std::string params, error;
  };
  // The document came from "/w/pic.png", which saves_in_place refuses, so the first two rows have
  // no file to fall back on. The third fails in the exporter and the fourth in the write
  // authority, after the export.
  const Row failures[] = {
      {R"({})", in_place},
      {R"({"path": 3})", in_place},
      {R"({"path": "/w/out.xyz"})", "unsupported format `xyz`"},
      {R"({"path": "/forbidden/out.png"})", "path outside the workspace"},
  };
  for (const Row& row : failures) {
    EXPECT_EQ(h.call("app.save", parse(row.params)), error(row.error)) << row.params;
    EXPECT_TRUE(doc.dirty());
    EXPECT_EQ(doc.path, std::optional<std::string>("/w/pic.png"));
  }
  EXPECT_TRUE(h.written->files.empty());

  EXPECT_EQ(h.call("app.save", parse(R"({"path": "/w/copy.jpg"})")),
            ok(json::Object{{"path", "/w/copy.jpg"},
                            {"warnings", warnings({"Layers were flattened."})}}));
  // A save through "app.save" clears the dirty mark even for a flattened JPEG. save_as to a PNG
  // leaves the same kind of document dirty, as FailuresLeaveTheDocumentAsItWas expects.
  EXPECT_FALSE(doc.dirty());
  EXPECT_EQ(doc.path, std::optional<std::string>("/w/copy.jpg"));
  EXPECT_EQ(h.app.ui_state.notices.back().title, "Saved copy.jpg with 1 warning");

  (void)h.call("app.save", parse(R"({"path": "/w/keep.zorvik"})"));
  (void)h.call("engine.execute", parse(R"({"command": "layer.new.layer"})"));
  // This works without a path only because the save before it moved the document to
  // "/w/keep.zorvik", a layered file. The new layer makes the document dirty again first.
  EXPECT_EQ(h.call("app.save", parse(R"({})")),
            ok(json::Object{{"path", "/w/keep.zorvik"}, {"warnings", warnings({})}}));
  EXPECT_FALSE(doc.dirty());
  EXPECT_EQ(h.app.ui_state.status, "Saved /w/keep.zorvik");
  EXPECT_FALSE(h.app.ui_state.status_error);
  // The exporter writes the document's name, which each save changes to its file's.
  using Files = std::vector<std::pair<std::string, std::size_t>>;
  // Each size is the length of the name before that save: "pic.png" has 7 letters, "copy.jpg" 8
  // and "keep.zorvik" 11. The first two saves thus wrote the old name and took the new one
  // afterwards.
  EXPECT_EQ(h.written->files,
            (Files{{"/w/copy.jpg", 7}, {"/w/keep.zorvik", 8}, {"/w/keep.zorvik", 11}}));
  EXPECT_EQ(doc.doc->name, "keep.zorvik");
}

// The menu's own file ids, chosen by an automation client, read and write through the
// workspace's authorities as "app.open" and "app.save" do: a relative path is the workspace's,
// never the working folder's, and nothing goes through the ordinary write service.
TEST(AppOpen, MenuFileIdsOfAutomationGoThroughTheWorkspace) {
  FileHarness h;
  std::vector<std::string> ordinary;
  // Replaces the ordinary write service with one that only notes the path and reports success. A
  // save that took the wrong road would pass unnoticed by its reply and be caught by the list at
  // the end.
  h.app.services.write_file = [&](std::string_view path, const std::vector<std::uint8_t>&)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    ordinary.emplace_back(path);
    return {};
  };
  h.ws->files["rel.png"] = {1};
  h.ws->files["keep.zorvik"] = {2};
  struct Step {
    std::string method, request;
    json::Value reply;
  };
  // The steps share one harness and depend on their order. The saves act on "rel.png" until
  // "keep.zorvik" is opened, and the last save needs that opening, since it has no path of its
  // own. "ui.menu.invoke" and "engine.execute" alternate to show that both take the same road.
  const Step steps[] = {
      {"ui.menu.invoke", R"({"command": "file.open", "params": {"path": "rel.png"}})",
       ok(json::Object{{"warnings", warnings({})}})},
      {"engine.execute", R"({"command": "file.open", "params": {"path": "/outside/x.png"}})",
       error("path outside the workspace")},
      {"ui.menu.invoke", R"({"command": "file.saveAs", "params": {"path": "menu.png"}})",
       ok(json::Object{{"path", "menu.png"}, {"warnings", warnings({})}})},
      {"engine.execute", R"({"command": "file.save", "params": {"path": "sub/again.png"}})",
       ok(json::Object{{"path", "sub/again.png"}, {"warnings", warnings({})}})},
      {"ui.menu.invoke", R"({"command": "file.save", "params": {"path": "/forbidden/x.png"}})",
       error("path outside the workspace")},
      // Without a path the document's own layered file is written back, through the workspace.
      {"ui.menu.invoke", R"({"command": "file.open", "params": {"path": "keep.zorvik"}})",
       ok(json::Object{{"warnings", warnings({})}})},
      {"ui.menu.invoke", R"({"command": "file.save"})",
       ok(json::Object{{"path", "keep.zorvik"}, {"warnings", warnings({})}})},
  };
  for (const Step& step : steps)
    EXPECT_EQ(h.call(step.method, parse(step.request)), step.reply) << step.request;
  // "rel.png" and "keep.zorvik" are open; the refused "/outside/x.png" added nothing.
  ASSERT_EQ(h.app.engine.documents.size(), 2u);
  // Each save names the document after its file; the exporter writes the name it had.
  EXPECT_EQ(h.app.engine.documents[0].doc->name, "again.png");
  using Files = std::vector<std::pair<std::string, std::size_t>>;
  // By the names held before each save: "rel.png" is 7 letters, "menu.png" 8 and "keep.zorvik" 11.
  // The save under "/forbidden" left no entry.
  EXPECT_EQ(h.written->files,
            (Files{{"menu.png", 7}, {"sub/again.png", 8}, {"keep.zorvik", 11}}));
  EXPECT_EQ(ordinary, std::vector<std::string>{});
}

TEST(AppSave, NeedsAnExporterAndTheWriteAuthority) {
  auto ws = std::make_shared<Workspace>();
  auto services = workspace_services(ws, std::make_shared<app_fixture::Written>());
  services.exporter = nullptr;
  Harness no_exporter(services);
  no_exporter.add_document("a");
  EXPECT_EQ(no_exporter.call("app.save", parse(R"({"path": "a.png"})")),
            error("no exporter configured"));
  // Built anew because the exporter was removed from the first set. Only the write authority may
  // be absent here, or the reply would be about the exporter.
  services = workspace_services(ws, std::make_shared<app_fixture::Written>());
  services.write_authority = nullptr;
  Harness no_writer(services);
  no_writer.add_document("a");
  EXPECT_EQ(no_writer.call("app.save", parse(R"({"path": "a.png"})")),
            error("automation write authority is not configured"));
  // The export had already succeeded when the write was refused, and the document still did not
  // take the path.
  EXPECT_EQ(no_writer.app.engine.documents[0].path, std::nullopt);
}

}  // namespace

namespace {

// PNG files written by the codecs into a folder of their own.
struct PngFolder {
  std::filesystem::path dir;
  PngFolder() {
    // The process id and the test's name keep apart tests that run at the same time. The name
    // comes from the running test, so a PngFolder can only be made inside one; elsewhere
    // current_test_info() is null.
    dir = std::filesystem::temp_directory_path() /
          ("file_open_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~PngFolder() { std::filesystem::remove_all(dir); }
  // The contents are a PNG whatever the name says. PresetFiles relies on this: its "Stock.GRD"
  // holds PNG bytes, which the gradient import has to refuse.
  std::string write(const std::string& name) {
    const auto path = dir / name;
    const Bytes png = encoded(corvanthel_codecs::Format::Png, {});
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // on disk before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return path.string();
  }
};

// The names in the order of the documents, which is how the drop tests see where each file was
// placed.
std::vector<std::string> names_of(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& d : h.app.engine.documents) out.push_back(d.doc->name);
  return out;
}

// A tab strip of two 100-point tabs at the top of the window, as the document area reports it.
void two_tabs(Harness& h) {
  // The zone is 400 points wide but the tabs fill only the first 200. The empty rest still takes
  // drops, which go after the last tab.
  h.app.tab_drop_zone.emplace(uik::Rect{{0, 0}, {400, 24}},
                              std::vector<uik::Rect>{{{0, 0}, {100, 24}}, {{100, 0}, {200, 24}}});
}

TEST(Drops, TargetByWhereThePointerIs) {
  FileHarness h;
  two_tabs(h);
  h.app.canvas_rect = uik::Rect{{0, 24}, {400, 300}};
  using K = DropTarget::Kind;
  struct Row {
    std::optional<uik::Vec2> pos;
    DropTarget want;
  };
  // A tab's centre decides the side. At x = 50, the centre of the first tab, the place is still 0;
  // at 50.5 it is 1; past the second centre at 150 it is 2. The edges belong to the strip, so
  // (400, 24) counts. With no position, or over the canvas while no document is open, the drop is
  // elsewhere.
  const Row without_document[] = {
      {std::nullopt, {K::Elsewhere, 0}},        {uik::Vec2{10, 12}, {K::Tabs, 0}},
      {uik::Vec2{50, 12}, {K::Tabs, 0}},        {uik::Vec2{50.5f, 12}, {K::Tabs, 1}},
      {uik::Vec2{399, 0}, {K::Tabs, 2}},        {uik::Vec2{400, 24}, {K::Tabs, 2}},
      {uik::Vec2{200, 100}, {K::Elsewhere, 0}},
  };
  for (const Row& row : without_document)
    EXPECT_EQ(h.app.drop_target(h.backend.ctx(), row.pos), row.want)
        << (row.pos ? row.pos->x : -1) << "," << (row.pos ? row.pos->y : -1);
  h.add_document("a");
  h.app.canvas_rect = uik::Rect{{0, 24}, {400, 300}};
  // With the strip gone and a document open, only the canvas can take the drop. Its edges count
  // too: (400, 300) is inside and (401, 300) is not.
  h.app.tab_drop_zone.reset();
  EXPECT_EQ(h.app.drop_target(h.backend.ctx(), uik::Vec2{200, 100}), (DropTarget{K::Canvas, 0}));
  EXPECT_EQ(h.app.drop_target(h.backend.ctx(), uik::Vec2{400, 300}), (DropTarget{K::Canvas, 0}));
  EXPECT_EQ(h.app.drop_target(h.backend.ctx(), uik::Vec2{401, 300}), (DropTarget{K::Elsewhere, 0}));
}

TEST(Drops, TwoFilesBetweenTheFirstAndSecondTabBecomeDocumentsOneAndTwo) {
  FileHarness h;
  h.add_document("a");
  h.add_document("b");
  two_tabs(h);
  // x = 120 lies between the centres 50 and 150, so the first file goes to place 1 and the next to
  // 2, which moves "b" from 1 to 3. Both files come as bytes without a path.
  h.app.open_dropped(
      h.backend.ctx(),
      {DroppedFile{std::nullopt, "c.png", Bytes{1}}, DroppedFile{std::nullopt, "d.png", Bytes{2}}},
      uik::Vec2{120, 12});
  EXPECT_EQ(names_of(h), (std::vector<std::string>{"a", "c.png", "d.png", "b"}));
}

TEST(Drops, InTheBackgroundTooAndPlaceholdersInStartOrder) {
  PngFolder folder;
  Harness h;
  h.add_document("a");
  h.add_document("b");
  h.app.background_jobs = true;
  two_tabs(h);
  h.app.open_dropped(h.backend.ctx(),
                     {DroppedFile{folder.write("c.png"), "c.png", std::nullopt},
                      DroppedFile{folder.write("d.png"), "d.png", std::nullopt}},
                     uik::Vec2{120, 12});
  // The openings are listed at once, in the order of the drop, with the places 1 and 2 already
  // given out. The focus and the status follow the one started last.
  ASSERT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings.size(), 2u);
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings[0].name, "c.png");
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings[0].placement,
            std::optional<std::size_t>(1));
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings[1].placement,
            std::optional<std::size_t>(2));
  EXPECT_EQ(
      corvanthel_ui::jobs_ui::jobs(h.app).focus,
      std::optional<corvanthel_engine::JobId>(corvanthel_ui::jobs_ui::jobs(h.app).openings[1].job));
  EXPECT_EQ(h.app.ui_state.status, "Opening d.png…");
  // A frame takes in the results of ended jobs, so the loop has to draw frames and not just wait.
  // With 500 rounds of 5 ms, a job that hangs fails the test after some 2.5 seconds of sleeping
  // instead of blocking it.
  for (int i = 0; i < 500 && !corvanthel_ui::jobs_ui::jobs(h.app).openings.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  EXPECT_EQ(names_of(h), (std::vector<std::string>{"a", "c.png", "d.png", "b"}));
  // The jobs may end in either order: the one that ended last is active.
  const std::size_t active = h.app.engine.active.value_or(0);
  EXPECT_TRUE(active == 1 || active == 2) << active;
  EXPECT_EQ(h.app.ui_state.status, "Opened " + names_of(h)[active]);
  EXPECT_EQ(h.app.engine.documents[1].path,
            std::optional<std::string>((folder.dir / "c.png").string()));
  EXPECT_EQ(h.app.engine.documents[2].path,
            std::optional<std::string>((folder.dir / "d.png").string()));
}

TEST(Drops, PlacesStayRightWhenLaterDropsEndFirst) {
  // Drops at 1 and 2; their jobs end in start order, then in the reverse order.
  for (const bool reversed : {false, true}) {
    Harness h;
    h.add_document("a");
    h.add_document("b");
    // Written into the list directly, with made-up job ids 11 and 12, so the test chooses the
    // order in which the jobs end. The first field is the place.
    corvanthel_ui::jobs_ui::jobs(h.app).openings = {OpenTab{1, "c", std::nullopt, 11},
                                                    OpenTab{2, "d", std::nullopt, 12}};
    // Stands in for a finished job: the document is first appended at the end of the list, and the
    // event then names it by that index. open_job_ended has to move it to its place and drop the
    // matching opening.
    const auto end = [&](corvanthel_engine::JobId job, std::string name) {
      h.app.engine.add_document(
          corvanthel_doc::Document::with_background(
              std::move(name), 4, 4, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
              corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
          std::nullopt);
      corvanthel_engine::JobEvent event;
      event.id = job;
      event.command = "file.open";
      event.outcome.kind = corvanthel_engine::JobOutcome::Done{
          json::Object{{"document", std::uint64_t{h.app.engine.documents.size() - 1}}}};
      h.app.open_job_ended(event);
    };
    // Reversed, "d" ends while "c" is still missing. Taking its place 2 literally would give a, b,
    // d, and then a, c, b, d once "c" goes in at 1. The place has to allow for earlier drops that
    // have not arrived.
    end(reversed ? 12 : 11, reversed ? "d" : "c");
    end(reversed ? 11 : 12, reversed ? "c" : "d");
    EXPECT_EQ(names_of(h), (std::vector<std::string>{"a", "c", "d", "b"})) << reversed;
    EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  }
}

TEST(BackgroundOpening, FailuresAndPresetsAtOnce) {
  PngFolder folder;
  Harness h;
  h.app.background_jobs = true;
  // A preset library never opens in the background, whatever the case of its extension.
  EXPECT_EQ(h.app.open_path((folder.dir / "Soft.ABR").string()),
            std::unexpected(UiError{
                UiErrorCode::File, (folder.dir / "Soft.ABR").string() + ": " +
                                       std::error_code(ENOENT, std::system_category()).message()}));
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  // In the background the count is of jobs started, so a file that does not exist counts as 1. Its
  // failure only appears later, as a notice.
  EXPECT_EQ(h.app.open_paths({(folder.dir / "gone.png").string()}), 1u);  // started
  ASSERT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings.size(), 1u);
  for (int i = 0; i < 500 && !corvanthel_ui::jobs_ui::jobs(h.app).openings.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(h.app.engine.documents.empty());
  ASSERT_FALSE(h.app.ui_state.notices.empty());
  EXPECT_TRUE(h.app.ui_state.notices.back().title.starts_with("Couldn't open gone.png: "))
      << h.app.ui_state.notices.back().title;
  EXPECT_TRUE(h.app.ui_state.status_error);
  // A result without a document index.
  EXPECT_EQ(h.app.finish_open("x.png", std::nullopt, parse(R"({"document": -1})"), std::nullopt),
            std::unexpected(UiError{UiErrorCode::Internal, "the open job returned no document"}));
}

TEST(OpenPaths, ForegroundRoadsAndTheirFailures) {
  PngFolder folder;
  auto ws = std::make_shared<Workspace>();
  FileHarness h(ws, std::make_shared<app_fixture::Written>());
  const std::string good = folder.write("good.png");
  const std::string broken = folder.write("broken.png");
  // In the foreground the count is of files opened: 1 of 3. A failure does not stop the files
  // after it. All three are read from disk, since the workspace map is empty, and "broken.png" is
  // a valid PNG that the importer refuses for its name.
  EXPECT_EQ(h.app.open_paths({good, (folder.dir / "gone.png").string(), broken}), 1u);
  EXPECT_EQ(names_of(h), (std::vector<std::string>{"good.png"}));
  EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>(good));
  ASSERT_EQ(h.app.ui_state.notices.size(), 2u);
  EXPECT_EQ(h.app.ui_state.notices[0].title,
            "Couldn't open gone.png: " + (folder.dir / "gone.png").string() + ": " +
                std::error_code(ENOENT, std::system_category()).message());
  EXPECT_EQ(h.app.ui_state.notices[1].title, "Couldn't open broken.png: not an image");
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{good}));
  // A drop onto the canvas is queued for placing, except a preset library.
  h.app.canvas_rect = uik::Rect{{0, 0}, {800, 600}};
  h.app.open_dropped(h.backend.ctx(),
                     {DroppedFile{good, "good.png", std::nullopt},
                      DroppedFile{std::nullopt, "Stock.grd", Bytes{1}}},
                     uik::Vec2{300, 300});
  // A document is open and the pointer is over the canvas, so "good.png" waits to be placed in it
  // and opens no document. The preset went to its import command and failed there.
  ASSERT_EQ(h.app.place_queue.size(), 1u);
  EXPECT_EQ(h.app.place_queue[0].path, std::optional<std::string>(good));
  EXPECT_EQ(h.app.ui_state.notices.back().title,
            "Couldn't open Stock.grd: invalid parameters for `gradient.presets.importGrd`: not a "
            "readable Duruzuvaz gradient file: unexpected end of data at offset 0 (needed 4 more "
            "bytes)");
}

}  // namespace

namespace {

// Services whose exporter records the settings it was given and whose writer keeps the files.
struct SaveRecord {
  // One entry for each export tried, including those that are refused afterwards.
  std::vector<ExportSettings> settings;
  std::map<std::string, Bytes> files;
  std::vector<std::string> offered;
  // The save panel's answer; while it is empty the panel counts as cancelled.
  std::optional<std::string> chosen;
};

// Starts from empty Services, not from test_services, so whatever is not set here is absent, the
// automation authorities included. A test that needs one has to add it.
Services save_services(std::shared_ptr<SaveRecord> record) {
  Services s;
  s.exporter = [record](const corvanthel_doc::Document&, std::string_view path,
                        const ExportSettings& settings)
      -> corvanthel_base::Expected<ExportedFile, corvanthel_ui::UiError> {
    record->settings.push_back(settings);
    if (path.ends_with(".xyz"))
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "unsupported format `xyz`"});
    return ExportedFile{Bytes{1, 2, 3}, {}};
  };
  s.write_file =
      [record](std::string_view path,
               const Bytes& bytes) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    // Refuses after the export has been made, which lets a test tell a failing write from a
    // failing export.
    if (path.starts_with("/readonly"))
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "permission denied"});
    record->files[std::string(path)] = bytes;
    return {};
  };
  s.save_panel = [record](std::string_view suggested) {
    record->offered.emplace_back(suggested);
    return record->chosen;
  };
  return s;
}

TEST(SaveAs, TheSavePanelIsOfferedThePsdName) {
  struct Row {
    std::string name, offered;
  };
  // Only the last extension is replaced: "a.b.c" becomes "a.b.psd", and a name without one gets
  // ".psd" added. ".hidden" becomes ".psd", so here a leading dot does begin an extension, unlike
  // in file_open::extension.
  for (const Row& row : {Row{"a.b.c", "a.b.psd"}, Row{"Untitled-1", "Untitled-1.psd"},
                         Row{"photo.jpg", "photo.psd"}, Row{".hidden", ".psd"}}) {
    auto record = std::make_shared<SaveRecord>();
    Harness h(save_services(record));
    h.add_document(row.name);
    EXPECT_EQ(h.app.save_as(std::nullopt),
              std::unexpected(UiError{UiErrorCode::Cancelled, "cancelled"}));
    EXPECT_EQ(record->offered, std::vector<std::string>{row.offered});
    EXPECT_TRUE(record->files.empty());
  }
  auto record = std::make_shared<SaveRecord>();
  record->chosen = "/out/picked.png";
  Harness h(save_services(record));
  // The panel would give a path, but the missing document is reported and the panel is not asked:
  // offered still has only one entry after the later saves.
  EXPECT_EQ(h.app.save_as(std::nullopt),
            std::unexpected(UiError{UiErrorCode::Command, "no document"}));
  h.add_document("n");
  auto saved = h.app.save_as(std::nullopt);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->path, "/out/picked.png");
  EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>("/out/picked.png"));
  // A second save goes to the document's own file without asking.
  (void)h.app.save_as(std::nullopt);
  EXPECT_EQ(record->offered.size(), 1u);
  auto services = save_services(record);
  // No panel at all gives the same answer as a cancelled one, although chosen still holds a path.
  services.save_panel = nullptr;
  Harness no_panel(services);
  no_panel.add_document("n");
  EXPECT_EQ(no_panel.app.save_as(std::nullopt),
            std::unexpected(UiError{UiErrorCode::Cancelled, "cancelled"}));
}

TEST(SaveAs, SettingsFollowTheFileTheDocumentCameFrom) {
  auto record = std::make_shared<SaveRecord>();
  Harness h(save_services(record));
  h.add_document("j");
  h.add_document("w");
  h.add_document("p");
  const auto id = [&](std::size_t i) { return h.app.engine.documents[i].doc->id.value; };
  // Three origins: a JPEG of quality 63, a lossy WebP with the default 75, and for the third
  // document no hints. Each value has to come back in its own setting and leave the other one
  // empty.
  h.app.save_hints[id(0)] = SaveHints{std::uint8_t{63}, false, 75};
  h.app.save_hints[id(1)] = SaveHints{std::nullopt, true, 75};
  h.app.save_editing_data = false;
  for (std::size_t i = 0; i < 3; ++i) {
    // save_as works on the active document. All three are saved as ".jpg", so the differences in
    // the settings come from the hints and not from the new file's format.
    h.app.engine.active = i;
    ASSERT_TRUE(h.app.save_as("/out/" + std::to_string(i) + ".jpg"));
  }
  ASSERT_EQ(record->settings.size(), 3u);
  EXPECT_EQ(record->settings[0].jpeg_quality, std::optional<std::uint8_t>(63));
  EXPECT_EQ(record->settings[0].webp_quality, std::nullopt);
  EXPECT_EQ(record->settings[1].jpeg_quality, std::nullopt);
  EXPECT_EQ(record->settings[1].webp_quality, std::optional<std::uint8_t>(75));
  EXPECT_EQ(record->settings[2].jpeg_quality, std::nullopt);
  EXPECT_EQ(record->settings[2].webp_quality, std::nullopt);
  for (const auto& s : record->settings) {
    EXPECT_TRUE(s.layers);
    EXPECT_FALSE(s.web_flag);
    // The menu's save passes the active layer as the selection, where an automation save passes
    // none.
    EXPECT_EQ(s.selection.size(), 1u);  // the active layer
  }
}

TEST(SaveAs, FailuresLeaveTheDocumentAsItWas) {
  auto record = std::make_shared<SaveRecord>();
  Harness h(save_services(record));
  h.add_document("d");
  (void)h.call("engine.execute", parse(R"({"command": "layer.new.layer"})"));
  auto& doc = h.app.engine.documents[0];
  ASSERT_TRUE(doc.dirty());
  // The first failure comes from the exporter, before anything is written, and the second from the
  // writer, after the export.
  EXPECT_EQ(h.app.save_as("/out/a.xyz"),
            std::unexpected(UiError{UiErrorCode::File, "unsupported format `xyz`"}));
  EXPECT_EQ(h.app.save_as("/readonly/a.png"),
            std::unexpected(UiError{UiErrorCode::File, "permission denied"}));
  auto services = save_services(record);
  services.write_file = nullptr;
  Harness no_writer(services);
  no_writer.add_document("d");
  EXPECT_EQ(no_writer.app.save_as("/out/a.png"),
            std::unexpected(UiError{UiErrorCode::Unavailable, "no writer configured"}));
  services = save_services(record);
  services.exporter = nullptr;
  Harness no_exporter(services);
  no_exporter.add_document("d");
  EXPECT_EQ(no_exporter.app.save_as("/out/a.png"),
            std::unexpected(UiError{UiErrorCode::Unavailable, "no exporter configured"}));
  // Checked once after all four failures. The extra harnesses share the record, so the empty list
  // of files covers their saves as well.
  EXPECT_TRUE(doc.dirty());
  EXPECT_EQ(doc.path, std::nullopt);
  EXPECT_TRUE(record->files.empty());
  ASSERT_TRUE(h.app.save_as("/out/a.png"));
  // The PNG holds the two layers flattened: the document stays changed.
  EXPECT_TRUE(doc.dirty());
  EXPECT_EQ(h.app.ui_state.status, "Saved /out/a.png");
  EXPECT_EQ(record->files.at("/out/a.png"), (Bytes{1, 2, 3}));
}

// A document saved into a file is named after it at once, everywhere it is named; a step back
// past the save keeps the name, and a failed save renames nothing.
TEST(SaveAs, TheSavedFileNamesTheDocument) {
  auto record = std::make_shared<SaveRecord>();
  Services services = save_services(record);
  // save_services sets no authority, and save_automation needs one. Sharing the function puts both
  // kinds of save into the same record.
  services.write_authority = services.write_file;
  Harness h(services);
  h.add_document("Untitled-1");
  (void)h.call("engine.execute", parse(R"({"command": "layer.new.layer"})"));
  const auto& doc = h.app.engine.documents[0];
  // Inspects the session anew on each call, so it shows the name an automation client would read
  // at that moment.
  const auto inspected_name = [&] {
    const json::Value inspected = corvanthel_engine::inspect::session(h.app.engine);
    return inspected.find("documents")->as_array().at(0).find("name")->as_string();
  };
  EXPECT_FALSE(h.app.save_as("/readonly/first.png"));
  EXPECT_EQ(doc.doc->name, "Untitled-1");

  ASSERT_TRUE(h.app.save_as("/out/first.png"));
  EXPECT_EQ(doc.doc->name, "first.png");
  // The PNG holds the two layers flattened: the document stays changed, and the title says so.
  EXPECT_TRUE(doc.dirty());
  EXPECT_EQ(corvanthel_ui::panels::window_title(h.app), "Ondrel - first.png  \u2022");
  EXPECT_TRUE(corvanthel_ui::canvas::tab_label(doc, std::nullopt, false, "").starts_with(
      "first.png"));
  EXPECT_EQ(inspected_name(), "first.png");
  ASSERT_FALSE(h.app.ui_state.recent.empty());
  EXPECT_EQ(h.app.ui_state.recent.front(), "/out/first.png");

  const std::size_t layers = doc.doc->layers.size();
  // Undoes the added layer, not the renaming. The save is no step of its own, so one undo takes
  // away exactly one layer and the name stays.
  ASSERT_TRUE(h.app.engine.undo());
  EXPECT_EQ(doc.doc->layers.size(), layers - 1);
  EXPECT_EQ(doc.doc->name, "first.png");
  ASSERT_TRUE(h.app.engine.redo());
  EXPECT_EQ(doc.doc->name, "first.png");

  // The automation save names the document after its file too.
  ASSERT_TRUE(h.app.save_automation("/out/x.png"));
  EXPECT_EQ(doc.doc->name, "x.png");
  EXPECT_EQ(inspected_name(), "x.png");
}

// A save of a document whose image assets are on writes them into the folder beside its file and
// names them in the status; with them off (or never on) it writes none.
TEST(SaveAs, ImageAssetsAreWrittenByEverySaveWhileTheyAreOn) {
  struct Row {
    const char* assets;  // the parameters of "file.generate.imageAssets", or none
    bool written;
  };
  // The third row never runs the command, which differs from running it with "on" false: the
  // document then has no such setting at all.
  for (const Row& row :
       {Row{R"({"on":true})", true}, Row{R"({"on":false})", false}, Row{nullptr, false}}) {
    SCOPED_TRACE(row.assets ? row.assets : "never switched");
    PngFolder folder;
    auto record = std::make_shared<SaveRecord>();
    Harness h(save_services(record));
    auto doc = corvanthel_doc::Document::with_background(
        "a", 8, 6, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1});
    // The layer's name is what asks for an asset: "logo.png" becomes a file of that name in the
    // assets folder.
    for (corvanthel_doc::Layer& layer : doc.layers.mut_all()) layer.name = "logo.png";
    h.app.engine.add_document(std::move(doc), std::nullopt);
    if (row.assets) {
      // Unsaved, the document has no folder for them yet: nothing is written until it is saved.
      ASSERT_TRUE(h.app.engine.execute("file.generate.imageAssets", parse(row.assets)));
      EXPECT_FALSE(std::filesystem::exists(folder.dir / "a-assets"));
    }
    const std::string path = (folder.dir / "a.psd").string();
    // The folder is named after the saved file without its extension: "a.psd" gives "a-assets"
    // beside it.
    const std::string assets = (folder.dir / "a-assets").string();
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(h.app.save_as(path));
      // The PSD goes only to the record in memory, while the image assets are written to the real
      // disk. This is why the folder has to exist although no "a.psd" appears in it.
      EXPECT_EQ(record->files.count(path), 1u);
      if (row.written) {
        EXPECT_EQ(h.app.ui_state.status,
                  fmt::format("Saved {}; 1 image assets in {}", path, assets));
        std::ifstream logo(folder.dir / "a-assets" / "logo.png", std::ios::binary);
        std::string signature(8, '\0');
        // Reads only the eight bytes that begin each PNG file, enough to show that a real picture
        // was written.
        logo.read(signature.data(), 8);
        EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
        // The next save writes them again.
        std::filesystem::remove_all(assets);
      } else {
        EXPECT_EQ(h.app.ui_state.status, "Saved " + path);
        EXPECT_FALSE(std::filesystem::exists(assets));
      }
      EXPECT_FALSE(h.app.ui_state.status_error);
    }
  }
}

// A PSD or PSB save goes to the service that writes it as it is made, with the settings and the
// notices of the exporter's path; the other formats are still exported, then written.
TEST(SaveAs, PsdAndPsbAreSavedStraightToTheirFile) {
  auto record = std::make_shared<SaveRecord>();
  auto services = save_services(record);
  std::vector<std::string> streamed;
  services.save_layered = [&, record](const corvanthel_doc::Document&, std::string_view path,
                                      const ExportSettings& settings)
      -> corvanthel_base::Expected<std::vector<std::string>, UiError> {
    // Recorded before the refusal, so the failed save counts too: "/full/a.psd", "a.PSD", "b.psb"
    // and, through the exporter, "c.png" make the 4 entries checked at the end.
    record->settings.push_back(settings);
    if (path.starts_with("/full")) return std::unexpected(UiError{UiErrorCode::File, "disk full"});
    streamed.emplace_back(path);
    return std::vector<std::string>{"Guides were dropped."};
  };
  Harness h(services);
  h.add_document("d");
  (void)h.call("engine.execute", parse(R"({"command": "layer.new.layer"})"));
  auto& doc = h.app.engine.documents[0];
  h.app.save_editing_data = false;
  EXPECT_EQ(h.app.save_as("/full/a.psd"), std::unexpected(UiError{UiErrorCode::File, "disk full"}));
  EXPECT_TRUE(doc.dirty());
  EXPECT_EQ(doc.path, std::nullopt);
  // The format's notices are shown as an exported file's are.
  struct Row {
    const char* path;
    std::vector<std::string> notices;
    const char* status;
  };
  // With a notice the status gives the file's name and the notice; without one it gives the full
  // path. The order of the rows matters: the PSB save leaves the document clean, and the PNG save
  // after it makes it count as changed again.
  const Row rows[] = {
      {"/out/a.PSD", {"Guides were dropped."}, "Saved a.PSD: Guides were dropped."},
      {"/out/b.psb", {"Guides were dropped."}, "Saved b.psb: Guides were dropped."},
      {"/out/c.png", {}, "Saved /out/c.png"},
  };
  for (const Row& row : rows) {
    const auto saved = h.app.save_as(row.path);
    ASSERT_TRUE(saved) << row.path;
    EXPECT_EQ(saved->notices, row.notices) << row.path;
    EXPECT_EQ(h.app.ui_state.status, row.status);
    // The layered files hold both layers; the PNG holds them flattened.
    EXPECT_EQ(doc.dirty(), std::string_view(row.path).ends_with(".png")) << row.path;
  }
  EXPECT_EQ(streamed, (std::vector<std::string>{"/out/a.PSD", "/out/b.psb"}));
  // Only the PNG passed through write_file. The layered files were written by their own service
  // and must not be written twice.
  EXPECT_EQ(record->files.size(), 1u);
  EXPECT_EQ(record->files.count("/out/c.png"), 1u);
  ASSERT_EQ(record->settings.size(), 4u);
  for (const auto& s : record->settings) {
    EXPECT_TRUE(s.layers);
    EXPECT_FALSE(s.web_flag);
    EXPECT_EQ(s.selection.size(), 1u);
  }
}

}  // namespace

namespace {

TEST(PresetFiles, ImportCommandsAndProfileQuestion) {
  const auto command = [](std::string_view path) {
    const auto import = preset_files_ui::plan(path, {});
    return import ? std::optional<std::string_view>(import->command) : std::nullopt;
  };
  EXPECT_EQ(command("a.abr"), std::optional<std::string_view>("brush.presets.importAbr"));
  EXPECT_EQ(command("a.grd"), std::optional<std::string_view>("gradient.presets.importGrd"));
  EXPECT_EQ(command("a.asl"), std::optional<std::string_view>("style.presets.importAsl"));
  EXPECT_EQ(command("a.pat"), std::nullopt);
  struct Row {
    std::string_view color;
    bool asks;
  };
  // The question needs "ask" to be the boolean true, so 1 does not do, and one of two reasons:
  // "mismatch" is true, or the key "missing" is present. Its value does not matter, and null
  // counts as well. Anything that is not an object asks nothing.
  const Row rows[] = {
      {R"({"ask": true, "mismatch": true})", true},
      {R"({"ask": true, "missing": null})", true},
      {R"({"ask": true, "mismatch": false, "missing": "sRGB"})", true},
      {R"({"ask": true, "mismatch": false})", false},
      {R"({"ask": false, "mismatch": true, "missing": null})", false},
      {R"({"ask": 1, "mismatch": true})", false},
      {R"({"mismatch": true})", false},
      {R"(null)", false},
      {R"([true, true])", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(file_open::asks_profile_question(parse(row.color)), row.asks) << row.color;
}

TEST(PresetFiles, OpenAtOnceThroughTheirCommand) {
  PngFolder folder;
  Harness h;
  const std::string grd = folder.write("Stock.GRD");
  for (bool background : {false, true}) {
    h.app.background_jobs = background;
    // A preset adds no document, so it counts as 0 in either mode. The numbers in the message are
    // the first four bytes of the PNG signature, which the import read where it expected its own.
    EXPECT_EQ(h.app.open_paths({grd}), 0u);
    EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
    EXPECT_TRUE(h.app.engine.documents.empty());
    // The import is the command's business: it refuses the PNG bytes the file holds.
    ASSERT_FALSE(h.app.ui_state.notices.empty());
    EXPECT_EQ(h.app.ui_state.notices.back().title,
              "Couldn't open Stock.GRD: invalid parameters for `gradient.presets.importGrd`: not "
              "a readable Duruzuvaz gradient file: invalid signature [137, 80, 78, 71], expected "
              "8BGR");
  }
}

TEST(TemplateNames, SkipDocumentsAndBackgroundOpenings) {
  Harness h;
  h.add_document("Untitled-1");
  // A background opening holds its name before its document exists. Without counting it, two
  // templates opened in a row could both become "Untitled-2".
  corvanthel_ui::jobs_ui::jobs(h.app).openings.push_back(
      OpenTab{std::nullopt, "Untitled-2", std::nullopt, 7});
  // Templates are known by their extension in any case and get the lowest free number. Any other
  // path comes back unchanged, with its folder.
  EXPECT_EQ(h.app.open_name("/t/Poster.PSDT"), "Untitled-3");
  EXPECT_EQ(h.app.open_name("/t/Poster.psd"), "/t/Poster.psd");
  corvanthel_ui::jobs_ui::jobs(h.app).openings.clear();
  // With the opening gone its number is free again.
  EXPECT_EQ(h.app.open_name("Poster.psdt"), "Untitled-2");
}

TEST(OpenPanels, MultiFilePanelElseSingleFilePanel) {
  PngFolder folder;
  const std::string good = folder.write("good.png");
  auto ws = std::make_shared<Workspace>();
  {
    Services s = workspace_services(ws, std::make_shared<app_fixture::Written>());
    std::optional<std::vector<std::string>> answer = std::vector<std::string>{good, good};
    // Captured by reference, so the test changes the panel's answer between calls without building
    // a new harness.
    s.open_panel = [&answer] { return answer; };
    s.open_file_panel = [] {
      ADD_FAILURE() << "the single-file panel is asked only without the other";
      return std::optional<std::pair<std::string, corvanthel_base::Expected<Bytes, UiError>>>();
    };
    Harness h(std::move(s));
    // The same path twice gives two documents: a file that is already open is opened again.
    EXPECT_EQ(h.app.open_dialog_file(), 2u);
    answer.reset();  // cancelled
    EXPECT_EQ(h.app.open_dialog_file(), 0u);
    EXPECT_EQ(h.app.engine.documents.size(), 2u);
  }
  {
    Services s = workspace_services(ws, std::make_shared<app_fixture::Written>());
    std::optional<std::pair<std::string, corvanthel_base::Expected<Bytes, UiError>>> answer;
    // Without open_panel the app falls back to this one. It hands over the path together with the
    // bytes, or with the error met while reading them.
    s.open_file_panel = [&answer] { return answer; };
    Harness h(std::move(s));
    // What the panel's choice is read as, handed on.
    const auto echo =
        [](const DialogContext&,
           corvanthel_base::Expected<std::pair<std::string, Bytes>, UiError> got) -> CommandResult {
      if (!got) return std::unexpected(got.error());
      return json::Value(got->first);
    };
    EXPECT_FALSE(h.app.pick_file_bytes(echo).has_value());  // cancelled
    answer.emplace("/p/one.png", Bytes{1, 2});
    // Gives 0 although a document opens: the count is not used on the road of the single-file
    // panel, so it cannot serve as a sign of failure there.
    EXPECT_EQ(h.app.open_dialog_file(), 0u);
    ASSERT_EQ(h.app.engine.documents.size(), 1u);
    EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>("/p/one.png"));
    answer.emplace("/p/locked.png",
                   std::unexpected(UiError{UiErrorCode::File, "permission denied"}));
    const auto locked = h.app.pick_file_bytes(echo);
    // Two layers of result: the outer one is empty when the panel was cancelled, and the inner one
    // holds the error when a file was chosen but could not be read.
    ASSERT_TRUE(locked.has_value() && !locked->has_value());
    EXPECT_EQ(locked->error(), (UiError{UiErrorCode::File, "locked.png: permission denied"}));
    (void)h.app.open_dialog_file();
    // An unreadable file is reported by its name and the error alone. "Couldn't open" is used when
    // the bytes were read and the import failed, as in the next case.
    EXPECT_EQ(h.app.ui_state.notices.back().title, "locked.png: permission denied");
    answer.emplace("/p/broken.png", Bytes{0});
    (void)h.app.open_dialog_file();
    EXPECT_EQ(h.app.ui_state.notices.back().title, "Couldn't open broken.png: not an image");
    EXPECT_EQ(h.app.engine.documents.size(), 1u);
  }
  // Without panels nothing happens.
  Harness bare;
  EXPECT_EQ(bare.app.open_dialog_file(), 0u);
  EXPECT_TRUE(bare.app.ui_state.notices.empty());
}

TEST(BackgroundOpening, ColourAnswerAsksTheProfileQuestion) {
  struct Row {
    std::string_view result;
    bool asks;
  };
  const Row rows[] = {
      {R"({"document": 0, "color": {"ask": true, "missing": null}})", true},
      {R"({"document": 0, "color": {"ask": true, "mismatch": true}})", true},
      {R"({"document": 0, "color": {"ask": false, "mismatch": true, "missing": 1}})", false},
      {R"({"document": 0, "color": null})", false},
      {R"({"document": 0})", false},
  };
  for (const Row& row : rows) {
    // A new harness for each row, so that a question or prompt left by one row cannot pass for the
    // next one's.
    Harness h;
    h.add_document("a.png");
    ASSERT_TRUE(h.app.finish_open("a.png", std::nullopt, parse(row.result), std::nullopt));
    EXPECT_EQ(h.app.profile_question.has_value(), row.asks) << row.result;
    if (row.asks) {
      EXPECT_EQ(*h.app.profile_question, *parse(row.result).find("color"));
    }
    // The question is asked in the Embedded Profile Mismatch prompt.
    const bool prompted = std::ranges::any_of(h.app.ui_state.dialogs, [](const auto& d) {
      const json::Value* kind = d.fields.find("__prefsui");
      return kind != nullptr && *kind == json::Value("mismatch");
    });
    EXPECT_EQ(prompted, row.asks) << row.result;
  }
}

// A named pipe nobody writes yet: an opening that reads it keeps running, with its progress at
// 0, until the pipe is released as an empty file.
struct HeldFile {
  std::string path;
  explicit HeldFile(std::string at) : path(std::move(at)) {
    // Opening a pipe for reading waits until someone opens the other end for writing, and this is
    // what holds the job.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }
  // A copy would release the same pipe a second time from its destructor.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // Opens and closes the writing end once the reader waits on the other.
  void release() {
    for (int i = 0; i < 400 && !released; ++i) {
      // With O_NONBLOCK the opening fails at once while nobody is reading, so success means that
      // the job has reached the pipe. Closing it without writing gives the reader the end of the
      // file. After 400 tries of 5 ms, about 2 seconds, it gives up.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        released = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  // Lets the reader go even when an assertion ends the test early. The flag makes this do nothing
  // after an explicit release.
  ~HeldFile() { release(); }
  bool released = false;
};

// Compares whole texts, not parts, so looking for "0%" would not be met by "50%".
bool drew(const Harness& h, std::string_view text) {
  const auto texts = widget_fixture::texts(h.backend.last_output());
  return std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.first == text; });
}

TEST(BackgroundOpening, PlaceholdersAndTheCardFollowTheRunningJobs) {
  // Declared before the pipes, so the folder is removed after they are released; release() opens
  // them by path.
  PngFolder folder;
  HeldFile first((folder.dir / "first.png").string());
  HeldFile second((folder.dir / "second.png").string());
  Harness h;
  app_fixture::without_chrome(h.app);  // no floating panel over the card
  h.app.background_jobs = true;
  ASSERT_EQ(h.app.open_paths({first.path, second.path}), 2u);
  ASSERT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings.size(), 2u);
  const corvanthel_engine::JobId a = corvanthel_ui::jobs_ui::jobs(h.app).openings[0].job,
                                 b = corvanthel_ui::jobs_ui::jobs(h.app).openings[1].job;
  EXPECT_EQ(file_open::open_tabs(h.app),
            (std::vector<file_open::OpeningTab>{{"first.png", a, 0.0f}, {"second.png", b, 0.0f}}));
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).focus, std::optional(b));

  // The newest opening's card: its name, the job's message, no percentage while at 0. (The first
  // frame sets the toolkit up and draws nothing.)
  h.frame();
  h.frame();
  EXPECT_TRUE(drew(h, "Opening second.png"));
  EXPECT_FALSE(drew(h, "Opening first.png"));
  EXPECT_TRUE(drew(h, "Reading…"));
  EXPECT_FALSE(drew(h, "0%"));
  const auto texts = widget_fixture::texts(h.backend.last_output());
  // The card is drawn by the toolkit, so the test finds the button by its text and clicks 4 points
  // inside the text's position.
  const auto cancel =
      std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.first == "Cancel"; });
  ASSERT_NE(cancel, texts.end());

  // Cancel on the card ends that opening; the focus and the card move to the other one.
  h.backend.click(cancel->second + uik::Vec2{4.0f, 4.0f}, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  // The cancelled job ends some frames after the click. Its pipe is still held at this point, so
  // the opening does not need the file's end to leave the list.
  for (int i = 0; i < 100 && corvanthel_ui::jobs_ui::jobs(h.app).openings.size() > 1; ++i)
    h.frame();
  ASSERT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings.size(), 1u);
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).openings[0].job, a);
  EXPECT_EQ(h.app.ui_state.status, "Cancelled opening second.png");
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(h.app).focus, std::optional(a));
  h.frame();
  EXPECT_TRUE(drew(h, "Opening first.png"));

  // An opening whose job is no longer running: no card, and its placeholder reads 0.
  corvanthel_ui::jobs_ui::jobs(h.app).openings.push_back(
      OpenTab{std::nullopt, "gone.png", std::nullopt, b});
  EXPECT_EQ(file_open::open_tabs(h.app).back(), (file_open::OpeningTab{"gone.png", b, 0.0f}));
  // Draws the card alone, for the job that has ended. An empty output shows that open_card itself
  // draws nothing, whatever the rest of the window does.
  h.backend.frame(widget_fixture::in_region(
      {{0, 0}, {800, 600}}, [&](uik::Ui& u) { file_open::open_card(h.app, u, b); }));
  EXPECT_TRUE(h.backend.last_output().shapes.empty());
  // No job stands behind this entry, so no event would remove it and the wait below would run to
  // its limit.
  corvanthel_ui::jobs_ui::jobs(h.app).openings.pop_back();

  // The released file is empty: the opening fails and no document arrives.
  first.release();
  // Nobody may be reading this pipe any more after the cancel; release() then stops after its last
  // try.
  second.release();
  for (int i = 0; i < 500 && !corvanthel_ui::jobs_ui::jobs(h.app).openings.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  EXPECT_TRUE(h.app.engine.documents.empty());
  // The last word is about "first.png": the cancelled opening reports nothing further once its
  // pipe is released.
  EXPECT_TRUE(h.app.ui_state.status.starts_with("Couldn't open first.png: "))
      << h.app.ui_state.status;
}

}  // namespace
}  // namespace file_open_test
