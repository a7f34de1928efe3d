// A frame of 2,000 widgets (labels, buttons, sliders, check boxes), a virtualised list of 10,000
// rows and 5,000 glyphs of text, laid out and tessellated on one thread; and 10,000 distinct CJK
// glyphs rasterised into the atlas. Dear ImGui 1.86 builds the same frame and atlas as the peer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/tessellator.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_uikit;

// Both toolkits draw with the same face (stb_truetype, ImGui's rasteriser, reads TrueType).
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr float kFontSize = 14.0f;
constexpr int kRows = 100;  // of 6 labels, 6 buttons, 4 sliders and 4 check boxes
constexpr std::size_t kListRows = 10000;
constexpr int kTextLines = 50;  // of 100 characters
// Tall enough that every row, the list's viewport and all the text are on the screen for both
// toolkits (about 3,700 points for Dear ImGui's spacing, 3,500 for ours): each culls what lies
// outside its window, so a shorter screen would leave the text out of the frame.
constexpr float kScreenW = 3840.0f, kScreenH = 4000.0f;

struct Content {
  std::vector<std::string> labels, buttons, sliders, checks, list, text;
  std::vector<float> values = std::vector<float>(kRows * 4, 0.5f);
  std::vector<double> dvalues = std::vector<double>(kRows * 4, 0.5);
  std::vector<bool> flags = std::vector<bool>(kRows * 4, false);
  Content() {
    for (int i = 0; i < kRows * 6; ++i) labels.push_back("Label " + std::to_string(i));
    for (int i = 0; i < kRows * 6; ++i) buttons.push_back("Button " + std::to_string(i));
    for (int i = 0; i < kRows * 4; ++i) sliders.push_back("Slider " + std::to_string(i));
    for (int i = 0; i < kRows * 4; ++i) checks.push_back("Check " + std::to_string(i));
    for (std::size_t i = 0; i < kListRows; ++i) list.push_back("List row " + std::to_string(i));
    const std::string pangram =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs!! ";
    for (int i = 0; i < kTextLines; ++i)
      text.push_back((pangram + pangram).substr(std::size_t(i % 7), 100));
  }
};

Content& content() {
  static Content c;
  return c;
}

FontDefinitions bench_fonts() {
  FontDefinitions d;
  d.font_data["DejaVuSans"] = *FontData::from_file(kFont);
  d.families[FontFamily::proportional()] = {"DejaVuSans"};
  d.families[FontFamily::monospace()] = {"DejaVuSans"};
  return d;
}

void our_frame(Context& ctx) {
  Content& c = content();
  CentralPanel().show(ctx, [&](Ui& ui) {
    for (int r = 0; r < kRows; ++r) {
      ui.horizontal([&](Ui& ui) {
        for (int k = 0; k < 6; ++k) ui.label(c.labels[std::size_t(r * 6 + k)]);
        for (int k = 0; k < 6; ++k) ui.button(c.buttons[std::size_t(r * 6 + k)]);
        for (int k = 0; k < 4; ++k) {
          std::size_t i = std::size_t(r * 4 + k);
          ui.add(Slider(c.dvalues[i], 0.0, 1.0).with_text(c.sliders[i]));
        }
        for (int k = 0; k < 4; ++k) {
          std::size_t i = std::size_t(r * 4 + k);
          bool f = c.flags[i];
          ui.checkbox(f, c.checks[i]);
        }
      });
    }
    ScrollArea(Id::from("list"))
        .with_max_height(400)
        .show_rows(ui, 18.0f, kListRows, [&](Ui& ui, std::size_t first, std::size_t last) {
          for (std::size_t i = first; i < last; ++i) {
            ui.selectable_label(false, c.list[i]);
          }
        });
    for (const std::string& line : c.text) ui.add(Label(line).wrap_mode(false));
  });
}

// A context with the benchmark's fonts and text sizes.
Context bench_context() {
  Context ctx;
  ctx.set_fonts(bench_fonts());
  ctx.style_mut().text_styles[TextStyle::Body].size = kFontSize;
  ctx.style_mut().text_styles[TextStyle::Button].size = kFontSize;
  return ctx;
}

