// Files from another program open by "file.open", are edited by commands, saved as a native
// bundle, closed and opened again by "file.open" with the same layers and pixels, and saved as PNG
// whose pixels, as ImageMagick reads them, are the document's composite. Skipped when `convert` is
// not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "magick.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
using corvanthel_engine::Session;

using road_test::have_magick;

// The 8-bit RGBA pixels of an image file as ImageMagick decodes them.
std::vector<std::uint8_t> magick_rgba(const fs::path& file) {
  std::vector<std::uint8_t> out;
  FILE* p = ::popen(("convert '" + file.string() + "' -depth 8 rgba:- 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
  ::pclose(p);
  return out;
}

class FileRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    dir = fs::temp_directory_path() / ("file_road_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  json::Value run(const std::string& command, const std::string& params) {
    auto p = json::parse(params);
    EXPECT_TRUE(p) << params;
    auto r = session.execute(command, p ? *p : json::Value{});
    EXPECT_TRUE(r) << command << ": " << (r ? "" : corvanthel_engine::to_string(r.error()));
    return r ? *r : json::Value{};
  }
  std::string path_json(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

  const corvanthel_doc::Document& active() { return *session.active_doc()->doc; }

  // Opens `file` by "file.open": a background job reads and imports it, and waiting for the job
  // adds the document as the active one.
  void open(const fs::path& file) {
    const std::string name = file.filename().string();
    auto job = session.start_open(name, corvanthel_engine::OpenPath{file.string()});
    ASSERT_TRUE(job) << corvanthel_engine::to_string(job.error());
    const auto running = session.running_jobs();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].command, "file.open");
    auto opened = session.wait_job(job->id);
    ASSERT_TRUE(opened) << corvanthel_engine::to_string(opened.error());
    ASSERT_TRUE(opened->is_object());
    EXPECT_EQ(opened->find("name")->as_string(), name);
    EXPECT_EQ(opened->find("document")->as_uint(), session.documents.size() - 1);
    EXPECT_TRUE(session.running_jobs().empty());
  }

  std::vector<std::string> layer_names() {
    std::vector<std::string> names;
    for (const auto& layer : active().layers) names.push_back(layer.name);
    return names;
  }

  // Opens `source`, edits it by commands, round-trips it through a native bundle and saves it as
  // PNG; `decoded` is what ImageMagick reads from `source`, `tolerance` how far the opened
  // pixels may be from it (decoders of lossy files differ in rounding).
  void road(const fs::path& source, int tolerance) {
    open(source);
    if (HasFatalFailure()) return;
    ASSERT_EQ(session.documents.size(), 1u);
    EXPECT_EQ(active().name, source.filename().string());

    // The opened pixels are the file's pixels.
    const std::vector<std::uint8_t> decoded = magick_rgba(source);
    const std::vector<std::uint8_t> first = corvanthel_compose::flatten(active()).to_rgba8();
    ASSERT_EQ(first.size(), decoded.size());
    int worst = 0;
    for (std::size_t i = 0; i < first.size(); ++i) worst = std::max(worst, std::abs(first[i] - decoded[i]));
    EXPECT_LE(worst, tolerance);

    // Edits: a green square on a fill layer, and an empty layer on top.
    run("select.rect", R"({"x":4,"y":6,"width":20,"height":10})");
    run("layer.newFillLayer.solidColor", R"({"color":"#00ff00"})");
    run("layer.layerMask.revealSelection", "{}");
    run("select.deselect", "{}");
    run("layer.new.layer", R"({"name":"Notes"})");
    const std::vector<std::string> names = layer_names();
    ASSERT_EQ(names.size(), 3u);
    const corvanthel_compose::Buffer composite = corvanthel_compose::flatten(active());
    const std::vector<std::uint8_t> edited = composite.to_rgba8();
    EXPECT_NE(edited, first);
    // Pixel (10, 10) is inside the green square.
    const std::size_t at = (10 * active().size.width + 10) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>{edited[at], edited[at + 1], edited[at + 2], edited[at + 3]}),
              (std::vector<std::uint8_t>{0, 255, 0, 255}));

    // Saving goes through "file.saveACopy": plain Save As belongs to the interface.
    const fs::path bundle = dir / "edited.zorvik";
    run("file.saveACopy", R"({"path":)" + path_json(bundle) + "}");
    run("file.close", "{}");
    ASSERT_TRUE(session.documents.empty());

    open(bundle);
    if (HasFatalFailure()) return;
    ASSERT_EQ(session.documents.size(), 1u);
    EXPECT_EQ(layer_names(), names);
    EXPECT_TRUE(corvanthel_compose::flatten(active()) == composite);

    const fs::path png = dir / "edited.png";
    const auto saved = run("file.saveACopy", R"({"path":)" + path_json(png) + "}");
    EXPECT_EQ(saved.find("path")->as_string(), png.string());
    EXPECT_EQ(magick_rgba(png), edited);
    run("file.closeAll", "{}");
  }

  Session session;
  fs::path dir;
};

TEST_F(FileRoad, PngOpensEditsSavesAsBundleReopensAndSavesAsPng) {
  const fs::path png = dir / "source.png";
  ASSERT_EQ(std::system(("convert -size 48x32 gradient:'#ff8000-#2040c0' -depth 8 '" + png.string() + "'").c_str()), 0);
  road(png, 0);
}

TEST_F(FileRoad, JpegOpensEditsSavesAsBundleReopensAndSavesAsPng) {
  const fs::path jpg = dir / "source.jpg";
  ASSERT_EQ(std::system(("convert -size 48x32 plasma:fractal -seed 7 -quality 92 '" + jpg.string() + "'").c_str()),
            0);
  road(jpg, 8);
}

}  // namespace
