/*
 * Renames, reorders, regroups and deletes brush presets in a session's list. Each command reads
 * its parameters into one `PresetArgs`, which stores a bad value as an error, then checks the
 * values one by one and looks up the preset or group they name. It edits a copy of the list and
 * hands it to `store` as its last step that touches the session, so a refused command changes
 * nothing. Since a group is only a text on its presets, it comes into being with its first preset
 * and is gone with its last. `specs` ties the handlers to their command ids.
 */
#include "paint/brush_preset_cmds.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine::brush_preset_cmds {

namespace {

constexpr std::span<const std::string_view> kNoMenu{};
constexpr std::string_view kRenameId = "brush.presets.rename";
constexpr std::string_view kMoveId = "brush.presets.move";
constexpr std::string_view kMoveGroupId = "brush.presets.moveGroup";
constexpr std::string_view kRenameGroupId = "brush.presets.renameGroup";
constexpr std::string_view kDeleteGroupId = "brush.presets.deleteGroup";

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
std::size_t char_count(std::string_view s) {
  // Example: "é" is the bytes C3 A9; A9 masked with C0 gives 80 and is skipped, so the count is 1.
  // The mask also removes the sign extension of a negative char.
  return std::size_t(std::ranges::count_if(s, [](char c) { return (c & 0xC0) != 0x80; }));
}

// Gives a reference, not a copy. The commands copy the list before they change it and do not use
// the reference after `store`.
const std::vector<BrushPreset>& list_of(const Session& session) {
  return edit_menu_cmds::presets_of(session).brushes;
}

// Starts from all the session's presets and replaces only the brushes, so the other presets are
// kept. The revision rises on every call, even when the new list equals the old one, so commands
// with nothing to change must not call this.
void store(Session& session, std::vector<BrushPreset> list) {
  edit_menu_cmds::Presets p = edit_menu_cmds::presets_of(session);
  p.brushes = std::move(list);
  edit_menu_cmds::set_presets(session, std::move(p));
  session.tool.presets_revision += 1;
}

using params::Checked;
using params::checked;

// What the commands read, each value checked in the order the command checks it against the
// preset list.
struct PresetArgs {
  // Each member is in one of three states: a value, no value, or the text of an error that is
  // reported only when the command passes the member to `checked`.
  Checked<std::string> name;
  Checked<std::string> new_name;
  Checked<std::string> group;
  Checked<std::string> before;
  // Comes from the same key, `before`, as the member above, but is read as a group, so that an
  // empty text is allowed and means the ungrouped presets.
  Checked<std::string> before_group;
  // A place among the presets of one group for `move`, and among the groups for `move_group`.
  Checked<std::size_t> index;
};

// A name: trimmed, not empty, at most `kMaxNameChars` characters; none when d's key is optional
// and absent.
template <Checked<std::string> PresetArgs::*Member>
std::optional<std::string> read_name(PresetArgs& out, const json::Value& p, const params::Decl& d) {
  // The reader itself reports no failure; it puts the error into the member. This lets `rename`
  // complain about an unknown preset before it complains about a bad new name.
  const json::Value* v = params::value_of(p, d);
  if (!v && d.optional) return std::nullopt;
  // A value that is no string is treated as an empty one, so 5 as a name is reported as missing.
  const std::string_view t =
      v && v->is_string() ? corvanthel_base::trim_unicode_whitespace(v->as_string()) : "";
  if (t.empty())
    out.*Member = std::unexpected(fmt::format("missing `{}`", d.key));
  else if (char_count(t) > kMaxNameChars)
    out.*Member =
        std::unexpected(fmt::format("`{}` is longer than {} characters", d.key, kMaxNameChars));
  else
    out.*Member = std::optional(std::string(t));
  return std::nullopt;
}

// A group: none when absent or null; a text of at most `kMaxNameChars` characters, trimmed.
template <Checked<std::string> PresetArgs::*Member>
std::optional<std::string> read_group(PresetArgs& out, const json::Value& p,
                                      const params::Decl& d) {
  // An empty or blank text is a value here, the ungrouped presets, and differs from an absent one,
  // which leaves the member without a value.
  const json::Value* v = params::value_of(p, d);
  if (!v || v->is_null()) return std::nullopt;
  // Counted before trimming: a long run of spaces is refused although it trims to nothing.
  if (v->is_string() && char_count(v->as_string()) <= kMaxNameChars)
    out.*Member =
        std::optional(std::string(corvanthel_base::trim_unicode_whitespace(v->as_string())));
  else
    out.*Member = std::unexpected(fmt::format(
        "`{}` must be a group name (string, at most {} characters)", d.key, kMaxNameChars));
  return std::nullopt;
}

// A position: none when absent or null; a non-negative integer.
std::optional<std::string> read_position(PresetArgs& out, const json::Value& p,
                                         const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (!v || v->is_null()) return std::nullopt;
  // The cap keeps a 64-bit number from wrapping to a small position where `size_t` is narrower.
  // The exact size does not matter past the end, since the commands take any such index as the
  // end.
  if (v->kind() == json::Kind::UInt)
    out.index = std::optional(std::size_t(std::min<std::uint64_t>(v->as_uint(), SIZE_MAX)));
  else if (v->kind() == json::Kind::Int && v->as_int() >= 0)
    out.index = std::optional(std::size_t(v->as_int()));
  else
    out.index = std::unexpected(fmt::format("`{}` must be a non-negative integer", d.key));
  return std::nullopt;
}

// The preset to land before: a name when given and not null.
constexpr params::Decl kBeforeName = decls::kBefore.null_is_absent();

const params::Field<PresetArgs> kRenameFields[] = {
    params::field(decls::kName, read_name<&PresetArgs::name>),
    params::field(decls::kNewName, read_name<&PresetArgs::new_name>)};
const params::Field<PresetArgs> kMoveFields[] = {
    params::field(decls::kName, read_name<&PresetArgs::name>),
    params::field(kBeforeName, read_name<&PresetArgs::before>),
    params::field(decls::kIndex, read_position),
    params::field(decls::kTargetGroup, read_group<&PresetArgs::group>)};
const params::Field<PresetArgs> kMoveGroupFields[] = {
    params::field(decls::kGroup, read_group<&PresetArgs::group>),
    params::field(decls::kBeforeGroup, read_group<&PresetArgs::before_group>),
    params::field(decls::kGroupIndex, read_position)};
const params::Field<PresetArgs> kRenameGroupFields[] = {
    params::field(decls::kGroup, read_group<&PresetArgs::group>),
    params::field(decls::kNewName, read_name<&PresetArgs::new_name>)};
const params::Field<PresetArgs> kDeleteGroupFields[] = {
    params::field(decls::kGroup, read_group<&PresetArgs::group>)};

// The preset a checked name names.
Result<std::size_t> find_named(const Session& session, const Checked<std::string>& given,
                               std::string_view command) {
  // `given` must hold a name or an error, because the name is used below without a test for none.
  // The index returned fits the session's current list only and is out of date once an entry is
  // removed.
  CORVANTHEL_TRY_ASSIGN(const auto name, checked(given, command));
  const auto& list = list_of(session);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (brush_cmds::same_preset_name(list[i].name, *name)) return i;
  return std::unexpected(bad(command, fmt::format("no brush preset named `{}`", *name)));
}

}  // namespace

