/*
 * Turns a key press into a full "edit.fill" request: the caller's parameters are stripped of
 * anything that describes the paint, the session colour is put in, and the registered command does
 * the work. Each entry of the table binds an id and two flags into its own run_key instance, which
 * calls fill with them. Both fill and enabled look "edit.fill" up anew on each call, and report it
 * as unavailable when it is not registered.
 */
#include "paint/fill_key_cmds.hpp"

#include <cmath>

#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::fill_key_cmds {

namespace {

constexpr std::span<const std::string_view> kNoMenu{};
constexpr std::string_view kFill = "edit.fill";

// One key's run: its id and its two flags, bound at compile time.
template <const std::string_view& Id, bool Background, bool Keep>
Result<json::Value> run_key(Session& session, const json::Value& params, const RunCtx& run) {
  return fill(session, params, run, Id, Background, Keep);
}

// These are named constants because run_key takes its id as a reference template argument, which a
// string literal cannot be.
constexpr std::string_view kForeground = "edit.fillForeground";
constexpr std::string_view kBackground = "edit.fillBackground";
constexpr std::string_view kForegroundPreserve = "edit.fillForegroundPreserve";
constexpr std::string_view kBackgroundPreserve = "edit.fillBackgroundPreserve";

}  // namespace

Result<json::Value> fill(Session& session, const json::Value& params, const RunCtx& run,
                         std::string_view id, bool use_background, bool keep_transparency) {
  if (!params.is_null() && !params.is_object())
    return std::unexpected(EngineError::invalid_params(std::string(id), "expected an object"));
  json::Object rewritten = params.is_object() ? params.as_object() : json::Object{};
  // Whatever the caller sent under these keys is dropped. The colour and the transparency flag are
  // set again below; the other three stay absent from the request.
  for (std::string_view key : {"color", "contents", "pattern", "preserveTransparency", "opacity"})
    rewritten.erase(key);
  // The session colour's alpha is not carried: a fill key always lays the colour down opaque.
  const auto& c = use_background ? session.tool.background : session.tool.foreground;
  json::Array color;
  // JSON has no NaN or infinity, so a channel that is not finite is sent as null.
  for (std::size_t i = 0; i < 3; ++i)
    color.push_back(std::isfinite(c[i]) ? json::Value(double(c[i])) : json::Value{});
  color.push_back(json::Value(1.0));
  rewritten.insert_or_assign("color", std::move(color));
  rewritten.insert_or_assign("preserveTransparency", keep_transparency);
  const CommandSpec* spec = commands::find(kFill);
  if (!spec) return std::unexpected(EngineError::failed("Fill is unavailable"));
  return spec->run(session, json::Value(std::move(rewritten)), run);
}

std::optional<std::string> enabled(const Session& session) {
  const CommandSpec* spec = commands::find(kFill);
  if (!spec) return std::string("Fill is unavailable");
  return spec->enabled(session);
}

std::vector<CommandSpec> specs() {
  return {
      {kForeground, "Fill with Foreground Color", kNoMenu, kDeclared, enabled,
       run_key<kForeground, false, false>, "Alt+Backspace", true, decls::kKeys},
      {kBackground, "Fill with Background Color", kNoMenu, kDeclared, enabled,
       run_key<kBackground, true, false>, "Cmd+Backspace", true, decls::kKeys},
      {kForegroundPreserve, "Fill with Foreground Color, Preserve Transparency", kNoMenu,
       kDeclared, enabled, run_key<kForegroundPreserve, false, true>, "Alt+Shift+Backspace", true,
       decls::kKeys},
      {kBackgroundPreserve, "Fill with Background Color, Preserve Transparency", kNoMenu,
       kDeclared, enabled, run_key<kBackgroundPreserve, true, true>, "Cmd+Shift+Backspace", true,
       decls::kKeys},
  };
}

}  // namespace corvanthel_engine::fill_key_cmds
