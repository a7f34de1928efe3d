// Type layers in a PSD file assembled here (a kept object patched for an edited layer, a new one
// appended for a box layer with named style sheets) read in psd-tools to the texts, run lengths,
// fonts and style sheets we wrote; the file written again by psd-tools reads back to the same
// text layers; ImageMagick, GIMP and Krita open it with the type layers' pixels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "../../psd/tests/interop_scripts.hpp"
#include "../../psd/tests/peers.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/image_data.hpp"
#include "corvanthel_psd/resources.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
namespace S = corvanthel_doc::text_styles;
namespace json = corvanthel_base::json;
using engine_data::Value;
using psd_test::have_program;
using psd_test::read_file;
using psd_test::run;
using psd_test::write_file;
using psd_test::write_text;

// An absolute path, so a python3 found earlier in PATH, such as one in a virtual environment, is
// not the one that gets probed and run.
constexpr const char* kPython = "/usr/bin/python3";

// psd-tools: for argv[1], a JSON file argv[2] with every type layer's name, plain text, engine
// text, run lengths, fonts, sheet names and TextIndex, and the Txt2 block's fonts, frame kinds
// and objects (text, run lengths, frame). With argv[3], the file is also written again to it,
// every layer's opacity set to 200, which makes psd-tools write the type data from what it read.
constexpr const char* kTextDump = R"PY(
import sys, json
from psd_tools.psd import PSD
from psd_tools.constants import Tag
def py(v):
    if isinstance(v, str):
        # Descriptor texts come as single UTF-16 units; pairs are joined here.
        return v.encode('utf-16-le', 'surrogatepass').decode('utf-16-le')
    if hasattr(v, 'items'):
        return {str(getattr(k, 'value', k)): py(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)) or type(v).__name__ == 'List':
        return [py(x) for x in v]
    value = getattr(v, 'value', v)
    return py(value) if isinstance(value, str) else value
def names(items):
    return [x.get('Name', '') if isinstance(x, dict) else '' for x in items]
with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)
out = {'layers': [], 'txt2': None}
info = psd.layer_and_mask_information
for rec in info.layer_info.layer_records:
    blocks = rec.tagged_blocks
    if blocks is None or Tag.TYPE_TOOL_OBJECT_SETTING not in blocks:
        continue
    tysh = blocks.get_data(Tag.TYPE_TOOL_OBJECT_SETTING)
    data = tysh.text_data
    ed = py(data[b'EngineData'].value)
    engine, res = ed['EngineDict'], ed['ResourceDict']
    out['layers'].append({
        'name': blocks.get_data(Tag.UNICODE_LAYER_NAME).rstrip('\0'),
        'plain': py(data[b'Txt '].value).rstrip('\0'),
        'text': engine['Editor']['Text'],
        'style_lengths': engine['StyleRun']['RunLengthArray'],
        'para_lengths': engine['ParagraphRun']['RunLengthArray'],
        'fonts': names(res['FontSet']),
        'char_sheets': names(res['StyleSheetSet']),
        'para_sheets': names(res['ParagraphSheetSet']),
        'text_index': data[b'TextIndex'].value,
    })
if info.tagged_blocks is not None and Tag.TEXT_ENGINE_DATA in info.tagged_blocks:
    t = py(info.tagged_blocks.get_data(Tag.TEXT_ENGINE_DATA))
    out['txt2'] = {
        'fonts': [f['0']['0']['0'] for f in t['0']['1']['0']],
        'frame_kinds': [f['0'].get('2', {}).get('0', 0) for f in t['0']['8']['0']],
        'objects': [{'text': o['0']['0'],
                     'style_lengths': [r['1'] for r in o['0']['6']['0']],
                     'para_lengths': [r['1'] for r in o['0']['5']['0']],
                     'line_lengths': [r['1'] for r in o['1']['1']['0']],
                     'frame': o['1']['2'][0]['6'][0]['10']} for o in t['1']['1']],
    }
with open(sys.argv[2], 'w', encoding='utf-8') as f:
    json.dump(out, f, ensure_ascii=False)
