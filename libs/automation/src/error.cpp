/*
 * Turns an automation error into text: Io errors gain an "I/O: " prefix, while the generic lambda
 * returns other texts unchanged.
 */
#include "corvanthel_automation/error.hpp"

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_automation {

std::string to_string(const AutomationError& error) {
  return std::visit(corvanthel_base::overloaded{
                        [](const AutomationError::Io& e) { return "I/O: " + e.text; },
                        [](const auto& e) { return e.text; },
                    },
                    error.value);
}

}  // namespace corvanthel_automation
