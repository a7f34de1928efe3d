// The note commands: records, adding, editing, deleting, listing and importing, with their
// refusals and undo steps.
#include "corvanthel_engine/notes_cmds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "corvanthel_io/io.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace notes_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::analysis::Note;

// A session with one document whose clock stands at 2024-05-01T12:34:56Z.
Session noted_session(std::uint32_t w = 32, std::uint32_t h = 32) {
  Session s;
  s.add_document(small_document(w, h), std::nullopt);
  // A fixed clock makes the dates in the notes predictable. The lambda captures nothing, so it
  // stays valid when the session is returned.
  s.analysis.clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1714566896));
  };
  return s;
}

TEST(NotesRecordsTest, TheFiveRecordsAndTheirRules) {
  struct Row {
    const char* id;
    const char* label;
    bool mutating;
    const char* without_doc;
    const char* without_notes;  // null: available
  };
  // The rows are matched to the specs by index, so their order is part of what is tested. A new
  // command needs its row at the same place.
  const Row rows[] = {
      {"notes.add", "New Note", true, "no document open", nullptr},
      {"notes.set", "Edit Note", true, "no document open", "the document has no notes"},
      {"notes.delete", "Delete Note", true, "no document open", "the document has no notes"},
      {"notes.list", "Notes", false, "no document open", nullptr},
      {"file.import.notes", "Notes…", true, "no document open", nullptr},
  };
  const auto specs = notes_cmds::specs();
  // Equal sizes are required first, since the loop indexes `rows` by the position in `specs`.
  ASSERT_EQ(specs.size(), std::size(rows));
  // `none` has no document at all and `empty` has one without notes, which separates the two
  // reasons a command can be disabled.
  const Session none;
  Session empty;
  empty.add_document(small_document(), std::nullopt);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const CommandSpec& spec = specs[i];
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.label, rows[i].label);
    EXPECT_EQ(spec.mutating, rows[i].mutating) << rows[i].id;
    EXPECT_FALSE(spec.shortcut.has_value());
    // Only the import command sits in a menu, and its path has two parts; the other four have an
    // empty path.
    EXPECT_EQ(spec.menu.size(), i == 4 ? 2u : 0u) << rows[i].id;
    EXPECT_EQ(spec.enabled(none), rows[i].without_doc) << rows[i].id;
    // An empty optional means that the command can run. It is turned into the word "available" so
    // that it can be compared with the null entries of the table.
    EXPECT_EQ(spec.enabled(empty).value_or("available"),
              rows[i].without_notes ? rows[i].without_notes : "available")
        << rows[i].id;
  }
  EXPECT_EQ(specs[4].menu[0], "File");
  EXPECT_EQ(specs[4].menu[1], "Import");
}