if len(sys.argv) > 3:
    for rec in info.layer_info.layer_records:
        rec.opacity = 200
    with open(sys.argv[3], 'wb') as f:
        psd.write(f)
)PY";

// A UTF-16 string of EngineData for ASCII text.
std::string s16(std::string_view ascii) {
  // Each character gets a zero high byte and nothing is escaped, so the text must be ASCII without
  // parentheses or backslashes.
  std::string out = "(\xFE\xFF";
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out + ")";
}

// Derives the rest of the style from the PostScript name: "Inter-Bold" gives the family "Inter"
// and weight 700. A name without a hyphen is used whole as the family, since `find` then returns
// npos, and a name that doesn't end in "Bold" gets 400.
T::CharStyle font(std::string_view postscript, float size) {
  T::CharStyle s;
  s.font_family = std::string(postscript.substr(0, postscript.find('-')));
  s.postscript_name = std::string(postscript);
  s.weight = postscript.ends_with("Bold") ? 700 : 400;
  s.size_pt = size;
  return s;
}

// Makes a complete layer record around a finished type-tool block. `seed` shifts the pixel pattern
// so that the two layers' pixels differ and a reader that swapped them would be noticed.
P::LayerRecord type_record(std::string_view name, P::layer::Rect rect, const P::Bytes& block, int seed) {
  P::LayerRecord rec;
  rec.rect = rect;
  rec.pascal_name.assign(name.begin(), name.end());
  rec.blending_ranges = P::BlendingRanges::full(3);
  rec.blocks.push_back(P::TaggedBlock::unicode_name(name));
  P::TaggedBlock tysh;
  tysh.key = P::key_of("TySh");
  // Type-tool blocks are stored with zeros up to a multiple of four bytes inside their length.
  tysh.data = block;
  // Rounds up to the next multiple of four: 61 bytes become 64, and 64 stay 64.
  tysh.data.resize((block.size() + 3) / 4 * 4, 0);
  rec.blocks.push_back(std::move(tysh));
  // The rectangle must have a valid size, because the result is dereferenced unchecked.
  const auto [width, height] = *rect.size();
  const P::PlaneLayout layout{1, width, height, 8, false};
  // The type layer's pixels: a stroke pattern under full coverage at its centre.
  for (int id = -1; id < 3; ++id) {
    P::Bytes plane(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < plane.size(); ++i) {
      const std::size_t x = i % width, y = i / width;
      // Channel -1 is the alpha and takes only the values 15, 135 and 255. It never reaches 0,
      // where a program that flattens the layer could drop the colour that the tests compare.
      // Colour values wrap around modulo 256.
      plane[i] = id == -1 ? static_cast<std::uint8_t>(((x / 3 + y / 2 + static_cast<std::size_t>(seed)) % 3) * 120 + 15)
                          : static_cast<std::uint8_t>(x * 7 + y * 13 + static_cast<std::size_t>((id + 1) * 50 * seed));
    }
    rec.channels.push_back({static_cast<std::int16_t>(id), P::Compression::Rle,
                            *P::encode_planes(P::Compression::Rle, plane, layout)});
  }
  return rec;
}

// The stored Txt2 tree of a file whose one point-text layer said "Hello" in Inter-Bold at 18
// pixels: the template that the export patches and appends to.
Value template_tree() {
  // Root key /0 holds what objects share: the fonts under /1 and the frames under /8. Key /1 holds
  // the text objects, each with its text, paragraph runs under /5 and style runs under /6; a run's
  // length is its /1, here 6 for "Hello" and CR. The object's last part has the line lengths and,
  // as /10, the index of its frame. The root keys stand bare, without << >> around them.
  const std::string tree =
      " /0 << /1 << /0 [ << /0 << /99 /CoolTypeFont /0 << /0 " + s16("Inter-Bold") +
      " /2 1 >> >> >> ] >> /8 << /0 [ << /0 << /0 [ 0.0 0.0 ] /2 << /0 0 >> >> >> ] >> >>"
      " /1 << /1 [ << /0 << /0 " + s16("Hello\r") +
      " /5 << /0 [ << /0 << /0 << /5 << /0 0 /7 1.2 >> >> >> /1 6 >> ] >>"
      " /6 << /0 [ << /0 << /0 << /6 << /0 0 /1 18.0 /11 1 /53 << /0 << /0 1 /1 [ 1.0 0.0 0.0 0.0 ] >> >> >> >> >>"
      " /1 6 /2 << /0 0 >> >> ] >> >> /1 << /1 << /0 [ << /1 6 /3 0 >> ] >> /2 [ << /6 [ << /10 0 >> ] >> ] >> >> ] >>";
  auto v = parse_txt2(P::Bytes(tree.begin(), tree.end()));
  // If the template doesn't parse, the failure is recorded here and an empty dictionary keeps the
  // fixture from dereferencing nothing.
  EXPECT_TRUE(v.has_value());
  return v ? *v : Value::dict();
}

