// The layer-comp commands: choosing a comp by id or name, ids and names of new comps, applying
// positions, visibility and appearance, stepping through the list, the Last Document State, the
// warnings about layers that are gone, and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_io/io.hpp"
#include "layer/comps_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace comps_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::comps::LayerComp;

// Two raster layers: A (bottom, 2 × 2 at (1, 1)) and B (4 × 4 at (0, 0), multiply at half).
Session comp_session(LayerId& a, LayerId& b) {
  // The rectangle holds left, top, right and bottom with the last two exclusive, so {1, 1, 3, 3}
  // is two pixels wide. Later tests compare A's bounds against these numbers.
  Layer la = pixel_layer("A", {1, 1, 3, 3}, {1, 0, 0, 1});
  Layer lb = pixel_layer("B", {0, 0, 4, 4}, {0, 1, 0, 1});
  // B gets a blend mode and an opacity of its own so that tests can change both and see whether a
  // comp brings them back.
  lb.blend = corvanthel_color::blend::BlendMode::Multiply;
  lb.opacity = 0.5f;
  // The ids are taken before the layers are moved into the session. Tests hold ids rather than
  // layer pointers, because their edits replace the document with a changed copy.
  a = la.id;
  b = lb.id;
  return holding(16, 16, {std::move(la), std::move(lb)});
}

// The layer must exist and be a raster layer, as both lookups are dereferenced unchecked. Moving A
// by 10 to the right changes the result from {1, 1, 3, 3} to {11, 1, 13, 3}.
corvanthel_geom::Rect bounds_of(const Session& s, LayerId id) {
  return current(s).layer(id)->content.as_raster()->content_bounds();
}

// Layer `id` moved by (dx, dy) outside any comp command, in a new copy of the document.
void nudge(Session& s, LayerId id, std::int32_t dx, std::int32_t dy) {
  // The copy keeps its layer ids, its comps and the last applied comp, so the ids a test holds
  // still find their layers in the document that current(s) gives afterwards.
  Document doc = current(s);
  smart_cmds::shift_layer(*doc.layer_mut(id), dx, dy);
  s.add_document(std::move(doc), std::nullopt);
}

// Pins the commands' order, labels, menu places and mutating flags, then asks for the reason each
// is disabled in two sessions: one with no document and one whose document has no comps.
TEST(CompsCmds, TheWholeTableInOrder) {
  struct Row {
    std::string_view id, label, menu;
    bool mutating;
    std::string_view without_comps;  // the refusal in a document without comps
  };
  // Stands for having no reason to be disabled: value_or puts this text in place of an empty
  // optional, so enabled and disabled commands go through the same comparison.
  const std::string_view none = "(enabled)", no_comps = "the document has no layer comps";
  const std::vector<Row> rows = {
      {"layerComp.new", "New Layer Comp\u2026", "", true, none},
      {"layerComp.update", "Update Layer Comp", "", true, no_comps},
      {"layerComp.apply", "Apply Layer Comp", "", true, no_comps},
      {"layerComp.previous", "Apply Previous Layer Comp", "", true, no_comps},
      {"layerComp.next", "Apply Next Layer Comp", "", true, no_comps},
      {"layerComp.delete", "Delete Layer Comp", "", true, no_comps},
      {"layerComp.duplicate", "Duplicate Layer Comp", "", true, no_comps},
      {"layerComp.rename", "Rename Layer Comp", "", true, no_comps},
      {"layerComp.setComment", "Layer Comp Comment", "", true, no_comps},
      {"layerComp.setOptions", "Layer Comp Options\u2026", "", true, no_comps},
      {"layerComp.restoreLastDocumentState", "Restore Last Document State", "", true,
       "no comp has been applied over the document state"},
      {"layerComp.updateWarnings", "Layer Comp Warnings", "", true, none},
      {"layerComp.list", "List Layer Comps", "", false, none},
      {"file.export.layerCompsToFiles", "Layer Comps to Files\u2026", "File > Export", true,
       no_comps},
  };
  const auto specs = comps_cmds::specs();
  // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(specs.size(), rows.size());
  const Session empty;
  LayerId a, b;
  const Session plain = comp_session(a, b);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(specs[i].id, row.id);
    // The comparison above checks the module's own list; this lookup checks that the command can
    // also be found by id among the engine's commands. The pointer is asserted before its fields
    // are read.
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->label, row.label) << row.id;
    std::string path;
    // Joins the menu levels with " > ", so the two levels File and Export become "File > Export"
    // and a command in no menu gives an empty path.
    for (std::string_view m : spec->menu) path += (path.empty() ? "" : " > ") + std::string(m);
    EXPECT_EQ(path, row.menu) << row.id;
    EXPECT_EQ(spec->mutating, row.mutating) << row.id;
    EXPECT_FALSE(spec->shortcut) << row.id;
    // With no document open even the commands marked enabled in the table are refused,
    // layerComp.list among them. Both checks pass empty parameters, so the reason comes from the
    // state of the session.
    EXPECT_EQ(empty.disabled_reason_with(row.id, json::Object{}).value_or("(enabled)"),
              "no document open")
        << row.id;
    EXPECT_EQ(plain.disabled_reason_with(row.id, json::Object{}).value_or("(enabled)"),
              row.without_comps)
        << row.id;
  }
}

