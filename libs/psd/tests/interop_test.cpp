// Files written at test time by ImageMagick, GIMP, Krita and psd-tools read and write back byte for
// byte and decode as those programs decode them; files we assemble open in them with our names,
// rectangles and pixels.
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "corvanthel_psd/transcode.hpp"
#include "interop_scripts.hpp"
#include "peers.hpp"
#include "test_util.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <sstream>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// psd-tools lives in the system interpreter.
constexpr const char* kPython = "/usr/bin/python3";

// One record to build. When divider is set, assemble ignores rect and method and writes an empty,
// uncompressed section record instead.
struct OurLayer {
  std::string name;
  layer::Rect rect;
  Compression method;
  std::optional<SectionKind> divider;
};

// A generated file beside the model it was written from, so tests can compare a peer's output with
// the model in memory and not with a second read of the file.
struct Assembled {
  std::string file;
  PsdFile psd;
  // Kept unencoded, so a peer's decoded planes can be compared without going through our own
  // decoder.
  Bytes merged;  // the merged planes
};

// Deterministic test bytes: the same length, seed and alpha flag give the same plane. With seed 1,
// byte 13 is (91 + 29 + 61) ^ (169 % 7) = 181 ^ 1 = 180. For alpha, or-ing in 0x81 keeps each byte
// at 129 or more, so no pixel is fully transparent; byte 0 goes from 61 to 189.
Bytes pattern(std::uint64_t bytes, int seed, bool alpha) {
  Bytes out(static_cast<std::size_t>(bytes));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto v = static_cast<std::uint8_t>(
        (i * 7 + (i / 13) * 29 + static_cast<std::size_t>(seed) * 61) ^ ((i * i) % 7));
    out[i] = alpha ? static_cast<std::uint8_t>(v | 0x81) : v;
  }
  return out;
}

// Builds the model in record order, bottom first, encoding synthetic planes for each channel.
// Results are dereferenced unchecked, so a rectangle or method the library refuses is a mistake in
// the test data, not a case handled here.
Assembled assemble(std::string file, Header header, const std::vector<OurLayer>& layers,
                   Compression merged_method) {
  Assembled a;
  a.file = std::move(file);
  a.psd.header = header;
  a.psd.resources.push_back(version_info_resource(true));
  // Has to agree with header_of, which derives the header's channel count by the same rule.
  const std::uint16_t colors = header.color_mode.kind == ColorMode::Rgb ? 3 : 1;
  LayerInfo info;
  // Runs on across channels and records, so neighbouring planes differ and a swapped channel shows
  // up. Section records advance it too, although their planes are empty; inserting one changes the
  // pixels of the layers after it.
  int seed = 1;
  for (const OurLayer& l : layers) {
    LayerRecord rec;
    // An empty rectangle makes the planes below zero bytes long.
    rec.rect = l.divider ? layer::Rect{} : l.rect;
    // The name is stored twice: its raw UTF-8 bytes here, which the ImageMagick test looks for,
    // and the Unicode block below, which the psd-tools dump prefers.
    rec.pascal_name.assign(l.name.begin(), l.name.end());
    rec.blending_ranges = BlendingRanges::full(colors);
    rec.blocks.push_back(TaggedBlock::unicode_name(l.name));
    if (l.divider)
      rec.blocks.push_back(TaggedBlock::section_divider(*l.divider, std::nullopt, std::nullopt));
    if (l.divider) rec.flags = 0x18;
    // Width comes first, then height: rectangle {2, 3, 10, 13} is top, left, bottom, right and
    // gives 10 by 8.
    const auto size = *rec.rect.size();
    const PlaneLayout layout{1, size.first, size.second, header.depth, header.psb};
    // Channel -1 is the transparency plane and is stored ahead of the colours, which count from 0.
    for (int id = -1; id < colors; ++id) {
      const Bytes plane = pattern(*layout.total_bytes(), seed++, id == -1);
      auto data = encode_planes(l.divider ? Compression::Uncompressed : l.method, plane, layout);
      // The method recorded with the channel must be the one passed to encode_planes above, or
      // readers would decode the data wrongly; both places use the same condition.
      rec.channels.push_back(
          {static_cast<std::int16_t>(id), l.divider ? Compression::Uncompressed : l.method, *data});
    }
    info.records.push_back(std::move(rec));
  }
  // Has to run before info is moved into the model on the next line.
  EXPECT_TRUE(info.pad_to(header.psb, 4));
  a.psd.layer_info = std::move(info);
  // Seed 99 lies well above the layer seeds, which reach 24 in the largest file of our_files, so a
  // layer plane is not mistaken for merged data.
  a.merged = pattern(*expected_image_bytes(header), 99, false);
  a.psd.image_data = *ImageData::encode(merged_method, a.merged, header);
  return a;
}

