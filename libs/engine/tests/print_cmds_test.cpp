// Print output: the paper table and the page layout, the print PDF's objects, the print job
// through a stand-in spooler, Print One Copy, Package and Paths to Vector Art.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/memory_budget.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "file/file_cmds.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::print_cmds {
namespace print_cmds_test {
namespace {

using namespace corvanthel_engine::testing;

// Reads the file as raw bytes, so PDF and PNG data come back unchanged. A file that cannot be
// opened gives an empty string, which then shows up as a failed find or comparison in the test.
std::string print_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns what the command writes to standard output. Standard error is left out unless the
// command itself adds 2>&1, and the exit status is dropped, so callers judge by the text alone. If
// popen fails the result is empty.
std::string print_shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

// Asks the shell whether the name resolves on the current PATH. Tests use it to leave out checks
// by outside programs that the machine does not have.
bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The working folder switched to `to` for the life of the object.
class InFolderForPrint {
 public:
  // back_ is initialised before the body runs, so it holds the old folder. If `to` cannot be
  // entered, current_path throws and the test fails instead of going on in the wrong folder.
  explicit InFolderForPrint(const std::filesystem::path& to)
      : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~InFolderForPrint() {
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the process.
    std::error_code ec;
    std::filesystem::current_path(back_, ec);
  }
  // A copy would switch the folder back a second time, at the end of its own life.
  InFolderForPrint(const InFolderForPrint&) = delete;
  InFolderForPrint& operator=(const InFolderForPrint&) = delete;

 private:
  std::filesystem::path back_;
};

// Builds an 8-bit RGB document from the values the page layout depends on: pixel size and
// resolution. Points are pixels / ppi × 72, so 3000 pixels at 300 ppi are 720 points.
Document sized(std::uint32_t w, std::uint32_t h, float ppi) {
  Document doc("Doc", w, h, ColorMode::Rgb, SampleType::U8);
  doc.resolution_dpi = ppi;
  return doc;
}

TEST(PrintLayoutTest, PaperTable) {
  // Sizes are portrait, in points of 1/72 inch: letter is 8.5 × 11 inches, so 612 × 792. The rows
  // follow the order of papers(), because the loop compares by index.
  const Paper expected[] = {{"letter", 612, 792},    {"legal", 612, 1008},   {"tabloid", 792, 1224},
                            {"a3", 841.89, 1190.55}, {"a4", 595.28, 841.89}, {"a5", 419.53, 595.28},
                            {"4x6", 288, 432},       {"5x7", 360, 504}};
  // Fatal on a mismatch, since the loop below indexes papers() by the length of the expected
  // table.
  ASSERT_EQ(papers().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(papers()[i].name, expected[i].name);
    EXPECT_EQ(papers()[i].width, expected[i].width);
    EXPECT_EQ(papers()[i].height, expected[i].height);
    // Also sends each name through the JSON parameter, so the lookup by name is checked along with
    // the table itself.
    const auto l =
        layout(sized(10, 10, 72), parse(R"({"paper":")" + std::string(expected[i].name) + "\"}"),
               "file.print");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->paper_width, expected[i].width);
  }
}

TEST(PrintLayoutTest, ExactPlacements) {
  // At 300 ppi this is 720 × 480 points, wider than a letter page. Centred at full size its left
  // edge is (612 − 720) / 2 = −54 and its bottom edge (792 − 480) / 2 = 156: an overhanging image
  // is kept, not shrunk or refused.
  const Document photo = sized(3000, 2000, 300);
  const struct {
    const char* params;
    PrintLayout expected;
  } kRows[] = {
      {"null", {612, 792, -54, 156, 720, 480, 1, false, false, false}},
      {R"({"scaleToFit":true})", {612, 792, 18, 204, 576, 384, 0.8, false, false, false}},
      {R"({"scaleToFit":true,"registrationMarks":true})",
       {612, 792, 36, 216, 540, 360, 0.75, false, false, true}},
      {R"({"paper":"letter","orientation":"landscape","scale":50})",
       {792, 612, 216, 186, 360, 240, 0.5, false, false, false}},
      {R"({"orientation":"Landscape","scale":0,"center":"no"})",
       {612, 792, -54, 156, 720, 480, 1, false, false, false}},
      {R"({"scale":"50","cornerCropMarks":1})",
       {612, 792, -54, 156, 720, 480, 1, false, false, false}},
      {R"({"paper":[792,612]})", {792, 612, 36, 66, 720, 480, 1, false, false, false}},
  };
  // Fitting leaves 18 points on each side: 612 − 36 = 576, and 576 / 720 gives scale 0.8. With
  // registration marks the margin is 36 points, so 540 / 720 = 0.75. Values of the wrong type or
  // out of range ("Landscape" with a capital, scale 0, "50" as text, 1 for a flag) do not raise an
  // error; the default layout results.
  for (const auto& row : kRows) {
    const auto l = layout(photo, parse(row.params), "file.print");
    ASSERT_TRUE(l) << row.params << ": " << error_text(l);
    EXPECT_EQ(*l, row.expected) << row.params;
  }
  // "center": false with "top" and "left" on a 144 × 72 point image.
  const auto placed =
      layout(sized(144, 72, 72), parse(R"({"center":false,"top":1,"left":0.5})"), "file.print");
  // "top" and "left" are inches from the top left corner of the paper, while the layout measures
  // from the bottom left. Left 0.5 gives x = 36; top 1 gives y = 792 − 72 − 72 = 648, the bottom
  // edge of the 72 point high image.
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->image_x, 36.0);
  EXPECT_EQ(placed->image_y, 648.0);
  // A resolution below 1 counts as 1 pixel per inch.
  const auto coarse = layout(sized(2, 2, 0.5f), parse("{}"), "file.print");
  ASSERT_TRUE(coarse);
  // The resolution of 0.5 is raised to 1, so 2 pixels are 2 inches, or 144 points. Taken as it
  // stands, 0.5 would have given 288.
  EXPECT_EQ(coarse->image_width, 144.0);
  const auto a4 = layout(photo, parse(R"({"paper":"A4"})"), "file.print");
  ASSERT_TRUE(a4);
  // Paper names match in any case, unlike the orientation, where "Landscape" above was ignored.
  EXPECT_EQ(a4->paper_width, 595.28);
  // Just above the lower limit for a side. The refusals below show that 36 itself is already too
  // small.
  EXPECT_TRUE(layout(photo, parse(R"({"paper":[36.01,500]})"), "file.print"));
}