// Calls the chooser directly on a bare document, with no session, so the refusals seen here are
// its own and not those of a disabled command.
TEST(CompsCmds, ChoosingTheComp) {
  Document doc("Doc", 4, 4, ColorMode::Rgb, SampleType::U8);
  // The ids are out of order so that an id cannot be mistaken for a position, and the name "One"
  // is used twice so that a lookup by name has to pick between ids 3 and 4.
  for (const auto& [id, name] : {std::pair{3u, "One"}, std::pair{9u, "Two"}, std::pair{4u, "One"}}) {
    LayerComp c;
    c.id = id;
    c.name = name;
    doc.layer_comps.push_back(c);
  }
  struct Case {
    std::string_view params;
    std::string expected;
  };
  const std::string pre = "invalid parameters for `layerComp.apply`: ";
  // Names match exactly, case included, and the first of two equal names wins, so "One" gives 3.
  // The numbers sit around the 32-bit limit: 4294967296 is one too large, and the largest 64-bit
  // value must be refused with its digits intact, not cut down to a smaller id. A null is refused
  // rather than treated as left out.
  const std::vector<Case> cases = {
      {"{}", "3"},
      {R"({"comp":9})", "9"},
      {R"({"comp":"One"})", "3"},
      {R"({"comp":"Two"})", "9"},
      {R"({"comp":"one"})", pre + "no layer comp named \"one\""},
      {R"({"comp":5})", pre + "no layer comp with id 5"},
      {R"({"comp":-1})", pre + "`comp` = -1 is not a valid id (0..=4294967295)"},
      {R"({"comp":4294967296})", pre + "`comp` = 4294967296 is not a valid id (0..=4294967295)"},
      {R"({"comp":18446744073709551615})",
       pre + "`comp` = 18446744073709551615 is not a valid id (0..=4294967295)"},
      {R"({"comp":1.5})", pre + "`comp` = 1.5 is not a valid id (0..=4294967295)"},
      {R"({"comp":null})", pre + "\"comp\" must be a comp id or name"},
      {R"({"comp":[3]})", pre + "\"comp\" must be a comp id or name"},
  };
  for (const Case& c : cases) {
    // One text stands for either outcome, the chosen id or the error, so good and bad parameters
    // share the table. The command id passed in appears in the error's prefix.
    auto id = comps_cmds::comp_param(doc, parse(c.params), "layerComp.apply");
    EXPECT_EQ(id ? std::to_string(*id) : error_text(id), c.expected) << c.params;
  }
  // The last applied comp while it exists, else the first; none at all.
  doc.last_applied_comp = 4;
  EXPECT_EQ(*comps_cmds::comp_param(doc, parse("{}"), "x"), 4u);
  // No comp has id 77. A remembered id that has gone stale is passed over in favour of the first
  // comp, not reported as an error.
  doc.last_applied_comp = 77;
  EXPECT_EQ(*comps_cmds::comp_param(doc, parse("{}"), "x"), 3u);
  doc.layer_comps.clear();
  EXPECT_EQ(error_text(comps_cmds::comp_param(doc, parse("{}"), "x")),
            "invalid parameters for `x`: the document has no layer comps");
}

