// The Properties panel's adjustment layer editors: one command per finished drag, the labels of
// the kinds without controls, the histograms they read; the lookup file list and its import.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/adjust_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tone.hpp"
#include "widget_fixture.hpp"

namespace adjust_layer_editor_tests {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace adj = corvanthel_doc::adjust;
namespace fs = std::filesystem;
using app_fixture::Harness;
using app_fixture::parse;

// Both the layer editors and the lookup dialog are drawn inside this rectangle. grab() takes its
// press position from the left edge, x = 20 + 120 = 140, so moving or narrowing the area changes
// where scripted presses land.
const uik::Rect kArea = uik::Rect::from_min_size({20.0f, 20.0f}, {300.0f, 560.0f});

// An application with one document whose active layer is a new adjustment layer of `kind`, and
// the "layer.setAdjustment" commands that reach the door.
struct Editing {
  Harness h;
  std::uint64_t layer = 0;
  // Filled by the command hook in order of arrival; commands with other ids are not recorded.
  std::vector<json::Value> sent;
  // Output of the latest frame(). text_at() and drew() search it without drawing, so call frame()
  // first or they answer for an older state.
  uik::FullOutput last;
  // Where move() last put the pointer. After grab() succeeds it is the end of the drag so far,
  // which lets a test carry on from there.
  uik::Vec2 pointer{};

  // The layer id is read after the command has run, because the command makes the new layer the
  // active one. The hook captures `this`, so an Editing must stay where it was built and not be
  // copied or moved.
  explicit Editing(std::string_view kind) {
    corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
    (void)h.add_document("Doc", 32, 24);
    // EXPECT rather than ASSERT: a fatal assertion returns from its function, which a constructor
    // doesn't allow.
    EXPECT_TRUE(h.app.run("layer.newAdjustmentLayer." + std::string(kind), json::Object{}));
    layer = h.app.engine.active_doc()->active_layer()->value;
    h.app.command_hook = [this](std::string_view id, const json::Value& params) {
      if (id == "layer.setAdjustment") sent.push_back(params);
    };
  }
  // Looks the layer up in the document on each call, so it shows what has been committed and not a
  // held drag. std::get throws if the layer holds another kind of content.
  const adj::Adjustment& adjustment() const {
    const auto* l = h.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer});
    return std::get<adj::Adjustment>(l->content.kind);
  }
  std::size_t steps() const { return h.app.engine.active_doc()->history.entries().size(); }
  // One frame of the layer's editor alone.
  void frame() {
    // A copy, so the value handed to the editor stays the same for the whole frame even if drawing
    // changes the document.
    const adj::Adjustment shown = adjustment();
    last = h.backend.frame(widget_fixture::in_region(kArea, [&](uik::Ui& ui) {
      corvanthel_ui::adjust_editors::layer_editor(h.app, ui, layer, shown);
    }));
  }
  std::optional<uik::Vec2> text_at(std::string_view text) {
    // The first match in drawing order wins when a text appears more than once.
    for (const auto& [t, p] : widget_fixture::texts(last))
      if (t == text) return p;
    return std::nullopt;
  }
  bool drew(std::string_view text) { return text_at(text).has_value(); }
  void move(uik::Vec2 p) {
    pointer = p;
    h.backend.move_to(p);
  }
  // Presses on the track of the slider row labelled `label` and moves right by `dx` without
  // releasing; false when no row of that label takes the press.
  bool grab(std::string_view label, float dx) {
    // The label's position is only known once the editor has been drawn. On success the button is
    // left down, and the caller must end the drag with release().
    frame();
    const auto at = text_at(label);
    if (!at) return false;
    // The track's distance below its label isn't known here, so 13 heights are tried: 12, 15, and
    // so on up to 48 below the label. Each move and press gets a frame of its own so the editor
    // sees them as separate steps.
    for (float dy = 12.0f; dy <= 48.0f; dy += 3.0f) {
      const uik::Vec2 p{kArea.min.x + 120.0f, at->y + dy};
      move(p);
      frame();
      h.backend.press();
      frame();
      move({p.x + dx, p.y});
      frame();
      // A pending value is the proof that a slider took the press. On a miss the button is let go
      // first, or the next try would begin with it still held.
      if (corvanthel_ui::adjust_editors::pending(h.app).value) return true;
      h.backend.release();
      frame();
    }
    return false;
  }
  // The first frame lets the editor see the button go up; the second draws it again from the
  // document as it stands afterwards.
  void release() {
    h.backend.release();
    frame();
    frame();
  }
};

