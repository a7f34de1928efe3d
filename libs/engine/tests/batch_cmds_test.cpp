// The many-file helpers (folder listing, step lists, output claims, inputs) and the batch, image
// processor and fit image commands, over real files written by ImageMagick where it is installed.
#include "file/batch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"
#include "temp_files.hpp"

namespace batch_cmds_test {
namespace {

using corvanthel_engine::testing::TempDir;
using corvanthel_engine::testing::have_magick;
using corvanthel_engine::testing::magick;

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
namespace file_cmds = corvanthel_engine::file_cmds;
using corvanthel_engine::EngineError;
using corvanthel_engine::Session;

// ImageMagick's answer for `identify -format`.
std::string identify(const std::string& path, std::string_view format) {
  // The quotes keep a format with spaces, such as "%w %h %m", together as one shell argument.
  // Error output is dropped, so a file that cannot be read yields an empty string and the caller's
  // comparison fails.
  const std::string command =
      "identify -format '" + std::string(format) + "' '" + path + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // fgets hands over at most 255 characters at a time, so longer output arrives in pieces that
    // are joined here.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are in
// the file before the caller runs a command on it.
void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives one comparable string for both outcomes; "ok" stands for success, so a call that
// unexpectedly succeeds shows up as a mismatch in the error tables.
std::string error_text(const corvanthel_engine::Result<json::Value>& r) {
  return r ? "ok" : corvanthel_engine::to_string(r.error());
}

json::Value strings(std::initializer_list<std::string> items) {
  json::Array out;
  for (const auto& item : items) out.emplace_back(item);
  return json::Value(std::move(out));
}

// A missing key or a value that is no array gives an empty list instead of a crash, so the
// comparison in the test fails with readable output. The elements themselves must be strings.
std::vector<std::string> texts(const json::Value* array) {
  std::vector<std::string> out;
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& v : array->as_array()) out.push_back(v.as_string());
  return out;
}

// The {"file", "error"} pairs of a run result.
std::vector<std::pair<std::string, std::string>> errors_of(const json::Value& result) {
  // Needs the result of a run that succeeded: "errors" is read without a check, which works
  // because a run without failures still reports an empty array. The pairs keep the order of the
  // report.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : result.find("errors")->as_array())
    out.emplace_back(e.find("file")->as_string(), e.find("error")->as_string());
  return out;
}

double number(const json::Value* v) {
  // NaN equals nothing, not even itself, so a missing number fails every EXPECT_EQ it is used in.
  if (v == nullptr) return NAN;
  // JSON numbers come in three kinds, and each has to be read through its own accessor before the
  // values can be compared as doubles.
  return v->kind() == json::Kind::UInt  ? static_cast<double>(v->as_uint())
         : v->kind() == json::Kind::Int ? static_cast<double>(v->as_int())
                                        : v->as_float();
}

// The straight RGBA of pixel (x, y) of the file's composite, read by our own decoders.
std::array<float, 4> pixel_of(const std::string& path, std::int32_t x, std::int32_t y) {
  auto bytes = file_cmds::read_file(path);
  EXPECT_TRUE(bytes) << path;
  // EXPECT_TRUE records the failure but does not stop the function, so it must return before the
  // empty result is dereferenced. The same holds for the document below.
  if (!bytes) return {};
  auto doc = file_cmds::import(file_cmds::file_name(path), *bytes);
  EXPECT_TRUE(doc) << path;
  if (!doc) return {};
  // The rectangle's right and bottom edges are exclusive, so x + 1 and y + 1 select exactly one
  // pixel, which is then the first in the buffer.
  const auto buffer = corvanthel_compose::render_tiled(*doc, {x, y, x + 1, y + 1}, 256);
  return buffer.pixels.at(0);
}

}  // namespace

TEST(BatchHelpers, ListImagesKeepsRegularImageFilesInByteOrder) {
  TempDir dir{"batch_cmds"};
  // Only a.jpg, b.PNG and z.Tiff qualify, as the case of the extension does not matter. ".png" is
  // all extension with no name before it, "name." has an empty extension, and "noext" has none.
  // The content is never looked at: each file holds just "x".
  for (const char* name : {"b.PNG", "a.jpg", "notes.txt", ".png", "noext", "z.Tiff", "name."})
    write_bytes(dir / name, "x");
  // The names alone would pass here, so the file type has to decide: a folder called c.png, a link
  // to it and a link to nothing are left out, while a link to a regular file is listed under the
  // link's own name.
  fs::create_directories(dir / "c.png");
  fs::create_symlink(dir / "a.jpg", dir / "link.jpeg");
  fs::create_symlink(dir / "gone.png", dir / "dangling.png");
  fs::create_symlink(dir / "c.png", dir / "folder.png");
  const std::vector<std::string> want = {dir / "a.jpg", dir / "b.PNG", dir / "link.jpeg",
                                         dir / "z.Tiff"};
  EXPECT_EQ(file_cmds::list_images(dir.str()), want);
  // A folder given with its trailing slash gets no second one.
  auto slashed = file_cmds::list_images(dir.str() + "/");
  ASSERT_TRUE(slashed);
  EXPECT_EQ(slashed->front(), dir.str() + "/a.jpg");

  TempDir empty{"batch_cmds"};
  EXPECT_EQ(file_cmds::list_images(empty.str()), std::vector<std::string>{});
  // A folder that does not exist is an error carrying the path and the system's message, unlike an
  // empty folder, which is a valid empty list.
  auto missing = file_cmds::list_images(dir / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), EngineError::failed(dir / "nowhere" + ": No such file or directory"));
}