// Covers the two numberings a new comp needs, its id and its default name. They run apart: ids
// follow the largest id in use, while names take the lowest free number.
TEST(CompsCmds, IdsAndNamesOfNewComps) {
  LayerId a, b;
  Session s = comp_session(a, b);
  EXPECT_EQ(json::write_compact(run_undoable(s, "layerComp.new")), R"({"comp":1})");
  EXPECT_EQ(current(s).layer_comps.back().name, "Layer Comp 1");
  // Making a comp marks it as applied. Other tests clear this mark before an apply when they want
  // a Last Document State to be recorded.
  EXPECT_EQ(current(s).last_applied_comp, 1u);
  EXPECT_EQ(label(s), "New Layer Comp");
  // Takes the name "Layer Comp 3" early, for the comp whose id is 2, so that the next default name
  // has to be looked for.
  run(s, "layerComp.new", R"({"name":"Layer Comp 3","comment":"c","position":false})");
  const LayerComp& third = current(s).layer_comps.back();
  EXPECT_EQ(third.id, 2u);
  EXPECT_EQ(third.comment, "c");
  // Aspects not given are switched on; position alone was turned off.
  EXPECT_TRUE(third.apply_visibility && !third.apply_position && third.apply_appearance);
  EXPECT_EQ(third.states.size(), 2u);
  run(s, "layerComp.new");
  // Two comps exist, yet the default is not "Layer Comp 3": that name is taken and number 2 is the
  // lowest one free.
  EXPECT_EQ(current(s).layer_comps.back().name, "Layer Comp 2");
  // The largest id plus one; from 1 after the largest possible id.
  Document doc = current(s);
  // The ids become 1, 7 and 3, so the next is 7 + 1 = 8, whatever the list's length or its last
  // entry.
  doc.layer_comps[1].id = 7;
  s.add_document(doc, std::nullopt);
  // An empty name that is given stays empty; the default name is for a name left out.
  EXPECT_EQ(json::write_compact(run(s, "layerComp.new", R"({"name":""})")), R"({"comp":8})");
  EXPECT_EQ(current(s).layer_comps.back().name, "");
  // The local copy does not hold comp 8, so the ids are now 1, 4294967295 and 3. One more than the
  // largest does not fit in 32 bits, so the search restarts at 1 and gives 2, and the duplicate
  // below then gets 4.
  doc.layer_comps[1].id = 4294967295u;
  s.add_document(doc, std::nullopt);
  // 1 is taken, so the next free one.
  EXPECT_EQ(json::write_compact(run(s, "layerComp.new")), R"({"comp":2})");
  // A copy goes right after its source with the next id.
  EXPECT_EQ(json::write_compact(run_undoable(s, "layerComp.duplicate", R"({"comp":1})")),
            R"({"comp":4})");
  EXPECT_EQ(current(s).layer_comps[1].name, "Layer Comp 1 copy");
  EXPECT_EQ(current(s).layer_comps[1].states, current(s).layer_comps[0].states);
}

// Follows one comp through apply, restore and update. The document is first changed in position,
// visibility, opacity and blend mode, so that each aspect has something to bring back.
TEST(CompsCmds, ApplyingPutsTheRecordedStateBack) {
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new", R"({"name":"Start"})");
  nudge(s, a, 10, 0);
  Document doc = current(s);
  doc.layer_mut(b)->visible = false;
  doc.layer_mut(b)->opacity = 1.0f;
  doc.layer_mut(b)->blend = corvanthel_color::blend::BlendMode::Screen;
  // Making a comp counts as applying it; a run of applies starts once that is forgotten.
  doc.last_applied_comp.reset();
  // A layer added after the comp keeps its state.
  Layer late = pixel_layer("Late", {5, 5, 6, 6}, {0, 0, 1, 1});
  // Hidden on purpose: an apply that simply showed every layer would turn this one on and be
  // caught below.
  late.visible = false;
  const LayerId late_id = late.id;
  doc.layers.push_back(std::move(late));
  s.add_document(doc, std::nullopt);
  // Confirms the starting point. Without it, an apply that did nothing could pass if A had not
  // moved in the first place.
  EXPECT_EQ(bounds_of(s, a), (corvanthel_geom::Rect{11, 1, 13, 3}));
  // The late layer is not counted as missing. The count is of layers the comp recorded that the
  // document no longer has, not the reverse.
  EXPECT_EQ(json::write_compact(run_undoable(s, "layerComp.apply", R"({"comp":"Start"})")),
            R"({"comp":1,"missingLayers":0})");
  EXPECT_EQ(label(s), "Apply Layer Comp");
  EXPECT_EQ(bounds_of(s, a), (corvanthel_geom::Rect{1, 1, 3, 3}));
  const Layer& lb = *current(s).layer(b);
  EXPECT_TRUE(lb.visible);
  EXPECT_EQ(lb.blend, corvanthel_color::blend::BlendMode::Multiply);
  EXPECT_FLOAT_EQ(lb.opacity, 0.5f);
  EXPECT_FALSE(current(s).layer(late_id)->visible);
  // The Last Document State holds the layers from before the apply.
  ASSERT_TRUE(current(s).last_document_state);
  // The Last Document State is kept apart from the list under id 0, while the ids given to new
  // comps start at 1.
  EXPECT_EQ(current(s).last_document_state->name, "Last Document State");
  EXPECT_EQ(current(s).last_document_state->id, 0u);
  run_undoable(s, "layerComp.restoreLastDocumentState");
  EXPECT_EQ(bounds_of(s, a), (corvanthel_geom::Rect{11, 1, 13, 3}));
  EXPECT_FALSE(current(s).layer(b)->visible);
  // Restoring leaves no comp applied but keeps the recorded state, so the restore command still
  // has something to go back to.
  EXPECT_FALSE(current(s).last_applied_comp);
  EXPECT_TRUE(current(s).last_document_state);

  // Update "all" takes the late layer in.
  run_undoable(s, "layerComp.update", R"({"comp":1})");
  // With "what" left out, the update records every layer now present: A, B and the late one.
  EXPECT_EQ(current(s).layer_comps[0].states.size(), 3u);
}

