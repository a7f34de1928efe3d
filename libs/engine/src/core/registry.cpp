// The command table: the records the registry writes itself, the adjustment table, the one-time
// build and the lookup by id.
#include <atomic>
#include <unordered_map>

#include "adjust/adjust_cmds.hpp"
#include "adjust/adjustment_cmds.hpp"
#include "automate/actions_cmds.hpp"
#include "automate/automate_cmds.hpp"
#include "automate/migrate_cmds.hpp"
#include "core/inspect_cmds.hpp"
#include "core/own_cmds.hpp"
#include "core/own_params.hpp"
#include "core/registry.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/gradient_fill_cmds.hpp"
#include "corvanthel_engine/notes_cmds.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "distort/align_cmds.hpp"
#include "distort/distort_cmds.hpp"
#include "distort/lens_cmds.hpp"
#include "distort/photo_cmds.hpp"
#include "distort/transform_cmds.hpp"
#include "distort/vp_cmds.hpp"
#include "distort/warp_cmds.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "file/file_cmds.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"
#include "filter/gallery_cmds.hpp"
#include "filter/plugin_cmds.hpp"
#include "filter/render_cmds.hpp"
#include "image/canvas_geom.hpp"
#include "image/color_cmds.hpp"
#include "image/image_cmds.hpp"
#include "image/mode_cmds.hpp"
#include "image/proof_sim.hpp"
#include "layer/artboard_cmds.hpp"
#include "layer/comps_cmds.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_copy_cmds.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_panel_cmds.hpp"
#include "layer/layer_style.hpp"
#include "layer/smart_cmds.hpp"
#include "layer/variables_cmds.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/brush_key_cmds.hpp"
#include "paint/brush_preset_cmds.hpp"
#include "paint/eraser_cmds.hpp"
#include "paint/fill_cmds.hpp"
#include "paint/fill_key_cmds.hpp"
#include "paint/paint_cmds.hpp"
#include "paint/pattern_cmds.hpp"
#include "paint/preset_import_cmds.hpp"
#include "paint/retouch_cmds.hpp"
#include "paint/symmetry_cmds.hpp"
#include "prefs/prefs_cmds.hpp"
#include "presets/kinds.hpp"
#include "select/channel_cmds.hpp"
#include "select/cutout_cmds.hpp"
#include "select/edit_cmds.hpp"
#include "select/float_cmds.hpp"
#include "select/multichannel_cmds.hpp"
#include "select/select_extra_cmds.hpp"
#include "select/selection_cmds.hpp"
#include "select/smartselect_cmds.hpp"
#include "select/trap_cmds.hpp"
#include "slice/slice_cmds.hpp"
#include "type/type_caret_cmds.hpp"
#include "type/type_cmds.hpp"
#include "type/type_extra_cmds.hpp"
#include "type/type_spell_cmds.hpp"
#include "type/type_styles_cmds.hpp"
#include "vector/path_edit_cmds.hpp"
#include "vector/vector_cmds.hpp"
#include "video/timeline_cmds.hpp"
#include "video/video_cmds.hpp"

