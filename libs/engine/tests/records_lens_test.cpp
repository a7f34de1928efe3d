// Lens calibrations as JSON, the lens database file and the process-wide database's loading, and
// Lens Correction finding a photo's lens in it (after the loading tests, which need it empty).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_base/read_all.hpp"
#include "corvanthel_engine/commands.hpp"
#include "distort/lens_cmds.hpp"
#include "file/file_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"
#include "records_test_util.hpp"

namespace records_lens_test {
namespace {

using namespace records_test;
namespace lensdb = corvanthel_algo::lensdb;
using lensdb::Calibration;
using lensdb::DistortionModel;
using lensdb::LensDatabase;

// One row of an error table. `Calibration` rows use `error_of` and database rows use
// `database_error`; both have the signature of `read`.
struct LensErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  // The exact message, or `<read>` in a database row whose text must be accepted.
  const char* message;
};

TEST(RecordsCalibration, FormsAndRoundTrip) {
  // The three empty members are the distortion, the TCA and the vignetting. The object text below
  // omits them and the array text has to hold null in their places.
  const Calibration bare{"Lens 50mm", std::nullopt, std::nullopt, std::nullopt, 1.5, 1.5, 1.6};
  EXPECT_EQ(*records::read<Calibration>(J(R"({"lens": "Lens 50mm", "calibrationCropFactor": 1.5,
      "calibrationAspectRatio": 1.5, "imageCropFactor": 1.6, "note": [1, 2]})")),
            bare);
  EXPECT_EQ(*records::read<Calibration>(J(R"(["Lens 50mm", null, null, null, 1.5, 1.5, 1.6])")),
            bare);

  // The distortion pairs a model with three coefficients, the TCA has two rows of three, and the
  // vignetting has three numbers. All are set here so that the round trip touches each optional
  // part.
  const Calibration full{
      "Zoom 24-70mm",
      std::pair{DistortionModel::PtLens, std::array<double, 3>{0.01, -0.02, 0.005}},
      std::array<std::array<double, 3>, 2>{{{0, 0.001, 1.0004}, {0, 0, 0.9998}}},
      std::array<double, 3>{-0.5, 0.2, -0.1},
      1,
      1.5,
      1.523};
  // The calibration crop factor is 1 in the record above but `1.0` here, since the number fields
  // are written as floats.
  const char* full_text = R"({"calibrationAspectRatio": 1.5, "calibrationCropFactor": 1.0,
      "distortion": ["ptLens", [0.01, -0.02, 0.005]], "imageCropFactor": 1.523, "lens": "Zoom 24-70mm",
      "tca": [[0.0, 0.001, 1.0004], [0.0, 0.0, 0.9998]], "vignetting": [-0.5, 0.2, -0.1]})";
  EXPECT_EQ(records::to_json(full), J(full_text));
  EXPECT_EQ(*records::read<Calibration>(J(full_text)), full);
  EXPECT_EQ(round_trip(full), full);
  EXPECT_EQ(round_trip(bare), bare);
  // Empty parts are written as null and not left out, so the written object has the same seven
  // keys whatever was measured.
  EXPECT_EQ(records::to_json(bare),
            J(R"({"calibrationAspectRatio": 1.5, "calibrationCropFactor": 1.5,
      "distortion": null, "imageCropFactor": 1.6, "lens": "Lens 50mm", "tca": null, "vignetting": null})"));

  // The model as a single-key object reads the same as its name.
  auto object_model = records::read<Calibration>(
      J(R"({"lens": "L", "distortion": [{"ptLens": null}, [0.01, -0.02, 0.005]],
      "calibrationCropFactor": 1, "calibrationAspectRatio": 1.5, "imageCropFactor": 1})"));
  // The distortion is compared through the pointer operator next, so a failed read has to end the
  // test here.
  ASSERT_TRUE(object_model);
  EXPECT_EQ(object_model->distortion, full.distortion);
  // The index is cast to the enum below, so this order has to follow the enumerators: `ptLens` at
  // index 2 is the model with the value 2.
  const char* models[] = {"poly3", "poly5", "ptLens"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records::read<DistortionModel>(json::Value(models[i])), DistortionModel(i));
    EXPECT_EQ(records::to_json(DistortionModel(i)), json::Value(models[i]));
  }
  // A NaN is unequal to itself, so comparing whole records could not show this case. The written
  // field is inspected alone, and it is null.
  Calibration odd = bare;
  odd.image_crop_factor = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(records::to_json(odd).find("imageCropFactor")->is_null());
}

