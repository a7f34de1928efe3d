// PSD files assembled with the mapping and the PSD library, read by other programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"
// The shell, file and scratch-folder helpers the PSD library's interoperability tests use.
#include "../../psd/tests/peers.hpp"

namespace psd_interop_test {
namespace {

namespace psd = corvanthel_psd;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::ColorMode;
using corvanthel_doc::Fill;
using Bytes = std::vector<std::uint8_t>;

// Both the probe below and the test's script run use this one path, so the interpreter that was
// checked for psd_tools is also the one that reads the file, whatever python3 comes first in PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Runs a one-line import in a shell and takes exit status 0 as yes. A missing interpreter and a
// missing module both give a non-zero status, so either one skips the test instead of failing it.
bool have_psd_tools_for_files() {
  // Appended rather than joined with `+`: g++ 12 misreads the inlined join as out of bounds in
  // some batches of the unity build.
  std::string command = kPython;
  command.append(" -c 'import psd_tools' > /dev/null 2>&1");
  return std::system(command.c_str()) == 0;
}

// One layer per entry: its name and the tagged blocks that carry its feature.
struct FeaturedLayer {
  std::string name;
  std::vector<psd::TaggedBlock> blocks;
};

// Builds an 8 × 8, 8-bit RGB file with one full-size layer per entry, in the order given. All
// layers get the same pixels, whatever their blocks say, so the tests can tell a reader's
// treatment of the blocks from its treatment of the pixels. `globals` go into the file-level
// blocks, which is where the Krita test puts its pattern.
Bytes features_psd(const std::vector<FeaturedLayer>& layers,
                   std::vector<psd::TaggedBlock> globals = {}) {
  psd::PsdFile f;
  f.header.width = 8;
  f.header.height = 8;
  f.header.depth = 8;
  f.header.channels = 3;
  f.header.color_mode = psd::ColorMode{psd::ColorMode::Rgb};
  f.resources.push_back(psd::version_info_resource(true));
  psd::LayerInfo info;
  for (const auto& l : layers) {
    psd::LayerRecord rec;
    rec.rect = {0, 0, 8, 8};
    rec.pascal_name.assign(l.name.begin(), l.name.end());
    rec.blending_ranges = psd::BlendingRanges::full(3);
    // The name is stored twice, as the record's Pascal string and as a Unicode block. The caller's
    // blocks follow the Unicode name.
    rec.blocks.push_back(psd::TaggedBlock::unicode_name(l.name));
    for (const auto& b : l.blocks) rec.blocks.push_back(b);
    // Channel -1 is the layer's alpha, fully opaque at 255. Colour channels 0, 1 and 2 are flat at
    // 40 * (id + 2), that is 80, 120 and 160, and the GIMP test recomputes these values with the
    // same formula, so the two must change together. Each plane holds 64 bytes, one for each of
    // the 8 × 8 pixels.
    for (int id = -1; id < 3; ++id)
      rec.channels.push_back({static_cast<std::int16_t>(id), psd::Compression::Uncompressed,
                              Bytes(64, id == -1 ? 255 : 40 * (id + 2))});
    info.records.push_back(std::move(rec));
  }
  // EXPECT and not ASSERT, since gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(info.pad_to(false, 4));
  f.layer_info = std::move(info);
  f.global_blocks = std::move(globals);
  f.image_data =
      *psd::ImageData::encode(psd::Compression::Uncompressed, Bytes(8 * 8 * 3, 128), f.header);
  return *f.to_bytes();
}

// The array reference takes only a literal of four characters and its terminating zero, so a key
// of the wrong length does not compile.
psd::TaggedBlock tagged_block(const char (&key)[5], Bytes data) {
  psd::TaggedBlock b;
  b.key = psd::key_of(key);
  b.data = std::move(data);
  return b;
}

}  // namespace

namespace {

// psd-tools: for the file argv[1], one line per layer: its name, its kind, then per effect that
// psd-tools lists, its class name with its enabled flag, opacity and the blend mode id; for fill
// layers the class and numbers of the fill colour, each gradient stop's location and midpoint, or
// the pattern's name and id.
constexpr const char* kPsdToolsEffects = R"PY(
import sys
from psd_tools import PSDImage
psd = PSDImage.open(sys.argv[1])
def num(v):
    return ('%g' % v.value) if hasattr(v, 'value') else str(v)
for layer in psd:
    parts = [layer.name, layer.kind]
    for e in layer.effects:
        v = e.value
        md = v.get(b'Md  ')
        mode = md.enum.decode('latin-1') if md is not None else '-'
        if type(e).__name__ == 'BevelEmboss':
            mode = v.get(b'hglM').enum.decode('latin-1')
        extra = ''
        for key in (b'Dstn', b'blur', b'lagl', b'Sz  ', b'srgR', b'Ckmt', b'Inpr'):
            if key in v:
                extra += '/%s=%s' % (key.decode('latin-1').strip(), num(v.get(key)))
        opct = v.get(b'Opct') if b'Opct' in v else v.get(b'hglO')
        parts.append('%s:%d:%s:%s%s' % (type(e).__name__, int(bool(e.enabled)), num(opct), mode, extra))
    if layer.kind in ('solidcolorfill', 'gradientfill', 'patternfill'):
        d = layer._data
        if d.get(b'Clr ') is not None:
            c = d.get(b'Clr ')
            parts.append('fill:%s:%s' % (c.classID.decode('latin-1'), ','.join('%g' % c[k] for k in c)))
        if d.get(b'Grad') is not None:
            parts.append('stops:' + ','.join('%d@%d' % (s.get(b'Lctn'), s.get(b'Mdpn')) for s in d.get(b'Grad').get(b'Clrs')))
        if d.get(b'Ptrn') is not None:
            p = d.get(b'Ptrn')
            parts.append('pattern:%s:%s' % (p.get(b'Nm  ').value.rstrip('\0'), p.get(b'Idnt').value.rstrip('\0')))
    print('\t'.join(parts))
)PY";

// One effect of each of ten kinds. The order is part of the contract: the tests take index 0 as
// the drop shadow, and the expected psd-tools text lists the effects in this sequence. No kind
// appears twice, which is what keeps the written block in the single-effect `lfx2` form.
std::vector<fx::Effect> every_effect() {
  const fx::Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1}, blue{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  const fx::Gradient g{
      {{0, red}, {1, blue}}, {}, corvanthel_doc::GradientStyle::Radial, 30, 1, false, true, {0, 0}};
  // The numbers differ from each other so that swapped fields would show up: angle 45, distance 7,
  // spread 0.25 and size 9 are expected from psd-tools as lagl=45, Dstn=7, Ckmt=25 and blur=9.
  const fx::Shadow s{{true, fx::BlendMode::Multiply, 0.5f}, red,   45, false, 7, 0.25f, 9,
                     fx::Contour{fx::Contour::Linear{}},    false, 0,  true};
  fx::Shadow inner = s;
  inner.knocks_out = false;
  // A distance other than the drop shadow's 7 tells the two shadows apart in the dump.
  inner.distance = 3;
  const fx::Glow og{{true, fx::BlendMode::Screen, 0.25f},
                    fx::FxPaint{blue},
                    fx::GlowTechnique::Softer,
                    0.5f,
                    12,
                    fx::Contour{fx::Contour::Linear{}},
                    false,
                    0.5f,
                    0,
                    0,
                    fx::GlowSource::Edge};
  fx::Glow ig = og;
  // The inner glow is painted with the gradient and the outer one with a plain colour, so both
  // kinds of glow paint are written.
  ig.paint = fx::FxPaint{g};
  ig.source = fx::GlowSource::Center;
  // Depth 2.5 is written as a percentage, srgR=250. A bevel has two blend modes and opacities, and
  // the dump script prints the highlight's, so Screen and 50 are expected while the shadow's
  // Multiply and 0.75 do not appear.
  const fx::Bevel bevel{true,
                        fx::BevelStyle::Emboss,
                        fx::BevelTechnique::Smooth,
                        2.5f,
                        true,
                        11,
                        0,
                        120,
                        30,
                        true,
                        fx::Contour{fx::Contour::Linear{}},
                        {true, fx::BlendMode::Screen, 0.5f},
                        red,
                        {true, fx::BlendMode::Multiply, 0.75f},
                        blue,
                        std::nullopt,
                        std::nullopt};
  const fx::Satin satin{{true, fx::BlendMode::Overlay, 0.5f}, red,  33,  4, 6,
                        fx::Contour{fx::Contour::Linear{}},   true, true};
  // The name and id must match the pattern that the Krita test embeds, whose id is also `p-1`.
  const fx::Effect::PatternOverlay po{
      {true, fx::BlendMode::Normal, 1}, "Dots", "p-1", 2, 0, true, {0, 0}};
  const fx::StrokeFx stroke{
      {true, fx::BlendMode::Normal, 1}, 4, fx::StrokePosition::Inside, fx::FxPaint{red}};
  return {fx::Effect{fx::Effect::DropShadow{s}},
          fx::Effect{fx::Effect::InnerShadow{inner}},
          fx::Effect{fx::Effect::OuterGlow{og}},
          fx::Effect{fx::Effect::InnerGlow{ig}},
          fx::Effect{fx::Effect::BevelEmboss{bevel}},
          fx::Effect{fx::Effect::Satin{satin}},
          fx::Effect{fx::Effect::ColorOverlay{{true, fx::BlendMode::Color, 0.5f}, blue}},
          fx::Effect{fx::Effect::GradientOverlay{{true, fx::BlendMode::Normal, 1}, g, true}},
          fx::Effect{po},
          fx::Effect{fx::Effect::Stroke{stroke}}};
}

// Writes effects and fills with the library, has psd-tools dump what it understood as text, and
// compares that text as a whole. One layer carries every effect, one a repeated effect, and three
// carry one fill kind each.
TEST(PsdInterop, PsdToolsReadsEveryEffectAndFillKind) {
  if (!have_psd_tools_for_files()) GTEST_SKIP() << "python3-psd-tools is not installed";
  const auto effects = every_effect();
  const auto [lfx2, multi] =
      corvanthel_io::effects_map::write_lfx2_onto(std::nullopt, true, effects);
  ASSERT_FALSE(multi);
  // The same effect twice makes the writer report `multi`, and the block then has to be stored
  // under `lmfx` instead of `lfx2`.
  const std::vector<fx::Effect> two = {effects[0], effects[0]};
  const auto lmfx = corvanthel_io::effects_map::write_lfx2_onto(std::nullopt, true, two);
  ASSERT_TRUE(lmfx.second);
  // `fill_to_desc` picks the block key along with the descriptor, so one lambda serves solid,
  // gradient and pattern fills.
  const auto fill_block = [](const Fill& f) {
    const auto [key, d] = corvanthel_io::blocks::fill_to_desc(f);
    psd::TaggedBlock b;
    b.key = key;
    b.data = psd::VersionedDescriptor{16, d}.to_bytes();
    return b;
  };
  Fill::Gradient grad;
  grad.stops = {{0, fx::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}},
                {0.5f, fx::Color{ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0}, 1}},
                {1, fx::Color{ColorMode::Cmyk, {0, 1, 0, 0}, 1}}};
  // Three stops have two midpoints, one per gap, and each is written on the stop that ends its
  // gap. 0.25 therefore appears on the second stop and 0.5 on the third, while the first stop gets
  // 50. With locations scaled to 4096, the dump reads 0@50, 2048@25, 4096@50.
  grad.midpoints = {0.25f, 0.5f};
  const std::vector<FeaturedLayer> layers = {
      {"effects", {tagged_block("lfx2", lfx2)}},
      {"shadows", {tagged_block("lmfx", lmfx.first)}},
      {"solid",
       {fill_block(Fill{Fill::Solid{fx::Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}}})}},
      {"gradient", {fill_block(Fill{grad})}},
      {"pattern", {fill_block(Fill{Fill::Pattern{"Dots", 1, "p-1", 0, true, {0, 0}}})}},
  };
  TempDir dir;
  write_file(dir / "fx.psd", features_psd(layers));
  write_text(dir / "dump.py", kPsdToolsEffects);
  // Standard error is merged into the output, so a Python traceback shows up in the failed
  // comparison. It also means that a warning printed by the script would make the texts differ.
  const std::string out =
      run(std::string(kPython) + " " + (dir / "dump.py") + " " + (dir / "fx.psd") + " 2>&1");
  // Opacities are percentages, so 0.5 reads as 50. Within an effect the settings follow the order
  // of the key list in the script, and keys the descriptor lacks are left out. The blank after
  // `Clr` belongs to the four-character mode id and must stay.
  const std::string expected =
      "effects\tpixel\tDropShadow:1:50:Mltp/Dstn=7/blur=9/lagl=45/Ckmt=25"
      "\tInnerShadow:1:50:Mltp/Dstn=3/blur=9/lagl=45/Ckmt=25"
      "\tOuterGlow:1:25:Scrn/blur=12/Ckmt=50/Inpr=50"
      "\tInnerGlow:1:25:Scrn/blur=12/Ckmt=50/Inpr=50"
      "\tBevelEmboss:1:50:Scrn/blur=11/lagl=120/srgR=250"
      "\tSatin:1:50:Ovrl/Dstn=4/blur=6/lagl=33"
      "\tColorOverlay:1:50:Clr "
      "\tGradientOverlay:1:100:Nrml"
      "\tPatternOverlay:1:100:Nrml"
      "\tStroke:1:100:Nrml/Sz=4\n"
      "shadows\tpixel\tDropShadow:1:50:Mltp/Dstn=7/blur=9/lagl=45/Ckmt=25"
      "\tDropShadow:1:50:Mltp/Dstn=7/blur=9/lagl=45/Ckmt=25\n"
      "solid\tsolidcolorfill\tfill:CMYC:10,20,30,40\n"
      "gradient\tgradientfill\tstops:0@50,2048@25,4096@50\n"
      "pattern\tpatternfill\tpattern:Dots:p-1\n";
  EXPECT_EQ(out, expected);
}

}  // namespace

