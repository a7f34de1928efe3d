// The command dialogs: a frame of the Curves dialog with its histogram and a frame of a generated
// form of 40 fields (20 ranges, 10 switches, 5 choices, 5 integers), drawn and tessellated on the
// null backend, against Dear ImGui drawing the same widgets in a modal pop-up; and the generic
// preview of Gaussian Blur on a 6000 x 4000 document at factor 4 per change (and its parts: the
// reduction, the private session, the filter) against libvips subsampling the same pixels by 4
// and blurring them.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <vips/vips.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/vips_peer.hpp"
#include "alternating.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_ui::CorvanthelApp;

// Dear ImGui's side loads this font by absolute path in imgui_context, so the four benchmarks that
// draw with it need the file at this place.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Colour ramps with a fine pattern: a histogram with every bin filled, a blur with work to do.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, int c) {
  // The divisions need a width and height above zero. At a width of 6000 the ramp runs from 0 to
  // 254: x = 5999 gives 1529745 / 6000 = 254 after truncation. The products stay far inside 32
  // bits at the sizes used here.
  switch (c) {
    case 0: return std::uint8_t((x * 255) / w);
    case 1: return std::uint8_t((y * 255) / h);
    // The low six bits of x ^ y, times 4, stay between 0 and 252, so the cast never wraps. For
    // example x = 5, y = 3 gives 6, and so 24.
    case 2: return std::uint8_t(((x ^ y) & 63) * 4);
    default: return 255;
  }
}

// A one-layer RGB document of those pixels, and the same pixels as RGBA bytes for the peer.
struct Pixels {
  corvanthel_doc::Document doc;
  // Rows are packed without padding, four bytes per pixel, so pixel (x, y) starts at (y * w + x) *
  // 4. The libvips benchmarks pass this buffer on as it is.
  std::vector<std::uint8_t> rgba;
  // Fills both copies in one pass from the same sample() values, so that the two sides work on
  // identical pixels.
  Pixels(std::uint32_t w, std::uint32_t h) : doc("Bench", w, h, ColorMode::Rgb, SampleType::U8) {
    corvanthel_raster::Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    rgba.resize(std::size_t(w) * h * 4);
    // The surface takes floats, four times the size of the bytes, so it is filled in bands. At
    // 6000 pixels wide a band needs about 25 MB, where the whole picture would need 384 MB.
    constexpr std::uint32_t kBand = 256;
    std::vector<float> values;
    for (std::uint32_t y0 = 0; y0 < h; y0 += kBand) {
      // The last band may be shorter: 800 rows split into 256, 256, 256 and 32. The loop condition
      // keeps y0 below h, so the subtraction can't wrap.
      const std::uint32_t rows = std::min(kBand, h - y0);
      // Resized for each band so that the buffer holds exactly the rectangle written below, also
      // for a short last band.
      values.resize(std::size_t(w) * rows * 4);
      for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            const std::uint8_t v = sample(x, y0 + y, w, h, c);
            // The float buffer is indexed by the row within the band, the byte buffer below by the
            // row within the picture (y0 + y).
            values[(std::size_t(y) * w + x) * 4 + std::size_t(c)] = float(v) / 255.0f;
            rgba[(std::size_t(y0 + y) * w + x) * 4 + std::size_t(c)] = v;
          }
      surface.write_region(corvanthel_geom::Rect::from_size(0, std::int32_t(y0), w, rows), values);
    }
    (void)doc.insert_above(
        std::nullopt,
        corvanthel_doc::Layer("Pixels", corvanthel_doc::LayerContent::raster(std::move(surface))));
  }
};

// Builds a fresh session around the given document; the benchmarks that open a dialog hand it
// straight to their app.
corvanthel_engine::Session session_of(const corvanthel_doc::Document& doc) {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  (void)s.add_document(doc, std::nullopt);
  return s;
}

// ---- dialog frames ----

constexpr int kRanges = 20, kSwitches = 10, kChoices = 5, kInts = 5;
// The peer's combo boxes show these words. forty_grammar spells the same three out in its style
// entries, so a change here has to be made there too.
const std::array<const char*, 3> kChoiceWords = {"linear", "radial", "angle"};

// Appends one capital letter to the kind: ("amount", 2) gives "amountC". The names are JSON keys
// on our side and labels on the peer's, where Dear ImGui derives widget ids from them, so they
// must be unique within the form. Twenty ranges reach 'T'; a count above 26 would run past 'Z'.
std::string key_of(const char* kind, int i) { return std::string(kind) + char('A' + i); }

