// Included ahead of every source of the test executables when CORVANTHEL_UNOPTIMIZED_TEST_BODIES
// is on (cmake/Corvanthel.cmake): the bodies of TEST and TEST_F compile without optimisation, and
// so does each test's registration.
//
// Each body runs once, and in the executables compiled at -O1 optimising its assertion expansions
// (and in the sanitizer build generating their instrumented code) is a quarter to a third of a
// test unit's compile time. What a body calls keeps the build's optimisation: the libraries, the
// tests' own helpers and oracles, and the header templates they instantiate, which is where the
// tests spend their time. The sanitizers instrument the unoptimised bodies as well, with nothing
// optimised away.
//
// clang takes the attribute after the declarator of the body's definition, where the macros end;
// g++ takes none there, so with g++ it goes on the body's declaration in the test's class.
#pragma once

#include <gtest/gtest.h>

#if defined(__clang__)
#define CORVANTHEL_TEST_BODY_DECLARED
#define CORVANTHEL_TEST_BODY_DEFINED __attribute__((optnone))
#define CORVANTHEL_TEST_REGISTRATION [[clang::optnone, clang::noinline]]
#elif defined(__GNUC__)
#define CORVANTHEL_TEST_BODY_DECLARED [[gnu::optimize("O0")]]
#define CORVANTHEL_TEST_BODY_DEFINED
#define CORVANTHEL_TEST_REGISTRATION [[gnu::optimize("O0"), gnu::noinline]]
#endif

#if defined(CORVANTHEL_TEST_REGISTRATION)
// GoogleTest's own test definition, except that each test registers itself from a function of
// its own that is neither optimised nor inlined. Otherwise the unit's static initialisation
// inlines the registration of every test in the batch (its names, its source location, its
// factory) into one function of some thousands of calls, which the optimiser and the code
// generator then take many seconds to go through in the executables compiled at -O1 (their test
// units under the sanitizers 257 -> 224 CPU-s in all). It runs once, before main: its speed does
// not matter.
#define CORVANTHEL_GTEST_TEST_(test_suite_name, test_name, parent_class, parent_id)            \
  static_assert(sizeof(GTEST_STRINGIFY_(test_suite_name)) > 1,                                 \
                "test_suite_name must not be empty");                                          \
  static_assert(sizeof(GTEST_STRINGIFY_(test_name)) > 1, "test_name must not be empty");       \
  class GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) : public parent_class {             \
   public:                                                                                     \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)() = default;                            \
    ~GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)() override = default;                  \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)                                         \
    (const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &) = delete;                     \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) & operator=(                            \
        const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &) = delete;                  \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)                                         \
    (GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &&) noexcept = delete;                 \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) & operator=(                            \
        GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &&) noexcept = delete;              \
                                                                                               \
   private:                                                                                    \
    CORVANTHEL_TEST_BODY_DECLARED void TestBody() override;                                    \
    CORVANTHEL_TEST_REGISTRATION static ::testing::TestInfo* corvanthel_register_();           \
    static ::testing::TestInfo* const test_info_ GTEST_ATTRIBUTE_UNUSED_;                      \
  };                                                                                           \
                                                                                               \
  ::testing::TestInfo* GTEST_TEST_CLASS_NAME_(test_suite_name,                                 \
                                              test_name)::corvanthel_register_() {             \
    return ::testing::internal::MakeAndRegisterTestInfo(                                       \
        #test_suite_name, #test_name, nullptr, nullptr,                                        \
        ::testing::internal::CodeLocation(__FILE__, __LINE__), (parent_id),                    \
        ::testing::internal::SuiteApiResolver<parent_class>::GetSetUpCaseOrSuite(__FILE__,     \
                                                                                 __LINE__),    \
        ::testing::internal::SuiteApiResolver<parent_class>::GetTearDownCaseOrSuite(__FILE__,  \
                                                                                    __LINE__), \
        new ::testing::internal::TestFactoryImpl<GTEST_TEST_CLASS_NAME_(test_suite_name,       \
                                                                        test_name)>);          \
  }                                                                                            \
  ::testing::TestInfo* const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)::test_info_ =  \
      GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)::corvanthel_register_();              \
  void GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)::TestBody()

#undef TEST
#define TEST(test_suite_name, test_name)                              \
  CORVANTHEL_GTEST_TEST_(test_suite_name, test_name, ::testing::Test, \
                         ::testing::internal::GetTestTypeId())        \
  CORVANTHEL_TEST_BODY_DEFINED
#undef TEST_F
#define TEST_F(test_fixture, test_name)                                  \
  CORVANTHEL_GTEST_TEST_(test_fixture, test_name, test_fixture,          \
                         ::testing::internal::GetTypeId<test_fixture>()) \
  CORVANTHEL_TEST_BODY_DEFINED
#endif
