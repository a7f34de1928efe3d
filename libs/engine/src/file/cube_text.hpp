// Internals of the lookup-table export, for tests: the text of one table value.
#pragma once

#include <string>

namespace corvanthel_engine::file_cmds::detail {

// Writes the 8 characters of `v` clamped to 0..1 (a value that is not a number counts as 0) in
// fixed notation with exactly six decimals, correctly rounded with ties to even, as printf's
// "%.6f" prints it, from `out` on; answers the end.
char* write_cube_value(char* out, float v);
// The same characters appended to `out`.
void append_cube_value(std::string& out, float v);

}  // namespace corvanthel_engine::file_cmds::detail
