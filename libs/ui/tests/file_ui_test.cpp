/*
 * Checks the file dialogs (Save As, Save for Web and Print) from their tables of choices up to the
 * files they leave on disk. The first tests call pure functions and compare whole tables; the
 * later ones build a Harness, open a dialog, edit its record of fields directly and confirm it.
 * Where real files matter, the services come from fu_disk_services, and one shared FuDisk records
 * which names were proposed and which write route was taken. Results are then read back with
 * ImageMagick or MuPDF, and those tests are skipped when the tool is not installed. The body tests
 * draw frames and look up the texts and textures of the last output, so a changed field shows up
 * only after further frames.
 */
#include "corvanthel_ui/file_ui.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/tiff_options_ui.hpp"
#include "widget_fixture.hpp"
#include "widgets/numbers.hpp"

namespace file_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace fs = std::filesystem;
namespace uik = corvanthel_uikit;

// Collects what a shell command prints, error output included, and returns an empty string when
// the pipe cannot be opened. The exit status is not reported, so callers judge by the text alone:
// a missing tool gives a shell message without the tool's name, which is what the skip checks rely
// on. In a pipeline the redirection binds to the last command only, so the error output of an
// earlier one is not collected.
std::string shell_out(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    // The buffer size does not limit a line: fgets hands a longer one over in pieces, and they are
    // appended in order.
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// Copies one column of a table into strings, so that a comparison covers content, order and length
// at once and a failure prints both lists. T is deduced only when the argument already is a span.
template <class T>
std::vector<std::string> fu_values(std::span<const T> rows) {
  std::vector<std::string> out;
  for (const T& r : rows) out.emplace_back(r.value);
  return out;
}
template <class T>
std::vector<std::string> fu_labels(std::span<const T> rows) {
  std::vector<std::string> out;
  for (const T& r : rows) out.emplace_back(r.label);
  return out;
}
using FuTexts = std::vector<std::string>;

TEST(FileUiTables, SaveAsAndWebFormats) {
  // The three columns are gathered into tuples, so one comparison pins the values, the labels, the
  // layered flag and the order of the rows together.
  std::vector<std::tuple<std::string, std::string, bool>> all;
  for (const auto& f : file_ui::save_formats()) all.emplace_back(f.value, f.label, f.layered);
  const std::vector<std::tuple<std::string, std::string, bool>> expected = {
      {"psd", "PSD", true},
      {"psb", "PSB", true},
      {"tif", "TIFF", true},
      {"exr", "OpenEXR", true},
      {"pdf", "PDF", true},
      {"gif", "GIF", false},
      {"png8", "PNG-8", false},
      {"png24", "PNG-24", false},
      {"jpeg", "JPEG", false},
      {"webp", "WebP", false},
      {"webpLossless", "WebP (lossless)", false},
      {"wbmp", "WBMP", false}};
  EXPECT_EQ(all, expected);
  const auto sorted = file_ui::save_formats_by_label();
  // The template argument is written out because deduction does not try conversions; with it, the
  // sorted rows can convert to the span parameter. The order is by character, so "PNG-24" stands
  // before "PNG-8" and "WebP" before "WebP (lossless)".
  EXPECT_EQ(fu_labels<file_ui::SaveFormat>(sorted),
            (FuTexts{"GIF", "JPEG", "OpenEXR", "PDF", "PNG-24", "PNG-8", "PSB", "PSD", "TIFF",
                     "WBMP", "WebP", "WebP (lossless)"}));
  // The lookup by value has to repeat the flag of the table's own row, so a format added to the
  // table with a different answer from layered_format fails here.
  for (const auto& f : file_ui::save_formats())
    EXPECT_EQ(file_ui::layered_format(f.value), f.layered) << f.value;
  // The lookup takes the stored value "tif", not a file extension: "tiff" is no value of the table
  // and counts as not layered.
  EXPECT_FALSE(file_ui::layered_format("tiff"));

  // These are the rows of the Save As table whose layered flag is false, in the same order.
  EXPECT_EQ(fu_values(file_ui::web_formats()),
            (FuTexts{"gif", "png8", "png24", "jpeg", "webp", "webpLossless", "wbmp"}));
  EXPECT_EQ(fu_labels(file_ui::web_formats()),
            (FuTexts{"GIF", "PNG-8", "PNG-24", "JPEG", "WebP", "WebP (lossless)", "WBMP"}));
  // Each extension agrees with the engine's own for the format.
  const FuTexts extensions = {"gif", "png", "png", "jpg", "webp", "webp", "wbmp"};
  // The index ties the three lists together, so the extensions must stand in the order of
  // web_formats. Two pairs share an extension: png8 and png24 both give "png", webp and
  // webpLossless both give "webp".
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    const std::string_view value = file_ui::web_formats()[i].value;
    EXPECT_EQ(file_ui::web_extension(value), extensions[i]) << value;
    const auto format = corvanthel_engine::web_cmds::web_format_from_id(value);
    // Asserted rather than expected, because the next line dereferences the format.
    ASSERT_TRUE(format) << value;
    EXPECT_EQ(corvanthel_engine::web_cmds::web_format_extension(*format), extensions[i]);
  }
}

TEST(FileUiTables, SettingOptions) {
  EXPECT_EQ(fu_values(file_ui::palette_choices()),
            (FuTexts{"perceptual", "selective", "adaptive", "restrictive", "exact"}));
  EXPECT_EQ(fu_labels(file_ui::palette_choices()),
            (FuTexts{"Perceptual", "Selective", "Adaptive", "Restrictive (Web)", "Exact"}));
  EXPECT_EQ(fu_values(file_ui::dither_choices()),
            (FuTexts{"none", "diffusion", "pattern", "noise"}));
  EXPECT_EQ(fu_labels(file_ui::dither_choices()),
            (FuTexts{"No Dither", "Diffusion", "Pattern", "Noise"}));
  // WBMP has its own, shorter list: the general dither choices without "noise".
  EXPECT_EQ(fu_values(file_ui::wbmp_dither_choices()), (FuTexts{"none", "diffusion", "pattern"}));
  EXPECT_EQ(fu_values(file_ui::metadata_choices()),
            (FuTexts{"none", "copyright", "copyrightAndContact", "all"}));
  EXPECT_EQ(fu_labels(file_ui::metadata_choices()),
            (FuTexts{"None", "Copyright", "Copyright and Contact Info", "All"}));
  EXPECT_EQ(fu_values(file_ui::resample_choices()), (FuTexts{"bicubic", "bilinear", "nearest"}));
  EXPECT_EQ(fu_labels(file_ui::resample_choices()),
            (FuTexts{"Bicubic", "Bilinear", "Nearest Neighbor"}));
  // Every value the drop-downs store is one the engine reads.
  for (const auto& [key, choices] : {std::pair{"palette", file_ui::palette_choices()},
                                     {"dither", file_ui::dither_choices()},
                                     {"metadata", file_ui::metadata_choices()}})
    for (const auto& c : choices)
      EXPECT_TRUE(corvanthel_engine::web_cmds::WebSettings::from_params(
          json::Object{{key, std::string(c.value)}}, "preview"))
          << key << " " << c.value;
  const auto presets = file_ui::preset_choices();
  // The size is asserted first, since the indexing and the subspan below need the rows to be
  // there: one unnamed entry and twelve presets.
  ASSERT_EQ(presets.size(), 13u);
  // The unnamed entry has an empty value and must stay in front, because the checks that follow
  // cut it off with subspan(1) and look up the rest as presets of the engine.
  EXPECT_EQ(presets[0].value, "");
  EXPECT_EQ(presets[0].label, "[Unnamed]");
  EXPECT_EQ(fu_labels(presets.subspan(1)),
            (FuTexts{"GIF 128 Dithered", "GIF 128 No Dither", "GIF 32 Dithered", "GIF 32 No Dither",
                     "GIF 64 Dithered", "GIF 64 No Dither", "GIF Restrictive", "JPEG High",
                     "JPEG Low", "JPEG Medium", "PNG-24", "PNG-8 128 Dithered"}));
  for (const auto& p : presets.subspan(1))
    EXPECT_TRUE(corvanthel_engine::web_cmds::preset_settings(p.value)) << p.value;
}

TEST(FileUiTables, PrintKeysAndChoices) {
  // The fallbacks are compared as JSON text, which shows their kind as well as their value: copies
  // is the integer 1, while top is the floating-point 0.0 and scale 100.0. The order of the keys
  // is part of the comparison too.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& k : file_ui::print_defaults())
    keys.emplace_back(k.key, json::write_compact(k.fallback));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"printer", R"("")"},
      {"copies", "1"},
      {"paper", R"("letter")"},
      {"orientation", R"("portrait")"},
      {"colorHandling", R"("printerManages")"},
      {"printerProfile", R"("coated-cmyk")"},
      {"intent", R"("relative")"},
      {"bpc", "true"},
      {"center", "true"},
      {"top", "0.0"},
      {"left", "0.0"},
      {"scale", "100.0"},
      {"scaleToFit", "false"},
      {"cornerCropMarks", "false"},
      {"centerCropMarks", "false"},
      {"registrationMarks", "false"},
      {"description", "false"},
      {"labels", "false"},
      {"output", R"("")"}};
  EXPECT_EQ(keys, expected);
  // The papers offered are the engine's table, in its order.
  FuTexts papers;
  for (const auto& p : corvanthel_engine::print_cmds::papers()) papers.emplace_back(p.name);
  // Two comparisons work together: this one ties the dialog to the engine's table whatever it
  // holds, the next pins what the table holds. A paper added to the engine alone fails the first,
  // one added to both fails the second.
  EXPECT_EQ(fu_values(file_ui::paper_choices()), papers);
  EXPECT_EQ(papers, (FuTexts{"letter", "legal", "tabloid", "a3", "a4", "a5", "4x6", "5x7"}));
  // Their portrait sizes in points, as the preview draws them.
  const std::vector<std::pair<double, double>> sizes = {
      {612, 792},       {612, 1008},      {792, 1224}, {841.89, 1190.55},
      {595.28, 841.89}, {419.53, 595.28}, {288, 432},  {360, 504}};
  std::vector<std::pair<double, double>> table;
  for (const auto& p : corvanthel_engine::print_cmds::papers())
    table.emplace_back(p.width, p.height);
  // The doubles are compared exactly, so the engine's table has to hold these very numbers, for
  // instance 841.89 and not a longer conversion from millimetres.
  EXPECT_EQ(table, sizes);
  EXPECT_EQ(fu_labels(file_ui::orientation_choices()), (FuTexts{"Portrait", "Landscape"}));
  EXPECT_EQ(fu_values(file_ui::color_handling_choices()),
            (FuTexts{"printerManages", "corvanthelManages", "noColorManagement"}));
  EXPECT_EQ(fu_labels(file_ui::color_handling_choices()),
            (FuTexts{"Printer Manages Colors", "Ondrel Manages Colors", "No Color Management"}));
  // The profiles are compared by their stored values while the intents below are compared by their
  // labels, so a change of a profile's label or of an intent's value does not show here.
  EXPECT_EQ(fu_values(file_ui::profile_choices()),
            (FuTexts{"coated-cmyk", "srgb", "clay-rgb-compat", "display-p3", "gray-gamma-2.2"}));
  EXPECT_EQ(fu_labels(file_ui::intent_choices()), (FuTexts{"Perceptual", "Relative Colorimetric",
                                                           "Saturation", "Absolute Colorimetric"}));
}

