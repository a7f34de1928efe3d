// Copy Layers to Document: "layer.copyToDocument" copies layers of one open document into
// another, converted to the destination's profile, mode and depth, in one undo step there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace layer_copy_cmds {

namespace json = corvanthel_base::json;

// "no document open", "no active layer", then "no other document is open".
std::optional<std::string> enabled(const Session& session);

// {"document", "layers", "offset"}: the destination's index, the new ids and the placement.
extern const RunFn copy_to_document;
// The command's keys, which its reader reads by.
namespace decls {

using namespace params;

// The documents are indices, integers of at least 0; the points two finite numbers of magnitude
// at most 10,000,000.
inline constexpr Decl kDocument = typed("document", "index")
                                      .noted("(destination)")
                                      .refused_as("`document` must be a document index");
inline constexpr Decl kLayers = typed("layers", "[id,…]")
                                    .opt()
                                    .otherwise("the source's selected layers")
                                    .refused_as("`layers` must be an array of layer ids");
inline constexpr Decl kSource = typed("source", "index")
                                    .opt()
                                    .otherwise("active")
                                    .refused_as("`source` must be a document index");
inline constexpr Decl kCenter = flag("center", false).noted("(centre on the destination's canvas)");
inline constexpr Decl kAt = typed("at", "[x,y]")
                                .opt()
                                .noted("(centre the copies on this point)")
                                .refused_as("`at` must be [x, y] (pixels)");
inline constexpr Decl kOffset = typed("offset", "[dx,dy]")
                                    .opt()
                                    .otherwise("[0,0]")
                                    .noted("(from their place in the source)")
                                    .refused_as("`offset` must be [x, y] (pixels)");
inline constexpr Decl kCopy[] = {kDocument, kLayers, kSource, kCenter, kAt, kOffset};

}  // namespace decls

}  // namespace layer_copy_cmds

}  // namespace corvanthel_engine