// The channel count covers the colours alone, with no merged alpha plane. Modes other than Rgb get
// one channel, which fits Grayscale, the other mode our_files passes.
Header header_of(std::uint32_t w, std::uint32_t h, std::uint16_t depth, ColorMode mode, bool psb) {
  Header hd;
  hd.psb = psb;
  hd.width = w;
  hd.height = h;
  hd.depth = depth;
  hd.color_mode = mode;
  hd.channels = mode.kind == ColorMode::Rgb ? 3 : 1;
  return hd;
}

// The three files cover RGB and grayscale, 8 and 16 bits, PSD and PSB, and between them all four
// compression methods. Records run bottom first, so a group starts with its bounding divider and
// ends with the record that carries its name: the first file reads as "Grund, Gruppe [Zip ✓,
// Predicted], Rle".
std::vector<Assembled> our_files() {
  std::vector<Assembled> files;
  files.push_back(
      assemble("ours_methods.psd", header_of(24, 16, 8, ColorMode::Rgb, false),
               {{"Grund", {0, 0, 16, 24}, Compression::Uncompressed, std::nullopt},
                {"</Layer group>", {}, Compression::Uncompressed, SectionKind::BoundingDivider},
                {"Zip ✓", {2, 3, 10, 13}, Compression::Zip, std::nullopt},
                {"Predicted", {5, 1, 15, 9}, Compression::ZipPredicted, std::nullopt},
                {"Gruppe", {}, Compression::Uncompressed, SectionKind::OpenGroup},
                {"Rle", {1, 14, 9, 22}, Compression::Rle, std::nullopt}},
               Compression::Rle));
  // Its merged data is stored with prediction, so the ImageMagick test checks just the layers of
  // this file.
  files.push_back(assemble("ours_gray16.psd", header_of(20, 10, 16, ColorMode::Grayscale, false),
                           {{"Eins", {0, 0, 10, 20}, Compression::ZipPredicted, std::nullopt},
                            {"Zwei", {3, 4, 8, 15}, Compression::Rle, std::nullopt}},
                           Compression::ZipPredicted));
  files.push_back(assemble("ours.psb", header_of(30, 20, 8, ColorMode::Rgb, true),
                           {{"A", {0, 0, 20, 30}, Compression::Rle, std::nullopt},
                            {"B", {4, 5, 14, 25}, Compression::Zip, std::nullopt}},
                           Compression::Rle));
  return files;
}

// These names must match the output names of the convert commands in Peers, since the tests read
// the files by name.
const char* const kImageMagickFiles[] = {"im_rgb8.psd",    "im_rgb16.psd",   "im_gray.psd",
                                         "im_cmyk.psd",    "im_layered.psd", "im_flat.psb",
                                         "im_layered.psb", "im_zip.psd"};
// Written by gimp-files in the batch script, which spells the same names.
const char* const kGimpFiles[] = {"gimp_layers.psd", "gimp_layers16.psd", "gimp_gray16.psd"};

// Every peer runs once for the whole suite: the slow ones (GIMP, Krita) side by side.
struct Peers {
  // Working directory for inputs, scripts, logs and dumps. Tests find a peer's result by its file
  // name in here.
  TempDir dir;
  // The flags decide which constructor steps run, and the tests skip on the same flags.
  bool magick = have_program("convert");
  bool gimp = have_program("gimp");
  bool krita = have_program("krita");
  // Probes the interpreter that later runs the scripts; exit status 0 means the import worked.
  bool psd_tools =
      std::system((std::string(kPython) + " -c 'import psd_tools' > /dev/null 2>&1").c_str()) == 0;
  // Initialised before the constructor body runs, which writes these models to disk.
  std::vector<Assembled> ours = our_files();

