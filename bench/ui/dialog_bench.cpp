// The dialog host: three stacked dialogs, the top one a form of 40 fields (20 numbers, 10
// checkboxes, 5 text fields and 5 drop-downs), drawn and tessellated on the null backend,
// against Dear ImGui 1.86 drawing the same widgets in three nested modal pop-ups in the same
// run, also in alternating blocks so that both meet the same load.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

// Times one frame of the same dialog stack on two sides, `Stacked` for the program and `PeerForm`
// with `imgui_frame` for Dear ImGui. Window size, field counts, field names and choice words are
// shared constants, so a change to them reaches both. Each side draws four frames before it is
// timed. The separate benchmarks report through the reporter's values, while the alternating one
// leaves its result in the global `alternating`, which `main` reads when it prints the summary.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// These add up to the 40 fields and also size the arrays in `PeerForm`.
constexpr int kNumbers = 20, kFlags = 10, kTexts = 5, kChoices = 5;
const std::array<const char*, 3> kChoiceWords = {"linear", "radial", "angle"};

// Gives "amountA" for 0 up to "amountT" for 19. The letters run out after 26 of a kind. Dear ImGui
// also derives a widget's identity from this text, so keys must not repeat within the form.
std::string field_key(const char* kind, int i) { return std::string(kind) + char('A' + i); }

// The form's fields and their choices.
json::Object big_form() {
  json::Object fields{{"__command", "select.all"}, {"__label", "Forty Fields"}, {"__form", true}};
  json::Object choices;
  // Even places hold whole numbers and odd ones fractions: amountB is 0.5, amountC is 6.
  for (int i = 0; i < kNumbers; ++i)
    fields.insert_or_assign(field_key("amount", i),
                            i % 2 == 0 ? json::Value(i * 3) : json::Value(i * 0.5));
  for (int i = 0; i < kFlags; ++i) fields.insert_or_assign(field_key("enable", i), i % 3 == 0);
  for (int i = 0; i < kTexts; ++i) fields.insert_or_assign(field_key("title", i), "Text");
  for (int i = 0; i < kChoices; ++i) {
    // The words repeat after three, so styleD is "linear" again. The list of choices is stored
    // under the same key as the field it belongs to.
    fields.insert_or_assign(field_key("style", i), kChoiceWords[std::size_t(i) % 3]);
    json::Array words;
    for (const char* w : kChoiceWords) words.emplace_back(w);
    choices.insert_or_assign(field_key("style", i), std::move(words));
  }
  fields.insert_or_assign("__choices", std::move(choices));
  return fields;
}

corvanthel_engine::Session english() {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  return s;
}

// The program with the three dialogs open; a frame draws only the dialogs.
// A window tall enough for the whole form, so that both sides draw all 40 fields (in a shorter
// one our form's body scrolls and draws only the rows in view).
constexpr float kWindowHeight = 1600.0f;

// `backend` is declared before `app` so that it is destroyed after it: the app is attached to the
// backend's context.
struct Stacked {
  uik::NullBackend backend{{1280.0f, kWindowHeight}};
  CorvanthelApp app{english(), corvanthel_ui::Services{}};
  Stacked() {
    app.attach(backend.ctx());
    // One frame of the whole program, before any dialog is open; later frames go through `run` and
    // draw the dialogs alone.
    backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
    (void)corvanthel_ui::dialogs::open_command_dialog(app.ui_state, "select.modify.border",
                                                      "Border…");
    (void)corvanthel_ui::dialogs::open_command_dialog(app.ui_state, "select.modify.feather",
                                                      "Feather…");
    (void)app.ui_state.open_dialog(corvanthel_ui::DialogKind::Command, big_form());
    // Untimed frames, so that first-time work and settling layout stay out of the measurement.
    for (int i = 0; i < 4; ++i) run();
  }
  const uik::FullOutput& run() {
    return backend.frame([this](uik::Context& c) { corvanthel_ui::dialogs::show(app, c); });
  }
};

// Dear ImGui's side: the same widgets in three nested modal pop-ups.
struct PeerForm {
  // The values the widgets edit in place. Dear ImGui is handed pointers to them, so they have to
  // outlive the frame. A text buffer holds 31 characters and the terminator.
  std::array<float, kNumbers> numbers{};
  std::array<bool, kFlags> flags{};
  std::array<std::array<char, 32>, kTexts> texts{};
  std::array<int, kChoices> picks{};
  float radius_a = 1.0f, radius_b = 1.0f;
  PeerForm() {
    for (int i = 0; i < kNumbers; ++i) numbers[std::size_t(i)] = float(i);
    for (auto& t : texts) std::snprintf(t.data(), t.size(), "Text");
  }
};

bool ok_cancel() {
  const bool ok = ImGui::Button("OK", {84, 0});
  ImGui::SameLine();
  // The button is called before `ok` is looked at. With the operands swapped, a pressed OK would
  // skip the call and Cancel would be missing from that frame.
  return ImGui::Button("Cancel", {84, 0}) || ok;
}

