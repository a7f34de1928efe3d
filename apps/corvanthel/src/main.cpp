// Process entry of Ondrel.
#include "corvanthel/startup.hpp"

int main(int argc, char** argv) { return corvanthel::run_main(argc, argv); }
