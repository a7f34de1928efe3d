#include "corvanthel_compose/pattern.hpp"

#include <utility>

namespace corvanthel_compose::pattern {

PreparedPatterns::PreparedPatterns(std::vector<corvanthel_doc::Pattern> patterns, std::size_t budget)
    : patterns_(std::move(patterns)), budget_(budget) {}

}  // namespace corvanthel_compose::pattern