// Unlike bad scale or orientation values, a bad paper is an error. An array of two with a side
// that is no number is reported as too small; a wrong count of elements or a bare number gets the
// message about the form.
TEST(PrintLayoutTest, PaperRefusals) {
  const Document doc = sized(10, 10, 72);
  const struct {
    const char* params;
    const char* message;
  } kRows[] = {
      {R"({"paper":"a6"})", "unknown paper `a6` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)"},
      {R"({"paper":[36,500]})", "paper is too small"},
      {R"({"paper":[500,36]})", "paper is too small"},
      {R"({"paper":[500,"x"]})", "paper is too small"},
      {R"({"paper":["x",500]})", "paper is too small"},
      {R"({"paper":[100]})", "paper is a name or [width, height] in points"},
      {R"({"paper":612})", "paper is a name or [width, height] in points"},
  };
  // The command id passed to layout becomes part of the message, so Print One Copy reports errors
  // under its own name.
  for (const auto& row : kRows)
    EXPECT_EQ(error_text(layout(doc, parse(row.params), "file.printOneCopy")),
              std::string("invalid parameters for `file.printOneCopy`: ") + row.message)
        << row.params;
}

TEST(PrintPdfTest, StringsAndDeflate) {
  // Parentheses delimit a PDF string and the backslash escapes, so all three get a backslash in
  // front.
  EXPECT_EQ(pdf_string("Holiday (1)\\"), "(Holiday \\(1\\)\\\\)");
  // Replacement goes by character, not by byte: é is two bytes in UTF-8 but becomes a single
  // question mark.
  EXPECT_EQ(pdf_string("Caf\u00e9"), "(Caf?)");
  EXPECT_EQ(pdf_string("a\tb\x7f\U0001F600"),
            "(a?b?"
            "?)");
  std::vector<std::uint8_t> input(5000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const std::vector<std::uint8_t> packed = deflate(input);
  // Six bytes are the two of the zlib header plus the four of the Adler-32 checksum. The fatal
  // check also guards the read of packed[0].
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(packed[0], 0x78);  // zlib header, 32K window
  std::vector<std::uint8_t> back(input.size());
  // uncompress reads this as the room in the output buffer and overwrites it with the number of
  // bytes produced, so it has to be set before the call.
  uLongf size = back.size();
  ASSERT_EQ(uncompress(back.data(), &size, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(size, input.size());
  EXPECT_EQ(back, input);
  // One spare byte gives uncompress a real output buffer. Empty input must still deflate to a
  // complete zlib stream, one that inflates to zero bytes.
  std::vector<std::uint8_t> none_back(1);
  uLongf none_size = 1;
  const std::vector<std::uint8_t> empty = deflate({});
  EXPECT_EQ(uncompress(none_back.data(), &none_size, empty.data(), empty.size()), Z_OK);
  EXPECT_EQ(none_size, 0u);
}

// The content stream of a print PDF, inflated.
std::string content_of(const std::string& pdf) {
  // Relies on the content stream being object 4 and its dictionary starting with /Length. A change
  // to the numbering or the key order in the writer has to be matched here.
  const std::size_t at = pdf.find("4 0 obj\n<< /Length ");
  // Non-fatal, because gtest's ASSERT macros work only in functions that return void.
  EXPECT_NE(at, std::string::npos);
  // The 7 is the length of "stream\n", which leaves start on the first compressed byte. The
  // newline before endstream is left out of the data in the same way.
  const std::size_t start = pdf.find("stream\n", at) + 7;
  const std::size_t end = pdf.find("\nendstream", start);
  // Room for 64 KiB of page operators. A longer content stream would make uncompress return
  // Z_BUF_ERROR and fail the check below.
  std::vector<std::uint8_t> out(1 << 16);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(pdf.data() + start),
                       end - start),
            Z_OK);
  return std::string(out.begin(), out.begin() + std::ptrdiff_t(size));
}

TEST(PrintPdfTest, ObjectsOffsetsAndContent) {
  PrintJob job;
  // The fields are samples, optional profile, channels, width and height: 2 × 1 pixels of 3
  // channels need the 6 bytes given.
  job.image = {{10, 20, 30, 40, 50, 60}, std::nullopt, 3, 2, 1};
  job.layout = {612, 792, -54, 156, 720, 480, 1, false, false, false};
  const std::vector<std::uint8_t> bytes = print_pdf(job);
  const std::string pdf(bytes.begin(), bytes.end());
  // The first 15 bytes are the version line and a comment of four bytes above 127, the usual sign
  // to other programs that the file holds binary data.
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_NE(pdf.find("/MediaBox [0 0 612.00 792.00]"), std::string::npos);
  EXPECT_NE(pdf.find("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8"),
            std::string::npos);
  // /Size counts the free entry 0 as well, so six objects make 7.
  EXPECT_NE(pdf.find("trailer\n<< /Size 7 /Root 1 0 R >>"), std::string::npos);
  EXPECT_NE(
      pdf.find("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
      std::string::npos);
  // Every offset of the table points at its object's line, startxref at the table.
  const std::size_t xref = pdf.find("xref\n0 7\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  for (int n = 1; n <= 6; ++n) {
    const std::size_t offset = std::stoul(pdf.substr(xref + 29 + std::size_t(n - 1) * 20, 10));
    // The 6 is the length of " 0 obj", added to the digits of the object number.
    EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
  const std::size_t startxref = pdf.find("startxref\n");
  EXPECT_EQ(std::stoul(pdf.substr(startxref + 10)), xref);
  // The full text fixes the order of painting: the white page first, then the image, then the
  // group for the marks. The image occupies a unit square in PDF, so the matrix carries its size
  // (720 × 480) and its lower left corner (−54, 156). With no marks asked for, the group is still
  // written, but empty.
  EXPECT_EQ(content_of(pdf),
            "q 1 g 0 0 612.00 792.00 re f Q\nq 720.000 0 0 480.000 -54.000 156.000 cm /Im0 Do Q\n"
            "q 0 G 0.3 w\nQ\n");

  // With a profile, marks and both captions.
  job.image = {{0, 255}, std::vector<std::uint8_t>(128, 7), 1, 2, 1};
  job.layout = {612, 792, 100, 200, 50, 40, 1, true, true, true};
  job.label = "Holiday (1)";
  job.description = "Caf\u00e9";
  const std::vector<std::uint8_t> marked_bytes = print_pdf(job);
  const std::string marked(marked_bytes.begin(), marked_bytes.end());
  // The profile is added as object 7 after the fixed six, which raises /Size to 8. Its /N has to
  // equal the channel count of the samples, 1 for grey.
  EXPECT_NE(marked.find("/ColorSpace [/ICCBased 7 0 R]"), std::string::npos);
  EXPECT_NE(marked.find("7 0 obj\n<< /N 1 /Alternate /DeviceGray /Filter /FlateDecode"),
            std::string::npos);
  EXPECT_NE(marked.find("/Size 8 "), std::string::npos);
  const std::string content = content_of(marked);
  // The image's lower left corner is (100, 200). The mark starts 6 points away from it, at x = 94,
  // and runs 18 points outwards to 76, so it never touches the image.
  EXPECT_NE(content.find("94.00 200.00 m 76.00 200.00 l S\n"),
            std::string::npos);  // first corner mark
  // The same 6 point gap and 18 point length, taken from the middle of the bottom edge: x = 100 +
  // 50 / 2 = 125, y from 194 down to 176.
  EXPECT_NE(content.find("125.00 194.00 m 125.00 176.00 l S\n"), std::string::npos);  // centre mark
  // The first quarter of a registration target's circle, with centre (125, 185) and radius 5. The
  // control points lie 5 × 0.5523 = 2.76 from the axes, the common Bézier approximation of a
  // quarter circle.
  EXPECT_NE(content.find("130.00 185.00 m 130.00 187.76 127.76 190.00 125.00 190.00 c "),
            std::string::npos);
  // The label's baseline is 30 points above the image's top edge, 200 + 40 + 30 = 270. The
  // description goes 38 points below the bottom edge, at 162, so both captions clear the marks.
  EXPECT_NE(content.find("BT /F1 8 Tf 0 g 100.00 270.00 Td (Holiday \\(1\\)) Tj ET\n"),
            std::string::npos);
  EXPECT_NE(content.find("BT /F1 8 Tf 0 g 100.00 162.00 Td (Caf?) Tj ET\n"), std::string::npos);
  // Each drawing step ends in one newline, so the count of 30 catches a missing or doubled mark
  // that the single finds above would let through.
  EXPECT_EQ(
      std::count(content.begin(), content.end(), '\n'),
      // white fill, image, group open, 8 corner, 4 centre, 4 targets × 3, group close, 2 texts
      1 + 1 + 1 + 8 + 4 + 12 + 1 + 2);
}

// A session with the stand-in spooler on the search path and the temporary folder in `dir`.
struct SpoolerRig {
  explicit SpoolerRig(const TempDir& dir, int status = 0, std::string_view err = "")
      : path("PATH", dir.str()), temp("TMPDIR", dir.str()) {
    write_stub_lp(dir.path(), status, "request id is stub-1 (1 file(s))", err);
  }
  ScopedEnv path;
  ScopedEnv temp;
};

std::vector<std::string> recorded_args(const TempDir& dir) {
  std::ifstream in(dir / "lp.args");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::filesystem::remove(dir / "lp.args");
  return out;
}

TEST(PrintJobTest, SpoolerCommandCopiesAndFailures) {
  const TempDir dir("print_job");
  Session session;
  Document doc = small_document(4, 4);
  // The extension separates two uses of the name: the temporary PDF drops it ("My Photo-print-…"),
  // while the job title keeps the full name.
  doc.name = "My Photo.png";
  session.add_document(doc, std::nullopt);
  {
    const SpoolerRig rig(dir);
    const json::Value sent = run(session, "file.print", R"({"copies":3,"printer":"office"})");
    EXPECT_EQ(*sent.find("sent"), json::Value(true));
    EXPECT_EQ(*sent.find("spooler"), json::Value("request id is stub-1 (1 file(s))"));
    const std::string pdf = sent.find("pdf")->as_string();
    const std::regex temp_name(".*/My Photo-print-[0-9]+-([0-9]+)\\.pdf");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pdf, m, temp_name)) << pdf;
    EXPECT_EQ(recorded_args(dir),
              (std::vector<std::string>{"-d", "office", "-n", "3", "-t", "My Photo.png", pdf}));
    // The reply lists the same words the spooler received, with `lp` in front.
    EXPECT_EQ(*sent.find("command"),
              parse(R"(["lp","-d","office","-n","3","-t","My Photo.png",")" + pdf + R"("])"));
    // The next print gets the next counter value.
    const json::Value again = run(session, "file.print", "{}");
    std::smatch m2;
    const std::string pdf2 = again.find("pdf")->as_string();
    ASSERT_TRUE(std::regex_match(pdf2, m2, temp_name));
    EXPECT_NE(m[1].str(), m2[1].str());
    (void)recorded_args(dir);

    // Copies are rounded (2.5 gives 3) and capped at 999. A count of 1 adds no -n at all, and a
    // number given as text is ignored. The empty printer name adds no -d.
    const struct {
      const char* copies;
      std::vector<std::string> expected;
    } kCopies[] = {{"2.5", {"-n", "3"}}, {"1", {}}, {"5000", {"-n", "999"}}, {"\"3\"", {}}};
    for (const auto& row : kCopies) {
      const json::Value r =
          run(session, "file.print",
              std::string(R"({"dryRun":true,"printer":"","copies":)") + row.copies + "}");
      std::vector<std::string> expected = {"lp"};
      expected.insert(expected.end(), row.expected.begin(), row.expected.end());
      expected.push_back("-t");
      expected.push_back("My Photo.png");
      expected.push_back(r.find("pdf")->as_string());
      json::Array words;
      for (const std::string& w : expected) words.emplace_back(w);
      EXPECT_EQ(*r.find("command"), json::Value(std::move(words))) << row.copies;
      EXPECT_EQ(*r.find("sent"), json::Value(false));
      EXPECT_EQ(*r.find("spooler"), json::Value());
    }
    EXPECT_TRUE(recorded_args(dir).empty());  // dry runs never start the spooler
    // The stored settings are the last call's parameters as given, minus "dryRun": the copies stay
    // the text "3" although the command ignored them. Dry runs update them too.
    EXPECT_EQ(session.last_print, parse(R"({"printer":"","copies":"3"})"));

    // An output path that begins with "-" reaches the spooler made absolute.
    const InFolderForPrint inside(dir.path());
    // The reply repeats the path as the caller wrote it, while `lp` gets it absolute; with a
    // leading dash it would be taken for an option. The working folder is switched so that the
    // relative file lands in the temporary folder.
    const json::Value dash = run(session, "file.print", R"({"output":"-x.pdf","send":true})");
    EXPECT_EQ(*dash.find("pdf"), json::Value("-x.pdf"));
    EXPECT_EQ(recorded_args(dir).back(), (dir.path() / "-x.pdf").string());
    EXPECT_EQ(run_error(session, "file.print", R"({"printer":"-o evil"})"),
              "invalid parameters for `file.print`: invalid printer name `-o evil`");
  }
  {
    const SpoolerRig rig(dir, 1, "lp: Error - The printer or class does not exist.");
    EXPECT_EQ(run_error(session, "file.print", R"({"printer":"nope"})"),
              "lp failed: lp: Error - The printer or class does not exist.");
  }
  {
    // PATH names a folder that does not exist, so starting `lp` itself fails. TMPDIR stays usable
    // so that the PDF can still be written and the error comes from the start of the program.
    const ScopedEnv empty_path("PATH", (dir.path() / "nothing").string());
    const ScopedEnv temp("TMPDIR", dir.str());
    EXPECT_EQ(run_error(session, "file.print", "{}"),
              "could not run `lp` (CUPS): No such file or directory");
  }
  // Output without "send": written there, nothing spooled.
  const json::Value to_file =
      run(session, "file.print", R"({"output":")" + (dir / "out.pdf") + R"("})");
  // A null command tells this case from a dry run, where the words are listed even though nothing
  // is sent.
  EXPECT_EQ(*to_file.find("command"), json::Value());
  EXPECT_EQ(*to_file.find("sent"), json::Value(false));
  EXPECT_TRUE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(PrintJobTest, ColourHandlingRefusals) {
  Session session;
  session.add_document(small_document(4, 4), std::nullopt);
  // The colour settings are checked in a dry run as well, so these errors need no spooler.
  EXPECT_EQ(run_error(session, "file.print", R"({"colorHandling":"separations","dryRun":true})"),
            "invalid parameters for `file.print`: Separations printing is not supported; use "
            "corvanthelManages with a CMYK printer profile");
  EXPECT_EQ(
      run_error(session, "file.print", R"({"colorHandling":"corvanthelManages","dryRun":true})"),
      "invalid parameters for `file.print`: \"corvanthelManages\" needs a \"printerProfile\"");
  EXPECT_EQ(run_error(session, "file.print", R"({"colorHandling":"mine","dryRun":true})"),
            "invalid parameters for `file.print`: unknown colorHandling `mine` "
            "(printerManages|corvanthelManages|noColorManagement)");
  // A refused print leaves no settings behind, so Print One Copy cannot pick them up later.
  EXPECT_FALSE(session.last_print);
}

TEST(PrintJobTest, FittedLetterPageReadByPeers) {
  const TempDir dir("print_peers");
  Session session;
  Document photo =
      Document::with_background("Photo", 3000, 2000, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1});
  photo.resolution_dpi = 300;
  session.add_document(photo, std::nullopt);
  const std::string pdf = dir / "page.pdf";
  const json::Value r =
      run(session, "file.print",
          R"({"scaleToFit":true,"copies":3,"dryRun":true,"output":")" + pdf + R"(","send":true})");
  // 3000 × 2000 pixels at 300 ppi are 720 × 480 points; fitted with 18 point margins they become
  // 576 × 384 at x = 18 and y = (792 − 384) / 2 = 204.
  EXPECT_EQ(*r.find("imageRect"), parse("[18.0, 204.0, 576.0, 384.0]"));
  // The reply gives the scale in percent, whereas PrintLayout holds the factor 0.8.
  EXPECT_EQ(*r.find("scale"), json::Value(80.0));
  // No printer was named, so there is no -d and -n comes right after `lp`. The dry run writes the
  // PDF to "output" but starts nothing, even with "send" set.
  const json::Array& command = r.find("command")->as_array();
  ASSERT_GE(command.size(), 4u);
  EXPECT_EQ(command[0], json::Value("lp"));
  EXPECT_EQ(command[1], json::Value("-n"));
  EXPECT_EQ(command[2], json::Value("3"));
  EXPECT_EQ(command[3], json::Value("-t"));
  if (have_program("qpdf")) {
    EXPECT_EQ(std::system(("qpdf --check " + pdf + " >/dev/null 2>&1").c_str()), 0);
  }
  if (have_program("pdfinfo")) {
    const std::string info = print_shell("pdfinfo " + pdf);
    EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  }
  if (have_program("pdfimages")) {
    const std::string list = print_shell("pdfimages -list " + pdf);
    // Matches the column spacing of pdfimages: the image must be embedded with all its pixels, as
    // 8-bit RGB, not resampled to the size on the page.
    EXPECT_NE(list.find("image    3000  2000  rgb     3   8  image  no"), std::string::npos)
        << list;
    EXPECT_NE(list.find(" 375   375"), std::string::npos) << list;  // 3000 px over 8 inches
  }
  if (have_program("mutool")) {
    // At 72 dpi the page is 612 × 792 pixels: the image's colour fills its rectangle, white
    // outside.
    const std::string png = dir / "page.png";
    ASSERT_EQ(
        std::system(("mutool draw -q -r 72 -o " + png + " " + pdf + " >/dev/null 2>&1").c_str()),
        0);
    // The temporary strings live to the end of this full expression, so the span is valid while
    // decode runs. Pointer and size come from two reads of the same file.
    auto image = corvanthel_codecs::decode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(print_file_text(png).data()),
        print_file_text(png).size()));
    ASSERT_TRUE(image);
    const auto rgba = image->to_rgba8();
    // Four bytes per pixel, rows from the top; alpha is left out of the comparison.
    const auto at = [&](std::size_t x, std::size_t y) {
      const std::size_t i = (y * image->width + x) * 4;
      return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
    };
    // The image spans x 18..594 and, from the top, y 792 − 588 = 204 .. 588.
    EXPECT_EQ(at(10, 300), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(at(300, 100), (std::array<int, 3>{255, 255, 255}));
    const auto inside = at(300, 400);
    // The background 0.2, 0.4, 0.6 times 255 is 51, 102, 153. The tolerance of 2 allows for
    // rounding in the renderer.
    EXPECT_NEAR(inside[0], 51, 2);
    EXPECT_NEAR(inside[1], 102, 2);
    EXPECT_NEAR(inside[2], 153, 2);
  }
}