namespace {

// Krita reads a tagged block only when its length field is even, so the effects data is given
// its pad byte as data (the reader ignores what follows the descriptor).
psd::TaggedBlock even_tagged_block(const char (&key)[5], Bytes data) {
  if (data.size() % 2) data.push_back(0);
  return tagged_block(key, std::move(data));
}

// The effects of the first layer that has an effects block.
std::optional<psd::Bytes> effects_block(const psd::PsdFile& f) {
  // Searches the records in file order and accepts any of three keys, so the test does not depend
  // on which one the writing program chose. A file without layers, or without such a block, gives
  // nullopt.
  if (!f.layer_info) return std::nullopt;
  for (const auto& rec : f.layer_info->records)
    for (const auto& b : rec.blocks)
      if (b.key == psd::key_of("lfx2") || b.key == psd::key_of("lmfx") ||
          b.key == psd::key_of("lfxs"))
        return b.data;
  return std::nullopt;
}

// Reduces effects to their kinds, so that a comparison checks number and order but no settings.
std::vector<std::string> kind_names(const std::vector<fx::Effect>& effects) {
  std::vector<std::string> out;
  for (const auto& e : effects) out.emplace_back(fx::kind_name(e));
  return out;
}

// Sends the effects through Krita's import and export, then edits the block Krita wrote. The first
// half checks that the settings survive the trip, the second that our writer keeps the structure
// of a block it did not create.
TEST(PsdInterop, KritaGivesBackTheEffectsAndKeepsItsKeysThroughAnEdit) {
  if (!psd_test::have_program("krita") || !psd_test::have_program("xvfb-run"))
    GTEST_SKIP() << "Krita or xvfb-run is not installed";
  const auto effects = every_effect();
  const auto [lfx2, multi] =
      corvanthel_io::effects_map::write_lfx2_onto(std::nullopt, true, effects);
  // The pattern the overlay names, so that Krita keeps the overlay.
  const corvanthel_doc::Pattern dots(
      "Dots",
      corvanthel_raster::Surface::from_interleaved(
          {ColorMode::Rgb, corvanthel_color::SampleType::U8, false}, {0, 0, 2, 2}, Bytes(12, 90)),
      2, 2);
  // `dots` is const and was built without this id, so a copy receives the id by which the overlay
  // refers to the pattern.
  auto with_id = dots;
  with_id.id = "p-1";
  const auto patt = psd::write_pattern_block({corvanthel_io::pattern_map::to_psd(with_id)});
  ASSERT_TRUE(patt);
  TempDir dir;
  // A second layer keeps Krita from writing a single layer as a flat image.
  write_file(dir / "in.psd",
             features_psd({{"effects", {even_tagged_block("lfx2", lfx2)}}, {"plain", {}}},
                          {even_tagged_block("Patt", *patt)}));
  // The exit status is not looked at; whether `out.psd` can be parsed decides the outcome. Krita's
  // messages go to a log, whose last lines are shown if it cannot.
  psd_test::run_in(dir, psd_test::krita_command(dir.path / "krita-home") +
                            " --export --export-filename '" + (dir / "out.psd") + "' '" +
                            (dir / "in.psd") + "' > '" + (dir / "krita.log") + "' 2>&1");
  const auto out = psd::PsdFile::from_bytes(psd_test::read_file(dir / "out.psd"));
  ASSERT_TRUE(out) << run("tail -5 '" + (dir / "krita.log") + "'");
  const auto kept = effects_block(*out);
  ASSERT_TRUE(kept);
  const auto style = corvanthel_io::effects_map::parse_lfx2(*kept);
  ASSERT_TRUE(style);
  EXPECT_TRUE(style->first);
  EXPECT_EQ(kind_names(style->second), kind_names(effects));
  // The settings Krita models come back as written.
  for (std::size_t i = 0; i < effects.size() && i < style->second.size(); ++i) {
    // The reference keeps the temporary pair alive for the whole iteration, so the pointers taken
    // into `theirs` below stay valid.
    const auto& [ours, theirs] = std::pair{effects[i], style->second[i]};
    // The branch follows the kind read back. `std::get` on `ours` throws if the kinds at this
    // index differ, so these checks lean on the order compared above.
    if (const auto* s = std::get_if<fx::Effect::DropShadow>(&theirs.kind)) {
      const auto& o = std::get<fx::Effect::DropShadow>(ours.kind);
      EXPECT_EQ(s->distance, o.distance);
      EXPECT_EQ(s->size, o.size);
      EXPECT_EQ(s->angle, o.angle);
      EXPECT_EQ(s->spread, o.spread);
      EXPECT_EQ(s->common, o.common);
      EXPECT_EQ(s->color, o.color);
    }
    if (const auto* c = std::get_if<fx::Effect::ColorOverlay>(&theirs.kind)) {
      EXPECT_EQ(c->common, std::get<fx::Effect::ColorOverlay>(ours.kind).common);
    }
    if (const auto* s = std::get_if<fx::Effect::Stroke>(&theirs.kind)) {
      const auto& o = std::get<fx::Effect::Stroke>(ours.kind);
      EXPECT_EQ(s->size, o.size);
      EXPECT_EQ(s->position, o.position);
      EXPECT_EQ(s->paint, o.paint);
    }
  }

  // Krita's block read, one setting changed and written back: every key Krita wrote stays, in its
  // order, at every level.
  auto changed = style->second;
  std::get<fx::Effect::DropShadow>(changed[0].kind).distance = 21;
  // Passing Krita's block as the base, where the earlier calls pass nullopt, gives the writer
  // existing keys to preserve.
  const auto rewritten = corvanthel_io::effects_map::write_lfx2_onto(*kept, true, changed).first;
  // The versioned descriptor starts after the block's first four bytes, so both readers skip them.
  psd::Reader r1(std::span<const std::uint8_t>(*kept).subspan(4)),
      r2(std::span<const std::uint8_t>(rewritten).subspan(4));
  const auto before = psd::VersionedDescriptor::read(r1),
             after = psd::VersionedDescriptor::read(r2);
  ASSERT_TRUE(before && after);
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const psd::Descriptor&, const psd::Descriptor&, const std::string&)>
      same_keys =
          [&](const psd::Descriptor& a, const psd::Descriptor& b, const std::string& where) {
            // The rewritten descriptor may have more items, but only after Krita's, since the loop
            // compares keys index by index. Values are not compared, so the changed distance does
            // not count as a difference.
            ASSERT_GE(b.items.size(), a.items.size()) << where;
            for (std::size_t i = 0; i < a.items.size(); ++i) {
              ASSERT_EQ(a.items[i].first, b.items[i].first) << where << " item " << i;
              const auto* oa = a.items[i].second.as<psd::Value::Object>();
              const auto* ob = b.items[i].second.as<psd::Value::Object>();
              // Only nested objects are descended into. `where` grows by the item's index, so a
              // failure at `top/2/1` points to item 1 inside item 2.
              if (oa && ob)
                same_keys(oa->descriptor, ob->descriptor, where + "/" + std::to_string(i));
            }
          };
  same_keys(before->descriptor, after->descriptor, "top");
  // Equal keys alone would also hold if the edit had been dropped, so the new distance is read
  // back as well.
  EXPECT_EQ(std::get<fx::Effect::DropShadow>(
                corvanthel_io::effects_map::parse_lfx2(rewritten)->second[0].kind)
                .distance,
            21.0f);
}

}  // namespace

