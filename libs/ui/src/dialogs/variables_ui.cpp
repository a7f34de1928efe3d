/*
 * Edits a document's variables and data sets in a dialog whose whole state lives in a JSON form.
 * to_state turns the document's variables into the "defs" and "dataSets" object that body expects
 * under "__variables". On each pass body copies that state out of the form, lets the row helpers
 * change the copies and writes them back, so nothing reaches the document while the user edits.
 * confirm then hands the result to the engine's commands, definitions first, and applies a data
 * set if one was asked for.
 */
#include "corvanthel_ui/variables_ui.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/variables.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::variables_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace vars = corvanthel_doc::variables;
namespace pd = corvanthel_engine::params;

namespace {

// The dialog's own fields: the variables and data sets edited (an object of "defs" and
// "dataSets"), the page shown, the data set shown and the one to apply on OK.
constexpr pd::Decl kVariablesDecl = pd::json("__variables");
constexpr pd::Decl kPageDecl = pd::text("__page");
constexpr pd::Decl kCurrentDecl = pd::json("__cur");
// Absent until Apply is clicked, which confirm takes to mean that no data set is to be applied.
constexpr pd::Decl kApplyDecl = pd::text("__apply");
// One typed reading of the form. An empty member means the form gave no value, and body then picks
// its own default; `variables` is a plain pointer that this struct doesn't own.
struct VariablesForm {
  const json::Value* variables = nullptr;
  std::optional<std::string> page;
  std::optional<std::uint64_t> current;
  std::optional<std::string> apply;
};
constexpr pd::Field<VariablesForm> kVariablesFields[] = {
    pd::field<&VariablesForm::variables>(kVariablesDecl),
    pd::field<&VariablesForm::page>(kPageDecl), pd::field<&VariablesForm::current>(kCurrentDecl),
    pd::field<&VariablesForm::apply>(kApplyDecl)};

// The first of each pair is the key stored in the state and compared in code, the second the label
// shown. Changing a key would orphan states that already hold it, and kind_of_type tests the same
// strings.
constexpr std::pair<std::string_view, std::string_view> kVarTypes[] = {
    {"visibility", "Visibility"},
    {"textReplacement", "Text Replacement"},
    {"pixelReplacement", "Pixel Replacement"},
};
constexpr std::pair<std::string_view, std::string_view> kVarMethods[] = {
    {"fit", "Fit"}, {"fill", "Fill"}, {"conform", "Conform"}, {"asIs", "As Is"}};

// The data set kind a variable type's values have.
std::string_view kind_of_type(std::string_view type) {
  if (type == "pixelReplacement") return "pixels";
  if (type == "textReplacement") return "text";
  // Any other type counts as visibility, in line with the "visibility" default used wherever a
  // definition lacks a type.
  return "visibility";
}

// A missing key and a value that isn't a string both give the fallback. The result is a copy, so
// callers can edit it and compare it before changing the object.
std::string text_at(const json::Object& o, std::string_view key, std::string_view fallback = {}) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string(fallback);
}

// Packs objects back into a JSON array, the reverse of normalize. The list is taken by value and
// its objects are moved, so callers done with theirs can pass it with std::move.
json::Value var_array(std::vector<json::Object> list) {
  json::Array out;
  out.reserve(list.size());
  for (json::Object& o : list) out.emplace_back(std::move(o));
  return out;
}

struct LayerChoice {
  std::string name;
  std::uint64_t id = 0;
};

// Stores the key, not the translated label, so the page survives a change of language.
void page_tabs(uik::Ui& ui, std::string& page) {
  ui.horizontal([&](uik::Ui& row) {
    for (const auto& [key, label] : {std::pair{"define", "Define"}, {"dataSets", "Data Sets"}})
      if (row.selectable_label(page == key, std::string(i18n::t(label))).clicked()) page = key;
  });
}

// The id is built from the caller's string under the surrounding ui's id. Callers use the row
// index rather than the text, because an id that followed the text would change with each
// keystroke.
void text_field(uik::Ui& ui, std::string& text, float width, std::string_view hint,
                std::string id) {
  uik::TextEdit edit = uik::TextEdit::singleline(text);
  edit.with_desired_width(width).with_id(ui.id().with(std::move(id)));
  if (!hint.empty()) edit.with_hint_text(std::string(i18n::t(hint)));
  (void)ui.add(edit);
}