TEST(CompsCmds, AppearanceOffKeepsBlendingWhileRestoringAlwaysBringsItBack) {
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new", R"({"appearance":false})");
  Document doc = current(s);
  doc.layer_mut(b)->opacity = 0.25f;
  doc.last_applied_comp.reset();
  s.add_document(doc, std::nullopt);
  // No comp is named and the applied mark is cleared, so the first comp is used.
  run(s, "layerComp.apply");
  EXPECT_FLOAT_EQ(current(s).layer(b)->opacity, 0.25f);
  // Restore brings back every aspect of the state recorded before the first apply.
  doc = current(s);
  // Moves the opacity away from 0.25, so the check after the restore cannot pass by the value
  // having stayed put.
  doc.layer_mut(b)->opacity = 0.75f;
  s.add_document(doc, std::nullopt);
  run(s, "layerComp.restoreLastDocumentState");
  EXPECT_FLOAT_EQ(current(s).layer(b)->opacity, 0.25f);
}

// Stepping follows the list's order and wraps at both ends. The state is recorded by the first
// apply of a run and kept through the later ones, so a restore goes back to before the whole run.
TEST(CompsCmds, StepsWrapAndTheLastStateIsRecordedOnce) {
  LayerId a, b;
  Session s = comp_session(a, b);
  for (const char* name : {"A", "B", "C"}) run(s, "layerComp.new", fmt::format(R"({{"name":"{}"}})", name));
  Document doc = current(s);
  // Making "C" left it marked as applied. Cleared, the first step has no comp to start from and
  // begins a new run.
  doc.last_applied_comp.reset();
  s.add_document(doc, std::nullopt);
  const auto applied = [&](std::string_view id) {
    return run(s, id).as_object().find("comp")->as_uint();
  };
  EXPECT_EQ(applied("layerComp.next"), 1u);  // nothing applied: the first
  // A copy, not a reference, so it still holds the first recording when the document changes under
  // the later steps.
  const auto recorded = current(s).last_document_state;
  ASSERT_TRUE(recorded);
  EXPECT_EQ(applied("layerComp.next"), 2u);
  EXPECT_EQ(applied("layerComp.next"), 3u);
  EXPECT_EQ(applied("layerComp.next"), 1u);  // wraps
  EXPECT_EQ(applied("layerComp.previous"), 3u);
  EXPECT_EQ(current(s).last_document_state, recorded);
  // Deleting the last applied comp: the next apply records a new state.
  nudge(s, a, 1, 0);
  EXPECT_EQ(json::write_compact(run_undoable(s, "layerComp.delete", R"({"comp":3})")),
            R"({"deleted":3})");
  EXPECT_FALSE(current(s).last_applied_comp);
  EXPECT_EQ(applied("layerComp.previous"), 2u);  // nothing applied: the last
  // The nudge before the delete put A at (2, 1) instead of (1, 1), which is what makes the new
  // recording differ from the old one.
  EXPECT_NE(current(s).last_document_state, recorded);
}