EngineError bad(std::string_view message) { return bad(kRenameGroupId, message); }

EngineError bad(std::string_view command, std::string_view message) {
  return EngineError::invalid_params(std::string(command), std::string(message));
}

Result<void> group_block(std::span<const BrushPreset> presets, std::string_view group,
                         std::string_view command) {
  // Groups are compared exactly, unlike preset names, so "Ink" and "ink" are two groups. An empty
  // `group` succeeds when some preset is ungrouped.
  if (std::ranges::any_of(presets, [&](const BrushPreset& p) { return p.group == group; }))
    return {};
  return std::unexpected(bad(command, fmt::format("no brush preset group named `{}`", group)));
}

// The presets of a group need not stand together: groups A, B, A give A, B. The empty group takes
// its place like the others.
std::vector<std::string> group_order(std::span<const BrushPreset> presets) {
  std::vector<std::string> out;
  for (const BrushPreset& p : presets)
    if (std::ranges::find(out, p.group) == out.end()) out.push_back(p.group);
  return out;
}

Result<json::Value> rename(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const PresetArgs args,
                        params::read<PresetArgs>(kRenameId, params, kRenameFields));
  // The preset is looked up before the new name is checked, which decides the error that is
  // reported when both are wrong.
  auto at = find_named(session, args.name, kRenameId);
  if (!at) return std::unexpected(std::move(at.error()));
  auto name = checked(args.new_name, kRenameId);
  if (!name) return std::unexpected(std::move(name.error()));
  std::vector<BrushPreset> list = list_of(session);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (brush_cmds::same_preset_name(list[i].name, **name)) {
      // Another capitalisation of the preset's own name is a rename.
      if (i != *at)
        return std::unexpected(
            bad(kRenameId, fmt::format("a brush preset named `{}` already exists", **name)));
      break;
    }
  // This comparison is exact, so a change of capitals is stored, while the very same name leaves
  // the list, the `builtin` mark and the revision alone.
  if (list[*at].name != **name) {
    list[*at].name = **name;
    list[*at].builtin = false;
    store(session, std::move(list));
  }
  return json::Object{{"name", **name}};
}

