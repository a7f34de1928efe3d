// The Import PDF dialog: the crop table, the remembered settings, the selection rule, the grid
// and the Image Size row, and the dialog driven on the null backend through to "file.importPdf".
// The PDFs are written at test time by `mutool create` (and `mutool run` for the boxes); `mutool
// show` and `mutool draw` are the oracles for the box sizes and the thumbnails.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../../io/tests/pdf_objects.hpp"
#include "app_fixture.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "widget_fixture.hpp"

namespace pdf_import_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
using pdf_import_ui::CropTo;
using pdf_import_ui::ImportPdf;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs the command through the shell and returns what it prints. Error output is dropped and the
// exit status is not looked at, so a command that fails or cannot start mostly shows up as an
// empty or unexpected string; box() depends on its parse failing in that case.
std::string program_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    // Lines longer than the buffer arrive in several pieces, and appending each piece joins them
    // again.
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// A missing file gives an empty vector rather than an error, so callers notice a failed mutool run
// only through later checks on the page count or the image size.
Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell returns non-zero when it cannot find the program, so this doubles as the test for its
// presence. Tests that need real PDFs call it before they build TwelvePages.
bool have_mutool() { return std::system("mutool -v > /dev/null 2>&1") == 0; }

// Twelve pages of 72 × 96 points, each with a red bar as long as its number and a blue square;
// page 2 also carries the four other boxes, page 5 is landscape (144 × 72).
struct TwelvePages {
  // The process id keeps test processes that run at the same time apart. Two TwelvePages alive in
  // one process would share this directory, and the first to be destroyed would delete the other's
  // files. It must stay declared before pdf, whose initializer reads it.
  fs::path dir = fs::temp_directory_path() / fmt::format("pdf-import-ui-{}", ::getpid());
  fs::path pdf = dir / "twelve.pdf";
  // Works in three steps: one text file per page, `mutool create` to join them into plain.pdf,
  // then `mutool run` to add the boxes and save twelve.pdf. The exit statuses are ignored; if a
  // step fails, twelve.pdf is absent and the tests fail on what they read from it.
  TwelvePages() {
    fs::create_directories(dir);
    std::string pages;
    for (int i = 1; i <= 12; ++i) {
      const fs::path page = dir / fmt::format("p{}.txt", i);
      // The stream is a temporary, so the file is flushed and closed at the end of the statement,
      // before mutool reads it. fmt gives the percent sign no meaning, so both of them reach the
      // file. The bar runs from x = 4 to 4 + 5i, at most 64 on page 12, inside the 72-point page.
      std::ofstream(page) << fmt::format(
          "%%MediaBox 0 0 {} {}\n1 0 0 rg\n4 4 {} 10 re f\n0 0 1 rg\n20 40 24 24 re f\n",
          i == 5 ? 144 : 72, i == 5 ? 72 : 96, 5 * i);
      // Each path is quoted and led by a space, so the string can go into the shell command as a
      // list of arguments.
      pages += " '" + page.string() + "'";
    }
    const fs::path plain = dir / "plain.pdf";
    const fs::path script = dir / "boxes.js";
    // findPage counts from 0, so findPage(1) is page 2. Each box is left, bottom, right, top and
    // each has a size of its own: CropBox is 60 × 80 points, BleedBox 64 × 84, TrimBox 50 × 68 and
    // ArtBox 38 × 50. A crop that picked the wrong box would therefore show a wrong size.
    std::ofstream(script) << "var doc = new PDFDocument(scriptArgs[0]);\n"
                             "var p = doc.findPage(1);\n"
                             "p.put('CropBox', [6, 8, 66, 88]);\n"
                             "p.put('BleedBox', [4, 6, 68, 90]);\n"
                             "p.put('TrimBox', [10, 12, 60, 80]);\n"
                             "p.put('ArtBox', [12, 20, 50, 70]);\n"
                             "doc.save(scriptArgs[1]);\n";
    (void)std::system(
        fmt::format("mutool create -o '{}' {} > /dev/null 2>&1", plain.string(), pages).c_str());
    (void)std::system(fmt::format("mutool run '{}' '{}' '{}' > /dev/null 2>&1", script.string(),
                                  plain.string(), pdf.string())
                          .c_str());
  }
  ~TwelvePages() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A box of page `page` (counted from 1, as `mutool show` counts array entries) as that reads it
  // from the file: its width and height in points.
  std::optional<std::pair<float, float>> box(int page, std::string_view key) const {
    const std::string said = program_output(
        fmt::format("mutool show '{}' 'trailer/Root/Pages/Kids/{}/{}'", pdf.string(), page, key));
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // A blank in the format matches any amount of white space, even none, so the spacing inside
    // the array does not matter. A key the page lacks does not give four numbers and ends as
    // nullopt.
    if (std::sscanf(said.c_str(), " [ %f %f %f %f", &x0, &y0, &x1, &y1) != 4) return std::nullopt;
    return std::pair{x1 - x0, y1 - y0};
  }
};

