/*
 * Turns an error value into a readable message by visiting its variant; std::visit won't compile
 * if an alternative has no matching overload, so a new error kind needs its text added here.
 */
#include "corvanthel_cms/error.hpp"

namespace corvanthel_cms {

std::string to_string(const CmsError& error) {
  struct Visitor {
    std::string operator()(const CmsError::Truncated&) const { return "ICC profile is truncated"; }
    std::string operator()(const CmsError::NotIcc&) const {
      return "not an ICC profile (missing 'acsp' signature)";
    }
    std::string operator()(const CmsError::Invalid& e) const {
      return "invalid ICC profile: " + e.message;
    }
    std::string operator()(const CmsError::Unsupported& e) const {
      return "unsupported ICC feature: " + e.message;
    }
  };
  return std::visit(Visitor{}, error.value);
}

}  // namespace corvanthel_cms