struct Assembled {
  P::PsdFile psd;
  std::vector<P::Bytes> blocks;  // as written, bottom layer first
  // The finished tree, from which the global block in `psd` is serialised.
  Value txt2;
};

// Two type layers: "Title", point text whose kept object is patched for its new text and fonts,
// and "Note", box text with the document's named styles, whose object is appended.
Assembled assemble() {
  Assembled a;
  // Kept apart from `a.txt2`, which is patched below: appending the second object still needs the
  // tree as it was first stored.
  const Value stored = template_tree();

  T::TextLayer title;
  // The first state of the layer agrees with the template: same text, font, size and object index
  // 0. Its block becomes the kept one that the edit below is compared against.
  title.text = "Hello";
  title.runs = {{5, font("Inter-Bold", 18)}};
  title.transform = corvanthel_geom::Affine::translate(8, 20);
  // Called after each change to text or runs and before the block is built, here and for the other
  // states below.
  title.sync_summary();
  const P::Bytes title_kept = *set_text_index(build_tysh(title, std::array<float, 4>{0, -14, 60, 4}, 72), 0);
  title.psd_raw = corvanthel_base::share_bytes(title_kept);
  title.text = "H\xC3\xA9llo \xF0\x9F\x98\x80\nWorld";  // 7 + 5 bytes, LF, 5 bytes
  title.runs = {{7, font("Inter-Bold", 18)}, {11, font("SourceSerif-Regular", 12)}};
  title.sync_summary();
  // The edited block keeps index 0, so it still refers to the object that gets patched.
  const P::Bytes title_block = *set_text_index(build_tysh(title, std::array<float, 4>{0, -14, 70, 20}, 72), 0);

  S::TextStyles styles;
  auto attrs = [](const char* text) { return json::parse(text)->as_object(); };
  // The ids 3 and 5 belong to the document. In the written block the sheets are numbered by
  // position instead, so both named styles land at index 1, after the sheet at index 0.
  styles.character.push_back({3, "Emphasis", attrs(R"({"size_pt": 14, "italic": true})")});
  styles.paragraph.push_back({5, "Quote", attrs(R"({"align": "Center"})"), {}});
  T::TextLayer note;
  note.text = "Note one\nNote two";
  // "Note" is 4 bytes and the rest 13, which add up to the 17 bytes of the text. The first run
  // takes its size and italics from the named style, with Inter as the family.
  note.runs = {{4, styles.resolve_char(std::nullopt, 3, "Inter")}, {13, font("Inter-Regular", 12)}};
  // A paragraph's length includes its LF: "Note one" and the line feed make 9, "Note two" makes 8.
  note.paragraphs = {{9, styles.resolve_para(5)}, {8, T::ParagraphStyle{}}};
  note.shape.value = T::TextShape::Box{0, 0, 120, 40};
  note.transform = corvanthel_geom::Affine::translate(12, 32);
  note.sync_summary();
  // Index 1 is fixed before the object exists, because the tree will hold one object when this
  // layer is appended.
  const P::Bytes note_built = *set_text_index(build_tysh(note, std::nullopt, 72), 1);
  // The named sheets are added to the block that already has its text index, so the final block
  // carries both.
  const P::Bytes note_block = *write_style_sheets(note_built, note, styles, 72);

  a.txt2 = stored;
  // Takes both states of the block, the kept one first. This must find the object by the kept
  // state, since the tree still says "Hello".
  EXPECT_TRUE(patch_txt2(a.txt2, title, title_kept, title_block, 72));
  const std::vector<P::Bytes> candidates{title_kept};
  // Returns the index of the new object, which has to equal the text index written into
  // `note_block`; otherwise the layer would refer to another object.
  EXPECT_EQ(append_txt2(a.txt2, stored, note, candidates, note_block, 72), 1u);
  a.blocks = {title_block, note_block};

  P::Header& h = a.psd.header;
  h.width = 160;
  h.height = 60;
  h.depth = 8;
  h.channels = 3;
  h.color_mode = P::ColorMode::Rgb;
  a.psd.resources.push_back(P::version_info_resource(true));
  P::LayerInfo info;
  // Rectangles are top, left, bottom, right, so this one is 80 wide and 22 high. The two layers
  // lie inside the 160 by 60 canvas and don't overlap (rows 4 to 26 and 30 to 56), which lets the
  // Krita test cut each layer out of the flattened image.
  info.records.push_back(type_record("Title", {4, 6, 26, 86}, title_block, 1));
  info.records.push_back(type_record("Note", {30, 10, 56, 150}, note_block, 2));
  EXPECT_TRUE(info.pad_to(false, 4));
  a.psd.layer_info = std::move(info);
  const std::string txt2 = engine_data::write_txt2(a.txt2);
  P::TaggedBlock global;
  global.key = P::key_of("Txt2");
  global.data.assign(txt2.begin(), txt2.end());
  // Global blocks are padded to a multiple of four bytes outside their length.
  global.padding = P::Bytes((4 - global.data.size() % 4) % 4, 0);
  a.psd.global_blocks.push_back(std::move(global));
  P::Bytes merged(*P::expected_image_bytes(h));
  // A pattern of its own, not a composite of the layers, so a reader that took the merged image
  // for a layer would fail the pixel comparisons.
  for (std::size_t i = 0; i < merged.size(); ++i) merged[i] = static_cast<std::uint8_t>(i * 5 + i / 160);
  a.psd.image_data = *P::ImageData::encode(P::Compression::Rle, merged, h);
  return a;
}

