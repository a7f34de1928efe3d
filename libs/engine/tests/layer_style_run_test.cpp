// The Layer Style effect commands, Edit Layer Style, Clear Layer Style and the user defaults,
// through the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "layer/layer_style.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace layer_style_run_test {

using namespace testing;
namespace fx = corvanthel_doc::effects;
using fx::Effect;

// Builds expected effects with the layer style parameter reader, so a test can compare a whole
// effect at once instead of field by field. The result is dereferenced straight away, so `kind`
// must be one the reader accepts and `params` must suit it.
Effect effect(std::string_view kind, std::string_view params = "{}") {
  return *layer_style::effect_from_params(kind, parse(params));
}

// A session with one 16 × 16 document of "A" and "B" (active) with `on_b`, after `extra` layers
// between them.
Session styled_session(std::vector<Effect> on_b = {}, bool b_enabled = true,
                       std::vector<Layer> extra = {}) {
  // Position matters to the tests: "A" is at index 0, the extra layers follow and "B" comes last.
  // Without extras "B" is therefore `layers[1]`, and with one extra it is `layers[2]`.
  std::vector<Layer> layers;
  layers.push_back(pixel_layer("A", {2, 2, 8, 8}, {1, 0, 0, 1}));
  for (Layer& l : extra) layers.push_back(std::move(l));
  Layer b = pixel_layer("B", {4, 4, 12, 12}, {0, 1, 0, 1});
  b.effects.items = std::move(on_b);
  b.effects.enabled = b_enabled;
  layers.push_back(std::move(b));
  return holding(16, 16, std::move(layers));
}

// Counts the undo steps behind the current state. It needs an open document, because the active
// document is dereferenced.
std::size_t steps(const Session& s) { return s.active_doc()->history.past().size(); }

// Looks through the top-level layers and does not descend into groups, so a layer inside a group
// has to be reached by id. The reference points into the session's current document, so look the
// layer up again after a command has run.
const Layer& layer_named(const Session& s, std::string_view name) {
  for (const Layer& l : current(s).layers)
    if (l.name == name) return l;
  // A missing name marks the test as failed but does not stop it. The first layer is returned so
  // that the caller still has a valid reference, which requires at least one layer.
  ADD_FAILURE() << "no layer " << name;
  return current(s).layers[0];
}

// Joins the effect kinds with single spaces in list order, so one string comparison checks order,
// count and duplicates together. No effects give an empty string.
std::string kinds(const Layer& l) {
  std::string out;
  for (const Effect& e : l.effects.items) out += (out.empty() ? "" : " ") + std::string(layer_style::kind_of(e));
  return out;
}

