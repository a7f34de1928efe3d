#include "corvanthel_engine_testing/command_walk.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "automate/actions_cmds.hpp"
#include "core/jobs.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"
#include "select/float_cmds.hpp"

namespace corvanthel_engine::walk {

namespace fs = std::filesystem;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::LayerContent;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sanitizers' build runs the libraries unoptimised and checks every access: its runs take
// several times as long and keep freed memory aside.
constexpr double kSlowdown = kSanitized ? 4.0 : 1.0;
constexpr double kMemoryFloor = kSanitized ? 1.0e9 : 5.12e8;

constexpr std::string_view kModeNames[] = {"bitmap", "gray", "indexed", "rgb",
                                           "cmyk",   "lab",  "multichannel", "duotone"};
constexpr std::string_view kDepthNames[] = {"8", "16", "32"};

// The resident bytes of the process and its peak since the last reset.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}
double peak_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
  return 0;
}
// The processor time the process has taken, every thread together.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace

bool sanitized() { return kSanitized; }

json::Value brief(const json::Value& v) {
  if (v.is_string() && v.as_string().size() > 40)
    return json::Value(fmt::format("<{} characters>", v.as_string().size()));
  if (v.is_array()) {
    json::Array out;
    const json::Array& a = v.as_array();
    for (std::size_t i = 0; i < a.size() && i < 4; ++i) out.push_back(brief(a[i]));
    if (a.size() > 4) out.push_back(json::Value(fmt::format("<{} items in all>", a.size())));
    return out;
  }
  if (v.is_object()) {
    json::Object out;
    for (const auto& [key, member] : v.as_object()) out.insert_or_assign(key, brief(member));
    return out;
  }
  return v;
}

std::string Scene::name() const {
  std::string out = fmt::format("{} {}-bit {}", large ? "200x200" : "24x24",
                                kDepthNames[static_cast<int>(depth)], kModeNames[static_cast<int>(mode)]);
  const std::pair<bool, const char*> extras[] = {
      {partial_selection, "a partial selection"},
      {unselected && !partial_selection, "nothing selected"},
      {layer_mask, "a layer mask"},
      {alpha_channels, "alpha channels"},
      {quick_mask, "quick mask"},
      {floating, "a floating piece"},
      {type_layer, "a type layer"},
      {smart_object, "a smart object"},
      {layer_tree, "a layer tree"}};
  for (const auto& [on, what] : extras)
    if (on) out += std::string(", ") + what;
  return out;
}

bool on_type(std::string_view id) {
  return id.starts_with("type.") || id == "edit.checkSpelling" || id == "edit.findAndReplaceText" ||
         id.starts_with("layer.rasterize.");
}

bool runs_steps(std::string_view id) {
  return id == "file.scripts.browse" || id == "file.automate.runDroplet" || id == "actions.play" ||
         id == "file.scripts.statistics" || id == "file.automate.batch";
}

bool refused_as_step(std::string_view id) {
  return (id.starts_with("file.") && id != "file.new") || id.starts_with("edit.purge.") ||
         id == "layer.exportAs" || id == "layer.quickExportAsPng" ||
         id == "layer.smartObjects.revealInFinder" || id == "layer.smartObjects.exportContents" ||
         id == "layer.smartObjects.convertToLinked" || id == "layer.smartObjects.replaceContents" ||
         id == "layer.smartObjects.relinkToFile";
}

bool only_changes_the_view(std::string_view id) {
  return id.starts_with("view.") || id.starts_with("channel.target") ||
         id == "channel.setVisible" || id == "channel.list";
}

