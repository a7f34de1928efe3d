#include "corvanthel/services.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel::services {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<Filter>& filters) {
  std::vector<std::string> out;
  for (const auto& f : filters) out.push_back(f.name);
  return out;
}

TEST(SavePanel, FilterNamedByTheExtensionComesFirst) {
  const std::vector<std::string> defaults = {"Duruzuvaz", "PNG",   "JPEG",    "WebP",
                                             "TIFF",      "Targa", "OpenEXR", "PDF"};
  struct Case {
    std::string suggested;
    std::string first;
  };
  const Case cases[] = {
      {"picture.PNG", "PNG"},       {"a.jpeg", "Duruzuvaz"}, {"a.tiff", "Duruzuvaz"},
      {"one/two/three.pdf", "PDF"}, {"x.psb", "Duruzuvaz"},  {"x.tga", "Targa"},
      {"..", "Duruzuvaz"},          {"noext", "Duruzuvaz"},  {"a.b.exr", "OpenEXR"},
  };
  for (const auto& c : cases) {
    const auto got = names(save_filters(c.suggested));
    EXPECT_EQ(got.front(), c.first) << c.suggested;
    // The other rows keep their order.
    auto rest = defaults;
    rest.erase(std::find(rest.begin(), rest.end(), c.first));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), rest) << c.suggested;
  }
  EXPECT_EQ(suggested_name("one/two/three.pdf"), "three.pdf");
  EXPECT_EQ(open_filters().front().extensions.size(), 39u);
}

TEST(ZenityPanels, ArgumentsAndAnswers) {
  EXPECT_EQ(zenity_save_args("dir/Untitled.png"),
            (std::vector<std::string>{
                "--file-selection", "--save", "--confirm-overwrite", "--filename=Untitled.png",
                "--file-filter=PNG | *.png", "--file-filter=Duruzuvaz | *.psd *.psb",
                "--file-filter=JPEG | *.jpg", "--file-filter=WebP | *.webp",
                "--file-filter=TIFF | *.tif", "--file-filter=Targa | *.tga",
                "--file-filter=OpenEXR | *.exr", "--file-filter=PDF | *.pdf"}));
  EXPECT_EQ(zenity_open_args({{"Brushes", {"abr"}}}, true),
            (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                      "--file-filter=Brushes | *.abr"}));

  // A stand-in zenity on PATH: it answers with its first argument's file, or cancels.
  const fs::path bin =
      fs::temp_directory_path() / ("corvanthel-zenity-" + std::to_string(getpid()));
  fs::create_directories(bin);
  const fs::path picked = bin / "picked.txt";
  std::ofstream(picked) << "abc";
  {
    std::ofstream script(bin / "zenity");
    script << "#!/bin/sh\nif [ -e \"" << (bin / "cancel").string() << "\" ]; then exit 1; fi\n"
           << "printf '%s\\n' \"" << picked.string() << "\"\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const Native n = native(std::nullopt);
  auto read = n.open_and_read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, picked.string());
  EXPECT_EQ(read->second, (Bytes{'a', 'b', 'c'}));
  // A file that is gone by the time it is read gives the path with the read error.
  fs::remove(picked);
  read = n.open_and_read();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->second);
  std::ofstream(bin / "cancel") << "";
  EXPECT_FALSE(n.save_panel("x.png"));
  EXPECT_FALSE(n.pick_files());
  ::setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(bin);
}

