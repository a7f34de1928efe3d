// The layered-TIFF question: which paths are TIFF paths, which saves ask, and the answers by
// button, Enter and Escape, with files written by the program's encoders and told apart by
// libtiff's `tiffinfo`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/tiff_options_ui.hpp"
#include "widget_fixture.hpp"

namespace tiff_options_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace uik = corvanthel_uikit;
namespace fs = std::filesystem;

// Only the ending of the last path component counts, in either case, and it needs a name before
// it: ".tif" alone is no TIFF path, nor is a file inside a folder called "a.tif".
TEST(TiffOptions, TiffPaths) {
  const std::pair<const char*, bool> cases[] = {
      {"scan.TIF", true}, {"a/b/c.tiff", true}, {"x.y.Tif", true},   {"c:\\d\\e.TIFF", true},
      {"a.tif/b", false}, {".tif", false},      {"dir/.tif", false}, {"a.tiff2", false},
      {"a.ti", false},    {"tif", false},       {"a.tif.bak", false}};
  for (const auto& [path, tiff] : cases)
    EXPECT_EQ(tiff_options_ui::is_tiff_path(path), tiff) << path;
}

// Returns what the tool prints, with its error output merged in so that a failure shows up in the
// test message. The result is empty if the command can't be started.
std::string run_tiffinfo(const fs::path& file) {
  const std::string command = "tiffinfo '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    // A line longer than 511 characters arrives in pieces, which are simply joined again.
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// Encoding and writing are separate services: the first returns bytes, the second puts them on
// disk. A test can therefore make the write fail after a successful encode.
corvanthel_ui::Services tiff_services() {
  corvanthel_ui::Services s;
  s.exporter =
      [](const corvanthel_doc::Document& doc, std::string_view path,
         const ExportSettings& settings) -> corvanthel_base::Expected<ExportedFile, UiError> {
    corvanthel_io::ExportOptions options;
    // The one setting passed on to the encoder; it decides between a layered and a flat file.
    options.tiff_layers = settings.layers;
    auto r = corvanthel_io::export_(doc, path, options);
    if (!r) return std::unexpected(UiError{UiErrorCode::File, corvanthel_io::to_string(r.error())});
    return ExportedFile{std::move(r->bytes), std::move(r->notices)};
  };
  s.write_file =
      [](std::string_view path,
         const std::vector<std::uint8_t>& bytes) -> corvanthel_base::Expected<void, UiError> {
    // This prefix fails without touching the disk, and its message is the one expected in the
    // status line later.
    if (path.starts_with("/nonexistent/"))
      return std::unexpected(UiError{UiErrorCode::File, "no such folder"});
    std::ofstream out{std::string(path), std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return {};
  };
  return s;
}

// The application with a two-layer document and a folder for its files.
struct TiffRig {
  Harness h{tiff_services()};
  // The process id keeps test programs running at the same time apart. Rigs within one process
  // share the path, so they must live one after another, each removing the folder when it ends.
  fs::path dir = fs::temp_directory_path() / ("tiff-options-" + std::to_string(::getpid()));
  TiffRig() {
    fs::create_directories(dir);
    h.frame();
    h.add_document("layers", 32, 24);
    // The engine holds a pointer to a const document, so the layer is added to a copy, which then
    // replaces the original.
    auto doc = *h.app.engine.active_doc()->doc;
    (void)doc.insert_above(
        std::nullopt,
        corvanthel_doc::Layer(
            "Top", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
                       {corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8, true}))));
    h.app.engine.active_doc()->doc = std::make_shared<const corvanthel_doc::Document>(doc);
    h.frame();
  }
  ~TiffRig() { fs::remove_all(dir); }
  // Returned by reference, so that tests can both read and switch the preference.
  bool& ask() { return h.app.engine.prefs.file_handling.ask_before_saving_layered_tiff; }
  // Finds a label in the last drawn output and clicks just inside it, so the label must already
  // have been drawn. If several texts match, the last one wins.
  void click(std::string_view text) {
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) at = pos;
    // A failure here leaves only this method; the calling test carries on.
    ASSERT_TRUE(at) << text;
    h.backend.click(*at + uik::Vec2{3.0f, 5.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    // Draws once more, so the next lookup sees the screen as it is after the click.
    h.frame();
  }
};

TEST(TiffOptions, TheAnswersAndWhatTheyWrite) {
  // The shell reports the status of its last command, so the lookup of the tool decides whether
  // the test is skipped.
  if (std::system("tiffinfo > /dev/null 2>&1; command -v tiffinfo > /dev/null") != 0)
    GTEST_SKIP() << "no tiffinfo";
  struct Case {
    const char* what;
    bool discard, dont_ask;
    std::optional<uik::Key> key;  // else the OK or Cancel button
    bool cancel;
    bool written, layered, asks_after;
  };
  const Case cases[] = {
      {"OK keeps the layers and asks again", false, false, std::nullopt, false, true, true, true},
      {"OK with Discard writes a flat TIFF", true, false, std::nullopt, false, true, false, true},
      {"OK with Don't show again stops asking", false, true, std::nullopt, false, true, true,
       false},
      {"Enter is OK", false, true, uik::Key::Enter, false, true, true, false},
      {"Cancel writes nothing and keeps asking", false, true, std::nullopt, true, false, false,
       true},
      {"Escape is Cancel", true, true, uik::Key::Escape, true, false, false, true},
  };
  // Kept outside the loop, because each rig deletes its files and the outputs are compared at the
  // end.
  std::string flat_info, layered_info;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffRig rig;
    const fs::path file = rig.dir / "out.TIF";
    // The save reports success although it has only opened the question; no file exists until that
    // is answered.
    ASSERT_TRUE(rig.h.app.save_as(file.string()));
    ASSERT_TRUE(corvanthel_ui::tiff_options_ui::pending(rig.h.app));
    EXPECT_FALSE(fs::exists(file));
    // The question must have been drawn before its buttons can be found by their text.
    rig.h.frame();
    rig.h.frame();
    if (c.discard) rig.click("Discard Layers and Save a Copy");
    if (c.dont_ask) rig.click("Don't show again");
    if (c.key) {
      rig.h.backend.key(*c.key);
      rig.h.frame();
    } else {
      rig.click(c.cancel ? "Cancel" : "OK");
    }
    EXPECT_FALSE(corvanthel_ui::tiff_options_ui::pending(rig.h.app));
    EXPECT_EQ(fs::exists(file), c.written);
    // A tick on "Don't show again" takes effect only with OK: both cancelled rows tick it and are
    // still asked afterwards.
    EXPECT_EQ(rig.ask(), c.asks_after);
    if (c.cancel) {
      EXPECT_EQ(rig.h.app.ui_state.status, "Save cancelled");
    }
    if (c.written) {
      (c.layered ? layered_info : flat_info) = run_tiffinfo(file);
      EXPECT_EQ(rig.h.app.engine.active_doc()->doc->layers.size(), 2u);  // the document keeps them
    }
    // Asked again only while the preference is on.
    fs::remove(file);
    // A second save in the same rig shows the preference at work: it either opens the question
    // again or goes through without one.
    ASSERT_TRUE(rig.h.app.save_as(file.string()));
    EXPECT_EQ(corvanthel_ui::tiff_options_ui::pending(rig.h.app).has_value(), c.asks_after);
    // Drops the second question unanswered.
    corvanthel_ui::tiff_options_ui::pending(rig.h.app).reset();
  }
  // libtiff reads both; only the layered one carries more than the flat image's directory.
  EXPECT_NE(flat_info.find("Image Width: 32 Image Length: 24"), std::string::npos) << flat_info;
  EXPECT_NE(layered_info.find("Image Width: 32 Image Length: 24"), std::string::npos);
  EXPECT_GT(layered_info.size(), flat_info.size()) << layered_info << "\n---\n" << flat_info;
}

