// The menu ids of the Modifier Keys panel, Show Extras Options and the custom pixel aspect
// ratios: what each does with its parameters.
#include <algorithm>
#include <cmath>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/view_cmds.hpp"
#include "corvanthel_ui/workspace_ui.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::workspace_ui {

namespace json = corvanthel_base::json;

namespace {

// The value under `key` when it is a boolean.
std::optional<bool> flag_of(const json::Value& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  const json::Value* v = params.find(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

std::string missing_ratio(std::string_view name) {
  return "no custom pixel aspect ratio \"" + std::string(name) + "\"";
}

json::Value ratio_answer(float ratio, std::string_view name) {
  return json::Object{{"pixelAspectRatio", double(ratio)}, {"name", std::string(name)}};
}

}  // namespace

json::Value modifier_keys(CorvanthelApp& app, const json::Value& params) {
  ShellUi& s = workspace_ui::shell_ui(app);
  canvas::LatchedKeys& keys = canvas::latched_keys(app);
  s.modifier_panel = flag_of(params, "show").value_or(!s.modifier_panel);
  keys.shift = flag_of(params, "shift").value_or(keys.shift);
  keys.command = flag_of(params, "command").value_or(keys.command);
  keys.alt = flag_of(params, "alt").value_or(keys.alt);
  return json::Object{{"visible", s.modifier_panel},
                      {"shift", keys.shift},
                      {"command", keys.command},
                      {"alt", keys.alt}};
}

MenuResult show_extras(CorvanthelApp& app, const json::Value& params) {
  json::Value record = view_cmds::to_json(app.ui_state.view_options.show);
  json::Object& object = record.as_object();
  for (const auto& [key, value] : params.as_object()) {
    json::Value* entry = object.find(key);
    if (entry == nullptr || !value.is_bool()) {
      // The object keeps its keys in byte order, which is the order the message lists them in.
      std::string keys;
      for (const auto& [k, v] : object) {
        (void)v;
        if (!keys.empty()) keys += '|';
        keys += k;
      }
      return std::unexpected("unknown Show item `" + key + "` (" + keys + ")");
    }
    *entry = value;
  }
  view_cmds::Show show;
  if (auto read = view_cmds::from_json(record, json::Source::Tree, show); !read)
    return std::unexpected(json::to_string(read.error()));
  app.ui_state.view_options.show = show;
  return record;
}

std::string custom_par_text(float ratio, std::string_view name) {
  return "custom:" + corvanthel_base::float_text(ratio) + ":" + std::string(name);
}

namespace pd = corvanthel_engine::params;

// The request of the custom pixel aspect ratio command: delete or select a saved ratio by its
// name, or save one (its name and its ratio, 0.1 to 10) and select it.
constexpr pd::Decl kCustomParDecls[] = {pd::text("delete"), pd::text("select"), pd::text("name"),
                                        pd::number("ratio", 0.1f, 10.0f).unclamped()};
struct CustomParRequest {
  std::optional<std::string> delete_;
  std::optional<std::string> select;
  std::optional<std::string> name;
  std::optional<double> ratio;
};
constexpr pd::Field<CustomParRequest> kCustomParFields[] = {
    pd::field<&CustomParRequest::delete_>(kCustomParDecls[0]),
    pd::field<&CustomParRequest::select>(kCustomParDecls[1]),
    pd::field<&CustomParRequest::name>(kCustomParDecls[2]),
    pd::field<&CustomParRequest::ratio>(kCustomParDecls[3])};

MenuResult custom_par(CorvanthelApp& app, const json::Value& params) {
  auto& ratios = workspace_ui::shell_ui(app).custom_ratios;
  std::string& view_text = app.ui_state.view_options.pixel_aspect_ratio;
  const CustomParRequest r = widgets::read_request(params, kCustomParFields);
  if (const std::optional<std::string>& name = r.delete_) {
    const auto removed = std::erase_if(ratios, [&](const CustomPar& p) { return p.name == *name; });
    if (removed == 0) return std::unexpected(missing_ratio(*name));
    const std::string suffix = ":" + *name;
    if (view_text.ends_with(suffix)) view_text = "square";
    return json::Value(json::Object{{"deleted", *name}});
  }
  if (const std::optional<std::string>& name = r.select) {
    const auto it = std::ranges::find(ratios, *name, &CustomPar::name);
    if (it == ratios.end()) return std::unexpected(missing_ratio(*name));
    view_text = custom_par_text(it->ratio, it->name);
    return ratio_answer(it->ratio, it->name);
  }
  const std::string name =
      r.name ? std::string(corvanthel_base::trim_unicode_whitespace(*r.name)) : "";
  if (name.empty()) return std::unexpected(std::string("pass `name`"));
  if (!r.ratio) return std::unexpected(std::string("pass `ratio`"));
  // The bounds are the midpoints next to the 32-bit 0.1 and 10, so that every value that rounds
  // to one of them is taken and nothing beyond.
  const double wide = *r.ratio;
  if (!(wide >= 0.0999999977648258 && wide <= 10.0000004768372))
    return std::unexpected(std::string("the ratio must be between 0.100 and 10.000"));
  const float ratio = float(wide);
  const auto it = std::ranges::find(ratios, name, &CustomPar::name);
  if (it != ratios.end()) {
    it->ratio = ratio;
  } else {
    ratios.push_back({name, ratio});
  }
  view_text = custom_par_text(ratio, name);
  return ratio_answer(ratio, name);
}

}  // namespace corvanthel_ui::workspace_ui