// One definition's editors; `remove` is set to `i` when its remove button is clicked.
void define_row(uik::Ui& ui, json::Object& def, const std::vector<LayerChoice>& layers,
                std::size_t i, std::optional<std::size_t>& remove) {
  ui.horizontal([&](uik::Ui& row) {
    std::string name = text_at(def, "name");
    // The edit is detected by comparing with the text before it, so an untouched row leaves the
    // definition as it was, with no "name" key added.
    const std::string before = name;
    text_field(row, name, 110.0f, "name", "var-name-" + std::to_string(i));
    if (name != before) def.insert_or_assign("name", name);

    std::vector<std::pair<std::uint64_t, std::string_view>> layer_options;
    for (const LayerChoice& l : layers) layer_options.emplace_back(l.id, l.name);
    const json::Value* at = def.find("layer");
    // Without an unsigned layer id the dropdown starts at the first layer, or at 0 when there are
    // no layers. That starting value is only shown; it enters the definition once the dropdown
    // reports a change.
    std::uint64_t layer = at != nullptr && at->kind() == json::Kind::UInt ? at->as_uint()
                          : layers.empty()                                 ? 0
                                                                           : layers.front().id;
    if (widgets::dropdown(row, "vl" + std::to_string(i), layer, layer_options, 120.0f))
      def.insert_or_assign("layer", layer);

    std::string type = text_at(def, "type", "visibility");
    if (widgets::dropdown(row, "vt" + std::to_string(i), type, kVarTypes, 150.0f))
      def.insert_or_assign("type", type);
    // `type` already holds a choice made just above, so the method list appears in the same pass.
    // Switching to another type hides the method but leaves it stored, so switching back finds it
    // again.
    if (type == "pixelReplacement") {
      std::string method = text_at(def, "method", "fit");
      if (widgets::dropdown(row, "vm" + std::to_string(i), method, kVarMethods, 80.0f))
        def.insert_or_assign("method", method);
    }
    // The row only records its index, since body is still looping over the definitions and erasing
    // here would shift the ones that follow.
    if (row.button("\u2212").on_hover_text(std::string(i18n::t("Remove variable"))).clicked())
      remove = i;
  });
}

// Edits one data set's value for one variable, with the editor picked by the variable's type: a
// checkbox for visibility, a text field for the rest.
void value_row(uik::Ui& ui, std::string_view variable, std::string_view type, json::Object& entry,
               std::size_t i) {
  ui.horizontal([&](uik::Ui& row) {
    const auto galley = row.ctx().layout(std::string(variable),
                                         {12.0f, uik::FontFamily::proportional()},
                                         paint_util::tokens_of(row).text);
    // The name gets a fixed box so that the editors line up whatever its length. Subtracting half
    // the text height centres it: text 14 high in the 18 high box starts 2 below the top.
    const auto [box, r] = row.allocate_exact_size({130.0f, 18.0f}, uik::Sense::hover());
    (void)r;
    row.painter().galley({box.min.x, box.center().y - galley->size().y * 0.5f}, galley,
                         paint_util::tokens_of(row).text);
    const json::Value* v = entry.find("value");
    if (type == "visibility") {
      // Only a stored false clears the box; a missing value or one of another kind, such as "",
      // counts as visible. The order of the tests matters, since as_bool is reached only for a
      // bool.
      bool on = v == nullptr || !v->is_bool() || v->as_bool();
      if (row.checkbox(on, std::string(i18n::t("Visible"))).changed())
        entry.insert_or_assign("value", on);
      return;
    }
    // A value that isn't a string, such as true, is shown as empty text and is replaced only when
    // the user types something.
    std::string text = v != nullptr && v->is_string() ? v->as_string() : std::string();
    const std::string before = text;
    text_field(row, text, 240.0f, type == "pixelReplacement" ? "image file path" : "",
               "var-value-" + std::to_string(i));
    if (text != before) entry.insert_or_assign("value", text);
  });
}

}  // namespace

// Builds the form's state from the document's variables. The keys written here are the ones body
// and its rows look up, so the two must change together.
json::Value to_state(const vars::Variables& variables) {
  json::Array defs;
  for (const vars::VariableDef& d : variables.defs) {
    // Each definition gets all six keys, with neutral replacement settings for types that have
    // none. A pixel replacement then overwrites the last three with its own.
    json::Object o{{"name", d.name},
                   {"layer", d.layer.value},
                   {"type", d.kind.type()},
                   {"method", "fit"},
                   {"align", "center"},
                   {"clip", false}};
    if (const auto* px = std::get_if<vars::VarKind::pixelReplacement>(&d.kind.value)) {
      o.insert_or_assign("method", vars::name(px->method));
      o.insert_or_assign("align", vars::name(px->align));
      o.insert_or_assign("clip", px->clip);
    }
    defs.emplace_back(std::move(o));
  }
  json::Array sets;
  for (const vars::DataSet& s : variables.data_sets) {
    json::Array values;
    for (const vars::DataValue& v : s.values) {
      // The visitor must cover each alternative of the value. Its kind is stored beside it, so the
      // plain JSON value need not reveal which alternative it came from.
      json::Value value = std::visit(
          corvanthel_base::overloaded{
              [](const vars::Value::visibility& x) { return json::Value(x.value); },
              [](const vars::Value::text& x) { return json::Value(x.value); },
              [](const vars::Value::pixels& x) { return json::Value(x.value); }},
          v.value.value);
      values.emplace_back(json::Object{
          {"variable", v.variable}, {"kind", v.value.kind()}, {"value", std::move(value)}});
    }
    sets.emplace_back(json::Object{{"name", s.name}, {"values", std::move(values)}});
  }
  return json::Object{{"defs", std::move(defs)}, {"dataSets", std::move(sets)}};
}

