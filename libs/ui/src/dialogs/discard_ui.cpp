// The unsaved-changes prompt: which commands it holds, its kinds, texts and buttons, the prompt
// window and what each answer does.
#include "corvanthel_ui/discard_ui.hpp"

#include <algorithm>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::discard_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

constexpr float kPromptWidth = 420.0f;

// Replaces the first `slot` ("{name}") of a translated text by `value`.
std::string fill_slot(std::string_view text, std::string_view slot, std::string_view value) {
  std::string out(text);
  if (const auto at = out.find(slot); at != std::string::npos) out.replace(at, slot.size(), value);
  return out;
}
std::string fill_name(std::string_view text, std::string_view name) {
  return fill_slot(text, "{name}", name);
}

// Takes an uppercase letter from 'A' to 'Z' and relies on the toolkit's letter keys running in
// alphabetical order: 'S' is 18 past Key::A. Callers check for key 0 first, since it would give a
// meaningless offset.
uik::Key key_of(char letter) {
  return static_cast<uik::Key>(static_cast<std::uint8_t>(uik::Key::A) + (letter - 'A'));
}

// The index of the document whose id is `id`.
std::optional<std::size_t> index_of(const DocumentsView& c, std::uint64_t id) {
  const auto& docs = c.docs.engine.documents;
  for (std::size_t i = 0; i < docs.size(); ++i)
    if (docs[i].doc->id.value == id) return i;
  return std::nullopt;
}

// prompt_window also uses this mapping backwards, to find the answer for a clicked button, so one
// row must not hold two buttons of the same role.
widgets::ButtonRole widget_role(Role r) {
  switch (r) {
    case Role::Default: return widgets::ButtonRole::Primary;
    case Role::Secondary: return widgets::ButtonRole::Alternate;
    case Role::Cancel: return widgets::ButtonRole::Cancel;
  }
  return widgets::ButtonRole::Primary;
}

void status_error(const DocumentsContext& c, std::string text) {
  c.ui.ui_state.status = std::move(text);
  c.ui.ui_state.status_error = true;
}

// Closes the window now that quitting was answered for.
void let_close(const DocumentsContext& c, uik::Context& ctx) {
  // Set before the close is requested, so that guard_window_close lets it through. Documents
  // answered with Discard are still dirty, and without the flag they would open the prompt again.
  c.ui.ui_state.close_allowed = true;
  c.ui.quit_requested = true;
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Close, {}, false});
}

// The answer the prompt gives this frame, if any: keys first, then the window's buttons, its
// close request, and Enter.
std::optional<Answer> prompt_window(uik::Context& ctx, Kind kind, std::string_view name) {
  const std::vector<Button> row = buttons(kind, widgets::os(ctx));
  std::optional<Answer> answer;
  for (const Button& b : row) {
    // Buttons with key 0 have no shortcut. The key press is consumed, so nothing that reads input
    // later in the frame acts on it too.
    if (b.key != 0 && ctx.input_mut().consume_key({}, key_of(b.key))) {
      answer = b.answer;
      break;
    }
  }
  const uik::ModalResponse response =
      uik::Modal(uik::Id::from("unsaved-changes")).show(ctx, [&](uik::Ui& ui) {
        const Tokens t = paint_util::tokens_of(ui);
        ui.set_width(kPromptWidth);
        // Vertical spacing is zeroed, so the gaps between title, line, message and buttons are
        // exactly the add_space calls.
        ui.spacing_mut().item_spacing.y = 0.0f;
        const auto title_galley = ui.ctx().layout(
            title(kind), {15.0f, uik::FontFamily::named("semibold")}, t.text_strong, kPromptWidth);
        const auto [title_rect, title_item] =
            ui.allocate_exact_size(title_galley->size(), uik::Sense::hover());
        (void)title_item;
        ui.painter().galley(title_rect.min, title_galley, t.text_strong);
        ui.add_space(4.0f);
        const auto [line, line_item] =
            ui.allocate_exact_size({kPromptWidth, 1.0f}, uik::Sense::hover());
        (void)line_item;
        ui.painter().line_segment({line.min.x, line.center().y}, {line.max.x, line.center().y},
                                  uik::Stroke{1.0f, t.hairline});
        ui.add_space(8.0f);
        // The message wraps within the prompt, which never scrolls: only as much of a name as
        // the screen could show rows of is laid out.
        const std::string_view shown =
            uik::wrapped_head(name, ui.text_style_font(uik::TextStyle::Body), kPromptWidth,
                              ui.ctx().screen_rect().height());
        ui.add(uik::Label(message(kind, shown)));
        ui.add_space(12.0f);
        ui.scope([&](uik::Ui& buttons_ui) {
          buttons_ui.spacing_mut().item_spacing.x = 10.0f;
          std::vector<widgets::DialogButton> shown;
          for (const Button& b : row)
            shown.push_back({button_text(b), b.width, widget_role(b.role)});
          // A click counts only when no shortcut answered in the same frame.
          if (const auto clicked = widgets::dialog_buttons(buttons_ui, shown); clicked && !answer) {
            for (const Button& b : row)
              if (widget_role(b.role) == *clicked) answer = b.answer;
          }
        });
      });
  // Closing the window cancels, even if a key or a click gave another answer in this frame.
  if (response.should_close(ctx)) return Answer::Cancel;
  // Enter is consumed only while nothing else has answered, and stands for the row's default
  // button.
  if (!answer && ctx.input_mut().consume_key({}, uik::Key::Enter)) {
    for (const Button& b : row)
      if (b.role == Role::Default) return b.answer;
  }
  return answer;
}

}  // namespace

