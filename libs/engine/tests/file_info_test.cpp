// File Info: the text scanner, reading the eight values from XMP packets written by hand,
// writing them back with everything else in the packet kept, and the command with its undo.
#include "file/file_info.hpp"

#include <gtest/gtest.h>

#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace file_info_test {
namespace {

using file_cmds::find_attr;
using file_cmds::find_element;
using file_cmds::read_file_info;
using file_cmds::write_file_info;
using file_cmds::XmlMatch;
using testing::parse;
using testing::run;
using testing::run_error;
using testing::small_document;

// The packet a document without XMP gets, byte by byte.
const std::string kTemplate =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"tavel:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// Opening of the description block that a write adds. It is inserted directly before the RDF end
// tag, so any blank already standing there adds to its own two: in kTemplate, which has one blank
// before that tag, the block reads indented by three. The namespaces of the three prefixes used
// for the eight properties are declared here, so the block doesn't depend on declarations
// elsewhere in the packet.
const std::string kBlockStart =
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:duruzuvaz=\"http://ns.tavel.com/duruzuvaz/1.0/\""
    " xmlns:xmpRights=\"http://ns.tavel.com/xap/1.0/rights/\">\n";
// The trailing newline and blank put the RDF end tag, which follows directly, back on a line of
// its own with an indent of one, as in kTemplate.
const std::string kBlockEnd = "  </rdf:Description>\n ";

// A packet around the given description text, as another program writes it.
std::string packet(const std::string& description) {
  // Unlike kTemplate, the begin attribute is empty here and the RDF end tag starts its line
  // without a blank. Expectations for packets made here can therefore not be cut out of kTemplate.
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "
         "xmlns:x=\"tavel:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         description + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The eight values; keywords given as an array of texts.
json::Value info(std::string title, std::string author, std::string author_title,
                 std::string description, std::vector<std::string> keywords, std::string copyright,
                 std::string status, std::string url) {
  // The array is always present in the result, empty when no keywords are given, because a read is
  // expected to return an empty array and not null or a missing key.
  json::Array words;
  for (auto& w : keywords) words.emplace_back(std::move(w));
  return json::Value(json::Object{{"title", json::Value(title)},
                                  {"author", json::Value(author)},
                                  {"authorTitle", json::Value(author_title)},
                                  {"description", json::Value(description)},
                                  {"keywords", json::Value(std::move(words))},
                                  {"copyright", json::Value(copyright)},
                                  {"copyrightStatus", json::Value(status)},
                                  {"copyrightUrl", json::Value(url)}});
}

TEST(FileInfoScanner, FindsTheFirstElementAndAttribute) {
  // Shared by the element and the attribute table; in the second one the field `element` holds the
  // expected attribute match.
  struct Case {
    std::string text;
    std::string name;
    std::optional<XmlMatch> element;
  };
  // A match is the start offset, the offset just past the end, and the raw text inside. In
  // "<ab>y</ab><a/>" the first ten characters belong to "<ab>", so "<a/>" gives 10 and 14 with
  // empty text. A name has to end where the tag name ends: "dc:titl" doesn't match "<dc:title>".
  // Without an end tag there is no match at all, not a match up to the end of the text.
  const std::vector<Case> elements = {
      {"<a>x</a>", "a", XmlMatch{0, 8, "x"}},
      {"<ab>y</ab><a/>", "a", XmlMatch{10, 14, ""}},                // "<ab" is another element
      {"..<a\n k=\"v\">t</a><a>u</a>", "a", XmlMatch{2, 17, "t"}},  // the first one wins
      {"<a k=\">\">t</a>", "a", XmlMatch{0, 14, "\">t"}},  // the first ">" ends the start tag
      {"<a>no end tag", "a", std::nullopt},
      {"<a k=\"v\"", "a", std::nullopt},  // no ">"
      {"text <a", "a", std::nullopt},     // the match ends the text
      {"<dc:title>A</dc:title>", "dc:titl", std::nullopt},
  };
  for (const Case& c : elements) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_element(c.text, c.name), c.element);
  }