bool only_changes_the_layer_selection(std::string_view id) {
  static constexpr std::string_view kIds[] = {
      "layer.select",       "select.allLayers",  "select.deselectLayers",     "select.findLayers",
      "layer.selectLinkedLayers", "layer.selectAbove", "layer.selectBelow",  "layer.selectTop",
      "layer.selectBottom", "layer.addAboveToSelection", "layer.addBelowToSelection", "layer.pickAt",
      "layer.setExpanded",  "layer.setEffectsExpanded"};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

bool on_layer_tree(std::string_view id) {
  static constexpr std::string_view kIds[] = {
      "layer.translate", "layer.groupLayers", "layer.new.groupFromLayers", "layer.mergeLayers",
      "layer.arrange.reverse", "layer.linkLayers", "layer.lockLayers", "layer.renameLayer",
      "layer.duplicate", "layer.delete", "layer.stampVisible", "layer.stampDown",
      "layer.new.frameFromLayers", "layer.hideLayers", "layer.showLayers", "layer.showOnly",
      "layer.delete.hiddenLayers", "file.scripts.deleteAllEmptyLayers", "layer.ungroupLayers",
      "layer.layerMask.enabled", "layer.layerMask.linked", "layer.layerMask.apply",
      "layer.layerStyle.copyLayerStyle", "layer.layerStyle.pasteLayerStyle", "layer.layerStyle.hideAllEffects",
      "layer.layerStyle.showAllEffects", "layer.layerStyle.createLayer", "layer.layerStyle.blendingOptions",
      "layer.rasterize.allLayers", "layer.rasterize.layer", "layer.rasterize.fillContent"};
  return only_changes_the_layer_selection(id) || id.starts_with("layer.align.") ||
         id.starts_with("layer.distribute.") || std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// Above the document's layers: a linked pair, a position-locked group holding a pixel layer and a
// collapsed group nested three deep with a masked, styled layer linked to the first pair, a hidden
// layer and a fill layer.
void add_layer_tree(Document& doc) {
  const auto pixels = [](std::string name, corvanthel_geom::Rect r) {
    corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
    px.fill_rect(r, std::vector<float>{0, 0, 1, 1});
    return corvanthel_doc::Layer(std::move(name), LayerContent::raster(std::move(px)));
  };
  corvanthel_doc::Layer a = pixels("A", {1, 1, 5, 5});
  corvanthel_doc::Layer b = pixels("B", {18, 2, 22, 9});
  a.link_group = 3;
  b.link_group = 3;
  corvanthel_doc::Layer locked("Locked", LayerContent::group({pixels("Inside", {6, 14, 12, 20})}));
  locked.locks.position = true;
  corvanthel_doc::Layer deep = pixels("Deep", {10, 10, 23, 23});
  deep.link_group = 3;
  deep.mask = corvanthel_doc::LayerMask::hide_all();
  deep.mask->surface.fill_rect({12, 12, 20, 20}, std::vector<float>{1.0f});
  deep.effects.items.push_back(corvanthel_doc::effects::Effect{corvanthel_doc::effects::Effect::ColorOverlay{}});
  corvanthel_doc::Layer inner("Inner", LayerContent::group({std::move(deep)}));
  corvanthel_doc::Layer middle("Middle", LayerContent::group({std::move(inner), pixels("Side", {0, 20, 4, 24})}));
  corvanthel_doc::Layer outer("Outer", LayerContent::group({std::move(middle)}));
  outer.content.as_group()->expanded = true;
  corvanthel_doc::Layer hidden = pixels("Hidden", {3, 3, 7, 7});
  hidden.visible = false;
  doc.layers.push_back(std::move(a));
  doc.layers.push_back(std::move(b));
  doc.layers.push_back(std::move(locked));
  doc.layers.push_back(std::move(outer));
  doc.layers.push_back(std::move(hidden));
  doc.layers.emplace_back("Fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                                      corvanthel_color::Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}}});
}

// A type layer on top: two character runs, two paragraphs and a character of two bytes.
void add_text_layer(Document& doc) {
  corvanthel_doc::text::TextLayer t;
  t.text = "Type AV\nW\u00e9";
  corvanthel_doc::text::CharStyle a;
  a.font_family = "Inter";
  corvanthel_doc::text::CharStyle b = a;
  b.size_pt = 20;
  t.runs = {{5, a}, {t.text.size() - 5, b}};
  t.paragraphs = {{t.text.size(), {}}};
  t.transform = corvanthel_geom::Affine::translate(2, 14);
  t.antialias = corvanthel_doc::text::AntiAlias::Smooth;
  t.sync_summary();
  doc.layers.emplace_back("Type AV", LayerContent{std::move(t)});
}

// A smart object on top: a group of two overlapping pixel layers and a hidden one packed as its
// contents.
void add_smart_object(Document& doc) {
  const auto pixels = [](std::string name, corvanthel_geom::Rect r, float red) {
    corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
    px.fill_rect(r, std::vector<float>{red, 0.5f, 0, 1});
    return corvanthel_doc::Layer(std::move(name), LayerContent::raster(std::move(px)));
  };
  corvanthel_doc::Layer hidden = pixels("Hidden", {0, 0, 24, 24}, 0.0f);
  hidden.visible = false;
  const corvanthel_doc::Layer group(
      "Stack", LayerContent::group({pixels("A", {0, 0, 16, 16}, 1.0f),
                                    pixels("B", {8, 8, 24, 24}, 0.25f), std::move(hidden)}));
  if (auto smart = smart_cmds::layer_to_smart(doc, group)) doc.layers.push_back(std::move(*smart));
}

std::vector<std::string> session_faults(const Session& s) {
  std::vector<std::string> out;
  const auto check = [&](bool ok, const char* what) {
    if (!ok) out.emplace_back(what);
  };
  check(!s.active || *s.active < s.documents.size(), "the active index is past the documents");
  for (const DocState& d : s.documents) {
    const auto& v = d.channel_view;
    check(v.visible_alphas.size() <= d.doc->channels.size(), "more alpha flags than channels");
    check(v.hidden_colors.size() <= channel_cmds::color_count(*d.doc), "more colour flags than colours");
    using Kind = channel_cmds::ViewTarget::Kind;
    check(v.target.kind != Kind::Alpha || v.target.index < d.doc->channels.size(),
          "the alpha target does not exist");
    check(v.target.kind != Kind::Color || v.target.index < channel_cmds::color_count(*d.doc),
          "the colour target does not exist");
    if (d.active_layer()) {
      check(d.doc->layer(*d.active_layer()) != nullptr, "the active layer is not in the tree");
      check(std::count(d.selected_layers().begin(), d.selected_layers().end(), *d.active_layer()) == 1,
            "the active layer is not selected once");
    }
    for (LayerId id : d.selected_layers())
      check(d.doc->layer(id) != nullptr, "a selected layer is not in the tree");
  }
  return out;
}

namespace {

void mix(std::uint64_t& h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

// The walk's own hashing of the samples it read is no code under test: in the sanitizer build it
// runs uninstrumented (no address or undefined-behaviour checks, no fuzzing coverage), where the
// checks on every sample made it half of a sweep's time.
#if defined(__clang__)
#define WALK_UNCHECKED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define WALK_UNCHECKED
#endif

// The samples' bits in four independent lanes, each pair of samples multiplied in (the folded
// 128-bit product): the lanes do not wait on each other, so hashing keeps up with reading.
struct SampleHash {
  std::uint64_t lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                           0x082efa98ec4e6c89ull};
  std::uint64_t count = 0;
  WALK_UNCHECKED static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
  }
  // The bits of sample i of `v` (copied rather than cast: the sanitizer build would call the one
  // copy of std::bit_cast that its unoptimised sources keep).
  WALK_UNCHECKED static std::uint32_t bits(const float* v, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, v + i, sizeof w);
    return w;
  }
  // Samples i and i + 1 of `v` as one word, the first in its low half.
  WALK_UNCHECKED static std::uint64_t pair(const float* v, std::size_t i) {
    return std::uint64_t(bits(v, i)) | (std::uint64_t(bits(v, i + 1)) << 32);
  }
  WALK_UNCHECKED void add(std::span<const float> samples) {
    constexpr std::uint64_t kMul = 0x9fb21c651e98df25ull;
    const float* const v = samples.data();
    const std::size_t n = samples.size();
    // The lanes in locals, so that they stay in registers.
    std::uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      a = fold(a ^ pair(v, i), kMul);
      b = fold(b ^ pair(v, i + 2), kMul);
      c = fold(c ^ pair(v, i + 4), kMul);
      d = fold(d ^ pair(v, i + 6), kMul);
    }
    for (; i < n; ++i) a = fold(a ^ bits(v, i), kMul);
    lane[0] = a, lane[1] = b, lane[2] = c, lane[3] = d;
    count += n;
  }
  void into(std::uint64_t& h) const {
    mix(h, count);
    for (std::uint64_t l : lane) mix(h, l);
  }
};

void mix_surface(std::uint64_t& h, const corvanthel_raster::Surface& s, const corvanthel_geom::Rect& canvas) {
  corvanthel_geom::Rect r = s.tile_bounds();
  // A surface far larger than the canvas is read over the canvas only.
  const double area = double(r.x1 - r.x0) * double(r.y1 - r.y0);
  if (!(area <= 4e6)) r = canvas;
  for (float v : s.default_pixel()) mix(h, std::bit_cast<std::uint32_t>(v));
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  // The samples' bits a band of rows at a time: the walk digests every scene before and after
  // every run, gigabytes of samples in a sweep, and a whole large surface in floats would be a copy
  // of many megabytes for every look.
  SampleHash samples;
  // Kept from look to look: a fresh band's first rows are zeroed before they are read into.
  thread_local std::vector<float> band;
  constexpr std::int32_t kBandRows = 64;
  for (std::int32_t y = r.y0; y < r.y1; y += kBandRows) {
    s.read_region_into({r.x0, y, r.x1, std::min(r.y1, y + kBandRows)}, band);
    samples.add(band);
  }
  // A band of a very wide surface is not kept (4 MB at most).
  if (band.capacity() > (std::size_t{1} << 20)) std::vector<float>().swap(band);
  samples.into(h);
}

}  // namespace