TEST(NativeMembers, FilesPngAndWorkspace) {
  const fs::path dir =
      fs::temp_directory_path() / ("corvanthel-services-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  auto workspace = corvanthel_automation::AuthorizedWorkspace::create((dir / "in").string(),
                                                                      (dir / "out").string());
  ASSERT_TRUE(workspace);
  const Native n = native(*workspace);

  const std::string log = (dir / "log.txt").string();
  EXPECT_FALSE(n.append_text(log, "a"));
  EXPECT_FALSE(n.append_text(log, "b"));
  std::ifstream in(log);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "ab");
  EXPECT_TRUE(n.append_text((dir / "none/log.txt").string(), "a"));

  EXPECT_FALSE(n.encode_png(2, 2, Bytes(15, 0)));
  auto png = n.encode_png(2, 1, Bytes{255, 0, 0, 255, 0, 0, 255, 128});
  ASSERT_TRUE(png);
  EXPECT_EQ(Bytes(png->begin(), png->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

  std::ofstream(dir / "in/pic.txt") << "xy";
  fs::create_directories(dir / "in/sub");
  std::ofstream(dir / "in/sub/b.txt") << "z";
  auto got = n.workspace_read("sub/b.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "b.txt");
  EXPECT_EQ(got->second, Bytes{'z'});
  EXPECT_FALSE(n.workspace_read("../log.txt"));
  EXPECT_FALSE(n.workspace_write("b.txt", Bytes{'q'}));
  EXPECT_TRUE(fs::exists(dir / "out/b.txt"));
  EXPECT_EQ(
      n.authorize_command("image.mode.rgb", corvanthel_base::json::Object{}),
      "automation command `image.mode.rgb` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods");
  EXPECT_EQ(n.authorize_command("file.new", corvanthel_base::json::Object{}), std::nullopt);
  EXPECT_FALSE(native(std::nullopt).workspace_read);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthel::services

namespace corvanthel::services {
namespace {

TEST(LensLoader, ReadsTheFileAnewOnEachCall) {
  const fs::path dir = fs::temp_directory_path() / ("corvanthel-lens-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "lens-database.json";
  std::ofstream(file) << "{}";
  auto load = lens_loader(file);
  EXPECT_EQ(load(), (Bytes{'{', '}'}));
  fs::remove(file);
  EXPECT_EQ(load(), std::nullopt);
  std::ofstream(file) << "[]";
  EXPECT_EQ(load(), (Bytes{'[', ']'}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthel::services

namespace corvanthel::services {
namespace {

namespace atomic = corvanthel_format::atomic;

// A document of two layers: a background and a layer of noise large enough that its file is
// handed to the file in several writes, and that lengths are written back over bytes already
// handed on.
corvanthel_doc::Document layered_document() {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  constexpr std::uint32_t kSide = 1200;
  corvanthel_doc::Document doc("doc", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  const corvanthel_color::PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  corvanthel_raster::Surface back(rgba);
  back.fill_rect({0, 0, kSide, kSide}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(back)));
  Bytes noise(std::size_t{kSide} * kSide * 4);
  std::uint32_t state = 12345;
  for (auto& b : noise) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  doc.layers.emplace_back(
      "Noise", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface::from_interleaved(
                   rgba, {0, 0, kSide, kSide}, noise)));
  return doc;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The real file system, but the new file refuses any write that would take it past `budget`
// bytes, and (when `refuse_back`) every write back.
class FailingFs final : public atomic::RealFs {
 public:
  std::uint64_t budget = UINT64_MAX;
  bool refuse_back = false;
  std::size_t writes = 0;

  corvanthel_base::Expected<void, corvanthel_format::IoError> write_new_from(
      const fs::path& path, const atomic::Producer& produce) override {
    return RealFs::write_new_from(path, [&](atomic::NewFile& file) {
      Limited limited(*this, file);
      return produce(limited);
    });
  }

 private:
  class Limited final : public atomic::NewFile {
   public:
    Limited(FailingFs& fs, atomic::NewFile& file) : fs_(fs), file_(file) {}
    corvanthel_base::Expected<void, corvanthel_format::IoError> write(
        std::span<const std::uint8_t> bytes) override {
      ++fs_.writes;
      if (written_ + bytes.size() > fs_.budget) return refused();
      written_ += bytes.size();
      return file_.write(bytes);
    }
    corvanthel_base::Expected<void, corvanthel_format::IoError> write_back(
        std::uint64_t at, std::span<const std::uint8_t> bytes) override {
      if (fs_.refuse_back) return refused();
      return file_.write_back(at, bytes);
    }

   private:
    static std::unexpected<corvanthel_format::IoError> refused() {
      return std::unexpected(corvanthel_format::IoError::with_message(
          corvanthel_format::IoErrorKind::Other, "no space left on device"));
    }
    FailingFs& fs_;
    atomic::NewFile& file_;
    std::uint64_t written_ = 0;
  };
};

struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("corvanthel-save-" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
};

TEST(SaveStreamed, WritesTheBytesOfTheExportAndReplacesTheFile) {
  const corvanthel_doc::Document doc = layered_document();
  TempFolder folder;
  for (const char* name : {"a.psd", "a.psb"}) {
    corvanthel_io::ExportOptions options;
    options.selected_layers = {doc.layers[1].id};
    auto expected = corvanthel_io::export_(doc, name, options);
    ASSERT_TRUE(expected);
    const fs::path target = folder.path / name;
    std::ofstream(target) << "old";
    FailingFs real;
    auto saved = save_streamed(real, doc, target.string(), options);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected->notices);
    EXPECT_GT(real.writes, 1u) << name;
    EXPECT_TRUE(read_file(target) == expected->bytes) << name;
  }
  EXPECT_EQ(folder.entries(), 2u);
}

TEST(SaveStreamed, AFailedWriteLeavesTheOldFile) {
  const corvanthel_doc::Document doc = layered_document();
  const auto size = corvanthel_io::export_(doc, "a.psd", {})->bytes.size();
  TempFolder folder;
  const fs::path target = folder.path / "a.psd";
  std::ofstream(target) << "old";
  struct Case {
    std::uint64_t budget;
    bool refuse_back;
  };
  for (const Case& c :
       {Case{0, false}, Case{size / 2, false}, Case{size - 1, false}, Case{UINT64_MAX, true}}) {
    FailingFs failing;
    failing.budget = c.budget;
    failing.refuse_back = c.refuse_back;
    auto saved = save_streamed(failing, doc, target.string(), {});
    ASSERT_FALSE(saved) << c.budget;
    EXPECT_NE(saved.error().find("no space left on device"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(target), (Bytes{'o', 'l', 'd'})) << c.budget;
    EXPECT_EQ(folder.entries(), 1u) << c.budget;  // no temporary file is left
  }
}

}  // namespace
}  // namespace corvanthel::services