// Holds the assembled file and what each program made of it. The members are initialised in order,
// so the programs have been looked for and the file assembled before the constructor body writes
// it and starts them. Tests only look at the results, and skip when their program's flag is false.
struct Peers {
  psd_test::TempDir dir;
  bool magick = have_program("convert");
  bool gimp = have_program("gimp");
  bool krita = have_program("krita");
  // Having Python isn't enough: the module must import, and only then is the exit status 0.
  bool psd_tools = std::system((std::string(kPython) + " -c 'import psd_tools' > /dev/null 2>&1").c_str()) == 0;
  Assembled ours = assemble();

  Peers() {
    const std::string d = dir.path.string();
    write_file(dir / "text.psd", *ours.psd.to_bytes());
    std::string slow;
    if (gimp) {
      std::string script = psd_test::kGimpHelpers;
      // An error in the resave is caught so that the batch still reaches the quit command; the
      // test then finds no output file and shows the log.
      script += fmt::format("(catch #f (resave \"{}/text.psd\" \"{}/gimp_text.psd\"))\n", d, d);
      write_text(dir / "batch.scm", script);
      // The trailing & puts the command in the background, so GIMP and Krita can run side by side.
      slow += fmt::format("(gimp -i -b '(load \"{}/batch.scm\")' -b '(gimp-quit 0)' > '{}/gimp.log' 2>&1) & ", d, d);
    }
    if (krita) {
      slow += fmt::format(
          "({} --export --export-filename '{}/krita_text.png' '{}/text.psd' > '{}/krita.log' 2>&1) "
          "& ",
          psd_test::krita_command(dir.path / "krita-home"), d, d, d);
    }
    // "wait" holds the shell until every background command has ended; without it the tests could
    // look for files that are still being written.
    if (!slow.empty()) psd_test::run_in(dir, slow + "wait");
    if (psd_tools) {
      write_text(dir / "dump.py", kTextDump);
      run(fmt::format("cd '{}' && {} dump.py text.psd text.json rewritten.psd 2> dump.log", d, kPython));
      // Must come second, as it reads the file that the first call wrote. It appends to the log,
      // so errors from the first call are kept.
      run(fmt::format("cd '{}' && {} dump.py rewritten.psd rewritten.json 2>> dump.log", d, kPython));
    }
  }