// Checks the parser on its own: it looks at the form of the steps and not at whether the commands
// exist, so ids such as "a" and "b" are accepted.
TEST(BatchHelpers, StepListsInEveryFormAndTheirRefusals) {
  using file_cmds::Step;
  // A step given without parameters is expected to carry an empty object rather than null.
  const json::Value empty = json::Value(json::Object{});
  // The fourth entry shows the finer rules: anything after the parameters in a list is ignored,
  // "command" wins over "id", and parameters that are no object, here [2], pass through unchanged.
  const std::pair<std::string_view, std::vector<Step>> good[] = {
      {R"(["layer.flattenImage"])", {{"layer.flattenImage", empty}}},
      {R"([["layer.flattenImage"]])", {{"layer.flattenImage", empty}}},
      {R"([{"id": "layer.flattenImage"}])", {{"layer.flattenImage", empty}}},
      {R"([["a", {"x": 1}, "ignored"], {"command": "b", "id": "c", "params": [2]}])",
       {{"a", *json::parse(R"({"x": 1})")}, {"b", *json::parse("[2]")}}},
      {"[]", {}},
  };
  for (const auto& [text, want] : good)
    EXPECT_EQ(file_cmds::parse_steps(*json::parse(text)), want) << text;

  // A "command" of the wrong type is refused even when a usable "id" stands beside it. In the last
  // entry two steps are malformed, and the message belongs to the 7, so the first bad step is the
  // one reported.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {R"({"a": 1})", R"("steps" must be an array)"},
      {"[[]]", R"(each step is [id, params] or {"command", "params"})"},
      {"[[3]]", "step id must be a string"},
      {R"([{"params": {}}])", R"(step needs "command")"},
      {R"([{"command": 5, "id": "x"}])", R"(step needs "command")"},
      {R"(["ok", 7, [1]])", R"(each step is [id, params] or {"command", "params"})"},
  };
  for (const auto& [text, message] : bad) {
    auto r = file_cmds::parse_steps(*json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), EngineError::invalid_params("file.automate.batch", std::string(message)))
        << text;
  }
}