  // The order of the steps matters. Our files are written first because GIMP and the dump read
  // them; GIMP and Krita must finish before their files are edited; the dump comes last so that
  // its wildcards also pick up the resaved and edited files.
  Peers() {
    for (const Assembled& a : ours) write_file(dir / a.file, *a.psd.to_bytes());
    const std::string d = dir.path.string();
    // Collects background commands, each ending in "&", to be started together once all their
    // inputs exist.
    std::string slow;
    if (magick) {
      // The commands are chained with &&, so one that fails also leaves the files after it
      // unwritten.
      run(fmt::format(
          "cd '{}' && convert -size 13x7 gradient:red-blue im_rgb8.psd && "
          "convert -size 13x7 gradient:red-blue -depth 16 im_rgb16.psd && "
          "convert -size 11x5 gradient: -colorspace gray im_gray.psd && "
          "convert -size 9x6 gradient:cyan-yellow -colorspace cmyk im_cmyk.psd && "
          "convert -size 20x10 xc:red \\( -size 8x4 gradient:blue-green \\) \\( -size 5x5 "
          "gradient: \\) im_layered.psd && "
          "convert -size 13x7 gradient:red-blue im_flat.psb && "
          "convert -size 20x10 xc:red \\( -size 8x4 gradient:blue-green \\) im_layered.psb && "
          "convert -size 13x7 gradient:red-blue -compress zip im_zip.psd",
          d));
    }
    if (gimp) {
      // One script: a step that fails is caught, and the next still runs.
      std::string script = kGimpHelpers;
      script += fmt::format("(catch #f (gimp-files \"{}\"))\n", d);
      // Each resaved copy gets the prefix gimp_, which the GIMP test puts together again to find
      // it. The PSB is attempted as well; its failure is caught and the test passes over it.
      for (const Assembled& a : ours)
        script +=
            fmt::format("(catch #f (resave \"{}/{}\" \"{}/gimp_{}\"))\n", d, a.file, d, a.file);
      write_text(dir / "batch.scm", script);
      slow += fmt::format(
          "(gimp -i -b '(load \"{}/batch.scm\")' -b '(gimp-quit 0)' > '{}/gimp.log' 2>&1) & ", d,
          d);
    }
    // The OpenRaster archive is written by the interpreter that the psd-tools probe checked, so
    // both flags are required here, and the Krita test skips on the same pair.
    if (krita && psd_tools) {
      write_text(dir / "ora.py", kOpenRaster);
      run(fmt::format("{} '{}/ora.py' '{}/nested.ora'", kPython, d, d));
      // Krita insists on an X display; a virtual one serves when there is no real one.
      slow += fmt::format(
          "({} --export --export-filename '{}/krita.psd' '{}/nested.ora' > '{}/krita.log' 2>&1) & ",
          psd_test::krita_command(dir.path / "krita-home"), d, d, d);
    }
    // The closing "wait" keeps the shell alive until both background programs end; without it the
    // steps below could run before their files exist.
    if (!slow.empty()) psd_test::run_in(dir, slow + "wait");
    if (psd_tools) {
      write_text(dir / "dump.py", kPsdToolsDump);
      write_text(dir / "edit.py", kPsdToolsEdit);
      // A file is missing when its program is absent or failed. No edited copy is made then, and
      // the edit test passes over it.
      for (const char* f : {"gimp_layers.psd", "krita.psd"})
        if (std::filesystem::exists(dir / f))
          run(fmt::format("cd '{}' && {} edit.py {} edited_{}", d, kPython, f, f));
      run(fmt::format("cd '{}' && {} dump.py *.psd *.psb 2> dump.log", d, kPython));
    }
  }

  [[nodiscard]] std::string path(const std::string& file) const { return dir / file; }
  // Presence of a file is how tests learn the outcome of a step: a missing resaved file means the
  // peer failed, and a .error file means that psd-tools refused the input.
  [[nodiscard]] bool exists(const std::string& file) const {
    return std::filesystem::exists(dir / file);
  }
};

// Set while the Interop suite runs. The helpers below dereference it unchecked, so they may be
// called from Interop tests only.
Peers* peers = nullptr;

class Interop : public ::testing::Test {
 protected:
  // The peers are slow to start, so their one run is shared by the tests, which should treat the
  // files in its directory as read-only.
  static void SetUpTestSuite() {
    if (!peers) peers = new Peers();
  }
  // Resetting the pointer lets a repeated run of the suite build a new set of files.
  static void TearDownTestSuite() {
    delete peers;
    peers = nullptr;
  }
};

