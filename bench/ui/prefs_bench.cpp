// The preferences runtime: one tick with nothing changed and 20 open documents (its budget is
// 1 % of a 60 Hz frame, 167 µs), and the merged write of a 40 KB preferences object with 10
// changed members against nlohmann-json's diff and patch of the same objects, each side reading
// the file's text, merging and writing it out indented. Then a frame of the Preferences dialog on
// its Interface section, drawn and tessellated on the null backend, against Dear ImGui drawing
// the same rows (the section list, three drop-downs, a colour button, three more drop-downs, the
// language list among them, three check boxes and the buttons) in a modal pop-up (at most 1.5x).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

// The index goes into the name, so document 3 is called "Doc 3". All of them share the 64 × 48 RGB
// canvas with one plain background.
corvanthel_doc::Document small_document(int i) {
  return corvanthel_doc::Document::with_background(
      "Doc " + std::to_string(i), 64, 48, corvanthel_color::ColorMode::Rgb,
      corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

void BM_PrefsTickIdle(benchmark::State& state) {
  corvanthel_uikit::NullBackend backend;
  corvanthel_ui::Services services;
  // The callback reports success without touching the disk, so a write during the setup frames or
  // the timed ticks costs no file access and is never answered with an error.
  services.prefs_write =
      [](std::string_view) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    return {};
  };
  // Autosave is stubbed the same way, which matters here because the 20 documents below are marked
  // as changed.
  services.autosave_doc =
      [](std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t,
         std::optional<std::string>) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    return {};
  };
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  CorvanthelApp app(std::move(session), std::move(services));
  app.attach(backend.ctx());
  for (int i = 0; i < 20; ++i) {
    (void)app.engine.add_document(small_document(i), std::nullopt);
    app.engine.documents.back().revision = 2;  // unsaved
  }
  app.sync_views();
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  // Three whole frames run before the timing, so first-frame work is not counted as part of an
  // idle tick.
  for (int i = 0; i < 3; ++i) backend.frame(run);
  // The timed loop sits inside a single frame callback. Each iteration is one bare call of tick on
  // a live context, and beginning and ending the frame falls outside the measurement.
  backend.frame([&](corvanthel_uikit::Context& ctx) {
    for (auto _ : state) corvanthel_ui::prefs_ui::tick(app, ctx);
  });
}
BENCHMARK(BM_PrefsTickIdle)->Unit(benchmark::kMicrosecond);

// A preferences object of about 40 KB: the session's own with an extra section of members, and
// the same with 10 members changed.
struct Objects {
  // The three parts of a three-way merge: the object as last written, the object to write now, and
  // the text found on disk, which holds a member that neither object has.
  json::Value old_value;
  json::Value new_value;
  std::string file;
};

const Objects& objects() {
  // Built on the first call and kept for the whole process. Both write benchmarks fetch it before
  // their loops, so they work on identical input and the building is never timed.
  static const Objects made = [] {
    Objects o;
    // The preference sections (without the presets and colour settings stored beside them),
    // and members of an extra section until the file is 40 KB.
    corvanthel_engine::Session session;
    json::Object whole = session.prefs_view().as_object();
    whole.erase("colorSettings");
    json::Object extra;
    // Measures the indented text, the same form the file has, because compact text would be
    // shorter. It works on a copy, so whole stays without the extra section until the loop is
    // done.
    const auto size = [&] {
      json::Object with = whole;
      with.insert_or_assign("extra", extra);
      return json::write_pretty(json::Value(with)).size();
    };
    // The size is checked once per batch of ten, since each check serializes everything. The count
    // is therefore a multiple of ten, and the text ends at 40000 characters or a little above.
    for (int i = 0; size() < 40000; i += 10)
      for (int k = i; k < i + 10; ++k)
        extra.insert_or_assign(
            "member" + std::to_string(k),
            json::Object{{"name", "value " + std::to_string(k)}, {"size", k}, {"on", k % 2 == 0}});
    whole.insert_or_assign("extra", extra);
    // Taken before the edits below, so it keeps the sizes the members were created with.
    o.old_value = whole;
    // Looks up names 13 apart: i = 3 turns the size of member39 from 39 into -3. The highest name
    // is member117 and the result of find is dereferenced directly, so the loop above has to have
    // made at least 118 members.
    for (int i = 0; i < 10; ++i)
      (*extra.find("member" + std::to_string(i * 13))).as_object().insert_or_assign("size", -i);
    // The edits went into extra after it was stored in whole, so it is assigned again, replacing
    // the earlier section.
    whole.insert_or_assign("extra", extra);
    o.new_value = whole;
    // The file as another program left it: one more member of its own.
    json::Object file = o.old_value.as_object();
    // Writing new_value alone would drop this member; it survives only if the changes are merged
    // into the file's own text.
    file.insert_or_assign("elsewhere", 1);
    o.file = json::write_pretty(json::Value(file));
    return o;
  }();
  return made;
}