// The grammar of the forty fields.
std::string forty_grammar() {
  // Builds one object text, beginning {"amountA":0..100=0,"amountB":0..100=5 and so on, with the
  // fields in the order in which imgui_forty draws its widgets.
  std::string g = "{";
  const auto add = [&](const std::string& entry) {
    // A length of 1 means that only the opening brace is there, so the first entry gets no comma
    // before it.
    if (g.size() > 1) g += ',';
    g += entry;
  };
  // The defaults step by 5 from 0 to 95 and so stay within 0..100 for 20 ranges. PeerWidgets
  // starts its sliders at the same values.
  for (int i = 0; i < kRanges; ++i)
    add("\"" + key_of("amount", i) + "\":0..100=" + std::to_string(i * 5));
  for (int i = 0; i < kSwitches; ++i)
    add("\"" + key_of("enable", i) + "\":bool=" + (i % 3 == 0 ? "true" : "false"));
  for (int i = 0; i < kChoices; ++i) add("\"" + key_of("style", i) + "\":\"linear|radial|angle\"");
  for (int i = 0; i < kInts; ++i) add("\"" + key_of("seed", i) + "\":u32=" + std::to_string(i));
  return g + "}";
}

// A window tall enough for the whole 40-field form, so that both sides draw every field (in a
// shorter one our form's body scrolls and draws only the rows in view).
constexpr float kWindowHeight = 2200.0f;

// The program with one dialog open over a 1200 x 800 document; a frame draws only the dialogs.
struct OneDialog {
  // Declared before app because app's initialiser reads pixels.doc; members are built in the order
  // of declaration.
  Pixels pixels{1200, 800};
  // The same 1280 x kWindowHeight that imgui_context sets as the peer's display size.
  uik::NullBackend backend{{1280.0f, kWindowHeight}};
  CorvanthelApp app{session_of(pixels.doc), corvanthel_ui::Services{}};
  // Opens the Curves dialog when curves is true, otherwise the generated form. It leaves the
  // dialog warmed up, so that a benchmark can time run() from its first iteration.
  explicit OneDialog(bool curves) {
    app.attach(backend.ctx());
    // One whole frame of the program, logic and interface, runs before a dialog is opened. Later
    // frames go through run(), which leaves both out.
    backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
    if (curves) {
      (void)corvanthel_ui::adjust_dialog::open(app, "image.adjustments.curves");
    } else {
      (void)corvanthel_ui::filter_dialog::open_with_spec(app, "plugin.run", "Forty Fields",
                                                         forty_grammar(), json::Object{});
    }
    // The histograms are computed once and cached by the document's revision.
    for (int i = 0; i < 4; ++i) run();
  }
  // The unit that the benchmarks time. It changes no field, so each frame draws the same open
  // dialog again.
  const uik::FullOutput& run() {
    return backend.frame([this](uik::Context& c) { corvanthel_ui::dialogs::show(app, c); });
  }
};

// Dear ImGui's side.
struct PeerWidgets {
  // Dear ImGui keeps no values of its own for these widgets: each frame gets pointers into this
  // struct, which therefore has to outlive the frames drawn from it.
  std::array<float, kRanges> ranges{};
  std::array<bool, kSwitches> switches{};
  std::array<int, kChoices> picks{};
  std::array<int, kInts> ints{};
  std::array<float, 256> histogram{};
  int channel = 0, input = 0, output = 0;
  bool preview = true;
  PeerWidgets() {
    for (int i = 0; i < kRanges; ++i) ranges[std::size_t(i)] = float(i * 5);
    // Made-up bins between 1000 and 1399, none of them empty, so that each of the 256 bars has a
    // visible height. Bin 11 gives 1000 + 407 % 400 = 1007.
    for (std::size_t i = 0; i < 256; ++i) histogram[i] = float(1000 + (i * 37) % 400);
  }
};

// Draws both buttons and returns true if either was pressed. The result of OK is stored first and
// tested last: with the operands swapped, || would skip drawing Cancel in a frame where OK was
// pressed.
bool ok_cancel() {
  const bool ok = ImGui::Button("OK", {84, 0});
  ImGui::SameLine();
  return ImGui::Button("Cancel", {84, 0}) || ok;
}