TEST(AdjustLayerEditor, ADragSendsOneCommandWhenReleased) {
  Editing e("brightnessContrast");
  // Counted after the layer was created, so the drag alone accounts for the difference checked
  // below.
  const std::size_t steps = e.steps();
  ASSERT_TRUE(e.grab("Brightness", 40.0f));
  EXPECT_EQ(corvanthel_ui::adjust_editors::pending(e.h.app).layer, e.layer);
  // While the slider is held nothing reaches the document.
  e.move({e.pointer.x + 20.0f, e.pointer.y});
  e.frame();
  EXPECT_TRUE(e.sent.empty());
  EXPECT_EQ(e.steps(), steps);
  // Copied while the drag is held, because releasing empties the pending value. Only its keys are
  // compared with the command that was sent.
  const json::Value pending = *corvanthel_ui::adjust_editors::pending(e.h.app).value;
  e.release();
  ASSERT_EQ(e.sent.size(), 1u);
  const json::Object& sent = e.sent[0].as_object();
  EXPECT_EQ(*sent.find("layer"), json::Value(e.layer));
  for (const auto& [key, value] : pending.as_object()) EXPECT_TRUE(sent.contains(key)) << key;
  EXPECT_NE(*sent.find("brightness"), json::Value(0.0));
  EXPECT_EQ(e.steps(), steps + 1);
  EXPECT_FALSE(corvanthel_ui::adjust_editors::pending(e.h.app).value);
  const auto* bc = std::get_if<adj::Adjustment::BrightnessContrast>(&e.adjustment().kind);
  ASSERT_NE(bc, nullptr);
  EXPECT_NE(bc->brightness, 0.0f);
  // Grabbing the track where the value already is changes nothing and sends nothing.
  e.frame();
  // The pointer hasn't moved since the release, so this press lands on the spot that gave the
  // current value.
  e.h.backend.press();
  e.frame();
  e.release();
  EXPECT_EQ(e.sent.size(), 1u);
  EXPECT_EQ(e.steps(), steps + 1);
}

TEST(AdjustLayerEditor, PendingValuesOfAnotherLayerAreIgnored) {
  Editing e("brightnessContrast");
  // An id that differs from the edited layer's, with a brightness of 90 that would show up as text
  // in the field if the editor took it over.
  corvanthel_ui::adjust_editors::pending(e.h.app) = {e.layer + 1000,
                                                     parse(R"({"brightness": 90, "contrast": 0})")};
  e.frame();
  // The editor shows the layer's own value: its field reads 0.
  EXPECT_FALSE(e.drew("90"));
  EXPECT_TRUE(e.sent.empty());
}

// The adjustments are passed straight to the editor while the document's layer stays a
// brightnessContrast one, so the text must come from the argument. Exactly one text also means
// that no labelled control was drawn.
TEST(AdjustLayerEditor, KindsWithoutControlsShowTheirSentence) {
  Editing e("brightnessContrast");
  struct Case {
    adj::Adjustment adjustment;
    std::string text;
  };
  const Case cases[] = {{adj::Adjustment{adj::Adjustment::Invert{}}, "Invert has no settings."},
                        {adj::Adjustment{adj::Adjustment::Unsupported{"abcd", {}}},
                         "This adjustment (abcd) is kept as imported and can't be edited yet."}};
  for (const Case& c : cases) {
    const uik::FullOutput& out =
        e.h.backend.frame(widget_fixture::in_region(kArea, [&](uik::Ui& ui) {
          corvanthel_ui::adjust_editors::layer_editor(e.h.app, ui, e.layer, c.adjustment);
        }));
    const auto texts = widget_fixture::texts(out);
    ASSERT_EQ(texts.size(), 1u) << c.text;
    EXPECT_EQ(texts[0].first, c.text);
  }
}