void imgui_frame(PeerForm& f) {
  ImGui::NewFrame();
  // Asked for on every frame: a pop-up that is already open stays open, so the first frame needs
  // no special case.
  ImGui::OpenPopup("Border");
  ImGui::SetNextWindowSize({380, 0});
  if (ImGui::BeginPopupModal("Border", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::DragFloat("Radius", &f.radius_a);
    (void)ok_cancel();
    // Opened between the Begin and End of the one below, which is what stacks it on top. Opened
    // outside, it would take the first pop-up's place.
    ImGui::OpenPopup("Feather");
    ImGui::SetNextWindowSize({380, 0});
    if (ImGui::BeginPopupModal("Feather", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::DragFloat("Radius", &f.radius_b);
      (void)ok_cancel();
      ImGui::OpenPopup("Forty Fields");
      ImGui::SetNextWindowSize({440, 0});
      if (ImGui::BeginPopupModal("Forty Fields", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        for (int i = 0; i < kNumbers; ++i)
          ImGui::DragFloat(field_key("amount", i).c_str(), &f.numbers[std::size_t(i)]);
        for (int i = 0; i < kFlags; ++i)
          ImGui::Checkbox(field_key("enable", i).c_str(), &f.flags[std::size_t(i)]);
        for (int i = 0; i < kTexts; ++i)
          ImGui::InputText(field_key("title", i).c_str(), f.texts[std::size_t(i)].data(),
                           f.texts[std::size_t(i)].size());
        for (int i = 0; i < kChoices; ++i)
          ImGui::Combo(field_key("style", i).c_str(), &f.picks[std::size_t(i)], kChoiceWords.data(),
                       int(kChoiceWords.size()));
        (void)ok_cancel();
        // `EndPopup` belongs to a `BeginPopupModal` that returned true, hence its place inside the
        // `if`.
        ImGui::EndPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::EndPopup();
  }
  // Builds the vertex lists, the counterpart of our tessellation; nothing is sent to a graphics
  // device.
  ImGui::Render();
}

ImGuiContext* imgui_context(PeerForm& f) {
  // A new context becomes the current one only when there is none, so the caller has to destroy
  // this one before the next is made.
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps window positions from being read from or written to a settings file, which could change
  // the layout between runs.
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, kWindowHeight};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kFont, 14.0f);
  unsigned char* pixels;
  int w, h;
  // Called for its side effect of building the font atlas, without which `NewFrame` fails an
  // assertion; the pixels are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (int i = 0; i < 4; ++i) imgui_frame(f);
  return g;
}

void BM_StackedDialogs(benchmark::State& state) {
  Stacked s;
  std::size_t vertices = 0;
  for (auto _ : state) {
    s.run();
    // Reset on each pass, so the counter ends as the vertices of one frame and not a sum over the
    // run.
    vertices = 0;
    for (const auto& p : s.backend.last_primitives())
      if (const auto* mesh = std::get_if<uik::Mesh>(&p.primitive))
        vertices += mesh->vertices.size();
  }
  state.counters["vertices"] = double(vertices);
}

void BM_ImguiStackedModals(benchmark::State& state) {
  PeerForm f;
  ImGuiContext* g = imgui_context(f);
  for (auto _ : state) imgui_frame(f);
  // The draw data belongs to the context, so it is read before the context is destroyed.
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext(g);
}

// The benchmark library may call the function several times while it looks for an iteration count;
// the last call's result is the one kept.
corvanthel_bench::Alternating alternating;

void BM_StackedDialogsAlternating(benchmark::State& state) {
  Stacked ours;
  PeerForm f;
  ImGuiContext* g = imgui_context(f);
  // Both sides are set up beforehand and each callable draws one frame, so no set-up falls into
  // the blocks.
  alternating = corvanthel_bench::alternate(
      state, [&] { ours.run(); }, [&] { imgui_frame(f); });
  ImGui::DestroyContext(g);
}

}  // namespace

BENCHMARK(BM_StackedDialogs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImguiStackedModals)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StackedDialogsAlternating)->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double ours = corvanthel_bench::value_of(v, "BM_StackedDialogs"),
                     peer = corvanthel_bench::value_of(v, "BM_ImguiStackedModals");
        // Below 1 our side is the faster: 1.2 ms against 1.5 ms prints 0.80.
        if (ours > 0 && peer > 0)
          std::printf("three stacked dialogs: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", ours,
                      peer, ours / peer);
        // Stays quiet when the alternating benchmark was filtered out. The ratio is a median, so
        // it need not equal the quotient of the two times printed beside it.
        if (alternating.ratio > 0)
          std::printf("alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, median ratio %.2f\n",
                      alternating.ours_ms, alternating.peer_ms, alternating.ratio);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