// The Curves panel: the channel, a 256 x 256 graph with its grid, histogram, diagonal, curve and
// two points, the input and output fields, Preview and the buttons.
void imgui_curves(PeerWidgets& f) {
  ImGui::NewFrame();
  // Requested in each frame, before BeginPopupModal, which returns false for a pop-up that isn't
  // open. The two names must match.
  ImGui::OpenPopup("Curves");
  // A height of 0 leaves that axis to the automatic fit; only the width is fixed.
  ImGui::SetNextWindowSize({320, 0});
  if (ImGui::BeginPopupModal("Curves", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    static const char* const channels[] = {"RGB", "Red", "Green", "Blue"};
    ImGui::Combo("Channel", &f.channel, channels, 4);
    // Read before the invisible button moves the cursor on. It is the graph's top left corner in
    // screen coordinates, which the draw list expects.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the graph's square in the layout. Shapes added to the draw list take up no room, so
    // without it the input fields would land on top of the graph.
    ImGui::InvisibleButton("graph", {256, 256});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, {p.x + 256, p.y + 256}, IM_COL32(40, 40, 40, 255));
    // Starting from 1 keeps the division below defined even if the bins were all zero.
    float top = 1.0f;
    for (float v : f.histogram) top = std::max(top, v);
    for (int i = 0; i < 256; ++i) {
      // The factor 1.1 leaves headroom: the tallest bin, 1399, is drawn 256 / 1.1 = 232.7 pixels
      // high, and the lowest, 1000, about 166.4.
      const float hgt = f.histogram[std::size_t(i)] / (1.1f * top) * 256.0f;
      dl->AddRectFilled({p.x + float(i), p.y + 256 - hgt}, {p.x + float(i) + 1, p.y + 256},
                        IM_COL32(110, 110, 110, 255));
    }
    // Three inner lines each way, at 64, 128 and 192 pixels; the outer edges get none.
    for (int k = 1; k < 4; ++k) {
      dl->AddLine({p.x + 64.0f * float(k), p.y}, {p.x + 64.0f * float(k), p.y + 256},
                  IM_COL32(80, 80, 80, 255));
      dl->AddLine({p.x, p.y + 64.0f * float(k)}, {p.x + 256, p.y + 64.0f * float(k)},
                  IM_COL32(80, 80, 80, 255));
    }
    dl->AddLine({p.x, p.y + 256}, {p.x + 256, p.y}, IM_COL32(90, 90, 90, 255));
    std::array<ImVec2, 256> curve{};
    // An identity curve with one point per pixel column. Screen y grows downwards, hence the
    // subtraction from the bottom edge.
    for (int i = 0; i < 256; ++i) curve[std::size_t(i)] = {p.x + float(i), p.y + 256 - float(i)};
    dl->AddPolyline(curve.data(), 256, IM_COL32(230, 230, 230, 255), 0, 1.5f);
    for (const ImVec2 c : {ImVec2{p.x, p.y + 256}, ImVec2{p.x + 256, p.y}})
      dl->AddRectFilled({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f},
                        IM_COL32(230, 230, 230, 255));
    ImGui::InputInt("Input", &f.input);
    ImGui::InputInt("Output", &f.output);
    ImGui::Checkbox("Preview", &f.preview);
    (void)ok_cancel();
    ImGui::EndPopup();
  }
  // Ends the frame and builds the draw data without any graphics device. The vertex counters read
  // that data, which stays valid until the next NewFrame.
  ImGui::Render();
}

// The peer's counterpart of forty_grammar: the same counts, names and order, followed by Preview
// and the two buttons. A field added to one has to be added to the other to keep the comparison
// even.
void imgui_forty(PeerWidgets& f) {
  ImGui::NewFrame();
  ImGui::OpenPopup("Forty Fields");
  ImGui::SetNextWindowSize({420, 0});
  if (ImGui::BeginPopupModal("Forty Fields", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    for (int i = 0; i < kRanges; ++i)
      ImGui::SliderFloat(key_of("amount", i).c_str(), &f.ranges[std::size_t(i)], 0.0f, 100.0f);
    for (int i = 0; i < kSwitches; ++i)
      ImGui::Checkbox(key_of("enable", i).c_str(), &f.switches[std::size_t(i)]);
    for (int i = 0; i < kChoices; ++i)
      ImGui::Combo(key_of("style", i).c_str(), &f.picks[std::size_t(i)], kChoiceWords.data(),
                   int(kChoiceWords.size()));
    for (int i = 0; i < kInts; ++i)
      ImGui::InputInt(key_of("seed", i).c_str(), &f.ints[std::size_t(i)]);
    ImGui::Checkbox("Preview", &f.preview);
    (void)ok_cancel();
    ImGui::EndPopup();
  }
  ImGui::Render();
}

// Creates a context without window or renderer and warms it up with the given frame function. The
// caller owns the result and must destroy it: CreateContext makes a new context current only when
// there is no current one, so a leftover would receive the next benchmark's calls.
template <class Frame>
ImGuiContext* imgui_context(PeerWidgets& f, Frame frame) {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps Dear ImGui from reading or writing a settings file, which could carry window state from
  // one run to the next.
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, kWindowHeight};
  // No platform layer supplies a clock here, so the time step is a fixed sixtieth of a second.
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kFont, 14.0f);
  unsigned char* pixels;
  int w, h;
  // Called for its side effect: it builds the font atlas, which no renderer does here. The
  // returned pixels aren't used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // Four untimed frames, as many as OneDialog runs, let the pop-up open and its automatic size
  // settle.
  for (int i = 0; i < 4; ++i) frame(f);
  return g;
}