// Reads a list leniently: null or a value that isn't an array gives an empty list, and entries
// that aren't objects are dropped, so [{...}, 3, {...}] gives two. The objects are copies, free to
// be edited without touching the source.
std::vector<json::Object> normalize(const json::Value* value) {
  std::vector<json::Object> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const json::Value& v : value->as_array())
    if (v.is_object()) out.push_back(v.as_object());
  return out;
}

// Shows the zero-based index as a position counted from one: index 0 of three sets, named "A",
// reads "Data Set: A  (1/3)". With no sets it reads "Data Set: (none)  (0/0)".
std::string nav_label(std::size_t current, const std::vector<json::Object>& sets) {
  const std::size_t n = sets.size();
  std::string name = current < n ? text_at(sets[current], "name", "(none)") : "(none)";
  return "Data Set: " + name + "  (" + std::to_string(n > 0 ? current + 1 : 0) + "/" +
         std::to_string(n) + ")";
}

// Both arrows stop at the ends instead of wrapping. The list may grow or shrink here, so callers
// must take references to its elements only afterwards.
void data_set_nav(uik::Ui& ui, std::size_t& current, std::vector<json::Object>& sets) {
  ui.horizontal([&](uik::Ui& row) {
    if (row.button("\u25c0").clicked() && current > 0) --current;
    (void)row.label(nav_label(current, sets));
    if (row.button("\u25b6").clicked() && current + 1 < sets.size()) ++current;
    if (row.button(std::string(i18n::t("New"))).clicked()) {
      // The old size is the index the new set is about to get, so this has to precede the push.
      // With two sets, current becomes 2 and the name "Data Set 3".
      current = sets.size();
      sets.push_back(json::Object{{"name", "Data Set " + std::to_string(sets.size() + 1)},
                                  {"values", json::Array{}}});
    }
    if (!sets.empty() && row.button(std::string(i18n::t("Delete"))).clicked() &&
        current < sets.size()) {
      sets.erase(sets.begin() + std::ptrdiff_t(current));
      // Selects the set before the deleted one: deleting index 2 of three selects 1. Deleting
      // index 0 keeps 0, which is then the next set, or no set at all if the list is now empty.
      current = current > 0 ? current - 1 : 0;
    }
  });
}