// The claims compare output names without regard to case, so that two results do not land on one
// file where the file system ignores case. The bytes C3 84 and C3 A4 are Ä and ä in UTF-8, which
// ASCII lowering alone would treat as different.
TEST(BatchHelpers, OutputClaimsClashOnUnicodeCaseAndInputsComeFromFoldersOrArrays) {
  file_cmds::OutputClaims claims;
  // Checking does not claim the name; only record does, so a caller has to record after each
  // accepted output.
  EXPECT_TRUE(claims.check("out/\xC3\x84pfel.png"));
  claims.record("out/\xC3\x84pfel.png", "in/one.png");
  auto clash = claims.check("OUT/\xC3\xA4PFEL.png");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(),
            EngineError::failed("not written: OUT/\xC3\xA4PFEL.png already holds the result of "
                                "in/one.png from this run (same output name)"));
  // Only case is folded, not accents: "apfel" and "Äpfel" remain different names.
  EXPECT_TRUE(claims.check("out/apfel.png"));
  // Recording a name that is already claimed replaces its source, so the next clash names
  // in/two.png instead of in/one.png.
  claims.record("OUT/\xC3\xA4pfel.PNG", "in/two.png");
  EXPECT_TRUE(corvanthel_engine::to_string(claims.check("out/\xC3\x84pfel.png").error())
                  .ends_with("in/two.png from this run (same output name)"));

  // "input" takes precedence over "files" when both are present, and entries that are not strings,
  // such as the 3, are skipped without an error.
  auto listed = file_cmds::batch_inputs(
      *json::parse(R"({"files": ["a.png", 3, "b"], "input": ["c.png"]})"), "x");
  EXPECT_EQ(listed, std::vector<std::string>{"c.png"});
  EXPECT_EQ(file_cmds::batch_inputs(*json::parse(R"({"files": ["a.png", 3, "b"]})"), "x"),
            (std::vector<std::string>{"a.png", "b"}));
  // An "input" that is present but null is still refused: it does not fall back to "files".
  for (std::string_view bad :
       {"{}", R"({"input": 4})", "null", R"({"input": null, "files": ["a"]})"}) {
    auto r = file_cmds::batch_inputs(*json::parse(bad), "file.scripts.imageProcessor");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(),
              EngineError::invalid_params("file.scripts.imageProcessor",
                                          R"(missing "input" (folder or array of files))"));
  }
}

