// Included ahead of every source of the test executables when CORVANTHEL_UNOPTIMIZED_TEST_BODIES
// is on (cmake/Corvanthel.cmake): the bodies of TEST and TEST_F compile without optimisation.
//
// Each body runs once, and in the sanitizer build optimising its assertion expansions and
// generating their instrumented code is a quarter to a third of a test unit's compile time. What
// a body calls keeps the build's optimisation: the libraries, the tests' own helpers and oracles,
// and the header templates they instantiate, which is where the tests spend their time. The
// sanitizers instrument the unoptimised bodies as well, with nothing optimised away.
//
// Only clang takes an attribute after the declarator of a definition, where the macros end; with
// any other compiler the macros stay as GoogleTest defines them.
#pragma once

#include <gtest/gtest.h>

#if defined(__clang__)
#undef TEST
#define TEST(test_suite_name, test_name) \
  GTEST_TEST(test_suite_name, test_name) __attribute__((optnone))
#undef TEST_F
#define TEST_F(test_fixture, test_name) \
  GTEST_TEST_F(test_fixture, test_name) __attribute__((optnone))
#endif