void BM_PrefsWriteMerged(benchmark::State& state) {
  const Objects& o = objects();
  corvanthel_ui::AppInterface ui;
  corvanthel_ui::prefs_ui::runtime(ui).written =
      corvanthel_engine::prefs::Form{o.old_value, nullptr};
  corvanthel_ui::Services services;
  // Hands out the same text on every call. The write callback below only notes a length, so no
  // iteration sees the result of an earlier one on disk.
  services.prefs_read = [&] { return std::optional<std::string>(o.file); };
  std::size_t bytes = 0;
  services.prefs_write =
      [&](std::string_view text) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    // Shown as a counter after the run; it stays 0 if write_prefs never gets as far as writing.
    bytes = text.size();
    return {};
  };
  for (auto _ : state) {
    auto done = corvanthel_ui::prefs_ui::write_prefs(ui, services, o.new_value);
    benchmark::DoNotOptimize(done);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PrefsWriteMerged)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDiffPatch(benchmark::State& state) {
  const Objects& o = objects();
  // The two libraries have separate value types, so the objects cross over as text. This happens
  // before the loop and is not timed.
  const nlohmann::json old_value = nlohmann::json::parse(json::write_compact(o.old_value));
  const nlohmann::json new_value = nlohmann::json::parse(json::write_compact(o.new_value));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const nlohmann::json target = nlohmann::json::parse(o.file);
    // The diff names only what differs, for example a replace of /extra/member13/size with -1.
    // Applied to the parsed file instead of old_value, it leaves "elsewhere" in place. Every path
    // it replaces exists there, because the file holds all members of old_value.
    const nlohmann::json merged = target.patch(nlohmann::json::diff(old_value, new_value));
    const std::string text = merged.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_NlohmannDiffPatch)->Unit(benchmark::kMicrosecond);

// ---- a Preferences frame against Dear ImGui ----

constexpr const char* kBenchFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct PrefsFrame {
  // Declared before app, so it is constructed first and destroyed last; app is attached to its
  // context.
  corvanthel_uikit::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app{[] {
                      corvanthel_engine::Session s;
                      s.prefs.interface.language = "en";
                      return s;
                    }(),
                    corvanthel_ui::Services{}};
  PrefsFrame() {
    app.attach(backend.ctx());
    backend.frame([this](corvanthel_uikit::Context& c) {
      app.logic(c);
      app.ui(c);
    });
    (void)corvanthel_ui::prefs_ui::open_preferences(app, "interface");
    // The dialog is drawn four times before anyone measures it, so its opening frames stay out of
    // the timing.
    for (int i = 0; i < 4; ++i) run();
  }
  void run() {
    // Draws the dialogs alone, without the app.logic and app.ui calls of the first frame, to match
    // a peer that draws nothing but its pop-up.
    backend.frame([this](corvanthel_uikit::Context& c) { corvanthel_ui::dialogs::show(app, c); });
  }
};

struct PeerPrefs {
  // The numbers are indexes into the arrays of imgui_prefs_frame: section 1 is "Interface" and
  // font 1 is "Small".
  int section = 1, theme = 0, canvas = 0, border = 0, scale = 0, language = 0, font = 1;
  float color[3] = {0.16f, 0.16f, 0.16f};
  bool menu_colors = true, tooltips = true, bounding = false;
  std::vector<std::string> languages;
  std::vector<const char*> language_items;
  PeerPrefs() {
    languages.emplace_back("Auto");
    for (int i = 0; i < 39; ++i) languages.push_back("Language " + std::to_string(i));
    // The pointers refer to the strings inside languages, so they are collected only once that
    // vector is full: growing it could move the strings. For the same reason languages must not
    // change afterwards, and a copied PeerPrefs would still point into the original.
    for (const std::string& l : languages) language_items.push_back(l.c_str());
  }
};