// The style starts switched off, with two equal drop shadows around a satin. That arrangement
// shows whether a command touches the first match or both, and whether applying an effect switches
// the style back on.
TEST(LayerStyleRun, SetBuildsAfreshReplacesTheFirstOrStacks) {
  Effect old = effect("dropShadow", R"({"size":20,"angle":45})");
  Session s = styled_session({old, effect("satin"), old}, false);
  const LayerId b = current(s).layers[1].id;
  const json::Value r = run_undoable(s, "layer.layerStyle.dropShadow", R"({"opacity":50})");
  EXPECT_EQ(json::write_compact(r), R"({"layer":)" + std::to_string(b.value) + "}");
  EXPECT_EQ(label(s), "Layer Style: Drop Shadow");
  const Layer& l = layer_named(s, "B");
  EXPECT_TRUE(l.effects.enabled);
  ASSERT_EQ(kinds(l), "dropShadow satin dropShadow");
  // Equality with an effect built from the opacity alone proves that nothing is inherited from the
  // replaced one: its size 20 and angle 45 must be gone.
  EXPECT_EQ(l.effects.items[0], effect("dropShadow", R"({"opacity":50})"));
  // The second drop shadow equals the old one, so the replacement stopped at the first match.
  EXPECT_EQ(l.effects.items[2], old);

  // With "add" the new effect goes to the end of the list. The bevel has no predecessor of its
  // kind, while the satin that follows does and must still be stacked, not replaced.
  run(s, "layer.layerStyle.bevelEmboss", R"({"add":true,"size":9})");
  EXPECT_EQ(label(s), "Layer Style: Bevel & Emboss");
  run(s, "layer.layerStyle.satin", R"({"add":true})");
  EXPECT_EQ(kinds(layer_named(s, "B")), "dropShadow satin dropShadow bevelEmboss satin");
  // "add" must be JSON true; another value replaces.
  run(s, "layer.layerStyle.satin", R"({"add":1,"angle":7})");
  EXPECT_EQ(kinds(layer_named(s, "B")), "dropShadow satin dropShadow bevelEmboss satin");
  // Index 1 is the first satin. It took the angle 7, and the list above still has five entries, so
  // the satin at the end was not the one replaced.
  EXPECT_EQ(layer_named(s, "B").effects.items[1], effect("satin", R"({"angle":7})"));

  // "layer" names another layer.
  const LayerId a = current(s).layers[0].id;
  run(s, "layer.layerStyle.colorOverlay",
      R"({"color":"#00ff00","layer":)" + std::to_string(a.value) + "}");
  EXPECT_EQ(kinds(layer_named(s, "A")), "colorOverlay");
}

// Each command here must fail with its own message and leave the document, the history and the
// stored defaults as they were.
TEST(LayerStyleRun, Refusals) {
  Session empty;
  EXPECT_EQ(run_error(empty, "layer.layerStyle.stroke", "{}"),
            "command `layer.layerStyle.stroke` is not available right now: no document open");
  Session s = styled_session();
  // Keeps hold of the starting document so that it can be compared by value once all the refused
  // commands have run.
  const auto before = s.active_doc()->doc;
  const std::size_t before_steps = steps(s);
  const struct {
    const char* id;
    const char* params;
    // The start of the expected error, not all of it. Entries that end in a space or a colon leave
    // room for a variable tail, such as the layer id or the reader's own explanation.
    const char* message;
  } cases[] = {
      {"layer.layerStyle.stroke", R"({"layer":999})", "no such layer "},
      {"layer.layerStyle.clear", R"({"layer":999})", "no such layer "},
      {"layer.layerStyle.patternOverlay", R"({"pattern":"Nowhere"})",
       R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "Nowhere" (see pattern.list))"},
      {"layer.layerStyle.replace", R"({"effects":{}})",
       "invalid parameters for `layer.layerStyle.replace`: need `effects`: [{kind, params, fx?}]"},
      {"layer.layerStyle.replace", R"({"effects":[{"kind":"dropShadow"},7]})",
       "invalid parameters for `layer.layerStyle.replace`: each effect needs a `kind` string"},
      {"layer.layerStyle.replace", R"({"effects":[{"kind":"satin","params":[1]}]})",
       "invalid parameters for `layer.layerStyle.replace`: `params` must be an object"},
      {"layer.layerStyle.replace",
       R"({"effects":[{"kind":"satin"},{"kind":"stroke"},{"kind":"glow"}]})",
       "invalid parameters for `layer.layerStyle.replace`: unknown effect glow"},
      {"layer.layerStyle.replace", R"({"effects":[{"kind":"satin","fx":{"Satin":5}}]})",
       "invalid parameters for `layer.layerStyle.replace`: bad effect snapshot: "},
      {"layer.layerStyle.makeDefault", R"({"kind":"satin","params":[1]})",
       "invalid parameters for `layer.layerStyle.makeDefault`: `params` must be an object"},
      {"layer.layerStyle.makeDefault", R"({"kind":"glow","params":{}})",
       "invalid parameters for `layer.layerStyle.makeDefault`: unknown effect glow"},
      {"layer.layerStyle.defaultFor", R"({"kind":3})",
       "invalid parameters for `layer.layerStyle.defaultFor`: need `kind`"},
      {"layer.layerStyle.defaultFor", "{}",
       "invalid parameters for `layer.layerStyle.defaultFor`: need `kind`"},
  };
  for (const auto& c : cases) {
    const std::string got = run_error(s, c.id, c.params);
    // Cuts the actual error to the length of the expected text, so whatever follows that prefix is
    // not compared.
    EXPECT_EQ(got.substr(0, std::string_view(c.message).size()), c.message) << c.id << " " << c.params;
  }
  // A snapshot of another kind names the snapshot's kind first.
  json::Object entry;
  entry.insert_or_assign("kind", "dropShadow");
  // The snapshot is written by the records code from a real inner shadow, so it is well formed and
  // the disagreement with `kind` is the sole reason for refusal.
  entry.insert_or_assign("fx", records::to_json(effect("innerShadow")));
  json::Object p;
  p.insert_or_assign("effects", json::Array{json::Value(entry)});
  EXPECT_EQ(error_text(s.execute("layer.layerStyle.replace", json::Value(p))),
            "invalid parameters for `layer.layerStyle.replace`: effect snapshot is a innerShadow, "
            "not `dropShadow`");
  // One refused list began with a valid satin and a valid stroke before the unknown kind. An
  // unchanged document shows that a list is taken whole or not at all.
  EXPECT_TRUE(*s.active_doc()->doc == *before);
  EXPECT_EQ(steps(s), before_steps);
  EXPECT_TRUE(s.preset_state->layer_defaults.empty());
}

TEST(LayerStyleRun, ReplaceSetsTheWholeListInEntryOrder) {
  Session s = styled_session({effect("stroke", R"({"size":7})")});
  // The stroke of size 7 is not in the new list and must disappear. Missing `params` and `params`
  // of null both stand for the defaults, and the same kind may occur twice.
  const json::Value r = run_undoable(
      s, "layer.layerStyle.replace",
      R"({"effects":[{"kind":"satin","params":{"angle":3}},{"kind":"dropShadow"},{"kind":"satin","params":null}]})");
  EXPECT_EQ(json::write_compact(r),
            R"({"effects":3,"layer":)" + std::to_string(current(s).layers[1].id.value) + "}");
  EXPECT_EQ(label(s), "Edit Layer Style");
  EXPECT_EQ(layer_named(s, "B").effects.items,
            (std::vector<Effect>{effect("satin", R"({"angle":3})"), effect("dropShadow"), effect("satin")}));

  // Snapshots carried with no params give back the same effects (the manifest JSON equal);
  // params edit only the keys they name.
  std::vector<Effect> list = {effect("bevelEmboss", R"({"contour":true,"texture":"T"})"),
                              effect("gradientOverlay", R"({"style":"radial","scale":40})"),
                              effect("outerGlow", R"({"technique":"precise"})")};
  // This session already holds the same effects that are sent back as snapshots, so the comparison
  // after the command checks that writing and reading a snapshot loses nothing.
  Session t = styled_session(list);
  json::Array entries;
  for (const Effect& e : list) {
    json::Object o;
    o.insert_or_assign("kind", layer_style::kind_of(e));
    o.insert_or_assign("fx", records::to_json(e));
    entries.emplace_back(o);
  }
  json::Object p;
  p.insert_or_assign("effects", entries);
  // A fatal check, because the code below reads the effect at index 2 and expects a particular
  // type there.
  ASSERT_TRUE(t.execute("layer.layerStyle.replace", json::Value(p)));
  EXPECT_EQ(json::write_compact(records::to_json(layer_named(t, "B").effects.items)),
            json::write_compact(records::to_json(list)));
  // The third entry now carries both a snapshot and parameters. The snapshot is the base and the
  // parameters go on top: size becomes 30, while the precise technique from the snapshot stays.
  entries[2].as_object().insert_or_assign("params", parse(R"({"size":30})"));
  p.insert_or_assign("effects", entries);
  ASSERT_TRUE(t.execute("layer.layerStyle.replace", json::Value(p)));
  const auto& glow = std::get<Effect::OuterGlow>(layer_named(t, "B").effects.items[2].kind);
  EXPECT_FLOAT_EQ(glow.size, 30.0f);
  EXPECT_EQ(glow.technique, fx::GlowTechnique::Precise);

  // An empty list clears.
  EXPECT_EQ(json::write_compact(run(t, "layer.layerStyle.replace", R"({"effects":[]})")).substr(0, 13),
            R"({"effects":0,)");
  // The step takes the label of the clear command, although it was the replace command that ran
  // with an empty list.
  EXPECT_EQ(label(t), "Clear Layer Style");
  EXPECT_TRUE(layer_named(t, "B").effects.items.empty());
}

TEST(LayerStyleRun, ReplaceTakesAtMost256Effects) {
  Session s = styled_session();
  // Makes the parameters for a list of `n` identical colour overlays, so both sides of the limit
  // are tested with entries that differ in number alone.
  const auto with = [](std::size_t n) {
    json::Array entries(n, parse(R"({"kind":"colorOverlay"})"));
    json::Object p;
    p.insert_or_assign("effects", std::move(entries));
    return json::Value(p);
  };
  // One entry too many refuses the whole command. The list is not cut down to 256, which the empty
  // effect list on the next line confirms.
  EXPECT_EQ(error_text(s.execute("layer.layerStyle.replace", with(257))),
            "invalid parameters for `layer.layerStyle.replace`: at most 256 effects");
  EXPECT_TRUE(layer_named(s, "B").effects.items.empty());
  ASSERT_TRUE(s.execute("layer.layerStyle.replace", with(256)));
  EXPECT_EQ(layer_named(s, "B").effects.items.size(), 256u);
}

TEST(LayerStyleRun, PatternOverlayBindsAndAddsItsPattern) {
  Session s = styled_session();
  run(s, "layer.layerStyle.patternOverlay", "{}");
  // This reference points into the current document. It is last used to build the parameters of
  // the next command, before that command can replace the document.
  const auto& o = std::get<Effect::PatternOverlay>(layer_named(s, "B").effects.items.at(0).kind);
  ASSERT_FALSE(o.id.empty());
  ASSERT_EQ(current(s).patterns.size(), 1u);
  // The overlay refers to its pattern by id, so the document has to carry a pattern with that same
  // id for the overlay to find it.
  EXPECT_EQ(current(s).patterns[0].id, o.id);
  EXPECT_EQ(current(s).patterns[0].name, o.name);
  // Found again by name, the document keeps one copy.
  run(s, "layer.layerStyle.patternOverlay", R"({"add":true,"pattern":")" + o.name + R"("})");
  EXPECT_EQ(current(s).patterns.size(), 1u);
  EXPECT_EQ(layer_named(s, "B").effects.items.size(), 2u);
}

TEST(LayerStyleRun, ClearTargetsAndCoalesces) {
  Layer c = pixel_layer("C", {1, 1, 3, 3}, {0, 0, 1, 1});
  c.effects.items = {effect("stroke")};
  corvanthel_doc::LayerList kids;
  kids.push_back(std::move(c));
  std::vector<Layer> extra;
  // The group sits between "A" and "B", which gives the order A, G, B. Layer "C" exists solely as
  // a child of the group, so clearing it shows that an id is also resolved inside groups.
  extra.emplace_back("G", corvanthel_doc::LayerContent::group(std::move(kids)));
  Session s = styled_session({effect("satin")}, true, std::move(extra));
  const LayerId a = current(s).layers[0].id;
  const LayerId in_group = (*current(s).layers[1].children())[0].id;
  ASSERT_EQ(current(s).layer(in_group)->effects.items.size(), 1u);
  {
    // "A" gets effects and a reference point.
    Document d = current(s);
    // Changes a copy of the document directly, without a command, and then installs it with "B" as
    // the active layer. Moving the copy leaves the session's document intact, so `layers[2]` can
    // still be read in the same call.
    d.layer_mut(a)->effects.items = {effect("innerGlow")};
    d.layer_mut(a)->effects.reference = std::pair{1.0, 2.0};
    s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), current(s).layers[2].id);
  }

  // 1.5 and "3" are no layer ids: the active layer.
  for (const char* p : {R"({"layer":1.5})", R"({"layer":"3"})"}) {
    // A fresh session for each value, so that an earlier clear cannot make a later one appear to
    // work.
    Session t = styled_session({effect("satin")});
    run_undoable(t, "layer.layerStyle.clear", p);
    EXPECT_TRUE(layer_named(t, "B").effects.items.empty()) << p;
  }
  // The appended ".0" sends the id as a decimal number. A whole value such as 5.0 is still
  // accepted as a layer id, unlike 1.5 above.
  run_undoable(s, "layer.layerStyle.clear", R"({"layer":)" + std::to_string(a.value) + ".0}");
  EXPECT_EQ(label(s), "Clear Layer Style");
  // Compares with default effects as a whole, so the reference point set earlier must be gone too,
  // not just the list.
  EXPECT_EQ(layer_named(s, "A").effects, fx::Effects{});
  EXPECT_EQ(kinds(layer_named(s, "B")), "satin");
  run(s, "layer.layerStyle.clear", R"({"layer":)" + std::to_string(in_group.value) + "}");
  EXPECT_TRUE(current(s).layer(in_group)->effects.items.empty());

  // No effects: still a step; the same "coalesce" key twice: one step.
  const std::size_t before = steps(s);
  // "B" still has its satin here, so the first call removes it and the second finds an empty list.
  // Because they share a key, n steps become n + 1, not n + 2.
  run(s, "layer.layerStyle.clear", R"({"coalesce":"k"})");
  run(s, "layer.layerStyle.clear", R"({"coalesce":"k"})");
  EXPECT_EQ(steps(s), before + 1);
  EXPECT_TRUE(layer_named(s, "B").effects.items.empty());
}