TEST(PrintOneCopyTest, MergesTheLastSettingsWithOneCopy) {
  const TempDir dir("print_one");
  const SpoolerRig rig(dir);
  Session session;
  session.add_document(small_document(4, 4), std::nullopt);
  // With no earlier print there is nothing to merge, and the command prints one copy with the
  // defaults.
  const json::Value first = run(session, "file.printOneCopy", "{}");
  EXPECT_EQ(*first.find("copies"), json::Value(std::uint64_t(1)));
  (void)run(session, "file.print", R"({"copies":5,"paper":"a4"})");
  // The call's own parameters win over the stored ones, so letter replaces a4, and the copies are
  // forced from 5 to 1. The merged settings are stored again for the next call.
  const json::Value again = run(session, "file.printOneCopy", R"({"paper":"letter"})");
  EXPECT_EQ(*again.find("paper"), parse("[612.0, 792.0]"));
  EXPECT_EQ(session.last_print, parse(R"({"copies":1,"paper":"letter"})"));
  // This sets the settings to a JSON null, which is not the same as having none. The call's a4 is
  // then not merged in: the page comes out as letter and just the copies are stored.
  session.last_print = json::Value();
  const json::Value from_null = run(session, "file.printOneCopy", R"({"paper":"a4"})");
  EXPECT_EQ(*from_null.find("paper"), parse("[612.0, 792.0]"));
  EXPECT_EQ(session.last_print, parse(R"({"copies":1})"));
}