// A comp keeps its record of a deleted layer until the warnings are cleared. Until then an apply
// still works and reports the count.
TEST(CompsCmds, MissingLayersAndWarnings) {
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new");
  run(s, "layer.delete", fmt::format(R"({{"layer":{}}})", a.value));
  EXPECT_EQ(json::write_compact(run(s, "layerComp.apply")), R"({"comp":1,"missingLayers":1})");
  const auto before = s.active_doc()->history.current_label();
  // The warning lists the ids of the missing layers, where the apply above gave their number.
  // Comparing parsed values keeps the check free of how the JSON is laid out.
  EXPECT_EQ(run(s, "layerComp.updateWarnings"),
            parse(fmt::format(R"({{"warnings":[{{"comp":1,"name":"Layer Comp 1","missingLayers":[{}]}}],"count":1}})",
                              a.value)));
  EXPECT_EQ(label(s), before);  // nothing recorded without "clear"
  run_undoable(s, "layerComp.updateWarnings", R"({"clear":true})");
  EXPECT_EQ(label(s), "Clear Layer Comp Warnings");
  EXPECT_EQ(run(s, "layerComp.updateWarnings", R"({"clear":true})"),
            parse(R"({"warnings":[],"count":0})"));
  EXPECT_EQ(label(s), "Clear Layer Comp Warnings");
  // After the clear the comp holds one layer state, B's, and none missing: the record of A was
  // dropped, not just hidden from the warnings.
  const json::Value list = run(s, "layerComp.list");
  // Making the comp counted as applying it, so no Last Document State was recorded.
  EXPECT_EQ(list,
            parse(R"({"comps":[{"id":1,"name":"Layer Comp 1","comment":"","visibility":true,"position":true,"appearance":true,"layers":1,"missingLayers":0}],"lastApplied":1,"hasLastDocumentState":false})"));
}

// Changes both the position and the visibility of A, then updates visibility alone, so a command
// that recorded too much would show in the position.
TEST(CompsCmds, UpdateOneAspectOfEveryComp) {
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new");
  run(s, "layerComp.new");
  nudge(s, a, 3, 0);
  Document doc = current(s);
  doc.layer_mut(a)->visible = false;
  s.add_document(doc, std::nullopt);
  // The "*" stands for every comp, and the answer lists the ids in the comps' order.
  EXPECT_EQ(json::write_compact(run_undoable(s, "layerComp.update",
                                             R"({"comp":"*","what":"visibility"})")),
            R"({"updated":[1,2]})");
  EXPECT_EQ(label(s), "Update Layer Comp Visibility");
  for (const LayerComp& c : current(s).layer_comps) {
    EXPECT_EQ(c.states[0].visible, false);
    // A now stands at (4, 1), but the comps must still hold the (1, 1) they recorded before the
    // nudge.
    EXPECT_EQ(c.states[0].position, (std::pair<std::int32_t, std::int32_t>{1, 1}));
  }
}

// Two kinds of refusal are covered: commands disabled by the state of the document, and parameters
// refused when the command runs.
TEST(CompsCmds, RefusalsLeaveTheDocumentAsItWas) {
  LayerId a, b;
  Session s = comp_session(a, b);
  EXPECT_EQ(s.disabled_reason_with("layerComp.apply", parse("{}")).value_or(""),
            "the document has no layer comps");
  EXPECT_EQ(s.disabled_reason_with("layerComp.restoreLastDocumentState", parse("{}")).value_or(""),
            "no comp has been applied over the document state");
  // The cases below need a comp in the document, or they would meet the refusal for having none
  // before their parameters mattered.
  run(s, "layerComp.new");
  struct Case {
    std::string_view id, params, expected;
  };
  // The two rename rows fix the order of checks: with both an empty name and an unknown comp the
  // name is reported, and the comp is looked up once the name is good. An empty name counts as
  // missing, and so does a comment that is not a string.
  const std::vector<Case> cases = {
      {"layerComp.rename", R"({"comp":99,"name":""})",
       "invalid parameters for `layerComp.rename`: missing \"name\""},
      {"layerComp.rename", R"({"comp":99,"name":"x"})",
       "invalid parameters for `layerComp.rename`: no layer comp with id 99"},
      {"layerComp.setComment", R"({"comment":3})",
       "invalid parameters for `layerComp.setComment`: missing \"comment\""},
      {"layerComp.setOptions", "{}",
       R"(invalid parameters for `layerComp.setOptions`: give "visibility", "position", "appearance", "name" or "comment")"},
      {"layerComp.update", R"({"what":"size"})",
       "invalid parameters for `layerComp.update`: unknown \"what\" `size` "
       "(all|visibility|position|appearance)"},
      {"layerComp.delete", R"({"comp":null})",
       "invalid parameters for `layerComp.delete`: \"comp\" must be a comp id or name"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so a change is pinned to the command that made it.
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, c.id, c.params), c.expected) << c.id;
    EXPECT_EQ(s.active_doc()->doc, before);
  }
  run_undoable(s, "layerComp.rename", R"({"name":"Renamed"})");
  // Unlike a name, a comment may be emptied, so the empty string is accepted here.
  run_undoable(s, "layerComp.setComment", R"({"comment":""})");
  EXPECT_EQ(label(s), "Layer Comp Options");
  run_undoable(s, "layerComp.setOptions", R"({"comment":7})");
  run_undoable(s, "layerComp.setOptions", R"({"position":false,"name":"N"})");
  EXPECT_FALSE(current(s).layer_comps[0].apply_position);
  EXPECT_EQ(current(s).layer_comps[0].name, "N");
}