Result<json::Value> move(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const PresetArgs args,
                        params::read<PresetArgs>(kMoveId, params, kMoveFields));
  auto moving = find_named(session, args.name, kMoveId);
  if (!moving) return std::unexpected(std::move(moving.error()));
  std::optional<std::size_t> before;
  // True for a name and also for a stored error, which `find_named` then returns; only an absent
  // `before` skips the block.
  if (!args.before || *args.before) {
    auto b = find_named(session, args.before, kMoveId);
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b == *moving)
      return std::unexpected(bad(kMoveId, "`before` names the preset being moved"));
    before = *b;
  }
  auto index = checked(args.index, kMoveId);
  if (!index) return std::unexpected(std::move(index.error()));
  auto group = checked(args.group, kMoveId);
  if (!group) return std::unexpected(std::move(group.error()));
  std::vector<BrushPreset> list = list_of(session);
  // A given group wins, then the group of the `before` preset, then the preset's own. A given
  // empty text ungroups the preset.
  const std::string target =
      *group ? **group : (before ? list[*before].group : list[*moving].group);
  // Landing in front of a preset from another group would contradict the group asked for, so the
  // pair is refused.
  if (*group && before && list[*before].group != **group)
    return std::unexpected(bad(kMoveId, fmt::format("`before` is not in group `{}`", **group)));
  // The name is kept because the erase below shifts later entries down by one, which would make
  // the index in `before` wrong.
  const std::string before_name = before ? list[*before].name : std::string();

  BrushPreset m = std::move(list[*moving]);
  list.erase(list.begin() + std::ptrdiff_t(*moving));
  // Only a new group clears the `builtin` mark; a move within the group keeps it.
  if (m.group != target) {
    m.group = target;
    m.builtin = false;
  }
  // Collected after the removal, so `index` counts the group's other presets without the one being
  // moved.
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].group == target) members.push_back(i);
  // `before` wins over `index`, and without either the preset goes behind the last of its group,
  // or to the end of the list if the group has no others. Example: a1, b1, a2, a3 in groups A, B,
  // A, A; moving a1 to index 1 leaves b1, a2, a3 with members at 1 and 2, so it lands at 2: b1,
  // a2, a1, a3.
  std::size_t at = list.size();
  if (before) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (brush_cmds::same_preset_name(list[i].name, before_name)) {
        at = i;
        break;
      }
  } else if (*index && **index < members.size()) {
    at = members[**index];
  } else if (!members.empty()) {
    at = members.back() + 1;
  }
  // Copied first, because `m` is moved from on the next line.
  const std::string name = m.name;
  list.insert(list.begin() + std::ptrdiff_t(at), std::move(m));
  // Reports the place really taken, counted within the group: index 9 beside two other members
  // gives 2.
  std::size_t position = 0;
  for (std::size_t i = 0; i < at; ++i) position += list[i].group == target ? 1 : 0;
  store(session, std::move(list));
  return json::Object{{"name", name}, {"group", target}, {"index", position}};
}

