// Text layers of an imported document made ready to show: every text layer without a rendered
// cache is laid out by the process-wide text engine and rendered into the document's working
// format; text whose ink would cover more than 67,108,864 pixels gets an empty cache instead.
#pragma once

#include "corvanthel_doc/document.hpp"

namespace corvanthel_io::text_import {

// Holds the text engine's lock for the whole walk. Groups deeper than 100 levels are not entered.
void prepare(corvanthel_doc::Document& document);

}  // namespace corvanthel_io::text_import