std::uint64_t digest(const Document& doc) {
  std::uint64_t h = 0;
  const corvanthel_geom::Rect canvas{0, 0, std::int32_t(doc.size.width), std::int32_t(doc.size.height)};
  mix(h, doc.size.width);
  mix(h, doc.size.height);
  mix(h, static_cast<std::uint64_t>(doc.mode));
  mix(h, static_cast<std::uint64_t>(doc.depth));
  for (const auto& e : doc.walk()) {
    mix(h, std::hash<std::string>{}(e.layer->name));
    mix(h, e.layer->visible);
    if (const auto* px = e.layer->content.as_raster()) mix_surface(h, *px, canvas);
    if (e.layer->mask) mix_surface(h, e.layer->mask->surface, canvas);
  }
  for (const auto& c : doc.channels) mix_surface(h, c.surface, canvas);
  if (doc.selection) mix_surface(h, *doc.selection, canvas);
  if (doc.quick_mask) mix_surface(h, doc.quick_mask->surface, canvas);
  return h;
}

Bounds bounds_for(double canvas, double held) {
  // 2 s for up to 200 × 200 pixels, in proportion past it; memory four times what the pixels
  // held take as four channels of four-byte samples.
  const double scale = std::max(1.0, std::max(canvas, held) / 40'000.0);
  return {std::chrono::duration<double>(2.0 * scale * kSlowdown),
          std::max(kMemoryFloor, 4.0 * 16.0 * (held + canvas))};
}

double held_pixels(const Document& doc) {
  const auto area = [](const corvanthel_raster::Surface& s) {
    const corvanthel_geom::Rect r = s.tile_bounds();
    return std::max(0.0, double(r.x1 - r.x0)) * std::max(0.0, double(r.y1 - r.y0));
  };
  double px = 0;
  for (const auto& e : doc.walk()) {
    if (const auto* raster = e.layer->content.as_raster()) px += area(*raster);
    if (const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&e.layer->content.kind); t && t->cache)
      px += area(*t->cache);
    if (e.layer->mask) px += area(e.layer->mask->surface);
  }
  for (const auto& c : doc.channels) px += area(c.surface);
  if (doc.selection) px += area(*doc.selection);
  return px;
}

struct Watchdog::State {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  bool armed = false;
  std::string what;
  std::chrono::steady_clock::time_point deadline;
  double cpu_at_arm = 0;
  double hard_seconds = 0;
  double rss_limit = 0;
  std::thread thread;
};

