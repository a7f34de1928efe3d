// Parameter structs with lists read item by item, records read from one object, and marks of
// the keys given: what each rule fills and the refusal it answers first.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_engine/param_read.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace param_decl_lists_test {
namespace {

using namespace testing;
namespace p = params;

// A stop of the list under "stops": a number, or a text placed evenly by its index; a list of
// more than three items refused before any item is read.
struct ListStop {
  double at = 0;
  std::string label;
};

std::expected<ListStop, std::string> read_list_stop(const json::Value& item, std::size_t index,
                                                    std::size_t count) {
  if (count > 3) return std::unexpected("at most 3 stops");
  if (item.is_string())
    return ListStop{count < 2 ? 0.0 : double(index) / double(count - 1), item.as_string()};
  if (item.is_number()) return ListStop{p::number_value(item), "n"};
  return std::unexpected(fmt::format("stop {} is a number or a text", index));
}

// An entry of the list under "entries", an object of its own keys.
struct ListEntry {
  bool on = true;
  float amount = 0;
  const json::Value* extra = nullptr;
};

constexpr p::Decl kListEntryOn = p::flag("on", true);
constexpr p::Decl kListEntryAmount = p::number("amount", 0, 10, 2);
constexpr p::Decl kListEntryExtra = p::json("extra");
const p::Field<ListEntry> kListEntryFields[] = {
    p::field<&ListEntry::on>(kListEntryOn),
    p::field<&ListEntry::amount>(kListEntryAmount),
    p::field(
        kListEntryExtra,
        +[](ListEntry& out, const json::Value& v, const p::Decl& d) -> std::optional<std::string> {
          out.extra = p::value_of(v, d);
          if (out.extra != nullptr && !out.extra->is_string()) return "`extra` must be a text";
          return std::nullopt;
        }),
};

std::expected<ListEntry, std::string> read_list_entry(const json::Value& item, std::size_t,
                                                      std::size_t) {
  return p::read_record<ListEntry>(item, kListEntryFields);
}

struct ListedItems {
  std::optional<std::vector<ListStop>> stops;
  std::optional<std::vector<ListEntry>> entries;
  p::Checked<std::vector<ListStop>> later;
  bool wide = false;
  bool named = false;
};

constexpr std::string_view kListAliases[] = {"other"};
constexpr p::Decl kListStops = p::json("stops").wrong_is_refused().refused_as("`stops` is a list");
constexpr p::Decl kListEntries =
    p::json("entries").wrong_is_refused().refused_as("`entries` is a list of objects");
// Read leniently (a value that is no array as absent), its refusals kept.
constexpr p::Decl kListLater = p::json("later");
constexpr p::Decl kListWideA = p::flag("a").opt();
constexpr p::Decl kListWideB = p::flag("b").opt().also(kListAliases);
constexpr p::Decl kListName = p::text("name").opt().null_is_absent();

const p::Field<ListedItems> kListedItemFields[] = {
    p::list<&ListedItems::stops, &read_list_stop>(kListStops),
    p::list<&ListedItems::entries, &read_list_entry>(kListEntries),
    p::list<&ListedItems::later, &read_list_stop>(kListLater),
    p::present<&ListedItems::wide>(kListWideA),
    p::present<&ListedItems::wide>(kListWideB),
    p::present<&ListedItems::named>(kListName),
};

std::string listed_items_text(const ListedItems& l) {
  std::string out = "stops=";
  if (!l.stops) out += "-";
  for (const ListStop& s : l.stops.value_or(std::vector<ListStop>{}))
    out += fmt::format("({},{})", s.at, s.label);
  out += " entries=";
  if (!l.entries) out += "-";
  for (const ListEntry& e : l.entries.value_or(std::vector<ListEntry>{}))
    out += fmt::format("({},{},{})", e.on, e.amount,
                       e.extra != nullptr ? json::write_compact(*e.extra) : "-");
  if (!l.later)
    out += " later=refused: " + l.later.error();
  else if (*l.later)
    out += fmt::format(" later={}", (*l.later)->size());
  return out + fmt::format(" wide={} named={}", l.wide, l.named);
}

TEST(ParamDeclListsTest, ListsRecordsAndMarksFillTheirMembers) {
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {"{}", "stops=- entries=- wide=false named=false"},
      {"null", "stops=- entries=- wide=false named=false"},
      // An empty list is a list, not an absent key.
      {R"({"stops":[],"entries":[]})", "stops= entries= wide=false named=false"},
      // Texts placed by their index among all the items, numbers as they stand.
      {R"({"stops":["x",0.25,"y"]})", "stops=(0,x)(0.25,n)(1,y) entries=- wide=false named=false"},
      {R"({"stops":["x"]})", "stops=(0,x) entries=- wide=false named=false"},
      // Each object read by the record's own fields: defaults, clamping, its own refusals; an
      // item that is no object reads as one without keys.
      {R"({"entries":[{"on":false,"amount":50},{},7,{"extra":"e"}]})",
       "stops=- entries=(false,10,-)(true,2,-)(true,2,-)(true,2,\"e\") wide=false named=false"},
      // Marks: any value, several keys marking one member, an alias as the key, a null that
      // counts as absent.
      {R"({"a":"x"})", "stops=- entries=- wide=true named=false"},
      {R"({"other":null,"name":null})", "stops=- entries=- wide=true named=false"},
      {R"({"name":5})", "stops=- entries=- wide=false named=true"},
      // Refusals: the list's own message for a value that is no array; the first item refused,
      // the count checked before any item.
      {R"({"stops":{"0":1}})", "error: invalid parameters for `t.cmd`: `stops` is a list"},
      {R"({"stops":null})", "error: invalid parameters for `t.cmd`: `stops` is a list"},
      {R"({"stops":[1,true,[]]})",
       "error: invalid parameters for `t.cmd`: stop 1 is a number or a text"},
      {R"({"stops":[true,1,2,3]})", "error: invalid parameters for `t.cmd`: at most 3 stops"},
      {R"({"stops":[1],"entries":[{"extra":1},{"extra":[]}]})",
       "error: invalid parameters for `t.cmd`: `extra` must be a text"},
      {R"({"stops":[true],"entries":5})",
       "error: invalid parameters for `t.cmd`: stop 0 is a number or a text"},
      // A lenient list: a value that is no array reads as absent; a kept refusal leaves the
      // fields after it read.
      {R"({"later":"x"})", "stops=- entries=- wide=false named=false"},
      {R"({"later":[1,"a"]})", "stops=- entries=- later=2 wide=false named=false"},
      {R"({"later":[1,true],"a":1})",
       "stops=- entries=- later=refused: stop 1 is a number or a text wide=true named=false"},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const auto read = p::read<ListedItems>("t.cmd", params, kListedItemFields);
    EXPECT_EQ(read ? listed_items_text(*read) : "error: " + to_string(read.error()), c.want) << c.params;
  }
}

}  // namespace
}  // namespace param_decl_lists_test
}  // namespace corvanthel_engine