  [[nodiscard]] bool exists(const std::string& file) const { return std::filesystem::exists(dir.path / file); }
  [[nodiscard]] std::string path(const std::string& file) const { return dir / file; }
  // Returns any file in the directory as text; the JSON dumps are read through it as well.
  [[nodiscard]] std::string log(const std::string& file) const {
    const auto bytes = read_file(dir.path / file);
    return std::string(bytes.begin(), bytes.end());
  }
};

// Shared by all tests of the suite, because starting the programs once per test would be slow. It
// is valid only between the suite's set-up and tear-down.
Peers* peers = nullptr;

class TextInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (peers == nullptr) peers = new Peers();
  }
  static void TearDownTestSuite() {
    delete peers;
    // Reset to null so that a repeated run of the suite builds it afresh rather than using a
    // deleted object.
    peers = nullptr;
  }
};

json::Value dump(const std::string& file) {
  const auto text = peers->log(file);
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << file << ": " << peers->log("dump.log");
  // After a parse failure the null value flows through the helpers below, which give fallbacks for
  // it, so the test fails on its checks and doesn't crash.
  return v ? *v : json::Value();
}

// A member of an object, or null.
const json::Value& at(const json::Value& object, std::string_view key) {
  // One static null serves every missing member, so calls can be nested without checks. The
  // reference returned otherwise points into `object`, which has to outlive it.
  static const json::Value null;
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v != nullptr ? *v : null;
}

std::int64_t number(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Float: return static_cast<std::int64_t>(v.as_float());
    case json::Kind::Int: return v.as_int();
    case json::Kind::UInt: return static_cast<std::int64_t>(v.as_uint());
    // A value that none of the expectations use, so a missing or mistyped number can't pass for a
    // real one, 0 included. Floats are cut to integers, so 9.0 and 9 compare equal.
    default: return -999;
  }
}

std::string text_of(const json::Value& v) { return v.is_string() ? v.as_string() : "?"; }

std::vector<std::int64_t> ints(const json::Value& v) {
  std::vector<std::int64_t> out;
  // A missing list comes back empty, and since every list expected here has entries, the
  // comparison fails.
  if (!v.is_array()) return out;
  for (const auto& x : v.as_array()) out.push_back(number(x));
  return out;
}

std::vector<std::string> texts(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  // An entry of the wrong type keeps its place as "?", so the entries after it are not shifted.
  for (const auto& x : v.as_array()) out.push_back(x.is_string() ? x.as_string() : "?");
  return out;
}

// The type layers of a file as our import reads them, with the Txt2 tree applied.
struct Imported {
  // The two vectors run in parallel: `sheets[i]` comes from the same block as `layers[i]`, and a
  // block that can't be read adds to neither.
  std::vector<T::TextLayer> layers;
  std::vector<std::optional<PsdStyleSheets>> sheets;
};

Imported import(const P::PsdFile& f) {
  Imported out;
  std::optional<Value> txt2;
  // The tree is looked up before any layer is read, because every layer needs it. Should there be
  // several such blocks, the last one counts.
  for (const auto& b : f.global_blocks) {
    if (b.key == P::key_of("Txt2")) txt2 = parse_txt2(b.data);
  }
  EXPECT_TRUE(txt2.has_value());
  for (const auto& rec : f.layer_info->records) {
    for (const auto& b : rec.blocks) {
      if (b.key != P::key_of("TySh")) continue;
      auto layer = text_layer_from_tysh(b.data, 72);
      EXPECT_TRUE(layer.has_value());
      if (!layer) continue;
      if (txt2) {
        // The block's own data comes first and the tree is laid over it; `b.data` is passed along
        // for both steps, for the text and for its frame.
        apply_txt2(*layer, b.data, *txt2);
        apply_txt2_frame(*layer, b.data, *txt2);
      }
      out.layers.push_back(std::move(*layer));
      out.sheets.push_back(read_style_sheets(b.data, 72));
    }
  }
  return out;
}