namespace corvanthel_engine {

// Takes the table by value and rewrites params in place, so the order and number of records stay
// the same. A record with declarations loses whatever params held, kDeclared included, to the text
// that grammar_text makes from decls and params_note. A record without declarations whose params
// is already filled, such as "{}" or a hand-written line, passes through untouched.
std::vector<CommandSpec> with_grammars(std::vector<CommandSpec> specs) {
  for (CommandSpec& spec : specs)
    // A record without parameters may still carry a note: it is written after `{}`.
    if (!spec.decls.empty() || (spec.params.empty() && !spec.params_note.empty()))
      spec.params = params::grammar_text(spec.decls, spec.params_note);
  // A by-value parameter is moved out on return, so a caller that passes its table with std::move
  // gets the records back without copying them.
  return specs;
}

namespace commands {

namespace {

// Counts entries into build(), not finished tables: the increment is the first statement there, so
// a build that throws part-way is counted too. It guards nothing; that the table is built once
// rests on the static in command_specs().
std::atomic<std::size_t> g_builds{0};

// `spec` with the declarations of `form` and the note that follows them.
CommandSpec declared(CommandSpec spec, const params::Form& form) {
  // Works on its own copy of the record, so a call can pass a braced record that stops before the
  // declaration fields. Both fields are overwritten, even if the record had set them. params stays
  // as it came, usually kDeclared, until with_grammars writes the text at the end of build().
  spec.decls = form.decls;
  spec.params_note = form.note;
  return spec;
}

// Menu paths, outermost menu first. The records hold views of these arrays rather than copies, so
// an array used as a path must outlive the table; namespace scope gives it static storage.
constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::string_view kImage[] = {"Image"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kEditPresets[] = {"Edit", "Presets"};
// The empty path, for records that name no menu. It has length 0, so a loop over its parts does
// nothing.
constexpr std::span<const std::string_view> kNone{};

using namespace own_cmds;

}  // namespace

// Makes a fresh table on each call; command_specs() is what keeps a single shared one. The order
// of the steps is the order of the table, so moving a block moves its commands. Ids are not
// checked for duplicates here: two records with one id both stay in the vector, and find() returns
// the earlier one.
std::vector<CommandSpec> build() {
  // Relaxed order is enough because no other data is published through the counter; only the
  // increment itself has to be atomic.
  g_builds.fetch_add(1, std::memory_order_relaxed);
  // The own records that are built, in their table order: file, undo, clear and selection, the
  // layer rows, the canvas turns and Desaturate, colours, inspection. Then the 32 records derived
  // from the adjustment table, then the families' lists in their fixed order.
  std::vector<CommandSpec> specs = {
      {"file.new", "New…", kFile, kDeclared, brush_cmds::always, file_new, "Cmd+N", true,
       file_new_decls()},
      {"file.close", "Close", kFile, kDeclared, color_cmds::has_doc, file_close, "Cmd+W", true,
       own_cmds::decls::kCloseOrInspect},
      {"edit.undo", "Undo", kEdit, "{}", can_undo, edit_undo, "Cmd+Z", true},
      {"edit.redo", "Redo", kEdit, "{}", can_redo, edit_redo, "Cmd+Shift+Z", true},
      fill_cmds::spec(),
      {"edit.clear", "Clear", kEdit, "{}", extra_cmds::has_pixels, edit_clear, "Delete", true},
      {"select.all", "All", kSelect, "{}", color_cmds::has_doc, select_all, "Cmd+A", true},
      {"select.deselect", "Deselect", kSelect, "{}", vector_cmds::has_selection, select_deselect,
       "Cmd+D", true},
      {"select.inverse", "Inverse", kSelect, "{}", vector_cmds::has_selection, select_inverse,
       "Cmd+Shift+I", true},
      {"select.rect", "Rectangular Selection", kNone, kDeclared, color_cmds::has_doc, select_rect,
       std::nullopt, true, select_rect_decls()},
  };
  // These helpers append to the vector they are given, so their rows land exactly here, between
  // the records above and the stroke record below.
  append_layer_specs(specs);
  append_canvas_specs(specs);
  // The stroke record stands here among the own records, apart from the rest of its family: the
  // list from brush_cmds::specs() joins the table much later, with the painting commands.
  specs.push_back(brush_cmds::stroke_spec());
  // A separate array, because these rows must follow the layer, canvas and stroke rows and so
  // cannot be part of the first initializer. The insert below copies them, and the array ends with
  // this function without affecting the table.
  const CommandSpec tail[] = {
      {"tools.setColors", "Set Colors", kNone, kDeclared, brush_cmds::always, tools_set_colors,
       std::nullopt, true, own_cmds::decls::kSetColors},
      {"tools.swapColors", "Switch Foreground and Background Colors", kNone, "{}",
       brush_cmds::always, tools_swap_colors, "X", true},
      {"tools.defaultColors", "Default Foreground and Background Colors", kNone, "{}",
       brush_cmds::always, tools_default_colors, "D", true},
      {"session.inspect", "Inspect Session", kNone, "{}", brush_cmds::always, session_inspect,
       std::nullopt, false},
      {"document.inspect", "Inspect Document", kNone, kDeclared, color_cmds::has_doc,
       document_inspect, std::nullopt, false, own_cmds::decls::kCloseOrInspect},
      {"document.activate", "Activate Document", kNone, kDeclared, color_cmds::has_doc,
       document_activate, std::nullopt, false, own_cmds::decls::kActivate},
      {"document.move", "Move Document", kNone, kDeclared, color_cmds::has_doc, document_move,
       std::nullopt, false, own_cmds::decls::kMove},
      {"command.list", "List Commands", kNone, "{}", brush_cmds::always, command_list, std::nullopt,
       false},
      {"document.pixel", "Read Composite Pixel", kNone, kDeclared, color_cmds::has_doc,
       document_pixel, std::nullopt, false, own_cmds::decls::kPixel},
  };
  specs.insert(specs.end(), std::begin(tail), std::end(tail));
  commands::append_adjustment_specs(specs);
  // The pattern used for most families: specs() yields a list, the range-for keeps it alive for
  // the length of the loop, and push_back copies each record because a named reference is an
  // lvalue. The records' own order within the list is kept.
  for (CommandSpec& spec : layer_style::specs()) specs.push_back(spec);
  // The filter commands: the classic filters with the last filter, the extended ones, the
  // Filter Gallery.
  for (CommandSpec& spec : filters::specs()) specs.push_back(spec);
  for (CommandSpec& spec : filters_ext::specs()) specs.push_back(spec);
  for (CommandSpec& spec : gallery_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : gradient_fill_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : type_cmds::specs()) specs.push_back(spec);
  // The families, in their fixed order: floating selections, shapes and paths, path editing, the
  // Edit menu's pixel commands, image (with the colour modes), selections, the extra layer
  // commands, file, the commands on several layers, copying layers to another document,
  // preferences, the Edit menu's fade, purge and preset commands, the stamps, channels, the Layer
  // menu's mask, matting and style commands, picking, layer navigation and frames, trapping, jobs,
  // the plug-ins, the expansion of groups and effect lists, the layer-mask view.
  specs.push_back({"select.float", "Float Selection", kNone, kDeclared, float_cmds::can_float,
                   float_cmds::float_, std::nullopt, true, float_cmds::decls::kFloat,
                   float_cmds::decls::kFloatNote});
  // The parameter text is written by hand and there are no declarations, so with_grammars leaves
  // it exactly as it stands. Adding declarations to such a record would replace this text with a
  // generated one.
  specs.push_back(
      {"select.drop", "Drop Floating Selection", kNone,
       R"({} → {dropped, offset} (drops the floating piece into its layer and moves the selection with it: one history step))",
       float_cmds::has_document, float_cmds::drop, std::nullopt, true});
  for (CommandSpec& spec : vector_cmds::specs()) specs.push_back(spec);
  // This family writes into the table itself instead of returning a list, so it needs the vector
  // by reference and can see the records already there.
  path_edit_cmds::append_specs(specs);
  for (CommandSpec& spec : smartselect_cmds::specs()) specs.push_back(spec);
  // declared() sets the declarations and the note from one form, so the two cannot be taken from
  // different commands by mistake.
  specs.push_back(declared({"layer.removeBackground", "Remove Background", kNone, kDeclared,
                            cutout_cmds::enabled, cutout_cmds::run, std::nullopt, true},
                           cutout_cmds::form()));
  for (CommandSpec& spec : edit_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : image_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : selection_cmds::specs()) specs.push_back(spec);
  // The single records between the lists hold a fixed place: Sky and Isolate Layers come after the
  // selection family and before the transform family, while Transform Selection follows the align
  // family further down.
  specs.push_back(declared({"select.sky", "Sky", kSelect, kDeclared, color_cmds::has_doc,
                            select_extra_cmds::select_sky, std::nullopt, true},
                           select_extra_cmds::sky_form()));
  specs.push_back(
      declared({"select.isolateLayers", "Isolate Layers", kSelect, kDeclared,
                transform_cmds::has_layer, select_extra_cmds::isolate_layers, std::nullopt, false},
               select_extra_cmds::isolate_form()));
  for (CommandSpec& spec : transform_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : warp_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : distort_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : lens_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : vp_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : photo_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : align_cmds::specs()) specs.push_back(spec);
  specs.push_back(declared(
      {"select.transformSelection", "Transform Selection", kSelect, kDeclared,
       vector_cmds::has_selection, select_extra_cmds::transform_selection, std::nullopt, true},
      select_extra_cmds::transform_form()));
  for (CommandSpec& spec : extra_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : file_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : type_extra_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : type_styles_cmds::specs()) specs.push_back(spec);
  // Spell checking and text insertion, then the caret queries.
  for (CommandSpec& spec : type_spell_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : type_caret_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : layer_multi_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : smart_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : comps_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : artboard_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : timeline_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : video_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : variables_cmds::specs()) specs.push_back(spec);
  // Declarations without a note: params_note keeps its default here, and the declarations alone
  // are enough for with_grammars to write the text.
  specs.push_back({"layer.copyToDocument", "Copy Layers to Document", kNone, kDeclared,
                   layer_copy_cmds::enabled, layer_copy_cmds::copy_to_document, std::nullopt, true,
                   layer_copy_cmds::decls::kCopy});
  for (CommandSpec& spec : prefs::specs()) specs.push_back(spec);
  for (CommandSpec& spec : edit_menu_cmds::specs()) specs.push_back(spec);
  // The two stamp records carry finished text and no declarations, like select.drop, so their
  // wording reaches the table unchanged.
  specs.push_back(
      {"layer.stampVisible", "Stamp Visible", kNone,
       "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)",
       stamp_cmds::has_doc, stamp_cmds::stamp_visible, "Cmd+Alt+Shift+E", true});
  specs.push_back(
      {"layer.stampDown", "Stamp Down", kNone,
       "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a new layer above them)",
       stamp_cmds::has_layer, stamp_cmds::stamp_down, "Cmd+Alt+E", true});
  for (CommandSpec& spec : channel_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : adjust_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : layer_menu_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : mode_cmds::specs()) specs.push_back(spec);
  // Colour management: assignment and conversion, the settings, the mismatch answer, profile
  // information and the soft proofs.
  for (CommandSpec& spec : color_cmds::specs()) specs.push_back(spec);
  // The static matters: the record pushed below keeps a view of this array and lives on in the
  // table after build() returns. A plain local array would be gone by then and leave the path
  // dangling.
  static constexpr std::string_view kImageMode[] = {"Image", "Mode"};
  // The adjacent literals join into one string, so the trailing spaces inside the quotes are what
  // separates the words at the breaks.
  specs.push_back(
      {"image.mode.multichannel", "Multichannel", kImageMode,
       "{} (flattens; RGB → Cyan/Magenta/Yellow, CMYK → Cyan/Magenta/Yellow/Black, Lab → "
       "Alpha 1–3, Grayscale → Black, Duotone → its inks)",
       multichannel_cmds::enabled, multichannel_cmds::to_multichannel, std::nullopt, true});
  for (CommandSpec& spec : automate_cmds::specs()) specs.push_back(spec);
  specs.push_back({"layer.pickAt", "Auto-Select Layer", kNone, kDeclared, stamp_cmds::has_doc,
                   pick_cmds::pick, std::nullopt, false, pick_cmds::decls::kPick,
                   pick_cmds::decls::kPickResult});
  for (CommandSpec& spec : layer_nav_cmds::specs()) specs.push_back(spec);
  // The path has two parts, so the command belongs to the New submenu of Layer rather than to
  // Layer itself.
  specs.push_back({"layer.new.frameFromLayers", "Frame from Layers", kLayerNew, kDeclared,
                   frame_cmds::has_layer, frame_cmds::frame_from_layers, std::nullopt, true,
                   frame_cmds::decls::kFrame, frame_cmds::decls::kFrameResult});
  // The record is complete except for its declarations and note, which form() supplies; the path
  // here is the two-part Edit and Presets one.
  specs.push_back(
      declared({"edit.presets.migratePresets", "Migrate Presets", kEditPresets, kDeclared,
                brush_cmds::always, migrate_cmds::migrate_presets, std::nullopt, false},
               migrate_cmds::form()));
  specs.push_back(declared({"image.trap", "Trap…", kImage, kDeclared, trap_cmds::enabled,
                            trap_cmds::run, std::nullopt, true},
                           trap_cmds::form()));
  // Another helper that appends in place, so the job records sit after the trap record and before
  // the plug-in list.
  append_job_specs(specs);
  // The plug-in commands.
  for (CommandSpec& spec : plugin_cmds::specs()) specs.push_back(spec);
  // The proof presets and the 32-bit preview options.
  for (CommandSpec& spec : proof_sim::specs()) specs.push_back(spec);
  // This record and the next share the declarations in kExpand and differ in their notes. A change
  // to kExpand therefore changes the generated text of both commands.
  specs.push_back({"layer.setExpanded", "Expand/Collapse Group", kNone, kDeclared,
                   group_view_cmds::has_group, group_view_cmds::set_expanded, std::nullopt, false,
                   expand_decls::kExpand, expand_decls::kGroupsNote});
  specs.push_back({"layer.setEffectsExpanded", "Expand/Collapse Effects", kNone, kDeclared,
                   fx_view_cmds::has_effects, fx_view_cmds::set_expanded, std::nullopt, false,
                   expand_decls::kExpand, expand_decls::kEffectsNote});
  // The layer-mask view of the canvas.
  specs.push_back(declared({"view.layerMask", "View Layer Mask", kNone, kDeclared,
                            color_cmds::has_doc, mask_view_cmds::set_view, std::nullopt, false},
                           mask_view_cmds::form()));
  for (CommandSpec& spec : actions_cmds::specs()) specs.push_back(spec);
  // The painting commands.
  for (CommandSpec& spec : symmetry_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : brush_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : brush_preset_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : brush_key_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : fill_key_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : paint_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : eraser_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : preset_import_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : pattern_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : retouch_cmds::specs()) specs.push_back(spec);
  // The preset lists' commands.
  for (CommandSpec& spec : presets::specs()) specs.push_back(spec);
  // The render generators.
  for (CommandSpec& spec : render_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : slice_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : analysis_cmds::specs()) specs.push_back(spec);
  for (CommandSpec& spec : notes_cmds::specs()) specs.push_back(spec);
  // Web output, the scanner import of the general table, then print output.
  for (CommandSpec& spec : web_cmds::specs()) specs.push_back(spec);
  // One record rather than a list, pushed on its own so that it falls between the web and the
  // print commands.
  specs.push_back(web_cmds::wia_support_spec());
  for (CommandSpec& spec : print_cmds::specs()) specs.push_back(spec);
  // This has to stay the last step. Records pushed with kDeclared have no written grammar until
  // now, and one added after this call would keep the placeholder. The move hands the vector over
  // instead of copying the whole table.
  return with_grammars(std::move(specs));
}

// Returns a pointer into the shared table, valid as long as the table is, or null for an unknown
// id. It must not be reached from build(): the index needs command_specs(), whose static would
// still be under construction, and entering that initialization again on the same thread is
// undefined.
const CommandSpec* find(std::string_view id) {
  // The menus ask for every entry's command each time they are built: an index over the table,
  // which never changes once built, made on first use. The first record of an id wins.
  static const auto index = [] {
    // Keys and values both refer to records inside the table and own nothing. That holds only
    // because the vector is const and never reallocates after it is built.
    std::unordered_map<std::string_view, const CommandSpec*> out;
    // emplace leaves an existing key alone, which is what makes the first record win. With two
    // records of one id at positions 10 and 40, the entry stays at 10; assigning through
    // operator[] would end at 40.
    for (const CommandSpec& spec : command_specs()) out.emplace(spec.id, &spec);
    return out;
  }();
  // The index is const after its first use, so lookups from several threads can run at once
  // without a lock.
  const auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

namespace detail {
// Gives 0 before the table is first asked for and 1 after a successful first build, however many
// callers follow. A further call of build() itself raises it.
std::size_t build_count() { return g_builds.load(std::memory_order_relaxed); }
}  // namespace detail

}  // namespace commands

// Returns a reference to the one table, so pointers and views into it stay good until static
// objects are destroyed. If build() throws, the static stays uninitialized and the next caller
// tries again.
const std::vector<CommandSpec>& command_specs() {
  // Built by the first caller while concurrent callers wait; read without a lock afterwards.
  static const std::vector<CommandSpec> specs = commands::build();
  return specs;
}

}  // namespace corvanthel_engine
