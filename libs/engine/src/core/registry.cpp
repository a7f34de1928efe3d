// The command table: the records the registry writes itself, the adjustment table, the one-time
// build and the lookup by id.
#include <atomic>

#include "adjust/adjustment_cmds.hpp"
#include "image/canvas_geom.hpp"
#include "file/file_cmds.hpp"
#include "image/image_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "core/inspect_cmds.hpp"
#include "core/own_cmds.hpp"
#include "core/registry.hpp"
#include "prefs/prefs_cmds.hpp"

namespace corvanthel_engine {

const std::array<AdjustmentCommand, 16> ADJUSTMENT_COMMANDS = {{
    {"brightnessContrast", "Brightness/Contrast…",
     R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})"},
    {"levels", "Levels…",
     R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))"},
    {"curves", "Curves…",
     R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))"},
    {"exposure", "Exposure…", R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})"},
    {"vibrance", "Vibrance…", R"({"vibrance":-100..100=0,"saturation":-100..100=0})"},
    {"hueSaturation", "Hue/Saturation…",
     R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))"},
    {"colorBalance", "Color Balance…",
     R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))"},
    {"blackWhite", "Black & White…",
     R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})"},
    {"photoFilter", "Photo Filter…",
     R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})"},
    {"channelMixer", "Channel Mixer…",
     R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))"},
    {"invert", "Invert", "{}"},
    {"posterize", "Posterize…", R"({"levels":2..255=4})"},
    {"threshold", "Threshold…", R"({"level":1..255=128})"},
    {"gradientMap", "Gradient Map…",
     R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))"},
    {"selectiveColor", "Selective Color…",
     R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))"},
    {"colorLookup", "Color Lookup…",
     R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))"},
}};

namespace commands {

namespace {

std::atomic<std::size_t> g_builds{0};

constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::span<const std::string_view> kNone{};

using namespace own_cmds;

}  // namespace

std::vector<CommandSpec> build() {
  g_builds.fetch_add(1, std::memory_order_relaxed);
  // The own records that are built, in their table order: file, undo, clear and selection, the
  // layer rows, the canvas turns and Desaturate, colours, inspection. Then the 32 records derived
  // from the adjustment table, then the families' lists in their fixed order.
  std::vector<CommandSpec> specs = {
      {"file.new", "New…", kFile,
       R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str})",
       brush_cmds::always, file_new, "Cmd+N", true},
      {"file.close", "Close", kFile, R"({"document":index?})", color_cmds::has_doc, file_close, "Cmd+W", true},
      {"edit.undo", "Undo", kEdit, "{}", can_undo, edit_undo, "Cmd+Z", true},
      {"edit.redo", "Redo", kEdit, "{}", can_redo, edit_redo, "Cmd+Shift+Z", true},
      {"edit.clear", "Clear", kEdit, "{}", extra_cmds::has_pixels, edit_clear, "Delete", true},
      {"select.all", "All", kSelect, "{}", color_cmds::has_doc, select_all, "Cmd+A", true},
      {"select.deselect", "Deselect", kSelect, "{}", vector_cmds::has_selection, select_deselect, "Cmd+D", true},
      {"select.inverse", "Inverse", kSelect, "{}", vector_cmds::has_selection, select_inverse, "Cmd+Shift+I", true},
      {"select.rect", "Rectangular Selection", kNone,
       R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})",
       color_cmds::has_doc, select_rect, std::nullopt, true},
  };
  append_layer_specs(specs);
  append_canvas_specs(specs);
  const CommandSpec tail[] = {
      {"tools.setColors", "Set Colors", kNone, R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})",
       brush_cmds::always, tools_set_colors, std::nullopt, true},
      {"tools.swapColors", "Switch Foreground and Background Colors", kNone, "{}", brush_cmds::always,
       tools_swap_colors, "X", true},
      {"tools.defaultColors", "Default Foreground and Background Colors", kNone, "{}", brush_cmds::always,
       tools_default_colors, "D", true},
      {"session.inspect", "Inspect Session", kNone, "{}", brush_cmds::always, session_inspect, std::nullopt, false},
      {"document.inspect", "Inspect Document", kNone, R"({"document":index?})", color_cmds::has_doc,
       document_inspect, std::nullopt, false},
      {"document.activate", "Activate Document", kNone, R"({"document":index})", color_cmds::has_doc,
       document_activate, std::nullopt, false},
      {"document.move", "Move Document", kNone, R"({"document":index?,"to":index})", color_cmds::has_doc,
       document_move, std::nullopt, false},
      {"command.list", "List Commands", kNone, "{}", brush_cmds::always, command_list, std::nullopt, false},
      {"document.pixel", "Read Composite Pixel", kNone, R"({"x":i32,"y":i32})", color_cmds::has_doc, document_pixel,
       std::nullopt, false},
  };
  specs.insert(specs.end(), std::begin(tail), std::end(tail));
  commands::append_adjustment_specs(specs);
  // The families, in their fixed order: image (with the colour modes), file, preferences, jobs.
  for (CommandSpec& spec : image_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : file_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : prefs::specs()) specs.push_back(spec);
  append_job_specs(specs);
  return specs;
}

const CommandSpec* find(std::string_view id) {
  for (const CommandSpec& spec : command_specs())
    if (spec.id.size() == id.size() && spec.id == id) return &spec;
  return nullptr;
}

namespace detail {
std::size_t build_count() { return g_builds.load(std::memory_order_relaxed); }
}  // namespace detail

}  // namespace commands

const std::vector<CommandSpec>& command_specs() {
  // Built by the first caller while concurrent callers wait; read without a lock afterwards.
  static const std::vector<CommandSpec> specs = commands::build();
  return specs;
}

}  // namespace corvanthel_engine