// What psd-tools must find: the texts, run lengths in UTF-16 units (CR included) and names we
// wrote, worked out by hand.
void expect_as_written(const json::Value& d) {
  // A failed ASSERT leaves only this function, not the test that called it.
  ASSERT_TRUE(at(d, "layers").is_array());
  const auto& layers = at(d, "layers").as_array();
  ASSERT_EQ(layers.size(), 2u);
  const auto& title = layers[0];
  EXPECT_EQ(text_of(at(title, "name")), "Title");
  EXPECT_EQ(text_of(at(title, "plain")), "H\xC3\xA9llo \xF0\x9F\x98\x80\rWorld");
  // The engine text ends in a CR that the plain text doesn't have, and the run lengths count it.
  EXPECT_EQ(text_of(at(title, "text")), "H\xC3\xA9llo \xF0\x9F\x98\x80\rWorld\r");
  // "Héllo " is 6 units; the emoji 2, CR, "World" and the final CR 8.
  EXPECT_EQ(ints(at(title, "style_lengths")), (std::vector<std::int64_t>{6, 9}));
  // The layer has one paragraph style, so one paragraph run covers both paragraphs.
  EXPECT_EQ(ints(at(title, "para_lengths")), (std::vector<std::int64_t>{15}));
  EXPECT_EQ(texts(at(title, "fonts")), (std::vector<std::string>{"Inter-Bold", "SourceSerif-Regular"}));
  EXPECT_EQ(number(at(title, "text_index")), 0);
  const auto& note = layers[1];
  EXPECT_EQ(text_of(at(note, "name")), "Note");
  EXPECT_EQ(text_of(at(note, "text")), "Note one\rNote two\r");
  // The engine text is 18 units with its closing CR, so the last run grows from the 13 bytes given
  // to 14.
  EXPECT_EQ(ints(at(note, "style_lengths")), (std::vector<std::int64_t>{4, 14}));
  EXPECT_EQ(ints(at(note, "para_lengths")), (std::vector<std::int64_t>{9, 9}));
  // Each block lists only the fonts of its own layer. The italic face comes from the named style
  // "Emphasis", as no run names it directly.
  EXPECT_EQ(texts(at(note, "fonts")), (std::vector<std::string>{"Inter-Italic", "Inter-Regular"}));
  const auto char_sheets = texts(at(note, "char_sheets"));
  ASSERT_EQ(char_sheets.size(), 2u);
  EXPECT_EQ(char_sheets[1], "Emphasis");
  const auto para_sheets = texts(at(note, "para_sheets"));
  ASSERT_EQ(para_sheets.size(), 2u);
  EXPECT_EQ(para_sheets[1], "Quote");
  EXPECT_EQ(number(at(note, "text_index")), 1);

  const auto& t = at(d, "txt2");
  ASSERT_TRUE(t.is_object());
  // The tree has one font table for all objects: Inter-Bold was in the template, and the others
  // were added behind it in layer order.
  EXPECT_EQ(texts(at(t, "fonts")), (std::vector<std::string>{"Inter-Bold", "SourceSerif-Regular", "Inter-Italic",
                                                            "Inter-Regular"}));
  // The first frame is the template's point text, the second the box that was appended for the
  // note.
  EXPECT_EQ(ints(at(t, "frame_kinds")), (std::vector<std::int64_t>{0, 1}));
  ASSERT_TRUE(at(t, "objects").is_array());
  const auto& objects = at(t, "objects").as_array();
  ASSERT_EQ(objects.size(), 2u);
  const auto& o0 = objects[0];
  EXPECT_EQ(text_of(at(o0, "text")), "H\xC3\xA9llo \xF0\x9F\x98\x80\rWorld\r");
  EXPECT_EQ(ints(at(o0, "style_lengths")), (std::vector<std::int64_t>{6, 9}));
  // Unlike the block, the tree has a run for each paragraph: "Héllo ", the emoji and CR are 6 + 2
  // + 1 = 9 units, "World" and CR are 6.
  EXPECT_EQ(ints(at(o0, "para_lengths")), (std::vector<std::int64_t>{9, 6}));
  EXPECT_EQ(ints(at(o0, "line_lengths")), (std::vector<std::int64_t>{9, 6}));
  EXPECT_EQ(number(at(o0, "frame")), 0);
  const auto& o1 = objects[1];
  EXPECT_EQ(text_of(at(o1, "text")), "Note one\rNote two\r");
  EXPECT_EQ(ints(at(o1, "style_lengths")), (std::vector<std::int64_t>{4, 14}));
  EXPECT_EQ(ints(at(o1, "para_lengths")), (std::vector<std::int64_t>{9, 9}));
  // An index into the frames, so the note refers to the box frame checked above.
  EXPECT_EQ(number(at(o1, "frame")), 1);
}

