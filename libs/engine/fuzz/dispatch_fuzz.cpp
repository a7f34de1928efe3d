// Dispatches one command, chosen from the table or given as raw text, with JSON parameters from
// the input against a small document, and checks that the document is either unchanged or
// changed by exactly one undo step (two when a moved floating piece is committed first), that
// a failure leaves nothing behind but that commit, and that the session's invariants hold.
//
// Commands that only change the view (targets, visibility, the layer-mask view, listings) must
// leave a document without unsaved changes as it was: no step and nothing to save.
//
// Commands that only change the layer selection or the Layers panel's expansion must not record
// a step or mark the document changed either. The commands on several layers run on a layer
// tree of nested groups, linked layers, locks, a hidden layer, a mask and effects, with every
// layer above the Background selected.
//
// Input: byte 0 chooses the command (an index into the table below 255; 255 or past the table's
// end: the text up to the first newline), byte 1 sets up a floating piece when the top layer holds
// pixels (bit 0) and its offset (bits 1-3), adds two alpha channels (bit 4), enters quick mask mode
// (bit 5), repeats the points of a "points" list up to 10^4 (bit 6), which also gives a
// Transform Selection "mesh" (an array, or the "points" of a mesh record) 10^4 points, and adds a
// spot channel (bit 7); the rest is the parameter text (when it is not JSON it is passed as a JSON
// string). The pastes start with the top layer's pixels on the clipboard; the type commands, spell
// checking, Find and Replace and the Rasterize commands find a type layer on top, the stack modes a
// smart object of three layers, one of them hidden. Layer exports,
// droplets and droplet batches write only inside a scratch folder. With bit 6 spell checking also
// starts from a user word list of 10^5 words and repeats its "ignore" list to 10^5 entries.
// Contact sheets are measured in pixels and read the folder "sheet" inside the scratch folder,
// which holds a small image, an unreadable file and a file that claims a huge image.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "select/channel_cmds.hpp"
#include "select/float_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// New documents stay small: a canvas side is at most 64 pixels here. Canvases up to the
// 300000-pixel limit are legitimate and bounded only by memory.
void bound_canvas(json::Value& params) {
  if (!params.is_object()) return;
  for (const char* key : {"width", "height"}) {
    json::Value* v = params.as_object().find(key);
    if (!v) continue;
    if ((v->kind() == json::Kind::UInt && v->as_uint() > 64) || (v->kind() == json::Kind::Float && !(v->as_float() <= 64)))
      *v = json::Value(64);
  }
}