Result<json::Value> move_group(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const PresetArgs args,
                        params::read<PresetArgs>(kMoveGroupId, params, kMoveGroupFields));
  const auto& presets = list_of(session);
  auto group = checked(args.group, kMoveGroupId);
  if (!group) return std::unexpected(std::move(group.error()));
  // Only an absent group is refused; an empty one is a value and moves the ungrouped presets as a
  // block.
  if (!*group) return std::unexpected(bad(kMoveGroupId, "missing `group`"));
  if (auto ok = group_block(presets, **group, kMoveGroupId); !ok)
    return std::unexpected(std::move(ok.error()));
  auto before = checked(args.before_group, kMoveGroupId);
  if (!before) return std::unexpected(std::move(before.error()));
  if (*before) {
    if (auto ok = group_block(presets, **before, kMoveGroupId); !ok)
      return std::unexpected(std::move(ok.error()));
    if (**before == **group)
      return std::unexpected(bad(kMoveGroupId, "`before` names the group being moved"));
  }
  auto index = checked(args.index, kMoveGroupId);
  if (!index) return std::unexpected(std::move(index.error()));

  // Both parts keep their inner order, and presets of the group that were scattered over the list
  // end up side by side.
  std::vector<BrushPreset> block, rest;
  for (const BrushPreset& p : presets) (p.group == **group ? block : rest).push_back(p);
  const auto first_of = [&rest](std::string_view g) {
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (rest[i].group == g) return i;
    return rest.size();
  };
  // `index` counts the groups left after the moved one is taken out. Example: with A, B, C, moving
  // A to index 1 leaves B, C, so A lands before the first C and the order is B, A, C. An index
  // past the last group keeps the end.
  std::size_t at = rest.size();
  if (*before) {
    at = first_of(**before);
  } else if (const auto order = group_order(rest); *index && **index < order.size()) {
    at = first_of(order[**index]);
  }
  std::vector<BrushPreset> out(rest.begin(), rest.begin() + std::ptrdiff_t(at));
  out.insert(out.end(), std::make_move_iterator(block.begin()),
             std::make_move_iterator(block.end()));
  out.insert(out.end(), rest.begin() + std::ptrdiff_t(at), rest.end());
  // Worked out again from the finished list, because the given index may have been absent or too
  // large.
  const auto order = group_order(out);
  const auto position = std::size_t(std::ranges::find(order, **group) - order.begin());
  store(session, std::move(out));
  return json::Object{{"group", **group}, {"index", position}};
}

Result<json::Value> rename_group(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const PresetArgs args,
                        params::read<PresetArgs>(kRenameGroupId, params, kRenameGroupFields));
  const auto& presets = list_of(session);
  auto group = checked(args.group, kRenameGroupId);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(bad("missing `group`"));
  if (auto ok = group_block(presets, **group, kRenameGroupId); !ok)
    return std::unexpected(std::move(ok.error()));
  // Read as a name and not as a group, so it cannot be empty: this command can give ungrouped
  // presets a group but cannot ungroup any.
  auto name = checked(args.new_name, kRenameGroupId);
  if (!name) return std::unexpected(std::move(name.error()));
  if (**name != **group) {
    // Success is the bad case here, as it means the new name is taken; without this test the two
    // groups would merge. The same name never gets this far, and a mere change of capitals counts
    // as a different group.
    if (group_block(presets, **name, kRenameGroupId))
      return std::unexpected(bad(fmt::format("a group named `{}` already exists", **name)));
    std::vector<BrushPreset> list = presets;
    for (BrushPreset& p : list)
      if (p.group == **group) {
        p.group = **name;
        p.builtin = false;
      }
    store(session, std::move(list));
  }
  return json::Object{{"group", **name}};
}

// Removes the presets themselves, not just their group text. An empty `group` removes all
// ungrouped presets.
Result<json::Value> delete_group(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const PresetArgs args,
                        params::read<PresetArgs>(kDeleteGroupId, params, kDeleteGroupFields));
  auto group = checked(args.group, kDeleteGroupId);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(bad(kDeleteGroupId, "missing `group`"));
  if (auto ok = group_block(list_of(session), **group, kDeleteGroupId); !ok)
    return std::unexpected(std::move(ok.error()));
  std::vector<BrushPreset> list = list_of(session);
  // At least 1, since the check above found a preset in the group.
  const std::size_t deleted =
      std::erase_if(list, [&](const BrushPreset& p) { return p.group == **group; });
  // Taken before the list is moved into `store`.
  const std::size_t count = list.size();
  store(session, std::move(list));
  return json::Object{{"deleted", deleted}, {"count", count}};
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  // The text at the end of each record names the keys of the object its handler returns, so a
  // change to one needs a change to the other.
  return {
      {kRenameId, "Rename Brush", kNoMenu, kDeclared, always, rename, std::nullopt, true,
       decls::kRename, "→ {name}"},
      {kMoveId, "Move Brush", kNoMenu, kDeclared, always, move, std::nullopt, true, decls::kMove,
       "→ {name, group, index}"},
      {kMoveGroupId, "Move Brush Group", kNoMenu, kDeclared, always, move_group, std::nullopt, true,
       decls::kMoveGroup, "→ {group, index}"},
      {kRenameGroupId, "Rename Brush Group", kNoMenu, kDeclared, always, rename_group, std::nullopt,
       true, decls::kRenameGroup, "→ {group}"},
      {kDeleteGroupId, "Delete Brush Group", kNoMenu, kDeclared, always, delete_group, std::nullopt,
       true, decls::kDeleteGroup, "→ {deleted, count}"},
  };
}

}  // namespace corvanthel_engine::brush_preset_cmds