TEST_F(TextInterop, PsdToolsReadsTheTypeDataWeWrite) {
  if (!peers->psd_tools) GTEST_SKIP() << "python3-psd-tools is not installed";
  ASSERT_TRUE(peers->exists("text.json")) << peers->log("dump.log");
  expect_as_written(dump("text.json"));
}

TEST_F(TextInterop, FilesPsdToolsWritesAgainReadToTheSameTextLayers) {
  if (!peers->psd_tools) GTEST_SKIP() << "python3-psd-tools is not installed";
  ASSERT_TRUE(peers->exists("rewritten.psd")) << peers->log("dump.log");
  expect_as_written(dump("rewritten.json"));
  const auto theirs = P::PsdFile::from_bytes(read_file(peers->dir.path / "rewritten.psd"));
  ASSERT_TRUE(theirs.has_value());
  // Shows that the records really are the ones written by the script, which sets this opacity on
  // every layer.
  for (const auto& rec : theirs->layer_info->records) EXPECT_EQ(rec.opacity, 200);
  // Both files go through the same import, so a difference can only come from what was changed in
  // the rewritten file.
  const Imported ours = import(peers->ours.psd);
  const Imported back = import(*theirs);
  ASSERT_EQ(ours.layers.size(), 2u);
  EXPECT_EQ(back.layers, ours.layers);
  ASSERT_EQ(back.sheets.size(), ours.sheets.size());
  for (std::size_t i = 0; i < ours.sheets.size(); ++i) {
    // Checked before the pointers below are followed; a layer without sheets must lack them in
    // both files.
    ASSERT_EQ(back.sheets[i].has_value(), ours.sheets[i].has_value());
    if (!ours.sheets[i]) continue;
    EXPECT_EQ(back.sheets[i]->char_refs, ours.sheets[i]->char_refs);
    EXPECT_EQ(back.sheets[i]->para_refs, ours.sheets[i]->para_refs);
    EXPECT_EQ(back.sheets[i]->char_lengths, ours.sheets[i]->char_lengths);
    ASSERT_EQ(back.sheets[i]->chars.size(), ours.sheets[i]->chars.size());
    for (std::size_t k = 0; k < ours.sheets[i]->chars.size(); ++k) {
      EXPECT_EQ(back.sheets[i]->chars[k].name, ours.sheets[i]->chars[k].name);
      EXPECT_EQ(back.sheets[i]->chars[k].style, ours.sheets[i]->chars[k].style);
    }
  }
  // What we import is what was built: the new texts, and the named sheet of the note's run.
  EXPECT_EQ(ours.layers[0].text, "H\xC3\xA9llo \xF0\x9F\x98\x80\nWorld");
  EXPECT_EQ(ours.layers[1].text, "Note one\nNote two");
  ASSERT_TRUE(ours.sheets[1].has_value());
  // The position in the block's sheet list, where "Emphasis" is second, and not the document's id
  // 3.
  EXPECT_EQ(ours.sheets[1]->char_refs.front(), 1u);
}

