/*
 * Assembles style libraries with asl_build and checks what asl::parse returns: names, ids,
 * descriptors and patterns for good files, exact error text for broken ones. Unlike brush files, a
 * library with one truncated style is expected to fail as a whole.
 */
#include "corvanthel_psd/asl.hpp"
#include "abr_builder.hpp"
#include "asl_builder.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;
using asl_build::library;
using asl_build::style_block;

namespace {

Value text_value(std::string_view t) { return Value{Value::Text{UnicodeString::new_nul(t)}}; }

Descriptor style_descriptor() {
  return Descriptor(UnicodeString::new_nul(""), Id("Lefx"))
      .with("Scl ", Value{Value::UnitFloat{key_of("#Prc"), 100}});
}

TEST(Asl, ReadsStylesWithNamesIdsAndPatterns) {
  Descriptor head(UnicodeString::new_nul(""), Id("null"));
  head.with("Nm  ", text_value("Glow")).with("Idnt", text_value("a-1"));
  // "Nm  " stored as a 4-byte name rather than a code; no "Idnt".
  Descriptor named(UnicodeString::new_nul(""), Id("null"));
  // The key is held as a name of four bytes, and the lookup must match it just like the code form.
  named.items.emplace_back(Id::name(hex("'Nm  '")), text_value("Other"));
  const Bytes patterns =
      *write_pattern_block({abr_build::grey_pattern("dots", "p1", hex("00 FF"))});
  // Two stretches of surplus bytes must be ignored: AA BB inside the first block's stored length,
  // and three bytes after the last style.
  const Bytes file = library(7, 3, patterns, 2,
                             {style_block(head, style_descriptor(), hex("AA BB")),
                              style_block(named, style_descriptor())});
  const auto lib = asl::parse(cat({file, hex("01 02 03")}));
  ASSERT_TRUE(lib) << err(lib);
  ASSERT_EQ(lib->patterns.size(), 1u);
  EXPECT_EQ(lib->patterns[0].name, "dots");
  ASSERT_EQ(lib->styles.size(), 2u);
  EXPECT_EQ(lib->styles[0].name, "Glow");  // the trailing zero unit is dropped
  EXPECT_EQ(lib->styles[0].id, "a-1");
  EXPECT_EQ(lib->styles[0].descriptor, style_descriptor());
  EXPECT_EQ(lib->styles[1].name, "Other");
  EXPECT_EQ(lib->styles[1].id, "");
}

TEST(Asl, FramesAndErrors) {
  struct Case {
    const char* what;
    Bytes file;
    std::string result;
  };
  Descriptor head(UnicodeString::new_nul(""), Id("null"));
  Bytes whole = library(2, 3, {}, 1, {style_block(head, style_descriptor())});
  // The stored block length stays as it was, so it now reaches 3 bytes past the end.
  whole.resize(whole.size() - 3);
  // Ten styles in 40 bytes leave 4 bytes each, room for a length field and nothing else, so the
  // count is refused up front. The last case claims 16 pattern bytes and has 2.
  const Case cases[] = {
      {"empty library", library(2, 3, {}, 0, {}), "ok"},
      {"version 2", library(2, 2, {}, 0, {}),
       "invalid data: ASL version 2; version 3 is supported"},
      {"no signature", hex("0002 '8BSX' 0003 00000000 00000000"),
       "invalid data: not a Duruzuvaz style library (no 8BSL signature)"},
      {"ends inside a style", whole, "invalid data: ASL: truncated"},
      {"count over the bytes", cat({library(2, 3, {}, 10, {}), Bytes(40, 0)}),
       "invalid data: ASL: 10 styles can't fit in the file"},
      {"pattern block past the end", hex("0002 '8BSL' 0003 00000010 0000"),
       "invalid data: ASL: truncated"},
  };
  for (const Case& c : cases) {
    const auto r = asl::parse(c.file);
    EXPECT_EQ(err(r), c.result) << c.what;
    if (r) {
      EXPECT_TRUE(r->styles.empty() && r->patterns.empty()) << c.what;
    }
  }
  // The empty frame is 2 + 4 + 2 + 4 + 4 bytes.
  EXPECT_EQ(library(2, 3, {}, 0, {}).size(), 16u);
}

}  // namespace
