// Video layers by command: pixel layers that hold one image per timeline frame, made blank or
// from a folder of numbered images or one image file, their frames inserted, duplicated,
// deleted, restored and reloaded; and the timeline rendered to numbered image files or one
// animated GIF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::video_cmds {

// The frames of footage at `path`: the images of a folder (by extension, sorted by name) or the
// one file the path names, each flattened into `format` at its own size. The first failure ends
// the load; a load the machine's memory cannot hold is refused while it runs, from the frames
// read so far.
[[nodiscard]] Result<std::vector<corvanthel_raster::Surface>> load_frames(
    std::string_view path, const corvanthel_color::PixelFormat& format, std::string_view command);

// The path of rendered frame `k`: "dir/stem_kkkk.ext", the frame number with four digits at
// least.
[[nodiscard]] std::string frame_file_name(std::string_view dir, std::string_view stem,
                                          std::uint64_t k, std::string_view ext);

// The enabled rule of the frame commands: the active layer is a video layer.
std::optional<std::string> active_video(const Session& session);

// The records of the video-layer commands and of Render Video, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::video_cmds