// Reads without the write-back check. A failed read is recorded and an empty model returned, so
// the caller carries on with no layers.
PsdFile read_psd(const std::string& path) {
  auto f = PsdFile::from_bytes(read_file(path));
  EXPECT_TRUE(f) << path << ": " << err(f);
  return f ? *f : PsdFile{};
}

// Reads, writes back and compares; the file model.
PsdFile round_trip(const std::string& file) {
  // The original bytes are kept for comparison with the written ones.
  const Bytes bytes = read_file(peers->path(file));
  auto f = PsdFile::from_bytes(bytes);
  EXPECT_TRUE(f) << file << ": " << err(f);
  // Nothing can be written back from a failed read; the caller goes on with an empty model.
  if (!f) return {};
  auto back = f->to_bytes();
  EXPECT_TRUE(back) << file << ": " << err(back);
  // Compares whole files, so the model has to preserve even the parts that it does not interpret.
  // A mismatch is recorded, but the model is still returned for the decoding checks.
  EXPECT_TRUE(back && *back == bytes) << file << " does not write back unchanged";
  return *f;
}

// Decodes all merged channels into consecutive planes, not interleaved pixels: 13 by 7 RGB at 8
// bits gives 273 bytes, 91 per channel. Returns no bytes on failure, which then also fails the
// caller's comparison.
Bytes merged_planes(const PsdFile& f) {
  auto planes = decode_planes(
      f.image_data.compression, f.image_data.data,
      {f.header.channels, f.header.width, f.header.height, f.header.depth, f.header.psb});
  EXPECT_TRUE(planes) << err(planes);
  return planes ? *planes : Bytes{};
}

// One line of a .layers file from the psd-tools dump.
struct ToolsLayer {
  std::string name;
  layer::Rect rect;
  int opacity = 0;
};

// Parses the dump's tab-separated lines in record order, so entry i describes record i, section
// records included.
std::vector<ToolsLayer> tools_layers(const std::string& file) {
  std::vector<ToolsLayer> out;
  const Bytes text = read_file(peers->path(file + ".layers"));
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string part;
    while (std::getline(s, part, '\t')) f.push_back(part);
    // A line without exactly six fields is dropped, for instance when a name contains a tab. The
    // loss then surfaces as a count mismatch in expect_decodes_as_psd_tools.
    if (f.size() != 6) continue;
    // The dump writes top, left, bottom, right, the same order as the members of Rect.
    out.push_back({f[0],
                   {std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])},
                   std::stoi(f[5])});
  }
  return out;
}

// Checks merged planes, names, rectangles and every colour and alpha channel against psd-tools.
void expect_decodes_as_psd_tools(const std::string& file, const PsdFile& f) {
  // Without this check a refused file would show up as missing dumps, not with psd-tools' own
  // traceback. FAIL leaves this function only; the calling test continues.
  if (peers->exists(file + ".error")) {
    const Bytes why = read_file(peers->path(file + ".error"));
    FAIL() << "psd-tools refuses " << file << ": " << std::string(why.begin(), why.end());
  }
  EXPECT_EQ(merged_planes(f), read_file(peers->path(file + ".merged"))) << file;
  const auto layers = tools_layers(file);
  // A file without layer information counts as zero records, as the dump writes an empty .layers
  // file for it.
  const std::size_t n = f.layer_info ? f.layer_info->records.size() : 0;
  // Must stop here on a mismatch, because the loop indexes both lists with i.
  ASSERT_EQ(layers.size(), n) << file;
  for (std::size_t i = 0; i < n; ++i) {
    const LayerRecord& rec = f.layer_info->records[i];
    EXPECT_EQ(rec.name(), layers[i].name) << file << " record " << i;
    EXPECT_EQ(rec.rect, layers[i].rect) << file << " record " << i;
    for (const ChannelData& c : rec.channels) {
      // The dump skips ids below -1 too, so there is no file to compare these channels with.
      if (c.id < -1) continue;
      auto ours = rec.decode_channel(c.id, f.header.depth, f.header.psb);
      ASSERT_TRUE(ours) << file << " record " << i << " channel " << c.id << ": " << err(ours);
      // Dump files are named by record index and channel id, such as gimp_layers.psd.L0.C-1 for
      // the transparency of the bottom record.
      EXPECT_EQ(*ours, read_file(peers->path(fmt::format("{}.L{}.C{}", file, i, c.id))))
          << file << " record " << i << " channel " << c.id;
    }
  }
}