// The question needs both a TIFF path and the preference: a PNG never opens it here, and with the
// preference off a TIFF is written at once.
TEST(TiffOptions, WhichSavesAsk) {
  TiffRig rig;
  ASSERT_TRUE(rig.h.app.save_as((rig.dir / "plain.png").string()));
  EXPECT_FALSE(corvanthel_ui::tiff_options_ui::pending(rig.h.app));
  rig.ask() = false;
  ASSERT_TRUE(rig.h.app.save_as((rig.dir / "off.tif").string()));
  EXPECT_FALSE(corvanthel_ui::tiff_options_ui::pending(rig.h.app));
  EXPECT_TRUE(fs::exists(rig.dir / "off.tif"));
  // A failed write after OK is in the status line.
  rig.ask() = true;
  // The unwritable path is accepted at first, since the write is only tried after OK.
  ASSERT_TRUE(rig.h.app.save_as("/nonexistent/x.tiff"));
  ASSERT_TRUE(corvanthel_ui::tiff_options_ui::pending(rig.h.app));
  rig.h.frame();
  rig.h.frame();
  rig.click("OK");
  EXPECT_TRUE(rig.h.app.ui_state.status_error);
  EXPECT_EQ(rig.h.app.ui_state.status, "Save failed: no such folder");
}

}  // namespace
}  // namespace tiff_options_ui_test
