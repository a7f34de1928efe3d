// PDF import: how the parameters are read and refused, and the answer of a build without a PDF
// reader, which is the import front door's answer to a PDF file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "file/file_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "fixture.hpp"
#include "file/pdf_import.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using file_cmds::pdf_import::ImportParams;
using file_cmds::pdf_import::ModeId;
using file_cmds::pdf_import::read_params;
using testing::parse;
using testing::run_error;
using testing::small_document;
using testing::TempDir;

// A small one-page PDF as a PDF writer lays it out.
const std::string kPdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >> endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

class PdfImport : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(pdf, std::ios::binary) << kPdf; }
  std::string with_path(std::string_view rest) const {
    std::string out = R"({"path":)" + json::write_compact(json::Value(pdf));
    if (!rest.empty()) out += "," + std::string(rest);
    return out + "}";
  }
  TempDir dir{"pdf_import"};
  std::string pdf = dir / "brochure.pdf";
};

ImportParams defaults(std::vector<std::uint64_t> pages) {
  ImportParams p;
  p.pages = std::move(pages);
  return p;
}

TEST(PdfImportParams, DefaultsAndAcceptedValues) {
  struct Case {
    std::string params;
    ImportParams expected;
  };
  std::vector<Case> cases = {{"{}", defaults({1})}};
  for (const auto& [page, expected] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"0", 1},
                                                          {"-3", 1},
                                                          {"\"two\"", 1},
                                                          {"null", 1},
                                                          {"2.5", 3},
                                                          {"-2.5", 1},
                                                          {"3.49", 3},
                                                          {"7", 7},
                                                          {"250000", 100000},
                                                          {"1e300", 100000},
                                                          {"99999.5", 100000}}) {
    cases.push_back({R"({"page":)" + page + "}", defaults({expected})});
  }
  // "pages" replaces "page"; each number is cut to 100000.
  cases.push_back({R"({"page":4,"pages":[3,1,3,250000]})", defaults({3, 1, 3, 100000})});
  std::string many = R"({"pages":[)";
  for (int i = 0; i < 500; ++i) many += i == 0 ? "1" : ",1";
  cases.push_back({many + "]}", defaults(std::vector<std::uint64_t>(500, 1))});

  const auto with = [](auto change) {
    ImportParams p = defaults({1});
    change(p);
    return p;
  };
  cases.push_back({R"({"resolution":0})", with([](ImportParams& p) { p.options.resolution = 1; })});
  cases.push_back(
      {R"({"resolution":10000})", with([](ImportParams& p) { p.options.resolution = 2400; })});
  cases.push_back(
      {R"({"resolution":72.5})", with([](ImportParams& p) { p.options.resolution = 72.5f; })});
  cases.push_back(
      {R"({"resolution":-4})", with([](ImportParams& p) { p.options.resolution = 1; })});
  cases.push_back({R"({"resolution":"150"})", defaults({1})});
  cases.push_back({R"({"resolution":null})", defaults({1})});
  cases.push_back({R"({"as":"layers"})", with([](ImportParams& p) { p.options.pixels = false; })});
  cases.push_back({R"({"as":true})", defaults({1})});
  cases.push_back({R"({"cropTo":"trimBox"})",
                   with([](ImportParams& p) { p.options.crop = pdf::CropTo::TrimBox; })});
  cases.push_back({R"({"cropTo":"boundingBox"})",
                   with([](ImportParams& p) { p.options.crop = pdf::CropTo::BoundingBox; })});
  cases.push_back({R"({"cropTo":5})", defaults({1})});
  cases.push_back({R"({"mode":"lab"})", with([](ImportParams& p) {
                     p.mode = ModeId{"lab", ColorMode::Lab};
                   })});
  cases.push_back({R"({"mode":"grayscale"})", with([](ImportParams& p) {
                     p.mode = ModeId{"grayscale", ColorMode::Grayscale};
                   })});
  cases.push_back({R"({"mode":["rgb"]})", defaults({1})});
  cases.push_back({R"({"depth":16})", with([](ImportParams& p) { p.depth = SampleType::U16; })});
  cases.push_back({R"({"depth":8})", with([](ImportParams& p) { p.depth = SampleType::U8; })});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.substr(0, 60));
    const auto got = read_params(parse(c.params));
    ASSERT_TRUE(got.has_value()) << to_string(got.error());
    EXPECT_EQ(*got, c.expected);
  }
  EXPECT_EQ(pdf::id(pdf::CropTo::ArtBox), "artBox");
  EXPECT_EQ(pdf::crop_to_from_id("mediaBox"), pdf::CropTo::MediaBox);
  EXPECT_EQ(pdf::crop_to_from_id("MediaBox"), std::nullopt);
}

