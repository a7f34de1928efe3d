// The image of a copied file: which of the files named on the clipboard gives the image, and
// which files a paste may read, a person's or one that automation drives.
#include "shell/clipboard_files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_ui/lib.hpp"

namespace clipboard_files_test {
namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
using corvanthel_codecs::Format;
using corvanthel_ui::ClipboardImage;
using corvanthel_ui::clipboard_files::first_image;
using Bytes = std::vector<std::uint8_t>;

// A `width` × `height` image whose pixels count up, in `format`.
Bytes image_file(std::uint32_t width, std::uint32_t height, Format format) {
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i % 4 == 3 ? 255 : i * 7);
  auto image =
      corvanthel_codecs::Image::from_raw(width, height, corvanthel_codecs::ChannelLayout::Rgba,
                                         corvanthel_codecs::SampleType::U8, rgba);
  EXPECT_TRUE(image);
  auto bytes = corvanthel_codecs::encode(*image, format, {});
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

// A folder of files for one test, removed at its end.
struct Folder {
  fs::path dir;
  explicit Folder(std::string_view name)
      : dir(fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return (dir / name).string();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads files where they are, counting the bytes it gave.
struct CountingReader {
  std::size_t bytes = 0;
  corvanthel_ui::clipboard_files::Reader reader() {
    return
        [this](const std::string& path, std::optional<std::size_t> limit) -> std::optional<Bytes> {
          std::ifstream in(path, std::ios::binary);
          if (!in) return std::nullopt;
          Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (limit && all.size() > *limit) all.resize(*limit);
          bytes += all.size();
          return all;
        };
  }
};

TEST(ClipboardFiles, TheFirstFileThatIsAnImageGivesIt) {
  Folder f("clipboard_files_first");
  const std::string png = f.write("photo.png", image_file(5, 4, Format::Png));
  const std::string bmp = f.write("scan.bmp", image_file(3, 2, Format::Bmp));
  const Bytes targa = image_file(6, 1, Format::Tga);
  const std::string tga = f.write("frame.tga", targa);
  const std::string unnamed_tga = f.write("frame.dat", targa);
  const std::string misnamed_png = f.write("really-a-png.tga", image_file(2, 7, Format::Png));
  const std::string notes = f.write("notes.txt", text("not an image at all"));
  Bytes cut = image_file(9, 9, Format::Png);
  cut.resize(cut.size() / 2);
  const std::string broken = f.write("broken.png", cut);
  const std::string missing = f.path("gone.png");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  };
  const Case cases[] = {
      {"an image after a text file", {notes, png}, std::pair{5u, 4u}},
      {"the first of two images", {bmp, png}, std::pair{3u, 2u}},
      {"past a missing and a broken file", {missing, broken, bmp}, std::pair{3u, 2u}},
      {"a Targa file by its name", {tga}, std::pair{6u, 1u}},
      {"a Targa file without its name", {unnamed_tga}, std::nullopt},
      {"a PNG named as a Targa file", {misnamed_png}, std::pair{2u, 7u}},
      {"no image among the files", {notes, missing, broken}, std::nullopt},
      {"no files", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingReader counting;
    const std::optional<ClipboardImage> got = first_image(c.paths, counting.reader());
    ASSERT_EQ(got.has_value(), c.size.has_value());
    if (!got) continue;
    EXPECT_EQ(std::pair(got->width, got->height), *c.size);
    EXPECT_EQ(got->rgba.size(), std::size_t{got->width} * got->height * 4);
  }
  // A file that is no image is read no further than the bytes that tell a format.
  const std::string large = f.write("large.txt", Bytes(1 << 20, 'x'));
  CountingReader counting;
  EXPECT_FALSE(first_image({large}, counting.reader()));
  EXPECT_EQ(counting.bytes, corvanthel_ui::clipboard_files::kHeadBytes);
}

// The pixels of the image pasted from `path` are those the codecs decode from the file.
TEST(ClipboardFiles, TheImageIsTheFilesWholeImage) {
  Folder f("clipboard_files_whole");
  const Bytes bytes = image_file(7, 3, Format::Png);
  const std::string png = f.write("a.png", bytes);
  const auto decoded = corvanthel_codecs::decode(bytes);
  ASSERT_TRUE(decoded);
  CountingReader counting;
  const auto got = first_image({png}, counting.reader());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rgba, decoded->to_rgba8());
}

// A paste reads the files the clipboard names for a person wherever they are; a paste that
// automation drives reads only those below its read root, through the workspace, and otherwise
// takes the clipboard's own image.
TEST(ClipboardFiles, APasteReadsTheNamedFilesAsItsDriverMay) {
  Folder f("clipboard_files_paste");
  const std::string inside = f.write("root/in.png", image_file(5, 4, Format::Png));
  const std::string outside = f.write("elsewhere/out.png", image_file(6, 2, Format::Png));
  const std::string root = f.path("root");
  struct Case {
    const char* name;
    bool automation;
    std::vector<std::string> named;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  const Case cases[] = {
      {"a person, a file anywhere", false, {outside}, {6, 2}},
      {"automation, a file below its root", true, {inside}, {5, 4}},
      {"automation, a file elsewhere", true, {outside}, {3, 1}},
      {"automation, a path that climbs out of its root",
       true,
       {root + "/../elsewhere/out.png"},
       {3, 1}},
      {"a person, a file that is no image", false, {f.write("t.txt", text("text"))}, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    services.clipboard_files = [&c] { return c.named; };
    services.clipboard_get =
        []() -> corvanthel_base::Expected<std::optional<ClipboardImage>, std::string> {
      return ClipboardImage{3, 1, Bytes(12, 200)};
    };
    // The workspace: relative paths strictly below the root.
    std::vector<std::string> asked;
    services.automation_read_folder = root;
    services.read_authority = [&asked, &root](std::string_view path)
        -> corvanthel_base::Expected<std::pair<std::string, Bytes>, corvanthel_ui::UiError> {
      asked.emplace_back(path);
      if (path.starts_with('/') || path.find("..") != std::string_view::npos)
        return std::unexpected(
            corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Refused, "outside the root"});
      std::ifstream in(root + "/" + std::string(path), std::ios::binary);
      return std::pair(std::string(path), Bytes((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>()));
    };
    app_fixture::Harness h(std::move(services));
    h.app.synthetic_input = c.automation;
    const auto made = h.app.run_command("file.newFromClipboard", json::Object{});
    h.app.synthetic_input = false;
    ASSERT_TRUE(made) << made.error().message;
    ASSERT_EQ(h.app.engine.documents.size(), 1u);
    const auto& size = h.app.engine.documents[0].doc->size;
    EXPECT_EQ(std::pair(size.width, size.height), c.size);
    // Automation never reads a file of its own accord, only through the workspace.
    if (!c.automation) {
      EXPECT_TRUE(asked.empty());
    }
  }
}

}  // namespace
}  // namespace clipboard_files_test
