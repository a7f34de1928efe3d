// The keys of the records that the command table writes itself: the document tabs, the
// composite pixel, the swatch colours and the background jobs.
#pragma once

#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::own_cmds::decls {

using namespace params;

// A document by its tab index; absent: the active document.
inline constexpr Decl kDocumentOrActive = typed("document", "index").opt();
inline constexpr Decl kCloseOrInspect[] = {kDocumentOrActive};
inline constexpr Decl kDocument = typed("document", "index");
inline constexpr Decl kActivate[] = {kDocument};
inline constexpr Decl kTo =
    typed("to", "index").wrong_is_refused().refused_as("`to` must be a tab index");
// The document moved: the same key, a value that is no tab index refused.
inline constexpr Decl kMoved =
    kDocumentOrActive.wrong_is_refused().refused_as("`document` must be a tab index");
inline constexpr Decl kMove[] = {kMoved, kTo};
inline constexpr Decl kX = typed("x", "i32").refused_as("x must fit in 32 bits");
inline constexpr Decl kY = typed("y", "i32").refused_as("y must fit in 32 bits");
inline constexpr Decl kPixel[] = {kX, kY};
inline constexpr Decl kForeground = color("foreground").opt();
inline constexpr Decl kBackground = color("background").opt();
inline constexpr Decl kSetColors[] = {kForeground, kBackground};

// A background job by id; absent or null: every running job.
inline constexpr Decl kJob = typed("job", "u64")
                                 .opt()
                                 .noted("(default: every running job)")
                                 .null_is_absent()
                                 .wrong_is_refused()
                                 .refused_as("`job` must be a job id");
inline constexpr Decl kCancel[] = {kJob};

}  // namespace corvanthel_engine::own_cmds::decls