namespace {

// GIMP opens a file whose layers carry effects and fill blocks and saves the layers' pixels again.
TEST(PsdInterop, GimpKeepsTheLayersPixels) {
  if (!psd_test::have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  const auto effects = every_effect();
  const std::vector<FeaturedLayer> layers = {
      {"effects",
       {tagged_block(
           "lfx2",
           corvanthel_io::effects_map::write_lfx2_onto(std::nullopt, true, effects).first)}},
      {"solid",
       {tagged_block("SoCo",
                     psd::VersionedDescriptor{
                         16, corvanthel_io::blocks::fill_to_desc(
                                 Fill{Fill::Solid{fx::Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}})
                                 .second}
                         .to_bytes())}},
  };
  TempDir dir;
  write_file(dir / "fx.psd", features_psd(layers));
  // The script goes into a file so that its quoted paths need no second layer of shell quoting;
  // the command line only loads it.
  write_text(
      dir / "batch.scm",
      "(let ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + (dir / "fx.psd") +
          "\" \"fx.psd\"))))\n"
          "  (file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) \"" +
          (dir / "gimp.psd") + "\" \"gimp.psd\" 0 0))\n");
  psd_test::run_in(dir, "gimp -i -b '(load \"" + (dir / "batch.scm") +
                            "\")' -b '(gimp-quit 0)' > '" + (dir / "gimp.log") + "' 2>&1");
  const auto f = psd::PsdFile::from_bytes(psd_test::read_file(dir / "gimp.psd"));
  ASSERT_TRUE(f) << run("tail -5 '" + (dir / "gimp.log") + "'");
  ASSERT_TRUE(f->layer_info);
  // A merged or flattened result would have fewer records than were written.
  ASSERT_EQ(f->layer_info->records.size(), layers.size());
  for (const auto& rec : f->layer_info->records) {
    // The expected planes are 80, 120 and 160 for both layers. The layer with the green fill block
    // is held to these stored pixels too, not to its fill colour. Alpha is not compared.
    for (std::int16_t id = 0; id < 3; ++id) {
      const auto plane = rec.decode_channel(id, 8, false);
      ASSERT_TRUE(plane) << rec.name();
      EXPECT_EQ(*plane, Bytes(64, static_cast<std::uint8_t>(40 * (id + 2))))
          << rec.name() << " channel " << id;
    }
  }
}

}  // namespace
}  // namespace psd_interop_test