TEST(AdjustLayerEditor, LevelsReadsTheHistogramsOfTheImageWithoutItsLayer) {
  Editing e("levels");
  e.frame();
  // The cache is reached through the application, and the single frame above is enough to fill it.
  // Its key ties the histograms to the layer and channel they were asked for.
  const corvanthel_ui::tone::EditorCache& cache = corvanthel_ui::tone::editor_cache(e.h.app);
  ASSERT_TRUE(cache.histograms);
  EXPECT_EQ(cache.layer, e.layer);
  EXPECT_EQ(cache.histograms->key,
            corvanthel_ui::tone::request_key(false, e.layer, corvanthel_ui::tone::kRgb));
}

TEST(AdjustLayerEditor, SelectiveColorSendsEveryRangeOnRelease) {
  Editing e("selectiveColor");
  // Taken before the drag, as the reference for which entries changed.
  const json::Object before = corvanthel_ui::adjust_ui::selective_values(e.adjustment());
  EXPECT_EQ(before.size(), 10u);
  ASSERT_TRUE(e.grab("Cyan", 50.0f));
  e.frame();
  EXPECT_TRUE(e.sent.empty());
  e.release();
  ASSERT_EQ(e.sent.size(), 1u);
  const json::Object& sent = e.sent[0].as_object();
  // The ten entries of selective_values plus "layer".
  EXPECT_EQ(sent.size(), 11u);
  EXPECT_TRUE(sent.contains("method"));
  EXPECT_EQ(*sent.find("layer"), json::Value(e.layer));
  // The Reds list changed at its first entry only; the other ranges went as they were.
  const json::Array& reds = sent.find("reds")->as_array();
  EXPECT_NE(reds[0], before.find("reds")->as_array()[0]);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(reds[i], before.find("reds")->as_array()[i]);
  EXPECT_EQ(*sent.find("blues"), *before.find("blues"));
  // The slider position rarely falls on a whole number, so equality with its rounded self shows
  // that the value is rounded before it is sent.
  const double cyan = reds[0].as_float();
  EXPECT_EQ(cyan, std::round(cyan));
}

// ---- lookup files ----

struct TempFolder {
  // The process id in the name keeps test runs going on at the same time apart. The destructor
  // deletes the folder, so a copy of this object would remove it while the first still uses it.
  fs::path path;
  explicit TempFolder(std::string_view name)
      : path(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path write(const std::string& name, std::string_view bytes) const {
    const fs::path p = path / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read once the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

TEST(AdjustUiLuts, ListsLookupFilesByLabel) {
  TempFolder stock("corvanthel-luts-stock"), user("corvanthel-luts-user");
  for (const char* name : {"Teal_Orange.CUBE", "notes.txt", ".cube", "b.3dl", "c.icm"})
    (void)stock.write(name, "x");
  (void)user.write("A.look", "x");
  (void)user.write("b.cube", "x");
  // The third folder doesn't exist and must simply add nothing. Of the seven files, "notes.txt"
  // and ".cube" are dropped, which leaves five.
  const auto list =
      corvanthel_ui::adjust_ui::lut_list({stock.path, user.path, stock.path / "none"});
  std::vector<std::string> labels;
  for (const auto& [path, label] : list) labels.push_back(label);
  // Labels lose their extension and show underscores as spaces. The order ignores case: by plain
  // bytes "Teal Orange" would come before "b".
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "b", "b", "c", "Teal Orange"}));
  // Equal labels keep the folders' order.
  EXPECT_EQ(fs::path(list[1].first).parent_path(), stock.path);
  EXPECT_EQ(fs::path(list[2].first).parent_path(), user.path);
  struct Case {
    const char* name;
    bool lut;
  };
  // The extension is matched in any case, only the last one counts, and a name must stand before
  // it.
  for (const Case c :
       {Case{"x.cube", true}, Case{"x.3DL", true}, Case{"x.Look", true}, Case{"x.icc", true},
        Case{"x.ICM", true}, Case{".cube", false}, Case{"cube", false}, Case{"x.cube.txt", false}})
    EXPECT_EQ(corvanthel_ui::adjust_ui::is_lut_file(c.name), c.lut) << c.name;
}