TEST(BatchCommand, RefusesBadParametersBeforeReadingAnyFile) {
  TempDir out{"batch_cmds"};
  Session s;
  // Writing the paths as JSON strings adds the quotes and escapes, so they can be pasted into the
  // parameter texts below.
  const std::string input = json::write_compact(json::Value(out / "missing.png"));
  const std::string output = json::write_compact(json::Value(out.str()));
  // The cases also fix the order of the checks: steps first, then the input, then the output. The
  // unknown command is reported although the input file does not exist, and a missing "input" is
  // reported only once the steps are accepted. "action" is read as another name for "steps". The
  // absent folder gives the plain system message, without the invalid parameters prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", R"(invalid parameters for `file.automate.batch`: missing "steps")"},
      {R"({"steps": "image.adjustments.invert"})",
       R"(invalid parameters for `file.automate.batch`: "steps" must be an array)"},
      {R"({"action": [7]})",
       R"(invalid parameters for `file.automate.batch`: each step is [id, params] or {"command", "params"})"},
      {R"({"steps": ["image.adjustments.invert", "no.such"], "input": [)" + input +
           R"(], "output": )" + output + "}",
       "invalid parameters for `file.automate.batch`: unknown command `no.such` in the action"},
      {R"({"steps": [], "output": )" + output + "}",
       R"(invalid parameters for `file.automate.batch`: missing "input" (folder or array of files))"},
      {R"({"steps": [], "input": [], "output": ""})",
       R"(invalid parameters for `file.automate.batch`: missing "output")"},
      {R"({"steps": [], "input": )" + json::write_compact(json::Value(out / "none")) +
           R"(, "output": "x"})",
       out / "none" + ": No such file or directory"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_EQ(error_text(s.execute("file.automate.batch", *json::parse(params))), message)
        << params;
  // No refused call may leave anything in the output folder, which the run below then uses as its
  // empty input.
  EXPECT_TRUE(fs::is_empty(out.str()));

  // An empty folder is an empty run.
  auto empty = s.execute("file.automate.batch", *json::parse(R"({"steps": [], "input": )" + output +
                                                             R"(, "output": )" + output + "}"));
  ASSERT_TRUE(empty) << error_text(empty);
  EXPECT_EQ(*empty, *json::parse(R"({"errors": [], "files": []})"));
}

TEST(BatchCommand, PlaysTheStepsOnEveryFileAndReportsFailuresPerFile) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir in{"batch_cmds"};
  TempDir out{"batch_cmds"};
  // A 6 × 4 red PNG with one blue pixel at its top-left corner, a JPEG and a TIFF.
  magick("-size 6x4 xc:red -fill blue -draw 'point 0,0' " + in / "a.png");
  magick("-size 8x2 xc:white " + in / "b.JPG");
  magick("-size 5x3 xc:green " + in / "c.tiff");
  // The extension gets this file past the folder listing, so it fails only when its content is
  // decoded and has to appear in "errors" without failing the run.
  write_bytes(in / "d.png", "this is not a PNG");

  Session s;
  // An open document gives the test something to compare afterwards, as the run must neither
  // change it nor add documents to the session.
  ASSERT_TRUE(s.execute("file.new", *json::parse(R"({"width": 4, "height": 4, "name": "Mine"})")));
  const auto mine = s.active_doc()->doc;

  // The format is given with a dot and in capitals on purpose: the outputs must still be named
  // with a plain ".png".
  json::Object params{{"steps", *json::parse(R"([["image.imageRotation.90cw", {}]])")},
                      {"input", json::Value(in.str())},
                      {"output", json::Value(out.str())},
                      {"format", json::Value(".PNG")}};
  auto r = s.execute("file.automate.batch", json::Value(params));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(texts(r->find("files")),
            (std::vector<std::string>{out / "a.png", out / "b.png", out / "c.png"}));
  const auto errors = errors_of(*r);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, in / "d.png");
  EXPECT_TRUE(errors[0].second.starts_with("d.png: ")) << errors[0].second;

  // Every output is turned a quarter: its sides swap, and the top-left pixel moves top-right.
  EXPECT_EQ(identify(out / "a.png", "%w %h %m"), "4 6 PNG");
  EXPECT_EQ(identify(out / "b.png", "%w %h %m"), "2 8 PNG");
  EXPECT_EQ(identify(out / "c.png", "%w %h %m"), "3 5 PNG");
  // A clockwise quarter turn moves (x, y) of a picture of height h to (h - 1 - y, x). With h = 4,
  // the blue pixel at (0, 0) lands on (3, 0), while the new (0, 0) comes from the red (0, 3).
  const auto corner = pixel_of(out / "a.png", 3, 0);
  EXPECT_NEAR(corner[2], 1.0f, 1e-6f);
  EXPECT_NEAR(corner[0], 0.0f, 1e-6f);
  EXPECT_NEAR(pixel_of(out / "a.png", 0, 0)[0], 1.0f, 1e-6f);

  // The user's session keeps its one document, untouched.
  ASSERT_EQ(s.documents.size(), 1u);
  EXPECT_EQ(s.active_doc()->doc, mine);
}