// The pixel layers of a file (no section records), bottom first, with their names.
std::vector<const LayerRecord*> pixel_layers(const PsdFile& f) {
  // The pointers refer to records inside f, so f must outlive the result and its record list must
  // not change meanwhile.
  std::vector<const LayerRecord*> out;
  if (!f.layer_info) return out;
  for (const LayerRecord& r : f.layer_info->records) {
    // A record can carry a divider block and still be an ordinary layer; kind AnyOther marks that
    // case, so it is kept.
    const auto d = r.section_divider();
    if (!d || d->kind == SectionKind::AnyOther) out.push_back(&r);
  }
  return out;
}

// A tree as text: groups in brackets, bottom first.
std::string tree_text(const PsdFile& f, const std::vector<LayerNode>& nodes) {
  // Nodes hold record indices, so they must come from the layer tree of this same f. Groups
  // recurse, and siblings are joined with a comma.
  std::string out;
  for (const LayerNode& n : nodes) {
    if (!out.empty()) out += ", ";
    if (const auto* g = std::get_if<LayerNode::Group>(&n.value))
      out += f.layer_info->records[g->record].name() + " [" + tree_text(f, g->children) + "]";
    else
      out += f.layer_info->records[std::get<LayerNode::Layer>(n.value).index].name();
  }
  return out;
}

}  // namespace

// Compares our merged planes with the raw samples convert prints for image 0, after reordering
// ours from planes to interleaved pixels.
TEST_F(Interop, ImageMagickFilesWriteBackAndDecodeAsPeersDo) {
  if (!peers->magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const char* file : kImageMagickFiles) {
    SCOPED_TRACE(file);
    const PsdFile f = round_trip(file);
    const Header& h = f.header;
    const char* map = h.color_mode.kind == ColorMode::Cmyk        ? "cmyk"
                      : h.color_mode.kind == ColorMode::Grayscale ? "gray"
                                                                  : "rgb";
    // The length of the map name is the channel count for "rgb" and "cmyk", but "gray" has four
    // letters and one channel.
    const std::size_t colors =
        h.color_mode.kind == ColorMode::Grayscale ? 1 : std::string(map).size();
    // Big-endian output puts the high byte of a 16-bit sample first, as the PSD planes do, so
    // samples can be compared byte by byte.
    const std::string raw = run(
        fmt::format("convert '{}[0]' -depth {} -endian MSB {}:-", peers->path(file), h.depth, map));
    const Bytes magick(raw.begin(), raw.end());
    const Bytes planes = merged_planes(f);
    const std::size_t sample = h.depth / 8, pixels = std::size_t{h.width} * h.height;
    ASSERT_EQ(magick.size(), pixels * colors * sample);
    // For a 13 by 7 RGB image at 8 bits, channel 1 of pixel 2 moves from planes[91 + 2] to
    // interleaved[2 * 3 + 1], that is from 93 to 7.
    Bytes interleaved(magick.size());
    for (std::size_t c = 0; c < colors; ++c)
      for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t b = 0; b < sample; ++b) {
          std::uint8_t v = planes[(c * pixels + p) * sample + b];
          if (h.color_mode.kind == ColorMode::Cmyk)
            v = static_cast<std::uint8_t>(255 - v);  // stored as 255 = no ink
          interleaved[(p * colors + c) * sample + b] = v;
        }
    EXPECT_EQ(interleaved, magick);
    // psd-tools reads the files whose blend keys it knows (ImageMagick writes its keys
    // byte-reversed).
    if (peers->psd_tools && !peers->exists(std::string(file) + ".error"))
      expect_decodes_as_psd_tools(file, f);
    // Layer channels are checked against psd-tools above: ImageMagick reads its own layers back
    // from elsewhere than their channel data, which psd-tools and we decode alike.
  }
}