TEST(AdjustUiLuts, ImportCopiesOncePerContent) {
  TempFolder outside("corvanthel-luts-picked"), other("corvanthel-luts-other");
  const fs::path library =
      outside.path.parent_path() / ("corvanthel-luts-lib-" + std::to_string(::getpid()));
  // The library folder is removed and not created again, so the first import has to make it.
  fs::remove_all(library);
  namespace au = corvanthel_ui::adjust_ui;
  const fs::path film = outside.write("Film_Look.cube", "one");
  const fs::path same_name = other.write("Film_Look.cube", "two");
  const fs::path bare = outside.write("grade", "three");
  // Without a library folder the picked file is used where it is.
  EXPECT_EQ(au::import_lut(std::nullopt, film.string()), film.string());
  EXPECT_EQ(au::import_lut(library, film.string()), (library / "Film_Look.cube").string());
  // The same content again gives back the first copy. Another file of that name with different
  // content gets "_2", and a pick without an extension gets ".cube".
  EXPECT_EQ(au::import_lut(library, film.string()), (library / "Film_Look.cube").string());
  EXPECT_EQ(au::import_lut(library, same_name.string()), (library / "Film_Look_2.cube").string());
  EXPECT_EQ(au::import_lut(library, bare.string()), (library / "grade.cube").string());
  // A file already in the library is used in place.
  EXPECT_EQ(au::import_lut(library, (library / "grade.cube").string()),
            (library / "grade.cube").string());
  // An unreadable pick falls back to itself.
  EXPECT_EQ(au::import_lut(library, (outside.path / "missing.cube").string()),
            (outside.path / "missing.cube").string());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(library))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order. Three names for all the imports show that neither the
  // repeat nor the missing file left anything extra.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Film_Look.cube", "Film_Look_2.cube", "grade.cube"}));
  std::ifstream copy(library / "Film_Look_2.cube");
  std::string text;
  copy >> text;
  EXPECT_EQ(text, "two");
  // Not a TempFolder, so it has to be removed by hand.
  fs::remove_all(library);
}

TEST(AdjustUiLuts, LookupDialogOwnsItsForm) {
  EXPECT_TRUE(corvanthel_ui::adjust_ui::owns_lookup(
      parse(R"({"__command": "image.adjustments.colorLookup"})").as_object()));
  // The form is recognised by its "__command" entry; one that isn't text is answered with false.
  EXPECT_FALSE(corvanthel_ui::adjust_ui::owns_lookup(
      parse(R"({"__command": "image.adjustments.levels"})").as_object()));
  EXPECT_FALSE(corvanthel_ui::adjust_ui::owns_lookup(parse(R"({"__command": 3})").as_object()));
}

