// The keys of the interface's automation requests (the "ui" object of a dialog's command, the
// parameters of an interface-only command) read by their declarations into a request struct, as
// the engine's commands read theirs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_ui::widgets {

// The request `R` that `fields` read from `params`. The requests' fields refuse nothing: a key
// that holds another type reads as left out, and so does every key when `params` is no object.
template <typename R, std::size_t N>
[[nodiscard]] R read_request(const corvanthel_base::json::Value& params,
                             const corvanthel_engine::params::Field<R> (&fields)[N]) {
  return corvanthel_engine::params::read_record(
             params, std::span<const corvanthel_engine::params::Field<R>>(fields))
      .value_or(R{});
}

// What `read` answers of a dialog's form `form` read as a JSON object. The form is lent for the
// read and handed back, never copied: its members keep their places, so a pointer into the form
// that `read` answers stays good.
template <typename F>
[[nodiscard]] auto read_lent(corvanthel_base::json::Object& form, F&& read) {
  corvanthel_base::json::Value lent(std::move(form));
  struct HandBack {
    corvanthel_base::json::Object& form;
    corvanthel_base::json::Value& lent;
    ~HandBack() { form = std::move(lent.as_object()); }
  } const back{form, lent};
  return std::forward<F>(read)(std::as_const(lent));
}

// The request `R` that `fields` read from a dialog's form, as `read_request` reads it.
template <typename R, std::size_t N>
[[nodiscard]] R read_form(corvanthel_base::json::Object& form,
                          const corvanthel_engine::params::Field<R> (&fields)[N]) {
  return read_lent(
      form, [&](const corvanthel_base::json::Value& lent) { return read_request(lent, fields); });
}

// The request `R` that `fields` read from a form that cannot be lent (one given as const): the
// members under the fields' keys are copied into an object of the read's own, the rest of the
// form left alone, and the read keeps them for the pointers the request holds.
template <typename R>
class FormRead {
 public:
  template <std::size_t N>
  FormRead(const corvanthel_base::json::Object& form,
           const corvanthel_engine::params::Field<R> (&fields)[N])
      : picked_(picked(form, fields)), request_(read_request(picked_, fields)) {}
  FormRead(const FormRead&) = delete;
  FormRead& operator=(const FormRead&) = delete;

  [[nodiscard]] const R& operator*() const { return request_; }
  [[nodiscard]] const R* operator->() const { return &request_; }

 private:
  template <std::size_t N>
  static corvanthel_base::json::Object picked(
      const corvanthel_base::json::Object& form,
      const corvanthel_engine::params::Field<R> (&fields)[N]) {
    corvanthel_base::json::Object out;
    const auto take = [&](std::string_view key) {
      if (const corvanthel_base::json::Value* v = form.find(key)) out.insert_or_assign(key, *v);
    };
    for (const corvanthel_engine::params::Field<R>& f : fields) {
      take(f.decl->key);
      for (const std::string_view alias : f.decl->aliases) take(alias);
    }
    return out;
  }

  corvanthel_base::json::Value picked_;
  R request_;
};

// The declaration of `key` among the parameters of `command`, which must declare it: a dialog
// reads the parameters it edits as the command it runs reads them.
[[nodiscard]] inline const corvanthel_engine::params::Decl& command_decl(std::string_view command,
                                                                         std::string_view key) {
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  if (spec == nullptr) corvanthel_base::panic("no command `" + std::string(command) + "`");
  return corvanthel_engine::params::find(spec->decls, key);
}

// The "ui" object of a dialog's command: an automation request to the open dialog.
inline constexpr corvanthel_engine::params::Decl kUiDecl = corvanthel_engine::params::json("ui");
struct UiRequest {
  const corvanthel_base::json::Value* ui = nullptr;
};
inline constexpr corvanthel_engine::params::Field<UiRequest> kUiFields[] = {
    corvanthel_engine::params::field<&UiRequest::ui>(kUiDecl)};

// "show" of a panel's command: open the panel (true) or close it (false); without a flag the
// panel toggles.
inline constexpr corvanthel_engine::params::Decl kShowDecl =
    corvanthel_engine::params::flag("show");
struct ShowRequest {
  std::optional<bool> show;
};
inline constexpr corvanthel_engine::params::Field<ShowRequest> kShowFields[] = {
    corvanthel_engine::params::field<&ShowRequest::show>(kShowDecl)};

}  // namespace corvanthel_ui::widgets