// `count` pages of one shared content stream.
Bytes many_pages(std::size_t count) {
  // An object's number is its index plus one: 1 is the catalog, 2 the page tree and 3 the stream.
  // The page tree stays blank here because its Kids list is known only after the loop, but its
  // place must be held so that the numbers after it come out right.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      pdf_test::stream("", "0 0 1 rg 0 0 10 10 re f")};
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    // The number of the page pushed on the next line, so the size must be read before the push.
    // The first page is object 4.
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 3 0 R >>");
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  return pdf_test::pdf_of(objects);
}

// An import with a page count but no file behind it, which is all that the click rules and
// params() need.
ImportPdf pages_only(std::size_t count) {
  ImportPdf out;
  out.page_count = count;
  return out;
}

TEST(PdfImportTables, CropChoicesInOrderWithTheirIds) {
  const std::tuple<CropTo, std::string_view, std::string_view> expected[] = {
      {CropTo::BoundingBox, "boundingBox", "Bounding Box"},
      {CropTo::MediaBox, "mediaBox", "Media Box"},
      {CropTo::CropBox, "cropBox", "Crop Box"},
      {CropTo::BleedBox, "bleedBox", "Bleed Box"},
      {CropTo::TrimBox, "trimBox", "Trim Box"},
      {CropTo::ArtBox, "artBox", "Art Box"}};
  const auto table = pdf_import_ui::crop_choices();
  // Stops the test on a different length, as the loop indexes expected by the table's positions.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [crop, id, label] = expected[i];
    EXPECT_EQ(table[i].crop, crop) << i;
    // The id comes from the io library rather than from the dialog's table, which ties the stored
    // and sent strings to the ones that library uses.
    EXPECT_EQ(corvanthel_io::pdf::id(table[i].crop), id) << i;
    EXPECT_EQ(table[i].label, label) << i;
  }
}

