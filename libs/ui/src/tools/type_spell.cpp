// The Check Spelling dialog: the engine's list of misspelt words of the type layers, walked one
// at a time, with change, change all, ignore, ignore all and add to the user dictionary.
#include "corvanthel_ui/type_spell.hpp"

#include <algorithm>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::type_panels_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

constexpr std::string_view kSpell = "edit.checkSpelling";

// Lays the text out first, reserves exactly its size and then paints it there, so a label never
// wraps and takes no clicks.
void spell_label(uik::Ui& ui, std::string_view text, float size, uik::Color32 color,
                 bool strong = false) {
  const uik::FontId font{size, strong ? uik::FontFamily::named("semibold")
                                      : uik::FontFamily::proportional()};
  const auto galley = ui.painter().layout_no_wrap(std::string(text), font, color);
  const auto [rect, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(rect.min, galley, color);
}

// Gives a JSON null for a null pointer, a value that is no object or a missing key, so callers
// only test the type they want. The reference points into v or at the static null, so it must not
// outlive a change to v.
const json::Value& spell_member(const json::Value* v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* m = v != nullptr && v->is_object() ? v->find(key) : nullptr;
  return m != nullptr ? *m : kNull;
}

// Can be handed any result: success returns at once and leaves an earlier status message standing.
void spell_failed(const EditContext& c, const CommandResult& r) {
  if (r) return;
  c.ui.ui_state.status = r.error().message;
  c.ui.ui_state.status_error = true;
}

}  // namespace

const json::Value* SpellDialog::current() const {
  // An index equal to the list's size is the finished state, not an error: with three words, index
  // 3 gives null and the dialog reports completion.
  return index < misspellings.size() ? &misspellings[index] : nullptr;
}

std::string SpellDialog::word() const {
  const json::Value& w = spell_member(current(), "word");
  return w.is_string() ? w.as_string() : std::string();
}

std::optional<std::string> SpellDialog::first_suggestion() const {
  const json::Value& s = spell_member(current(), "suggestions");
  // The empty test must come before front(), which is undefined on an empty array.
  if (!s.is_array() || s.as_array().empty() || !s.as_array().front().is_string())
    return std::nullopt;
  return s.as_array().front().as_string();
}

// Lists straight through the engine first, so a failure goes back to the caller as text and no
// dialog opens. The list that is shown comes from refresh_spelling, which asks again through the
// command door with ignored words and suggestions.
corvanthel_base::Expected<json::Value, std::string> open_spelling(const EditContext& c,
                                                                  bool all_layers) {
  auto dispatched = c.docs.engine.dispatch(
      kSpell, json::Object{{"action", "list"}, {"allLayers", all_layers}}, false);
  if (!dispatched) return std::unexpected(corvanthel_engine::to_string(dispatched.error()));
  // The engine may answer with a job instead of a result; it has to finish before the dialog is
  // opened and filled.
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
    if (auto waited = c.docs.engine.wait_job(job->id); !waited)
      return std::unexpected(corvanthel_engine::to_string(waited.error()));
  }
  SpellDialog fresh;
  fresh.all_layers = all_layers;
  // Replaces any dialog already open, so the index and the ignored words start afresh.
  c.ui.ui_state.type_panels.spell = std::move(fresh);
  refresh_spelling(c);
  // Copied, not moved, because the dialog goes on showing its own list.
  json::Array copy = c.ui.ui_state.type_panels.spell->misspellings;
  return json::Value(json::Object{{"dialog", "checkSpelling"}, {"misspellings", std::move(copy)}});
}

// Keeps the index: once the word at index 2 drops out of the list, the same index stands on the
// word that followed it.
void refresh_spelling(const EditContext& c) {
  // A reference to the optional itself, not to the dialog in it, so the second test below can see
  // that it was emptied during the command.
  auto& spell = c.ui.ui_state.type_panels.spell;
  if (!spell) return;
  json::Array ignore;
  // The ignored words live only in the dialog, so they are sent along with each listing.
  for (const std::string& w : spell->ignored) ignore.emplace_back(w);
  CommandResult listed = c.door.run(kSpell, json::Object{{"action", "list"},
                                                         {"allLayers", spell->all_layers},
                                                         {"ignore", std::move(ignore)},
                                                         {"suggestions", 8}});
  // Stays empty when the listing fails, which clears the dialog's words while the status line
  // carries the message.
  json::Array list;
  if (!listed) {
    spell_failed(c, listed);
  } else if (const json::Value& m = spell_member(&*listed, "misspellings"); m.is_array()) {
    list = m.as_array();
  }
  // The command door may have closed the dialog (a prompt); keep to the one still open.
  if (!spell) return;
  spell->misspellings = std::move(list);
  // Overwrites whatever was typed into the field; without a current word or a suggestion it
  // becomes empty.
  spell->change_to = spell->first_suggestion().value_or(std::string());
}