TEST(RecordsCalibration, ErrorTexts) {
  // Only the three measured parts may be missing. With several fields absent the first one in the
  // record's order is named, hence `lens` for an object that holds just an aspect ratio. An array
  // needs all seven elements, nulls included. In the flat TCA row the outer list has one element,
  // but the error is about the inner row of 6, because that row is read first.
  const LensErrorCase cases[] = {
      {"model case", error_of<Calibration>,
       R"({"lens": "L", "distortion": ["PtLens", [0, 0, 0]], "calibrationCropFactor": 1, "calibrationAspectRatio": 1,
          "imageCropFactor": 1})",
       "unknown variant `PtLens`, expected one of `poly3`, `poly5`, `ptLens`"},
      {"one coefficient", error_of<Calibration>,
       R"({"lens": "L", "distortion": ["poly3", [0.01]], "calibrationCropFactor": 1, "calibrationAspectRatio": 1,
          "imageCropFactor": 1})",
       "invalid length 1, expected an array of length 3"},
      {"model alone", error_of<Calibration>,
       R"({"lens": "L", "distortion": "poly3", "calibrationCropFactor": 1, "calibrationAspectRatio": 1,
          "imageCropFactor": 1})",
       "invalid type: string \"poly3\", expected a tuple of size 2"},
      {"tca flat", error_of<Calibration>,
       R"({"lens": "L", "tca": [[1, 0, 0, 1, 0, 0]], "calibrationCropFactor": 1, "calibrationAspectRatio": 1,
          "imageCropFactor": 1})",
       "invalid length 6, expected fewer elements in array"},
      {"vignetting short", error_of<Calibration>,
       R"({"lens": "L", "vignetting": [1, 2], "calibrationCropFactor": 1, "calibrationAspectRatio": 1,
          "imageCropFactor": 1})",
       "invalid length 2, expected an array of length 3"},
      {"no image crop", error_of<Calibration>,
       R"({"lens": "L", "distortion": null, "calibrationCropFactor": 1, "calibrationAspectRatio": 1})",
       "missing field `imageCropFactor`"},
      {"no lens first", error_of<Calibration>, R"({"calibrationAspectRatio": 1})",
       "missing field `lens`"},
      {"six elements", error_of<Calibration>, R"(["L", null, null, null, 1, 1.5])",
       "invalid length 6, expected struct Calibration with 7 elements"},
      {"eight elements", error_of<Calibration>, R"(["L", null, null, null, 1, 1.5, 1, 0])",
       "invalid length 8, expected fewer elements in array"},
      {"crop as text", error_of<Calibration>,
       R"({"lens": "L", "calibrationCropFactor": "1", "calibrationAspectRatio": 1, "imageCropFactor": 1})",
       "invalid type: string \"1\", expected f64"},
      {"text", error_of<Calibration>, R"("Lens")",
       "invalid type: string \"Lens\", expected struct Calibration"},
  };
  // The label is printed on a mismatch, as the texts of several rows differ in only one place.
  for (const LensErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

// The reader's outcome for a database text: "<read>" or the message with its position.
std::string database_error(std::string_view text) {
  // A position appears only where the error carries one. Syntax errors and repeated keys name a
  // line and column, while wrong types and lengths in the refusals below come without.
  auto db = records::read_lens_database(text);
  return db ? std::string("<read>") : json::to_string(db.error());
}

TEST(RecordsLensDatabase, ReadsEveryField) {
  // Object and array records are mixed, and undeclared keys sit at two levels: `colour` in a
  // camera and a nested `comment` at the top. The row widths are fixed at 5 numbers for
  // distortion, 7 for TCA and 6 for vignetting.
  const char* text = R"({
    "generatedFrom": "hand-written",
    "cameras": [
      {"maker": "Maker", "model": "Body One", "mount": "M1", "cropFactor": 1.5, "exifMaker": "MAKER CORP",
       "aliases": ["B1"], "colour": "black"},
      ["Maker", "Body Two", "M2"],
      {"model": "Body Three", "exifMaker": null}
    ],
    "lenses": [
      {"maker": "Maker", "model": "Zoom 24-70mm", "mount": "M1", "cropFactor": 1, "aspectRatio": 1.5,
       "aliases": ["Z 24-70"], "distortion": [[24, 0, 0.01, 0, 0], [70.5, 2, 0.001, -0.002, 0.003]],
       "tca": [[24, 0, 0, 1.0004, 0, 0, 0.9998]], "vignetting": [[24, 2.8, 1000, -0.5, 0.2, -0.1]]},
      ["Other", "Prime 50mm", "M2", 0, 0, "OTHER", [], [], [], []]
    ],
    "comment": {"nested": [1, {"deep": [true, null]}]}
  })";
  auto db = records::read_lens_database(text);
  ASSERT_TRUE(db) << json::to_string(db.error());
  EXPECT_EQ(db->generated_from, "hand-written");
  // The size has to hold before the elements are indexed, so this check ends the test on a
  // mismatch.
  ASSERT_EQ(db->cameras.size(), 3u);
  EXPECT_EQ(db->cameras[0], (lensdb::Camera{"Maker", "Body One", "M1", 1.5, "MAKER CORP", {"B1"}}));
  // This camera is an array of three elements; the crop factor, EXIF maker and aliases after them
  // take their defaults.
  EXPECT_EQ(db->cameras[1], (lensdb::Camera{"Maker", "Body Two", "M2", 0, std::nullopt, {}}));
  // Missing texts read as empty, and a null `exifMaker` counts as absent.
  EXPECT_EQ(db->cameras[2], (lensdb::Camera{"", "Body Three", "", 0, std::nullopt, {}}));
  ASSERT_EQ(db->lenses.size(), 2u);
  EXPECT_EQ(db->lenses[0], (lensdb::Lens{"Maker",
                                         "Zoom 24-70mm",
                                         "M1",
                                         1,
                                         1.5,
                                         std::nullopt,
                                         {"Z 24-70"},
                                         {{24, 0, 0.01, 0, 0}, {70.5, 2, 0.001, -0.002, 0.003}},
                                         {{24, 0, 0, 1.0004, 0, 0, 0.9998}},
                                         {{24, 2.8, 1000, -0.5, 0.2, -0.1}}}));
  // The lens array gives all ten members in order, with the EXIF maker sixth, after the two
  // numbers, and the four lists last.
  EXPECT_EQ(db->lenses[1],
            (lensdb::Lens{"Other", "Prime 50mm", "M2", 0, 0, "OTHER", {}, {}, {}, {}}));

  // No member of the database is required, unlike in a calibration, so an empty object or an empty
  // array is a valid, empty database.
  EXPECT_EQ(*records::read_lens_database("{}"), LensDatabase{});
  // White space around the document is allowed; the refusals below show that anything else after
  // it is an error.
  EXPECT_EQ(*records::read_lens_database(" [] \n"), LensDatabase{});
  // By position the cameras come second, after the text that says where the data came from.
  EXPECT_EQ(records::read_lens_database(R"(["from", [["A", "B"]]])")->cameras.size(), 1u);
}