// "Load 3D LUT…" with the system's panels, which wait for the person: the panel is asked off the
// interface thread, and the file chosen in a later frame becomes the dialog's file, copied into
// the library.
TEST(AdjustUiLuts, AFileChosenInAPanelOnAWorkerBecomesTheChoice) {
  TempFolder picked("corvanthel-luts-late"), library("corvanthel-luts-late-library");
  const fs::path film = picked.write("Film.cube", "x");
  const std::thread::id interface_thread = std::this_thread::get_id();
  // Shared with the callback, which runs on another thread and is kept by the services, so the
  // vector lives as long as either holder.
  auto asked_on = std::make_shared<std::vector<std::thread::id>>();
  corvanthel_ui::Services s;
  s.panels_block = true;
  s.library_folder = library.path.string();
  s.pick_file = [film, asked_on](std::string_view, const std::vector<std::string>&) {
    asked_on->push_back(std::this_thread::get_id());
    return std::optional<std::string>(film.string());
  };
  Harness h(std::move(s));
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  // A copy of the parsed object, since the parsed value itself is gone after this statement. The
  // dialog body writes into it by reference on each frame.
  json::Object form = parse(R"({"__command": "image.adjustments.colorLookup"})").as_object();
  const auto body = widget_fixture::in_region(kArea, [&](uik::Ui& ui) {
    corvanthel_ui::adjust_ui::lookup_dialog_body(h.app.services, h.app, ui, form);
  });
  uik::FullOutput out = h.backend.frame(body);
  const auto at = [&](std::string_view text) -> std::optional<uik::Vec2> {
    for (const auto& [t, p] : widget_fixture::texts(out))
      if (t == text) return p + uik::Vec2{4.0f, 4.0f};
    return std::nullopt;
  };
  const auto none = at("None");
  ASSERT_TRUE(none);
  h.backend.click(*none, body);
  // The list's entries appear only in a frame drawn after the click. `at` refers to `out`, so it
  // searches this new frame.
  out = h.backend.frame(body);
  const auto load = at("Load 3D LUT\u2026");
  ASSERT_TRUE(load);
  h.backend.click(*load, body);
  // Waits for the worker for at most 200 rounds of 2 ms or more, running both the application's
  // frame and the dialog's. It stops as soon as the form has a file; the checks below fail if none
  // came.
  for (int i = 0; i < 200 && !form.contains("file"); ++i) {
    h.frame();
    out = h.backend.frame(body);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One click asks once, however many frames were drawn while waiting.
  ASSERT_EQ(asked_on->size(), 1u);
  EXPECT_NE(asked_on->front(), interface_thread);
  ASSERT_TRUE(form.contains("file"));
  EXPECT_EQ(*form.find("file"), json::Value((library.path / "Film.cube").string()));
}

TEST(AdjustUiLuts, TypedPathWithoutAnOpenPanel) {
  Harness h;
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  // With no callback there is no panel to open, which is what brings up the row for typing a path.
  h.app.services.pick_file = nullptr;
  json::Object form =
      parse(R"({"__command": "image.adjustments.colorLookup", "file": "/x/Warm.cube"})")
          .as_object();
  const auto draw = [&] {
    return h.backend.frame(widget_fixture::in_region(kArea, [&](uik::Ui& ui) {
      corvanthel_ui::adjust_ui::lookup_dialog_body(h.app.services, h.app, ui, form);
    }));
  };
  const uik::FullOutput out = draw();
  std::vector<std::string> texts;
  for (const auto& [t, p] : widget_fixture::texts(out)) texts.push_back(t);
  // The unknown file is the current choice; the typed-path row is drawn.
  EXPECT_NE(std::ranges::find(texts, "Warm.cube"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Load"), texts.end());
  EXPECT_FALSE(form.contains("lut"));
  // Drawing also sets "__skip" in the form, here the four lookup keys.
  EXPECT_EQ(*form.find("__skip"), parse(R"(["lut", "file", "data", "fileName"])"));
  // Without a file the dialog sends no look.
  form.erase("file");
  (void)draw();
  // The form is brought up to date by drawing, so "lut" turns to "none" only after the extra draw
  // that follows the erase.
  EXPECT_EQ(*form.find("lut"), json::Value("none"));
}

}  // namespace adjust_layer_editor_tests
