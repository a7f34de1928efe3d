// Brush libraries from the test builder, read by GIMP: it loads the sampled tips with the sizes
// the import gives them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../../psd/tests/abr_builder.hpp"
#include "../../psd/tests/peers.hpp"
#include "corvanthel_io/abr_map.hpp"

namespace abr_map_interop_test {
namespace {

using corvanthel_paint::tile::GrayTile;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;
using Bytes = std::vector<std::uint8_t>;

Bytes ramp(std::uint32_t w, std::uint32_t h) {
  Bytes b(std::size_t{w} * h);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 % 256);
  return b;
}

// GIMP: every brush it loaded from a brush library, one line each: the name and
// the width and height of its mask.
std::string gimp_brushes_script(const std::string& out) {
  return "(let ((port (open-output-file \"" + out +
         "\")))\n"
         "  (for-each (lambda (name)\n"
         "      (let ((info (gimp-brush-get-info name)))\n"
         "        (display name port) (display \" \" port)\n"
         "        (display (car info) port) (display \" \" port)\n"
         "        (display (cadr info) port) (newline port)))\n"
         "    (cadr (gimp-brushes-get-list \"[.]abr-\")))\n"
         "  (close-output-port port))\n";
}

TEST(AbrInterop, GimpLoadsTheSampledTipsWithTheSizesWeRead) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  using namespace abr_build;
  const Bytes v2 =
      legacy(2, 2,
             {sampled(2, 25, {'L', 'e', 'a', 'f'}, true, body(5, 3, 8, ramp(5, 3))),
              sampled(2, 25, {'S', 't', 'o', 'n', 'e'}, true, body(4, 6, 8, ramp(4, 6)))});
  Bytes samp;
  // Identifiers of 36 characters, as GIMP expects in version 6.1 samples.
  corvanthel_psd::put(samp,
                      tip(1, "00000000-0000-4000-8000-000000000001", body(7, 2, 8, ramp(7, 2))));
  corvanthel_psd::put(
      samp, tip(1, "00000000-0000-4000-8000-000000000002", body(3, 9, 8, ramp(3, 9), true)));
  const Bytes v6 = sectioned(6, 1, {section("samp", samp)});

  // Ours: the names and tip sizes the import gives, named as GIMP names a library's brushes: the
  // file name, then the brush's name or, without one, its position from 1.
  std::vector<std::string> ours;
  for (const auto& [file, bytes] : {std::pair<std::string, Bytes>{"legacy", v2}, {"tips", v6}}) {
    const auto read = corvanthel_io::abr_map::read_abr(bytes, "g");
    ASSERT_TRUE(read.has_value()) << read.error();
    for (std::size_t i = 0; i < read->presets.size(); ++i) {
      const auto& tile = std::get<GrayTile>(read->presets[i].brush.tip);
      const std::string name =
          file + ".abr-" + (file == "tips" ? fmt::format("{:03}", i + 1) : read->presets[i].name);
      ours.push_back(name + " " + std::to_string(tile.width) + " " + std::to_string(tile.height));
    }
  }
  std::sort(ours.begin(), ours.end());

  TempDir dir;
  const std::string brushes = dir / "home/.config/GIMP/2.10/brushes";
  run("mkdir -p '" + brushes + "'");
  write_file(brushes + "/legacy.abr", v2);
  write_file(brushes + "/tips.abr", v6);
  write_text(dir / "batch.scm", gimp_brushes_script(dir / "brushes.txt"));
  psd_test::run_in(dir, psd_test::gimp_command(dir.path / "home") + " -i -b '(load \"" +
                            (dir / "batch.scm") + "\")' -b '(gimp-quit 0)' > '" +
                            (dir / "gimp.log") + "' 2>&1");
  std::istringstream in(run("sort '" + (dir / "brushes.txt") + "'"));
  std::vector<std::string> theirs;
  for (std::string line; std::getline(in, line);) theirs.push_back(line);
  EXPECT_EQ(theirs, ours) << run("tail -5 '" + (dir / "gimp.log") + "'");
}

}  // namespace
}  // namespace abr_map_interop_test