TEST(RecordsLensDatabase, Refusals) {
  const LensErrorCase cases[] = {
      {"empty", database_error, "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", database_error, " \n ", "EOF while parsing a value at line 2 column 1"},
      {"trailing", database_error, "{} x", "trailing characters at line 1 column 4"},
      {"second document", database_error, "{}\n{}", "trailing characters at line 2 column 1"},
      {"not a record", database_error, "5",
       "invalid type: integer `5`, expected struct LensDatabase"},
      {"duplicate lenses", database_error, R"({"lenses": [], "lenses": []})",
       "duplicate field `lenses` at line 1 column 23"},
      {"duplicate by escape", database_error, R"({"lenses": [],
"l\u0065nses": []})",
       "duplicate field `lenses` at line 2 column 13"},
      {"duplicate maker", database_error,
       R"({"cameras": [{"maker": "A", "model": "B", "maker": "C"}]})",
       "duplicate field `maker` at line 1 column 49"},
      {"duplicate in a lens", database_error, R"([null, [], [{"tca": [], "tca": []}]])",
       "duplicate field `tca` at line 1 column 29"},
      {"distortion row short", database_error,
       R"({"lenses": [{"distortion": [[24, 0, 0.01, 0]]}]})",
       "invalid length 4, expected an array of length 5"},
      {"distortion row long", database_error,
       R"({"lenses": [{"distortion": [[24, 0, 0.01, 0, 0, 0]]}]})",
       "invalid length 6, expected fewer elements in array"},
      {"tca row short", database_error, R"({"lenses": [{"tca": [[24, 0, 0, 1, 0, 0]]}]})",
       "invalid length 6, expected an array of length 7"},
      {"vignetting row null", database_error,
       R"({"lenses": [{"vignetting": [[24, 2.8, null, 0, 0, 0]]}]})",
       "invalid type: null, expected f64"},
      {"camera as text", database_error, R"({"cameras": ["Body"]})",
       "invalid type: string \"Body\", expected struct Camera"},
      {"lens as number", database_error, R"({"lenses": [7]})",
       "invalid type: integer `7`, expected struct Lens"},
      {"lens array long", database_error,
       R"({"lenses": [["a", "b", "c", 0, 0, null, [], [], [], [], 1]]})",
       "invalid length 11, expected fewer elements in array"},
      {"top array long", database_error, R"(["", [], [], 1])",
       "invalid length 4, expected fewer elements in array"},
      {"exif maker number", database_error, R"({"cameras": [{"exifMaker": 3}]})",
       "invalid type: integer `3`, expected a string"},
      {"crop as text", database_error, R"({"cameras": [{"cropFactor": "1.5"}]})",
       "invalid type: string \"1.5\", expected f64"},
      {"syntax", database_error, "{\"cameras\": [}\n", "expected value at line 1 column 14"},
      // Keys a record does not declare are skipped whatever they hold, repeated or not.
      {"repeated unknown key", database_error,
       R"({"x": 1, "x": {"y": 1, "y": 2}, "cameras": [{"z": 0, "z": 1}]})", "<read>"},
  };
  for (const LensErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

// Copies the characters without a terminating zero, because the length comes from the view.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Returns nothing when the file cannot be opened, which is how a loader reports that there is no
// database.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return corvanthel_base::read_all(in);
}