TEST(PdfImportTables, RememberedSettingsApplyOneByOne) {
  struct Case {
    const char* stored;
    float resolution;
    CropTo crop;
    const char* mode;
    std::uint64_t depth;
    const char* as;
  };
  // The columns after the stored JSON are the settings expected from it. Resolution is clamped to
  // 1 to 2400 (5000 gives 2400, -3 gives 1), while a value of the wrong type falls back to 300.
  // The names are case-sensitive, and the depth 16.0 is refused where 16 is taken.
  const Case cases[] = {
      {"null", 300, CropTo::BoundingBox, "rgb", 8, "pixels"},
      {R"("junk")", 300, CropTo::BoundingBox, "rgb", 8, "pixels"},
      {R"({"resolution": 150, "cropTo": "trimBox", "mode": "lab", "depth": 16, "as": "layers"})",
       150, CropTo::TrimBox, "lab", 16, "layers"},
      {R"({"resolution": 5000})", 2400, CropTo::BoundingBox, "rgb", 8, "pixels"},
      {R"({"resolution": 0.5, "mode": "cmyk"})", 1, CropTo::BoundingBox, "cmyk", 8, "pixels"},
      {R"({"resolution": -3})", 1, CropTo::BoundingBox, "rgb", 8, "pixels"},
      {R"({"resolution": 96.5, "mode": "grayscale"})", 96.5f, CropTo::BoundingBox, "grayscale", 8,
       "pixels"},
      // Each invalid entry is dropped while the valid ones beside it still apply.
      {R"({"depth": 32, "as": "Layers", "cropTo": "artBox"})", 300, CropTo::ArtBox, "rgb", 8,
       "pixels"},
      {R"({"depth": "16", "cropTo": "ArtBox", "mode": "RGB", "resolution": "72"})", 300,
       CropTo::BoundingBox, "rgb", 8, "pixels"},
      {R"({"depth": 16.0, "as": "pixels", "mode": 3, "cropTo": null})", 300, CropTo::BoundingBox,
       "rgb", 8, "pixels"},
  };
  for (const Case& c : cases) {
    const json::Value stored = parse(c.stored);
    // The empty byte list shows that the settings are applied even when there are no pages to
    // read.
    const ImportPdf made = pdf_import_ui::make("x.pdf", {}, &stored);
    EXPECT_EQ(made.resolution, c.resolution) << c.stored;
    EXPECT_EQ(made.crop, c.crop) << c.stored;
    EXPECT_EQ(made.mode, c.mode) << c.stored;
    EXPECT_EQ(made.depth, c.depth) << c.stored;
    EXPECT_EQ(made.as, c.as) << c.stored;
  }
  // What is remembered reads back the same.
  const json::Value stored = parse(R"({"resolution": 150.0, "cropTo": "bleedBox", "mode": "cmyk",
                                       "depth": 16, "as": "layers"})");
  const ImportPdf made = pdf_import_ui::make("x.pdf", {}, &stored);
  EXPECT_EQ(json::Value(pdf_import_ui::remembered(made)), stored);
}

// Checks how plain, Command and Shift clicks change the selection and its anchor. The selection
// stays in page order whatever the order of the clicks.
TEST(PdfImportSelection, ClickSequences) {
  struct Click {
    std::size_t page;  // zero-based
    bool command = false;
    bool shift = false;
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
    std::vector<std::size_t> selected;
    std::size_t anchor;
  };
  // A plain or Command click moves the anchor, a Shift click leaves it. Clicking index 2, then
  // Shift 5, selects 2 to 5 with the anchor at 2; Command 3 then removes 3 and still moves the
  // anchor there. Shift adds its range to the selection instead of replacing it, and Command
  // cannot remove the last selected page.
  const Case cases[] = {
      {"fresh", {}, {0}, 0},
      {"plain click", {{7}}, {7}, 7},
      {"3 then Shift 6", {{2}, {5, false, true}}, {2, 3, 4, 5}, 2},
      {"then Command 4 removes it", {{2}, {5, false, true}, {3, true}}, {2, 4, 5}, 3},
      {"Command on the only page keeps it", {{4}, {4, true}}, {4}, 4},
      {"Command adds", {{4}, {9, true}, {1, true}}, {1, 4, 9}, 1},
      {"Shift backwards keeps the anchor", {{4}, {1, false, true}}, {1, 2, 3, 4}, 4},
      {"and a further Shift adds from it",
       {{4}, {1, false, true}, {7, false, true}},
       {1, 2, 3, 4, 5, 6, 7},
       4},
      {"Shift wins over Command", {{2}, {4, true, true}}, {2, 3, 4}, 2},
      {"past the last page is ignored", {{3}, {12}, {40, true}, {12, false, true}}, {3}, 3},
  };
  for (const Case& c : cases) {
    // A new import for each case, since clicks build on the selection left by earlier ones.
    ImportPdf import = pages_only(12);
    for (const Click& k : c.clicks) import.click(k.page, k.command, k.shift);
    EXPECT_EQ(import.selected, c.selected) << c.name;
    EXPECT_EQ(import.anchor, c.anchor) << c.name;
  }
  ImportPdf import = pages_only(12);
  import.path = "/tmp/a.pdf";
  import.click(2, false, false);
  import.click(5, false, true);
  // Clicks count pages from 0 but the command counts from 1, so indices 2 to 5 are sent as pages 3
  // to 6.
  EXPECT_EQ(json::write_compact(json::Value(import.params())),
            R"({"as":"pixels","cropTo":"boundingBox","depth":8,"mode":"rgb",)"
            R"("pages":[3,4,5,6],"path":"/tmp/a.pdf","resolution":300.0})");
}