TEST(LayerStyleRun, UserDefaults) {
  // No document is added, which shows that the user defaults can be read and stored without one.
  Session s;
  const json::Value factory = run(s, "layer.layerStyle.defaultFor", R"({"kind":"satin"})");
  EXPECT_EQ(json::write_compact(factory),
            R"({"params":{"angle":19,"blend":"Multiply","color":"#000000","distance":11,"invert":true,"opacity":50,"size":14},"user":false})");
  // Taken before the change, because storing a default must raise this counter.
  const std::uint64_t revision = s.preset_state->revision;
  EXPECT_EQ(json::write_compact(run(s, "layer.layerStyle.makeDefault",
                                    R"({"kind":"satin","params":{"opacity":20,"nonsense":[1]}})")),
            R"({"kind":"satin"})");
  EXPECT_GT(s.preset_state->revision, revision);
  // The stored object replaces the factory set instead of being merged into it: angle 19 and size
  // 14 no longer appear. A key that satin does not know is kept as it was given.
  EXPECT_EQ(json::write_compact(run(s, "layer.layerStyle.defaultFor", R"({"kind":"satin"})")),
            R"({"params":{"nonsense":[1],"opacity":20},"user":true})");
  // Saved with the presets.
  const json::Value saved = s.preset_state->to_json(json::Array{});
  // A fatal check, since the next line dereferences the entry that was found.
  ASSERT_NE(saved.find("layer_defaults"), nullptr);
  EXPECT_EQ(json::write_compact(*saved.find("layer_defaults")),
            R"({"satin":{"nonsense":[1],"opacity":20}})");
  // Another kind still answers its factory set.
  EXPECT_EQ(json::write_compact(run(s, "layer.layerStyle.defaultFor", R"({"kind":"stroke"})")),
            R"({"params":{"blend":"Normal","color":"#000000","opacity":100,"position":"outside","size":3},"user":false})");
}

}  // namespace layer_style_run_test
}  // namespace corvanthel_engine