// The process-wide database: one test, since its steps depend on each other's state.
TEST(LensDatabaseLoading, OnceOnFirstUseAndNeverRetried) {
  namespace lens = corvanthel_engine::lens_cmds;
  // A missing file: no database, and the loader is not run again, also once the file exists.
  const auto path =
      std::filesystem::temp_directory_path() / ("lens-db-" + std::to_string(::getpid()) + ".json");
  // Removes a file left by an earlier process with the same id, as the first load has to find
  // none.
  std::filesystem::remove(path);
  int calls = 0;
  // The path is captured by value and the counter by reference, so the test can see how often the
  // loader ran.
  lens::set_lens_database_loader([&calls, path] {
    ++calls;
    return read_file(path);
  });
  EXPECT_EQ(lens::lens_database(), nullptr);
  EXPECT_EQ(calls, 1);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next query.
  std::ofstream(path) << R"({"generatedFrom": "fixed"})";
  // The file is there now, but the failed first attempt is remembered and the loader is not asked
  // again.
  EXPECT_EQ(lens::lens_database(), nullptr);
  EXPECT_EQ(calls, 1);

  // Unparsable bytes: the same.
  calls = 0;
  // Installing a loader also clears the remembered failure: the counter was set to 0 and is 1
  // after the queries below. These bytes load but do not parse, because `lenses` is repeated.
  lens::set_lens_database_loader([&calls] {
    ++calls;
    return std::optional(bytes(R"({"lenses": [], "lenses": []})"));
  });
  EXPECT_EQ(lens::lens_database(), nullptr);
  EXPECT_EQ(lens::lens_database(), nullptr);
  EXPECT_EQ(calls, 1);

  // A loader installed later replaces the earlier one; the file loads on first use and stays.
  lens::set_lens_database_loader(
      [] { return std::optional(bytes(R"({"cameras": [["A", "B", "M"]]})")); });
  // Installing alone runs nothing. The loader set just before this one is replaced before any
  // query, so its camera list is never used.
  lens::set_lens_database_loader([&calls, path] {
    ++calls;
    return read_file(path);
  });
  auto loaded = lens::lens_database();
  // A null handle ends the test here, since the next line reads through it.
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->generated_from, "fixed");
  // The counter was not reset for this step: one call comes from the unparsable bytes and one from
  // the file.
  EXPECT_EQ(calls, 2);
  // A second query gives the same handle and not a fresh copy.
  EXPECT_EQ(lens::lens_database(), loaded);
  // The loaded database is held in memory, so the later checks work without the file.
  std::filesystem::remove(path);

  // Installing text: a failure keeps the current database and says why.
  EXPECT_EQ(lens::set_lens_database_json(bytes("{} x")),
            "lens profile database: trailing characters at line 1 column 4");
  // The text is valid JSON but has the wrong type, so the message has no position. The return
  // value is the error text, or nothing on success.
  EXPECT_EQ(lens::set_lens_database_json(bytes(R"({"cameras": [{"maker": 1}]})")),
            "lens profile database: invalid type: integer `1`, expected a string");
  // Neither refused text has replaced the database; the handle is still the one from the file.
  EXPECT_EQ(lens::lens_database(), loaded);
  // Text that parses replaces the database at once, without going through the loader.
  EXPECT_EQ(lens::set_lens_database_json(bytes(R"({"generatedFrom": "second"})")), std::nullopt);
  EXPECT_EQ(lens::lens_database()->generated_from, "second");
  // A holder of the old handle keeps its database.
  EXPECT_EQ(loaded->generated_from, "fixed");
}