TEST(FileUiNames, SaveAsFormatExtensionsAndWritablePaths) {
  struct Row {
    std::optional<std::string> path;
    std::string format;
  };
  // The format follows the extension whatever its case. A plain .png gives png24, not png8. No
  // path, no extension, a trailing dot or an extension without a Save As format, such as .bmp,
  // falls back to psd.
  const Row rows[] = {
      {std::nullopt, "psd"},     {"/p/IMG.JPG", "jpeg"},
      {"a.jpeg", "jpeg"},        {"/s/scan.TIFF", "tif"},
      {"logo.png", "png24"},     {"doc.zorvik", "psd"},
      {"/x/b.old/photo", "psd"}, {"noext", "psd"},
      {"a.gif", "gif"},          {"a.psb", "psb"},
      {"a.exr", "exr"},          {"a.pdf", "pdf"},
      {"a.wbmp", "wbmp"},        {"a.webp", "webp"},
      {"a.bmp", "psd"},          {"a.", "psd"},
  };
  for (const Row& r : rows) EXPECT_EQ(file_ui::save_as_format(r.path), r.format) << *r.path;
  // The extension is whatever follows the last dot, in lower case, even when that dot is in a
  // folder name. The result "old/photo" matches no format, which is how save_as_format comes to
  // psd for this path.
  EXPECT_EQ(file_ui::ext_of("/x/b.old/photo"), "old/photo");
  EXPECT_EQ(file_ui::ext_of("x.PNG"), "png");
  // A name passes by its extension alone, in upper or lower case; no file has to exist.
  for (std::string_view path : {"a.zorvik", "a.psd", "a.PSB", "a.pdf", "a.png", "a.jpg", "a.tif",
                                "a.webp", "a.gif", "a.exr"})
    EXPECT_TRUE(file_ui::writable_in_place(path)) << path;
  // These extensions, and a name without one, are turned down. save_in_place hands such a path
  // back instead of writing it.
  for (std::string_view path : {"a.avif", "a.heic", "a.heif", "a.xyz", "noext"})
    EXPECT_FALSE(file_ui::writable_in_place(path)) << path;
  EXPECT_EQ(file_ui::folder_of("/a/b/c.gif"), "/a/b");
  // Both kinds of separator are understood on every platform, and a bare name belongs to the
  // current folder, written as ".".
  EXPECT_EQ(file_ui::folder_of("C:\\w\\c.gif"), "C:\\w");
  EXPECT_EQ(file_ui::folder_of("c.gif"), ".");
  EXPECT_EQ(file_ui::title_case("selective"), "Selective");
  EXPECT_EQ(file_ui::title_case(""), "");
  // Only the last extension is dropped, so a dot inside the name survives.
  EXPECT_EQ(file_ui::doc_stem("scan.final.png"), "scan.final");
}

TEST(FileUiNames, SaveAsTargetsMatchTheFormatToTheName) {
  // The path as typed and the format the dialog shows go in; the path to write and the format to
  // write it in come out.
  struct Row {
    std::string path, chosen, written, format;
  };
  // The rows cover three cases. An extension the list knows decides the format and leaves the path
  // untouched. Where an extension stands for several formats, the chosen one is kept if it is
  // among them, so .png with png8 stays png8 but .png with jpeg becomes png24. Otherwise the
  // chosen format's extension is appended, and a trailing dot is used rather than doubled.
  const Row rows[] = {
      {"/p/edited.psd", "jpeg", "/p/edited.psd", "psd"},  // the name's format wins
      {"/p/edited.PSD", "png24", "/p/edited.PSD", "psd"},
      {"/p/shot.jpeg", "webp", "/p/shot.jpeg", "jpeg"},
      {"/p/scan.tiff", "gif", "/p/scan.tiff", "tif"},
      {"/p/x.exr", "pdf", "/p/x.exr", "exr"},
      {"/p/edited.png", "jpeg", "/p/edited.png", "png24"},
      {"/p/edited.png", "png8", "/p/edited.png", "png8"},  // one extension, two formats
      {"/p/edited.webp", "webpLossless", "/p/edited.webp", "webpLossless"},
      {"/p/edited", "jpeg", "/p/edited.jpg", "jpeg"},  // no extension: the chosen one's
      {"/p/edited", "psb", "/p/edited.psb", "psb"},
      {"/p/notes.txt", "png24", "/p/notes.txt.png", "png24"},  // one the list does not know
      {"/p/edited.", "gif", "/p/edited.gif", "gif"},
      {"/p/a.b/edited", "wbmp", "/p/a.b/edited.wbmp", "wbmp"},  // a dot in the folder only
      {"C:\\w.x\\edited", "tif", "C:\\w.x\\edited.tif", "tif"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path + " as " + r.chosen);
    // Path and format are compared as one value, because a correct path with the wrong format
    // would still put the wrong bytes into the file.
    EXPECT_EQ(file_ui::save_as_target(r.path, r.chosen),
              (file_ui::SaveTarget{r.written, r.format}));
  }
}