// Counts the vertices of the last frame's meshes and passes over primitives of other kinds. It is
// reported beside the time so that the amount of geometry on both sides can be compared.
std::size_t vertices_of(const uik::NullBackend& backend) {
  std::size_t n = 0;
  for (const auto& p : backend.last_primitives())
    if (const auto* mesh = std::get_if<uik::Mesh>(&p.primitive)) n += mesh->vertices.size();
  return n;
}

void BM_CurvesDialog(benchmark::State& state) {
  OneDialog d(true);
  for (auto _ : state) d.run();
  state.counters["vertices"] = double(vertices_of(d.backend));
}

void BM_ImguiCurves(benchmark::State& state) {
  PeerWidgets f;
  ImGuiContext* g = imgui_context(f, imgui_curves);
  for (auto _ : state) imgui_curves(f);
  // Has to be read before the context is destroyed, because the draw data belongs to it.
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext(g);
}

void BM_FortyFieldForm(benchmark::State& state) {
  OneDialog d(false);
  for (auto _ : state) d.run();
  state.counters["vertices"] = double(vertices_of(d.backend));
}

void BM_ImguiFortyFields(benchmark::State& state) {
  PeerWidgets f;
  ImGuiContext* g = imgui_context(f, imgui_forty);
  for (auto _ : state) imgui_forty(f);
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext(g);
}

// Filled by the two alternating benchmarks and read by print_ratios after the runs. The library
// may call a benchmark function several times while it looks for an iteration count; each call
// overwrites the earlier result.
corvanthel_bench::Alternating curves_blocks, forty_blocks;

// Sets up both sides before any timing and hands them to alternate as two callables, so that they
// are measured within one benchmark instead of in separate runs.
void BM_CurvesAlternating(benchmark::State& state) {
  OneDialog ours(true);
  PeerWidgets f;
  ImGuiContext* g = imgui_context(f, imgui_curves);
  curves_blocks = corvanthel_bench::alternate(
      state, [&] { ours.run(); }, [&] { imgui_curves(f); });
  ImGui::DestroyContext(g);
}

void BM_FortyAlternating(benchmark::State& state) {
  OneDialog ours(false);
  PeerWidgets f;
  ImGuiContext* g = imgui_context(f, imgui_forty);
  forty_blocks = corvanthel_bench::alternate(
      state, [&] { ours.run(); }, [&] { imgui_forty(f); });
  ImGui::DestroyContext(g);
}

// ---- the generic preview ----

constexpr std::uint32_t kWidth = 6000, kHeight = 4000, kFactor = 4;

// Never destroyed: its tiles would go back to the raster library's block pool after that pool's
// own static state ended at exit.
Pixels& photo() {
  // Built once, on the first call, and then shared by the preview and libvips benchmarks, which
  // only read it.
  static Pixels* p = new Pixels(kWidth, kHeight);
  return *p;
}

// The radius a change sets: alternating, so that every request is new.
json::Value blur_params(std::int64_t n) {
  // Odd n gives radius 9 and even n gives 8, so consecutive values of n never repeat a radius.
  return json::Value(json::Object{{"radius", double(8 + (n % 2))}});
}