// The database the build converts from the Lensfun data: a few cameras and lenses as the XML
// files of the data package list them.
TEST(GeneratedLensDatabase, HoldsKnownCamerasAndLenses) {
#ifndef CORVANTHEL_LENS_DATABASE
  // The macro holds the path of the generated file, so without it the rest of this test is left
  // out of the build and the test reports itself as skipped.
  GTEST_SKIP() << "no generated lens database: the package liblensfun-data-v1 is not installed "
                  "(scripts/setup)";
#else
  auto text = read_file(CORVANTHEL_LENS_DATABASE);
  ASSERT_TRUE(text) << CORVANTHEL_LENS_DATABASE;
  // The view points into `text` and copies nothing, so the bytes have to stay alive while the
  // reader runs.
  auto db = records::read_lens_database(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  ASSERT_TRUE(db) << json::to_string(db.error());
  // Only the start is compared, because the text goes on after the package name with a part that
  // depends on the installation.
  EXPECT_TRUE(
      db->generated_from.starts_with("Lensfun lens database, Debian package liblensfun-data-v1 "))
      << db->generated_from;
  // Lower bounds and not exact counts, so that a data package with more entries still passes.
  EXPECT_GT(db->cameras.size(), 800u);
  EXPECT_GT(db->lenses.size(), 1000u);
  EXPECT_TRUE(std::filesystem::is_regular_file(
      std::filesystem::path(CORVANTHEL_LENS_DATABASE).parent_path() / "NOTICE.txt"));

  // <camera> Nikon Corporation / Nikon (en), model Nikon D700 / D700 (en), Nikon F AF, crop 1.
  const lensdb::Camera* d700 = db->match_camera("NIKON CORPORATION", "NIKON D700");
  // The result is a pointer and is null when no camera matches. The query was in capitals, while
  // the entry below has `Nikon Corporation`, so letter case does not matter.
  ASSERT_NE(d700, nullptr);
  EXPECT_EQ(*d700, (lensdb::Camera{
                       "Nikon", "Nikon D700", "Nikon F AF", 1, "Nikon Corporation", {"D700"}}));
  const lensdb::Camera* canon = db->match_camera("Canon", "Canon EOS 5D Mark III");
  // This camera is used again further down to choose a lens by its mount.
  ASSERT_NE(canon, nullptr);
  EXPECT_EQ(canon->mount, "Canon EF");
  EXPECT_EQ(canon->crop_factor, 1.0);

  // Canon EF 16-35mm f/2.8L USM: ptlens distortion at 16 mm a=0.01687424 b=-0.03208409
  // c=-0.028794159; poly3 TCA at 16 mm br=-0.0002000 vr=1.0013882 bb=0.0001579 vb=0.9998360.
  const lensdb::Lens* wide = db->find_lens("Canon EF 16-35mm f/2.8L USM");
  // A null pointer would be read through on the next line, so a lens that is not found ends the
  // test.
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->mount, "Canon EF");
  ASSERT_FALSE(wide->distortion.empty());
  // A row is the focal length, the number of the model and three coefficients. The 2 is `ptLens`,
  // the third name in the model list of the calibration test, and `for_photo` below turns it into
  // `PtLens`.
  EXPECT_EQ(wide->distortion[0],
            (lensdb::DistortionRow{16, 2, 0.01687424, -0.03208409, -0.028794159}));
  ASSERT_FALSE(wide->tca.empty());
  // After the focal length come three numbers for red and three for blue. The middle one of each
  // group is 0 because the source lists only a b and a v term for each colour.
  EXPECT_EQ(wide->tca[0], (lensdb::TcaRow{16, -0.0002, 0, 1.0013882, 0.0001579, 0, 0.999836}));
  // The photo is described by maker, model, lens, focal length and aperture. The focal length of
  // 16 is exactly that of the row above, so its coefficients come back unchanged.
  auto at16 =
      db->for_photo({"Canon", "Canon EOS 5D Mark III", "Canon EF 16-35mm f/2.8L USM", 16.0, 2.8});
  ASSERT_TRUE(at16);
  EXPECT_EQ(at16->lens, "Canon EF 16-35mm f/2.8L USM");
  EXPECT_EQ(at16->distortion,
            (std::pair{DistortionModel::PtLens,
                       std::array<double, 3>{0.01687424, -0.03208409, -0.028794159}}));
  // The image crop factor is that of the photo's camera, which was checked as 1.0 above.
  EXPECT_EQ(at16->image_crop_factor, 1.0);

  // Nikon AF-S Zoom-Nikkor 24-70mm f/2.8G ED, on the Nikon F AF mount: ptlens at 28 mm
  // a=0.00718 b=-0.03471 c=0.03911; poly3 TCA at 28 mm vr=1.0004142 vb=1.0000126.
  auto at28 = db->for_photo(
      {"NIKON CORPORATION", "NIKON D700", "Nikon AF-S Zoom-Nikkor 24-70mm f/2.8G ED", 28.0, 4.0});
  // The maker is given as EXIF spells it and not as the database names it, so this photo also has
  // to go through the camera match.
  ASSERT_TRUE(at28);
  EXPECT_EQ(at28->distortion, (std::pair{DistortionModel::PtLens,
                                         std::array<double, 3>{0.00718, -0.03471, 0.03911}}));
  // Only the v term is listed for each colour, so the other two numbers are 0. A factor of
  // 1.0004142 enlarges red by about 0.04 percent.
  EXPECT_EQ(at28->tca,
            (std::array<std::array<double, 3>, 2>{{{0, 0, 1.0004142}, {0, 0, 1.0000126}}}));
  // Its English display name is an alias, under which a photo's lens is matched.
  const lensdb::Lens* zoom = db->match_lens("Nikkor AF-S 24-70mm f/2.8G ED", d700);
  ASSERT_NE(zoom, nullptr);
  // A match by alias still returns the entry under its main model name.
  EXPECT_EQ(zoom->model, "Nikon AF-S Zoom-Nikkor 24-70mm f/2.8G ED");
  // Sigma 8mm f/3.5 EX DG Circular, first of its three calibrations (crop factor 1.523): three
  // mounts (Nikon F AF, Sigma SA, Canon EF), one English and one German display name, linear TCA
  // at 8 mm kr=1.0006 kb=1.0004.
  std::vector<const lensdb::Lens*> sigma;
  // The three calibrations share one model name, so the crop factor is needed to pick one. The
  // exact comparison works because the entry's number and the literal come from the same decimal
  // text. The pointers refer to elements of `db->lenses`, which is not changed afterwards.
  for (const lensdb::Lens& l : db->lenses)
    if (l.model == "Sigma 8mm f/3.5 EX DG Circular" && l.crop_factor == 1.523) sigma.push_back(&l);
  // One calibration becomes one entry for each mount, which gives three entries here.
  ASSERT_EQ(sigma.size(), 3u);
  EXPECT_EQ(sigma[0]->mount, "Nikon F AF");
  EXPECT_EQ(sigma[1]->mount, "Sigma SA");
  EXPECT_EQ(sigma[2]->mount, "Canon EF");
  for (const lensdb::Lens* l : sigma) {
    // Just the English display name is kept as an alias; the German one does not appear.
    EXPECT_EQ(l->aliases, std::vector<std::string>{"Sigma 8mm f/3.5 EX DG circular fisheye"});
    EXPECT_EQ(l->tca, (std::vector<lensdb::TcaRow>{{8, 0, 0, 1.0006, 0, 0, 1.0004}}));
  }
  // The same model name occurs for three mounts, so the camera decides: its mount is Canon EF, and
  // that is the third entry.
  EXPECT_EQ(db->match_lens("Sigma 8mm f/3.5 EX DG Circular", canon), sigma[2]);
  // Far outside its focal range there is no profile.
  EXPECT_FALSE(db->for_photo(
      {"NIKON CORPORATION", "NIKON D700", "Nikon AF-S Zoom-Nikkor 24-70mm f/2.8G ED", 200.0, 4.0}));
#endif
}

}  // namespace
}  // namespace records_lens_test