Watchdog::Watchdog() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([st = state_.get()] {
    std::unique_lock lock(st->m);
    while (!st->stop) {
      st->cv.wait_for(lock, std::chrono::milliseconds(5));
      if (!st->armed) continue;
      const double rss = resident_bytes();
      // Late by the clock and by the processor time both: a loaded machine slows the clock's
      // count, many threads the processor time's.
      const bool late = std::chrono::steady_clock::now() > st->deadline &&
                        cpu_seconds() - st->cpu_at_arm > st->hard_seconds;
      if (late || rss > st->rss_limit) {
        std::fprintf(stderr, "command walk: %s: %s\n", st->what.c_str(),
                     late ? "still running long past its time limit"
                          : fmt::format("{:.0f} MB resident, past its memory limit", rss / 1e6).c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(state_->m);
    state_->stop = true;
  }
  state_->cv.notify_all();
  state_->thread.join();
}

void Watchdog::arm(std::string what, const Bounds& bounds) {
  std::lock_guard lock(state_->m);
  state_->what = std::move(what);
  // Far past the bounds the document before the run gives: five times the time (10 s at least),
  // twice the memory (3 GB at least) over what the process held already. A result larger than
  // its document is held to its own bounds once the run has ended.
  const auto hard = std::max(bounds.time * 5.0, std::chrono::duration<double>(10.0 * kSlowdown));
  state_->deadline = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(hard);
  state_->hard_seconds = hard.count();
  state_->cpu_at_arm = cpu_seconds();
  state_->rss_limit = resident_bytes() + std::max(3e9, 2.0 * bounds.bytes);
  state_->armed = true;
}

void Watchdog::disarm() {
  std::lock_guard lock(state_->m);
  state_->armed = false;
}

std::vector<Scene> every_mode(bool large) {
  std::vector<Scene> out;
  const std::pair<ColorMode, std::vector<SampleType>> modes[] = {
      {ColorMode::Rgb, {SampleType::U8, SampleType::U16, SampleType::F32}},
      {ColorMode::Cmyk, {SampleType::U8, SampleType::U16}},
      {ColorMode::Lab, {SampleType::U8, SampleType::U16}},
      {ColorMode::Grayscale, {SampleType::U8, SampleType::U16, SampleType::F32}},
      {ColorMode::Bitmap, {SampleType::U8}},
      {ColorMode::Indexed, {SampleType::U8}},
      {ColorMode::Duotone, {SampleType::U8}},
      {ColorMode::Multichannel, {SampleType::U8}}};
  for (const auto& [mode, depths] : modes)
    for (SampleType depth : depths) {
      Scene s;
      s.large = large;
      s.mode = mode;
      s.depth = depth;
      out.push_back(s);
    }
  return out;
}

Scene scene_for(std::string_view id) {
  Scene s;
  s.type_layer = on_type(id);
  s.smart_object = id.starts_with("layer.smartObjects.stackMode.");
  s.layer_tree = on_layer_tree(id);
  return s;
}

Scene scene_from(std::uint8_t mode_byte, std::uint8_t extras_byte) {
  const std::vector<Scene> modes = every_mode((mode_byte & 0x80) != 0);
  Scene s = modes[(mode_byte & 0x7f) % modes.size()];
  s.partial_selection = extras_byte & 1;
  s.layer_mask = extras_byte & 2;
  s.alpha_channels = extras_byte & 4;
  s.quick_mask = extras_byte & 8;
  s.floating = extras_byte & 16;
  s.type_layer = extras_byte & 32;
  s.smart_object = extras_byte & 64;
  s.layer_tree = extras_byte & 128;
  return s;
}

namespace {

// The mode conversions from RGB that reach each mode: Bitmap, Duotone and the indexed colours
// go through Grayscale or keep 8 bits.
std::vector<std::pair<std::string, json::Value>> conversions(const Scene& scene) {
  std::vector<std::pair<std::string, json::Value>> steps;
  const json::Value none = json::Object{};
  switch (scene.mode) {
    case ColorMode::Rgb: break;
    case ColorMode::Cmyk: steps.emplace_back("image.mode.cmyk", none); break;
    case ColorMode::Lab: steps.emplace_back("image.mode.lab", none); break;
    case ColorMode::Grayscale: steps.emplace_back("image.mode.grayscale", none); break;
    case ColorMode::Bitmap:
      steps.emplace_back("image.mode.grayscale", none);
      steps.emplace_back("image.mode.bitmap", none);
      break;
    case ColorMode::Indexed: steps.emplace_back("image.mode.indexedColor", none); break;
    case ColorMode::Duotone:
      steps.emplace_back("image.mode.grayscale", none);
      steps.emplace_back("image.mode.duotone", none);
      break;
    case ColorMode::Multichannel: steps.emplace_back("image.mode.multichannel", none); break;
  }
  if (scene.depth == SampleType::U16) steps.emplace_back("image.mode.bits16", none);
  if (scene.depth == SampleType::F32) steps.emplace_back("image.mode.bits32", none);
  return steps;
}

corvanthel_raster::Surface noise_layer(std::uint32_t w, std::uint32_t h) {
  corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> values;
  values.reserve(std::size_t(w) * h * 4);
  std::uint32_t z = 7;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) {
      z = z * 1664525u + 1013904223u;
      values.push_back(float(z >> 16) / 65535.0f);
    }
    values.push_back(1.0f);
  }
  px.write_region({0, 0, std::int32_t(w), std::int32_t(h)}, values);
  return px;
}

// The scene's document before its extras: its layers and mask in the scene's mode and depth,
// built once for each of these (the conversions are most of the work). The extras are added for
// each run, so that the documents held stay a few however many scenes a fuzz target meets.
const Document& converted_document(const Scene& scene) {
  static std::mutex m;
  static std::map<std::tuple<bool, ColorMode, SampleType, bool>, Document> built;
  const auto key = std::make_tuple(scene.large, scene.mode, scene.depth, scene.layer_mask);
  std::lock_guard lock(m);
  if (auto it = built.find(key); it != built.end()) return it->second;
  const std::uint32_t side = scene.large ? 200 : 24;
  Document doc = Document::with_background("Walk", side, side, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  if (scene.large) {
    doc.layers.emplace_back("Layer 1", LayerContent::raster(noise_layer(side, side)));
  } else {
    corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
    px.fill_rect({2, 2, 10, 10}, std::vector<float>{1, 0, 0, 1});
    doc.layers.emplace_back("Layer 1", LayerContent::raster(std::move(px)));
  }
  if (scene.layer_mask) {
    doc.layers.mut_back().mask = corvanthel_doc::LayerMask::hide_all();
    doc.layers.mut_back().mask->surface.fill_rect({1, 1, 16, 16}, std::vector<float>{1.0f});
  }
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  for (const auto& [id, params] : conversions(scene)) (void)s.execute(id, params);
  return built.emplace(key, *s.active_doc()->doc).first->second;
}

// The scene's document before any extras that live in the session.
Document scene_document(const Scene& scene) {
  Document out = converted_document(scene);
  if (scene.alpha_channels) {
    for (const char* name : {"Alpha 1", "Alpha 2"}) {
      corvanthel_raster::Surface mask({ColorMode::Grayscale, SampleType::U8, false});
      mask.fill_rect({4, 4, 12, 12}, std::vector<float>{1.0f});
      out.channels.push_back(corvanthel_doc::AlphaChannel{
          name, std::move(mask), std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
          0.5f, corvanthel_doc::ColorIndicates::MaskedAreas});
    }
    corvanthel_raster::Surface ink({ColorMode::Grayscale, SampleType::U8, false});
    ink.fill_rect({6, 0, 18, 24}, std::vector<float>{0.75f});
    const corvanthel_color::Color blue{ColorMode::Rgb, {0, 0, 1, 0}, 1};
    out.channels.push_back(corvanthel_doc::AlphaChannel{
        "Spot 1", std::move(ink), std::make_pair(blue, 0.5f),
        corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
        corvanthel_doc::ColorIndicates::MaskedAreas});
  }
  if (scene.quick_mask) {
    corvanthel_raster::Surface mask({ColorMode::Grayscale, SampleType::U8, false});
    mask.fill_rect({0, 0, 16, 16}, std::vector<float>{0.5f});
    out.quick_mask = corvanthel_doc::AlphaChannel{
        "Quick Mask", std::move(mask), std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
        0.5f, corvanthel_doc::ColorIndicates::MaskedAreas};
  }
  if (scene.layer_tree) add_layer_tree(out);
  if (scene.type_layer) add_text_layer(out);
  if (scene.smart_object) add_smart_object(out);
  return out;
}

// Every file below `root` by path: its inode, size, modification and change times, and its bytes
// when small; every folder by its being there.
std::map<std::string, std::string> files_below(const fs::path& root, bool with_bytes) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // A folder by its being there: a file made and taken back again moves its times.
    if (S_ISDIR(st.st_mode)) {
      out[it->path().string()] = "folder";
      continue;
    }
    std::string entry = fmt::format("{} {} {}.{:09} {}.{:09}", st.st_ino, st.st_size, st.st_mtim.tv_sec,
                                    st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (with_bytes && S_ISREG(st.st_mode) && st.st_size < (1 << 16)) {
      std::ifstream f(it->path(), std::ios::binary);
      entry += " " + std::string(std::istreambuf_iterator<char>(f), {});
    }
    out[it->path().string()] = std::move(entry);
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The variable `name` set to `value` for the life of the object.
class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

struct Walker::Impl {
  fs::path start;
  std::map<std::string, std::string> sentinel_before;
  std::map<std::string, std::string> start_before;
  int inotify = -1;
  bool watch_start = true;
  std::vector<std::unique_ptr<Env>> env;
  Watchdog watchdog;
};

Walker::Walker(std::string name, bool watch_start) : impl_(std::make_unique<Impl>()) {
  const fs::path base = fs::temp_directory_path() / fmt::format("{}_{}", name, ::getpid());
  scratch_ = base / "scratch";
  sentinel_ = base / "sentinel";
  fs::remove_all(base);
  fs::create_directories(scratch_ / "bin");
  fs::create_directories(sentinel_ / "inner");
  // The sentinel's files: an image, a text and an actions file, each with an access time before its
  // modification time, so that a read moves it even where access times are kept loosely.
  write_file(sentinel_ / "secret.png", "\x89PNG\r\n\x1a\n not really an image");
  write_file(sentinel_ / "secret.txt", "sentinel");
  write_file(sentinel_ / "inner" / "secret.atn", "sentinel actions");
  for (const fs::path& p : {sentinel_ / "secret.png", sentinel_ / "secret.txt", sentinel_ / "inner" / "secret.atn"}) {
    struct timespec times[2] = {{1'000'000'000, 0}, {1'500'000'000, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  }
  {
    std::ofstream lp(scratch_ / "bin" / "lp");
    lp << "#!/bin/sh\nprintf '%s\\n' 'request id is walk-1 (1 file(s))'\nexit 0\n";
  }
  fs::permissions(scratch_ / "bin" / "lp", fs::perms::owner_all);
  impl_->start = fs::current_path();
  impl_->sentinel_before = files_below(sentinel_, true);
  impl_->watch_start = watch_start;
  if (watch_start) impl_->start_before = files_below(impl_->start, false);
  impl_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::uint32_t mask = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                             IN_MOVED_FROM | IN_MOVED_TO;
  for (const fs::path& p : {sentinel_, sentinel_ / "inner"})
    ::inotify_add_watch(impl_->inotify, p.c_str(), mask);
  if (watch_start)
    ::inotify_add_watch(impl_->inotify, impl_->start.c_str(),
                        IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  fs::current_path(scratch_);
  const std::pair<const char*, fs::path> vars[] = {
      {"HOME", scratch_}, {"TMPDIR", scratch_}, {"XDG_CONFIG_HOME", scratch_ / ".config"},
      {"XDG_DATA_HOME", scratch_ / ".local"}, {"XDG_CACHE_HOME", scratch_ / ".cache"},
      {"PATH", scratch_ / "bin"}};
  for (const auto& [var, value] : vars) impl_->env.push_back(std::make_unique<Env>(var, value.string()));
}

Walker::~Walker() {
  impl_->env.clear();
  std::error_code ec;
  fs::current_path(impl_->start, ec);
  if (impl_->inotify >= 0) ::close(impl_->inotify);
  fs::remove_all(scratch_.parent_path(), ec);
}

std::vector<json::Value> Walker::sentinel_paths() const {
  const std::string climb = "../sentinel/secret.png";
  return {json::Value((sentinel_ / "secret.png").string()), json::Value(sentinel_.string()),
          json::Value(climb), json::Value((sentinel_ / "inner" / "secret.atn").string()),
          json::Value(json::Array{json::Value((sentinel_ / "secret.txt").string())})};
}

std::vector<std::string> Walker::outside_changes() {
  std::vector<std::string> out;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(impl_->inotify, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = e->len ? e->name : "";
      // Our own look at the files (the listing below) opens the folders only.
      if (!(e->mask & IN_ISDIR) && !name.empty())
        out.push_back(fmt::format("a file outside the scratch folder was {}: {}",
                                  (e->mask & (IN_OPEN | IN_ACCESS)) ? "opened" : "changed", name));
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  // A change is told once: what the folders hold now is what the next look compares with.
  if (auto now = files_below(sentinel_, true); now != impl_->sentinel_before) {
    out.push_back("the sentinel folder changed");
    impl_->sentinel_before = std::move(now);
  }
  if (impl_->watch_start)
    if (auto now = files_below(impl_->start, false); now != impl_->start_before) {
      out.push_back("the starting folder changed");
      impl_->start_before = std::move(now);
    }
  // The notices of the look just taken, which opened every file.
  while (::read(impl_->inotify, buffer, sizeof buffer) > 0) {
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// A session holding the scene, ready for the command: the selection made, the layers selected,
// the clipboard filled for the pastes, the piece floating.
struct Prepared {
  Session s;
  std::shared_ptr<const Document> before;
  std::shared_ptr<const Document> original;
  corvanthel_doc::DocId doc_id;
  std::size_t open_before = 0;
  bool moved_piece = false;
};

void prepare(Prepared& p, std::string_view id, const Scene& scene) {
  Session& s = p.s;
  s.add_document(scene_document(scene), std::nullopt);
  if (scene.partial_selection)
    (void)s.execute("select.rect", json::Object{{"x", 2}, {"y", 2}, {"width", 10}, {"height", 10}});
  if (!s.active_doc()->doc->selection) (void)s.execute("select.all", json::Value{});
  // Nothing selected: the selection is dropped in the step that made it, so that the history
  // holds the one step every scene starts with.
  if (scene.unselected && !scene.partial_selection) {
    (void)s.execute("select.deselect", json::Value{});
    s.active_doc()->history.purge_last();
  }
  if (id.starts_with("edit.paste") || id == "file.newFromClipboard") (void)s.execute("edit.copy", json::Value{});
  DocState* d = s.active_doc();
  // A mode without layers of its own (Multichannel flattens) leaves nothing to select or float.
  if (d->doc->layers.empty()) {
    d->saved_revision = d->revision;
    p.doc_id = d->doc->id;
    p.original = d->history.past().empty() ? d->doc : d->history.past().back().document;
    p.before = d->doc;
    p.open_before = s.documents.size();
    return;
  }
  if (scene.layer_tree) {
    std::vector<LayerId> ids;
    for (const auto& e : d->doc->walk())
      if (e.layer->id != d->doc->layers.front().id) ids.push_back(e.layer->id);
    d->set_layer_selection(d->doc->layers.back().id, ids);
    d->history.set_selection({d->active_layer(), d->selected_layers()});
  }
  d->saved_revision = d->revision;
  p.doc_id = d->doc->id;
  p.original = d->history.past().empty() ? d->doc : d->history.past().back().document;
  p.before = d->doc;
  if (scene.floating && !scene.layer_tree && d->doc->layers.back().content.as_raster()) {
    const LayerId layer = d->doc->layers.back().id;
    if (auto parts = float_cmds::CutParts::create(*d->doc, layer)) {
      d->floating = std::make_shared<const float_cmds::CutParts>(std::move(*parts));
      d->floating_layer = layer;
      d->floating_offset = {3, 0};
      d->floating_revision = d->revision;
      p.moved_piece = true;
    }
  }
  p.open_before = s.documents.size();
}

double pixels_of(const Document& doc) { return double(doc.size.width) * double(doc.size.height); }

// The bounds of a run on `doc`.
Bounds bounds_of(const Document& doc) { return bounds_for(pixels_of(doc), held_pixels(doc)); }

// The bounds of a run that started on `before` and left the session's documents as they are: the
// largest canvas and holdings among them.
Bounds bounds_after(const Document& before, const Session& s) {
  double canvas = pixels_of(before), held = held_pixels(before);
  for (const DocState& d : s.documents) {
    canvas = std::max(canvas, pixels_of(*d.doc));
    held = std::max(held, held_pixels(*d.doc));
  }
  return bounds_for(canvas, held);
}

// The invariants of the history after the run, as the dispatch fuzz target states them.
void check_history(const CommandSpec& spec, Prepared& p, bool succeeded, std::uint64_t before_digest,
                   std::vector<std::string>& broken) {
  const std::string_view id = spec.id;
  Session& s = p.s;
  const auto fail = [&](std::string what) { broken.push_back(std::move(what)); };
  const bool makes_documents = id == "channel.split" || id == "channel.merge";
  if (makes_documents && !succeeded && s.documents.size() != p.open_before)
    fail("a refused split or merge opened or closed documents");
  DocState* after = nullptr;
  for (DocState& x : s.documents)
    if (x.doc->id == p.doc_id) after = &x;
  if (!after) {
    if (!((commands::closes_documents(id) || makes_documents) && succeeded))
      fail("the document is gone after a command that closes none");
    return;
  }
  const auto& h = after->history;
  const std::size_t base = p.original == p.before && h.past().empty() ? 0 : 1;
  if (base == 0) return;  // a scene whose set-up recorded nothing: nothing to compare with
  const bool unchanged = after->doc == p.before && h.past().size() == 1 && h.future().empty();
  const bool undone = after->doc == p.original && h.past().empty() && h.future().size() == 1;
  const std::size_t extra = p.moved_piece ? 1 : 0;
  const bool dropped = p.moved_piece && h.past().size() == 2 && h.future().empty() &&
                       h.past()[1].document == p.before && h.current_label() == "Move Selected Pixels";
  const bool stepped = h.past().size() >= 2 && h.past().size() <= 2 + extra && h.future().empty() &&
                       h.past()[1].document == p.before;
  if (digest(*p.before) != before_digest) fail("the document before the run changed under it (a write through shared pixels)");
  if (!succeeded) {
    if (!(unchanged || dropped)) fail("a failure changed the document or its history");
    return;
  }
  if (id.starts_with("edit.purge.")) {
    if (!(after->doc == p.before || p.moved_piece)) fail("a purge changed the document");
    return;
  }
  const bool viewed = only_changes_the_layer_selection(id) && h.past().size() == 1 && h.future().empty();
  const bool toggled_drop = p.moved_piece && id == "edit.toggleLastState" && after->doc == p.before &&
                            h.past().size() == 1 && h.future().size() == 1 &&
                            h.future().front().label == "Move Selected Pixels";
  // What the document keeps beside its pixels and layers may change without a step (the ruler's
  // measurement, the timeline, the variables' data sets), never the pixels, masks, channels or
  // selection.
  const bool kept_beside = h.past().size() == 1 && h.future().empty() && digest(*after->doc) == before_digest;
  if (!(unchanged || undone || stepped || viewed || toggled_drop || kept_beside))
    fail(fmt::format("the history holds {} steps back and {} ahead: not the one step of a command",
                     h.past().size(), h.future().size()));
  if (!spec.mutating && stepped && !p.moved_piece && h.past().size() > 1)
    fail("a command its record calls not mutating recorded a step");
  if (only_changes_the_view(id) && unchanged && after->dirty()) fail("a view change marked the document changed");
  if (only_changes_the_layer_selection(id) && !p.moved_piece &&
      !(h.past().size() == 1 && h.future().empty() && !after->dirty()))
    fail("a change of the layer selection recorded a step or marked the document changed");
  if (stepped) {
    s.active = static_cast<std::size_t>(after - s.documents.data());
    while (after->history.past().size() > 1)
      if (!s.undo()) {
        fail("undo failed");
        return;
      }
    if (after->doc != p.before || digest(*after->doc) != before_digest)
      fail("undo did not give the document back byte for byte");
  }
}

// Waits up to `limit` for every thread of the job `id` to end after its cancel.
bool job_stops(Session& s, JobId id, std::chrono::duration<double> limit, double& took) {
  std::optional<JobThread> thread;
  if (s.jobs().pending && s.jobs().pending->id == id) thread = s.jobs().pending->thread;
  for (const Running& r : s.jobs().running)
    if (r.id == id) thread = r.thread;
  const auto started = std::chrono::steady_clock::now();
  (void)s.cancel_job(id);
  (void)s.wait_job(id);
  while (thread && !thread->is_finished() && std::chrono::steady_clock::now() - started < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const bool stopped = !thread || thread->is_finished();
  if (!stopped) {
    // The thread holds the session's pieces: wait for it before the session ends, however long.
    while (!thread->is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)s.poll_jobs();
  return stopped;
}

}  // namespace

Outcome Walker::run(const CommandSpec& spec, const Scene& scene, const json::Value& params,
                    const Options& options) {
  Outcome out;
  Prepared p;
  prepare(p, spec.id, scene);
  Session& s = p.s;
  bool first = true;
  const Gate gate = options.gate;
  s.authorize = [&first, gate](std::string_view step, const json::Value& given) -> std::optional<EngineError> {
    if (gate)
      if (auto refusal = gate(step, given)) return refusal;
    if (std::exchange(first, false) || !refused_as_step(step)) return std::nullopt;
    return EngineError::failed("not run as a step here");
  };
  const std::uint64_t before_digest = digest(*p.before);
  const auto disk_before = files_below(scratch_, false);
  const Bounds bounds = bounds_of(*p.before);
  const std::string what = fmt::format("{} {} on {}", spec.id, json::write_compact(brief(params)), scene.name());
  // CORVANTHEL_WALK_TRACE=1 names each run before it starts, for a run that ends the process.
  static const bool trace = std::getenv("CORVANTHEL_WALK_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "command walk: running %s\n", what.c_str());
  reset_peak();
  const double resident = resident_bytes();
  impl_->watchdog.arm(what, bounds);
  const auto started = std::chrono::steady_clock::now();
  const double cpu_started = cpu_seconds();
  auto result = s.dispatch(spec.id, params, options.cancel);
  // The shorter of the clock's time and the processor time: neither a loaded machine nor the
  // threads of a parallel kernel count against the run.
  out.seconds = std::min(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                         cpu_seconds() - cpu_started);
  out.peak_bytes = std::max(0.0, peak_bytes() - resident);
  out.succeeded = result.has_value();
  if (result && std::holds_alternative<Job>(*result)) {
    // Cancelled while it works: its threads end within half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    double took = 0;
    const auto limit = std::chrono::duration<double>(0.5 * kSlowdown);
    if (!job_stops(s, std::get<Job>(*result).id, limit, took))
      out.broken.push_back(fmt::format("a cancelled job's thread was still working {:.2f} s after the cancel", took));
    impl_->watchdog.disarm();
    for (std::string& f : session_faults(s)) out.broken.push_back(std::move(f));
    return out;
  }
  impl_->watchdog.disarm();
  const Bounds reached = bounds_after(*p.before, s);
  if (out.seconds > reached.time.count())
    out.broken.push_back(fmt::format("took {:.2f} s, past its limit of {:.2f} s", out.seconds, reached.time.count()));
  if (out.peak_bytes > reached.bytes)
    out.broken.push_back(fmt::format("took {:.0f} MB, past its limit of {:.0f} MB", out.peak_bytes / 1e6,
                                     reached.bytes / 1e6));
  if (!result) {
    const std::string text = to_string(result.error());
    if (text.find("internal error") != std::string::npos) out.broken.push_back("failed with an internal error: " + text);
    if (const auto disk_after = files_below(scratch_, false); disk_after != disk_before) {
      // The first file made, changed or removed.
      std::string which;
      for (const auto& [path, entry] : disk_after)
        if (auto it = disk_before.find(path); it == disk_before.end() || it->second != entry) {
          which = path;
          break;
        }
      for (const auto& [path, entry] : disk_before)
        if (which.empty() && !disk_after.contains(path)) which = path + " (removed)";
      out.broken.push_back("a failure changed files in the scratch folder: " +
                           fs::path(which).lexically_relative(scratch_).string());
    }
  }
  for (std::string& f : session_faults(s)) out.broken.push_back(std::move(f));
  if (!runs_steps(spec.id)) check_history(spec, p, result.has_value(), before_digest, out.broken);
  return out;
}

bool Walker::starts_job(const CommandSpec& spec, const Scene& scene, const json::Value& params) {
  Prepared p;
  prepare(p, spec.id, scene);
  p.s.authorize = [](std::string_view step, const json::Value&) -> std::optional<EngineError> {
    if (refused_as_step(step)) return EngineError::failed("not run here");
    return std::nullopt;
  };
  impl_->watchdog.arm(fmt::format("{} started as a job", spec.id), bounds_of(*p.before));
  auto result = p.s.dispatch(spec.id, params, true);
  const bool job = result && std::holds_alternative<Job>(*result);
  if (job) {
    double took = 0;
    (void)job_stops(p.s, std::get<Job>(*result).id, std::chrono::seconds(60), took);
  }
  impl_->watchdog.disarm();
  return job;
}

Outcome Walker::run_gated(const CommandSpec& spec, const Scene& scene, const json::Value& params,
                          const Gate& gate) {
  Outcome out;
  const bool refused = gate(spec.id, params).has_value();
  // The command itself.
  Outcome direct = run(spec, scene, params, Options{gate, false});
  out = direct;
  if (refused && direct.succeeded) out.broken.push_back("the command ran though the gate refuses it");
  // An action holding it as its step, and a script naming it on its line.
  const auto road = [&](std::string_view name, auto&& start) {
    Prepared p;
    prepare(p, spec.id, scene);
    p.s.authorize = gate;
    impl_->watchdog.arm(fmt::format("{} through {}", spec.id, name), bounds_of(*p.before));
    auto result = start(p.s);
    impl_->watchdog.disarm();
    const DocState* d = p.s.active_doc();
    if (refused && result && d && d->doc != p.before && !p.moved_piece)
      out.broken.push_back(fmt::format("the gate refuses the command but {} changed the document", name));
    if (refused && result) {
      const json::Value& v = std::get<Done>(*result).value;
      const json::Value* ran = v.find("ran");
      const json::Value* steps = v.find("steps");
      if ((ran && ran->is_number() && commands::number_of(*ran) > 0 && !v.find("failed")) ||
          (name == "a script" && steps && !v.find("error") && !v.find("failed") && d && d->doc != p.before))
        out.broken.push_back(fmt::format("the gate refuses the command but {} ran it", name));
    }
  };
  road("an action", [&](Session& s) {
    actions_cmds::set_actions(s, {actions_cmds::Action{"walk", {{std::string(spec.id), params}}}});
    return s.dispatch("actions.play", json::Object{{"action", "walk"}}, false);
  });
  road("a script", [&](Session& s) {
    const std::string line = std::string(spec.id) + " " + json::write_compact(params);
    return s.dispatch("file.scripts.browse", json::Object{{"script", line}}, false);
  });
  for (std::string& f : outside_changes()) out.broken.push_back(std::move(f));
  return out;
}

}  // namespace corvanthel_engine::walk