TEST(BatchCommand, NamesOutputsAndRefusesASecondResultUnderTheSameName) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir in{"batch_cmds"};
  TempDir out{"batch_cmds"};
  // Two folders are needed so that two inputs can share a base name; x.png and X.jpg both lead to
  // an output called x.png once case is ignored.
  fs::create_directories(in / "a");
  fs::create_directories(in / "b");
  magick("-size 3x2 xc:red " + in / "a/x.png");
  magick("-size 3x2 xc:blue " + in / "b/X.jpg");
  magick("-size 3x2 xc:red " + in / "photo.JPG");
  // The "png:" prefix sets the format, since the file name has no extension to tell it.
  magick("-size 3x2 xc:red png:" + in / "plain");

  Session s;
  auto run = [&](json::Value inputs, std::string_view format) {
    json::Object params{{"steps", json::Value(json::Array{})},
                        {"files", std::move(inputs)},
                        {"output", json::Value(out.str())}};
    // An empty format leaves the key out altogether, which tests the default and not an empty
    // string.
    if (!format.empty()) params.insert_or_assign("format", json::Value(format));
    auto r = s.execute("file.automate.batch", json::Value(std::move(params)));
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : json::Value{};
  };

  // The missing file stands after the clash, so its error also shows that a refused output does
  // not end the run.
  const auto clash = run(strings({in / "a/x.png", in / "b/X.jpg", in / "missing.png"}), "png");
  EXPECT_EQ(texts(clash.find("files")), std::vector<std::string>{out / "x.png"});
  const auto errors = errors_of(clash);
  ASSERT_EQ(errors.size(), 2u);
  // The refused name keeps its own capital X, and the message names both the new input and the one
  // whose result is kept.
  EXPECT_EQ(errors[0],
            std::make_pair(in / "b/X.jpg", "not written: " + out / "X.png" +
                                               " already holds the result of " + in / "a/x.png" +
                                               " from this run (same output name)"));
  EXPECT_EQ(errors[1].first, in / "missing.png");
  EXPECT_TRUE(errors[1].second.starts_with(in / "missing.png: ")) << errors[1].second;
  // The first result stays: red, not the blue of the refused input.
  EXPECT_NEAR(pixel_of(out / "x.png", 1, 1)[0], 1.0f, 1e-6f);

  // "same" keeps each input's own extension in lower case, PNG for a name without one; a later
  // run replaces earlier outputs without a question.
  const auto same = run(strings({in / "photo.JPG", in / "plain", in / "a/x.png"}), "");
  EXPECT_EQ(texts(same.find("files")),
            (std::vector<std::string>{out / "photo.jpg", out / "plain.png", out / "x.png"}));
  EXPECT_EQ(identify(out / "photo.jpg", "%m"), "JPEG");
  EXPECT_EQ(identify(out / "plain.png", "%m"), "PNG");
  const auto tiff = run(strings({in / "photo.JPG"}), ".TIFF");
  EXPECT_EQ(texts(tiff.find("files")), std::vector<std::string>{out / "photo.tiff"});
  EXPECT_EQ(identify(out / "photo.tiff", "%m %w %h"), "TIFF 3 2");
}

// Uses two inputs so that each failure has to be reported once per file, and not only for the
// first.
TEST(BatchCommand, StepFailuresAndTheCallersAuthorisationReachEveryFile) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir in{"batch_cmds"};
  TempDir out{"batch_cmds"};
  magick("-size 3x2 xc:red " + in / "one.png");
  magick("-size 3x2 xc:red " + in / "two.png");
  Session s;
  auto run = [&](std::string_view steps) {
    json::Object params{{"steps", *json::parse(steps)},
                        {"input", json::Value(in.str())},
                        {"output", json::Value(out.str())}};
    auto r = s.execute("file.automate.batch", json::Value(std::move(params)));
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : json::Value{};
  };
  // In the second case "file.close" follows a step that fails. Had it run, the error would be "no
  // active document" instead of the one about the parameters.
  const std::pair<std::string_view, std::string> cases[] = {
      // Closing the only document leaves nothing to save.
      {R"(["file.close"])", "no active document"},
      // The first failing step ends the file's steps; its error is the file's.
      {R"([["image.imageRotation.90cw", 5], "file.close"])",
       "invalid parameters for `image.imageRotation.90cw`: params must be a JSON object"},
  };
  for (const auto& [steps, message] : cases) {
    const auto r = run(steps);
    EXPECT_TRUE(r.find("files")->as_array().empty()) << steps;
    const auto errors = errors_of(r);
    ASSERT_EQ(errors.size(), 2u) << steps;
    for (const auto& e : errors) EXPECT_EQ(e.second, message) << steps;
  }

  // The scratch sessions check every step with the calling session's hook.
  s.authorize = [](std::string_view id, const json::Value&) -> std::optional<EngineError> {
    // The hook refuses by returning an error and allows by returning nullopt. Refusing just one
    // rotation lets the run with the other rotation show that the remaining steps still pass.
    if (id == "image.imageRotation.90cw")
      return EngineError::failed("rotation is not allowed here");
    return std::nullopt;
  };
  const auto refused = run(R"(["image.imageRotation.90cw"])");
  ASSERT_EQ(errors_of(refused).size(), 2u);
  EXPECT_EQ(errors_of(refused)[0].second, "rotation is not allowed here");
  const auto allowed = run(R"(["image.imageRotation.180"])");
  EXPECT_EQ(texts(allowed.find("files")),
            (std::vector<std::string>{out / "one.png", out / "two.png"}));
  // The files were opened and closed in sessions of their own, so this one, which never opened a
  // document, must still be empty.
  EXPECT_TRUE(s.documents.empty());
}