TEST(PrintJobTest, HugeDocumentsAreRefusedBeforeFlattening) {
  // The document has 100000 × 100000 = 10^10 pixels, beyond a limit of 8e9 even at one byte each.
  // The refusal must come from the estimate, before the pixels are allocated.
  const memory::ScopedLimit limit(8e9);
  Session session;
  session.add_document(Document("Huge", 100000, 100000, ColorMode::Rgb, SampleType::U8),
                       std::nullopt);
  const std::string message = run_error(session, "file.print", R"({"dryRun":true})");
  EXPECT_TRUE(message.starts_with("not enough memory: printing of 100000 × 100000 pixels"))
      << message;
}

// A linked smart-object layer pointing at `path`.
corvanthel_doc::Layer linked_layer(std::string name, std::string path) {
  // The layer stores just the path; the file does not have to exist, which the package test uses
  // for its missing link.
  corvanthel_doc::LayerContent::Smart smart;
  smart.source.kind = corvanthel_doc::SmartSource::Linked{std::move(path)};
  return corvanthel_doc::Layer(std::move(name), corvanthel_doc::LayerContent(std::move(smart)));
}

// Follows the links of one document through packaging: files of the same name must not overwrite
// each other, a file linked twice is copied once, and a missing file is reported without stopping
// the command.
TEST(PackageTest, LinksFolderNamesAndTheRelinkedCopy) {
  const TempDir dir("package");
  // A tiny PNG in three folders under one name, and a link to a file that does not exist.
  Document tex = small_document(2, 2);
  for (const char* folder : {"a", "b", "c"}) {
    std::filesystem::create_directories(dir.path() / folder);
    ASSERT_TRUE(file_cmds::save_doc(tex, dir / (std::string(folder) + "/tex.png")));
  }
  Document doc = small_document(8, 8);
  doc.name = "Untitled-1";
  doc.layers.push_back(linked_layer("one", dir / "a/tex.png"));
  doc.layers.push_back(linked_layer("two", dir / "b/tex.png"));
  doc.layers.push_back(linked_layer("again", dir / "a/tex.png"));
  doc.layers.push_back(linked_layer("gone", dir / "missing.png"));
  doc.layers.push_back(linked_layer("three", dir / "c/tex.png"));
  Session session;
  session.add_document(doc, std::nullopt);
  // An empty "dir" counts as missing.
  EXPECT_EQ(run_error(session, "file.package", R"({"dir":""})"),
            "invalid parameters for `file.package`: missing \"dir\" (where to create the package "
            "folder)");
  // Format names are matched by exact case, so "PSD" is refused although psd is valid.
  EXPECT_EQ(run_error(session, "file.package", R"({"dir":"x","format":"PSD"})"),
            "invalid parameters for `file.package`: unknown package format `PSD` (zorvik|psd|psb)");
  const std::string out_dir = dir / "out";
  const json::Value r = run(session, "file.package", R"({"dir":")" + out_dir + R"("})");
  const std::string folder = out_dir + "/Untitled-1";
  EXPECT_EQ(*r.find("folder"), json::Value(folder));
  EXPECT_EQ(*r.find("document"), json::Value(folder + "/Untitled-1.zorvik"));
  // Later files of the same name get a number in front: tex.png, 1-tex.png, 2-tex.png. Five links
  // give three copies, since "again" shares the file of "one" and "gone" has nothing to copy.
  EXPECT_EQ(*r.find("links"), parse(R"([")" + folder + R"(/Links/tex.png",")" + folder +
                                    R"(/Links/1-tex.png",")" + folder + R"(/Links/2-tex.png"])"));
  EXPECT_EQ(*r.find("missing"), parse(R"([")" + (dir / "missing.png") + R"("])"));
  // The open document keeps its links; the packaged copy reopens linked to Links/.
  const auto& open_layers = session.active_doc()->doc->layers;
  // Relinking must work on a copy of the document; otherwise the user's open layers would point
  // into the package.
  EXPECT_EQ(
      std::get<corvanthel_doc::SmartSource::Linked>(
          std::get<corvanthel_doc::LayerContent::Smart>(open_layers[2].content.kind).source.kind)
          .path,
      dir / "a/tex.png");
  // Reads the packaged document back from disk, so the new links are checked as saved and not as
  // held in memory.
  const auto bytes = file_cmds::read_file(folder + "/Untitled-1.zorvik");
  ASSERT_TRUE(bytes);
  const auto reopened = file_cmds::import("Untitled-1.zorvik", *bytes);
  ASSERT_TRUE(reopened) << error_text(reopened);
  std::vector<std::string> linked;
  for (const auto& entry : reopened->walk())
    if (const auto* smart =
            std::get_if<corvanthel_doc::LayerContent::Smart>(&entry.layer->content.kind))
      if (const auto* l = std::get_if<corvanthel_doc::SmartSource::Linked>(&smart->source.kind))
        linked.push_back(l->path);
  // The order is that of the layers. "again" points at the same copy as "one", and the missing
  // link keeps its old path.
  EXPECT_EQ(linked,
            (std::vector<std::string>{folder + "/Links/tex.png", folder + "/Links/1-tex.png",
                                      folder + "/Links/tex.png", dir / "missing.png",
                                      folder + "/Links/2-tex.png"}));
  // "psb" saves with that extension.
  const json::Value psb =
      run(session, "file.package", R"({"dir":")" + out_dir + R"(","format":"psb"})");
  // The second run goes into the folder that the first one made, so an existing package folder is
  // no error.
  EXPECT_EQ(*psb.find("document"), json::Value(folder + "/Untitled-1.psb"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/Untitled-1.psb"));
}

// Corner knots have their handles on the knot itself, so the segments between them are written as
// straight lines unless a test moves a handle.
corvanthel_vector::Subpath subpath(bool closed, std::vector<corvanthel_geom::Point> points) {
  corvanthel_vector::Subpath sp;
  sp.closed = closed;
  for (const auto& p : points) sp.knots.push_back(corvanthel_vector::Knot::corner(p));
  return sp;
}

TEST(PathsToVectorArtTest, LinesOfTheTextAndSelection) {
  Document doc = sized(300, 200, 72);
  doc.name = "Logo (final)";
  corvanthel_vector::Path triangle;
  triangle.subpaths.push_back(subpath(true, {{0, 0}, {100, 0}, {0, 100}}));
  doc.work_path = triangle;
  const auto [text, count] = paths_to_vector_text(doc, "all");
  EXPECT_EQ(count, 1u);
  // The file measures y upwards from the bottom, so pixel (0, 0) of the 200 point high page
  // becomes 0, 200 and (0, 100) becomes 0, 100. The closed triangle ends with a line back to its
  // start and the operator n. Parentheses in the title become underscores, because they delimit
  // the string.
  EXPECT_EQ(text,
            "%!PS-Tavel-2.0 EPSF-1.2\n%%Creator: Ondrel\n%%Title: (Logo _final_)\n"
            "%%BoundingBox: 0 0 300 200\n%%HiResBoundingBox: 0 0 300.0000 200.0000\n"
            "%VA3_Cropmarks: 0 0 300.0000 200.0000\n%%DocumentProcessColors: Black\n"
            "%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
            "%%Note: Work Path\n0.0000 200.0000 m\n100.0000 200.0000 L\n0.0000 100.0000 L\n"
            "0.0000 200.0000 L\nn\n%%PageTrailer\n%%Trailer\n%%EOF\n");
  // At 144 ppi a pixel is half a point: the page is 150 × 100 points, and pixel (100, 0) lands at
  // 50, 100.
  doc.resolution_dpi = 144;
  const std::string half = paths_to_vector_text(doc, "all").first;
  EXPECT_NE(half.find("%%BoundingBox: 0 0 150 100\n"), std::string::npos);
  EXPECT_NE(half.find("\n50.0000 100.0000 L\n"), std::string::npos);
  // A page of 100.2 × 50.7 points: the box rounded up.
  Document odd = sized(1002, 507, 720);
  // "work" selects the work path. The integer box has to enclose the page, hence 100.2 and 50.7 go
  // up to 101 and 51; the high resolution box keeps the fractions.
  odd.work_path = triangle;
  const std::string box = paths_to_vector_text(odd, "work").first;
  EXPECT_NE(box.find("%%BoundingBox: 0 0 101 51\n%%HiResBoundingBox: 0 0 100.2000 50.7000\n"),
            std::string::npos);

  // Open and closed two-knot subpaths, a curve, a compound path, an empty subpath.
  Document shapes = sized(100, 100, 72);
  corvanthel_vector::Path open_line;
  open_line.subpaths.push_back(subpath(false, {{0, 0}, {10, 0}}));
  corvanthel_vector::Path curve;
  auto bent = subpath(true, {{0, 0}, {10, 0}});
  // Moving one handle is enough to turn the first segment into a curve. The closing segment has
  // both handles on its knots and stays a line.
  bent.knots[0].out_ctrl = {5, 5};
  curve.subpaths.push_back(bent);
  corvanthel_vector::Path compound;
  compound.subpaths.push_back(subpath(false, {{1, 1}}));
  compound.subpaths.push_back(subpath(false, {{2, 2}, {3, 3}}));
  corvanthel_vector::Path with_empty;
  with_empty.subpaths.push_back(subpath(false, {{1, 1}}));
  with_empty.subpaths.push_back(corvanthel_vector::Subpath{});
  // Two paths share the name "Outline", so a selection by name has to return both, not just the
  // first.
  shapes.paths = {{"Outline", open_line, {}},
                  {"Outline", curve, {}},
                  {"C", compound, {}},
                  {"E", with_empty, {}},
                  {"Empty", corvanthel_vector::Path{}, {}}};
  const auto [outline, two] = paths_to_vector_text(shapes, "Outline");
  EXPECT_EQ(two, 2u);
  // An open subpath ends in N without a line back to the start; a closed one ends in n.
  EXPECT_NE(outline.find("%%Note: Outline\n0.0000 100.0000 m\n10.0000 100.0000 L\nN\n"),
            std::string::npos);
  EXPECT_NE(
      outline.find(
          "%%Note: Outline\n0.0000 100.0000 m\n5.0000 95.0000 10.0000 100.0000 10.0000 100.0000 C\n"
          "0.0000 100.0000 L\nn\n"),
      std::string::npos);
  // Several subpaths of one path are wrapped in *u and *U so that they stay one compound shape. A
  // subpath of a single knot is still written, as a lone move.
  EXPECT_NE(paths_to_vector_text(shapes, "C")
                .first.find("*u\n1.0000 99.0000 m\nN\n2.0000 98.0000 m\n3.0000 97.0000 L\nN\n*U\n"),
            std::string::npos);
  // The empty subpath is dropped before the grouping is decided, which leaves one subpath and no
  // *u.
  EXPECT_EQ(paths_to_vector_text(shapes, "E").first.find("*u"), std::string::npos);
  EXPECT_EQ(paths_to_vector_text(shapes, "Empty").second, 0u);
  // Four of the five paths count. "Empty" has nothing to draw and is left out, while "E" counts
  // for its one usable subpath.
  EXPECT_EQ(paths_to_vector_text(shapes, "all").second, 4u);

  Session session;
  session.add_document(shapes, std::nullopt);
  // A selection that matches nothing is an error, not an empty file.
  EXPECT_EQ(run_error(session, "file.export.pathsToVectorArt", R"({"paths":"work"})"),
            "invalid parameters for `file.export.pathsToVectorArt`: no paths match `work`");
  // With an empty "path" no file is written and the text comes back in the reply as "eps".
  const json::Value returned =
      run(session, "file.export.pathsToVectorArt", R"({"paths":"Outline","path":""})");
  EXPECT_EQ(*returned.find("paths"), json::Value(std::uint64_t(2)));
  EXPECT_TRUE(returned.find("eps")->as_string().starts_with("%!PS-Tavel-2.0 EPSF-1.2\n"));
  Session empty;
  empty.add_document(sized(10, 10, 72), std::nullopt);
  EXPECT_EQ(has_paths(empty), "the document has no paths");
  EXPECT_EQ(has_paths(Session{}), "no document open");
}

TEST(PathsToVectorArtTest, GhostscriptReadsTheBoundingBox) {
  if (!have_program("gs")) GTEST_SKIP() << "ghostscript is not installed";
  const TempDir dir("vector_art");
  Document doc = sized(300, 200, 72);
  corvanthel_vector::Path triangle;
  triangle.subpaths.push_back(subpath(true, {{0, 0}, {100, 0}, {0, 100}}));
  doc.work_path = triangle;
  Session session;
  session.add_document(doc, std::nullopt);
  const std::string eps = dir / "paths.eps";
  const json::Value r =
      run(session, "file.export.pathsToVectorArt", R"({"path":")" + eps + R"("})");
  EXPECT_EQ(*r.find("path"), json::Value(eps));
  // The first line is 24 bytes including its newline.
  EXPECT_EQ(print_file_text(eps).substr(0, 24), "%!PS-Tavel-2.0 EPSF-1.2\n");
  // The file holds outlines only, with the short path operators: ghostscript gets them defined
  // as fills and strokes, and its bounding box of what it draws is the triangle's, in points with
  // y upwards: x 0..100 and y 100..200.
  const std::string prolog =
      "/m {moveto} def /L {lineto} def /C {curveto} def /n {closepath fill} def "
      "/N {stroke} def /*u {} def /*U {} def";
  // The bbox device prints its result to standard error, hence 2>&1. It reports at the end of a
  // page, and the exported text has no showpage, so one is run after the file. The single quotes
  // keep the shell from reading the prolog's special characters.
  const std::string out = print_shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox -c '" +
                                      prolog + "' -f " + eps + " -c showpage 2>&1");
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  const std::size_t at = out.find("%%HiResBoundingBox: ");
  ASSERT_NE(at, std::string::npos) << out;
  // The 20 skips the length of "%%HiResBoundingBox: ". If a number cannot be read, the extraction
  // stops and the comparisons below fail.
  std::istringstream box(out.substr(at + 20));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  box >> x0 >> y0 >> x1 >> y1;
  EXPECT_NEAR(x0, 0.0, 0.05);
  EXPECT_NEAR(y0, 100.0, 0.05);
  EXPECT_NEAR(x1, 100.0, 0.05);
  EXPECT_NEAR(y1, 200.0, 0.05);
}

