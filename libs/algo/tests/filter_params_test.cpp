#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/filter_params.hpp"

namespace corvanthel_algo {
namespace filter_params_test {
namespace {

using Kinds = decltype(FilterParams::value);

static_assert(std::is_convertible_v<FilterParams::GaussianBlur, FilterParams>);
static_assert(std::is_convertible_v<const FilterParams::FilterGallery&, FilterParams>);
static_assert(!std::is_constructible_v<FilterParams, int>);

template <class Kind>
std::size_t place_of_copy(const Kind& kind) {
  return FilterParams(kind).value.index();
}

// The places held by parameters made from each kind moved in, then from each kind copied.
template <std::size_t... I>
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> places_held(
    std::index_sequence<I...>) {
  return {{FilterParams(std::variant_alternative_t<I, Kinds>{}).value.index()...},
          {place_of_copy(std::variant_alternative_t<I, Kinds>{})...}};
}

// Parameters made from every kind, moved in or copied, hold that kind at its own place in the
// list, the first and the last included.
TEST(FilterParamsKinds, EachKindIsHeldAtItsOwnPlace) {
  std::vector<std::size_t> places(std::variant_size_v<Kinds>);
  std::iota(places.begin(), places.end(), std::size_t{0});
  const auto [moved, copied] = places_held(std::make_index_sequence<std::variant_size_v<Kinds>>{});
  EXPECT_EQ(moved, places);
  EXPECT_EQ(copied, places);
}

// The kind's fields come in whole, whether it is copied (and keeps its own) or moved in.
TEST(FilterParamsKinds, KindsKeepTheirValues) {
  artistic::GalleryEffect edges(artistic::GalleryFilter::AccentedEdges);
  edges.set("edgeBrightness", 25);
  const FilterParams::FilterGallery gallery{
      {edges, artistic::GalleryEffect(artistic::GalleryFilter::DryBrush)}};
  const FilterParams::Custom custom{{1, 0, 2, 0, -1}, 2, 5};

  const FilterParams from_gallery(gallery);
  EXPECT_EQ(gallery.effects.size(), 2u);
  EXPECT_EQ(std::get<FilterParams::FilterGallery>(from_gallery.value), gallery);
  EXPECT_EQ(std::get<FilterParams::Custom>(FilterParams(custom).value), custom);
  EXPECT_EQ(
      std::get<FilterParams::GaussianBlur>(FilterParams(FilterParams::GaussianBlur{1.5f}).value)
          .radius,
      1.5f);

  FilterParams::FilterGallery moving = gallery;
  const FilterParams from_moved(std::move(moving));
  EXPECT_EQ(std::get<FilterParams::FilterGallery>(from_moved.value), gallery);
  EXPECT_EQ(from_moved, from_gallery);
}

}  // namespace
}  // namespace filter_params_test
}  // namespace corvanthel_algo