// Per change, as the canvas asks: the command on the reduced private copy, enlarged back.
void BM_PreviewPerChange(benchmark::State& state) {
  uik::NullBackend backend{{1280.0f, 900.0f}};
  corvanthel_ui::CorvanthelApp app{session_of(photo().doc), corvanthel_ui::Services{}};
  app.attach(backend.ctx());
  const auto id = corvanthel_ui::filter_dialog::open(app, "filter.blur.gaussianBlur");
  if (!id) {
    state.SkipWithError("no dialog");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    // Writes the new radius straight into the open dialog's fields, in place of a user's edit. The
    // counter is raised first, so the radii run 9, 8, 9 and so on.
    app.ui_state.dialogs.back().fields.insert_or_assign("radius", double(8 + (++n % 2)));
    const auto shown = corvanthel_ui::filter_dialog::canvas_preview(app, 0);
    if (!shown) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(shown);
  }
}

// The preview document alone (reduction, private session, filter).
void BM_PreviewDocument(benchmark::State& state) {
  const corvanthel_doc::Document& doc = photo().doc;
  // The document has a single layer, so the last one is the one that holds the pixels.
  const auto layer = doc.layers.back().id;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto done = corvanthel_ui::filter_dialog::preview_document(
        doc, layer, "filter.blur.gaussianBlur", blur_params(++n), kFactor);
    if (!done) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(done);
  }
}

// First of the three parts of BM_PreviewDocument that print_ratios lists as its split; the session
// and the filter follow.
void BM_PreviewReduction(benchmark::State& state) {
  for (auto _ : state) {
    auto copy = corvanthel_compose::proxy::proxy_document(photo().doc, kFactor);
    benchmark::DoNotOptimize(copy);
  }
}

void BM_PreviewSession(benchmark::State& state) {
  // Reduced once, outside the loop, so that only the session's own cost is timed: creating it,
  // adding the document, selecting the layer and destroying it again.
  const corvanthel_doc::Document reduced =
      corvanthel_compose::proxy::proxy_document(photo().doc, kFactor);
  const auto layer = reduced.layers.back().id;
  for (auto _ : state) {
    corvanthel_engine::Session session;
    (void)session.add_document(reduced, std::nullopt);
    if (!session.select_layer(layer)) state.SkipWithError("no layer");
    benchmark::DoNotOptimize(session);
  }
}

void BM_PreviewFilter(benchmark::State& state) {
  const corvanthel_doc::Document reduced =
      corvanthel_compose::proxy::proxy_document(photo().doc, kFactor);
  const auto layer = reduced.layers.back().id;
  // Scales the radius for the reduced copy, as the filter works on pixels that each stand for a 4
  // x 4 block of the document.
  const json::Value params = corvanthel_ui::filter_dialog::scaled_params("filter.blur.gaussianBlur",
                                                                         blur_params(0), kFactor);
  for (auto _ : state) {
    // Each iteration gets a new session, set up with the clock stopped, so that the blur starts
    // from unblurred pixels every time.
    state.PauseTiming();
    corvanthel_engine::Session session;
    (void)session.add_document(reduced, std::nullopt);
    (void)session.select_layer(layer);
    state.ResumeTiming();
    auto dispatched = session.dispatch("filter.blur.gaussianBlur", params, false);
    if (!dispatched) {
      state.SkipWithError("the blur failed");
      break;
    }
    // The dispatch may hand back a job instead of a finished result. Waiting for it inside the
    // timed part makes the measurement cover the blur itself and not just its start.
    if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched))
      if (!session.wait_job(job->id)) state.SkipWithError("the blur's job failed");
    state.PauseTiming();
    benchmark::DoNotOptimize(session);
    // Releases the blurred session while the clock is stopped, so that freeing it isn't counted as
    // filter time.
    session = corvanthel_engine::Session{};
    state.ResumeTiming();
  }
}

// libvips: the same pixels subsampled by 4 (point sampling, as the reduced copy is made) and
// blurred with the reduced radius, written to memory.
void BM_VipsSubsampleBlur(benchmark::State& state) {
  const auto& rgba = photo().rgba;
  for (auto _ : state) {
    // Wraps the bytes without copying them, so the buffer must outlive the image; photo() is never
    // destroyed.
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), int(kWidth), int(kHeight),
                                               4, VIPS_FORMAT_UCHAR);
    // Starts as null so that the clean-up below can tell whether the first step produced an image.
    VipsImage* small = nullptr;
    VipsImage* blurred = nullptr;
    // The || skips the blur if the subsampling failed. The reduced radius is 8 / 4 = 2. libvips
    // evaluates lazily, so these calls mostly set up the pipeline and the pixels are computed when
    // the result is written out.
    if (vips_subsample(in, &small, int(kFactor), int(kFactor), nullptr) != 0 ||
        vips_gaussblur(small, &blurred, 8.0 / kFactor, nullptr) != 0)
      state.SkipWithError("libvips failed");
    else
      corvanthel_bench::vips_write_out(blurred);
    if (small != nullptr) g_object_unref(small);
    g_object_unref(in);
  }
}