// Needs both programs: GIMP writes the files and psd-tools supplies the expected decoding.
TEST_F(Interop, GimpFilesWriteBackAndDecodeAsPsdToolsDoes) {
  if (!peers->gimp) GTEST_SKIP() << "GIMP is not installed";
  if (!peers->psd_tools) GTEST_SKIP() << "python3-psd-tools is not installed";
  for (const char* file : kGimpFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(peers->exists(file)) << run("cat " + peers->path("gimp.log"));
    const PsdFile f = round_trip(file);
    expect_decodes_as_psd_tools(file, f);
  }
  // The layered file keeps its mask, group and blend modes.
  const PsdFile f = read_psd(peers->path("gimp_layers.psd"));
  // The script inserts at position 0, on top of what is there, so the insertion order is also the
  // bottom-first order.
  EXPECT_EQ(tree_text(f, f.layer_tree()), "Bottom, Folder [Inner ä], Top");
  const auto layers = pixel_layers(f);
  ASSERT_EQ(layers.size(), 3u);
  // Index 2 is Top: the records that open and close Folder are left out of the list, leaving
  // Bottom, Inner ä and Top.
  EXPECT_EQ(layers[2]->blend_mode.mode(), corvanthel_color::blend::BlendMode::Multiply);
  // The script asks for 60 percent, and 60 * 255 / 100 = 153.
  EXPECT_EQ(layers[2]->opacity, 153);
  EXPECT_TRUE(layers[2]->mask.mask());
  // The black mask covers the 9 by 5 layer, hence 45 zero bytes. The psd-tools comparison skips
  // channel -2, so the mask pixels are checked here.
  EXPECT_EQ(*layers[2]->decode_channel(-2, 8, false), Bytes(45, 0));
}

TEST_F(Interop, KritaNestedGroupsReadToKritasStructure) {
  if (!peers->krita) GTEST_SKIP() << "Krita is not installed";
  if (!peers->psd_tools)
    GTEST_SKIP() << "python3-psd-tools is not installed (it writes the OpenRaster stack)";
  ASSERT_TRUE(peers->exists("krita.psd")) << run("tail -20 " + peers->path("krita.log"));
  const PsdFile f = round_trip("krita.psd");
  expect_decodes_as_psd_tools("krita.psd", f);
  // OpenRaster lists layers from the top down and tree_text from the bottom up, so each level
  // appears in reverse order of the XML.
  EXPECT_EQ(tree_text(f, f.layer_tree()), "Hintergrund, Außen [Innen [Tief], Mitte], Oben");
}

TEST_F(Interop, PsdToolsEditsWriteBackAndReadAsEdited) {
  if (!peers->psd_tools) GTEST_SKIP() << "python3-psd-tools is not installed";
  // Counts the files found, so a run without any edited file is reported as skipped and not as
  // passed.
  int checked = 0;
  for (const char* file : {"edited_gimp_layers.psd", "edited_krita.psd"}) {
    if (!peers->exists(file)) continue;
    SCOPED_TRACE(file);
    ++checked;
    const PsdFile f = round_trip(file);
    expect_decodes_as_psd_tools(file, f);
    // The edit script leaves groups alone, so section records must not be held to the new name,
    // opacity and blend mode.
    for (const LayerRecord* rec : pixel_layers(f)) {
      EXPECT_TRUE(rec->name().ends_with(" ed")) << rec->name();
      EXPECT_EQ(rec->opacity, 77);
      EXPECT_EQ(rec->blend_mode.mode(), corvanthel_color::blend::BlendMode::Screen);
    }
  }
  if (checked == 0) GTEST_SKIP() << "neither GIMP nor Krita wrote a file to edit";
}

TEST_F(Interop, OurFilesOpenInPsdTools) {
  if (!peers->psd_tools) GTEST_SKIP() << "python3-psd-tools is not installed";
  for (const Assembled& a : peers->ours) {
    SCOPED_TRACE(a.file);
    // Passes the model in memory, not one read back, so an error in our writer cannot be hidden by
    // a matching error in our reader.
    expect_decodes_as_psd_tools(a.file, a.psd);
    // Compares with the original pattern as well, which does not pass through our encoder or
    // decoder.
    EXPECT_EQ(read_file(peers->path(a.file + ".merged")), a.merged);
  }
}