TEST(FileUiWeb, LayoutProxyAndEstimates) {
  using V = file_ui::View;
  // Pane size in points, output size in pixels, and the zoom and centre the user has set, both
  // optional. The expected placement holds the zoom in use and the centre in output pixels.
  struct Row {
    float pw, ph, ow, oh;
    V view;
    file_ui::Placement expected;
  };
  // Without a zoom the picture is fitted: min(200 / 400, 100 / 400) = 0.25. A set zoom is held
  // between 0.005 and 64. A set centre is pulled in so that the pane stays filled, and when the
  // whole picture fits, its middle is used.
  const Row rows[] = {
      // Fitting never enlarges; the centre of a small image is its middle whatever is set.
      {300, 300, 10, 10, V{std::nullopt, std::array<float, 2>{1.0f, 9.0f}}, {1.0f, 5.0f, 5.0f}},
      {300, 300, 10, 10, V{100.0f, std::nullopt}, {64.0f, 5.0f, 5.0f}},
      {200, 100, 400, 400, V{}, {0.25f, 200.0f, 200.0f}},
      // At zoom 1 a 100-point pane shows 100 pixels: the centre stays 50 from each edge.
      {100, 100, 1000, 1000, V{1.0f, std::array<float, 2>{10.0f, 990.0f}}, {1.0f, 50.0f, 950.0f}},
      {100, 100, 1000, 1000, V{0.001f, std::nullopt}, {0.005f, 500.0f, 500.0f}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(file_ui::web_layout(r.pw, r.ph, r.ow, r.oh, r.view), r.expected) << r.ow;

  // The longer side is brought down to 640, so 4000 by 2000 becomes 640 by 320. The third number
  // is the ratio of the areas, 8000000 / 204800 = 39.0625, by which pane_preview multiplies the
  // encoded size of the proxy to estimate that of the full output.
  EXPECT_EQ(file_ui::proxy_of(4000, 2000), (file_ui::Proxy{640, 320, 39.0625}));
  // An output that already fits is taken as it is, with a factor of 1.
  EXPECT_EQ(file_ui::proxy_of(400, 200), (file_ui::Proxy{400, 200, 1.0}));
  // Scaled by 640 / 5000 the single column would round to nothing, so the width is held at one
  // pixel.
  EXPECT_EQ(file_ui::proxy_of(1, 5000).width, 1u);  // never narrower than a pixel

  struct Size {
    std::string form;
    std::pair<std::uint32_t, std::uint32_t> out;
  };
  // The percentage is held at 1 or above, so 0, -5 and 0.1 each give 4 by 2 pixels from 400 by
  // 200. A missing value or one that is not a number counts as 100.
  const Size sizes[] = {{R"({})", {400, 200}},
                        {R"({"percent": 0})", {4, 2}},
                        {R"({"percent": -5})", {4, 2}},
                        {R"({"percent": "x"})", {400, 200}},
                        {R"({"percent": 200})", {800, 400}},
                        {R"({"percent": 0.1})", {4, 2}}};
  for (const Size& s : sizes)
    EXPECT_EQ(file_ui::output_size(parse(s.form).as_object(), 400, 200), s.out) << s.form;

  // A byte count with the two texts shown for it, the size and the download time at the modem
  // speed.
  struct Bytes {
    std::uint64_t bytes;
    std::string size, time;
  };
  // Sizes divide by 1024: 56600 / 1024 is about 55.3, shown as 55K, and small counts are shown as
  // at least 1K, zero among them. Times are bits over 56600 per second, rounded up: 500 bytes take
  // 0.07 seconds and read 1 sec, 3500000 take 494.7 and read 495. Zero bytes stay at 0 sec.
  const Bytes texts[] = {{500, "1K", "1 sec @ 56.6 Kbps"},
                         {56600, "55K", "8 sec @ 56.6 Kbps"},
                         {3500000, "3.3M", "495 sec @ 56.6 Kbps"},
                         {0, "1K", "0 sec @ 56.6 Kbps"},
                         {1u << 30, "1.00G", "151766 sec @ 56.6 Kbps"}};
  for (const Bytes& b : texts) {
    EXPECT_EQ(file_ui::size_text(b.bytes), b.size) << b.bytes;
    EXPECT_EQ(file_ui::time_text(b.bytes), b.time) << b.bytes;
  }
  // The lines depend on the format: JPEG shows its quality and has no use for a colour count.
  EXPECT_EQ(file_ui::settings_caption(parse(R"({"format": "jpeg", "quality": 45})").as_object(),
                                      std::nullopt),
            (FuTexts{"45 quality"}));
  // The colour count comes from the second argument, the colours really used, and not from the
  // form. The dither line appears although the form names no dither method, because only "none"
  // suppresses it, as the next case shows.
  EXPECT_EQ(
      file_ui::settings_caption(
          parse(R"({"format": "gif", "palette": "selective", "ditherAmount": 70})").as_object(),
          std::size_t{64}),
      (FuTexts{"Selective palette", "64 colors", "70% dither"}));
  EXPECT_EQ(file_ui::settings_caption(
                parse(R"({"format": "png8", "palette": "exact", "dither": "none"})").as_object(),
                std::size_t{12}),
            (FuTexts{"Exact palette", "12 colors"}));
  // PNG-24 has neither a quality nor a palette, so the list is empty even when a colour count is
  // passed.
  EXPECT_TRUE(file_ui::settings_caption(parse(R"({"format": "png24"})").as_object(), 3).empty());
}

TEST(FileUiWeb, FourUpVariantsAndTheZoomLadder) {
  // One form with the forms expected for divisor 2 and divisor 4, written as compact JSON.
  struct Row {
    std::string form;
    std::string half, quarter;  // the keys that change
  };
  // Formats with a quality have it divided and held at 1 or above; a missing one counts as 60, so
  // webp gives 30 and 15. Palette formats have the colour count divided and held at 2 or above:
  // 128 gives 64 and 32, while 2 stays 2. PNG-24 has nothing to divide and turns into PNG-8 with
  // 128 colours and GIF with 64, keeping keys such as the matte.
  const Row rows[] = {
      {R"({"format": "jpeg", "quality": 60})", R"({"format":"jpeg","quality":30.0})",
       R"({"format":"jpeg","quality":15.0})"},
      {R"({"format": "webp"})", R"({"format":"webp","quality":30.0})",
       R"({"format":"webp","quality":15.0})"},
      {R"({"format": "jpeg", "quality": 1})", R"({"format":"jpeg","quality":1.0})",
       R"({"format":"jpeg","quality":1.0})"},
      {R"({"format": "gif", "colors": 2})", R"({"colors":2.0,"format":"gif"})",
       R"({"colors":2.0,"format":"gif"})"},
      {R"({"format": "png8", "colors": 128})", R"({"colors":64.0,"format":"png8"})",
       R"({"colors":32.0,"format":"png8"})"},
      {R"({"format": "png24", "matte": "#000000"})",
       R"({"colors":128.0,"format":"png8","matte":"#000000"})",
       R"({"colors":64.0,"format":"gif","matte":"#000000"})"},
  };
  for (const Row& r : rows) {
    const json::Object form = parse(r.form).as_object();
    // The numbers come back as floating point, hence 30.0 and 64.0 in the expected text.
    EXPECT_EQ(json::write_compact(json::Value(file_ui::variant(form, 2))), r.half) << r.form;
    EXPECT_EQ(json::write_compact(json::Value(file_ui::variant(form, 4))), r.quarter) << r.form;
  }
  const std::vector<float> steps(file_ui::zoom_steps().begin(), file_ui::zoom_steps().end());
  EXPECT_EQ(steps,
            (std::vector<float>{6.25f, 12.5f, 25.0f, 33.333332f, 50.0f, 66.666664f, 100.0f, 200.0f,
                                300.0f, 400.0f, 600.0f, 800.0f, 1000.0f, 1200.0f, 1600.0f}));
  FuTexts labels;
  // The label cuts the fraction off and does not round: 12.5 reads 12% and 66.67 reads 66%.
  for (const float s : steps) labels.push_back(file_ui::zoom_label(s));
  EXPECT_EQ(labels, (FuTexts{"6%", "12%", "25%", "33%", "50%", "66%", "100%", "200%", "300%",
                             "400%", "600%", "800%", "1000%", "1200%", "1600%"}));
  // A zoom in percent with the steps expected below and above it.
  struct Step {
    float at, out, in;
  };
  // From a value between two steps the move goes to the nearest step on that side: 70 goes out to
  // 66.67 and in to 100. At the ends the value stays, and from beyond them it comes back to the
  // end step, so 3000 gives 1600 both ways. 100.005 counts as 100, so zooming out goes to 66.67
  // and not to 100.
  const Step moves[] = {{100.0f, 66.666664f, 200.0f},   {1600.0f, 1200.0f, 1600.0f},
                        {6.25f, 6.25f, 12.5f},          {3000.0f, 1600.0f, 1600.0f},
                        {100.005f, 66.666664f, 200.0f}, {1.0f, 6.25f, 6.25f},
                        {70.0f, 66.666664f, 100.0f}};
  for (const Step& m : moves) {
    EXPECT_EQ(file_ui::zoom_out_step(m.at), m.out) << m.at;
    EXPECT_EQ(file_ui::zoom_in_step(m.at), m.in) << m.at;
  }
}

// A document of `w` × `h` pixels at `ppi`.
std::size_t fu_add_at(Harness& h, std::string name, std::uint32_t w, std::uint32_t hgt,
                      double ppi) {
  const std::size_t at = h.add_document(std::move(name), w, hgt);
  // The document held by the engine is replaced by a changed copy and not edited in place, so
  // anyone else holding the old pointer keeps seeing the old resolution. The index stays valid
  // because the slot itself is kept.
  auto doc = std::make_shared<corvanthel_doc::Document>(*h.app.engine.documents[at].doc);
  doc->resolution_dpi = float(ppi);
  h.app.engine.documents[at].doc = doc;
  return at;
}

TEST(FileUiPrint, ThePagePreviewOfTheEngineLayout) {
  Harness h;
  // At 10 pixels per inch, 85 by 110 pixels measure 8.5 by 11 inches, or 612 by 792 points:
  // exactly a letter page. At 100 percent the image therefore covers the paper to its edges.
  const std::size_t at = fu_add_at(h, "page", 85, 110, 10.0);
  const auto& doc = *h.app.engine.documents[at].doc;
  // Print settings as JSON, with the caption, the verdict whether the image stays on the paper,
  // and the image's left, top, right and bottom in the preview box.
  struct Row {
    std::string params;
    std::string caption;
    bool on_paper;
    std::array<float, 4> image;  // in a 330 × 400 box at the origin
  };
  // k = min(310 / 612, 380 / 792) = 0.479798; the paper is 293.64 × 380 about (165, 200).
  const float k = 380.0f / 792.0f;
  // The paper is centred in the 330-wide box, so its left edge lies half its drawn width from the
  // middle: 165 - 146.82 = 18.18. Its top is the margin of 10.
  const float pl = 165.0f - 612.0f * k / 2.0f;
  // The image is placed in points and then scaled by k. At 150 percent it is 918 by 1188 points,
  // so centring starts it at (612 - 918) / 2 = -153 and (792 - 1188) / 2 = -198. At 50 percent,
  // off centre, 2 inches and 1 inch give 144 and 72, and adding 306 by 396 gives the far corner
  // 450, 468.
  const Row rows[] = {
      {R"({"paper": "letter"})",
       "Scale 100.0%  \u00b7  8.50 \u00d7 11.00 in",
       true,
       {pl, 10.0f, pl + 612.0f * k, 390.0f}},
      {R"({"paper": "letter", "scale": 150})",
       "Scale 150.0%  \u00b7  12.75 \u00d7 16.50 in  \u00b7  larger than the paper",
       false,
       {pl + k * -153.0f, 10.0f + k * -198.0f, pl + k * 765.0f, 10.0f + k * 990.0f}},
      {R"({"paper": "letter", "scale": 50, "center": false, "top": 1, "left": 2})",
       "Scale 50.0%  \u00b7  4.25 \u00d7 5.50 in",
       true,
       {pl + k * 144.0f, 10.0f + k * 72.0f, pl + k * 450.0f, 10.0f + k * 468.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    // The real engine layout feeds the preview, so the test covers both the points the engine
    // computes and the drawing that follows from them.
    auto layout = corvanthel_engine::print_cmds::layout(doc, parse(r.params), "file.print");
    ASSERT_TRUE(layout);
    const auto page = file_ui::page_preview(
        {0, 0, 330, 400}, layout->paper_width, layout->paper_height, layout->image_x,
        layout->image_y, layout->image_width, layout->image_height, layout->scale);
    EXPECT_EQ(page.caption, r.caption);
    EXPECT_EQ(page.on_paper, r.on_paper);
    EXPECT_FLOAT_EQ(page.k, k);
    // The expected corners repeat the arithmetic in single precision, so a small tolerance absorbs
    // differences in the order of rounding.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(page.image[i], r.image[i], 1e-3) << i;
    EXPECT_NEAR(page.paper[0], pl, 1e-3);
    EXPECT_NEAR(page.paper[1], 10.0f, 1e-3);
  }
  const std::array<float, 4> image{100, 50, 200, 150};
  // Each corner has two marks, one horizontal and one vertical. They begin 3 points outside the
  // image and are 9 long: from the left edge at 100 a mark runs from 97 to 88. The order is top
  // left, bottom left, top right, bottom right.
  const std::vector<std::array<float, 4>> marks = {
      {97, 50, 88, 50},   {100, 47, 100, 38}, {97, 150, 88, 150},   {100, 153, 100, 162},
      {203, 50, 212, 50}, {200, 47, 200, 38}, {203, 150, 212, 150}, {200, 153, 200, 162}};
  EXPECT_EQ(file_ui::corner_marks(image), marks);
  // The four centres sit 9 points outside the middle of each edge, in the order top, bottom, left,
  // right: the top edge at 50 gives 41 and the right edge at 200 gives 209.
  const std::array<std::array<float, 2>, 4> centres = {
      {{150, 41}, {150, 159}, {91, 100}, {209, 100}}};
  EXPECT_EQ(file_ui::registration_centres(image), centres);
}

TEST(FileUiDialogs, OpenersStartFromTheirDefaultsAndTheLastRun) {
  Harness h;
  h.add_document("IMG.JPG", 8, 8);
  // Returns a copy of the dialog's fields, so each record stays as it was at opening while further
  // dialogs are added. An unknown id gives an empty object.
  const auto record_of = [&](std::uint64_t id) {
    for (const Dialog& d : h.app.ui_state.dialogs)
      if (d.id == id) return d.fields;
    return json::Object{};
  };
  // The complete record of a first Save for Web, keys in alphabetical order. The keys with two
  // leading underscores belong to the dialog itself; the others are form values.
  const std::string sixteen =
      R"j({"__label":"Save for Web (Legacy)","__view":"2up","__web":true,"colors":128,)j"
      R"j("convertToSrgb":true,"dither":"diffusion","ditherAmount":88,"embedIcc":false,)j"
      R"j("format":"jpeg","interlaced":false,"matte":"#ffffff","metadata":"copyright",)j"
      R"j("optimized":true,"palette":"selective","percent":100.0,"progressive":false,)j"
      R"j("quality":60,"transparency":true,"webSnap":0})j";
  // Rebuilds the object with its keys in order before writing it, so that the comparison does not
  // depend on the order in which the dialog filled its record.
  auto sorted = [](json::Object o) {
    std::vector<std::pair<std::string, json::Value>> rows(o.begin(), o.end());
    std::ranges::sort(rows, {}, &std::pair<std::string, json::Value>::first);
    json::Object out;
    for (auto& [k, v] : rows) out.insert_or_assign(k, v);
    return json::write_compact(json::Value(out));
  };
  EXPECT_EQ(sorted(record_of(file_ui::open_web(h.app))), sixteen);
  // After an export: its settings, without where it went.
  h.app.engine.last_web_params =
      parse(R"({"format": "gif", "colors": 32, "path": "/x/a.gif", "dir": "/x", "percent": 50})");
  // The record is made from two layers: the defaults, and over them the settings of the last
  // export. That is why colors is 32 here while quality, which the last export did not mention, is
  // still 60.
  const json::Object again = record_of(file_ui::open_web(h.app));
  EXPECT_EQ(again.find("format")->as_string(), "gif");
  EXPECT_EQ(widgets::json_number(again.find("colors")), 32.0);
  EXPECT_EQ(widgets::json_number(again.find("percent")), 50.0);
  EXPECT_FALSE(again.contains("path"));
  EXPECT_FALSE(again.contains("dir"));
  EXPECT_EQ(widgets::json_number(again.find("quality")), 60.0);  // a default fills what was missing

  // The remembered web settings are cleared first, so the format seen next can come only from the
  // document's path.
  h.app.engine.last_web_params.reset();
  h.app.engine.documents[0].path = "/p/IMG.JPG";
  const json::Object as = record_of(file_ui::open_save_as(h.app));
  EXPECT_EQ(as.find("format")->as_string(), "jpeg");
  EXPECT_EQ(as.find("__label")->as_string(), "Save As");
  EXPECT_TRUE(as.find("__saveAs")->as_bool());
  h.app.engine.documents[0].path.reset();
  // The document is still named IMG.JPG, but without a path the dialog proposes psd: the starting
  // format is taken from the file on disk and not from the document's name.
  EXPECT_EQ(record_of(file_ui::open_save_as(h.app)).find("format")->as_string(), "psd");

  const json::Object print = record_of(file_ui::open_print(h.app));
  // The nineteen keys of print_defaults plus two that belong to the dialog, among them __label.
  EXPECT_EQ(print.size(), 21u);
  EXPECT_EQ(print.find("__label")->as_string(), "Ondrel Print Settings");
  h.app.engine.last_print = parse(R"({"copies": 3, "extra": "kept"})");
  const json::Object reprint = record_of(file_ui::open_print(h.app));
  EXPECT_EQ(widgets::json_number(reprint.find("copies")), 3.0);
  // Keys of the last print that the defaults do not know are carried over, while output starts
  // empty.
  EXPECT_EQ(reprint.find("extra")->as_string(), "kept");
  EXPECT_EQ(reprint.find("output")->as_string(), "");
}

// Services that write with the program's own encoders to disk, with a save panel answering a
// file in `dir` under the suggested name and counting what the user's writer wrote.
struct FuDisk {
  fs::path dir;
  // The names proposed to the save panel, in order; its size tells whether a panel was opened at
  // all.
  std::vector<std::string> asked;
  // Paths written through write_file, the save routine's way. Exports of web formats and prints do
  // not pass here, so an empty list also says which road was taken.
  std::vector<std::string> user_writes;
  // Paths written through write_authority, added only once a path was accepted.
  std::vector<std::string> automation_writes;
};

// Starts from the test services and replaces four of them. Each callback holds its own shared
// pointer to the record, so the record lives as long as the services do and the test reads the
// same lists through its own pointer.
Services fu_disk_services(std::shared_ptr<FuDisk> disk) {
  Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  // Answers at once with the proposed name inside the folder, as a user who accepts the suggestion
  // would. Tests of a typed name or of a cancelled panel replace this one callback.
  s.save_panel = [disk](std::string_view suggested) -> std::optional<std::string> {
    disk->asked.emplace_back(suggested);
    return (disk->dir / std::string(suggested)).string();
  };
  // Runs the real encoder, passing on the question whether a TIFF keeps its layers. A failure is
  // turned into a UiError with the encoder's own text; otherwise the bytes and the notices are
  // moved out.
  s.exporter =
      [](const corvanthel_doc::Document& doc, std::string_view path,
         const ExportSettings& settings) -> corvanthel_base::Expected<ExportedFile, UiError> {
    corvanthel_io::ExportOptions options;
    options.tiff_layers = settings.layers;
    auto r = corvanthel_io::export_(doc, path, options);
    if (!r) return std::unexpected(UiError{UiErrorCode::File, corvanthel_io::to_string(r.error())});
    return ExportedFile{std::move(r->bytes), std::move(r->notices)};
  };
  // The stream is closed when the lambda returns, so the file is complete on disk before the
  // caller looks at it or hands it to another program.
  const auto write = [](std::string_view path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out{std::string(path), std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  s.write_file = [disk, write](std::string_view path, const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, UiError> {
    disk->user_writes.emplace_back(path);
    write(path, bytes);
    return {};
  };
  // The workspace of an automation client is `dir`.
  s.write_authority = [disk, write](std::string_view path, const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, UiError> {
    // The separator at the end matters: without it a sibling folder whose name merely begins with
    // the same characters would match too. A refused path returns before it is recorded or
    // written.
    if (!std::string_view(path).starts_with(disk->dir.string() + "/"))
      return std::unexpected(UiError{UiErrorCode::Refused, "path outside the workspace"});
    disk->automation_writes.emplace_back(path);
    write(path, bytes);
    return {};
  };
  return s;
}

// Makes an empty folder for one test. The process id in its name keeps test programs running side
// by side apart, and removing the folder first clears what an earlier process with the same id may
// have left.
std::shared_ptr<FuDisk> fu_temp_disk(std::string_view name) {
  auto disk = std::make_shared<FuDisk>();
  disk->dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(disk->dir);
  fs::create_directories(disk->dir);
  return disk;
}

// Finds an open dialog by id and throws when it is gone, so callers can use the reference without
// a check. Most callers look the dialog up anew for each change instead of keeping the reference,
// since the list changes as dialogs open and close.
Dialog& fu_dialog(Harness& h, std::uint64_t id) {
  for (Dialog& d : h.app.ui_state.dialogs)
    if (d.id == id) return d;
  throw std::runtime_error("no dialog");
}

TEST(FileUiRoads, SaveAsWebThenSaveRepeatsTheExport) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-web");
  Harness h(fu_disk_services(disk));
  h.add_document("logo", 24, 16);
  const std::uint64_t id = file_ui::open_save_as(h.app);
  // The choice is written straight into the record, where the drop-down would store it, so no
  // frame has to be drawn.
  fu_dialog(h, id).fields.insert_or_assign("format", "png24");
  const CommandResult done = dialogs::confirm(h.app, id);
  ASSERT_TRUE(done) << done.error().message;
  const std::string logo = (disk->dir / "logo.png").string();
  // The proposed name is the document's stem with the extension of the chosen format, png for
  // png24.
  EXPECT_EQ(disk->asked, (FuTexts{"logo.png"}));
  EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>(logo));
  // Save As in a web format makes the file the document's own: the path is set and the document
  // counts as saved. The plain Save for Web further down leaves the path alone.
  EXPECT_FALSE(h.app.engine.documents[0].dirty());
  EXPECT_EQ(h.app.ui_state.status, "Saved " + logo);
  ASSERT_TRUE(fs::exists(logo));
  EXPECT_TRUE(shell_out("identify -format '%m %w %h' '" + logo + "'").starts_with("PNG 24 16"));

  // Save repeats that export to the same file, without the save panel or the save routine.
  (void)h.app.run("image.adjustments.invert", json::Object{});
  ASSERT_TRUE(h.app.engine.documents[0].dirty());
  // The file is deleted, so its existence after the save proves that it was written again.
  fs::remove(logo);
  // The answer has two levels. The outer one is empty when save_in_place does not handle the
  // document, the inner one holds the result or the error of the save. Both have to be checked
  // before the result is used.
  const auto again = file_ui::save_in_place(h.app);
  ASSERT_TRUE(again && *again) << (again ? again->error().message : "not handled");
  EXPECT_TRUE(fs::exists(logo));
  EXPECT_EQ(disk->asked.size(), 1u);
  // The repeated export used the web settings kept for the document, not write_file, and the
  // single entry in asked shows that no second panel was opened.
  EXPECT_TRUE(disk->user_writes.empty());
  EXPECT_EQ(h.app.ui_state.status, "Saved " + logo);
  EXPECT_FALSE(h.app.engine.documents[0].dirty());

  // Remembered JPEG settings on a PNG file are not used: the save routine writes it.
  h.app.web_settings[h.app.engine.documents[0].doc->id.value] =
      parse(R"({"format": "jpeg", "quality": 30})").as_object();
  (void)h.app.run("image.adjustments.invert", json::Object{});
  // The path still ends in .png while the remembered settings say jpeg. Following them would put
  // JPEG bytes under a PNG name, so the file's name decides and the write appears in user_writes
  // for the first time.
  const auto routine = file_ui::save_in_place(h.app);
  ASSERT_TRUE(routine && *routine);
  EXPECT_EQ(disk->user_writes, (FuTexts{logo}));
  // An ordinary write forgets the web export.
  EXPECT_FALSE(h.app.web_settings.contains(h.app.engine.documents[0].doc->id.value));
  fs::remove_all(disk->dir);
}

TEST(FileUiRoads, TheFileMenuOpensTheDialogs) {
  Harness h;
  EXPECT_EQ(h.call("ui.menu.invoke", parse(R"({"id": "file.saveAs"})")),
            app_fixture::error("no document"));
  // The menu command was refused above because no document was open; from here on the same
  // document serves every row, with only its path changed.
  h.add_document("pic", 4, 4);
  // The document's path, the menu entry, the key that tells which dialog opened, and the format it
  // starts with. An empty format stands for the print dialog, which has none.
  struct Row {
    std::optional<std::string> path;
    std::string id, marker, format;
  };
  // file.save appears only with paths it cannot write in place, where it has to turn into Save As.
  // The web dialog starts from its own default, jpeg, even though the file is a PNG, while Save As
  // follows the path to png24.
  const Row rows[] = {
      {std::nullopt, "file.save", "__saveAs", "psd"},   // never saved: Save As
      {"/w/pic.avif", "file.save", "__saveAs", "psd"},  // not writable in place
      {"/w/pic.heic", "file.saveAs", "__saveAs", "psd"},
      {"/w/pic.png", "file.saveAs", "__saveAs", "png24"},
      {"/w/pic.png", "file.export.saveForWebLegacy", "__web", "jpeg"},
      {"/w/pic.png", "file.print", "__print", ""},
      {"/w/pic.png", "file.printOneCopy", "__print", ""},  // nothing printed yet in this run
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id + " " + r.path.value_or("(no file)"));
    h.app.engine.documents[0].path = r.path;
    // Dialogs of the row before are removed, so the id in the answer belongs to the only one open.
    h.app.ui_state.dialogs.clear();
    const json::Value answer = h.call("ui.menu.invoke", json::Object{{"id", r.id}});
    ASSERT_TRUE(answer.find("ok")->as_bool()) << json::write_compact(answer);
    const std::uint64_t id = answer.find("result")->find("dialog")->as_uint();
    const json::Object& fields = fu_dialog(h, id).fields;
    EXPECT_TRUE(fields.contains(r.marker));
    if (!r.format.empty()) {
      EXPECT_EQ(fields.find("format")->as_string(), r.format);
    }
  }
}

TEST(FileUiRoads, SaveInPlaceHandsBackWhatItCannotWrite) {
  Harness h;
  // An empty answer means not handled, which is different from an error: the caller is expected to
  // go on, for instance to Save As.
  EXPECT_FALSE(file_ui::save_in_place(h.app));  // no document
  h.add_document("a", 4, 4);
  EXPECT_FALSE(file_ui::save_in_place(h.app));  // never saved
  for (std::string_view path : {"/w/a.avif", "/w/a.heic", "/w/a.xyz"}) {
    h.app.engine.documents[0].path = std::string(path);
    EXPECT_FALSE(file_ui::save_in_place(h.app)) << path;
  }
}

TEST(FileUiRoads, LayeredSaveAsGoesThroughTheSaveRoutine) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-layered");
  Harness h(fu_disk_services(disk));
  h.add_document("art", 20, 10);
  (void)h.app.run("layer.new.layer", json::Object{});
  // The chosen format, the file name proposed for it, the start of what ImageMagick reports, and
  // whether the TIFF question comes up. An empty report skips the check with ImageMagick.
  struct Row {
    std::string format, file, identified;
    bool tiff_question;
  };
  // Without a choice in the dialog the application's earlier one for PDF stays.
  h.app.save_editing_data = false;
  // All three formats are layered, so they take the save routine rather than the web export. The
  // rows run on one document, whose path moves from art.psd to art.pdf as they are saved.
  const Row rows[] = {{"psd", "art.psd", "PSD 20 10", false},
                      {"tif", "art.tif", "", true},
                      {"pdf", "art.pdf", "", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    const std::uint64_t id = file_ui::open_save_as(h.app);
    fu_dialog(h, id).fields.insert_or_assign("format", r.format);
    const CommandResult done = dialogs::confirm(h.app, id);
    ASSERT_TRUE(done) << done.error().message;
    const std::string path = (disk->dir / r.file).string();
    // The result already names the target path, even for TIFF, where nothing has been written yet.
    EXPECT_EQ(done->find("path")->as_string(), path);
    EXPECT_EQ(disk->asked.back(), r.file);
    if (r.tiff_question) {
      // The TIFF question holds the save until it is answered.
      ASSERT_TRUE(corvanthel_ui::tiff_options_ui::pending(h.app));
      EXPECT_EQ(corvanthel_ui::tiff_options_ui::pending(h.app)->path, path);
      EXPECT_FALSE(fs::exists(path));
      // Dropping the pending question abandons that save, so the next row starts without it. The
      // document's path is therefore not compared for TIFF.
      corvanthel_ui::tiff_options_ui::pending(h.app).reset();
      continue;
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>(path));
    if (!r.identified.empty()) {
      EXPECT_TRUE(
          shell_out("identify -format '%m %w %h ' '" + path + "'").starts_with(r.identified));
    }
  }
  // None of the three saves touched the setting, because their dialogs held no pdfEditing value.
  EXPECT_FALSE(h.app.save_editing_data);
  const std::uint64_t keep = file_ui::open_save_as(h.app);
  fu_dialog(h, keep).fields.insert_or_assign("format", "pdf");
  fu_dialog(h, keep).fields.insert_or_assign("pdfEditing", true);
  ASSERT_TRUE(dialogs::confirm(h.app, keep));
  // With a value in the dialog the application's setting follows it, and it stays so after the
  // save.
  EXPECT_TRUE(h.app.save_editing_data);
  // A cancelled panel writes nothing and keeps the path.
  Services cancelling = fu_disk_services(disk);
  // An empty optional from the panel means that the user cancelled. It reaches the caller of
  // confirm as an error with the text "cancelled", not as a success without a file.
  cancelling.save_panel = [](std::string_view) { return std::optional<std::string>(); };
  Harness c(std::move(cancelling));
  c.add_document("b", 4, 4);
  const std::uint64_t id = file_ui::open_save_as(c.app);
  EXPECT_EQ(dialogs::confirm(c.app, id).error().message, "cancelled");
  EXPECT_EQ(c.app.engine.documents[0].path, std::nullopt);
  fs::remove_all(disk->dir);
}

// A person's Save As writes bytes of the format its file name names, whichever format the
// dialog shows, and proposes the document's stem with the shown format's extension.
TEST(FileUiRoads, SaveAsWritesTheFormatItsFileNameNames) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-named");
  // The format shown in the dialog, the name typed into the panel, the file expected on disk, the
  // format ImageMagick finds in it, and the name the panel should have proposed.
  struct Row {
    std::string chosen, typed, written, identified, suggested;
  };
  // The proposal follows the format shown, the written bytes follow the typed name. A PNG chosen
  // but typed as edited.PSD is a PSD; a GIF typed as notes.txt keeps that name and gets .gif
  // added, since .txt is no format of the list.
  const Row rows[] = {
      {"jpeg", "edited.psd", "edited.psd", "PSD", "my photo.jpg"},
      {"png24", "edited.PSD", "edited.PSD", "PSD", "my photo.png"},
      {"psd", "flat.png", "flat.png", "PNG", "my photo.psd"},
      {"jpeg", "plain", "plain.jpg", "JPEG", "my photo.jpg"},
      {"gif", "notes.txt", "notes.txt.gif", "GIF", "my photo.gif"},
      {"png8", "small.jpg", "small.jpg", "JPEG", "my photo.png"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.chosen + " typed " + r.typed);
    Services services = fu_disk_services(disk);
    // The panel records the proposal but answers with the typed name, copied into the callback
    // because the services are moved into the harness.
    services.save_panel = [disk, typed = r.typed](std::string_view suggested) {
      disk->asked.emplace_back(suggested);
      return std::optional<std::string>((disk->dir / typed).string());
    };
    Harness h(std::move(services));
    h.add_document("my photo.jpg", 24, 16);
    h.app.engine.documents[0].path = (disk->dir / "my photo.jpg").string();
    const std::uint64_t id = file_ui::open_save_as(h.app);
    // The starting format comes from the path ending in .jpg; the row's own choice replaces it
    // only afterwards.
    EXPECT_EQ(fu_dialog(h, id).fields.find("format")->as_string(), "jpeg");
    fu_dialog(h, id).fields.insert_or_assign("format", r.chosen);
    const CommandResult done = dialogs::confirm(h.app, id);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(disk->asked.back(), r.suggested);
    const std::string path = (disk->dir / r.written).string();
    ASSERT_TRUE(fs::exists(path));
    // ImageMagick prints one line for each image in a file, and a PSD can hold several, so only
    // the first line is compared.
    EXPECT_EQ(shell_out("identify -format '%m\\n' '" + path + "' | head -n 1"),
              r.identified + "\n");
    EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>(path));
    EXPECT_EQ(h.app.ui_state.status, "Saved " + path);
    // Removed so that the next row cannot pass on this file, which matters for edited.psd and
    // edited.PSD on a file system that ignores case.
    fs::remove(path);
  }
  fs::remove_all(disk->dir);
}

// Save for Web writes the bytes its file's name says, read back by ImageMagick: a web format's
// extension chooses that format, any other name gets the chosen format's extension.
TEST(FileUiRoads, SaveForWebWritesTheFormatItsFileNameNames) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-web-named");
  // As for Save As above, without the proposed name.
  struct Row {
    std::string chosen, typed, written, identified;
  };
  // Only web formats are recognised here: page.psd with gif chosen becomes page.psd.gif, where
  // Save As would have written a PSD. The case of the extension does not matter, as shot.WEBP
  // shows.
  const Row rows[] = {
      {"webp", "web3.png", "web3.png", "PNG"},   {"png24", "web.jpg", "web.jpg", "JPEG"},
      {"jpeg", "web2.png", "web2.png", "PNG"},   {"jpeg", "plain", "plain.jpg", "JPEG"},
      {"gif", "page.psd", "page.psd.gif", "GIF"}, {"png8", "keep.png", "keep.png", "PNG"},
      {"jpeg", "shot.WEBP", "shot.WEBP", "WEBP"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.chosen + " typed " + r.typed);
    Services services = fu_disk_services(disk);
    services.save_panel = [disk, typed = r.typed](std::string_view suggested) {
      disk->asked.emplace_back(suggested);
      return std::optional<std::string>((disk->dir / typed).string());
    };
    // A fresh harness for each row, so the settings remembered from one export do not become the
    // starting values of the next.
    Harness h(std::move(services));
    h.add_document("my photo.jpg", 24, 16);
    const std::uint64_t id = file_ui::open_web(h.app);
    fu_dialog(h, id).fields.insert_or_assign("format", r.chosen);
    const CommandResult done = dialogs::confirm(h.app, id);
    ASSERT_TRUE(done) << done.error().message;
    const std::string path = (disk->dir / r.written).string();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(shell_out("identify -format '%m\\n' '" + path + "' | head -n 1"),
              r.identified + "\n");
    fs::remove(path);
  }
  fs::remove_all(disk->dir);
}

// A person's Save that would flatten layers into the document's own file asks first; the
// flattened file leaves the document changed. A file that keeps layers is written at once.
TEST(FileUiRoads, ASaveThatWouldFlattenTheDocumentAsksFirst) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-flatten");
  Harness h(fu_disk_services(disk));
  h.add_document("building.jpg", 24, 16);
  const std::string jpeg = (disk->dir / "building.jpg").string();
  // Reads the whole file as raw bytes; comparing two such strings tells whether a save touched the
  // file. A file that cannot be opened reads as an empty string.
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // One plain layer is what a JPEG holds: written at once, and saved.
  ASSERT_TRUE(h.app.save_as(jpeg));
  EXPECT_FALSE(h.app.engine.documents[0].dirty());
  const std::string original = bytes(jpeg);
  // Searches the list anew at each call, because the pointer it returns is good only until a
  // dialog is opened or closed. A null result means that no flatten question is open.
  const auto question = [&]() -> const Dialog* {
    for (const Dialog& d : h.app.ui_state.dialogs)
      if (d.fields.contains("__flatten")) return &d;
    return nullptr;
  };

  ASSERT_TRUE(h.app.run("layer.new.layer", json::Object{}));
  // The new layer is filled, so the composite differs from the saved JPEG; an empty layer would
  // leave no visible change to look for.
  ASSERT_TRUE(h.app.run("edit.fill", parse(R"({"contents": "color", "color": "#c83c28"})")));
  const auto asked = file_ui::save_in_place(h.app);
  ASSERT_TRUE(asked && *asked) << (asked ? asked->error().message : "not handled");
  ASSERT_NE(question(), nullptr);
  // The save counts as handled, and its result carries the id of the question instead of a path.
  EXPECT_EQ((*asked)->find("dialog")->as_uint(), question()->id);
  EXPECT_EQ(dialogs::title(*question()), "Ondrel");
  EXPECT_NE(question()->fields.find("message")->as_string().find("\u201cbuilding.jpg\u201d"),
            std::string::npos);
  // Asking has not touched the file yet: its bytes are those of the first save.
  EXPECT_EQ(bytes(jpeg), original);
  // A second Save shows the same question; the unsaved-changes prompt's save waits for it.
  EXPECT_EQ(file_ui::save_in_place(h.app).value()->find("dialog")->as_uint(), question()->id);
  const SaveResult waiting = file_ui::save_or_pick(h.app);
  // For the prompt before a close, an open question counts as "cancelled": the close must not go
  // on while the answer is missing.
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().message, "cancelled");
  // Three saves were attempted and still there is exactly one question, so repeated saves do not
  // pile up dialogs.
  EXPECT_EQ(std::ranges::count_if(h.app.ui_state.dialogs,
                                  [](const Dialog& d) { return d.fields.contains("__flatten"); }),
            1);

  // Flatten and Save writes the composite into the JPEG; the layers stay in the document, which
  // is still changed.
  const CommandResult flattened = dialogs::confirm(h.app, question()->id);
  ASSERT_TRUE(flattened) << flattened.error().message;
  EXPECT_EQ(question(), nullptr);
  EXPECT_NE(bytes(jpeg), original);
  EXPECT_EQ(shell_out("identify -format '%m %w %h' '" + jpeg + "'"), "JPEG 24 16");
  // Reads the red value of a pixel near the middle. The fill has red 0xc8 = 200, and the limit of
  // 180 leaves room for the losses of JPEG while still telling the fill apart from a dark result.
  const std::string red =
      shell_out("convert '" + jpeg + "' -format '%[fx:int(255*p{12,8}.r)]' info:");
  EXPECT_GT(std::stoi(red), 180) << red;
  // Flattening concerned only the file: both layers are still in the document. That is why it
  // stays dirty, because closing now would lose them.
  EXPECT_EQ(h.app.engine.documents[0].doc->layer_count(), 2u);
  EXPECT_TRUE(h.app.engine.documents[0].dirty());
  EXPECT_EQ(h.app.engine.documents[0].path, std::optional<std::string>(jpeg));

  // Automation's Save asks nothing of the person.
  const json::Value automation = h.call("ui.menu.invoke", parse(R"({"id": "file.save"})"));
  EXPECT_TRUE(automation.find("ok")->as_bool()) << json::write_compact(automation);
  EXPECT_EQ(question(), nullptr);
  // Clears the list, so the question looked for below can come only from the saves that follow.
  h.app.ui_state.dialogs.clear();

  // A file that keeps the layers is written at once and saved.
  const std::string psd = (disk->dir / "building.psd").string();
  // The path is set directly, without Save As, to put the same layered document in front of a
  // format that can hold it. A successful save then clears the changed state.
  h.app.engine.documents[0].path = psd;
  const auto layered = file_ui::save_in_place(h.app);
  ASSERT_TRUE(layered && *layered);
  EXPECT_EQ(question(), nullptr);
  EXPECT_TRUE(fs::exists(psd));
  EXPECT_FALSE(h.app.engine.documents[0].dirty());
  // Flattened into a JPEG again after a change: the document is changed once more.
  h.app.engine.documents[0].path = jpeg;
  (void)h.app.run("image.adjustments.invert", json::Object{});
  ASSERT_TRUE(file_ui::save_in_place(h.app));
  // The earlier consent was for that one save and is not remembered: the same path asks again.
  ASSERT_NE(question(), nullptr);
  ASSERT_TRUE(dialogs::confirm(h.app, question()->id));
  EXPECT_TRUE(h.app.engine.documents[0].dirty());
  fs::remove_all(disk->dir);
}

TEST(FileUiRoads, SaveForWebGifAndJpegReadBackByImageMagick) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-sfw");
  Harness h(fu_disk_services(disk));
  const std::size_t at = h.add_document("photo", 32, 32);
  // A gradient of many colours, so that a palette of 64 is full.
  const CommandResult noisy = h.app.run("filter.noise.addNoise", parse(R"({"amount": 100})"));
  ASSERT_TRUE(noisy) << noisy.error().message;
  // Web settings, the proposed file, the format string for ImageMagick, the exact text expected
  // from it, and the bounds for a count of colours.
  struct Row {
    std::string settings, file, format, identify;
    int fewest_colors, most_colors;  // of the colours ImageMagick counts (%k), when asked
  };
  // The lower bound of 33 shows that the setting of 64 arrived: a palette of 32 could not reach
  // it. Dithering is off in the two GIF rows. For JPEG, %Q reads the quality back from the file,
  // so 40 is checked after encoding.
  const Row rows[] = {
      {R"({"format": "gif", "colors": 64, "dither": "none"})", "photo.gif", "%k", "", 33, 64},
      {R"({"format": "gif", "colors": 8, "dither": "none"})", "photo.gif", "%k", "", 2, 8},
      {R"({"format": "jpeg", "quality": 40})", "photo.jpg", "%m %Q", "JPEG 40", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.settings);
    const std::uint64_t id = file_ui::open_web(h.app);
    const json::Value settings = parse(r.settings);
    for (const auto& [key, value] : settings.as_object())
      fu_dialog(h, id).fields.insert_or_assign(key, value);
    const CommandResult done = dialogs::confirm(h.app, id);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(h.app.ui_state.status, "Saved for Web: 1 file(s)");
    const std::string path = (disk->dir / r.file).string();
    const std::string said = shell_out("identify -format '" + r.format + "' '" + path + "'");
    // A positive upper bound marks the rows whose answer is a number to compare; the others
    // compare the text as it stands.
    if (r.most_colors > 0) {
      const int n = std::stoi(said);
      EXPECT_GE(n, r.fewest_colors) << said;
      EXPECT_LE(n, r.most_colors) << said;
    } else {
      EXPECT_EQ(said, r.identify);
    }
    // A plain Save for Web does not make the file the document's own.
    EXPECT_EQ(h.app.engine.documents[at].path, std::nullopt);
  }
  // Settings the engine rejects stop before the save panel.
  const std::uint64_t id = file_ui::open_web(h.app);
  // A colour name is no valid matte. The settings are read before the panel opens, so the list of
  // proposals keeps its length and the user is not asked for a file that would not be written.
  fu_dialog(h, id).fields.insert_or_assign("matte", "blue");
  const std::size_t asked = disk->asked.size();
  EXPECT_FALSE(dialogs::confirm(h.app, id));
  EXPECT_EQ(disk->asked.size(), asked);
  fs::remove_all(disk->dir);
}

TEST(FileUiRoads, PrintToPdfReadByMutool) {
  if (shell_out("mutool -v").find("mutool") == std::string::npos) GTEST_SKIP() << "no mutool";
  const auto disk = fu_temp_disk("file-ui-print");
  Harness h(fu_disk_services(disk));
  fu_add_at(h, "page", 85, 110, 10.0);
  const std::string pdf = (disk->dir / "page.pdf").string();
  const std::uint64_t id = file_ui::open_print(h.app);
  // Naming an output file makes the print go to that PDF, so the test needs no printer.
  fu_dialog(h, id).fields.insert_or_assign("output", pdf);
  // Half size, 2 inches from the left and 1 from the top: 306 x 396 points at (144, 324).
  for (const auto& [key, value] : {std::pair{"scale", json::Value(50.0)},
                                   {"center", json::Value(false)},
                                   {"top", json::Value(1.0)},
                                   {"left", json::Value(2.0)}})
    fu_dialog(h, id).fields.insert_or_assign(key, value);
  const CommandResult done = dialogs::confirm(h.app, id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(h.app.ui_state.status, "Printed to " + pdf);
  const std::string info = shell_out("mutool info '" + pdf + "'");
  // The page box shows that the paper is the default letter size, and the image size in the next
  // check that the pixels were embedded at their own 85 by 110 and not resampled.
  EXPECT_NE(info.find("[ 0 0 612 792 ]"), std::string::npos) << info;
  EXPECT_NE(info.find("85x110"), std::string::npos) << info;
  // MuPDF draws the image from the page's top-left corner: 144 points in, 72 down.
  const std::string drawn = shell_out("mutool trace '" + pdf + "'");
  const auto image = drawn.find("<fill_image");
  ASSERT_NE(image, std::string::npos) << drawn;
  // Cuts out the first image tag, so that the numbers compared next cannot come from other parts
  // of the trace.
  const std::string tag = drawn.substr(image, drawn.find("/>", image) - image);
  EXPECT_NE(tag.find("transform=\"306 0 "), std::string::npos) << tag;
  // PDF measures from the bottom, where the image starts at 792 - 72 - 396 = 324; the trace
  // measures from the top, where the same place is 72.
  EXPECT_NE(tag.find(" 396 144 72\" width=\"85\" height=\"110\""), std::string::npos) << tag;
  // The next dialog starts from this print, without its output.
  const std::uint64_t next = file_ui::open_print(h.app);
  EXPECT_EQ(fu_dialog(h, next).fields.find("output")->as_string(), "");
  fs::remove_all(disk->dir);
}

TEST(FileUiSecurity, AnAutomationClientsSaveAsPathPassesTheWriteAuthority) {
  const auto disk = fu_temp_disk("file-ui-sec");
  Harness h(fu_disk_services(disk));
  h.add_document("doc", 8, 8);
  // A path beside the workspace folder, not within it. The process id keeps it from meeting a file
  // of another test run.
  const std::string outside =
      (fs::temp_directory_path() / ("file-ui-outside-" + std::to_string(::getpid()) + ".psd"))
          .string();
  const json::Value opened = h.call("ui.menu.invoke", parse(R"({"id": "file.saveAs"})"));
  ASSERT_TRUE(opened.find("ok")->as_bool()) << json::write_compact(opened);
  const std::uint64_t id = opened.find("result")->find("dialog")->as_uint();
  (void)h.call("ui.dialog.set",
               json::Object{{"dialog", id}, {"field", "path"}, {"value", outside}});
  // The client confirms through the command interface, and this is what sends the write to
  // write_authority. dialogs::confirm, called directly further down, stands for the user.
  const json::Value refused = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
  EXPECT_EQ(refused, app_fixture::error("path outside the workspace"));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(disk->user_writes.empty());
  EXPECT_TRUE(disk->automation_writes.empty());
  // A refused save must leave no trace: no file, no entry in either list, and the document still
  // has no path.
  EXPECT_EQ(h.app.engine.documents[0].path, std::nullopt);

  // Inside the workspace the client's save is written by the authority.
  const std::string inside = (disk->dir / "doc.psd").string();
  const json::Value again = h.call("ui.menu.invoke", parse(R"({"id": "file.saveAs"})"));
  const std::uint64_t second = again.find("result")->find("dialog")->as_uint();
  (void)h.call("ui.dialog.set",
               json::Object{{"dialog", second}, {"field", "path"}, {"value", inside}});
  const json::Value saved = h.call("ui.dialog.confirm", json::Object{{"dialog", second}});
  EXPECT_TRUE(saved.find("ok")->as_bool()) << json::write_compact(saved);
  // The path went through the authority and only there; user_writes is still empty.
  EXPECT_EQ(disk->automation_writes, (FuTexts{inside}));
  EXPECT_TRUE(disk->user_writes.empty());

  // The user's own confirmation of the same record writes through the save routine.
  const std::uint64_t user = file_ui::open_save_as(h.app);
  fu_dialog(h, user).fields.insert_or_assign("path", outside);
  ASSERT_TRUE(dialogs::confirm(h.app, user));
  // The same outside path that was refused to the client is written for the user, and through
  // write_file. The authority's list is not involved.
  EXPECT_EQ(disk->user_writes, (FuTexts{outside}));
  fs::remove(outside);
  fs::remove_all(disk->dir);
}

// The workspace gate of a window under automation's control bounds automation: a person's web
// Save As and print write where the person chose, automation's are refused.
TEST(FileUiSecurity, APersonsFileCommandsPassTheWorkspaceGateAndAutomationsDoNot) {
  const auto disk = fu_temp_disk("file-ui-gate");
  Harness h(fu_disk_services(disk));
  h.add_document("doc", 8, 8);
  // As the application installs it with a workspace: on the session, for every command.
  h.app.engine.authorize = [](std::string_view id,
                              const json::Value&) -> std::optional<corvanthel_engine::EngineError> {
    // Commands outside the file group pass; every file command is refused with a message that
    // names it, whatever its parameters.
    if (!id.starts_with("file.")) return std::nullopt;
    return corvanthel_engine::EngineError::failed("automation command `" + std::string(id) +
                                                  "` is refused");
  };
  // The menu entry, one field to set with its value, and the file a successful run leaves in the
  // folder.
  struct Row {
    std::string opener, key, value, written;
  };
  const Row rows[] = {{"file.saveAs", "format", "png24", "doc.png"},
                      {"file.print", "output", (disk->dir / "doc.pdf").string(), "doc.pdf"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.opener);
    const std::string path = (disk->dir / r.written).string();
    // The person's.
    const std::uint64_t own =
        r.opener == "file.saveAs" ? file_ui::open_save_as(h.app) : file_ui::open_print(h.app);
    fu_dialog(h, own).fields.insert_or_assign(r.key, r.value);
    const CommandResult done = dialogs::confirm(h.app, own);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(fs::exists(path));
    // Removed before automation tries, so that the last check of the row tells whether automation
    // wrote anything.
    fs::remove(path);
    // Automation's, inside its own workspace even.
    const json::Value opened = h.call("ui.menu.invoke", json::Object{{"id", r.opener}});
    ASSERT_TRUE(opened.find("ok")->as_bool()) << json::write_compact(opened);
    const std::uint64_t id = opened.find("result")->find("dialog")->as_uint();
    (void)h.call("ui.dialog.set",
                 json::Object{{"dialog", id}, {"field", r.key}, {"value", r.value}});
    // Save As gets its path through the dialog, because automation names the file itself; for
    // printing, the output field already is the path.
    if (r.opener == "file.saveAs")
      (void)h.call("ui.dialog.set",
                   json::Object{{"dialog", id}, {"field", "path"}, {"value", path}});
    const json::Value refused = h.call("ui.dialog.confirm", json::Object{{"dialog", id}});
    EXPECT_FALSE(refused.find("ok")->as_bool()) << json::write_compact(refused);
    EXPECT_FALSE(fs::exists(path));
  }
  fs::remove_all(disk->dir);
}

TEST(FileUiBody, TheSaveForWebPanesAndTheirCaptions) {
  Harness h{uik::Vec2{1400.0f, 900.0f}};
  h.frame();
  h.add_document("shot", 40, 20);
  h.frame();
  const std::uint64_t id = file_ui::open_web(h.app);
  // Gathers the texts drawn in the last frame; their positions are dropped here.
  const auto shown = [&] {
    FuTexts out;
    for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
      out.push_back(text);
    return out;
  };
  // Compares whole texts, so "PNG" is not found inside "PNG-24".
  const auto has = [&](const FuTexts& texts, std::string_view t) {
    return std::ranges::find(texts, t) != texts.end();
  };
  // The texts are read from the last output, so the dialog opened above has to be drawn before
  // anything can be looked up.
  for (int i = 0; i < 3; ++i) h.frame();
  FuTexts texts = shown();
  EXPECT_TRUE(has(texts, "Original: \"shot\"")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has(texts, "40 \u00d7 20 px"));
  EXPECT_TRUE(has(texts, "JPEG"));
  EXPECT_TRUE(has(texts, "60 quality"));
  // The option row follows the format: JPEG offers Progressive and not Interlaced, and switching
  // to PNG-24 below brings Interlaced.
  EXPECT_TRUE(has(texts, "Progressive"));
  EXPECT_FALSE(has(texts, "Interlaced"));
  // The form carries what its widgets showed.
  EXPECT_EQ(fu_dialog(h, id).fields.find("progressive")->as_bool(), false);

  // 4-Up with PNG-24: the lower panes are PNG-8 and GIF.
  fu_dialog(h, id).fields.insert_or_assign("__view", "4up");
  fu_dialog(h, id).fields.insert_or_assign("format", "png24");
  for (int i = 0; i < 3; ++i) h.frame();
  texts = shown();
  EXPECT_TRUE(has(texts, "PNG")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has(texts, "GIF"));
  EXPECT_TRUE(has(texts, "Interlaced"));
  EXPECT_FALSE(has(texts, "Matte:"));  // transparency on: no matte
  // The matte colour is of use only where transparency is given up, so its row appears once the
  // box is off.
  fu_dialog(h, id).fields.insert_or_assign("transparency", false);
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_TRUE(has(shown(), "Matte:"));

  // The Save As document-format mode: no web rows, and the PDF check box for PDF only.
  h.app.ui_state.dialogs.clear();
  const std::uint64_t as = file_ui::open_save_as(h.app);
  for (int i = 0; i < 2; ++i) h.frame();
  texts = shown();
  // Save As opens on psd here, since the document has no path, and a layered format shows none of
  // the web rows.
  EXPECT_FALSE(has(texts, "Convert to sRGB"));
  EXPECT_FALSE(has(texts, "Preserve Duruzuvaz Editing Capabilities"));
  fu_dialog(h, as).fields.insert_or_assign("format", "pdf");
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_TRUE(has(shown(), "Preserve Duruzuvaz Editing Capabilities"));
}

// Save As offers the twelve formats whichever is chosen when it opens: the list of a document
// from a JPEG holds PSD.
TEST(FileUiBody, SaveAsListsEveryFormat) {
  Harness h{uik::Vec2{1400.0f, 900.0f}};
  h.frame();
  h.add_document("building.jpg", 40, 20);
  h.app.engine.documents[0].path = "/p/building.jpg";
  h.frame();
  (void)file_ui::open_save_as(h.app);
  for (int i = 0; i < 3; ++i) h.frame();
  // The format drop-down shows JPEG: the rightmost "JPEG" on screen.
  std::optional<uik::Vec2> format;
  // The same word can be drawn in several places, so the position furthest to the right is taken.
  for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
    if (text == "JPEG" && (!format || at.x > format->x)) format = at;
  ASSERT_TRUE(format);
  // The click goes a few points into the text. The callback runs the application's logic and
  // drawing for the frames the click needs, which opens the list; the next frame then draws it.
  h.backend.click(*format + uik::Vec2{4.0f, 4.0f}, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  h.frame();
  FuTexts listed;
  for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
    listed.push_back(text);
  // The labels are those of save_formats, layered and web formats alike. With JPEG chosen, a list
  // limited to the web formats would lack PSD, PSB, TIFF, OpenEXR and PDF.
  for (std::string_view label : {"GIF", "JPEG", "OpenEXR", "PDF", "PNG-24", "PNG-8", "PSB", "PSD",
                                 "TIFF", "WBMP", "WebP", "WebP (lossless)"})
    EXPECT_NE(std::ranges::find(listed, label), listed.end()) << label;
}

// The unsaved-changes prompt's Save of a layered JPEG waits for the flatten question, drawn
// alone; its Save As… gives up the save and the close and opens Save As.
TEST(FileUiBody, TheFlattenQuestionBeforeAClose) {
  const auto disk = fu_temp_disk("file-ui-question");
  Harness h(fu_disk_services(disk));
  h.frame();
  h.add_document("building.jpg", 40, 20);
  ASSERT_TRUE(h.app.save_as((disk->dir / "building.jpg").string()));
  ASSERT_TRUE(h.app.run("layer.new.layer", json::Object{}));
  const std::uint64_t doc = h.app.engine.documents[0].doc->id.value;
  // The prompt is set up directly, as if closing had been asked for: the document it concerns, the
  // command to go on with, the documents still to ask about, and that command's parameters.
  h.app.ui_state.discard = DiscardPrompt{doc, "file.close", {doc}, json::Value()};
  const auto shown = [&] {
    FuTexts out;
    for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output()))
      out.push_back(text);
    return out;
  };
  // Finds a text by its beginning and gives its position, so a caption can be matched without its
  // variable end and then clicked. An empty result means that it is not on screen.
  const auto at = [&](std::string_view wanted) -> std::optional<uik::Vec2> {
    for (const auto& [text, where] : widget_fixture::texts(h.backend.last_output()))
      if (text.starts_with(wanted)) return where;
    return std::nullopt;
  };
  h.frame();
  EXPECT_TRUE(at("Do you want to save")) << ::testing::PrintToString(shown());
  // Stands for pressing Save in the prompt: the layered document cannot go into its JPEG unasked,
  // so the flatten question opens and the call reports "cancelled".
  EXPECT_EQ(file_ui::save_or_pick(h.app).error().message, "cancelled");
  for (int i = 0; i < 2; ++i) h.frame();
  // While the flatten question is open the prompt is not drawn, although it is still set. Only one
  // of the two asks at a time.
  EXPECT_FALSE(at("Do you want to save"));
  const auto save_as = at("Save As\u2026");
  ASSERT_TRUE(save_as) << ::testing::PrintToString(shown());
  EXPECT_TRUE(at("Flatten and Save"));
  h.backend.click(*save_as + uik::Vec2{4.0f, 4.0f}, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  h.frame();
  // The flatten question is gone and the Save As dialog is the only one left, so the user is not
  // brought back to the question.
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  EXPECT_TRUE(h.app.ui_state.dialogs[0].fields.contains("__saveAs"));
  // A format that keeps the layers, proposed beside the original, never the JPEG itself.
  EXPECT_EQ(h.app.ui_state.dialogs[0].fields.find("format")->as_string(), "psd");
  EXPECT_EQ(h.app.ui_state.dialogs[0].fields.find("__folder")->as_string(), disk->dir.string());
  // Giving up the save also ends the pending close, and the document stays open.
  EXPECT_FALSE(h.app.ui_state.discard);
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
  fs::remove_all(disk->dir);
}

// Within a close, the flatten question's Flatten and Save answers the close: the file is
// written once and the document closes, with no second round of questions.
TEST(FileUiBody, FlattenAndSaveWithinACloseClosesTheDocument) {
  const auto disk = fu_temp_disk("file-ui-close");
  Harness h(fu_disk_services(disk));
  h.frame();
  h.add_document("building.jpg", 40, 20);
  const std::string jpeg = (disk->dir / "building.jpg").string();
  ASSERT_TRUE(h.app.save_as(jpeg));
  ASSERT_TRUE(h.app.run("layer.new.layer", json::Object{}));
  ASSERT_TRUE(h.app.run("edit.fill", parse(R"({"contents": "color", "color": "#c83c28"})")));
  const auto at = [&](std::string_view wanted) -> std::optional<uik::Vec2> {
    for (const auto& [text, where] : widget_fixture::texts(h.backend.last_output()))
      if (text.starts_with(wanted)) return where;
    return std::nullopt;
  };
  // Clicks slightly inside a text and lets the application run its logic and drawing during the
  // click.
  const auto click = [&](uik::Vec2 where) {
    h.backend.click(where + uik::Vec2{4.0f, 4.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
  };
  // The file from the first save is deleted, so that its existence later can only come from the
  // Flatten and Save button.
  fs::remove(jpeg);
  // A true answer means that the close was held back and the prompt opened instead.
  ASSERT_TRUE(discard_ui::intercept(h.app, "file.close", json::Value()));
  int writes = 0;
  // Answers whatever question is on screen, round by round, until the document is closed. The
  // limit of four rounds ends the test when questions keep coming back, and the checks after the
  // loop then fail.
  for (int round = 0; round < 4 && !h.app.engine.documents.empty(); ++round) {
    for (int i = 0; i < 2; ++i) h.frame();
    if (const auto yes = at("(Y)es")) {
      click(*yes);
    } else if (const auto flatten = at("Flatten and Save")) {
      click(*flatten);
      // The file is looked for right after the click and deleted again, so a second write in a
      // later round would be counted as a second one.
      writes += fs::exists(jpeg) ? 1 : 0;
      fs::remove(jpeg);
    }
  }
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(h.app.engine.documents.empty());
  EXPECT_FALSE(h.app.ui_state.discard);
  EXPECT_FALSE(at("Do you want to save"));
  fs::remove_all(disk->dir);
}

// Ctrl+S asks before a file that cannot hold part of the document is written, and names the
// part; Save Anyway writes it and the document stays changed. An unchanged document is not
// written again.
TEST(FileUiRoads, ASaveInPlaceAsksForWhatTheFileCannotHold) {
  // The document's file, the commands that give the document something this file cannot hold, and
  // the words by which the question must name it.
  struct Row {
    const char* file;
    std::vector<std::pair<const char*, const char*>> steps;
    const char* named;
  };
  // In the first two rows the selection is saved as a channel and then dropped, so that the
  // channel alone is left. The PNG row with bits32 and the JPEG row with bits16 both end in the
  // same words, "bit depth".
  const Row rows[] = {
      {"photo.jpg",
       {{"select.all", "{}"}, {"select.saveSelection", "{}"}, {"select.deselect", "{}"}},
       "alpha channels"},
      {"photo.png",
       {{"select.all", "{}"}, {"select.saveSelection", "{}"}, {"select.deselect", "{}"}},
       "alpha channels"},
      {"photo.jpg", {{"select.all", "{}"}, {"select.toWorkPath", "{}"}}, "paths"},
      {"photo.jpg", {{"image.mode.bits16", "{}"}}, "bit depth"},
      {"photo.png", {{"image.mode.bits32", "{}"}}, "bit depth"},
      {"photo.png", {{"image.mode.cmyk", "{}"}}, "colour mode"},
  };
  for (const Row& row : rows) {
    const auto disk = fu_temp_disk("file-ui-losses");
    Harness h(fu_disk_services(disk));
    h.add_document(row.file, 24, 16);
    const std::string path = (disk->dir / row.file).string();
    ASSERT_TRUE(h.app.save_as(path));
    ASSERT_FALSE(h.app.engine.documents[0].dirty()) << row.file;
    // The time of the last write serves as evidence: it must not move while nothing has changed,
    // nor while the question is open.
    const auto stamp = fs::last_write_time(path);
    // Nothing changed: nothing is written, and the status line says so.
    const auto unchanged = file_ui::save_in_place(h.app);
    ASSERT_TRUE(unchanged && *unchanged);
    // Saving an unchanged document is a success, but its result carries the key "unchanged"
    // instead of a dialog.
    EXPECT_TRUE((*unchanged)->find("unchanged") != nullptr);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_TRUE(h.app.ui_state.status.starts_with("No changes to save")) << h.app.ui_state.status;

    for (const auto& [id, params] : row.steps) ASSERT_TRUE(h.app.run(id, parse(params))) << id;
    const auto asked = file_ui::save_in_place(h.app);
    ASSERT_TRUE(asked && *asked) << row.named;
    // The result of a save that asks holds the dialog's id; a save that wrote at once would have
    // none, and the pointer would be null.
    const json::Value* dialog = (*asked)->find("dialog");
    ASSERT_NE(dialog, nullptr) << row.named << " in " << row.file;
    const Dialog* question = nullptr;
    for (const Dialog& d : h.app.ui_state.dialogs)
      if (d.id == dialog->as_uint()) question = &d;
    ASSERT_NE(question, nullptr);
    EXPECT_NE(question->fields.find("message")->as_string().find(row.named), std::string::npos)
        << question->fields.find("message")->as_string();
    EXPECT_EQ(question->fields.find("__ok")->as_string(), "Save Anyway");
    EXPECT_EQ(fs::last_write_time(path), stamp);
    const CommandResult saved = dialogs::confirm(h.app, question->id);
    ASSERT_TRUE(saved) << saved.error().message;
    // The file was written without the named part, so the document must go on counting as changed;
    // otherwise closing it would lose that part without a word.
    EXPECT_TRUE(h.app.engine.documents[0].dirty()) << row.named << " in " << row.file;
    // The consequence for the user: closing still brings up the prompt.
    EXPECT_TRUE(discard_ui::intercept(h.app, "file.close", json::Value()));
    fs::remove_all(disk->dir);
  }
}

TEST(FileUiBody, ThePrintPreviewCaption) {
  Harness h{uik::Vec2{1100.0f, 800.0f}};
  h.frame();
  fu_add_at(h, "page", 85, 110, 10.0);
  h.frame();
  const std::uint64_t id = file_ui::open_print(h.app);
  // Looks for exactly this text in the last frame.
  const auto caption_shown = [&](std::string_view text) {
    for (const auto& [t, at] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return true;
    return false;
  };
  for (int i = 0; i < 2; ++i) h.frame();
  // A page of 85 by 110 pixels at 10 pixels per inch, so the size reads 8.50 by 11.00 inches and
  // at 150 percent 12.75 by 16.50.
  EXPECT_TRUE(caption_shown("Scale 100.0%  \u00b7  8.50 \u00d7 11.00 in"));
  fu_dialog(h, id).fields.insert_or_assign("scale", 150);
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_TRUE(
      caption_shown("Scale 150.0%  \u00b7  12.75 \u00d7 16.50 in  \u00b7  larger than the paper"));
  // Whole numbers are stored; Top and Left show while the image is not centred.
  auto& fields = fu_dialog(h, id).fields;
  fields.insert_or_assign("copies", 12.6);
  fields.insert_or_assign("center", false);
  fields.insert_or_assign("top", 0.4);
  fields.insert_or_assign("colorHandling", "corvanthelManages");
  for (int i = 0; i < 2; ++i) h.frame();
  // Drawing the form has rounded the fields in the record to the nearest whole number: 12.6 copies
  // became 13, and 0.4 for the top became 0.
  EXPECT_EQ(*fields.find("copies"), json::Value(13.0));
  EXPECT_EQ(*fields.find("top"), json::Value(0.0));
  EXPECT_TRUE(caption_shown("Top"));
  EXPECT_TRUE(caption_shown("Black Point Compensation"));
  EXPECT_TRUE(caption_shown("Scale"));
  fields.insert_or_assign("scaleToFit", true);
  fields.insert_or_assign("colorHandling", "printerManages");
  for (int i = 0; i < 2; ++i) h.frame();
  // Scale to fit takes over the scale, so its row goes away; and black point compensation is shown
  // only while the application manages the colours itself.
  EXPECT_FALSE(caption_shown("Scale"));
  EXPECT_FALSE(caption_shown("Black Point Compensation"));
  fu_dialog(h, id).fields.insert_or_assign("paper", "b9");
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_FALSE(
      caption_shown("Scale 150.0%  \u00b7  12.75 \u00d7 16.50 in  \u00b7  larger than the paper"));
}

}  // namespace

namespace {

// The sizes of the images a frame uploaded, icons left out.
std::vector<std::array<std::size_t, 2>> fu_uploads(const uik::FullOutput& out) {
  std::vector<std::array<std::size_t, 2>> sizes;
  for (const auto& [id, delta] : out.textures_delta.set)
    if (delta.image && id != uik::kFontTexture && delta.image->width() > 30)  // not icons
      sizes.push_back({delta.image->width(), delta.image->height()});
  return sizes;
}

TEST(FileUiBody, PanesWorkOnTheProxyUntilTheZoomNeedsMoreAndIdleFramesMakeNothing) {
  Harness h{uik::Vec2{1400.0f, 900.0f}};
  h.frame();
  h.add_document("wide", 1000, 500);
  h.frame();
  const std::uint64_t id = file_ui::open_web(h.app);
  std::vector<std::array<std::size_t, 2>> sizes;
  // The uploads of all three frames are added up, so the check does not depend on the frame in
  // which a pane is first made, and a pane made twice would show as a third entry.
  for (int i = 0; i < 3; ++i) {
    h.frame();
    for (const auto& s : fu_uploads(h.backend.last_output())) sizes.push_back(s);
  }
  using Sizes = std::vector<std::array<std::size_t, 2>>;
  // The unoptimised and the optimised pane, each once, on the 640 × 320 proxy.
  EXPECT_EQ(sizes, (Sizes{{640, 320}, {640, 320}}));
  h.frame();
  // With nothing changed, the panes are neither made nor uploaded again.
  EXPECT_TRUE(fu_uploads(h.backend.last_output()).empty());

  // Zoomed in four times the proxy is too coarse: the visible part comes at full size.
  fu_dialog(h, id).fields.insert_or_assign("__zoom", 4.0);
  sizes.clear();
  for (int i = 0; i < 2; ++i) {
    h.frame();
    for (const auto& s : fu_uploads(h.backend.last_output())) sizes.push_back(s);
  }
  ASSERT_EQ(sizes.size(), 2u);
  for (const auto& s : sizes) {
    EXPECT_LT(s[0], 200u);
    EXPECT_GT(s[0], 50u);
    // Both panes must show the same part at the same size, or original and result could not be
    // compared side by side.
    EXPECT_EQ(sizes[0], s);
  }
  h.frame();
  EXPECT_TRUE(fu_uploads(h.backend.last_output()).empty());
}

}  // namespace

namespace {

TEST(FileUiWeb, PanePreviewsOfTheProxy) {
  Harness h;
  const std::size_t at = h.add_document("small", 40, 20);
  const auto& doc = *h.app.engine.documents[at].doc;
  // At 1000 percent the 400 × 200 output is shown on a proxy of its own size.
  const auto proxy = file_ui::make_proxy(doc, 400, 200);
  // The second and third arguments are the size of the output and not of the document: 400 by 200
  // is ten times the 40 by 20 document, and being under 640 it is not reduced.
  ASSERT_TRUE(proxy);
  EXPECT_EQ((std::pair{proxy->width, proxy->height}), (std::pair{400u, 200u}));
  EXPECT_EQ(proxy->area_factor, 1.0);
  // Four bytes for each pixel.
  EXPECT_EQ(proxy->rgba.size(), 400u * 200u * 4u);
  const auto small = file_ui::make_proxy(doc, 1280, 640);
  ASSERT_TRUE(small);
  EXPECT_EQ((std::pair{small->width, small->height}), (std::pair{640u, 320u}));
  // 1280 by 640 output pixels stand on 640 by 320, so each pixel of the proxy represents four of
  // the output.
  EXPECT_EQ(small->area_factor, 4.0);

  // The counter runs on over the life of the program, so only differences from this value are
  // meaningful.
  const std::uint64_t before = file_ui::panes_optimised();
  // Without settings the pane shows the proxy as it is: the same pixels, and no encoded result to
  // describe.
  const auto original = file_ui::pane_preview(*proxy, nullptr);
  EXPECT_FALSE(original.present);
  EXPECT_EQ(original.rgba, proxy->rgba);
  EXPECT_EQ(file_ui::panes_optimised(), before);  // the original is not encoded

  const json::Object gif = parse(R"({"format": "gif", "colors": 4})").as_object();
  const auto coded = file_ui::pane_preview(*small, &gif);
  EXPECT_TRUE(coded.present);
  EXPECT_EQ(coded.format, "GIF");
  ASSERT_TRUE(coded.colors);
  // The count is of the palette really used, which may be smaller than the four colours allowed.
  EXPECT_LE(*coded.colors, 4u);
  // The estimate is the encoded size of the proxy times its area factor: a multiple of 4.
  EXPECT_EQ(coded.bytes % 4, 0u);
  EXPECT_GT(coded.bytes, 0u);
  const json::Object bad = parse(R"({"format": "gif", "matte": "blue"})").as_object();
  const auto refused = file_ui::pane_preview(*small, &bad);
  EXPECT_FALSE(refused.present);
  // Settings that the engine rejects give a blank picture of the proxy's size, so the pane can
  // still be drawn without a special case.
  EXPECT_EQ(refused.rgba, std::vector<std::uint8_t>(640u * 320u * 4u, 0));
  // Of the three previews only the GIF was encoded; neither the original nor the rejected settings
  // moved the counter.
  EXPECT_EQ(file_ui::panes_optimised(), before + 1);
}

}  // namespace

namespace {

TEST(FileUiWeb, PresetsAndTheSizeFields) {
  // A side typed in pixels, the document's side, and the percentage that results.
  struct Side {
    double pixels;
    std::uint32_t side;
    double percent;
  };
  // 200 of 100 pixels are 200 percent. The result is held between 1 and 1000: half a pixel gives 1
  // and 5000 pixels give 1000. A side of 0 does not break the division but ends at the upper
  // limit.
  const Side sides[] = {
      {200, 100, 200}, {0.5, 100, 1}, {5000, 100, 1000}, {99, 100, 99}, {150, 0, 1000}};
  for (const Side& s : sides)
    EXPECT_EQ(file_ui::percent_for_side(s.pixels, s.side), s.percent) << s.pixels;

  const json::Object start = parse(R"({"format": "png24", "quality": 33})").as_object();
  // The name chosen in the list and whether the engine has a preset by that name.
  struct Pick {
    std::string name;
    bool known;
  };
  for (const Pick& p : {Pick{"", false}, Pick{"Nope", false}, Pick{"GIF 64 Dithered", true},
                        Pick{"JPEG High", true}}) {
    SCOPED_TRACE(p.name);
    json::Object form = start;
    file_ui::apply_preset(form, p.name);
    // The chosen name is recorded even when it is empty or unknown.
    EXPECT_EQ(form.find("__preset")->as_string(), p.name);
    if (!p.known) {
      // With the name taken out, the form must equal the one it started as: an unknown preset
      // changes no setting.
      form.erase("__preset");
      EXPECT_EQ(form, start);
      continue;
    }
    // Every setting of the preset, as the engine writes it, replaces the form's.
    const json::Value wanted = corvanthel_engine::web_cmds::preset_settings(p.name)->to_params();
    for (const auto& [key, value] : wanted.as_object()) EXPECT_EQ(*form.find(key), value) << key;
    // The form still contains __preset here, so this also shows that the dialog's own key does not
    // disturb the reading of the settings.
    const auto read = corvanthel_engine::web_cmds::WebSettings::from_params(json::Value(form), "x");
    ASSERT_TRUE(read);
    // Equality of the settings as read shows that nothing of the starting form, such as its
    // quality of 33, shines through.
    EXPECT_EQ(*read, *corvanthel_engine::web_cmds::preset_settings(p.name));
  }
}

TEST(FileUiRoads, SaveForWebOfADocumentWithSlices) {
  if (shell_out("identify -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "no ImageMagick";
  const auto disk = fu_temp_disk("file-ui-slices");
  Harness h(fu_disk_services(disk));
  const std::size_t at = h.add_document("banner.png", 40, 20);
  // A document is changed by putting a changed copy in its place, as in fu_add_at.
  auto doc = std::make_shared<corvanthel_doc::Document>(*h.app.engine.documents[at].doc);
  corvanthel_doc::slices::Slice slice;
  slice.id = 1;
  // The slice covers the left half of the 40 by 20 document. The right half is left to an
  // automatic slice, which is why at least two files are expected.
  slice.rect = corvanthel_geom::Rect::from_size(0, 0, 20, 20);
  doc->slices.list.push_back(slice);
  h.app.engine.documents[at].doc = doc;
  // Without the HTML page the name ends in the format's extension and the slices go into the
  // images folder of the chosen file's folder; Save As leaves the document's file as it was.
  for (const bool save_as : {false, true}) {
    SCOPED_TRACE(save_as);
    const std::uint64_t id = save_as ? file_ui::open_save_as(h.app) : file_ui::open_web(h.app);
    auto& fields = fu_dialog(h, id).fields;
    fields.insert_or_assign("format", "gif");
    fields.insert_or_assign("html", false);
    const CommandResult done = dialogs::confirm(h.app, id);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(disk->asked.back(), "banner.gif");
    // The result lists the paths of all files written, and the status line takes its number from
    // the same list.
    const json::Value* files = done->find("files");
    ASSERT_TRUE(files && files->is_array());
    EXPECT_EQ(h.app.ui_state.status,
              "Saved for Web: " + std::to_string(files->as_array().size()) + " file(s)");
    EXPECT_GE(files->as_array().size(), 2u);  // the user slice and the automatic ones
    for (const json::Value& f : files->as_array()) {
      // The slices do not lie beside the chosen name but in a folder of their own, so the file the
      // panel named is only the base for them.
      EXPECT_EQ(file_ui::folder_of(f.as_string()), (disk->dir / "images").string());
      EXPECT_TRUE(shell_out("identify -format '%m' '" + f.as_string() + "'").starts_with("GIF"));
    }
    // Even through Save As the path stays empty here, since no single file holds the document.
    EXPECT_EQ(h.app.engine.documents[at].path, std::nullopt);
    EXPECT_FALSE(fs::exists(disk->dir / "banner.html"));
  }
  fs::remove_all(disk->dir);
}

}  // namespace
}  // namespace file_ui_test
