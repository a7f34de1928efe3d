// The Export As dialog: its formats, names, encoder settings and the prepared document as exact
// rules, the body's readouts on the null backend, and whole exports written through the program's
// encoders and read back by ImageMagick's `identify`, the open document left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/menus.hpp"
#include "widget_fixture.hpp"

namespace export_dialog_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace fs = std::filesystem;

// The object is returned by value, so it outlives the parsed temporary it came from.
json::Object form_of(std::string_view text) { return parse(text).as_object(); }

TEST(ExportDialog, FormatsNamesAndEncoderSettings) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"png", "PNG"},  {"jpg", "JPG"}, {"webp", "WebP"}, {"webpLossless", "WebP (lossless)"},
      {"tif", "TIFF"}, {"tga", "TGA"}};
  std::vector<std::pair<std::string_view, std::string_view>> table;
  // The pairs are collected in table order, so the comparison fixes the order of the formats as
  // well as their values and labels.
  for (const auto& f : export_dialog::formats()) table.emplace_back(f.value, f.label);
  EXPECT_EQ(table, expected);
  // Only the last extension is replaced, so "scan.final" keeps its inner dot, and webpLossless
  // shares the extension webp. A name without an extension simply gains one.
  EXPECT_EQ(export_dialog::suggested_name("scan.final.png", "webpLossless"), "scan.final.webp");
  EXPECT_EQ(export_dialog::suggested_name("plain", "tga"), "plain.tga");
  // A format that is not a string falls back to png.
  EXPECT_EQ(export_dialog::s_fmt(form_of(R"({"format": 3})")), "png");

  struct Case {
    const char* form;
    std::optional<std::uint8_t> jpeg, webp;
  };
  // Quality is held within 1 to 100: 150 becomes 100 and 0 becomes 1. A fraction is cut and not
  // rounded, so 85.9 gives 85, and a text in its place gives the default 85. Only jpg and webp
  // carry a quality, each in its own field; the lossless formats leave both empty.
  const Case cases[] = {
      {R"({"format": "jpg", "quality": 150})", 100, std::nullopt},
      {R"({"format": "jpg", "quality": 0})", 1, std::nullopt},
      {R"({"format": "jpg", "quality": 85.9})", 85, std::nullopt},
      {R"({"format": "jpg", "quality": "high"})", 85, std::nullopt},
      {R"({"format": "webp", "quality": 40})", std::nullopt, 40},
      {R"({"format": "webpLossless", "quality": 40})", std::nullopt, std::nullopt},
      {R"({"format": "png", "quality": 40})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ExportSettings s = export_dialog::settings(form_of(c.form));
    EXPECT_EQ(s.jpeg_quality, c.jpeg) << c.form;
    EXPECT_EQ(s.webp_quality, c.webp) << c.form;
    // None of the forms mentions transparency, and layers are kept when it is left out, whatever
    // the format.
    EXPECT_TRUE(s.layers) << c.form;
  }
}

corvanthel_doc::Document two_layers(std::uint32_t w, std::uint32_t h) {
  // The name has two dots so that the export tests also see how a suggested name is formed from
  // it.
  auto doc = corvanthel_doc::Document::with_background(
      "two.layers.psd", w, h, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1});
  (void)doc.insert_above(
      std::nullopt,
      corvanthel_doc::Layer(
          "Top", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
                     {corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8, true}))));
  return doc;
}