TEST_F(Interop, OurFilesOpenInImageMagick) {
  if (!peers->magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const Assembled& a : peers->ours) {
    SCOPED_TRACE(a.file);
    const Header& h = a.psd.header;
    const char* map = h.color_mode.kind == ColorMode::Grayscale ? "gray" : "rgb";
    const std::size_t colors = h.color_mode.kind == ColorMode::Grayscale ? 1 : 3,
                      sample = h.depth / 8, pixels = std::size_t{h.width} * h.height;
    // ImageMagick reads no merged data stored with prediction.
    if (a.psd.image_data.compression != Compression::ZipPredicted) {
      const std::string raw =
          run(fmt::format("convert '{}[0]' -depth {} -endian MSB {}:- 2>/dev/null",
                          peers->path(a.file), h.depth, map));
      ASSERT_EQ(raw.size(), pixels * colors * sample);
      for (std::size_t c = 0; c < colors; ++c)
        for (std::size_t p = 0; p < pixels; ++p)
          for (std::size_t b = 0; b < sample; ++b)
            ASSERT_EQ(static_cast<std::uint8_t>(raw[(p * colors + c) * sample + b]),
                      a.merged[(c * pixels + p) * sample + b]);
    }
    // Every pixel layer by name, size, offset and pixels (index 0 is the merged image).
    const std::string listed = run(
        fmt::format("identify -format '%l|%w|%h|%X|%Y\\n' '{}' 2>/dev/null", peers->path(a.file)));
    const auto layers = pixel_layers(a.psd);
    // Image i + 1 is taken as pixel layer i, which relies on section records not showing up as
    // images of their own.
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const LayerRecord& rec = *layers[i];
      const auto size = *rec.rect.size();
      // The rectangle {2, 3, 10, 13} of "Zip ✓" gives "Zip ✓|10|8|+3|+2". The fixed plus signs
      // suit offsets of zero or more, which all our layers have.
      const std::string line = fmt::format(
          "{}|{}|{}|+{}|+{}\n", std::string(rec.pascal_name.begin(), rec.pascal_name.end()),
          size.first, size.second, rec.rect.left, rec.rect.top);
      EXPECT_NE(listed.find(line), std::string::npos) << line << " not in\n" << listed;
      const char* layer_map = h.color_mode.kind == ColorMode::Grayscale ? "graya" : "rgba";
      const std::string pixels =
          run(fmt::format("convert '{}[{}]' -depth {} -endian MSB {}:- 2>/dev/null",
                          peers->path(a.file), i + 1, h.depth, layer_map));
      // One extra sample per pixel holds the alpha that the layer map asks for.
      const std::size_t count = size.first * size.second, stride = (colors + 1) * sample;
      ASSERT_EQ(pixels.size(), count * stride) << rec.name();
      for (const ChannelData& c : rec.channels) {
        const Bytes plane = *rec.decode_channel(c.id, h.depth, h.psb);
        // Alpha has id -1 but comes last in the interleaved pixel: in 16-bit gray the stride is 4
        // bytes and alpha starts at byte 2.
        const std::size_t slot = c.id == -1 ? colors : static_cast<std::size_t>(c.id);
        for (std::size_t p = 0; p < count; ++p)
          for (std::size_t b = 0; b < sample; ++b)
            ASSERT_EQ(static_cast<std::uint8_t>(pixels[p * stride + slot * sample + b]),
                      plane[p * sample + b])
                << rec.name() << " channel " << c.id << " pixel " << p;
      }
    }
  }
}

// Compares structure and decoded pixels, not file bytes, since GIMP writes the resaved file in its
// own way.
TEST_F(Interop, OurFilesOpenInGimp) {
  if (!peers->gimp) GTEST_SKIP() << "GIMP is not installed";
  for (const Assembled& a : peers->ours) {
    SCOPED_TRACE(a.file);
    if (a.psd.header.psb) continue;  // GIMP 2.10 opens no PSB file
    const std::string resaved = "gimp_" + a.file;
    if (!peers->exists(resaved)) {
      // Records the failure without leaving the test, so the remaining files are still checked.
      ADD_FAILURE() << "GIMP did not open " << a.file;
      continue;
    }
    const PsdFile g = read_psd(peers->path(resaved));
    EXPECT_EQ(tree_text(g, g.layer_tree()), tree_text(a.psd, a.psd.layer_tree()));
    const auto ours = pixel_layers(a.psd);
    const auto theirs = pixel_layers(g);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(theirs[i]->rect, ours[i]->rect) << ours[i]->name();
      // Channels are looked up by id, so their order in GIMP's file does not matter, and each side
      // decodes with the depth and format of its own header.
      for (const ChannelData& c : ours[i]->channels)
        EXPECT_EQ(*theirs[i]->decode_channel(c.id, g.header.depth, g.header.psb),
                  *ours[i]->decode_channel(c.id, a.psd.header.depth, a.psd.header.psb))
            << ours[i]->name() << " channel " << c.id;
    }
  }
}