Kind kind_of(std::string_view command) {
  if (command == "file.revert") return Kind::Revert;
  if (command == "file.exit") return Kind::Quit;
  // Close, Close All and Close Others share the closing texts and buttons.
  return Kind::Close;
}

std::string title(Kind kind) {
  return std::string(i18n::t(kind == Kind::Revert ? "Revert" : "Unsaved changes"));
}

std::string message(Kind kind, std::string_view name) {
  switch (kind) {
    case Kind::Revert:
      return fill_name(
          i18n::t(
              "Revert \u201c{name}\u201d to the last saved version? Your changes will be lost."),
          name);
    case Kind::Quit:
      return fill_name(i18n::t("Do you want to save the changes you made to \u201c{name}\u201d "
                               "before quitting?"),
                       name);
    case Kind::Close: break;
  }
  return fill_name(
      i18n::t("Do you want to save the changes you made to \u201c{name}\u201d before closing?"),
      name);
}

// The labels are untranslated; button_text looks them up when drawn. Each row has one Default
// button, which Enter presses, and a key of 0 means no shortcut. Revert answers Discard because
// going ahead there means losing the changes.
std::vector<Button> buttons(Kind kind, widgets::Os os) {
  const bool mac = os == widgets::Os::MacOs;
  if (kind == Kind::Revert)
    return {{"Revert", 84.0f, 'R', Role::Default, Answer::Discard},
            {"Cancel", 84.0f, mac ? 'C' : char(0), Role::Cancel, Answer::Cancel}};
  if (mac)
    return {{"Save", 84.0f, 'S', Role::Default, Answer::Save},
            {"Don't Save", 100.0f, 'D', Role::Secondary, Answer::Discard},
            {"Cancel", 84.0f, 'C', Role::Cancel, Answer::Cancel}};
  return {{"Yes", 84.0f, 'Y', Role::Default, Answer::Save},
          {"No", 84.0f, 'N', Role::Secondary, Answer::Discard},
          {"Cancel", 84.0f, 0, Role::Cancel, Answer::Cancel}};
}

// Marks the shortcut inside the label when the translated text starts with that letter in either
// case, and appends it otherwise: "Save" with 'S' gives "(S)ave", while a translation "Ja" with
// 'Y' gives "Ja (Y)".
std::string button_text(const Button& b) {
  const std::string label(i18n::t(b.label));
  if (b.key == 0) return label;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const auto first = static_cast<unsigned char>(label.empty() ? 0 : label[0]);
  // A first byte of 0x80 or more begins a multi-byte UTF-8 character, which substr(0, 1) would cut
  // apart.
  if (first != 0 && first < 0x80 && lower(char(first)) == lower(b.key))
    return "(" + label.substr(0, 1) + ")" + label.substr(1);
  return label + " (" + std::string(1, b.key) + ")";
}

namespace {

namespace pd = corvanthel_engine::params;

// The closing commands' request: "document", the index of the document to close (or to keep,
// for Close Others) instead of the active one.
constexpr pd::Decl kCloseDecls[] = {pd::typed("document", "index")};
// Left empty when the request names no document; intercept then falls back to the active one.
struct CloseRequest {
  std::optional<std::uint64_t> document;
};
constexpr pd::Field<CloseRequest> kCloseFields[] = {
    pd::field<&CloseRequest::document>(kCloseDecls[0])};

}  // namespace