TEST(ImageProcessor, ConvertsEveryFileAndFitsWithoutEnlarging) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir in{"batch_cmds"};
  TempDir out{"batch_cmds"};
  magick("-size 400x300 xc:orange " + in / "big.png");
  magick("-size 40x30 xc:orange " + in / "small.png");
  // Colour type 0 makes the PNG a true grayscale file, so it is imported in a mode other than RGB
  // and the conversion at the end has something to do.
  magick("-size 20x10 xc:gray50 -define png:color-type=0 " + in / "gray.png");
  Session s;

  // Without a fit box, every file is written as a JPEG at quality 8 of 12.
  auto plain = s.execute("file.scripts.imageProcessor",
                         json::Value(json::Object{{"input", strings({in / "small.png"})},
                                                  {"output", json::Value(out.str())}}));
  ASSERT_TRUE(plain) << error_text(plain);
  EXPECT_EQ(texts(plain->find("files")), std::vector<std::string>{out / "small.jpg"});
  // The 67 reported as JPEG quality matches 8 / 12 = 0.667 as a percentage.
  EXPECT_EQ(identify(out / "small.jpg", "%m %w %h %Q"), "JPEG 40 30 67");

  // A width alone fits within (80, 10^9): the small file needs no resize, the big one does.
  auto fitted =
      s.execute("file.scripts.imageProcessor",
                json::Value(json::Object{{"input", strings({in / "small.png", in / "big.png"})},
                                         {"output", json::Value(out.str())},
                                         {"format", json::Value("png")},
                                         {"width", json::Value(80)},
                                         {"height", json::Value(-5)}}));
  ASSERT_TRUE(fitted) << error_text(fitted);
  // Filling the box would double 40 × 30 to 80 × 60, but the processor never enlarges, so the size
  // stays. The negative height counts as no limit.
  EXPECT_EQ(identify(out / "small.png", "%w %h"), "40 30");
  // The resize goes through another command, which may not be registered. Only the file that needs
  // it may then fail; the small one is still written.
  if (corvanthel_engine::commands::find("image.imageSize") == nullptr) {
    EXPECT_EQ(texts(fitted->find("files")), std::vector<std::string>{out / "small.png"});
    EXPECT_EQ(errors_of(*fitted), (std::vector<std::pair<std::string, std::string>>{
                                      {in / "big.png", "unknown command `image.imageSize`"}}));
  } else {
    // An array of inputs keeps its given order, so small.png comes before big.png here.
    EXPECT_EQ(texts(fitted->find("files")),
              (std::vector<std::string>{out / "small.png", out / "big.png"}));
    // 80 / 400 = 0.2, and 300 × 0.2 = 60.
    EXPECT_EQ(identify(out / "big.png", "%w %h"), "80 60");
  }

  // Converting to RGB touches only documents in another mode.
  auto converted =
      s.execute("file.scripts.imageProcessor",
                json::Value(json::Object{{"input", strings({in / "small.png", in / "gray.png"})},
                                         {"output", json::Value(out.str())},
                                         {"format", json::Value("png")},
                                         {"convertToSrgb", json::Value(true)}}));
  ASSERT_TRUE(converted) << error_text(converted);
  // The RGB file comes first and must succeed whether or not the mode command exists, because it
  // needs no conversion.
  EXPECT_EQ(texts(converted->find("files")).front(), out / "small.png");
  if (corvanthel_engine::commands::find("image.mode.rgb") == nullptr) {
    EXPECT_EQ(errors_of(*converted), (std::vector<std::pair<std::string, std::string>>{
                                         {in / "gray.png", "unknown command `image.mode.rgb`"}}));
  }
  EXPECT_TRUE(s.documents.empty());
}

