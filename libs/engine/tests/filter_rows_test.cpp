// The filter rows and the tables built from them: a command that runs a value of its own names
// one record, a fixed value's command a value another row runs, and the PSD filters name the
// commands that run their values.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/filter.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"

namespace corvanthel_engine::filter_rows_test {
namespace {

// The rows come back classic first and extended second, each table in its own order, and the menu
// test relies on exactly that sequence. The pointers refer to the rows in the two tables rather
// than to copies, so they hold only as long as the tables do.
std::vector<const filters::FilterRow*> every_row() {
  std::vector<const filters::FilterRow*> out;
  for (const auto rows : {filters::classic_filters(), filters_ext::ext_filters()})
    for (const filters::FilterRow& row : rows) out.push_back(&row);
  return out;
}

// A linear search over a freshly built list, which returns the first row with the id. An unknown
// id gives null, so callers must check before they dereference.
const filters::FilterRow* row_of(std::string_view id) {
  for (const filters::FilterRow* row : every_row())
    if (row->id == id) return row;
  return nullptr;
}

TEST(FilterRows, EachValueHasOneRunningRowThatNamesItsRecord) {
  // The key is the index of the variant alternative, not the parameter values, so two rows that
  // run the same type with different defaults still collide.
  std::map<std::size_t, std::string_view> runner;  // alternative -> the row that runs it
  std::set<std::string_view> ids;
  for (const filters::FilterRow* row : every_row()) {
    EXPECT_TRUE(ids.insert(row->id).second) << row->id << " has two rows";
    // Fixed rows wait for the second loop, because the row that runs their value may come later in
    // the list than they do.
    if (row->fixed) continue;
    const corvanthel_algo::FilterParams value = row->read(json::Value{});
    // On a duplicate, `emplace` keeps the old entry and returns it, so `at->second` names the row
    // that claimed the alternative first.
    const auto [at, added] = runner.emplace(value.value.index(), row->id);
    EXPECT_TRUE(added) << row->id << " runs the value of " << at->second;
    EXPECT_EQ(*records::to_json(value).find("filter"), json::Value(filters::record_name(*row)))
        << row->id;
  }
  for (const filters::FilterRow* row : every_row()) {
    if (!row->fixed) continue;
    const auto value = row->read(json::Value{});
    EXPECT_TRUE(runner.contains(value.value.index()))
        << row->id << " stands for a value no row runs";
  }
}

TEST(FilterRows, EachPsdFilterNamesTheCommandThatRunsItsValue) {
  std::set<std::string_view> named;
  for (const auto& psd : corvanthel_io::smart_map::PSD_FILTERS) {
    EXPECT_TRUE(named.insert(psd.command).second) << psd.command << " has two PSD rows";
    EXPECT_NE(commands::find(psd.command), nullptr) << psd.command;
    // A command outside the "filter." prefix has no filter row to look up, so being registered is
    // enough for it.
    if (!psd.command.starts_with("filter.")) continue;
    const filters::FilterRow* row = row_of(psd.command);
    ASSERT_NE(row, nullptr) << psd.command << " is no filter row";
    EXPECT_FALSE(row->fixed) << psd.command;
  }
}

TEST(FilterRows, TheMenuEntriesAreTheRowsInOrder) {
  const std::vector<const filters::FilterRow*> rows = every_row();
  const auto entries = filter_menu_entries();
  // Has to be an ASSERT: the loop uses one index for both lists and would read past the shorter
  // one.
  ASSERT_EQ(entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(entries[i].id, rows[i]->id);
    EXPECT_EQ(entries[i].label, rows[i]->label) << rows[i]->id;
    EXPECT_TRUE(std::ranges::equal(entries[i].menu, rows[i]->menu)) << rows[i]->id;
    EXPECT_EQ(entries[i].menu.front(), "Filter") << rows[i]->id;
  }
}

}  // namespace
}  // namespace corvanthel_engine::filter_rows_test