// Checks that ids and name lookup hold up with ten thousand comps, nearly all named alike, and
// with one very long name.
TEST(CompsCmds, HostileListsAndNames) {
  LayerId a, b;
  Session s = comp_session(a, b);
  Document doc = current(s);
  for (std::uint32_t i = 1; i <= 10000; ++i) {
    LayerComp c;
    c.id = i;
    // The long name starts with the same three dots as the others, so finding comp 10000 by it
    // needs a comparison of whole names.
    c.name = std::string(i == 10000 ? 100000 : 3, '.');
    doc.layer_comps.push_back(std::move(c));
  }
  s.add_document(doc, std::nullopt);
  EXPECT_EQ(json::write_compact(run(s, "layerComp.new")), R"({"comp":10001})");
  EXPECT_EQ(run(s, "layerComp.apply", fmt::format(R"({{"comp":"{}"}})", std::string(100000, '.')))
                .as_object()
                .find("comp")
                ->as_uint(),
            10000u);
  // The name "..." belongs to 9999 comps and is still accepted. The copy gets 10002, because the
  // new comp above took 10001.
  EXPECT_EQ(run(s, "layerComp.duplicate", R"({"comp":"..."})").as_object().find("comp")->as_uint(),
            10002u);
}

}  // namespace
}  // namespace comps_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace comps_cmds_test {
namespace {

using namespace testing;

// Comps made by command survive a bundle save and load, and a PSD export and import.
TEST(CompsCmdsFiles, CompsMadeByCommandSurviveBundlesAndPsd) {
  // Makes two comps that differ in position, visibility, comment and appearance flag, so that a
  // field lost or swapped on the way shows up.
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new", R"({"name":"Shown","comment":"first"})");
  Document doc = current(s);
  smart_cmds::shift_layer(*doc.layer_mut(a), 5, 2);
  doc.layer_mut(b)->visible = false;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "layerComp.new", R"({"name":"Hidden","appearance":false})");
  // Applies the older comp, so the last applied one is not simply the newest and its survival in
  // the bundle means something.
  run(s, "layerComp.apply", R"({"comp":"Shown"})");
  // A reference into the session's document; no command runs on the session after this, so it
  // stays good to the end of the test.
  const Document& made = current(s);
  ASSERT_EQ(made.layer_comps.size(), 2u);

  auto bundle = smart_cmds::encode_source(made);
  ASSERT_TRUE(bundle) << error_text(bundle);
  auto loaded = smart_cmds::decode_source("comps.zorvik", *bundle);
  ASSERT_TRUE(loaded) << error_text(loaded);
  // The bundle must bring the comps back equal in full, while the PSD below is compared field by
  // field and its ids and recorded appearance are not looked at.
  EXPECT_EQ(loaded->layer_comps, made.layer_comps);
  EXPECT_EQ(loaded->last_applied_comp, made.last_applied_comp);