// All cases run on one 500 × 250 document, so each must leave that size behind for the next.
TEST(FitImage, ComputesTheFittedSizeAndResizesOnlyWhenItChanges) {
  Session s;
  EXPECT_EQ(file_cmds::fit_image(s, json::Value{}, corvanthel_engine::RunCtx{}).error(), EngineError::no_document());
  ASSERT_TRUE(s.execute("file.new", *json::parse(R"({"width": 500, "height": 250})")));
  const auto before = s.active_doc()->doc;
  // The sizes are those the command reports, and changed tells whether a resize was needed to
  // reach them.
  struct Case {
    std::string_view params;
    double width, height;
    bool changed;
  };
  // The smaller ratio wins: a 1000 × 1000 box gives min(1000 / 500, 1000 / 250) = 2, so 1000 ×
  // 500. "dontEnlarge" counts only as a real boolean, so "yes" still enlarges. A width of 0 ends
  // at the smallest size, 1 × 1. A width of 500.4 gives 500.4 × 250.2, which rounds back to 500 ×
  // 250 and is no change.
  const Case cases[] = {
      {"{}", 500, 250, false},
      {"null", 500, 250, false},
      {R"({"width": 1000, "height": 1000, "dontEnlarge": true})", 500, 250, false},
      {R"({"width": 1000, "height": "a", "dontEnlarge": true})", 500, 250, false},
      {R"({"width": 1000, "height": 1000})", 1000, 500, true},
      {R"({"width": 1000, "height": 1000, "dontEnlarge": "yes"})", 1000, 500, true},
      {R"({"width": 0})", 1, 1, true},
      {R"({"width": 0, "height": 1e9})", 1, 1, true},
      {R"({"width": 3, "height": 1000})", 3, 2, true},  // 1.5 rounds away from zero
      {R"({"width": 500.4})", 500, 250, false},
      {R"({"width": 250, "height": 250, "resample": "nearest"})", 250, 125, true},
  };
  const bool resizes = corvanthel_engine::commands::find("image.imageSize") != nullptr;
  for (const Case& c : cases) {
    auto r = s.execute("file.automate.fitImage", *json::parse(c.params));
    // Cases without a change never reach the resize command, so they must succeed even when it is
    // not registered.
    if (!c.changed || resizes) {
      ASSERT_TRUE(r) << c.params << ": " << error_text(r);
      EXPECT_EQ(r->find("changed")->as_bool(), c.changed) << c.params;
      // Sizes are reported as floating point even when they are whole, and callers see that in the
      // JSON kind.
      EXPECT_EQ(r->find("width")->kind(), json::Kind::Float) << c.params;
      EXPECT_EQ(number(r->find("width")), c.width) << c.params;
      EXPECT_EQ(number(r->find("height")), c.height) << c.params;
      if (resizes && c.changed) {
        EXPECT_EQ(s.active_doc()->doc->size.width, c.width);
        // Undoing restores 500 × 250; without it the next case would be fitted from the wrong
        // size.
        ASSERT_TRUE(s.undo());
      }
    } else {
      // The resize is passed on to the image size command, whose error comes back as it is.
      EXPECT_EQ(error_text(r), "unknown command `image.imageSize`") << c.params;
    }
    EXPECT_EQ(s.active_doc()->doc->size.width, 500u);
  }
  // With no resize command, nothing may have replaced the document at any point.
  if (!resizes) {
    EXPECT_EQ(s.active_doc()->doc, before);
  }
}

}  // namespace batch_cmds_test