TEST(PrintRecordsTest, FourRecordsInRegistryOrder) {
  const struct {
    std::string_view id, label;
    std::vector<std::string_view> menu;
    std::optional<std::string_view> shortcut;
  } kRecords[] = {
      {"file.print", "Print\u2026", {"File"}, "Cmd+P"},
      {"file.printOneCopy", "Print One Copy", {"File"}, "Cmd+Alt+Shift+P"},
      {"file.package", "Package\u2026", {"File"}, std::nullopt},
      {"file.export.pathsToVectorArt",
       "Paths to Vector Art\u2026",
       {"File", "Export"},
       std::nullopt},
  };
  const std::vector<CommandSpec> records = specs();
  // Fatal, because the loop indexes kRecords by the length of the registry.
  ASSERT_EQ(records.size(), std::size(kRecords));
  Session none;
  Session with_doc;
  with_doc.add_document(sized(4, 4, 72), std::nullopt);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CommandSpec& spec = records[i];
    EXPECT_EQ(spec.id, kRecords[i].id);
    EXPECT_EQ(spec.label, kRecords[i].label);
    // Both sides are turned into vectors of string_view so that they compare by text, whatever
    // container the record uses.
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), kRecords[i].menu);
    EXPECT_EQ(spec.shortcut, kRecords[i].shortcut);
    EXPECT_TRUE(spec.mutating) << spec.id;
    EXPECT_EQ(spec.enabled(none), "no document open") << spec.id;
    // The document has no paths, so the fourth record, index 3, stays disabled with a reason while
    // the other three are enabled by having a document open.
    EXPECT_EQ(spec.enabled(with_doc),
              i == 3 ? std::optional<std::string>("the document has no paths") : std::nullopt);
  }
}