  auto psd = corvanthel_io::export_(made, "comps.psd", {});
  ASSERT_TRUE(psd) << corvanthel_io::to_string(psd.error());
  auto opened = corvanthel_io::import_with("comps.psd", psd->bytes, {});
  ASSERT_TRUE(opened) << corvanthel_io::to_string(opened.error());
  const auto& comps = opened->document.layer_comps;
  // The sizes are asserted here and again for the states, because the loops index both sides with
  // the same numbers.
  ASSERT_EQ(comps.size(), 2u);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const auto& want = made.layer_comps[i];
    EXPECT_EQ(comps[i].name, want.name);
    EXPECT_EQ(comps[i].comment, want.comment);
    EXPECT_EQ(comps[i].apply_visibility, want.apply_visibility);
    EXPECT_EQ(comps[i].apply_position, want.apply_position);
    EXPECT_EQ(comps[i].apply_appearance, want.apply_appearance);
    ASSERT_EQ(comps[i].states.size(), want.states.size());
    for (std::size_t k = 0; k < want.states.size(); ++k) {
      EXPECT_EQ(comps[i].states[k].visible, want.states[k].visible) << i << " " << k;
      EXPECT_EQ(comps[i].states[k].position, want.states[k].position) << i << " " << k;
    }
  }
}

}  // namespace
}  // namespace comps_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace comps_cmds_test {
namespace {

using namespace testing;

// ImageMagick's count of differing pixels between two image files; -1 when it cannot compare.
long differing_pixels(const std::string& a, const std::string& b) {
  // ImageMagick's compare writes the metric to standard error, so that stream is joined to the one
  // the pipe reads. The null: target discards the difference picture.
  const std::string command =
      "compare -metric AE '" + a + "' '" + b + "' null: 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  // The exit status is not used: compare exits with a nonzero status just because the pictures
  // differ, so the printed count decides.
  pclose(pipe);
  try {
    // stol reads the number at the start of the text and throws when there is none, as with a
    // shell's message that the tool was not found. That becomes −1, which fails the caller's check
    // for 0.
    return std::stol(std::string(buffer, n));
  } catch (...) {
    return -1;
  }
}

// Exports three comps in one go and checks each picture against the one made by applying that comp
// and saving a copy. After that it tries the ways of choosing comps and the refusals.
TEST(CompsToFiles, EachFileIsTheDocumentWithItsCompApplied) {
  const TempDir scratch{"comps_to_files"};
  const std::filesystem::path& dir = scratch.path();
  LayerId a, b;
  Session s = comp_session(a, b);
  run(s, "layerComp.new", R"({"name":"Both"})");
  Document doc = current(s);
  // A goes from (1, 1) to (7, 4), and B is hidden, so the second comp's picture differs from the
  // first's.
  smart_cmds::shift_layer(*doc.layer_mut(a), 6, 3);
  doc.layer_mut(b)->visible = false;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "layerComp.new", R"({"name":"Moved/alone"})");
  doc = current(s);
  doc.layer_mut(b)->visible = true;
  doc.layer_mut(b)->opacity = 1.0f;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "layerComp.new", R"({"name":"..."})");
  run(s, "layerComp.apply", R"({"comp":"Moved/alone"})");

  // The document and the number of undo steps are kept, to show that the export applies the comps
  // without touching either.
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  // An empty "dir" gives way to "output", whose trailing slash is accepted, and ".PNG" becomes the
  // ending .png.
  const json::Value result = run(s, "file.export.layerCompsToFiles",
                                 fmt::format(R"({{"dir":"","output":"{}/","format":".PNG"}})",
                                             dir.string()));
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // The number counts from 0 in the list's order. The slash in "Moved/alone" becomes an underscore
  // so that it does not name a folder, and "..." leaves nothing usable, so "layer" stands in.
  const std::vector<std::string> names = {"Doc_0000_Both.png", "Doc_0001_Moved_alone.png",
                                          "Doc_0002_layer.png"};
  const auto& files = result.as_object().find("files")->as_array();
  ASSERT_EQ(files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(files[i].as_string(), (dir / names[i]).string());
    // The oracle: the document after applying that comp, saved as a copy.
    const std::string reference = (dir / fmt::format("reference_{}.png", i)).string();
    // The comps were given the ids 1 to 3, so i + 1 is the id for file i. These applies change the
    // document, which is why they follow the checks that the export did not.
    run(s, "layerComp.apply", fmt::format(R"({{"comp":{}}})", i + 1));
    run(s, "file.saveACopy", fmt::format(R"({{"path":"{}"}})", reference));
    EXPECT_EQ(differing_pixels(reference, std::string(files[i].as_string())), 0) << names[i];
  }

  // The selection of comps, and its refusals.
  struct Case {
    std::string params, expected;
  };
  const std::string pre = "invalid parameters for `file.export.layerCompsToFiles`: ";
  const std::string d = dir.string();
  // Comp 3 keeps its number 0002 even when exported alone. The unknown id 77 is ignored beside a
  // good one but refused by itself, and an empty list is refused rather than taken to mean every
  // comp. "selectedOnly" gives comp 3 because the loop above applied it last. An empty prefix is
  // replaced by "layer".
  const std::vector<Case> cases = {
      {fmt::format(R"({{"dir":"{}","comps":[3]}})", d), "Doc_0002_layer.png"},
      {fmt::format(R"({{"dir":"{}","comps":[3,77],"prefix":"","format":"jpg"}})", d),
       "layer_0002_layer.jpg"},
      {fmt::format(R"({{"dir":"{}","selectedOnly":true}})", d), "Doc_0002_layer.png"},
      {fmt::format(R"({{"dir":"{}","comps":[77]}})", d), pre + "no matching layer comps"},
      {fmt::format(R"({{"dir":"{}","comps":[]}})", d), pre + "no matching layer comps"},
      {fmt::format(R"({{"dir":"{}","comps":[-1]}})", d),
       pre + "`comps` = -1 is not a valid id (0..=4294967295)"},
      {R"({"format":"png"})", pre + "missing \"output\""},
  };
  for (const Case& c : cases) {
    auto r = s.execute("file.export.layerCompsToFiles", parse(c.params));
    const std::string got =
        r ? fmt::format("{}", std::filesystem::path(std::string(
                                  r->as_object().find("files")->as_array().back().as_string()))
                                  .filename()
                                  .string())
          : error_text(r);
    EXPECT_EQ(got, c.expected) << c.params;
  }
  // A file that cannot be written (a folder stands in its place): the first refusal in the
  // comps' order is the answer, and the files before it are written.
  std::filesystem::remove(dir / names[0]);
  // The exported file has to go first, since a folder cannot be made where a regular file stands.
  std::filesystem::remove(dir / names[1]);
  std::filesystem::create_directories(dir / names[1]);
  // No format is given, and the names expected below end in .png, so that is the default.
  const auto refused =
      s.execute("file.export.layerCompsToFiles", parse(fmt::format(R"({{"dir":"{}"}})", d)));
  ASSERT_FALSE(refused);
  EXPECT_NE(error_text(refused).find(names[1]), std::string::npos) << error_text(refused);
  // The first file was removed above, so finding it again shows that this run wrote it before the
  // second one failed.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / names[0]));
}