// Returns true when the command is held and must not run now, either because a prompt was opened
// or because one was already waiting. False lets the caller go on.
bool intercept(const DocumentsContext& c, std::string_view id, const json::Value& params) {
  const bool closes_one = id == "file.close" || id == "file.revert";
  const bool closes_all = id == "file.closeAll" || id == "file.exit";
  if (!closes_one && !closes_all && id != "file.closeOthers") return false;
  const auto& docs = c.docs.engine.documents;
  std::optional<std::size_t> target = c.docs.engine.active;
  if (const auto d = widgets::read_request(params, kCloseFields).document) target = *d;
  const bool has_target = target.has_value() && *target < docs.size();
  // Without a valid target this is one past the last index, which matches no document, so Close
  // Others then affects them all.
  const std::size_t at = has_target ? *target : docs.size();
  if (closes_one && !has_target) return false;
  std::vector<std::uint64_t> queue;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    // With documents 0 and 2 dirty and 1 clean, Close Others on document 0 queues just document 2,
    // while Close All queues both.
    const bool affected = closes_all || (closes_one ? i == at : i != at);
    if (affected && docs[i].dirty()) queue.push_back(docs[i].doc->id.value);
  }
  if (queue.empty()) return false;
  auto& open = c.ui.ui_state.discard;
  // An open prompt stays as it is, with one exception: quitting replaces the prompt of another
  // command. Repeating the same command is held silently; a different one gets the status message.
  if (open && !(id == "file.exit" && open->command != "file.exit")) {
    if (open->command != id)
      status_error(c, std::string(i18n::t("Answer the unsaved-changes prompt first")));
    return true;
  }
  // Stored as an id, since the index may have shifted by the time the queue is answered.
  std::optional<std::uint64_t> target_id;
  if (has_target) target_id = docs[at].doc->id.value;
  open = DiscardPrompt{target_id, std::string(id), std::move(queue), params};
  return true;
}

void guard_window_close(const DocumentsContext& c, uik::Context& ctx) {
  if (!ctx.input().raw.close_requested) return;
  if (c.ui.ui_state.close_allowed) {
    c.ui.quit_requested = true;
    return;
  }
  // Quitting covers all documents, so no parameters are needed. When the prompt holds the close,
  // quit_requested stays unset and the window is asked to take focus.
  if (intercept(c, "file.exit", json::Value())) {
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Focus, {}, false});
    return;
  }
  c.ui.quit_requested = true;
}

// Runs once per frame and asks about the front of the queue, one document at a time; advance moves
// on to the next.
void show(const DialogContext& c, uik::Context& ctx) {
  const auto& open = c.ui.ui_state.discard;
  if (!open || open->queue.empty()) return;
  // A save it asked for waits on the flatten question: that is answered first.
  if (std::ranges::any_of(c.ui.ui_state.dialogs,
                          [](const Dialog& d) { return d.fields.contains("__flatten"); }))
    return;
  if (open->front_saved) {
    advance(c, ctx);
    return;
  }
  const auto index = index_of(c, open->queue.front());
  // The document was closed in the meantime, so there is nothing left to ask about it.
  if (!index) {
    advance(c, ctx);
    return;
  }
  const Kind kind = kind_of(open->command);
  const auto answer = prompt_window(ctx, kind, c.docs.engine.documents[*index].doc->name);
  if (!answer) return;
  switch (*answer) {
    // Cancel drops the whole queue and the held command. Documents already saved along the way
    // stay saved.
    case Answer::Cancel: c.ui.ui_state.discard.reset(); return;
    // Nothing is changed in the document here: it stays open and dirty until the held command
    // runs.
    case Answer::Discard: advance(c, ctx); return;
    case Answer::Save: {
      // save_or_pick is not told which document to save, so the one asked about becomes the active
      // one first, and the views are synced to that change.
      c.docs.engine.active = *index;
      c.shell.sync_views();
      const SaveResult saved = file_ui::save_or_pick(c);
      if (saved) {
        advance(c, ctx);
      } else if (saved.error().message != "cancelled") {
        status_error(c, fill_slot(i18n::t("Couldn't save: {e}"), "{e}", saved.error().message));
      }
      return;
    }
  }
}

// Drops the front document and, once none is left, runs the held command. With ids 7 and 9 queued,
// the first call leaves 9 for the next frame and the second runs the command.
void advance(const DialogContext& c, uik::Context& ctx) {
  auto& open = c.ui.ui_state.discard;
  if (!open) return;
  if (!open->queue.empty()) open->queue.erase(open->queue.begin());
  // The flag belonged to the document just removed; left set, it would make show skip the next one
  // without asking.
  open->front_saved = false;
  if (!open->queue.empty()) return;
  // Moved out and cleared before the command runs, so the command finds no prompt open.
  const DiscardPrompt done = std::move(*open);
  open.reset();
  if (done.command == "file.exit") {
    let_close(c, ctx);
    return;
  }
  json::Value params = done.params;
  if (done.target) {
    // The index is worked out afresh: a target that was at 2 is at 1 if a document before it has
    // closed. If the target itself is gone, the command is dropped.
    const auto index = index_of(c, *done.target);
    if (!index) return;
    params = json::Object{{"document", std::uint64_t{*index}}};
  }
  // Run without the prompt's check, because discarded documents are still dirty and intercept
  // would hold the command again.
  const CommandResult ran = c.shell.invoke_unguarded(ctx, done.command, params);
  if (!ran) status_error(c, ran.error().message);
}

}  // namespace corvanthel_ui::discard_ui