// Runs one pass of the dialog. Everything read from the form is copied first and written back at
// the end, so the controls in between work on local lists.
void body(const EditContext& c, uik::Ui& ui, json::Object& form) {
  const Tokens t = paint_util::tokens_of(ui);
  std::vector<LayerChoice> layers;
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state != nullptr)
    for (const auto& entry : state->doc->walk())
      layers.push_back({entry.layer->name, entry.layer->id.value});

  const VariablesForm read = widgets::read_form(form, kVariablesFields);
  const json::Value* stored = read.variables;
  // An empty value takes the place of missing state, so the lookups below need no null check of
  // their own; normalize copes with keys that aren't found.
  const json::Value empty_state;
  const json::Value& st = stored != nullptr ? *stored : empty_state;
  std::vector<json::Object> defs = normalize(st.find("defs"));
  std::vector<json::Object> sets = normalize(st.find("dataSets"));
  // Makes sure each set has a "values" array holding only objects. The data set page below relies
  // on this, as it dereferences that array and its entries without checking.
  for (json::Object& s : sets) s.insert_or_assign("values", var_array(normalize(s.find("values"))));
  std::string page = read.page.value_or("define");

  ui.set_min_width(420.0f);
  page_tabs(ui, page);
  ui.separator();
  const auto weak = [&](std::string_view text) {
    (void)ui.add(uik::Label(std::string(i18n::t(text))).text_color(t.text_muted));
  };
  if (state == nullptr) {
    weak("Open a document to define variables.");
  } else if (page != "dataSets") {
    (void)ui.label(std::string(
        i18n::t("Variables bind a layer's visibility, text or pixels to a named data slot.")));
    ui.add_space(4.0f);
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < defs.size(); ++i) define_row(ui, defs[i], layers, i, remove);
    // At most one definition goes per pass, after the loop, when its index can no longer upset the
    // rows being drawn.
    if (remove && *remove < defs.size()) defs.erase(defs.begin() + std::ptrdiff_t(*remove));
    ui.add_space(4.0f);
    // A new definition needs a layer to point at, so the click does nothing in a document without
    // layers. The name comes from the count: with two definitions the next is "var3".
    if (ui.button(std::string(i18n::t("+ Add variable"))).clicked() && !layers.empty())
      defs.push_back(json::Object{{"name", "var" + std::to_string(defs.size() + 1)},
                                  {"layer", layers.front().id},
                                  {"type", "visibility"},
                                  {"method", "fit"},
                                  {"align", "center"},
                                  {"clip", false}});
  } else if (defs.empty()) {
    weak("Define at least one variable first.");
  } else {
    // A stored index that no longer fits falls back to the first set: 4 with three sets gives 0.
    // With no sets it is also 0, and the size test below then skips the editor.
    std::size_t cur = read.current && *read.current < sets.size() ? std::size_t(*read.current) : 0;
    data_set_nav(ui, cur, sets);
    ui.separator();
    if (cur < sets.size()) {
      // Taken after data_set_nav, which may add or erase sets; nothing resizes the list while this
      // reference is in use.
      json::Object& set = sets[cur];
      ui.horizontal([&](uik::Ui& row) {
        (void)row.label(std::string(i18n::t("Name:")));
        std::string name = text_at(set, "name");
        const std::string before = name;
        text_field(row, name, 200.0f, "", "var-set-name");
        if (name != before) set.insert_or_assign("name", name);
      });
      ui.add_space(4.0f);
      json::Array& values = set.find("values")->as_array();
      for (std::size_t i = 0; i < defs.size(); ++i) {
        const std::string name = text_at(defs[i], "name");
        const std::string type = text_at(defs[i], "type", "visibility");
        // Values are tied to definitions by name, not by position, so reordering definitions keeps
        // them. A renamed variable matches no old entry and gets a new one.
        auto it = std::ranges::find_if(values, [&](const json::Value& v) {
          const json::Value* var = v.find("variable");
          return var != nullptr && var->is_string() && var->as_string() == name;
        });
        // An entry is created when its row is first shown, so only the set on display is filled
        // in. Visibility starts as true, text and pixels as an empty string.
        if (it == values.end()) {
          const std::string_view kind = kind_of_type(type);
          values.emplace_back(json::Object{
              {"variable", name},
              {"kind", kind},
              {"value", kind == "visibility" ? json::Value(true) : json::Value("")}});
          // Adding an element may reallocate the array and invalidate the iterator, so it is taken
          // again from the end, where the new entry sits.
          it = values.end() - 1;
        }
        value_row(ui, name, type, it->as_object(), i);
      }
      ui.add_space(6.0f);
      // Apply only notes the set's name in the form; the data set is applied by confirm.
      if (ui.button(std::string(i18n::t("Apply"))).clicked())
        form.insert_or_assign("__apply", text_at(set, "name"));
    }
    // Written only when the data set page had definitions to show, so visiting the other page
    // keeps the chosen set.
    form.insert_or_assign("__cur", std::uint64_t(cur));
  }
  // Runs on each path, even without an open document, so the form ends up holding the cleaned
  // lists. Both are moved from here and must not be read afterwards.
  form.insert_or_assign("__variables", json::Object{{"defs", var_array(std::move(defs))},
                                                    {"dataSets", var_array(std::move(sets))}});
  form.insert_or_assign("__page", page);
}

// Sends the edited state to the document through commands. The first failure is returned at once
// and the later commands don't run; what earlier ones did isn't undone here.
corvanthel_base::Expected<json::Value, UiError> confirm(const EditContext& c,
                                                        const json::Object& form) {
  const widgets::FormRead read(form, kVariablesFields);
  const json::Value* st = read->variables;
  // Missing state becomes empty lists, so both commands still run and receive empty arrays.
  json::Value defs = json::Array{}, sets = json::Array{};
  if (st != nullptr && st->is_object()) {
    if (const json::Value* d = st->find("defs")) defs = *d;
    if (const json::Value* s = st->find("dataSets")) sets = *s;
  }
  if (auto r = c.door.run("image.variables.define", json::Object{{"defs", defs}}); !r) return r;
  if (auto r = c.door.run("image.variables.dataSets", json::Object{{"dataSets", sets}}); !r)
    return r;
  // Comes last, because the set is looked up by name and may exist only since the previous
  // command. Its result becomes confirm's own; without a request the answer is {"defined": true}.
  if (read->apply) return c.door.run("image.applyDataSet", json::Object{{"name", *read->apply}});
  return json::Value(json::Object{{"defined", true}});
}

}  // namespace corvanthel_ui::variables_ui
