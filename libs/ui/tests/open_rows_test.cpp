/*
 * Checks two registries that hold values of any type under a string id. TypedRows makes a row on
 * first access, even through a const reference, while an OpenRows slot stays empty until assigned.
 * In both, an id keeps its first type.
 */
#include "corvanthel_ui/open_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "corvanthel_base/panic.hpp"

namespace open_rows_test {
namespace {

using corvanthel_ui::OpenRows;
using corvanthel_ui::TypedRows;

// A cache that fills itself when read, as a tool's resolved slices do.
struct Counted {
  // Mutable, so that the const read() can count, which shows whether two accesses reach the same
  // object.
  mutable std::uint64_t reads = 0;
  std::uint64_t read() const { return ++reads; }
};

TEST(TypedRows, ARowReadFirstIsTheRowWrittenLater) {
  TypedRows rows;
  const TypedRows& view = rows;
  EXPECT_EQ(view.row<Counted>("cache").read(), 1u);
  EXPECT_EQ(view.row<Counted>("cache").read(), 2u);
  // The writable access finds the row that the const reads created, with its count of 2.
  EXPECT_EQ(rows.row<Counted>("cache").reads, 2u);
  // Another registry's row of the same id and type is its own.
  TypedRows other;
  EXPECT_EQ(std::as_const(other).row<Counted>("cache").reads, 0u);

  rows.row<std::optional<std::string>>("drag") = "open";
  EXPECT_EQ(view.row<std::optional<std::string>>("drag"), "open");
  EXPECT_EQ(rows.row<std::uint64_t>("made"), 0u);
}

TEST(TypedRows, ARowReadAsAnotherTypeIsAnInternalError) {
  TypedRows rows;
  rows.row<std::uint64_t>("made") = 3;
  EXPECT_THROW((void)rows.row<std::string>("made"), corvanthel_base::Panic);
  EXPECT_THROW((void)std::as_const(rows).row<int>("made"), corvanthel_base::Panic);
  // The failed accesses left the stored 3 untouched.
  EXPECT_EQ(rows.row<std::uint64_t>("made"), 3u);
}

TEST(OpenRows, ASlotIsClosedUntilOpened) {
  OpenRows rows;
  EXPECT_FALSE(std::as_const(rows).slot<int>("filter.lens"));
  rows.slot<int>("filter.lens") = 7;
  EXPECT_EQ(std::as_const(rows).slot<int>("filter.lens"), 7);
  EXPECT_THROW((void)rows.slot<std::string>("filter.lens"), corvanthel_base::Panic);
}

}  // namespace
}  // namespace open_rows_test