// Layer exports, droplets and their batches write files: every path the input names lands inside
// one scratch folder (its
// "." and ".." parts and leading "/" dropped, folders that do not exist kept, so an unwritable
// place is still reachable). Reveal in Finder only answers its command line.
std::string scratch_folder() {
  static const std::string scratch = [] {
    std::string dir = "/tmp/corvanthel_dispatch_fuzz_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }();
  return scratch;
}

// The contact sheet's input folder: one small image, a file that is no image, and a header that
// claims an image of 10^5 × 10^5 pixels without its data.
std::string sheet_folder() {
  static const std::string folder = [] {
    const std::string dir = scratch_folder() + "/sheet";
    ::mkdir(dir.c_str(), 0700);
    const auto write = [&](const char* name, const std::string& bytes) {
      if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    };
    write("small.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x80'));
    write("unreadable.png", "not an image at all");
    write("huge.ppm", "P6\n100000 100000\n255\n");
    return dir;
  }();
  return folder;
}

void confine_files(std::string_view id, json::Value& params) {
  if (!params.is_object()) return;
  if (id == "file.automate.contactSheetII") {
    // Reads only the prepared folder (or files inside it), and sheets stay small.
    json::Value* input = params.as_object().find("input");
    if (input && input->is_array())
      for (json::Value& v : input->as_array())
        if (v.is_string()) v = json::Value(sheet_folder() + "/" + std::string(v.as_string().substr(0, 32)));
    if (!input || !input->is_array()) params.as_object().insert_or_assign("input", sheet_folder());
    params.as_object().insert_or_assign("units", "px");
    return;
  }
  if (id == "layer.smartObjects.revealInFinder") params.as_object().insert_or_assign("dryRun", true);
  // The smart-object source commands read and write the files they name as well.
  const bool writes_path = id == "layer.exportAs" || id == "layer.quickExportAsPng" ||
                           id == "file.automate.createDroplet" ||
                           id == "layer.smartObjects.exportContents" ||
                           id == "layer.smartObjects.convertToLinked" ||
                           id == "layer.smartObjects.replaceContents" ||
                           id == "layer.smartObjects.relinkToFile";
  // A droplet's batch writes into its output folder: always one inside the scratch folder.
  const char* key = id == "file.automate.runDroplet" ? "output" : "path";
  if (id == "file.automate.runDroplet")
    params.as_object().insert_or_assign("output", "out");
  else if (!writes_path)
    return;
  json::Value* path = params.as_object().find(key);
  if (!path || !path->is_string() || path->as_string().empty()) return;
  const std::string scratch = scratch_folder();
  std::string confined = scratch;
  std::string_view rest = path->as_string();
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != "." && part != "..") confined += "/" + std::string(part);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  *path = json::Value(confined == scratch ? scratch + "/x" : confined);
}

Document small_document() {
  Document doc = Document::with_background("Fuzz", 24, 24, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
  px.fill_rect({2, 2, 10, 10}, std::vector<float>{1, 0, 0, 1});
  doc.layers.emplace_back("Layer 1", corvanthel_doc::LayerContent::raster(std::move(px)));
  return doc;
}

// 10^4 points from the few given: a lasso's outline far longer than any edge of the small
// canvases here, which crosses each pixel row many times over. Longer outlines take the same
// paths at a cost proportional to their length (a million points took most of a minute under
// the sanitizers).
constexpr std::size_t kManyPoints = 10'000;
// The mixer brush and colour replacement work dab by dab over the whole tip, picking up and
// comparing colours: 10^4 points of a 60-pixel brush take minutes under the sanitizers, 50
// about a second, and every path a longer list takes.
constexpr std::size_t kManyDabPoints = 50;
// Their dabs cover the whole tip, off the canvas too: a 5,000-pixel tip over the canvases here
// takes most of a minute under the sanitizers. A tip of 64 pixels already reaches past every
// edge of them, so every "size" of such a command, in its brush record too, is kept to that.
void bound_tip(json::Value& v) {
  if (!v.is_object()) return;
  for (auto& [key, member] : v.as_object()) {
    if (key == "size" && member.kind() == json::Kind::Float && !(member.as_float() <= 64)) member = json::Value(64);
    if (key == "size" && member.kind() == json::Kind::UInt && member.as_uint() > 64) member = json::Value(64);
    bound_tip(member);
  }
}
void repeat_points(json::Value& params, std::size_t count) {
  if (!params.is_object()) return;
  json::Value* points = params.as_object().find("points");
  if (!points || !points->is_array() || points->as_array().empty()) return;
  json::Array many;
  many.reserve(count);
  const json::Array& few = points->as_array();
  for (std::size_t i = 0; i < count; ++i) many.push_back(few[i % few.size()]);
  *points = json::Value(std::move(many));
}

// A mesh of 10^4 points from the few given: the array under "mesh", or the "points" of a mesh
// record there.
void mesh_points(json::Value& params) {
  if (!params.is_object()) return;
  json::Value* mesh = params.as_object().find("mesh");
  if (mesh && mesh->is_object()) mesh = mesh->as_object().find("points");
  if (!mesh || !mesh->is_array() || mesh->as_array().empty()) return;
  json::Array many;
  const json::Array& few = mesh->as_array();
  for (std::size_t i = 0; i < 10'000; ++i) many.push_back(few[i % few.size()]);
  *mesh = json::Value(std::move(many));
}

// Spell checking with 10^5 user words and an "ignore" list repeated to 10^5 entries.
void many_words(Session& s, json::Value& params) {
  for (std::size_t i = 0; i < 100'000; ++i) s.prefs.user_dictionary.push_back("w" + std::to_string(i));
  if (!params.is_object()) return;
  json::Value* ignore = params.as_object().find("ignore");
  if (!ignore || !ignore->is_array() || ignore->as_array().empty()) return;
  json::Array many;
  const json::Array& few = ignore->as_array();
  for (std::size_t i = 0; i < 100'000; ++i) many.push_back(few[i % few.size()]);
  *ignore = json::Value(std::move(many));
}

// The commands that find a type layer on top of the document.
bool on_type(std::string_view id) {
  return id.starts_with("type.") || id == "edit.checkSpelling" || id == "edit.findAndReplaceText" ||
         id.starts_with("layer.rasterize.");
}

// The commands that run other commands as steps (scripts, droplets, actions, statistics): each
// step keeps its own undo step, so they are held only to the session's invariants.
bool runs_steps(std::string_view id) {
  return id == "file.scripts.browse" || id == "file.automate.runDroplet" || id == "actions.play" ||
         id == "file.scripts.statistics";
}

// Which commands are refused as steps, change only the view or the layer selection, or work on
// the layer tree: the command walk's own lists.
using corvanthel_engine::walk::on_layer_tree;
using corvanthel_engine::walk::only_changes_the_layer_selection;
using corvanthel_engine::walk::only_changes_the_view;
using corvanthel_engine::walk::refused_as_step;

// The layer tree, the type layer and the smart object of the documents the commands run on are
// the command walk's.
using corvanthel_engine::walk::add_layer_tree;
using corvanthel_engine::walk::add_smart_object;
using corvanthel_engine::walk::add_text_layer;

void check_session(const Session& s) {
  check(!s.active || *s.active < s.documents.size(), "active index in range");
  for (const DocState& d : s.documents) {
    const auto& v = d.channel_view;
    check(v.visible_alphas.size() <= d.doc->channels.size(), "alpha flags within the channels");
    check(v.hidden_colors.size() <= channel_cmds::color_count(*d.doc),
          "colour flags within the colours");
    using Kind = channel_cmds::ViewTarget::Kind;
    check(v.target.kind != Kind::Alpha || v.target.index < d.doc->channels.size(),
          "alpha target exists");
    check(v.target.kind != Kind::Color || v.target.index < channel_cmds::color_count(*d.doc),
          "colour target exists");
    if (d.active_layer()) {
      check(d.doc->layer(*d.active_layer()) != nullptr, "active layer in the tree");
      check(std::count(d.selected_layers().begin(), d.selected_layers().end(), *d.active_layer()) == 1,
            "active layer selected once");
    }
    for (LayerId id : d.selected_layers()) check(d.doc->layer(id) != nullptr, "selected layers in the tree");
  }
}

// A contact sheet places each of the folder's three files or lists it in "errors", and every
// sheet holds its images whole: each image layer with its caption above it.
void check_sheets(const Session& s, const json::Value& params, const json::Value& result) {
  const json::Value* input = params.find("input");
  const json::Value* images = result.find("images");
  const json::Value* errors = result.find("errors");
  check(images && errors && errors->is_array(), "a contact sheet reports images and errors");
  if (input && input->is_string())
    check(images->as_uint() + errors->as_array().size() == 3, "every file placed or listed");
  const json::Value* caption = params.find("caption");
  const json::Value* flatten = params.find("flatten");
  if ((caption && caption->is_bool() && !caption->as_bool()) || (flatten && flatten->is_bool() && flatten->as_bool()))
    return;
  for (const json::Value& index : result.find("documents")->as_array()) {
    const auto& layers = s.documents.at(index.as_uint()).doc->layers;
    check(layers.size() % 2 == 1, "an image and its caption");
    for (std::size_t i = 1; i + 1 < layers.size(); i += 2)
      check(layers[i].content.as_raster() && std::holds_alternative<corvanthel_doc::text::TextLayer>(layers[i + 1].content.kind),
            "each image under its caption");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& specs = command_specs();
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string id;
  if (data[0] < 255 && data[0] < specs.size()) {
    id = std::string(specs[data[0]].id);
  } else {
    const auto nl = rest.find('\n');
    id = std::string(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  json::Value params;
  if (auto parsed = json::parse(rest))
    params = std::move(*parsed);
  else
    params = json::Value(std::string(rest));
  bound_canvas(params);
  confine_files(id, params);
  if (id == "paint.mixerBrush" || id == "paint.colorReplacement") bound_tip(params);
  if (data[1] & 64) {
    const bool per_dab = id == "paint.mixerBrush" || id == "paint.colorReplacement";
    repeat_points(params, per_dab ? kManyDabPoints : kManyPoints);
    mesh_points(params);
  }

  Session s;
  Document start = small_document();
  if (data[1] & 16)
    for (const char* name : {"Alpha 1", "Alpha 2"}) {
      corvanthel_raster::Surface mask({ColorMode::Grayscale, SampleType::U8, false});
      mask.fill_rect({4, 4, 12, 12}, std::vector<float>{1.0f});
      start.channels.push_back(
          corvanthel_doc::AlphaChannel{name, std::move(mask), std::nullopt,
                                       corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
                                       0.5f, corvanthel_doc::ColorIndicates::MaskedAreas});
    }
  if (data[1] & 128) {
    corvanthel_raster::Surface ink({ColorMode::Grayscale, SampleType::U8, false});
    ink.fill_rect({6, 0, 18, 24}, std::vector<float>{0.75f});
    const corvanthel_color::Color blue{ColorMode::Rgb, {0, 0, 1, 0}, 1};
    start.channels.push_back(corvanthel_doc::AlphaChannel{
        "Spot 1", std::move(ink), std::make_pair(blue, 0.5f),
        corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
        corvanthel_doc::ColorIndicates::MaskedAreas});
  }
  if (data[1] & 32) {
    corvanthel_raster::Surface mask({ColorMode::Grayscale, SampleType::U8, false});
    mask.fill_rect({0, 0, 16, 16}, std::vector<float>{0.5f});
    start.quick_mask = corvanthel_doc::AlphaChannel{
        "Quick Mask", std::move(mask),
        std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
        0.5f,         corvanthel_doc::ColorIndicates::MaskedAreas};
  }
  const bool layered = on_layer_tree(id);
  if (layered) add_layer_tree(start);
  if (on_type(id)) add_text_layer(start);
  if (id.starts_with("layer.smartObjects.stackMode.")) add_smart_object(start);
  s.add_document(std::move(start), std::nullopt);
  if ((data[1] & 64) && id == "edit.checkSpelling") many_words(s, params);
  check(s.execute("select.all", json::Value{}).has_value(), "setup");
  // The pastes find the top layer's pixels on the clipboard.
  if (id.starts_with("edit.paste") || id == "file.newFromClipboard")
    check(s.execute("edit.copy", json::Value{}).has_value(), "copy");
  DocState* d = s.active_doc();
  if (layered) {
    // Every layer above the Background selected, the fill layer active.
    std::vector<LayerId> ids;
    for (const auto& e : d->doc->walk())
      if (e.layer->id != d->doc->layers.front().id) ids.push_back(e.layer->id);
    d->set_layer_selection(d->doc->layers.back().id, ids);
    d->history.set_selection({d->active_layer(), d->selected_layers()});
  }
  d->saved_revision = d->revision;
  const DocId doc_id = d->doc->id;
  const auto original = d->history.past().back().document;
  const auto before = d->doc;
  bool moved_piece = false;
  // The type commands have text on top, the stack modes a smart object: no piece for them.
  if ((data[1] & 1) && !layered && d->doc->layers.back().content.as_raster()) {
    const LayerId layer = d->doc->layers.back().id;
    auto parts = float_cmds::CutParts::create(*d->doc, layer);
    check(parts.has_value(), "cut");
    d->floating = std::make_shared<const float_cmds::CutParts>(std::move(*parts));
    d->floating_layer = layer;
    const std::int32_t dx = (data[1] >> 1) & 7;
    d->floating_offset = {dx, 0};
    d->floating_revision = d->revision;
    moved_piece = dx != 0;
  }

  const std::size_t open_before = s.documents.size();
  bool first = true;
  s.authorize = [&first](std::string_view step, const json::Value&) -> std::optional<EngineError> {
    if (std::exchange(first, false) || !refused_as_step(step)) return std::nullopt;
    return EngineError::failed("not run as a step here");
  };
  auto result = s.dispatch(id, params, false);
  check_session(s);
  if (id == "file.automate.contactSheetII" && result) check_sheets(s, params, std::get<Done>(*result).value);
  if (runs_steps(id)) return 0;
  // Split and Merge Channels add and close whole documents: a refusal opens and closes nothing.
  const bool makes_documents = id == "channel.split" || id == "channel.merge";
  if (makes_documents && !result)
    check(s.documents.size() == open_before, "a refused split or merge opens nothing");

  DocState* after = nullptr;
  for (DocState& x : s.documents)
    if (x.doc->id == doc_id) after = &x;
  if (!after) {
    check((commands::closes_documents(id) || makes_documents) && result.has_value(),
          "only a close, a split or a merge removes the document");
    return 0;
  }
  const auto& h = after->history;
  const bool unchanged = after->doc == before && h.past().size() == 1 && h.future().empty();
  const bool undone = after->doc == original && h.past().empty() && h.future().size() == 1;
  const std::size_t extra = moved_piece ? 1 : 0;  // the commit of a moved piece
  const bool dropped = moved_piece && h.past().size() == 2 && h.future().empty() && h.past()[1].document == before &&
                       h.current_label() == "Move Selected Pixels";
  const bool stepped = h.past().size() >= 2 && h.past().size() <= 2 + extra && h.future().empty() && h.past()[1].document == before;
  if (!result) {
    check(unchanged || dropped, "a failure changes nothing but the commit of a floating piece");
    return 0;
  }
  // An expansion change swaps the snapshot without a step.
  const bool viewed = only_changes_the_layer_selection(id) && h.past().size() == 1 && h.future().empty();
  // The purges give back history, never change the document itself.
  if (id.starts_with("edit.purge.")) {
    check(after->doc == before || moved_piece, "a purge keeps the document");
    return 0;
  }
  // Toggle Last State is not Undo for a floating piece: the moved piece is committed as a step of
  // its own, which the toggle then takes back, leaving the move to be redone.
  const bool toggled_drop = moved_piece && id == "edit.toggleLastState" && after->doc == before &&
                            h.past().size() == 1 && h.future().size() == 1 &&
                            h.future().front().label == "Move Selected Pixels";
  check(unchanged || undone || stepped || viewed || toggled_drop, "unchanged or one undo step");
  if (only_changes_the_view(id) && unchanged)
    check(!after->dirty(), "a view change marks nothing changed");
  if (only_changes_the_layer_selection(id) && !moved_piece)
    check(h.past().size() == 1 && h.future().empty() && !after->dirty(),
          "a selection or expansion change records nothing and marks nothing changed");
  if (stepped) {
    // Undoing the steps brings back exactly the document as it was.
    s.active = static_cast<std::size_t>(after - s.documents.data());
    while (after->history.past().size() > 1) check(s.undo(), "undo");
    check(after->doc == before, "undo restores the document");
    check(s.redo(), "redo");
  }
  return 0;
}