TEST(PrintJobTest, ColourSpacesAndProfilesOfThePage) {
  const TempDir dir("print_colour");
  Session session;
  session.add_document(small_document(4, 4), std::nullopt);
  // Prints to a file without "send", so no spooler is needed, and returns the PDF's bytes. The
  // calls reuse one file name, so each must read its result before the next print replaces it.
  const auto page_of = [&](const std::string& params) {
    const std::string pdf = dir / "p.pdf";
    (void)run(session, "file.print", R"({"output":")" + pdf + R"(",)" + params + "}");
    return print_file_text(pdf);
  };
  // A CMYK printer profile: flattened through the layer command, CMYK samples and the profile.
  const std::string cmyk =
      page_of(R"("colorHandling":"corvanthelManages","printerProfile":"coated-cmyk")");
  EXPECT_NE(cmyk.find("/ColorSpace [/ICCBased 7 0 R]"), std::string::npos);
  // The printer profile decides the samples: four channels of CMYK from an RGB document.
  EXPECT_NE(cmyk.find("<< /N 4 /Alternate /DeviceCMYK"), std::string::npos);
  const json::Value color = *session.last_print->find("colorHandling");
  EXPECT_EQ(color, json::Value("corvanthelManages"));
  // The user's document is untouched.
  EXPECT_EQ(session.active_doc()->doc->mode, ColorMode::Rgb);
  // No colour management writes no profile even when the document has one; the printer's
  // handling embeds the document's own.
  Document tagged = small_document(4, 4);
  // Filler bytes again; the test looks at whether a profile is embedded, not at what it says.
  tagged.icc_profile =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(200, 1));
  session.add_document(tagged, std::nullopt);
  EXPECT_EQ(page_of(R"("colorHandling":"noColorManagement")").find("ICCBased"), std::string::npos);
  // A "colorHandling" that is not text counts as the default, in which the printer manages colour,
  // so the document's own profile is embedded. An unknown text value is refused instead.
  const std::string own = page_of(R"("colorHandling":7)");
  EXPECT_NE(own.find("<< /N 3 /Alternate /DeviceRGB"), std::string::npos);
  // A Lab document prints as RGB.
  Document lab("Lab", 4, 4, ColorMode::Lab, SampleType::U8);
  session.add_document(lab, std::nullopt);
  // Lab samples are converted even without colour management, and the image is then marked as
  // plain device RGB.
  const std::string rgb = page_of(R"("colorHandling":"noColorManagement")");
  EXPECT_NE(rgb.find("/ColorSpace /DeviceRGB"), std::string::npos);
}

}  // namespace
}  // namespace print_cmds_test
}  // namespace corvanthel_engine::print_cmds