void imgui_prefs_frame(PeerPrefs& f) {
  static const char* const kSections[] = {"General",        "Interface",
                                          "Workspace",      "Tools",
                                          "History Log",    "File Handling",
                                          "Export",         "Performance",
                                          "Cursors",        "Transparency & Gamut",
                                          "Units & Rulers", "Guides, Grid & Slices",
                                          "Plug-ins"};
  static const char* const kThemes[] = {"Ondrel", "Midnight",  "Anthracite", "Slate",
                                        "Pearl",  "Aubergine", "Ocean"};
  static const char* const kCanvas[] = {"Default",     "Black",      "Dark gray",
                                        "Medium gray", "Light gray", "Custom"};
  static const char* const kBorders[] = {"Drop shadow", "Line", "None"};
  static const char* const kScales[] = {"Auto", "75%",  "100%", "125%", "150%",
                                        "175%", "200%", "250%", "300%"};
  static const char* const kFonts[] = {"Tiny", "Small", "Medium", "Large", "Extra large"};
  ImGui::NewFrame();
  // Repeated on every frame with the same name, which keeps the pop-up open without any click to
  // trigger it.
  ImGui::OpenPopup("Preferences");
  ImGui::SetNextWindowSize({780, 0});
  if (ImGui::BeginPopupModal("Preferences", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::BeginChild("sections", {170, 420});
    // Choosing a row only moves the highlight; the right-hand pane draws the Interface rows
    // whatever the section.
    for (int i = 0; i < 13; ++i)
      if (ImGui::Selectable(kSections[i], f.section == i)) f.section = i;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("fields", {540, 420});
    ImGui::TextUnformatted("Interface");
    // The item counts here and below are written by hand and must follow the arrays, because Combo
    // trusts them when it reads the names.
    ImGui::Combo("Theme", &f.theme, kThemes, 7);
    ImGui::Combo("Canvas color", &f.canvas, kCanvas, 6);
    ImGui::ColorEdit3("Canvas custom color", f.color);
    ImGui::Combo("Canvas border", &f.border, kBorders, 3);
    ImGui::Combo("UI scale", &f.scale, kScales, 9);
    ImGui::Combo("Language", &f.language, f.language_items.data(), int(f.language_items.size()));
    ImGui::Combo("UI font size", &f.font, kFonts, 5);
    ImGui::Checkbox("Show menu colors", &f.menu_colors);
    ImGui::Checkbox("Show tooltips", &f.tooltips);
    ImGui::Checkbox("Show bounding box when dragging layer", &f.bounding);
    (void)ImGui::Button("Reset Section", {110, 0});
    ImGui::EndChild();
    (void)ImGui::Button("OK", {84, 0});
    ImGui::SameLine();
    (void)ImGui::Button("Cancel", {84, 0});
    ImGui::SameLine();
    (void)ImGui::Button("Apply", {84, 0});
    // Belongs inside the if: EndPopup may be called only when BeginPopupModal returned true,
    // whereas EndChild is due after every BeginChild.
    ImGui::EndPopup();
  }
  // Ends the frame and builds the vertex lists. Nothing rasterizes them, which matches the null
  // backend on the other side.
  ImGui::Render();
}

void BM_PrefsDialogInterface(benchmark::State& state) {
  PrefsFrame s;
  for (auto _ : state) s.run();
}
BENCHMARK(BM_PrefsDialogInterface)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ImguiPrefsInterface(benchmark::State& state) {
  PeerPrefs f;
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps Dear ImGui from loading or saving window settings, so no earlier run influences the
  // layout.
  io.IniFilename = nullptr;
  // The same window size as the backend in PrefsFrame.
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kBenchFont, 14.0f);
  unsigned char* pixels;
  int w, h;
  // Called for its side effect of building the font atlas, which has to exist before the first
  // NewFrame as no renderer backend prepares it; the pixels are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // As many untimed frames as PrefsFrame draws of its dialog.
  for (int i = 0; i < 4; ++i) imgui_prefs_frame(f);
  for (auto _ : state) imgui_prefs_frame(f);
  ImGui::DestroyContext(g);
}
BENCHMARK(BM_ImguiPrefsInterface)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void print_results(const corvanthel_bench::PeerReporter::Values& v) {
  // The values are read as microseconds, the unit each benchmark is registered with. A tick of 167
  // µs gives 167 / 16667 × 100, about 1 %.
  const double tick = corvanthel_bench::value_of(v, "BM_PrefsTickIdle");
  if (tick > 0)
    std::printf(
        "\nidle tick with 20 documents: %.2f us, %.2f %% of a 60 Hz frame (goal: at most "
        "1 %%)\n",
        tick, tick / 16667.0 * 100.0);
  const double ours = corvanthel_bench::value_of(v, "BM_PrefsWriteMerged");
  const double peer = corvanthel_bench::value_of(v, "BM_NlohmannDiffPatch");
  // Both values must be above zero, which also guards the division. Speed is peer over ours: 200
  // µs against 100 µs prints 2.00x, so higher is better.
  if (ours > 0 && peer > 0)
    std::printf(
        "merged write of 40 KB with 10 changes: %.2f us, nlohmann-json diff and patch "
        "%.2f us, speed %.2fx (goal: at least 1x)\n",
        ours, peer, peer / ours);
  const double frame = corvanthel_bench::value_of(v, "BM_PrefsDialogInterface");
  const double imgui = corvanthel_bench::value_of(v, "BM_ImguiPrefsInterface");
  // This ratio runs the other way, ours over the peer, so lower is better: 150 µs against 100 µs
  // prints 1.50.
  if (frame > 0 && imgui > 0)
    std::printf(
        "Preferences frame on Interface: %.2f us, Dear ImGui %.2f us, ratio %.2f (goal: at most "
        "1.5)\n",
        frame, imgui, frame / imgui);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is a mistyped argument
  // and ends the program before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