// Our frames: laid out and tessellated into meshes kept between frames, as a GPU layer keeps its
// buffers.
class OurFrames {
 public:
  OurFrames() {
    for (int i = 0; i < 3; ++i) run();  // warm the text cache and the atlas
  }
  void run() {
    RawInput in;
    in.screen_rect = Rect::from_min_size({}, {kScreenW, kScreenH});
    in.time = t_ += 1.0 / 60.0;
    FullOutput out = ctx_.run(std::move(in), our_frame);
    ctx_.tessellate_into(out.shapes, out.pixels_per_point, prims_);
    benchmark::DoNotOptimize(prims_);
  }
  [[nodiscard]] std::size_t vertices() const {
    std::size_t n = 0;
    for (const auto& p : prims_) {
      if (auto* m = std::get_if<Mesh>(&p.primitive)) n += m->vertices.size();
    }
    return n;
  }

 private:
  Context ctx_ = bench_context();
  double t_ = 0;
  std::vector<ClippedPrimitive> prims_;
};

void BM_UikitFrame(benchmark::State& state) {
  OurFrames frames;
  for (auto _ : state) frames.run();
  state.counters["vertices"] = double(frames.vertices());
}

// The tessellation part of the frame alone: the shapes of one frame turned into meshes.
void BM_UikitTessellate(benchmark::State& state) {
  Context ctx = bench_context();
  RawInput input;
  input.screen_rect = Rect::from_min_size({}, {kScreenW, kScreenH});
  FullOutput out;
  for (int i = 0; i < 3; ++i) {
    RawInput in = input;
    in.time = i / 60.0;
    out = ctx.run(std::move(in), our_frame);
  }
  std::vector<ClippedPrimitive> prims;
  for (auto _ : state) {
    ctx.tessellate_into(out.shapes, out.pixels_per_point, prims);
    benchmark::DoNotOptimize(prims);
  }
}

void imgui_frame() {
  Content& c = content();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImGui::PushItemWidth(100);
  for (int r = 0; r < kRows; ++r) {
    for (int k = 0; k < 6; ++k) {
      ImGui::TextUnformatted(c.labels[std::size_t(r * 6 + k)].c_str());
      ImGui::SameLine();
    }
    for (int k = 0; k < 6; ++k) {
      ImGui::Button(c.buttons[std::size_t(r * 6 + k)].c_str());
      ImGui::SameLine();
    }
    for (int k = 0; k < 4; ++k) {
      std::size_t i = std::size_t(r * 4 + k);
      ImGui::SliderFloat(c.sliders[i].c_str(), &c.values[i], 0.0f, 1.0f);
      ImGui::SameLine();
    }
    for (int k = 0; k < 4; ++k) {
      std::size_t i = std::size_t(r * 4 + k);
      bool f = c.flags[i];
      ImGui::Checkbox(c.checks[i].c_str(), &f);
      if (k < 3) ImGui::SameLine();
    }
  }
  ImGui::BeginChild("list", {0, 400});
  ImGuiListClipper clipper;
  clipper.Begin(int(kListRows));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      ImGui::Selectable(c.list[std::size_t(i)].c_str(), false);
  }
  ImGui::EndChild();
  for (const std::string& line : c.text) ImGui::TextUnformatted(line.c_str());
  ImGui::PopItemWidth();
  ImGui::End();
  ImGui::Render();
}

// A Dear ImGui context set up like ours, its atlas built and three frames run.
ImGuiContext* imgui_context() {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {kScreenW, kScreenH};
  io.DeltaTime = 1.0f / 60.0f;
  // Lets a draw list hold more than 65,536 vertices (split into commands with vertex offsets).
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->AddFontFromFileTTF(kFont, kFontSize);
  // The same corner radius as our stock style, so that both draw rounded frames.
  ImGui::GetStyle().FrameRounding = 2.0f;
  ImGui::GetStyle().GrabRounding = 2.0f;
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (int i = 0; i < 3; ++i) imgui_frame();
  return g;
}