// The files are written in the comps' order and the first failure ends the run: of four comps
// whose second file cannot be written (a folder stands in its place), only the first file is
// written, and a file already named like the third stays as it was; so too for PSD files, which
// are made straight into their files.
TEST(CompsToFiles, NothingIsWrittenAfterTheFirstFailure) {
  // Runs for both formats in a folder of their own, so files from the PNG pass cannot satisfy or
  // upset the PSD pass.
  for (const std::string ext : {"png", "psd"}) {
    SCOPED_TRACE(ext);
    const TempDir scratch{"comps_to_files_stop"};
    const std::filesystem::path& dir = scratch.path();
    LayerId a, b;
    Session s = comp_session(a, b);
    for (const char* name : {"one", "two", "three", "four"})
      run(s, "layerComp.new", fmt::format(R"({{"name":"{}"}})", name));
    std::filesystem::create_directories(dir / ("Doc_0001_two." + ext));
    const std::string kept = "an older file";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // export starts.
    std::ofstream(dir / ("Doc_0002_three." + ext), std::ios::binary) << kept;

    const auto refused =
        s.execute("file.export.layerCompsToFiles",
                  parse(fmt::format(R"({{"dir":"{}","format":"{}"}})", dir.string(), ext)));
    ASSERT_FALSE(refused);
    EXPECT_NE(error_text(refused).find("Doc_0001_two." + ext), std::string::npos)
        << error_text(refused);
    std::vector<std::string> on_disk;
    // Skips the blocking folder, leaving the files. The directory is read in no set order, hence
    // the sort before comparing.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) on_disk.push_back(entry.path().filename().string());
    std::sort(on_disk.begin(), on_disk.end());
    // The fourth file's absence shows that the run stopped, but the third name was there from the
    // start and proves nothing by itself.
    EXPECT_EQ(on_disk, (std::vector<std::string>{"Doc_0000_one." + ext, "Doc_0002_three." + ext}));
    std::ifstream third(dir / ("Doc_0002_three." + ext), std::ios::binary);
    // Comparing the bytes settles it for the third file: an export that went on would have
    // replaced the older text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(third), {}), kept);
  }
}

}  // namespace
}  // namespace comps_cmds_test
}  // namespace corvanthel_engine
