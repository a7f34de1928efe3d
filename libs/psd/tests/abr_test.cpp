/*
 * Builds brush files in memory with the abr_build helpers, runs abr::parse on them and compares
 * the brushes, notes and error text with exact expectations. Damage to one brush or tip is
 * expected to leave a note and keep the rest, while a broken file header, a spent decode budget or
 * a file with no readable brush fails the whole parse. The last test writes its files to disk and
 * compares the sizes read here with those GIMP reports. Each test builds its own input, sharing
 * only small constants and helpers.
 */
#include "corvanthel_psd/abr.hpp"
#include "abr_builder.hpp"
#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/patterns.hpp"
#include "peers.hpp"
#include "test_util.hpp"

#include <algorithm>
#include <sstream>

using namespace corvanthel_psd;
using namespace psd_test;
using namespace abr_build;

namespace {

const Bytes kPlane = hex("00 40 80 C0 FF 10");  // 3 x 2, 8-bit

// The result is dereferenced unchecked, so the pattern must be one that write_pattern_block
// accepts; this one is a single 1 x 1 sample.
Bytes one_pattern() { return *write_pattern_block({grey_pattern("grid", "g", hex("7F"))}); }

TEST(Abr, LegacyBrushesWithNotes) {
  // A computed brush needs 14 data bytes: 4 skipped, then five 16-bit fields. The second brush
  // carries the first one's values in hex (0019 is 25, 005A is 90) plus 6 extra bytes, which must
  // be ignored. The third has 13 bytes, so its hardness is one byte short.
  const Bytes v1 = legacy(
      1, 5,
      {computed(25, 40, 100, 30, 90),
       brush(1, cat({Bytes(4, 0), hex("0019 0028 0064 001E 005A 1234 5678 9ABC")})),  // length 20
       brush(1, Bytes(13, 0)), brush(7, hex("0102")),
       sampled(1, 10, {}, false, body(3, 2, 8, kPlane, true))});
  const auto f = abr::parse(v1);
  ASSERT_TRUE(f) << err(f);
  EXPECT_EQ(f->version, 1);
  EXPECT_EQ(f->subversion, 0);
  ASSERT_EQ(f->legacy_brushes.size(), 3u);
  for (int i : {0, 1}) {
    const auto& c = std::get<LegacyBrush::Computed>(f->legacy_brushes[i].shape);
    EXPECT_EQ(f->legacy_brushes[i].spacing, 25);
    EXPECT_EQ(c.diameter, 40);
    EXPECT_EQ(c.roundness, 100);
    EXPECT_EQ(c.angle, 30);
    EXPECT_EQ(c.hardness, 90);
    // Computed brushes store no antialias flag; the parser is expected to report true for them.
    EXPECT_TRUE(f->legacy_brushes[i].antialias);
  }
  // Index 2 is the fifth brush of the file, because the third and fourth were skipped. The notes
  // count positions in the file from 1, so they say 3 and 4.
  const LegacyBrush& s = f->legacy_brushes[2];
  EXPECT_FALSE(s.antialias);
  EXPECT_EQ(s.spacing, 10);
  const auto& sample = std::get<AbrSample>(s.shape);
  EXPECT_EQ(sample.width, 3u);
  EXPECT_EQ(sample.height, 2u);
  EXPECT_EQ(sample.data, kPlane);
  EXPECT_TRUE(sample.name.empty());
  EXPECT_EQ(f->notes,
            (std::vector<std::string>{
                "brush 3: unexpected end of data at offset 0 (needed 1 more bytes); skipped",
                "brush 4: unknown brush type 7 skipped"}));

  // Version 2: names, a name count over the limit, and a file that ends early.
  const std::vector<std::uint16_t> name = {'T', 0xD800, 'p', 0, 0};
  // The header promises three brushes but two follow. In the first name the lone surrogate 0xD800
  // becomes U+FFFD and the two trailing zeros are dropped. The second stores a name count of 4097
  // with no units behind it, so the limit has to be checked before the name is read.
  const Bytes v2 = legacy(2, 3,
                          {sampled(2, 5, name, true, body(3, 2, 8, kPlane)),
                           sampled(2, 5, {}, true, body(3, 2, 8, kPlane), 4097)});
  const auto g = abr::parse(v2);
  ASSERT_TRUE(g) << err(g);
  ASSERT_EQ(g->legacy_brushes.size(), 1u);
  EXPECT_EQ(g->legacy_brushes[0].name, "T\uFFFDp");
  EXPECT_EQ(g->notes, (std::vector<std::string>{"brush 2: limit exceeded: abr name length; skipped",
                                                "file ends after 2 of 3 brushes"}));

  // Ending exactly between two brushes is only worth a note; compare the "brush header cut short"
  // case below, where leftover bytes make it an error.
  const auto h = abr::parse(legacy(1, 3, {computed(1, 2, 3, 4, 5)}));
  ASSERT_TRUE(h) << err(h);
  EXPECT_EQ(h->notes, std::vector<std::string>{"file ends after 1 of 3 brushes"});
}

TEST(Abr, SectionsTipsSettingsAndPatterns) {
  for (std::uint16_t sub : {1, 2}) {
    // Two good tips, then one of zero width and one a single sample too wide: an edge of 8193 is
    // refused, while the budget test below uses 8192. "huge" has no plane data at all, so getting
    // the limit error shows that the size is checked before the plane is read. The four zero bytes
    // at the end form an entry of length 0, which leaves no note.
    const Bytes samp = cat({tip(sub, "tip-α", body(3, 2, 8, kPlane, true)),
                            tip(sub, "wide", body(2, 1, 16, hex("8000 FFFF"))),
                            tip(sub, "flat", body(0, 5, 8, {}, false, 4)),
                            tip(sub, "huge", body(8193, 1, 8, {})), Bytes(4, 0)});
    Descriptor brush_one(UnicodeString::new_nul(""), Id("brsh"));
    brush_one.with("Dmtr", Value{Value::Integer{12}});
    // The list mixes an object with the integer 3. Only the object comes back as a brush setting,
    // and the integer is passed over without a note.
    const Bytes desc = settings({Value{Value::Object{brush_one}}, Value{Value::Integer{3}}});
    // Padding keeps each section start on a multiple of 4; "what" already takes 16 bytes. The phry
    // and lPdc sections draw no note, unlike the unknown "what". The final 12 bytes are as long as
    // a section header but lack the 8BIM signature, so they are reported by their offset.
    const Bytes file =
        sectioned(6, sub,
                  {padded(section("samp", samp)), padded(section("desc", desc)),
                   padded(section("patt", one_pattern())), padded(section("phry", hex("01"))),
                   padded(section("lPdc", hex("0102"))), padded(section("phry", hex("010203"))),
                   section("what", hex("0102 0304")), hex("'XXXX' 0000 0000 0000 0000")});
    const auto f = abr::parse(file);
    ASSERT_TRUE(f) << err(f);
    EXPECT_EQ(f->subversion, sub);
    ASSERT_EQ(f->samples.size(), 2u);
    EXPECT_EQ(std::string(f->samples[0].name.begin(), f->samples[0].name.end()), "tip-α");
    EXPECT_EQ(f->samples[0].data, kPlane);
    EXPECT_EQ(f->samples[1].depth, 16);
    // 16-bit samples are big-endian and divided by 65535, so 8000 gives 32768 / 65535 and FFFF
    // gives exactly 1.
    EXPECT_EQ(f->samples[1].to_unit(), (std::vector<float>{32768.0f / 65535, 1.0f}));
    ASSERT_EQ(f->brush_settings.size(), 1u);
    EXPECT_EQ(f->brush_settings[0], brush_one);
    ASSERT_EQ(f->patterns.size(), 1u);
    EXPECT_EQ(f->patterns[0].name, "grid");
    const std::size_t junk = file.size() - 12;
    EXPECT_EQ(
        f->notes,
        (std::vector<std::string>{
            "sampled tip 3: invalid data: brush sample bounds 0\u00d75; skipped",
            "sampled tip 3: limit exceeded: brush sample larger than MAX_EDGE; skipped",
            "section what ignored", fmt::format("unexpected data at offset {} ignored", junk)}));
  }
}

TEST(Abr, DamagedSectionsAndFrames) {
  const Bytes two = cat({tip(1, "a", body(3, 2, 8, kPlane)), tip(1, "b", body(3, 2, 8, kPlane))});
  // Each entry is 4 + 37 bytes, padded to 44. A stored length of 84 instead of 88 leaves the
  // second entry 36 of its 37 bytes, so it is cut while the first survives.
  const auto short_samp = abr::parse(sectioned(6, 1, {section("samp", two, two.size() - 4)}));
  ASSERT_TRUE(short_samp) << err(short_samp);
  EXPECT_EQ(short_samp->samples.size(), 1u);
  EXPECT_EQ(short_samp->notes, (std::vector<std::string>{"sampled tip 2: truncated"}));

  // The section claims 4000 bytes and holds 44. The parse still succeeds, which requires that the
  // tip inside was read.
  const auto past_end =
      abr::parse(sectioned(7, 1, {section("samp", tip(1, "a", body(3, 2, 8, kPlane)), 4000)}));
  ASSERT_TRUE(past_end) << err(past_end);
  EXPECT_EQ(past_end->notes, (std::vector<std::string>{"section samp truncated"}));

  const auto settings_only = abr::parse(sectioned(10, 2, {section("desc", settings({}))}));
  EXPECT_EQ(err(settings_only), "invalid data: the brush file holds no readable brushes");
  // The descriptor has its version, 16, and then 2 of the 4 bytes read next. Its 6 bytes of data
  // are not padded, yet the samp section right behind them must still be found.
  const auto bad_desc = abr::parse(sectioned(
      6, 2,
      {section("desc", hex("00000010 0000")), section("samp", tip(2, "", body(3, 2, 8, kPlane)))}));
  ASSERT_TRUE(bad_desc) << err(bad_desc);
  EXPECT_EQ(bad_desc->notes,
            std::vector<std::string>{"brush settings (desc) unreadable: unexpected end of data at "
                                     "offset 4 (needed 2 more bytes)"});

  // The eof helper takes an offset and the number of missing bytes. For "brush header cut short",
  // the file header and one computed brush fill 4 + 20 bytes, so the next 6-byte brush header
  // starts at 24 with 3 bytes present and 3 missing. The 11 bytes after a version 6 header are too
  // few for a section header and add no note to the error. Where a note exists, the error quotes
  // it in parentheses.
  const struct {
    const char* what;
    Bytes file;
    std::string result;
  } cases[] = {
      {"one byte", hex("00"), eof(0, 1)},
      {"version 3", hex("0003 0000"), "unsupported: brush file version 3"},
      {"subversion 3", hex("0006 0003 0000"), "unsupported: brush file subversion 3"},
      {"version 6 without subversion", hex("0006 00"), eof(2, 1)},
      {"version 1 without count", hex("0001"), eof(2, 2)},
      {"version 1, no brushes", hex("0001 0000"),
       "invalid data: the brush file holds no readable brushes"},
      {"version 6 of 15 bytes", cat({hex("0006 0001"), Bytes(11, 0)}),
       "invalid data: the brush file holds no readable brushes"},
      {"brush header cut short", cat({legacy(1, 2, {computed(1, 2, 3, 4, 5)}), hex("0001 00")}),
       eof(24, 3)},
      {"patterns only", sectioned(6, 1, {section("patt", one_pattern())}),
       "invalid data: the brush file holds no readable brushes"},
      {"settings without a brush list",
       sectioned(6, 1,
                 {section("desc", VersionedDescriptor{16, Descriptor(UnicodeString::new_nul(""),
                                                                     Id("null"))}
                                      .to_bytes())}),
       "invalid data: the brush file holds no readable brushes (brush settings (desc) hold no "
       "brush list)"},
      {"only a damaged brush", legacy(1, 1, {brush(1, Bytes(13, 0))}),
       "invalid data: the brush file holds no readable brushes (brush 1: unexpected end of data "
       "at offset 0 (needed 1 more bytes); skipped)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(abr::parse(c.file)), c.result) << c.what;
}

// The decode budget: four 16-bit 8192 x 8192 samples spend it exactly (their data is missing,
// so nothing is allocated, yet each one's size is charged before its plane is decoded); any
// sample after them fails the whole file, whichever generation.
TEST(Abr, DecodeBudgetFailsTheWholeFile) {
  const std::string budget = "limit exceeded: abr samples exceed MAX_TOTAL_BYTES";
  // One such sample decodes to 8192 x 8192 x 2 = 134,217,728 bytes, or 128 MiB, so four of them
  // charge 512 MiB. The body itself is only a 19-byte header.
  const Bytes huge = body(8192, 8192, 16, {});
  Bytes samp;
  for (int i = 0; i < 4; ++i) put(samp, tip(1, "big", huge));
  const Bytes good = tip(1, "ok", body(3, 2, 8, kPlane));
  auto parse_samp = [](const Bytes& samp) {
    return abr::parse(sectioned(6, 1, {section("samp", samp)}));
  };
  // The order must not matter: the 6 bytes of "ok" tip the total over whether they are charged
  // first or last.
  EXPECT_EQ(err(parse_samp(cat({good, samp}))), budget);
  EXPECT_EQ(err(parse_samp(cat({samp, good}))), budget);
  // The 3 padding bytes of each entry are all the plane data there is.
  const std::string skipped = eof(3, 8192ull * 8192 * 2 - 3) + "; skipped";
  // Without the small tip the total is exactly the limit, which is allowed, so the parse fails for
  // want of a readable brush instead. Only the first skipped tip is quoted.
  EXPECT_EQ(
      err(parse_samp(samp)),
      "invalid data: the brush file holds no readable brushes (sampled tip 1: " + skipped + ")");
  // The four entries are identical, so dropping the first quarter of the bytes leaves three whole
  // ones.
  const Bytes three(samp.begin() + static_cast<std::ptrdiff_t>(samp.size() / 4), samp.end());
  const auto fits = parse_samp(cat({three, good}));
  ASSERT_TRUE(fits) << err(fits);
  EXPECT_EQ(fits->samples.size(), 1u);
  EXPECT_EQ(fits->notes.size(), 3u);
  EXPECT_EQ(fits->notes[0], "sampled tip 1: " + skipped);

  // The same budget applies to version 1 brushes, where a damaged brush would otherwise cost only
  // a note.
  std::vector<Bytes> brushes(4, sampled(1, 1, {}, true, huge));
  brushes.push_back(sampled(1, 1, {}, true, body(3, 2, 8, kPlane)));
  EXPECT_EQ(err(abr::parse(legacy(1, 5, brushes))), budget);
}

TEST(Abr, ToUnit) {
  AbrSample s;
  s.depth = 8;
  s.data = hex("00 FF");
  EXPECT_EQ(s.to_unit(), (std::vector<float>{0.0f, 1.0f}));
  s.depth = 16;
  // The odd byte at the end is half a sample and must be dropped.
  s.data = hex("80 00 01");
  EXPECT_EQ(s.to_unit(), (std::vector<float>{32768.0f / 65535}));
}

}  // namespace

namespace {

// A plane of w x h 8-bit samples.
Bytes ramp(int w, int h) {
  Bytes p(static_cast<std::size_t>(w * h));
  // Values wrap at 256: sample 37 is 259, stored as 3.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  return p;
}

// A 36-character identifier, the length brush files use (and GIMP assumes).
std::string uuid(int n) { return fmt::format("{:08}-0000-4000-8000-000000000000", n); }

// GIMP loads the sampled tips of our brush files, from a brush folder of their own, with the
// sizes we read.
TEST(Abr, GimpLoadsTheSampledTipsWithOurSizes) {
  if (!have_program("gimp")) GTEST_SKIP() << "GIMP is not installed";
  TempDir dir;
  std::filesystem::create_directory(dir.path / "brushes");
  // Six sampled tips, raw and PackBits, and one computed brush that neither list should contain.
  // No tip is square, so swapped width and height would show.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"v1.abr",
       legacy(1, 3,
              {sampled(1, 25, {}, true, body(7, 5, 8, ramp(7, 5))), computed(25, 10, 100, 0, 50),
               sampled(1, 25, {}, true, body(4, 9, 8, ramp(4, 9), true))})},
      {"v2.abr",
       legacy(2, 1, {sampled(2, 25, {'N', 'a', 'm', 'e'}, true, body(6, 3, 8, ramp(6, 3), true))})},
      {"v6.abr",
       sectioned(6, 1,
                 {section("samp", cat({tip(1, uuid(1), body(11, 13, 8, ramp(11, 13), true)),
                                       tip(1, uuid(2), body(2, 8, 8, ramp(2, 8)))}))})},
      {"v10.abr",
       sectioned(10, 2, {section("samp", tip(2, uuid(3), body(9, 4, 8, ramp(9, 4), true)))})},
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ours;
  for (const auto& [name, bytes] : files) {
    write_file(dir.path / "brushes" / name, bytes);
    const auto f = abr::parse(bytes);
    ASSERT_TRUE(f) << name << ": " << err(f);
    for (const LegacyBrush& b : f->legacy_brushes)
      if (const auto* s = std::get_if<AbrSample>(&b.shape)) ours.emplace_back(s->width, s->height);
    for (const AbrSample& s : f->samples) ours.emplace_back(s.width, s.height);
  }
  const std::string d = dir.path.string();
  // Limiting the brush path to this folder keeps installed brushes out of GIMP's list.
  write_text(dir.path / "gimprc", fmt::format("(brush-path \"{}/brushes\")\n", d));
  // The script writes one line per brush: name, tab, width, tab, height.
  write_text(dir.path / "list.scm",
             fmt::format("(call-with-output-file \"{}/list.txt\" (lambda (port) (let loop ((l "
                         "(cadr (gimp-brushes-get-list \"\")))) (if (pair? l) (begin (let ((i "
                         "(gimp-brush-get-info (car l)))) (display (string-append (car l) "
                         "\"\\t\" (number->string (car i)) \"\\t\" (number->string (cadr i)) "
                         "\"\\n\") port)) (loop (cdr l)))))))\n",
                         d));
  // The closing gimp-quit ends the batch run; without it GIMP would keep running and the test
  // would hang.
  psd_test::run_in(
      dir, fmt::format("gimp -i -g '{0}/gimprc' -b '(load \"{0}/list.scm\")' -b '(gimp-quit 0)' > "
                       "'{0}/gimp.log' 2>&1",
                       d));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> theirs;
  const Bytes list = read_file(dir.path / "list.txt");
  std::istringstream in(std::string(list.begin(), list.end()));
  std::string line;
  while (std::getline(in, line)) {
    // GIMP lists its own clipboard brushes too, which come from no file.
    if (line.starts_with("Clipboard")) continue;
    // With no tab in the line, a is npos and a + 1 wraps to 0, so the second search fails as well
    // and the check on b covers both.
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    theirs.emplace_back(std::stoul(line.substr(a + 1, b - a - 1)), std::stoul(line.substr(b + 1)));
  }
  // GIMP lists brushes in its own order, so both sides are sorted before comparing.
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // The fixed count stops two empty lists from passing as equal.
  EXPECT_EQ(ours.size(), 6u);
  EXPECT_EQ(theirs, ours);
}

}  // namespace
