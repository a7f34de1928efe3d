// The collapsible sections every Properties body is built from, the dock's and those a tool or a
// dialog shows: a header strip with a chevron whose open state the context keeps. Interface
// thread.
#pragma once

#include <string_view>

namespace corvanthel_uikit {
class Ui;
class Id;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::props_layout {

// A collapsible section's header strip `height` high, its open state kept under `id` (absent:
// open): the chevron and the translated title; a click flips it. Whether it is open.
bool section_strip(corvanthel_uikit::Ui& ui, corvanthel_uikit::Id id, std::string_view title,
                   float height);
// The section header; whether the section is open.
bool section(corvanthel_uikit::Ui& ui, std::string_view key, std::string_view title);

}  // namespace corvanthel_ui::props_layout