TEST(ExportDialog, ThePreparedDocument) {
  struct Case {
    const char* what;
    const char* form;
    bool preview;
    std::uint32_t limit;
    std::uint32_t width, height;
    std::size_t layers;
  };
  // The odd source size shows the rounding: half of 1001 × 201 is 500.5 × 100.5, which becomes 501
  // × 101. For the limited preview, 200 % gives 2002 × 402, and fitting the width to 100 leaves a
  // height of about 20.08, so 20. At 10 % the result, 100 × 20, is already under the limit of 360
  // and is not reduced further.
  const Case cases[] = {
      {"100 % PNG with transparency: as it is", R"({"format": "png"})", false, 0, 1001, 201, 2},
      {"50 % of 1001 is 501", R"({"scale": 50})", false, 0, 501, 101, 2},
      {"JPEG flattens whatever transparency says", R"({"format": "jpg", "transparency": true})",
       false, 0, 1001, 201, 1},
      {"no transparency flattens", R"({"format": "tif", "transparency": false})", false, 0, 1001,
       201, 1},
      {"TIFF with transparency keeps the layers", R"({"format": "tif"})", false, 0, 1001, 201, 2},
      {"a preview is at most the limit", R"({"scale": 200})", true, 100, 100, 20, 2},
      {"a preview under the limit is only scaled", R"({"scale": 10})", true, 360, 100, 20, 2},
  };
  const corvanthel_doc::Document source = two_layers(1001, 201);
  for (const Case& c : cases) {
    const auto made = export_dialog::export_document(source, form_of(c.form), c.preview, c.limit);
    // The error is read only when the assertion fails, which matters because a successful result
    // has no error to read.
    ASSERT_TRUE(made) << c.what << ": " << made.error();
    EXPECT_EQ(made->size.width, c.width) << c.what;
    EXPECT_EQ(made->size.height, c.height) << c.what;
    EXPECT_EQ(made->layers.size(), c.layers) << c.what;
  }
  // The export works on a document of its own: the source keeps its size and layers after all the
  // cases, including those that flatten or scale.
  EXPECT_EQ(source.size.width, 1001u);
  EXPECT_EQ(source.layers.size(), 2u);
}

