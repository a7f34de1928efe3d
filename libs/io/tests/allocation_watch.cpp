// The PSD library's watch of the largest allocation, so that the hostile import tests can see
// what a forged file makes the import ask for.
#include "../../psd/tests/allocation_watch.cpp"