TEST(NotesTest, AddSetsDefaultsPopupAndDate) {
  Session s = noted_session();
  const json::Value out = run(s, "notes.add", R"({"x":10,"y":20})");
  // The default colour's blue is the float nearest to 0.51, which prints as 0.5099999904632568
  // once widened to double. Writing 0.51 here would fail.
  EXPECT_EQ(json::write_compact(out),
            R"({"index":0,"note":{"author":"","color":[1.0,1.0,0.5099999904632568],)"
            R"("index":0,"modified":"D:20240501123456Z","open":true,"position":[10.0,20.0],)"
            R"("text":""}})");
  const Note& note = s.active_doc()->doc->notes.at(0);
  // The popup starts 20 right of and 20 below the note and is 240 × 140: from (10, 20) that gives
  // 30, 40, 270 and 180 for left, top, right and bottom.
  EXPECT_EQ(note.popup, (std::array<double, 4>{30, 40, 270, 180}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Note");
  // The colour text has a doubled hash and two digits after the six of the colour. Both are
  // tolerated, and the result is plain red with no fourth component.
  const json::Value more = run(
      s, "notes.add",
      R"({"x":1.5,"y":2,"text":"a","author":"b","color":"##ff000080","open":false})");
  EXPECT_EQ(json::write_compact(*more.find("note")),
            R"({"author":"b","color":[1.0,0.0,0.0],"index":1,"modified":"D:20240501123456Z",)"
            R"("open":false,"position":[1.5,2.0],"text":"a"})");
  // Unreadable colours are pale yellow; an array is taken as it stands.
  EXPECT_EQ(json::write_compact(*run(s, "notes.add", R"({"x":0,"y":0,"color":"red"})")
                                     .find("note")
                                     ->find("color")),
            "[1.0,1.0,0.5099999904632568]");
  // A fourth array entry is dropped, and the first three are kept unchanged.
  EXPECT_EQ(json::write_compact(*run(s, "notes.add", R"({"x":0,"y":0,"color":[0.25,0.5,1,0]})")
                                     .find("note")
                                     ->find("color")),
            "[0.25,0.5,1.0]");
  // Black must come back as black and not be taken for a missing colour. The second character of
  // the input picks the expected start: `[1,1,1,1]` gives "[1.0", while `[0,0,0]` and the quoted
  // hex text give "[0.0".
  for (const char* given : {"[0,0,0]", "[1,1,1,1]", "\"#000000\""})
    EXPECT_EQ(json::write_compact(*run(s, "notes.add", fmt::format(R"({{"x":0,"y":0,"color":{}}})", given))
                                       .find("note")
                                       ->find("color"))
                  .substr(0, 4),
              given[1] == '1' ? "[1.0" : "[0.0")
        << given;
  struct Refusal {
    const char* params;
    const char* error;
  };
  // A coordinate given as a string counts as missing, and so does a parameter value that is not an
  // object.
  const Refusal refusals[] = {
      {R"({"x":10})", "pass `x` and `y`"},
      {R"({"x":"1","y":2})", "pass `x` and `y`"},
      {R"({"y":2})", "pass `x` and `y`"},
      {"null", "pass `x` and `y`"},
  };
  // Kept to show at the end that none of the refused calls changed the document.
  const auto before = s.active_doc()->doc;
  for (const Refusal& r : refusals)
    EXPECT_EQ(run_error(s, "notes.add", r.params),
              fmt::format("invalid parameters for `notes.add`: {}", r.error))
        << r.params;
  json::Value nan = parse(R"({"x":1})");
  // JSON text has no way to write infinity, so the value is put into the parsed object and the
  // command is executed without going through text.
  nan.as_object().insert_or_assign("y", json::Value(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(error_text(s.execute("notes.add", nan)),
            "invalid parameters for `notes.add`: coordinates must be finite");
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(NotesTest, SetMovesEditsAndRecordsOnlyChanges) {
  Session s = noted_session();
  // Three equal notes, so that moving, rewriting and recolouring are each tested on a note whose
  // date is still the first one.
  for (int i = 0; i < 3; ++i) run(s, "notes.add", R"({"x":10,"y":20,"text":"t"})");
  // One reference serves the whole test, which neither adds nor closes a document after this.
  DocState& d = *s.active_doc();
  // The clock moves on by an hour, so a note dated again shows 13:34:56 and an untouched one still
  // shows 12:34:56.
  s.analysis.clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1714566896 + 3600));
  };
  const json::Value moved = run(s, "notes.set", R"({"index":0,"x":50})");
  EXPECT_EQ(*moved.find("changed"), json::Value(true));
  // Only `x` was passed, so `y` keeps its 20. The popup follows by the same 40: its left edge goes
  // from 30 to 70 and its right edge from 270 to 310.
  EXPECT_EQ(d.doc->notes[0].position, (std::pair<double, double>{50, 20}));
  EXPECT_EQ(d.doc->notes[0].popup, (std::array<double, 4>{70, 40, 310, 180}));
  // Moving a note is not an edit of its content, so the date stays, and the history step gets a
  // label of its own.
  EXPECT_EQ(d.doc->notes[0].modified, "D:20240501123456Z");
  EXPECT_EQ(d.history.current_label(), "Move Note");
  // The same text again: no change and no step.
  const std::size_t steps = d.history.past().size();
  // The call succeeds and reports no change. Recording a step here would leave the user with an
  // undo that does nothing.
  EXPECT_EQ(*run(s, "notes.set", R"({"index":0,"text":"t"})").find("changed"), json::Value(false));
  EXPECT_EQ(d.history.past().size(), steps);
  // A new text dates the note; a colour alone does not.
  run(s, "notes.set", R"({"index":1,"text":"u"})");
  EXPECT_EQ(d.history.current_label(), "Edit Note");
  EXPECT_EQ(d.doc->notes[1].modified, "D:20240501133456Z");
  run(s, "notes.set", R"({"index":2,"color":[0,0,1],"open":false})");
  EXPECT_EQ(d.doc->notes[2].modified, "D:20240501123456Z");
  EXPECT_FALSE(d.doc->notes[2].open);
  run(s, "notes.set", R"({"index":2,"color":"red"})");
  // An unreadable colour is not ignored: it replaces the blue set just before with the default
  // yellow.
  EXPECT_EQ(d.doc->notes[2].color.to_rgb(), (std::array<float, 3>{1, 1, 0.51f}));
  // A burst of edits under one key is one step.
  const std::size_t before_burst = d.history.past().size();
  run(s, "notes.set", R"({"index":1,"text":"v","coalesce":"note-1"})");
  run(s, "notes.set", R"({"index":1,"text":"vw","coalesce":"note-1"})");
  // Two different texts were set, yet the history grew by one, because both calls carried the same
  // `coalesce` key.
  EXPECT_EQ(d.history.past().size(), before_burst + 1);
  struct Refusal {
    const char* params;
    const char* error;
  };
  // With three notes the valid indices are 0 to 2, and only a whole number beyond them gets the
  // message with the count. A negative number, a number written as 1.0 and a string are treated as
  // if no index was given.
  const Refusal refusals[] = {
      {R"({"index":3})", "no note 3 (the document has 3)"},
      {R"({"index":-1})", "pass `index`"},
      {R"({"index":1.0})", "pass `index`"},
      {R"({"index":"1"})", "pass `index`"},
      {R"({"text":"x"})", "pass `index`"},
  };
  const auto doc = d.doc;
  for (const Refusal& r : refusals)
    EXPECT_EQ(run_error(s, "notes.set", r.params),
              fmt::format("invalid parameters for `notes.set`: {}", r.error))
        << r.params;
  json::Value far = parse(R"({"index":0})");
  // The index is valid, so the refusal can only come from the coordinate. Negative infinity is
  // tried here, as the adding test uses the positive one.
  far.as_object().insert_or_assign("y", json::Value(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(error_text(s.execute("notes.set", far)),
            "invalid parameters for `notes.set`: coordinates must be finite");
  EXPECT_EQ(d.doc, doc);
}

TEST(NotesTest, DeleteOneOrAllAndList) {
  Session s = noted_session();
  // Availability is checked before the parameters matter: even a well-formed index gets the answer
  // that there are no notes.
  EXPECT_EQ(run_error(s, "notes.delete", R"({"index":0})"),
            "command `notes.delete` is not available right now: the document has no notes");
  for (const char* t : {"a", "b", "c"})
    run(s, "notes.add", fmt::format(R"({{"x":1,"y":2,"text":"{}"}})", t));
  // `all` set to false counts as not given, so an index is still required and nothing is deleted.
  EXPECT_EQ(run_error(s, "notes.delete", R"({"all":false})"),
            "invalid parameters for `notes.delete`: pass `index`");
  EXPECT_EQ(run(s, "notes.delete", R"({"index":0})"), parse(R"({"deleted":1,"remaining":2})"));
  DocState& d = *s.active_doc();
  EXPECT_EQ(d.history.current_label(), "Delete Note");
  const json::Value list = run(s, "notes.list");
  ASSERT_EQ(list.find("notes")->as_array().size(), 2u);
  // Indices are positions and not lasting identities: once "a" is gone, "b" is at 0 and "c" has
  // moved from 2 to 1. A caller that keeps an index across a deletion would reach another note.
  EXPECT_EQ(*list.find("notes")->as_array()[0].find("text"), json::Value("b"));
  EXPECT_EQ(*list.find("notes")->as_array()[1].find("index"), json::Value(1));
  EXPECT_EQ(run(s, "notes.delete", R"({"all":true})"), parse(R"({"deleted":2,"remaining":0})"));
  EXPECT_EQ(d.history.current_label(), "Delete All Notes");
  // Deleting all notes is one step, so a single undo brings both back.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(d.doc->notes.size(), 2u);
  // A megabyte of text goes in and comes back whole.
  const std::string big(1 << 20, 'x');
  // The text consists of plain letters only, so it can go into the JSON without escaping.
  run(s, "notes.add", fmt::format(R"({{"x":0,"y":0,"text":"{}"}})", big));
  EXPECT_EQ(run(s, "notes.list").find("notes")->as_array().back().find("text")->as_string(), big);
}

TEST(NotesImportTest, FromPsdAndNativeFilesClampedIntoTheDocument) {
  Document source = small_document(400, 300);
  Note a;
  a.author = "Ann";
  a.text = "first";
  // These components are 51, 102 and 153 of 255, so storing them in 8 bits loses nothing and the
  // note can be compared exactly later.
  a.color = corvanthel_color::Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1};
  a.position = {10, 20};
  a.popup = {30, 40, 270, 180};
  a.open = true;
  a.modified = "D:20240101000000Z";
  Note b = a;
  b.text = "far";
  // This note lies left of and far below a 400 × 300 document, so both coordinates have to be
  // clamped. Its popup keeps the usual offset of 20.
  b.position = {-5, 900};
  b.popup = {15, 920, 255, 1060};
  b.open = false;
  source.notes = {a, b};
  const TempDir dir("notes_import");
  for (const char* name : {"noted.psd", "noted.zorvik"}) {
    // The format follows from the extension of the name, so the loop covers both file kinds with
    // the same code.
    auto bytes = corvanthel_io::export_(source, name, {});
    ASSERT_TRUE(bytes.has_value()) << name;
    const std::string path = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the import reads them.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->bytes.data()),
               static_cast<std::streamsize>(bytes->bytes.size()));
    // Read back into a 400 × 300 document that already holds one note.
    Session s = noted_session(400, 300);
    run(s, "notes.add", R"({"x":1,"y":1})");
    const json::Value out = run(s, "file.import.notes", fmt::format(R"({{"path":"{}"}})", path));
    // Counts only the notes brought in, whereas the list in the same reply holds all three.
    EXPECT_EQ(*out.find("imported"), json::Value(2)) << name;
    const auto& notes = s.active_doc()->doc->notes;
    ASSERT_EQ(notes.size(), 3u) << name;
    // Imported notes are appended after the existing one. A note that already fits must come
    // through equal in every compared field.
    EXPECT_EQ(notes[1], a) << name;
    Note clamped = b;
    // x goes from -5 to 0, and y from 900 to 280, which is 20 short of the height of 300.
    clamped.position = {0, 280};
    // The popup is shifted by the same +5 and -620 and keeps its size: 15, 920, 255, 1060 becomes
    // 20, 300, 260, 440. It is not clamped itself, so it may reach past the bottom edge.
    clamped.popup = {20, 300, 260, 440};
    EXPECT_EQ(notes[2].position, clamped.position) << name;
    EXPECT_EQ(notes[2].text, "far");
    EXPECT_EQ(notes[2].author, "Ann");
    EXPECT_EQ(notes[2].modified, b.modified);
    EXPECT_EQ(notes[2].popup, clamped.popup) << name;
    EXPECT_EQ(s.active_doc()->history.current_label(), "Import Notes");
    EXPECT_EQ(out.find("notes")->as_array().size(), 3u);
  }
}

TEST(NotesImportTest, RefusalsLeaveTheDocumentAlone) {
  const TempDir dir("notes_refused");
  Document plain = small_document(8, 8);
  auto png = corvanthel_io::export_(plain, "plain.png", {});
  ASSERT_TRUE(png.has_value());
  const std::string png_path = dir / "plain.png";
  std::ofstream(png_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()),
             static_cast<std::streamsize>(png->bytes.size()));
  const std::string junk_path = dir / "junk.psd";
  // The text begins with the signature of a PSD file, but no valid header follows, so the failure
  // comes from reading the content.
  std::ofstream(junk_path) << "8BPS not really";
  Session s = noted_session();
  const auto before = s.active_doc()->doc;
  // A readable file without notes is an error and not an import of zero notes. The message has no
  // parameter prefix, since the path itself was acceptable.
  EXPECT_EQ(run_error(s, "file.import.notes", fmt::format(R"({{"path":"{}"}})", png_path)),
            "plain.png has no notes");
  EXPECT_EQ(run_error(s, "file.import.notes", R"({"path":5})"),
            "invalid parameters for `file.import.notes`: pass `path` (.psd, .psb or .zorvik)");
  EXPECT_EQ(run_error(s, "file.import.notes", "{}"),
            "invalid parameters for `file.import.notes`: pass `path` (.psd, .psb or .zorvik)");
  const std::string missing = dir / "missing.psd";
  // A file that cannot be opened is reported with its full path, while one that opens but cannot
  // be read as an image is reported by its file name alone.
  EXPECT_TRUE(run_error(s, "file.import.notes", fmt::format(R"({{"path":"{}"}})", missing))
                  .starts_with(missing + ": "));
  EXPECT_TRUE(run_error(s, "file.import.notes", fmt::format(R"({{"path":"{}"}})", junk_path))
                  .starts_with("junk.psd: "));
  // Checked after all the failing imports, so none of them may leave a partial change behind.
  EXPECT_EQ(s.active_doc()->doc, before);
  // The bytes alone, as the interface hands them over.
  EXPECT_EQ(error_text(notes_cmds::import_notes_from(s, "plain.png", png->bytes)),
            "plain.png has no notes");
}

}  // namespace
}  // namespace notes_cmds_test
}  // namespace corvanthel_engine