// What `identify` says of a file: "%m %w %h %Q %A" (format, size, quality, alpha).
std::string identify(const fs::path& file) {
  // Error messages are sent to the same stream as the answer, so a failed call shows its reason in
  // the test's message.
  const std::string command = "identify -format '%m %w %h %Q %A' '" + file.string() + "' 2>&1";
  std::string out;
  // If the command cannot be started, the result stays empty and fails the comparison with any
  // expected prefix.
  if (FILE* p = popen(command.c_str(), "r")) {
    // The buffer does not limit the answer: fgets is called until the output ends, and each piece
    // is appended.
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// Services whose save panel answers a file in `dir` with the suggested name and which encode with
// the program's own encoders and write the bytes to disk.
corvanthel_ui::Services disk_services(const fs::path& dir, std::vector<std::string>& asked) {
  corvanthel_ui::Services s;
  // The directory is captured by value but asked by reference, so the caller's vector must outlive
  // the services and the app that uses them.
  s.save_panel = [dir, &asked](std::string_view suggested) -> std::optional<std::string> {
    asked.emplace_back(suggested);
    return (dir / std::string(suggested)).string();
  };
  s.exporter =
      [](const corvanthel_doc::Document& doc, std::string_view path,
         const ExportSettings& settings) -> corvanthel_base::Expected<ExportedFile, UiError> {
    corvanthel_io::ExportOptions options;
    // A quality that is not set leaves the encoder's own default in place.
    if (settings.jpeg_quality) options.encode.jpeg_quality = *settings.jpeg_quality;
    // A WebP quality is present only for the lossy format, so it also switches the lossless mode
    // off.
    if (settings.webp_quality) {
      options.encode.webp_lossless = false;
      options.encode.webp_quality = *settings.webp_quality;
    }
    options.tiff_layers = settings.layers;
    auto r = corvanthel_io::export_(doc, path, options);
    // The encoder's error is turned into the interface's error type here, so a caller of the
    // service sees one kind of error.
    if (!r) return std::unexpected(UiError{UiErrorCode::File, corvanthel_io::to_string(r.error())});
    return ExportedFile{std::move(r->bytes), std::move(r->notices)};
  };
  s.write_file =
      [](std::string_view path,
         const std::vector<std::uint8_t>& bytes) -> corvanthel_base::Expected<void, UiError> {
    // Binary mode keeps the encoded bytes as they are, and opening the file replaces an earlier
    // one of the same name.
    std::ofstream out{std::string(path), std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return {};
  };
  return s;
}

TEST(ExportDialog, ExportsThatImageMagickReadsAndTheDocumentUntouched) {
  // Without the tool there is nothing to compare with, so the test is skipped and not failed.
  if (std::system("identify -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  // The process id in the name keeps test runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("export-dialog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> asked;
  Harness h(disk_services(dir, asked));
  const std::size_t at = h.app.engine.add_document(two_layers(120, 80), std::nullopt);
  // The document was added straight to the engine, so the app's views have to be brought in line
  // with it before a dialog is opened.
  h.app.sync_views();
  const auto& state = h.app.engine.documents[at];
  // The revision and the number of history steps are noted before the first export and compared
  // after the last one, so a change made by any export in between would show.
  const std::uint64_t revision = state.revision;
  const std::size_t steps = state.history.past().size();

  struct Case {
    const char* form;
    const char* file;
    const char* identified;  // a flattened file has no alpha ("False")
  };
  // The expected texts are prefixes, so a row states only what it cares about. The sizes follow
  // from 120 × 80: 50 % gives 60 × 40 and 25 % gives 30 × 20. The jpg row also reads its quality
  // of 40 back from the file.
  const Case cases[] = {
      {R"({"format": "png", "scale": 50})", "two.layers.png", "PNG 60 40 "},
      {R"({"format": "png", "transparency": false})", "two.layers.png", "PNG 120 80 92 False"},
      {R"({"format": "jpg", "quality": 40})", "two.layers.jpg", "JPEG 120 80 40 False"},
      {R"({"format": "webpLossless", "scale": 25})", "two.layers.webp", "WEBP 30 20"},
      {R"({"format": "tga", "transparency": false})", "two.layers.tga", "TGA 120 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // Each case opens a dialog of its own, so settings from the case before do not carry over.
    const auto opened = export_dialog::open(h.app);
    ASSERT_TRUE(opened);
    // The case's fields are laid over those the dialog opened with, so a field the case does not
    // name keeps its default.
    for (const auto& [key, value] : form_of(c.form))
      h.app.ui_state.dialogs.back().fields.insert_or_assign(key, value);
    // Confirming by the dialog's id goes the whole way from the form through the save panel and
    // the encoder to the file.
    const CommandResult done = dialogs::confirm(h.app, *opened);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(asked.back(), c.file);
    const std::string said = identify(dir / c.file);
    EXPECT_TRUE(said.starts_with(c.identified)) << said;
    EXPECT_EQ(done->find("path")->as_string(), (dir / c.file).string());
    // The reported byte count is compared with the file on disk, so it has to be the encoded size
    // and not the estimate.
    EXPECT_EQ(done->find("bytes")->as_uint(), fs::file_size(dir / c.file));
    EXPECT_TRUE(h.app.ui_state.status.starts_with("Exported " + (dir / c.file).string() + " ("))
        << h.app.ui_state.status;
  }
  EXPECT_EQ(h.app.engine.documents[at].revision, revision);
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), steps);
  // The flattened exports in the table must not have merged the open document's own two layers.
  EXPECT_EQ(h.app.engine.documents[at].doc->layers.size(), 2u);
  fs::remove_all(dir);
}

TEST(ExportDialog, FailuresBeforeAnythingIsWritten) {
  Harness none;
  EXPECT_EQ(export_dialog::open(none.app).error(), "no document");
  // The menu command has to pass on the dialog's own reason and not replace it with a general one.
  const CommandResult menu =
      menus::invoke(none.app, none.backend.ctx(), "file.export.exportAs", json::Object{});
  ASSERT_FALSE(menu);
  EXPECT_EQ(menu.error().message, "no document");

  corvanthel_ui::Services s;  // no save panel: cancelled
  // The services are copied into the harness, so giving s a save panel below does not change this
  // app.
  Harness h(s);
  h.add_document("a.png", 8, 8);
  // This app has neither a panel nor an exporter, yet the answer is "cancelled": the panel is
  // asked before the exporter is looked for.
  EXPECT_EQ(export_dialog::confirm(h.app, form_of("{}")).error(), "cancelled");
  s.save_panel = [](std::string_view) { return std::optional<std::string>("/tmp/x.png"); };
  Harness h2(s);
  h2.add_document("a.png", 8, 8);
  // Now the panel answers with a path, and the missing exporter is what stops the export, before
  // any file is written.
  EXPECT_EQ(export_dialog::confirm(h2.app, form_of("{}")).error(), "no exporter configured");
}

TEST(ExportDialog, TheBodyShowsTheScaledSizeAndKeepsItsPreviewWhileIdle) {
  Harness h{uik::Vec2{1100.0f, 760.0f}};
  h.frame();
  h.add_document("scan.final.png", 40, 30);
  h.frame();
  const auto opened = export_dialog::open(h.app);
  ASSERT_TRUE(opened);
  // This reference points into the dialog on top of the stack and is used across frames, so no
  // dialog may be opened or closed while the test holds it.
  auto& form = h.app.ui_state.dialogs.back().fields;
  // The readout follows the source size the form holds.
  form.insert_or_assign("__w", 4000);
  form.insert_or_assign("__h", 3000);
  // The open document is only 40 × 30. The expected readout, 33 % of 4000 × 3000 or 1320 × 990,
  // can therefore come only from the numbers in the form.
  form.insert_or_assign("scale", 33);
  for (int i = 0; i < 3; ++i) h.frame();
  std::vector<std::string> shown;
  for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
    shown.push_back(text);
  EXPECT_NE(std::ranges::find(shown, "1320 \u00d7 990 px"), shown.end())
      << ::testing::PrintToString(shown);
  EXPECT_NE(std::ranges::find(shown, "PNG  \u2248 \u2014"), shown.end());  // no exporter here
  EXPECT_NE(std::ranges::find(shown, "Transparency"), shown.end());
  // PNG has no quality setting, so the control must be absent, not merely disabled.
  EXPECT_EQ(std::ranges::find(shown, "Quality"), shown.end());
  // JPEG: Quality, no Transparency.
  form.insert_or_assign("format", "jpg");
  for (int i = 0; i < 3; ++i) h.frame();
  // The list must be emptied first: a "Transparency" left from the PNG frames would make the check
  // for its absence fail.
  shown.clear();
  for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
    shown.push_back(text);
  EXPECT_NE(std::ranges::find(shown, "Quality"), shown.end());
  EXPECT_EQ(std::ranges::find(shown, "Transparency"), shown.end());
  // The test never set a quality, so 85 is the default the form holds.
  EXPECT_EQ(h.app.ui_state.dialogs.back().fields.find("quality")->as_float(), 85);
}

// The estimate is encoded when the preview is rebuilt: once on opening, again after a change of
// the settings or of the document, never in an idle frame.
TEST(ExportDialog, AnIdleDialogEncodesNothing) {
  std::vector<std::string> asked;
  Harness h{disk_services(fs::temp_directory_path(), asked)};
  h.frame();
  h.add_document("idle.png", 48, 32);
  h.frame();
  ASSERT_TRUE(export_dialog::open(h.app));
  for (int i = 0; i < 3; ++i) h.frame();
  // The counter is not tied to one dialog and may already have counted estimates from other tests,
  // so the checks compare it with this starting value and not with zero.
  const std::uint64_t opened = export_dialog::estimates_encoded();
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(export_dialog::estimates_encoded(), opened);
  // Past the estimate's interval, a new format is a new estimate.
  h.backend.advance_time(1.0);
  // The clock was moved on first; otherwise the interval would still hold the new estimate back.
  h.app.ui_state.dialogs.back().fields.insert_or_assign("format", "tga");
  for (int i = 0; i < 3; ++i) h.frame();
  // Three frames are drawn but only one estimate is added, so the first frame that encodes also
  // settles the matter for the ones after it.
  EXPECT_EQ(export_dialog::estimates_encoded(), opened + 1);
  std::vector<std::string> shown;
  for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
    shown.push_back(text);
  // Only the format at the start and the unit at the end are checked, so the test does not depend
  // on the exact size the encoder produces.
  EXPECT_TRUE(std::ranges::any_of(shown, [](const std::string& t) {
    return t.starts_with("TGA  \u2248 ") && t.ends_with("K");
  })) << ::testing::PrintToString(shown);
  // The idle check is repeated after the change, since a changed setting that was not remembered
  // would be encoded again in each frame.
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(export_dialog::estimates_encoded(), opened + 1);
  EXPECT_TRUE(asked.empty());  // the preview asks for no file
}

// Settings changed within the estimate's interval show the last estimate only until the interval
// has passed: then the estimate for the new settings is encoded, once, and shown.
TEST(ExportDialog, AChangeWithinTheIntervalIsEstimatedOnceItHasPassed) {
  std::vector<std::string> asked;
  Harness h{disk_services(fs::temp_directory_path(), asked)};
  h.frame();
  h.add_document("quick.png", 48, 32);
  h.frame();
  ASSERT_TRUE(export_dialog::open(h.app));
  for (int i = 0; i < 3; ++i) h.frame();
  const std::uint64_t opened = export_dialog::estimates_encoded();
  // This reads the last output each time it is called, so it follows the frames drawn in between.
  // It returns an empty string when no estimate is on screen, which then fails the prefix checks.
  const auto shown_estimate = [&] {
    for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
      if (text.find(" \u2248 ") != std::string::npos) return text;
    return std::string();
  };
  EXPECT_TRUE(shown_estimate().starts_with("PNG  \u2248 "));
  // At once after opening: the new format waits for the interval.
  h.app.ui_state.dialogs.back().fields.insert_or_assign("format", "tga");
  // The clock is not moved by hand here, so these frames fall within the interval and must not
  // encode anything.
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(export_dialog::estimates_encoded(), opened);
  h.backend.advance_time(1.0);
  for (int i = 0; i < 3; ++i) h.frame();
  // The setting is not touched again after the wait: the pending change alone must bring the new
  // estimate, and three frames must encode it once.
  EXPECT_EQ(export_dialog::estimates_encoded(), opened + 1);
  const std::string tga = shown_estimate();
  // The count alone would not show which settings were used, so the text is checked to name the
  // new format.
  EXPECT_TRUE(tga.starts_with("TGA  \u2248 ") && tga.ends_with("K")) << tga;
}

}  // namespace

namespace {

// A 120 × 80 document whose top layer "Top" holds a red 30 × 20 block at (10, 5).
corvanthel_doc::Document with_block() {
  auto doc = corvanthel_doc::Document::with_background(
      "two.layers.psd", 120, 80, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1});
  // The surface starts without pixels, so after the write below the block is the layer's whole
  // content, and the layer's own size is 30 × 20 and not that of the document.
  corvanthel_raster::Surface block(
      {corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8, true});
  std::vector<float> red;
  // Each pixel is four floats, red, green, blue and alpha, so the 600 pixels make 2400 values.
  for (int i = 0; i < 30 * 20; ++i) red.insert(red.end(), {1.0f, 0.0f, 0.0f, 1.0f});
  // The rectangle is given by its edges and not by its size: 40 - 10 is 30 wide and 25 - 5 is 20
  // high. The number of floats must match this area.
  block.write_region(corvanthel_geom::Rect{10, 5, 40, 25}, red);
  (void)doc.insert_above(
      std::nullopt,
      corvanthel_doc::Layer("Top", corvanthel_doc::LayerContent::raster(std::move(block))));
  return doc;
}

TEST(ExportDialog, OneLayerAloneThroughExportAsAndQuickExport) {
  if (std::system("identify -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const fs::path dir = fs::temp_directory_path() / ("export-layer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> asked;
  Harness h(disk_services(dir, asked));
  const std::size_t at = h.app.engine.add_document(with_block(), std::nullopt);
  h.app.sync_views();
  // The inserted layer is last in the list, and its id is kept as a value because it is needed
  // after further commands.
  const corvanthel_doc::LayerId top = h.app.engine.documents[at].doc->layers.back().id;
  // The layer commands below carry no layer in their parameters, so they act on the selected one.
  ASSERT_TRUE(h.app.engine.select_layer(top));
  const std::uint64_t revision = h.app.engine.documents[at].revision;

  // Export As of the layer: the dialog knows the layer's own size and name.
  const CommandResult opened =
      menus::invoke(h.app, h.backend.ctx(), "layer.exportAs", json::Object{});
  ASSERT_TRUE(opened) << opened.error().message;
  const json::Object& form = h.app.ui_state.dialogs.back().fields;
  EXPECT_EQ(*form.find("__label"), json::Value("Export As: Top"));
  EXPECT_EQ(*form.find("__layer"), json::Value(top.value));
  // The size is that of the block and not 120 × 80, so the layer is measured by its content.
  EXPECT_EQ(*form.find("__w"), json::Value(30));
  EXPECT_EQ(*form.find("__h"), json::Value(20));
  // Its body previews the layer: the same size, rendered once however many frames it shows.
  for (int i = 0; i < 4; ++i) h.frame();
  std::vector<std::string> shown;
  for (const auto& [text, where] : widget_fixture::texts(h.backend.last_output()))
    shown.push_back(text);
  EXPECT_NE(std::ranges::find(shown, "Export As: Top"), shown.end())
      << ::testing::PrintToString(shown);
  EXPECT_NE(std::ranges::find(shown, "30 \u00d7 20 px"), shown.end());
  // The fields are fetched again from the top dialog instead of through the earlier reference,
  // which is const.
  h.app.ui_state.dialogs.back().fields.insert_or_assign("format", "jpg");
  // The menu command's answer carries the dialog's id, which is what confirming needs.
  const CommandResult exported = dialogs::confirm(h.app, opened->find("dialog")->as_uint());
  ASSERT_TRUE(exported) << exported.error().message;
  // The file is named after the layer, not after the document "two.layers.psd".
  EXPECT_EQ(asked.back(), "Top.jpg");
  // The block alone is written, at 30 × 20, with the default quality of 85 and no alpha.
  EXPECT_TRUE(identify(dir / "Top.jpg").starts_with("JPEG 30 20 85 False"))
      << identify(dir / "Top.jpg");

  // Quick Export of the layer: PNG with its transparency, where the panel says.
  const CommandResult quick =
      menus::invoke(h.app, h.backend.ctx(), "layer.quickExportAsPng", json::Object{});
  ASSERT_TRUE(quick) << quick.error().message;
  EXPECT_EQ(asked.back(), "Top.png");
  EXPECT_TRUE(identify(dir / "Top.png").starts_with("PNG 30 20 ")) << identify(dir / "Top.png");
  // Both ways of exporting leave the document as it was, with the same revision and both layers.
  EXPECT_EQ(h.app.engine.documents[at].revision, revision);
  EXPECT_EQ(h.app.engine.documents[at].doc->layers.size(), 2u);

  // A layer that is gone: the engine's layer error, nothing asked.
  const std::size_t asks = asked.size();
  // No layer has this id. The number of panel calls noted before shows that the layer is looked up
  // first, so the user is not asked for a file that could not be written.
  const auto gone = export_dialog::quick_export_layer_png(h.app, 9999);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("9999"), std::string::npos) << gone.error();
  EXPECT_EQ(asked.size(), asks);
  // Opening the dialog for a missing layer fails too, instead of showing an empty form.
  EXPECT_FALSE(export_dialog::open_layer(h.app, 9999));
  fs::remove_all(dir);
}

TEST(ExportDialog, QuickExportOfTheDocumentAsksWhereThePreferencesSay) {
  struct Case {
    const char* what;
    corvanthel_engine::prefs::QuickExportFormat format;
    corvanthel_engine::prefs::ExportLocation location;
    std::optional<std::string> path;
    std::optional<std::string> asked;  // the suggested name, when the panel is asked
  };
  using F = corvanthel_engine::prefs::QuickExportFormat;
  using L = corvanthel_engine::prefs::ExportLocation;
  // With Ask the panel decides, even for a document that has a path. With SameFolder the
  // document's own folder is used, but a document without a path has no folder, so the panel is
  // asked after all. The suggested name takes its extension from the preferred format.
  const Case cases[] = {
      {"ask", F::Png, L::Ask, "/w/scan.final.psd", "scan.final.png"},
      {"beside the file", F::Jpg, L::SameFolder, (fs::temp_directory_path() / "scan.final.psd").string(),
       std::nullopt},
      {"never saved: asks all the same", F::Webp, L::SameFolder, std::nullopt, "scan.final.webp"},
      {"gif", F::Gif, L::Ask, std::nullopt, "scan.final.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> asked;
    corvanthel_ui::Services s = disk_services(fs::temp_directory_path(), asked);
    Harness h(std::move(s));
    h.add_document("scan.final.psd", 8, 8);
    // The path is set apart from the name, so a case can have a named document that was never
    // saved.
    h.app.engine.documents[0].path = c.path;
    h.app.engine.prefs.export_.quick_export_format = c.format;
    h.app.engine.prefs.export_.quick_export_location = c.location;
    std::vector<std::pair<std::string, json::Value>> ran;
    // The hook records each command that is run with its parameters, which shows what the
    // interface hands to the engine.
    h.app.command_hook = [&](std::string_view id, const json::Value& params) {
      ran.emplace_back(id, params);
    };
    const CommandResult done =
        menus::invoke(h.app, h.backend.ctx(), "file.export.quickExportAsPng", json::Object{});
    ASSERT_EQ(ran.size(), 1u);
    // The menu entry's id says PNG, but the command that runs is the general one, and the
    // preferences decide the format.
    EXPECT_EQ(ran[0].first, "file.export.quickExport");
    if (c.asked) {
      ASSERT_EQ(asked, std::vector<std::string>{*c.asked});
      // The path the panel answered is passed on as the command's only parameter.
      EXPECT_EQ(
          ran[0].second,
          json::Value(json::Object{{"path", (fs::temp_directory_path() / *c.asked).string()}}));
    } else {
      EXPECT_TRUE(asked.empty());
      // Without a panel no path is passed, and the engine works out the place from the document
      // and the preferences.
      EXPECT_EQ(ran[0].second, json::Value(json::Object{}));
    }
    // The engine's answer is the outcome: the file it wrote.
    ASSERT_TRUE(done) << done.error().message;
    const std::string written = done->find("path")->as_string();
    EXPECT_TRUE(fs::exists(written)) << written;
    // Every case ends in the temporary directory, through the panel or through the document's own
    // folder. In the first case this also shows that the document's folder "/w" is not used when
    // the panel is asked.
    EXPECT_EQ(fs::path(written).parent_path(), fs::temp_directory_path());
    fs::remove(written);
  }
  // Cancelled, and no document.
  corvanthel_ui::Services s;
  // An empty answer means the panel was closed without a choice.
  s.save_panel = [](std::string_view) { return std::optional<std::string>(); };
  Harness h(std::move(s));
  // The missing document is reported before the panel is asked; once there is a document, the same
  // call reaches the panel and ends as cancelled.
  EXPECT_EQ(export_dialog::quick_export_png(h.app).error(), "no document");
  h.add_document("a.png", 8, 8);
  EXPECT_EQ(export_dialog::quick_export_png(h.app).error(), "cancelled");
}

}  // namespace
}  // namespace export_dialog_test
