// Process entry of Ondrel.
#include "corvanthel/launch.hpp"

int main(int argc, char** argv) {
  const corvanthel::LaunchOptions options = corvanthel::command_line_phase(argc, argv);
  (void)options;  // The later start-up phases take these over as they arrive.
  return 0;
}