namespace corvanthel_engine {
namespace records_lens_test {
namespace {

namespace lens = corvanthel_algo::lens;
namespace lensdb = corvanthel_algo::lensdb;
using testing::ColorMode;
using testing::LayerContent;
using testing::SampleType;
using testing::Surface;

// One camera and one lens of measured distortion, TCA and vignetting.
constexpr std::string_view kSmallDatabase = R"({"generatedFrom": "test",
  "cameras": [{"maker": "Maker", "model": "Body", "mount": "M", "cropFactor": 1.5}],
  "lenses": [{"maker": "Maker", "model": "Wide 10-20mm", "mount": "M", "cropFactor": 1.5, "aspectRatio": 1.5,
              "distortion": [[10, 1, 0.04, -0.01, 0], [20, 1, 0.01, 0, 0]],
              "tca": [[10, 0, 0, 1.0004, 0, 0, 0.9996]],
              "vignetting": [[10, 8, 1000, -0.4, 0.05, 0]]},
             {"maker": "Maker", "model": "Tele 70-200mm", "mount": "M", "cropFactor": 1.5,
              "distortion": [[70, 0, 0.01, 0, 0], [200, 0, -0.005, 0, 0]]},
             {"maker": "Maker", "model": "Prime 50mm", "mount": "M", "cropFactor": 1.5,
              "vignetting": [[50, 2, 1000, -0.5, 0.1, 0], [50, 8, 1000, -0.2, 0.02, 0]]}]})";

// Draws a 60 by 40 picture in which shifted pixels show up: red is a checkerboard of 4-pixel
// squares, green rises from left to right and blue from top to bottom. Pixel (4, 0), for example,
// has red 1, green 4/59 and blue 0.
Layer photo_layer() {
  Surface s(testing::kRgba8);
  std::vector<float> v;
  // Values go in row by row with four floats for each pixel, 9600 in all. Dividing by 59 and 39
  // makes the last column and the last row exactly 1.
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 60; ++x)
      v.insert(v.end(), {float((x / 4 + y / 4) % 2), float(x) / 59.0f, float(y) / 39.0f, 1.0f});
  s.write_region({0, 0, 60, 40}, v);
  return Layer("Photo", LayerContent::raster(std::move(s)));
}