// Draws one frame and runs no command. Apart from change_to and all_layers, which the widgets edit
// in place, it reports the user's choice as one of the names spell_action understands, or nothing.
std::optional<std::string> spell_body(uik::Ui& ui, SpellDialog& dialog) {
  const Tokens t = paint_util::tokens_of(ui);
  std::optional<std::string> action;
  const bool has_current = dialog.current() != nullptr;
  ui.set_width(380.0f);
  spell_label(ui, i18n::t("Check Spelling"), 13.0f, t.text, true);
  ui.add_space(6.0f);
  ui.horizontal([&](uik::Ui& columns) {
    columns.vertical([&](uik::Ui& left) {
      left.set_width(250.0f);
      spell_label(left, i18n::t("Not in Dictionary:"), 11.5f, t.text_muted);
      // A local copy made anew each frame, so the disabled field has no way to alter the listed
      // word.
      std::string word = dialog.word();
      left.add_enabled_ui(false, [&](uik::Ui& f) {
        (void)f.add(uik::TextEdit::singleline(word)
                        .with_desired_width(240.0f)
                        .with_id(uik::Id::from("spell-word")));
      });
      left.add_space(4.0f);
      spell_label(left, i18n::t("Change To:"), 11.5f, t.text_muted);
      left.add_enabled_ui(has_current, [&](uik::Ui& f) {
        (void)f.add(uik::TextEdit::singleline(dialog.change_to)
                        .with_desired_width(240.0f)
                        .with_id(uik::Id::from("spell-change-to")));
      });
      left.add_space(4.0f);
      spell_label(left, i18n::t("Suggestions:"), 11.5f, t.text_muted);
      uik::Frame frame;
      frame.fill = t.field_bg;
      frame.inner_margin = uik::Margin::same(4.0f);
      frame.rounding = uik::Rounding::same(3.0f);
      (void)frame.show(left, [&](uik::Ui& inner) {
        inner.set_min_size({240.0f, 110.0f});
        (void)uik::ScrollArea::vertical_(uik::Id::from("spell-suggestions"))
            .with_max_height(110.0f)
            .show(inner, [&](uik::Ui& list) {
              list.set_min_size({240.0f, 110.0f});
              const json::Value& s = spell_member(dialog.current(), "suggestions");
              if (!s.is_array()) return;
              for (std::size_t i = 0; i < s.as_array().size(); ++i) {
                const json::Value& v = s.as_array()[i];
                const std::string text = v.is_string() ? v.as_string() : std::string();
                // The index, not the text, identifies a row, so two equal suggestions stay
                // distinct.
                list.push_id(std::uint64_t{i}, [&](uik::Ui& row) {
                  // Highlighting compares text, so a suggestion typed by hand into the field
                  // lights up as well.
                  const uik::Response r = row.selectable_label(text == dialog.change_to, text);
                  // Tested before the plain click, so a double click both picks the word and asks
                  // for the change.
                  if (r.double_clicked()) {
                    dialog.change_to = text;
                    action = "change";
                  } else if (r.clicked()) {
                    dialog.change_to = text;
                  }
                });
              }
            });
      });
      left.add_space(4.0f);
      // The checkbox has already written all_layers when it reports a change, so the action only
      // needs to list again.
      if (widgets::checkbox(left, dialog.all_layers, "Check All Layers").changed())
        action = "relist";
      if (!has_current) spell_label(left, i18n::t("Spell check complete."), 11.5f, t.text);
    });
    columns.vertical([&](uik::Ui& right) {
      right.spacing_mut().item_spacing.y = 4.0f;
      if (widgets::button_impl(right, "Done", t.primary_bg, t.primary_text, true, 100.0f)
              .clicked())
        action = "done";
      right.add_space(6.0f);
      constexpr std::pair<std::string_view, std::string_view> kButtons[] = {
          {"Ignore", "ignore"},  {"Ignore All", "ignoreAll"}, {"Change", "change"},
          {"Change All", "changeAll"}, {"Add", "add"},
      };
      // Done stays outside this block, so the dialog can still be closed when no word is left.
      right.add_enabled_ui(has_current, [&](uik::Ui& b) {
        b.spacing_mut().item_spacing.y = 4.0f;
        for (const auto& [label, act] : kButtons)
          if (widgets::secondary_button(b, label, 100.0f).clicked()) action = std::string(act);
      });
    });
  });
  return action;
}

// Ends in one of three ways: closing the dialog, stepping on locally, or falling through to a new
// listing. An unknown action returns without any effect.
void spell_action(const EditContext& c, std::string_view action) {
  auto& spell = c.ui.ui_state.type_panels.spell;
  if (!spell) return;
  if (action == "done") {
    spell.reset();
    return;
  }
  if (action == "ignore") {
    // Skips this one occurrence without asking the engine. The index may reach the list's size,
    // which ends the check.
    spell->index += 1;
    spell->change_to = spell->first_suggestion().value_or(std::string());
    return;
  }
  if (action == "ignoreAll") {
    spell->ignored.push_back(spell->word());
  } else if (action == "relist") {
    // The old position means nothing in a list made from other layers, so the walk restarts.
    spell->index = 0;
  } else if (action == "change" || action == "changeAll") {
    // Points into the list that refresh_spelling replaces. That is fine here because the arguments
    // are built before the command runs and cur is not used afterwards.
    const json::Value* cur = spell->current();
    if (cur == nullptr) return;
    // A single change names its occurrence by layer, start and end, while changeAll goes by the
    // word and the layer choice.
    if (action == "change") {
      spell_failed(c, c.door.run(kSpell, json::Object{{"action", "change"},
                                                      {"layer", spell_member(cur, "layer")},
                                                      {"start", spell_member(cur, "start")},
                                                      {"end", spell_member(cur, "end")},
                                                      {"word", spell->word()},
                                                      {"replace", spell->change_to}}));
    } else {
      spell_failed(c, c.door.run(kSpell, json::Object{{"action", "changeAll"},
                                                      {"word", spell->word()},
                                                      {"replace", spell->change_to},
                                                      {"allLayers", spell->all_layers}}));
    }
  } else if (action == "add") {
    spell_failed(c, c.door.run(kSpell, json::Object{{"action", "addToDictionary"},
                                                    {"word", spell->word()}}));
  } else {
    return;
  }
  // The stored offsets age with each change: replacing "alot" by "a lot" shifts everything after
  // it by one. Listing again fetches current ones.
  refresh_spelling(c);
}

}  // namespace corvanthel_ui::type_panels_ui