namespace {

// The layered data of every interop file, as tag 37724 holds it: big-endian to little-endian and
// back gives the input byte for byte, and the little-endian copy reads to the same layers, names
// and channel bytes as the original.
TEST_F(Interop, LayerDataSurvivesByteOrderTranscoding) {
  // Lists the files any peer might have produced; those that were not written are passed over
  // below.
  std::vector<std::string> files;
  for (const Assembled& a : peers->ours) files.push_back(a.file);
  for (const char* f : kImageMagickFiles) files.push_back(f);
  for (const char* f : kGimpFiles) files.push_back(f);
  for (const char* f : {"krita.psd", "edited_gimp_layers.psd", "edited_krita.psd"})
    files.push_back(f);
  int checked = 0;
  for (const std::string& file : files) {
    if (!peers->exists(file)) continue;
    const auto psd = PsdFile::from_bytes(read_file(peers->path(file)));
    ASSERT_TRUE(psd) << file << ": " << err(psd);
    const ImageSourceData data = ImageSourceData::from_psd(*psd);
    const auto big = data.to_bytes(false);
    ASSERT_TRUE(big) << file << ": " << err(big);
    // The first 36 bytes stay out of the transcoding. The comparison with the little-endian tag
    // below drops the same 36, so the two block ranges line up.
    const std::span<const std::uint8_t> blocks = std::span(big->first).subspan(36);
    const auto little = tiff::transcode_blocks(blocks, data.psb, false, true);
    ASSERT_TRUE(little) << file << ": " << err(little);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(little->notes.empty()) << file << ": " << little->notes.front();
    const auto back = tiff::transcode_blocks(little->bytes, data.psb, true, false);
    ASSERT_TRUE(back) << file << ": " << err(back);
    EXPECT_TRUE(back->bytes == Bytes(blocks.begin(), blocks.end())) << file;

    // A second route to the same bytes: writing the model directly as little-endian must match
    // transcoding the big-endian blocks.
    const auto le_tag = data.to_bytes(true);
    ASSERT_TRUE(le_tag) << file << ": " << err(le_tag);
    EXPECT_TRUE(Bytes(le_tag->first.begin() + 36, le_tag->first.end()) == little->bytes) << file;
    const auto from_le = ImageSourceData::from_bytes(le_tag->first);
    const auto from_be = ImageSourceData::from_bytes(big->first);
    ASSERT_TRUE(from_le && from_be) << file << ": " << err(from_le) << " " << err(from_be);
    EXPECT_TRUE(from_le->first.little_endian) << file;
    // The two models are expected to differ in the byte order flag alone, so it is cleared on a
    // copy before they are compared.
    ImageSourceData le_model = from_le->first;
    le_model.little_endian = false;
    EXPECT_TRUE(le_model == from_be->first) << file;
    // Layers, names and channel bytes as in the original file.
    ASSERT_EQ(le_model.layer_info.has_value(), psd->layer_info.has_value()) << file;
    if (psd->layer_info) {
      const auto& ours = le_model.layer_info->records;
      const auto& theirs = psd->layer_info->records;
      ASSERT_EQ(ours.size(), theirs.size()) << file;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].name(), theirs[i].name()) << file;
        ASSERT_EQ(ours[i].channels.size(), theirs[i].channels.size()) << file;
        // Channel data is compared as stored, still compressed, because changing the byte order
        // must not touch it.
        for (std::size_t c = 0; c < ours[i].channels.size(); ++c)
          EXPECT_TRUE(ours[i].channels[c].data == theirs[i].channels[c].data) << file;
      }
    }
    ++checked;
  }
  // Our three files are written whether or not a peer is installed, so fewer than three means that
  // something went wrong in the setup.
  EXPECT_GE(checked, 3);
}

}  // namespace