TEST(LensCorrectionFromExif, AutoFindsTheMeasuredLensAndReplaysWithoutIt) {
  const std::string_view text = kSmallDatabase;
  // The database belongs to the whole process, so this replaces whatever an earlier test left
  // there. The rest depends on it, hence the hard check.
  ASSERT_EQ(lens_cmds::set_lens_database_json(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            std::nullopt);
  corvanthel_algo::exif::CameraInfo info;
  // Written in capitals on purpose: the database has `Maker`, and the match has to ignore the
  // case.
  info.make = "MAKER";
  info.model = "Body";
  info.lens_model = "Wide 10-20mm";
  // The focal length of 10 and the aperture of f/8 fall on rows of the wide lens, which has
  // distortion, TCA and vignetting there. The checks further down need all three parts.
  info.focal_length = 10;
  info.f_number = 8;
  const auto exif = std::make_shared<const std::vector<std::uint8_t>>(corvanthel_algo::exif::build(info));

  Document doc("Doc", 60, 40, ColorMode::Rgb, SampleType::U8);
  // The EXIF block belongs to the document and not to a layer, so the same facts serve the pixel
  // layer and the smart object.
  doc.metadata.exif = exif;
  doc.layers.push_back(photo_layer());
  // A second, identical layer is kept outside the document as the uncorrected source for the
  // comparisons.
  const Layer base_layer = photo_layer();
  auto smart = smart_cmds::layer_to_smart(doc, base_layer);
  ASSERT_TRUE(smart);
  // The id is taken now because the layer is moved into the document on the next line and the
  // document into the session after that.
  const LayerId smart_id = smart->id;
  doc.layers.push_back(std::move(*smart));
  const LayerId pixel_id = doc.layers.front().id;
  Session s;
  s.add_document(std::move(doc), std::nullopt);

  // The object is left open after `layer`, so each run can add an id and the closing brace.
  const std::string params = R"({"profile":"auto","edge":"edgeExtension","layer":)";
  const json::Value result = testing::run(s, "filter.lensCorrection", params + std::to_string(pixel_id.value) + "}");
  EXPECT_EQ(*result.find("profile"), json::Value("Maker Wide 10-20mm"));
  // The command returns the parameters it has resolved: `auto` has become `measured`, and the
  // calibration itself is included, so a replay has nothing left to look up.
  const json::Value& kept = *result.find("params");
  EXPECT_EQ(*kept.find("profile"), json::Value("measured"));
  // Points into `result`, which lives to the end of the test, so it can be compared with the smart
  // filter's copy later.
  const json::Value* stored = kept.find("calibration");
  ASSERT_TRUE(stored && stored->is_object());
  lensdb::Calibration cal;
  // The value is already parsed, so it is read as a tree and not as text; the function fills `cal`
  // and returns whether that worked.
  ASSERT_TRUE(records::from_json(*stored, json::Source::Tree, cal));
  EXPECT_EQ(cal.lens, "Maker Wide 10-20mm");
  // The crop factor of the camera in the small database, found through the EXIF maker and model.
  EXPECT_EQ(cal.image_crop_factor, 1.5);
  ASSERT_TRUE(cal.distortion && cal.tca && cal.vignetting);
  // The layer holds the measured correction, which differs from no correction.
  const Rect canvas{0, 0, 60, 40};
  // The expected picture is computed directly from the returned calibration, with the same edge
  // mode as in the parameters, so the command and the library function can be compared pixel by
  // pixel.
  lens::LensCorrection c;
  c.edge = lens::EdgeExtension{};
  c.profile = lens_cmds::measured(cal);
  const Surface& source = *base_layer.content.as_raster();
  const Surface& corrected = *testing::current(s).layer(pixel_id)->content.as_raster();
  EXPECT_EQ(corrected.read_region(canvas), lens::correct(source, canvas, c).read_region(canvas));
  // Without this check the equality above would also hold if neither side changed anything.
  EXPECT_NE(corrected.read_region(canvas), source.read_region(canvas));

  // On the smart object the resolved parameters become the smart filter.
  testing::run(s, "filter.lensCorrection", params + std::to_string(smart_id.value) + "}");
  // A smart object keeps its filter beside its content, and `std::get` throws if the layer is of
  // another kind.
  const auto& content = std::get<LayerContent::Smart>(testing::current(s).layer(smart_id)->content.kind);
  ASSERT_EQ(content.smart_filters.size(), 1u);
  // Taken as a copy, so the replay below works on plain data that does not depend on the session.
  const json::Value filter_params = content.smart_filters[0].params;
  EXPECT_EQ(*filter_params.find("profile"), json::Value("measured"));
  EXPECT_EQ(*filter_params.find("calibration"), *stored);
  // With the lens gone from the database and no EXIF, the kept filter renders the same.
  ASSERT_EQ(lens_cmds::set_lens_database_json(std::span(reinterpret_cast<const std::uint8_t*>("{}"), 2)), std::nullopt);
  // This call gets neither a document nor EXIF, and the database is empty by now, so the
  // calibration has to come from the parameters.
  const auto replay = lens_cmds::apply_to_surface("filter.lensCorrection", filter_params, source, canvas);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->read_region(canvas), corrected.read_region(canvas));
  // The smart object shows the same pixels as the directly corrected layer, so both ways of
  // applying the filter agree.
  EXPECT_EQ(testing::current(s).layer(smart_id)->content.pixels()->read_region(canvas), corrected.read_region(canvas));
  // Measured by name needs the lens in the database.
  EXPECT_EQ(testing::run_error(s, "filter.lensCorrection", R"({"profile":"measured","lens":"Wide 10-20mm"})"),
            "invalid parameters for `filter.lensCorrection`: no lens profile named `Wide 10-20mm`");
}