void BM_ImguiFrame(benchmark::State& state) {
  ImGuiContext* g = imgui_context();
  for (auto _ : state) imgui_frame();
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext(g);
}

corvanthel_bench::Alternating alternating;

// The same two frames in alternating blocks: on a loaded machine the two runs above, seconds
// apart, can meet very different loads, while neighbouring blocks meet about the same.
void BM_FramesAlternating(benchmark::State& state) {
  OurFrames ours;
  ImGuiContext* g = imgui_context();
  alternating = corvanthel_bench::alternate(
      state, [&] { ours.run(); }, imgui_frame);
  ImGui::DestroyContext(g);
}

// 10,000 distinct ideographs from U+4E00, 100 to a line.
std::vector<std::string> cjk_lines() {
  std::vector<std::string> lines;
  for (int l = 0; l < 100; ++l) {
    std::string s;
    for (int k = 0; k < 100; ++k) {
      char32_t c = 0x4E00 + char32_t(l * 100 + k);
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
    lines.push_back(std::move(s));
  }
  return lines;
}

void BM_UikitCjkAtlas(benchmark::State& state) {
  FontDefinitions d;
  d.font_data["cjk"] = *FontData::from_file(kCjkFont);
  d.families[FontFamily::proportional()] = {"cjk"};
  auto lines = cjk_lines();
  FontId font{16.0f, FontFamily::proportional()};
  std::size_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fonts = std::make_unique<Fonts>(d, 1.0f);
    state.ResumeTiming();
    for (const std::string& l : lines)
      benchmark::DoNotOptimize(fonts->layout({l, font, Color32::white(), 1e30f}));
    benchmark::DoNotOptimize(fonts->take_atlas_delta());
    glyphs = fonts->glyph_count();
    state.PauseTiming();
    fonts.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(glyphs));
  state.counters["glyphs"] = double(glyphs);
}

void BM_ImguiCjkAtlas(benchmark::State& state) {
  static const ImWchar ranges[] = {0x4E00, 0x4E00 + 9999, 0};
  int glyphs = 0;
  for (auto _ : state) {
    ImFontAtlas atlas;
    atlas.TexDesiredWidth = 2048;
    ImFont* f = atlas.AddFontFromFileTTF(kCjkFont, 16.0f, nullptr, ranges);
    atlas.Build();
    glyphs = f->Glyphs.Size;
    unsigned char* px;
    int w, h;
    atlas.GetTexDataAsRGBA32(&px, &w, &h);
    benchmark::DoNotOptimize(px);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * glyphs);
  state.counters["glyphs"] = double(glyphs);
}

BENCHMARK(BM_UikitFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UikitTessellate)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImguiFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FramesAlternating)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_UikitCjkAtlas)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImguiCjkAtlas)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::filesystem::exists(kFont) || !std::filesystem::exists(kCjkFont)) {
    std::fprintf(stderr, "fonts-dejavu-core and fonts-noto-cjk are needed\n");
    return 1;
  }
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        double ours = corvanthel_bench::value_of(v, "BM_UikitFrame"),
               peer = corvanthel_bench::value_of(v, "BM_ImguiFrame");
        if (ours > 0 && peer > 0)
          std::printf("frame: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", ours, peer,
                      ours / peer);
        if (alternating.ratio > 0) {
          std::printf(
              "frame, alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, median ratio %.2f\n",
              alternating.ours_ms, alternating.peer_ms, alternating.ratio);
        }
        double oa = corvanthel_bench::value_of(v, "BM_UikitCjkAtlas"),
               pa = corvanthel_bench::value_of(v, "BM_ImguiCjkAtlas");
        if (oa > 0 && pa > 0) {
          std::printf(
              "10,000 CJK glyphs: ours %.1f us/glyph, Dear ImGui %.1f us/glyph, ratio %.2f\n",
              oa * 1000 / 10000, pa * 1000 / 10000, oa / pa);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