  // An attribute match starts at the blank before the name, so erasing it takes the blank along.
  // In the second row "ba" fills offsets 3 to 8, the blank before "a" is at 9 and the closing
  // quote at 14, which gives 9 and 15. "ba" itself is no match for "a", since the name must
  // directly follow a blank.
  const std::vector<Case> attrs = {
      {" a=\"v\"", "a", XmlMatch{0, 6, "v"}},
      {"<x ba=\"1\" a=\"2\" a=\"3\">", "a", XmlMatch{9, 15, "2"}},
      {"<x\ta=\"1\">", "a", std::nullopt},  // only a blank counts before the name
      {"<x a='1'>", "a", std::nullopt},     // only double quotes
      {"<x a=\"open", "a", std::nullopt},
  };
  for (const Case& c : attrs) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_attr(c.text, c.name), c.element);
  }

  // Unescaping goes over the text once, and its output is not decoded again: "&amp;lt;" becomes
  // "&lt;" and stays so. Replacing "&amp;" first and the other entities afterwards would turn it
  // into "<". Numeric references such as "&#38;" are left as they are.
  EXPECT_EQ(
      file_cmds::xml_unescape("&lt;b&gt; &quot;q&quot; &apos;s&apos; &amp;amp; &amp;lt; &#38;"),
      "<b> \"q\" 's' &amp; &lt; &#38;");
}