// Checks the grid's shape, then the Image Size text for each crop against the box sizes that
// mutool reports.
TEST(PdfImportGrid, ColumnsRowsAndTheImageSizeRow) {
  const struct {
    std::size_t count;
    float width;
    std::size_t columns, rows;
  } shapes[] = {
      {7, 300, 2, 4}, {7, 100, 1, 7}, {0, 500, 3, 0}, {12, 384, 3, 4}, {12, 383.9f, 2, 6}};
  for (const auto& s : shapes) {
    const auto shape = pdf_import_ui::grid_shape(s.count, s.width);
    EXPECT_EQ(shape.columns, s.columns) << s.count << " in " << s.width;
    EXPECT_EQ(shape.rows, s.rows) << s.count << " in " << s.width;
  }

  // Skipping leaves the test at this point, so the grid checks above run even without mutool.
  if (!have_mutool()) GTEST_SKIP() << "mutool missing";
  const TwelvePages file;
  ImportPdf import = pdf_import_ui::make(file.pdf.string(), file_bytes(file.pdf), nullptr);
  ASSERT_EQ(import.page_count, 12u);
  EXPECT_EQ(pdf_import_ui::image_size_label(import), "fits what's on the page");
  // Each box of page 2 as `mutool show` reads it, at 300 ppi and at 1 ppi.
  const std::pair<CropTo, const char*> boxes[] = {{CropTo::MediaBox, "MediaBox"},
                                                  {CropTo::CropBox, "CropBox"},
                                                  {CropTo::BleedBox, "BleedBox"},
                                                  {CropTo::TrimBox, "TrimBox"},
                                                  {CropTo::ArtBox, "ArtBox"}};
  import.click(1, false, false);
  for (const auto& [crop, key] : boxes) {
    // mutool counts the pages from 1, so 2 here is the page selected by click(1).
    const auto pt = file.box(2, key);
    ASSERT_TRUE(pt) << key;
    import.crop = crop;
    for (const float resolution : {300.0f, 1.0f, 7.5f}) {
      import.resolution = resolution;
      // In single precision, as the import sizes its pages: 60 points at 300 ppi make 249
      // pixels there, not 250.
      const auto side = [&](float v) {
        // The division must be done in float before the multiplication; in double, or in another
        // order, the truncated result could differ by a pixel.
        const float scale = resolution / 72.0f;
        // A side never falls below one pixel: 50 points at 1 ppi are about 0.69, which truncates
        // to 0 and is raised to 1. At 7.5 ppi, 60 points are 6.25 and give 6.
        return std::max<long>(long(std::trunc(scale * v)), 1);
      };
      EXPECT_EQ(pdf_import_ui::image_size_label(import),
                fmt::format("{} \u00d7 {} px", side(pt->first), side(pt->second)))
          << key << " at " << resolution;
    }
  }
  // The label tells the size the import makes.
  import.crop = CropTo::CropBox;
  import.resolution = 300.0f;
  // This page index counts from 0 as well, so 1 is the page with its own CropBox. Comparing with a
  // real import guards against the test's own arithmetic and the label sharing a mistake.
  const auto made = corvanthel_io::pdf::open_page_with(
      "twelve.pdf", file_bytes(file.pdf),
      {.page = 1, .resolution = 300.0f, .crop_to = CropTo::CropBox});
  ASSERT_TRUE(made);
  EXPECT_EQ(pdf_import_ui::image_size_label(import),
            fmt::format("{} × {} px", made->document.size.width, made->document.size.height));
  import.click(4, true, false);
  // The Command click adds page 5, so two pages of different sizes are selected and no single size
  // can be shown. With the bounding box chosen, its own wording comes first, even for several
  // pages.
  EXPECT_EQ(pdf_import_ui::image_size_label(import), "per page");
  import.crop = CropTo::BoundingBox;
  EXPECT_EQ(pdf_import_ui::image_size_label(import), "fits what's on the page");
}