// Every type layer's pixels as ImageMagick decodes them (index 0 is the merged image).
TEST_F(TextInterop, ImageMagickOpensTheTypeLayersPixels) {
  if (!peers->magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const auto& records = peers->ours.psd.layer_info->records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& rec = records[i];
    const auto [width, height] = *rec.rect.size();
    const std::string pixels =
        run(fmt::format("convert '{}[{}]' -depth 8 rgba:- 2>/dev/null", peers->path("text.psd"), i + 1));
    // Four bytes per pixel. The size is checked first, since the loops below index `pixels`
    // without a bounds check, and it also catches a failed command with no output.
    ASSERT_EQ(pixels.size(), std::size_t{width} * height * 4) << rec.name();
    for (const auto& c : rec.channels) {
      const P::Bytes plane = *rec.decode_channel(c.id, 8, false);
      // Alpha is the fourth byte of an RGBA pixel but has the channel id -1; the colour ids 0 to 2
      // are already their positions.
      const std::size_t slot = c.id == -1 ? 3 : static_cast<std::size_t>(c.id);
      for (std::size_t p = 0; p < plane.size(); ++p) {
        // ASSERT rather than EXPECT, so a wrong layer reports one pixel instead of thousands.
        ASSERT_EQ(static_cast<std::uint8_t>(pixels[p * 4 + slot]), plane[p]) << rec.name() << " channel " << c.id;
      }
    }
  }
}

TEST_F(TextInterop, GimpOpensTheTypeLayersPixels) {
  if (!peers->gimp) GTEST_SKIP() << "GIMP is not installed";
  ASSERT_TRUE(peers->exists("gimp_text.psd")) << peers->log("gimp.log");
  const auto theirs = P::PsdFile::from_bytes(read_file(peers->dir.path / "gimp_text.psd"));
  ASSERT_TRUE(theirs.has_value());
  const auto& ours = peers->ours.psd.layer_info->records;
  ASSERT_TRUE(theirs->layer_info.has_value());
  const auto& resaved = theirs->layer_info->records;
  // The loop below uses one index for both lists, so their sizes must agree.
  ASSERT_EQ(resaved.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(resaved[i].name(), ours[i].name());
    EXPECT_EQ(resaved[i].rect, ours[i].rect) << ours[i].name();
    for (const auto& c : ours[i].channels) {
      // Compares decoded planes, because two RLE encoders may pack the same pixels into different
      // bytes.
      EXPECT_EQ(*resaved[i].decode_channel(c.id, 8, false), *ours[i].decode_channel(c.id, 8, false))
          << ours[i].name() << " channel " << c.id;
    }
  }
}

// Krita shows the layers' pixels: its flattened image equals the type layers laid over a
// transparent canvas.
TEST_F(TextInterop, KritaOpensTheTypeLayersPixels) {
  if (!peers->krita) GTEST_SKIP() << "Krita is not installed";
  ASSERT_TRUE(peers->exists("krita_text.png")) << peers->log("krita.log");
  const auto& records = peers->ours.psd.layer_info->records;
  for (const auto& rec : records) {
    const auto [width, height] = *rec.rect.size();
    // Cuts the layer's rectangle out of the flattened image. This shows that layer alone, because
    // the layers don't overlap and nothing else lies under them.
    const std::string pixels =
        run(fmt::format("convert '{}' -crop {}x{}+{}+{} -depth 8 rgba:- 2>/dev/null", peers->path("krita_text.png"),
                        width, height, rec.rect.left, rec.rect.top));
    ASSERT_EQ(pixels.size(), std::size_t{width} * height * 4) << rec.name();
    const P::Bytes alpha = *rec.decode_channel(-1, 8, false);
    const P::Bytes red = *rec.decode_channel(0, 8, false);
    for (std::size_t p = 0; p < alpha.size(); ++p) {
      ASSERT_EQ(static_cast<std::uint8_t>(pixels[p * 4 + 3]), alpha[p]) << rec.name() << " pixel " << p;
      // The colour may be one step off after flattening, while the alpha has to match exactly.
      ASSERT_NEAR(static_cast<std::uint8_t>(pixels[p * 4]), red[p], 1) << rec.name() << " pixel " << p;
    }
  }
}

}  // namespace
}  // namespace corvanthel_text::psd