TEST(FileInfoRead, PacketsWithAndWithoutEachField) {
  // A packet of nullopt stands for a document without any XMP, which must read like a packet with
  // an empty description.
  struct Case {
    std::string name;
    std::optional<std::string> packet;
    json::Value expected;
  };
  // Text from elements is trimmed and unescaped, text from attributes is unescaped but keeps its
  // blanks. Several creators are joined with "; ", and a comma inside one name stays, so "Ana
  // Ruiz" and "Li, Wei" read as "Ana Ruiz; Li, Wei". An empty list item still counts as a keyword.
  // An element wins over an attribute of the same name even when it is empty. A property without
  // list items, as in "<dc:title>Yes</dc:title>", gives its whole content.
  const std::vector<Case> cases = {
      {"no packet", std::nullopt, info("", "", "", "", {}, "", "unknown", "")},
      {"empty description", packet("<rdf:Description rdf:about=\"\"/>"),
       info("", "", "", "", {}, "", "unknown", "")},
      {"every field as an element",
       packet(
           "<rdf:Description rdf:about=\"\">\n"
           " <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"> Harbour &amp; Hills </rdf:li>"
           "<rdf:li xml:lang=\"de\">Hafen</rdf:li></rdf:Alt></dc:title>\n"
           " <dc:creator><rdf:Seq><rdf:li>Ana Ruiz</rdf:li><rdf:li>Li, "
           "Wei</rdf:li></rdf:Seq></dc:creator>\n"
           " <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Dusk "
           "&lt;blue&gt;</rdf:li></rdf:Alt>"
           "</dc:description>\n"
           " <dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li> "
           "boats\n</rdf:li><rdf:li/></rdf:Bag></dc:subject>\n"
           " <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) "
           "Ana</rdf:li></rdf:Alt></dc:rights>\n"
           " <duruzuvaz:AuthorsPosition>  Editor  </duruzuvaz:AuthorsPosition>\n"
           " <xmpRights:Marked> True\n</xmpRights:Marked>\n"
           " <xmpRights:WebStatement> http://example.org/?a=1&amp;b=2 </xmpRights:WebStatement>\n"
           "</rdf:Description>"),
       info("Harbour & Hills", "Ana Ruiz; Li, Wei", "Editor", "Dusk <blue>", {"sea", "boats", ""},
            "(c) Ana", "copyrighted", "http://example.org/?a=1&b=2")},
      {"fields as attributes",
       packet("<rdf:Description rdf:about=\"\" dc:title=\" Spaced &amp;lt; \" "
              "duruzuvaz:AuthorsPosition=\"Chief\" "
              "xmpRights:Marked=\"False\" xmpRights:WebStatement=\"http://a.example/&amp;\"/>"),
       info(" Spaced &lt; ", "", "Chief", "", {}, "", "publicDomain", "http://a.example/&")},
      {"an empty element hides the attribute",
       packet("<rdf:Description rdf:about=\"\" dc:title=\"Attr\">\n <dc:title/>\n "
              "<dc:rights></dc:rights>\n"
              "</rdf:Description>"),
       info("", "", "", "", {}, "", "unknown", "")},
      {"status is case-sensitive and not unescaped",
       packet("<rdf:Description "
              "rdf:about=\"\"><xmpRights:Marked>true</xmpRights:Marked></rdf:Description>"),
       info("", "", "", "", {}, "", "unknown", "")},
      {"a longer element name is another property",
       packet("<rdf:Description "
              "rdf:about=\"\"><dc:titles>No</dc:titles><dc:title>Yes</dc:title></rdf:Description>"),
       info("Yes", "", "", "", {}, "", "unknown", "")},
      {"two titles: the first counts",
       packet("<rdf:Description "
              "rdf:about=\"\"><dc:title>One</dc:title><dc:title>Two</dc:title></rdf:Description>"),
       info("One", "", "", "", {}, "", "unknown", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole object also shows that the fields a case doesn't mention come back as
    // empty values, and the status as "unknown".
    EXPECT_EQ(read_file_info(c.packet), c.expected);
  }
}

TEST(FileInfoWrite, NewPacketsFromTheTemplate) {
  // A write that leaves every value empty stores the bare template.
  const std::string bare = write_file_info(std::nullopt, parse(R"({"title":null})"));
  EXPECT_EQ(bare, kTemplate);
  // The comparison above ties the writer to the constant; the byte count ties down the constant
  // itself, so changing both together is still noticed. The three bytes of the byte order mark are
  // included.
  EXPECT_EQ(bare.size(), 202u);

  // The expected packet is spelled out in full here and not built from kBlockStart and kBlockEnd,
  // so it also confirms the two constants that later tests rely on.
  const std::string title = write_file_info(std::nullopt, parse(R"({"title":"A"})"));
  // The block goes in after the blank that indents the RDF end tag, so it reads indented by three.
  EXPECT_EQ(title,
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"tavel:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "   <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
            " xmlns:duruzuvaz=\"http://ns.tavel.com/duruzuvaz/1.0/\""
            " xmlns:xmpRights=\"http://ns.tavel.com/xap/1.0/rights/\">\n"
            "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li></rdf:Alt></dc:title>\n"
            "  </rdf:Description>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>");

  // A packet without an RDF end tag is dropped whole.
  EXPECT_EQ(write_file_info(std::string("<x:xmpmeta>broken"), parse(R"({"title":""})")), kTemplate);
}

TEST(FileInfoWrite, EveryPropertyInTableOrderWithEscapes) {
  // The keys are given out of order on purpose: the lines must follow the writer's own order.
  // Author and keywords are split at both ";" and ",", with empty pieces dropped, so "Ana Ruiz, Li
  // Wei;;" gives two list items. An unknown key leaves no trace in the packet.
  const json::Value params = parse(R"({
    "copyrightUrl": "http://example.org/?a=1&b=\"2\"",
    "keywords": "red; green, blue",
    "copyrightStatus": "publicDomain",
    "authorTitle": "Editor & <Chief>",
    "copyright": "(c) O'Neil",
    "description": "  kept as given  ",
    "author": "Ana Ruiz, Li Wei;;",
    "title": "Tom & Jerry",
    "unrelated": "ignored"
  })");
  const std::string written = write_file_info(std::nullopt, params);
  // Double quotes are escaped even in element text, while the apostrophe in "O'Neil" is written as
  // it is. The blanks around the description are stored too; it is the read further down that
  // trims them.
  const std::string lines =
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Tom &amp; "
      "Jerry</rdf:li></rdf:Alt></dc:title>\n"
      "   <dc:creator><rdf:Seq><rdf:li>Ana Ruiz</rdf:li><rdf:li>Li "
      "Wei</rdf:li></rdf:Seq></dc:creator>\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">  kept as given  "
      "</rdf:li></rdf:Alt>"
      "</dc:description>\n"
      "   "
      "<dc:subject><rdf:Bag><rdf:li>red</rdf:li><rdf:li>green</rdf:li><rdf:li>blue</rdf:li></"
      "rdf:Bag>"
      "</dc:subject>\n"
      "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) "
      "O'Neil</rdf:li></rdf:Alt></dc:rights>\n"
      "   <duruzuvaz:AuthorsPosition>Editor &amp; &lt;Chief&gt;</duruzuvaz:AuthorsPosition>\n"
      "   <xmpRights:Marked>False</xmpRights:Marked>\n"
      "   "
      "<xmpRights:WebStatement>http://example.org/?a=1&amp;b=&quot;2&quot;</"
      "xmpRights:WebStatement>\n";
  // The part before this offset ends with the blank that indents the end tag, and the block goes
  // between that blank and the tag.
  const std::size_t end = kTemplate.rfind("</rdf:RDF>");
  EXPECT_EQ(written,
            kTemplate.substr(0, end) + kBlockStart + lines + kBlockEnd + kTemplate.substr(end));

  // Not every value returns as it was given: the author has "; " where a comma was, and the
  // description has lost its outer blanks.
  EXPECT_EQ(read_file_info(written), info("Tom & Jerry", "Ana Ruiz; Li Wei", "Editor & <Chief>",
                                          "kept as given", {"red", "green", "blue"}, "(c) O'Neil",
                                          "publicDomain", "http://example.org/?a=1&b=\"2\""));
}

TEST(FileInfoWrite, KeywordsAsArrayOrTextAndValuesOfOtherTypes) {
  struct Case {
    std::string params;
    std::vector<std::string> keywords;
  };
  // Text is split at ";" and ",", each piece is trimmed and empty pieces are dropped: " a ;, ; b c
  // ," leaves "a" and "b c". In an array each text is one keyword, so "x, y" stays whole, while
  // empty texts and entries of other types are skipped. " z " compares as "z" because the read
  // trims it. A number or null in place of the list clears the keywords.
  const std::vector<Case> cases = {
      {R"({"keywords":"a; b"})", {"a", "b"}},
      {R"({"keywords":" a ;, ; b c ,"})", {"a", "b c"}},
      {R"({"keywords":["x, y", "", 3, null, " z "]})",
       {"x, y", "z"}},  // written unsplit and untrimmed
      {R"({"keywords":[]})", {}},
      {R"({"keywords":7})", {}},
      {R"({"keywords":null})", {}},
  };
  // The packet starts with a keyword of its own, so a row expecting none shows that a present key
  // replaces the old list and doesn't merely fail to add to it.
  const std::string before = packet(
      "<rdf:Description "
      "rdf:about=\"\"><dc:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string after = write_file_info(before, parse(c.params));
    json::Array expected;
    for (const auto& k : c.keywords) expected.emplace_back(k);
    EXPECT_EQ(*read_file_info(after).find("keywords"), json::Value(expected));
    // Searching the whole packet, not just the value read back, makes sure that the old element
    // was deleted and not hidden behind a newer one.
    EXPECT_EQ(after.find("old"), std::string::npos);
  }

  // A title of another type removes the title; an author with a comma comes back split.
  const std::string named =
      write_file_info(std::nullopt, parse(R"({"title":"T","author":"Li, Wei"})"));
  // The author is not among these parameters, so it is read from the packet and written again.
  // "Li, Wei" was stored as two list items, reads as "Li; Wei", and splits into the same two items
  // on the second write.
  const std::string retitled = write_file_info(named, parse(R"({"title":5})"));
  EXPECT_EQ(*read_file_info(retitled).find("title"), json::Value(""));
  EXPECT_EQ(*read_file_info(retitled).find("author"), json::Value("Li; Wei"));
}

TEST(FileInfoWrite, CopyrightStatusValues) {
  const std::string marked =
      write_file_info(std::nullopt, parse(R"({"copyrightStatus":"copyrighted"})"));
  EXPECT_NE(marked.find("   <xmpRights:Marked>True</xmpRights:Marked>\n"), std::string::npos);
  EXPECT_EQ(*read_file_info(marked).find("copyrightStatus"), json::Value("copyrighted"));
  // Any other value, "unknown" or not, is no error: it removes the flag.
  for (const char* other :
       {R"({"copyrightStatus":"unknown"})", R"({"copyrightStatus":"Copyrighted"})",
        R"({"copyrightStatus":true})"}) {
    SCOPED_TRACE(other);
    const std::string cleared = write_file_info(marked, parse(other));
    // With the flag gone all eight values are empty, so no new block is added. Just the element is
    // cut out: its indent, its newline and the surrounding description block stay, and that is why
    // the expected text is the old packet minus exactly these characters.
    std::string expected = marked;
    expected.erase(expected.find("<xmpRights:Marked>"),
                   std::string_view("<xmpRights:Marked>True</xmpRights:Marked>").size());
    EXPECT_EQ(cleared, expected);
    EXPECT_EQ(*read_file_info(cleared).find("copyrightStatus"), json::Value("unknown"));
  }
}

TEST(FileInfoWrite, KeepsUnrelatedContentByteForByte) {
  // Another program's packet: other schemas, comments, odd spacing, a second description block
  // and properties of ours as elements and as attributes, some twice.
  const std::string head =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"tavel:ns:meta/\" x:xmptk=\"Other 1.0\">\r\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
      "<!-- made elsewhere -->\r\n"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.example/xmp/\" xmp:CreatorTool=\"Tool "
      "&amp; Co\"";
  const std::string attr = " dc:title=\"From attribute\"";
  const std::string mid1 = ">\r\n\t<xmp:Rating>4</xmp:Rating>\r\n\t";
  const std::string title1 =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">First</rdf:li></rdf:Alt></dc:title>";
  const std::string mid2 = "\r\n\t<dc:format>image/png</dc:format>\r\n\t";
  const std::string title2 = "<dc:title>Second</dc:title>";
  const std::string mid3 = "\r\n\t";
  const std::string marked = "<xmpRights:Marked>True</xmpRights:Marked>";
  const std::string tail =
      "\r\n</rdf:Description>\r\n"
      "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.example/exif/\">\r\n"
      "\t<exif:Flash><rdf:Seq><rdf:li>on</rdf:li></rdf:Seq></exif:Flash>\r\n"
      "</rdf:Description>\r\n"
      "</rdf:RDF>\r\n"
      "</x:xmpmeta>\r\n"
      "<?xpacket end=\"w\"?>";
  // The packet is put together from named pieces so that the expected result can be formed by
  // leaving out the pieces that hold our properties.
  const std::string before = head + attr + mid1 + title1 + mid2 + title2 + mid3 + marked + tail;
  // The first title element wins over both the attribute and the second title element.
  EXPECT_EQ(read_file_info(before), info("First", "", "", "", {}, "", "copyrighted", ""));

  // Only the description is given, yet title and status move as well: current values are read
  // first, then every copy of the eight properties is removed, and the merged values go into one
  // new block. The title that was read, "First", survives; the attribute and "Second" are gone.
  const std::string after = write_file_info(before, parse(R"({"description":"New"})"));
  const std::string kept = head + mid1 + mid2 + mid3 + tail;
  const std::size_t end = kept.rfind("</rdf:RDF>");
  // The title was stored under the language "en" and comes back under "x-default", since only its
  // text is carried over. Description and status follow in the writer's fixed order.
  const std::string lines =
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">First</rdf:li></rdf:Alt></dc:title>\n"
      "   <dc:description><rdf:Alt><rdf:li "
      "xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:description>\n"
      "   <xmpRights:Marked>True</xmpRights:Marked>\n";
  EXPECT_EQ(after, kept.substr(0, end) + kBlockStart + lines + kBlockEnd + kept.substr(end));

  // Writing again empties the block written before and adds a new one with the same values.
  const std::string again = write_file_info(after, parse(R"({"description":"New"})"));
  // The three lines of three blanks are what is left of the title, description and status lines
  // once their elements are cut out. The emptied block itself counts as other content and is kept,
  // so the packet grows by one block with each write that has a value to store.
  EXPECT_EQ(again, kept.substr(0, end) + kBlockStart + "   \n   \n   \n" + kBlockEnd + kBlockStart +
                       lines + kBlockEnd + kept.substr(end));
  EXPECT_EQ(read_file_info(again), read_file_info(after));
}

// Every copy of the eight properties removed the plain way: find the first, delete it, search
// again from the start, until none is left.
std::string remove_one_by_one(std::string text) {
  // For each property the elements go first and then the attributes, with no return to an earlier
  // step. The order shows in the result: in `<dc:ti dc:title="x"tle/>` there is no title element
  // at first, and deleting the attribute leaves `<dc:title/>` standing. The writer has to agree
  // even on such leftovers.
  for (const std::string_view property :
       {"dc:title", "dc:creator", "dc:description", "dc:subject", "dc:rights",
        "duruzuvaz:AuthorsPosition", "xmpRights:Marked", "xmpRights:WebStatement"}) {
    // The search starts over after each erase because the offsets of a match are good only for the
    // text it was found in, and because the join can lie before the erased spot. Every match has a
    // length above zero, so the loop ends.
    while (const auto element = find_element(text, property))
      text.erase(element->start, element->end - element->start);
    while (const auto attr = find_attr(text, property))
      text.erase(attr->start, attr->end - attr->start);
  }
  return text;
}

TEST(FileInfoWrite, RemovalMatchesDeletingOneAtATime) {
  // Deleting a property can join the text around it into a new one, as element or attribute.
  const std::string joined =
      "<a><dc:ti<dc:title/>tle>X</dc:title> dc:ti dc:title=\"a\"tle=\"b\"</a></rdf:RDF>";
  // Traced for the element: deleting "<dc:title/>" joins "<dc:ti" and "tle>X</dc:title>" into a
  // new title, which goes next. For the attribute, deleting ` dc:title="a"` joins " dc:ti" and
  // `tle="b"` in the same way. Checking the reference by itself first keeps an error in it from
  // passing as agreement.
  EXPECT_EQ(remove_one_by_one(joined), "<a></a></rdf:RDF>");

  // All eight keys are present with null, so no value is carried over and no block is added. What
  // the writer returns is then the result of the removal alone and can be compared directly.
  const json::Value none =
      parse(R"({"title":null,"author":null,"authorTitle":null,"description":null,
    "keywords":null,"copyright":null,"copyrightStatus":null,"copyrightUrl":null})");
  EXPECT_EQ(write_file_info(joined, none), "<a></a></rdf:RDF>");

  // Random texts made of the pieces that matter to the scanner.
  const std::vector<std::string_view> pieces = {"<dc:title",
                                                "<dc:ti",
                                                "tle",
                                                ">",
                                                "/>",
                                                "/",
                                                "</dc:title>",
                                                " dc:title=\"",
                                                " dc:ti",
                                                "\"",
                                                "x",
                                                " ",
                                                "\n",
                                                "<dc:creator",
                                                "</dc:creator>",
                                                " dc:creator=\"",
                                                "<xmpRights:Marked",
                                                "</xmpRights:Marked>",
                                                " xmpRights:Marked=\"",
                                                "<rdf:li>",
                                                "</rdf:li>",
                                                "<dc:subject/>"};
  // The fixed start value makes every run produce the same texts, so a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Each call advances the captured state, so the order of calls determines the texts. The
  // arithmetic is on unsigned values, where overflow wraps around by definition.
  const auto next = [&] {  // SplitMix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 1 and 60 pieces; the 1 avoids an empty run.
    const std::uint64_t count = 1 + next() % 60;
    for (std::uint64_t i = 0; i < count; ++i) text += pieces[next() % pieces.size()];
    // Without an RDF end tag the writer would drop the text and return the bare template, and
    // nothing about the removal would be tested.
    text += "</rdf:RDF>";
    SCOPED_TRACE(text);
    // The assertion ends the test at the first mismatch, and the trace above prints the text that
    // caused it.
    ASSERT_EQ(write_file_info(text, none), remove_one_by_one(text));
  }
}