TEST(PdfImportFiles, UnreadableLongAndLayeredFiles) {
  // A file cut short has no pages: the ordinary import takes it, and a dialog opened on it
  // reads "per page".
  const Bytes whole = many_pages(3);
  const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 3));
  // Nothing at all, a file cut to its first third, and a bare signature: each must give zero pages
  // without an error.
  for (const Bytes& bytes : {Bytes{}, cut, Bytes{'%', 'P', 'D', 'F'}}) {
    const ImportPdf made = pdf_import_ui::make("cut.pdf", bytes, nullptr);
    EXPECT_EQ(made.page_count, 0u);
    EXPECT_TRUE(made.thumbnails.empty());
    EXPECT_FALSE(pdf_import_ui::takes_dialog("cut.pdf", bytes));
  }
  ImportPdf cut_import = pdf_import_ui::make("cut.pdf", cut, nullptr);
  cut_import.crop = CropTo::MediaBox;
  EXPECT_EQ(pdf_import_ui::image_size_label(cut_import), "per page");

  // The extension is matched without regard to case. Only the last one counts, so three.pdf.png is
  // refused, and so is a name that is just "pdf" with no dot.
  EXPECT_TRUE(pdf_import_ui::takes_dialog("a/b/Three.PDF", whole));
  EXPECT_FALSE(pdf_import_ui::takes_dialog("three.pdf.png", whole));
  EXPECT_FALSE(pdf_import_ui::takes_dialog("pdf", whole));

  // 2,500 pages give 2,000 thumbnail slots, all empty.
  const ImportPdf long_file = pdf_import_ui::make("long.pdf", many_pages(2500), nullptr);
  // Only the thumbnail slots are capped; the page count stays whole. make() draws nothing, so each
  // slot starts with no texture and not given up.
  EXPECT_EQ(long_file.page_count, 2500u);
  EXPECT_EQ(long_file.thumbnails.size(), 2000u);
  EXPECT_TRUE(std::ranges::none_of(long_file.thumbnails,
                                   [](const auto& t) { return bool(t.texture) || t.given_up; }));
}

// ---- the dialog on the null backend ----