// libvips with its box reduction instead, for comparison.
void BM_VipsShrinkBlur(benchmark::State& state) {
  const auto& rgba = photo().rgba;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), int(kWidth), int(kHeight),
                                               4, VIPS_FORMAT_UCHAR);
    VipsImage* small = nullptr;
    VipsImage* blurred = nullptr;
    // vips_shrink averages each 4 x 4 block, so it reads all 16 source pixels where the
    // subsampling above takes one.
    if (vips_shrink(in, &small, double(kFactor), double(kFactor), nullptr) != 0 ||
        vips_gaussblur(small, &blurred, 8.0 / kFactor, nullptr) != 0)
      state.SkipWithError("libvips failed");
    else
      corvanthel_bench::vips_write_out(blurred);
    if (small != nullptr) g_object_unref(small);
    g_object_unref(in);
  }
}

// Handed to the reporter in main. It pairs benchmarks by their registered names, so renaming one
// means changing the strings here as well.
void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / the peer's)\n");
  corvanthel_bench::print_ratio(v, "BM_CurvesDialog", "BM_ImguiCurves",
                                "Curves dialog frame / Dear ImGui", "at most 1x");
  corvanthel_bench::print_ratio(v, "BM_FortyFieldForm", "BM_ImguiFortyFields",
                                "40-field generated form / Dear ImGui", "at most 1x");
  // Printed only if the alternating benchmark left a ratio; a command-line filter may have kept it
  // from running.
  if (curves_blocks.ratio > 0)
    std::printf("Curves, alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n",
                curves_blocks.ours_ms, curves_blocks.peer_ms, curves_blocks.ratio);
  if (forty_blocks.ratio > 0)
    std::printf("40 fields, alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n",
                forty_blocks.ours_ms, forty_blocks.peer_ms, forty_blocks.ratio);
  corvanthel_bench::print_ratio(v, "BM_PreviewDocument", "BM_VipsSubsampleBlur",
                                "blur preview document / libvips subsample+blur", "at most 1x");
  corvanthel_bench::print_ratio(v, "BM_PreviewPerChange", "BM_VipsSubsampleBlur",
                                "blur preview per change (enlarged) / libvips", "at most 1x");
  // The split is left out unless the whole was measured.
  const double whole = corvanthel_bench::value_of(v, "BM_PreviewDocument");
  if (whole > 0)
    std::printf(
        "split of the preview document: reduction %.1f ms, private session %.1f ms, "
        "filter %.1f ms (of %.1f ms)\n",
        corvanthel_bench::value_of(v, "BM_PreviewReduction"),
        corvanthel_bench::value_of(v, "BM_PreviewSession"),
        corvanthel_bench::value_of(v, "BM_PreviewFilter"), whole);
}

}  // namespace

BENCHMARK(BM_CurvesDialog)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImguiCurves)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FortyFieldForm)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImguiFortyFields)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Twice the minimum time of the single benchmarks, as each of these runs both sides.
BENCHMARK(BM_CurvesAlternating)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FortyAlternating)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  // libvips has to be initialised before any benchmark calls it; a non-zero result means that it
  // failed.
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  // Initialize takes the library's own flags out of argv, so whatever is left over is an unknown
  // argument and ends the program.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // These are added at run time, after the BENCHMARK registrations above, which happen before main
  // starts. They must be in place before RunSpecifiedBenchmarks.
  corvanthel_bench::add_timed("BM_PreviewPerChange", BM_PreviewPerChange);
  corvanthel_bench::add_timed("BM_PreviewDocument", BM_PreviewDocument);
  corvanthel_bench::add_timed("BM_PreviewReduction", BM_PreviewReduction);
  corvanthel_bench::add_timed("BM_PreviewSession", BM_PreviewSession);
  corvanthel_bench::add_timed("BM_PreviewFilter", BM_PreviewFilter);
  corvanthel_bench::add_timed("BM_VipsSubsampleBlur", BM_VipsSubsampleBlur);
  corvanthel_bench::add_timed("BM_VipsShrinkBlur", BM_VipsShrinkBlur);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Comes after the last benchmark, since libvips can't be used once it is shut down.
  vips_shutdown();
  return 0;
}