TEST_F(PdfImport, RefusedParametersNameTheCommand) {
  std::string many = R"("pages":[)";
  for (int i = 0; i < 501; ++i) many += i == 0 ? "2" : ",2";
  many += "]";
  const std::string prefix = "invalid parameters for `file.importPdf`: ";
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {R"("pages":[])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1,0])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1,-2])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1.0])", R"("pages": expected page numbers from 1)"},
      {R"("pages":["2"])", R"("pages": expected page numbers from 1)"},
      {R"("pages":3)", R"("pages": expected an array of page numbers)"},
      {R"("pages":null,"page":2)", R"("pages": expected an array of page numbers)"},
      {many, "501 pages at once; open at most 500"},
      {many.substr(0, many.size() - 1) + ",0]", R"("pages": expected page numbers from 1)"},
      {R"("as":"Layers")", R"("as": expected "pixels" or "layers", got "Layers")"},
      {R"("as":"a\"b\\c\n")", R"("as": expected "pixels" or "layers", got "a\"b\\c\n")"},
      {R"("cropTo":"CropBox")",
       R"("cropTo": expected one of boundingBox, mediaBox, cropBox, bleedBox, trimBox, artBox, got "CropBox")"},
      {R"("mode":"RGB")", R"("mode": expected rgb, grayscale, cmyk or lab, got "RGB")"},
      {R"("mode":"")", R"("mode": expected rgb, grayscale, cmyk or lab, got "")"},
      {R"("depth":32)", R"("depth": expected 8 or 16, got 32)"},
      {R"("depth":8.0)", R"("depth": expected 8 or 16, got 8.0)"},
      {R"("depth":"8")", R"("depth": expected 8 or 16, got "8")"},
      {R"("depth":null)", R"("depth": expected 8 or 16, got null)"},
      // The first refusal in reading order wins.
      {R"("depth":1,"mode":"x","cropTo":"y","as":"z","pages":[0])",
       R"("pages": expected page numbers from 1)"},
      {R"("depth":1,"mode":"x","cropTo":"y","as":"z")",
       R"("as": expected "pixels" or "layers", got "z")"},
      {R"("depth":1,"mode":"x","cropTo":"y")",
       R"("cropTo": expected one of boundingBox, mediaBox, cropBox, bleedBox, trimBox, artBox, got "y")"},
      {R"("depth":1,"mode":"x")", R"("mode": expected rgb, grayscale, cmyk or lab, got "x")"},
  };
  Session s;
  s.add_document(small_document(), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.substr(0, 60));
    EXPECT_EQ(run_error(s, "file.importPdf", with_path(c.params)), prefix + c.error);
  }
  EXPECT_EQ(run_error(s, "file.importPdf", "{}"), prefix + R"(missing "path")");
  EXPECT_EQ(run_error(s, "file.importPdf", R"({"path":""})"), prefix + R"(missing "path")");
  EXPECT_EQ(s.documents.size(), 1u);

  // The file is read before the parameters are checked.
  const std::string missing = dir / "none.pdf";
  const std::string error =
      run_error(s, "file.importPdf",
                R"({"pages":[],"path":)" + json::write_compact(json::Value(missing)) + "}");
  EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
}

TEST_F(PdfImport, PagesAnswerAsTheImportFrontDoorAnswersAPdf) {
  // The front door's own answer for the same file is the oracle.
  const std::vector<std::uint8_t> bytes(kPdf.begin(), kPdf.end());
  const auto front_door = corvanthel_io::import_with("brochure.pdf", bytes, {});
  ASSERT_FALSE(front_door.has_value());
  const std::string expected = pdf + ": " + corvanthel_io::to_string(front_door.error());
  EXPECT_EQ(expected, pdf + ": unsupported: PDF files cannot be opened in this build");

  Session s;  // enabled without a document
  for (const char* params :
       {"", R"("page":3,"resolution":72,"as":"layers","cropTo":"mediaBox")",
        R"("pages":[1,2,3],"mode":"cmyk","depth":16)", R"("page":"two","as":false)"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(run_error(s, "file.importPdf", with_path(params)), expected);
    EXPECT_TRUE(s.documents.empty());
  }
  EXPECT_EQ(file_cmds::pdf_pages(bytes), 0u);
}

}  // namespace
}  // namespace corvanthel_engine