TEST(FileInfoCommand, ReadsWritesAndUndoes) {
  Session s;
  EXPECT_EQ(run_error(s, "file.fileInfo", "{}"),
            "command `file.fileInfo` is not available right now: no document open");
  // Calling the function directly goes around the availability check of the command, so it has to
  // report the lack of a document itself, with a message of its own. The same holds for a read
  // with null parameters.
  auto direct = file_cmds::file_info(s, parse(R"({"title":"T"})"), RunCtx{});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(to_string(direct.error()), "no active document");
  ASSERT_FALSE(file_cmds::file_info(s, json::Value{}, RunCtx{}).has_value());

  s.add_document(small_document(), std::nullopt);
  const DocState& state = s.documents[0];
  const json::Value empty = info("", "", "", "", {}, "", "unknown", "");

  // Reads change nothing and record nothing.
  for (const char* read : {"null", "{}", R"({"other":1})"}) {
    EXPECT_EQ(run(s, "file.fileInfo", read), empty);
  }
  EXPECT_TRUE(state.history.past().empty());
  EXPECT_FALSE(state.doc->metadata.xmp);

  // A write answers with all eight values as they stand afterwards, in the same form as a read.
  const json::Value written = run(s, "file.fileInfo", R"({"title":"Dawn","keywords":["a","b"]})");
  EXPECT_EQ(written, info("Dawn", "", "", "", {"a", "b"}, "", "unknown", ""));
  ASSERT_TRUE(state.doc->metadata.xmp);
  EXPECT_EQ(*state.doc->metadata.xmp,
            write_file_info(std::nullopt, parse(R"({"title":"Dawn","keywords":["a","b"]})")));
  ASSERT_EQ(state.history.past().size(), 1u);
  EXPECT_EQ(state.history.current_label(), "File Info");

  // A key that is present with null counts as a write, and every write is a step.
  EXPECT_EQ(run(s, "file.fileInfo", R"({"author":null})"), written);
  EXPECT_EQ(state.history.past().size(), 2u);
  EXPECT_EQ(run(s, "file.fileInfo", R"({"title":null})"),
            info("", "", "", "", {"a", "b"}, "", "unknown", ""));

  // Three writes were made, so three undos are needed. The first brings the title back, the second
  // takes back the write that changed no value, and the third returns to a document with no packet
  // at all, not one with an empty packet.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(run(s, "file.fileInfo", "{}"), written);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.documents[0].doc->metadata.xmp);
  EXPECT_EQ(run(s, "file.fileInfo", "{}"), empty);
}

}  // namespace
}  // namespace file_info_test
}  // namespace corvanthel_engine