TEST(LensCorrectionFromExif, BatchCorrectsAFolderWithEachPhotosOwnProfile) {
  // The EXIF tags are written by an external program. A non-zero status from this trial call means
  // that it cannot be run, and the test is skipped.
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
  const std::string_view text = kSmallDatabase;
  // Set again because the test above leaves an empty database behind, and each test has to work
  // alone.
  ASSERT_EQ(lens_cmds::set_lens_database_json(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            std::nullopt);
  const auto root = std::filesystem::temp_directory_path() / ("lens-batch-" + std::to_string(::getpid()));
  const auto in = root / "in", out = root / "out";
  // Clears the folder first, so that the pictures found in `out` later can only come from this
  // run.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(in);
  // Three lenses of the database, one unknown lens (a generic profile) and a file that is no JPEG.
  const struct {
    const char* name;
    const char* lens;
    // Kept as text because it goes straight into the command line. At 100 the second photo lies
    // between the rows measured at 70 and 200, and the third lens has vignetting rows but no
    // distortion.
    const char* focal;
  } photos[] = {{"a", "Wide 10-20mm", "10"}, {"b", "Tele 70-200mm", "100"}, {"c", "Prime 50mm", "50"},
                {"d", "Mystery 35mm", "35"}};
  for (const auto& p : photos) {
    Document doc("Doc", 48, 32, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(photo_layer());
    const std::string path = (in / (std::string(p.name) + ".jpg")).string();
    // The file has to exist before the tags can be written into it, so a failed save ends the
    // test.
    ASSERT_TRUE(file_cmds::save_doc(doc, path));
    // The single quotes keep the lens name, which contains a space, and the path together as one
    // argument each. None of the names in the table contains a quote that would end them early.
    const std::string tag = "exiftool -q -overwrite_original -Make=Maker -Model=Body '-LensModel=" +
                            std::string(p.lens) + "' -FocalLength=" + p.focal + " -FNumber=8 '" + path + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0) << tag;
  }
  // The name ends in `.jpg`, so the batch picks the file up and fails only when it reads it.
  std::ofstream(in / "e.jpg") << "not a JPEG file";

  // An open document that has nothing to do with the folder; the batch must leave it as it is.
  Document open("Open", 20, 20, ColorMode::Rgb, SampleType::U8);
  open.layers.push_back(photo_layer());
  Session s;
  s.add_document(std::move(open), std::nullopt);
  // Holds on to the document from before the run, for the comparison by value further down.
  const auto before = s.active_doc()->doc;
  const json::Value result = testing::run(
      s, "file.automate.lensCorrection",
      std::string(R"({"input":")") + in.string() + R"(","output":")" + out.string() + R"("})");
  // Both references point into `result`, which has to outlive them.
  const auto& files = result.find("files")->as_array();
  const auto& errors = result.find("errors")->as_array();
  // Four of the five inputs succeed, including the photo whose lens is not in the database. On a
  // mismatch the whole result is printed, with its error list.
  ASSERT_EQ(files.size(), 4u) << json::write_compact(result);
  // The broken file is reported on its own and does not stop the others.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("file")->as_string(), (in / "e.jpg").string());
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    EXPECT_TRUE(std::filesystem::is_regular_file(out / name)) << name;
  // The pointers are dereferenced so that the contents are compared and not the handles.
  EXPECT_TRUE(*s.active_doc()->doc == *before);
  // The photos carry the EXIF facts that choose their profiles.
  std::ifstream tagged(in / "a.jpg", std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(tagged)), std::istreambuf_iterator<char>());
  // The EXIF block of the JPEG's first APP1 segment, after its "Exif\0\0" mark.
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The length of 6 is given because the mark ends in two zero bytes; without it the view would
  // stop at the first one and search for `Exif` alone.
  const auto at = all.find(std::string_view("Exif\0\0", 6));
  ASSERT_NE(at, std::string_view::npos);
  // The span starts at the mark itself and runs to the end of the file, so the reader has to cope
  // with the picture data behind the block.
  const auto info = corvanthel_algo::exif::read(std::span(bytes).subspan(at));
  // These values were written from the table as text, so reading them back shows that the batch
  // had real tags to choose a profile by.
  EXPECT_EQ(info.lens_model, std::optional<std::string>("Wide 10-20mm"));
  EXPECT_EQ(info.focal_length, std::optional<double>(10));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace records_lens_test
}  // namespace corvanthel_engine