struct PickerRig {
  // The window size matters to the tests below: the backdrop click near the lower left corner, and
  // the number of thumbnails in sight, both depend on it.
  Harness h{uik::Vec2{1000.0f, 700.0f}};
  PickerRig() {
    h.frame();
    h.frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.frame();
  }
  // Reads the last frame drawn, so a change shows up here only after another frame has run.
  std::vector<std::pair<std::string, uik::Vec2>> texts() {
    return widget_fixture::texts(h.backend.last_output());
  }
  // Compares the whole text, so "1 of 12 pages selected" would not be found by a part of it.
  bool showing(std::string_view text) {
    return std::ranges::any_of(texts(), [&](const auto& t) { return t.first == text; });
  }
  // Clicks the last text drawn that reads `text`, with `mods` held.
  void click(std::string_view text, uik::Modifiers mods = {}) {
    std::optional<uik::Vec2> at;
    // Each match overwrites the one before, so text of the dialog wins over equal text drawn
    // earlier in the frame.
    for (const auto& [t, pos] : texts())
      if (t == text) at = pos;
    // A failed assertion leaves only this method; the calling test records the failure and goes
    // on.
    ASSERT_TRUE(at) << text;
    h.backend.set_modifiers(mods);
    // The offset moves the pointer from the text's corner into the text itself.
    h.backend.click(*at + uik::Vec2{3.0f, 4.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    // The modifiers are cleared so that a Shift click does not turn the next click into one. The
    // frame after it lets texts() show the result.
    h.backend.set_modifiers({});
    frames(1);
  }
};

TEST(PdfImportDialog, TwelvePagesOpenOnPageOneAndShiftClickImportsFour) {
  if (!have_mutool()) GTEST_SKIP() << "mutool missing";
  const TwelvePages file;
  PickerRig rig;
  const auto opened = rig.h.app.open_file(file.pdf.string(), file_bytes(file.pdf));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(rig.h.app.engine.documents.empty()) << "the dialog opens nothing by itself";
  ASSERT_TRUE(rig.h.app.pending_pdf);
  rig.frames(2);
  EXPECT_TRUE(rig.showing("Import PDF"));
  EXPECT_TRUE(rig.showing("1 of 12 pages selected"));
  EXPECT_TRUE(rig.showing("fits what's on the page"));
  EXPECT_EQ(rig.h.app.pending_pdf->selected, std::vector<std::size_t>{0});

  // The labels under the pages count from 1: "3" is index 2, and Shift on "6" extends the
  // selection to index 5, four pages in all.
  rig.click("3");
  rig.click("6", {.shift = true});
  EXPECT_TRUE(rig.showing("4 of 12 pages selected"));
  rig.click("OK");
  EXPECT_FALSE(rig.h.app.pending_pdf);
  // Stops here on a wrong count, because the loop below indexes four documents; the status line is
  // printed to tell why.
  ASSERT_EQ(rig.h.app.engine.documents.size(), 4u) << rig.h.app.ui_state.status;
  // Pages 3 to 6, each cropped to its drawing at 300 ppi: the red bar of page n is 5n points
  // long from x = 4, so the drawing is 40 points wide (the blue square's right edge at 44) up to
  // page 8.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& d = *rig.h.app.engine.documents[i].doc;
    EXPECT_EQ(d.name, fmt::format("twelve.pdf (page {})", i + 3));
    EXPECT_EQ(d.resolution_dpi, 300.0f);
  }
  // The settings are remembered for the next import.
  const auto at = rig.h.app.engine.prefs.dialogs.find("file.importPdf");
  ASSERT_NE(at, rig.h.app.engine.prefs.dialogs.end());
  // The path and the pages are left out of what is remembered, since they belong to one file,
  // while params() sends both.
  EXPECT_EQ(json::write_compact(at->second),
            R"({"as":"pixels","cropTo":"boundingBox","depth":8,"mode":"rgb","resolution":300.0})");
}

TEST(PdfImportDialog, CancelRemembersNothingAndFailuresReachTheStatusLine) {
  if (!have_mutool()) GTEST_SKIP() << "mutool missing";
  const TwelvePages file;
  const Bytes bytes = file_bytes(file.pdf);
  PickerRig rig;
  struct Way {
    const char* name;
    std::function<void(PickerRig&)> close;
  };
  // The three ways to close the dialog without importing; each must leave no document and no
  // remembered setting.
  const Way ways[] = {{"Cancel", [](PickerRig& r) { r.click("Cancel"); }},
                      {"Escape",
                       [](PickerRig& r) {
                         r.h.backend.key(uik::Key::Escape);
                         r.frames(2);
                       }},
                      {"backdrop", [](PickerRig& r) {
                         // A point in the lower left corner of the 1000 × 700 window, outside the
                         // dialog.
                         r.h.backend.click({4.0f, 690.0f}, [&](uik::Context& c) {
                           r.h.app.logic(c);
                           r.h.app.ui(c);
                         });
                         r.frames(1);
                       }}};
  for (const Way& way : ways) {
    pdf_import_ui::open(rig.h.app, file.pdf.string(), bytes);
    rig.frames(2);
    // Gives the dialog a changed setting, so that the empty preferences below show it was dropped
    // on closing.
    rig.h.app.pending_pdf->resolution = 72.0f;
    way.close(rig);
    EXPECT_FALSE(rig.h.app.pending_pdf) << way.name;
    EXPECT_TRUE(rig.h.app.engine.documents.empty()) << way.name;
    EXPECT_TRUE(rig.h.app.engine.prefs.dialogs.empty()) << way.name;
  }

  // Without pages OK does nothing; Enter confirms and the engine's refusal reaches the status
  // line, the settings remembered all the same.
  pdf_import_ui::open(rig.h.app, "/nonexistent/cut.pdf", Bytes{'%', 'P', 'D', 'F'});
  rig.frames(2);
  EXPECT_TRUE(rig.showing("0 of 0 pages selected"));
  // The button ignores the click while no page is selected, whereas Enter below still confirms.
  // That is how the test gets the engine's refusal.
  rig.click("OK");
  EXPECT_TRUE(rig.h.app.pending_pdf);
  rig.h.backend.key(uik::Key::Enter);
  rig.frames(2);
  EXPECT_FALSE(rig.h.app.pending_pdf);
  EXPECT_TRUE(rig.h.app.ui_state.status_error);
  EXPECT_FALSE(rig.h.app.ui_state.status.empty());
  EXPECT_TRUE(rig.h.app.engine.documents.empty());
  EXPECT_TRUE(rig.h.app.engine.prefs.dialogs.contains("file.importPdf"));
  // With no dialog pending, confirm() returns an error instead of acting on a missing import.
  EXPECT_EQ(pdf_import_ui::confirm(rig.h.app).error(), "no Import PDF");
}

// A P6 file's pixels.
struct Ppm {
  std::size_t width = 0, height = 0;
  Bytes rgb;
};
// Reads the header and copies the pixels. A file that is missing, short, or not 8 bits a channel
// gives a 0 × 0 result, which then fails the size check in the thumbnail test.
Ppm read_p6(const Bytes& b) {
  Ppm out;
  std::size_t maxval = 0;
  int consumed = 0;
  // sscanf needs a terminated string, so the start of the file is copied into one; 64 bytes hold a
  // plain header.
  const std::string head(b.begin(),
                         b.begin() + std::ptrdiff_t(std::min<std::size_t>(b.size(), 64)));
  // %n stores how many characters were read and does not count as a conversion, hence 3 and not 4.
  if (std::sscanf(head.c_str(), "P6 %zu %zu %zu%n", &out.width, &out.height, &maxval, &consumed) !=
          3 ||
      maxval != 255)
    return {};
  // One white-space byte separates the header from the pixels. For "P6 112 112 255" consumed is
  // 14, so the pixels start at 15.
  const std::size_t start = std::size_t(consumed) + 1;
  if (b.size() < start + out.width * out.height * 3) return {};
  out.rgb.assign(b.begin() + std::ptrdiff_t(start),
                 b.begin() + std::ptrdiff_t(start + out.width * out.height * 3));
  return out;
}

TEST(PdfImportDialog, ThumbnailsLoadOneAFrameAsAPeerDrawsThem) {
  if (!have_mutool()) GTEST_SKIP() << "mutool missing";
  const TwelvePages file;
  PickerRig rig;
  pdf_import_ui::open(rig.h.app, file.pdf.string(), file_bytes(file.pdf));
  // Looks at the slots anew on each call, so the same lambda follows the loading from frame to
  // frame.
  const auto loaded = [&] {
    return std::ranges::count_if(rig.h.app.pending_pdf->thumbnails,
                                 [](const auto& t) { return bool(t.texture); });
  };
  // The grid of 4 columns shows two rows at first: one thumbnail a frame, in reading order.
  rig.h.frame();
  EXPECT_EQ(loaded(), 1);
  rig.h.frame();
  EXPECT_EQ(loaded(), 2);
  EXPECT_TRUE(rig.h.app.pending_pdf->thumbnails[1].texture);
  rig.frames(20);
  const auto& slots = rig.h.app.pending_pdf->thumbnails;
  const std::size_t visible = std::size_t(loaded());
  EXPECT_GE(visible, 8u);
  EXPECT_LT(visible, 12u) << "pages out of sight are not rendered";
  // Loading goes in reading order, so the loaded slots must be the first ones without a gap; the
  // assertion on the texture checks that too.
  for (std::size_t i = 0; i < visible; ++i) {
    SCOPED_TRACE(fmt::format("page {}", i + 1));
    ASSERT_TRUE(slots[i].texture);
    const uik::ColorImage& ours = *rig.h.backend.textures().at(slots[i].texture.id());
    const fs::path out = file.dir / fmt::format("peer{}.ppm", i + 1);
    (void)std::system(fmt::format("mutool draw -q -w 112 -h 112 -o '{}' '{}' {}", out.string(),
                                  file.pdf.string(), i + 1)
                          .c_str());
    const Ppm peer = read_p6(file_bytes(out));
    // Both sizes must agree before the loop uses one index for both images. A 72 × 96 page fitted
    // into 112 × 112 is 84 × 112.
    ASSERT_EQ(ours.width(), peer.width);
    ASSERT_EQ(ours.height(), peer.height);
    // Over white, as the peer draws the page; edges may differ by their anti-aliasing.
    std::size_t off = 0;
    for (std::size_t p = 0; p < peer.width * peer.height; ++p) {
      const uik::Color32 c = ours.pixels[p];
      // The colours are premultiplied by alpha, so adding 255 - a lays them over white: a fully
      // clear pixel gives 255 in each channel and an opaque one keeps its colour.
      const int over[3] = {c.r + 255 - c.a, c.g + 255 - c.a, c.b + 255 - c.a};
      for (int k = 0; k < 3; ++k)
        if (std::abs(over[k] - int(peer.rgb[p * 3 + std::size_t(k)])) > 24) {
          // The break counts a pixel once, however many of its channels differ.
          ++off;
          break;
        }
    }
    // Allows two percent of the pixels to differ: 188 of the 9,408 in an 84 × 112 thumbnail.
    EXPECT_LE(off, peer.width * peer.height / 50);
  }
}

TEST(PdfImportDialog, APageTooCostlyToDrawKeepsItsPlaceholder) {
  // Each form draws the one below it ten times: seven levels make ten million rectangles from a
  // file of a few hundred bytes. The first page is that one, the second a plain square.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R "
      "/Resources << /XObject << /F 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R >>",
      pdf_test::stream("", "/F Do"),
      pdf_test::stream("", "0 1 0 rg 10 10 80 80 re f")};
  constexpr int kLevels = 7;
  for (int level = 0; level < kLevels; ++level) {
    // The six objects above make the first form number 7, the one the first page's resources name.
    const std::size_t self = objects.size() + 1;
    std::string draws;
    // /F means the next form in each form's own resources. The last level draws rectangles
    // instead, which ends the chain: ten to the seventh power in all.
    for (int i = 0; i < 10; ++i) draws += level + 1 < kLevels ? "/F Do " : "0 0 1 1 re f ";
    // Refers to the form that the next round of the loop pushes, so the forms must follow one
    // another with no other object between them.
    const std::string resources =
        level + 1 < kLevels ? fmt::format("/Resources << /XObject << /F {} 0 R >> >>", self + 1)
                            : std::string();
    objects.push_back(
        pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources, draws));
  }
  PickerRig rig;
  pdf_import_ui::open(rig.h.app, "costly.pdf", pdf_test::pdf_of(objects));
  ASSERT_EQ(rig.h.app.pending_pdf->page_count, 2u);
  // A smaller bound than the dialog's own, so that the test does little of the work either way.
  rig.h.app.pending_pdf->thumbnail_work = 5000;
  rig.frames(4);
  const auto& slots = rig.h.app.pending_pdf->thumbnails;
  EXPECT_FALSE(slots[0].texture);
  // given_up tells a page that was refused from one not tried yet, as neither has a texture.
  EXPECT_TRUE(slots[0].given_up);
  EXPECT_TRUE(slots[1].texture) << "the pages after it still load";
  EXPECT_TRUE(rig.showing("1 of 2 pages selected"));
}

}  // namespace
}  // namespace pdf_import_ui_test
