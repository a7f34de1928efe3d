# Helpers every library, test, benchmark and fuzz target uses.
#
#   corvanthel_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                             [TEST_DEPS <targets>...] [TEST_LABEL <label>]
#                             [TEST_SHARDS <n>] [LONG_TESTS] [OPTIMIZED_TESTS]
#                             [SANITIZER_OPTIMIZED_TESTS] [SANITIZER_UNOPTIMIZED]
#                             [PCH_HEADERS <headers>...]
#                             [FUZZ_PCH_HEADERS <headers>...])
#
# builds libs/<name>/src/**.cpp into the static library corvanthel_<name> (alias
# corvanthel::<name>) with public headers in libs/<name>/include. When libs/<name>/tests holds
# sources, they become the GoogleTest executable <name>_tests, registered with CTest under that
# name with the label `unit`, or TEST_LABEL. LONG_TESTS marks an executable that is not sharded
# but runs for several seconds, which CTest then starts early (corvanthel_long_test). Tests
# labelled `gpu` run under a virtual X server with Mesa's software rasteriser (scripts/gpu-test),
# so they need no display. OPTIMIZED_TESTS compiles the tests at CORVANTHEL_TEST_OPTIMIZE_HEAVY,
# SANITIZER_OPTIMIZED_TESTS does so in the sanitizer build only (see corvanthel_test_options). SANITIZER_UNOPTIMIZED compiles the library
# itself without optimisation in the sanitizer build but for the sources where the tests spend
# their time, marked with corvanthel_sanitizer_hot (see CORVANTHEL_SANITIZER_UNOPTIMIZED_LIBS). Every
# libs/<name>/fuzz/*_fuzz.cpp becomes a libFuzzer executable in fuzz builds (-DCORVANTHEL_FUZZ=ON,
# the sanitizer build of `make check`), linked from the same objects as the tests; the target
# fuzz_all builds only them and what they link. PCH_HEADERS adds the library's own headers that
# most of its sources include to its precompiled header in the g++ build (see corvanthel_pch);
# FUZZ_PCH_HEADERS adds those that most of its fuzz sources include to their precompiled header.

# The standard library and fmt headers that most sources include, compiled once per target
# (target_precompile_headers) instead of once per source; test executables add GoogleTest.
# Sources compiled with options of their own (-mavx2, -O3) must skip it: SKIP_PRECOMPILE_HEADERS.
set(CORVANTHEL_PCH_HEADERS
    <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <expected> <functional> <limits>
    <map> <memory> <optional> <span> <string> <string_view> <utility> <variant> <vector>
    <fmt/format.h>)

#   corvanthel_pch(<target> [TEST] [IF_SHARED] [ANY_COMPILER] [HEADERS <headers>...])
# gives <target> the precompiled headers; TEST adds GoogleTest's header. The test executables of
# one to eight sources (the road tests, the executable's) and the fuzz targets pass IF_SHARED: they
# take a header that other targets build anyway, and go without when there is none, as building
# one for them alone costs more than it saves them. Benchmarks and the executable go without: the
# header's declarations come before the code's own, which changes what g++ inlines and reports (a
# false array-bounds error in one benchmark), and their speed is what is measured.
# Targets that compile with the same definitions and options share one precompiled header:
# one of them builds it and the others reuse it (REUSE_FROM), as a header built with other
# macros would be refused. Which targets match is known only once every target is declared, so
# the headers are given at the end of the configuration (corvanthel_pch_share). The imported
# targets of a folder (pkg-config's) cannot be seen from the top folder: what they give to
# compile with is noted at the end of their own folder (corvanthel_pch_note_imported), so that the
# targets linking them share a header too instead of building one each. Both compilers
# take a shared header: g++ (the tests' build) and clang (the sanitizer build, where each header
# costs the most to build).
# HEADERS adds headers of the project's own, in the g++ build only (in both with ANY_COMPILER);
# the target then builds a header of its own, or shares one with the targets that name the same.
# A library whose sources nearly all include the same large header (the
# interface's lib.hpp, some 41,000 lines with what it includes) then parses it once instead of
# once per batch: 1.2 to 2.1 of a batch's 9 to 17 CPU-s, for a header that takes 12 CPU-s to
# build (and 0.35 GB of disk). The engine's common headers saved a tenth of that, less than
# their header costs. A precompiled header is a system header, so the code of the headers it
# holds reports no warnings in that target: it is checked where the targets that link the
# library include it (its tests). clang keeps the shared header.
# -DCORVANTHEL_PCH_SHARE=OFF gives each target a header of its own.
option(CORVANTHEL_PCH_SHARE "Targets with the same compile flags share one precompiled header" ON)
function(corvanthel_pch target)
  cmake_parse_arguments(ARG "TEST;IF_SHARED;ANY_COMPILER" "" "HEADERS" ${ARGN})
  set(headers ${CORVANTHEL_PCH_HEADERS})
  if(ARG_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if(ARG_HEADERS AND (ARG_ANY_COMPILER OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
    list(APPEND headers ${ARG_HEADERS})
  endif()
  if(NOT CORVANTHEL_PCH_SHARE)
    if(NOT ARG_IF_SHARED)
      target_precompile_headers(${target} PRIVATE ${headers})
    endif()
    return()
  endif()
  set_property(TARGET ${target} PROPERTY CORVANTHEL_PCH_LIST "${headers}")
  set_property(TARGET ${target} PROPERTY CORVANTHEL_PCH_IF_SHARED ${ARG_IF_SHARED})
  get_property(noted DIRECTORY PROPERTY CORVANTHEL_PCH_IMPORTED_NOTED)
  if(NOT noted)
    set_property(DIRECTORY PROPERTY CORVANTHEL_PCH_IMPORTED_NOTED ON)
    cmake_language(DEFER CALL corvanthel_pch_note_imported)
  endif()
  get_property(pending GLOBAL PROPERTY CORVANTHEL_PCH_PENDING)
  if(NOT pending)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL corvanthel_pch_share)
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANTHEL_PCH_PENDING ${target})
endfunction()

# Notes the definitions and options that each imported target of the current folder gives to
# what links it (CORVANTHEL_PCH_IMPORTED_<name>, a global property). Two folders may import the
# same package under the same name; a name imported with different requirements counts as unknown.
function(corvanthel_pch_note_imported)
  get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
  foreach(dep IN LISTS imported)
    set(reqs "")
    corvanthel_append_properties(reqs ${dep} INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    string(JOIN "|" reqs "noted" ${reqs})
    get_property(known GLOBAL PROPERTY CORVANTHEL_PCH_IMPORTED_${dep} SET)
    get_property(before GLOBAL PROPERTY CORVANTHEL_PCH_IMPORTED_${dep})
    if(known AND NOT before STREQUAL reqs)
      set(reqs "unknown")
    endif()
    set_property(GLOBAL PROPERTY CORVANTHEL_PCH_IMPORTED_${dep} "${reqs}")
  endforeach()
endfunction()

# Appends to the list <list> the values of the properties <props>... of <target>, where set.
function(corvanthel_append_properties list target)
  foreach(prop IN LISTS ARGN)
    get_target_property(value ${target} ${prop})
    if(value)
      list(APPEND ${list} ${value})
    endif()
  endforeach()
  set(${list} ${${list}} PARENT_SCOPE)
endfunction()

# Definitions that name the tests' data folders and tools: no header of the precompiled ones reads
# them. Neither they nor the options that turn a warning off (-Wno-...: the precompiled headers
# are system headers, which report no warnings, and a unit's own code is checked with its own
# options) part the targets that share a header. Both compilers take a header built without a
# definition that the unit has, not the other way round, so the header is built by a target
# without them (corvanthel_pch_share). psd_tests and codecs_tests, gfx_tests and gpu_tests differ
# only by these from other test executables compiled at their level, and the graphics libraries
# from the others.
set(CORVANTHEL_PCH_UNREAD_DEFINITIONS CORVANTHEL_CORPORA_DIR GLSLANG_VALIDATOR)

# The definitions and options <target> compiles with, from its own properties and the usage
# requirements of what it links (transitively), with the header list: the key of the targets
# that may share a precompiled header. <links> is the number of targets it links, transitively.
# <unread_out> is the list of the target's definitions that CORVANTHEL_PCH_UNREAD_DEFINITIONS
# names and of its -Wno- options, which the key leaves out. A requirement that holds in some configurations only
# ($<$<CONFIG:Debug>:TBB_USE_DEBUG>, which every target linking TBB gets) counts as what it
# gives in the build's configuration, where there is only one (Ninja, Makefiles): otherwise the
# targets that link TBB and the others built headers of their own from the same command line.
function(corvanthel_pch_key target out links_out unread_out)
  get_target_property(key ${target} CORVANTHEL_PCH_LIST)
  corvanthel_append_properties(key ${target} COMPILE_DEFINITIONS COMPILE_OPTIONS)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen "")
  while(todo)
    list(POP_FRONT todo dep)
    # A private link of a static library ($<LINK_ONLY:...>) brings no usage requirements, nor
    # does a plain library file. A link that cannot be followed from here (an expression, an
    # imported target of another folder that was not noted) may bring any: the target then
    # shares with none.
    if(dep MATCHES "^\\$<LINK_ONLY:" OR dep IN_LIST seen)
      continue()
    elseif(NOT TARGET ${dep} AND dep MATCHES "::" AND NOT dep MATCHES "\\$<")
      # An imported target of another folder: what it was noted to give, where it was.
      get_property(reqs GLOBAL PROPERTY CORVANTHEL_PCH_IMPORTED_${dep})
      if(reqs MATCHES "^noted")
        list(APPEND seen ${dep})
        string(REPLACE "|" ";" reqs "${reqs}")
        list(REMOVE_AT reqs 0)
        list(APPEND key ${reqs})
      else()
        list(APPEND key "alone:${target}")
      endif()
      continue()
    elseif(dep MATCHES "\\$<" OR (NOT TARGET ${dep} AND dep MATCHES "::"))
      list(APPEND key "alone:${target}")
      continue()
    elseif(NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    corvanthel_append_properties(key ${dep} INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    corvanthel_append_properties(todo ${dep} INTERFACE_LINK_LIBRARIES)
  endwhile()
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(kept "")
  set(unread "")
  foreach(item IN LISTS key)
    if(NOT multi_config AND item MATCHES "^\\$<\\$<CONFIG:([^>]*)>:([^$]*)>$")
      set(value ${CMAKE_MATCH_2})
      string(TOUPPER "${CMAKE_MATCH_1}" configs)
      string(REPLACE "," ";" configs "${configs}")
      if(NOT config IN_LIST configs)
        continue()
      endif()
      set(item ${value})
      if(item STREQUAL "")
        continue()
      endif()
    endif()
    if(item MATCHES "^-Wno-[a-z0-9-]+$" OR (item MATCHES "^(-D)?([A-Za-z_][A-Za-z0-9_]*)(=.*)?$"
       AND CMAKE_MATCH_2 IN_LIST CORVANTHEL_PCH_UNREAD_DEFINITIONS))
      list(APPEND unread "${item}")
      continue()
    endif()
    list(APPEND kept "${item}")
  endforeach()
  set(key ${kept})
  list(REMOVE_DUPLICATES key)
  list(SORT key)
  string(MD5 key "${key}")
  set(${out} ${key} PARENT_SCOPE)
  list(LENGTH seen count)
  set(${links_out} ${count} PARENT_SCOPE)
  list(SORT unread)
  set(${unread_out} "${unread}" PARENT_SCOPE)
endfunction()

# Makes <target> the owner of the header of key <key> if it has fewer of the items the key leaves
# out (<unread>), or as many and links fewer targets (<links>), than the owner so far.
function(corvanthel_pch_claim key target links unread)
  list(LENGTH unread weight)
  get_property(owner GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_${key})
  get_property(owner_links GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_LINKS_${key})
  get_property(owner_weight GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_WEIGHT_${key})
  if(NOT owner OR weight LESS owner_weight
     OR (weight EQUAL owner_weight AND links LESS owner_links))
    set_property(GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_${key} ${target})
    set_property(GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_LINKS_${key} ${links})
    set_property(GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_WEIGHT_${key} ${weight})
  endif()
endfunction()

# Each header is built by the target of its group with the fewest definitions and options that
# the key leaves out, and of those the one that links the fewest others, so that the group's
# other targets wait for little before their first unit. A target that lacks some of the
# owner's builds the header with its own (a target of its own group that has the same).
function(corvanthel_pch_share)
  get_property(targets GLOBAL PROPERTY CORVANTHEL_PCH_PENDING)
  foreach(target IN LISTS targets)
    # g++ takes a precompiled header only ahead of everything else in the unit: there the tests'
    # own definition of TEST and TEST_F comes with the header (corvanthel_test_options).
    get_target_property(bodies ${target} CORVANTHEL_PCH_TEST_BODIES)
    if(bodies)
      set_property(TARGET ${target} APPEND PROPERTY CORVANTHEL_PCH_LIST <corvanthel_test/test_bodies.hpp>)
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    corvanthel_pch_key(${target} key links unread)
    set(key_${target} ${key})
    set(links_${target} ${links})
    set(unread_${target} "${unread}")
    get_target_property(if_shared_${target} ${target} CORVANTHEL_PCH_IF_SHARED)
    if(NOT if_shared_${target})
      corvanthel_pch_claim(${key} ${target} ${links} "${unread}")
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_property(owner GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_${key_${target}})
    if(NOT owner)
      continue()
    endif()
    set(covered ON)
    foreach(item IN LISTS unread_${owner})
      if(NOT item IN_LIST unread_${target})
        set(covered OFF)
      endif()
    endforeach()
    if(NOT covered)
      string(MD5 key "${key_${target}};${unread_${target}}")
      set(key_${target} ${key})
      if(NOT if_shared_${target})
        corvanthel_pch_claim(${key} ${target} ${links_${target}} "${unread_${target}}")
      endif()
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_property(owner GLOBAL PROPERTY CORVANTHEL_PCH_OWNER_${key_${target}})
    if(NOT owner)
      continue()
    elseif(owner STREQUAL target)
      get_target_property(headers ${target} CORVANTHEL_PCH_LIST)
      target_precompile_headers(${target} PRIVATE ${headers})
    else()
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()

# Libraries and test executables compile their sources in batches (unity builds): each batch
# parses the headers and emits the inline functions and template instances its sources share
# once, where a unit per source repeats them; most of a unit's time goes there. Sources with
# compile options, definitions or include folders of their own are compiled alone, as are
# generated sources and a source marked SKIP_UNITY_BUILD_INCLUSION. Such properties may be set
# anywhere in the target's CMakeLists.txt: the batches are made at the end of it.
# -DCORVANTHEL_UNITY_LIBS=OFF and -DCORVANTHEL_UNITY_TESTS=OFF compile every source on its own.
# Test batches are eight times as large as library ones: test sources are short next to the
# headers they include (GoogleTest's above all), so a larger batch saves more of the repeated
# parsing and instantiation (32 sources a batch rather than 16: ui_tests 145 -> 117 CPU-s in the
# g++ build; up to 64 rather than 32, spread evenly: the batches of the interface's, the engine's,
# the algorithms' and io's tests 434 -> 381 CPU-s in the g++ build and 532 -> 426 in the sanitizer
# build, 2.6 and 2.8 GiB at most for a unit). Each test source keeps
# its own declarations in a namespace named after it, so that what it declares and the
# using-directives it makes do not reach the sources after it in the batch. A library's batch
# decides what the optimiser inlines into the program's own code (its growth limits are per unit:
# see libs/vector's stroker), so the optimised build's library batches stay as they are. The
# sanitizer build's speed is not the product's: its libraries compile in batches of 32, which
# spares most of their repeated instantiation and its instrumented code generation, and the
# unoptimised sources of some in batches of 64 (CORVANTHEL_UNITY_UNOPTIMIZED_BATCH_SIZE).
option(CORVANTHEL_UNITY_LIBS "Compile libraries in batches of sources" ON)
option(CORVANTHEL_UNITY_TESTS "Compile test executables in batches of sources" ON)
if(CORVANTHEL_SANITIZE)
  set(corvanthel_lib_batch 32)
else()
  set(corvanthel_lib_batch 8)
endif()
set(CORVANTHEL_UNITY_BATCH_SIZE ${corvanthel_lib_batch} CACHE STRING "Sources per batch of a library")
# The sources of a library compiled without optimisation in the sanitizer build
# (SANITIZER_UNOPTIMIZED) batch like the tests' (up to 64, spread evenly): at -O0 nothing is
# inlined, and some three fifths of such a batch's code are the header templates and inline
# functions it instantiates, two fifths of which another batch of the same library instantiates
# too (the engine's seven batches: 16 of their 42 MB of such code). Two of the engine's batches
# compiled together took 26.5 s instead of 14.6 + 15.4, at 2.6 GB instead of 1.7.
set(CORVANTHEL_UNITY_UNOPTIMIZED_BATCH_SIZE 64 CACHE STRING
    "Sources per batch of a library's unoptimised sources in the sanitizer build")
set(CORVANTHEL_UNITY_TEST_BATCH_SIZE 64 CACHE STRING "Sources per batch of a test executable")

# Test executables compile at their own optimisation level in the optimised builds. Most of a
# test unit's time goes to optimising the test bodies, whose speed does not matter. In both builds
# they compile without optimisation, while the tests of most executables run as long, since they
# spend their time in the libraries: in the g++ build a fifth less compile time than -O1 (1,485 ->
# 1,180 CPU-s for all test units), in the clang build (the sanitizer build, whose libraries run
# at -O1) less than half. The executables whose own sources hold heavy oracles (brute-force
# references, whole-image loops) take CORVANTHEL_TEST_OPTIMIZE_HEAVY instead (corvanthel_library's
# OPTIMIZED_TESTS): at -O0 vector's tests ran four times as long and algo's and cms's twice, which
# cost more than their compile saved. The libraries under test, the benchmarks and the
# executables keep the build's own level.
# -DCORVANTHEL_TEST_OPTIMIZE= (empty) compiles the tests like the libraries.
set(CORVANTHEL_TEST_OPTIMIZE "-O0" CACHE STRING
    "Optimisation flag of test executables in optimised builds")
set(CORVANTHEL_TEST_OPTIMIZE_HEAVY "-O1" CACHE STRING
    "Optimisation flag of the test executables with heavy oracles of their own (OPTIMIZED_TESTS)")

# The bodies of TEST and TEST_F compile without optimisation, and so does each test's
# registration (tests/include/corvanthel_test/test_bodies.hpp), which matters in the executables
# that compile at -O1 (OPTIMIZED_TESTS, and SANITIZER_OPTIMIZED_TESTS in the sanitizer build):
# each body runs once, and optimising its assertion expansions is a quarter to a third of a test
# unit's compile time there. What the bodies call keeps -O1: the tests' helpers and oracles and
# the header templates they instantiate, where those tests spend their time (whole test units at
# -O0 made cms_tests run three times as long under the sanitizers). clang reads the header ahead
# of each source of every test executable. g++, which takes a precompiled header only ahead of
# everything else, reads it with the shared precompiled header of the executables compiled at -O1
# (corvanthel_pch_share) and only there: in the g++ executables compiled at -O0 the registrations
# in functions of their own cost more than they saved (engine_tests 158 -> 167 CPU-s).
# -DCORVANTHEL_UNOPTIMIZED_TEST_BODIES=OFF optimises the bodies too.
option(CORVANTHEL_UNOPTIMIZED_TEST_BODIES
       "Compile the bodies of the tests without optimisation" ON)

# Most test executables and the fuzz targets compile their own sources at a lower level than the
# libraries they link. A template or inline function that both use (a vector's copy, a
# std::function call, a JSON accessor) is one symbol for the linker, which keeps the copy of the
# first file it reads; the executable's objects come first on its link line, so the libraries ran
# the unoptimised copies of all they share with the tests (under the sanitizers ui_tests took
# 253 s instead of 178). Such an executable reads every project library it links whole, before
# its own objects (corvanthel_libraries_first), so that the libraries' copies are kept; the
# libraries compiled without optimisation (SANITIZER_UNOPTIMIZED) come after the others, for the
# same reason. The libraries come in the order of their dependencies, each after the ones it
# uses. An executable compiled at the libraries' own level keeps the usual order: under the
# sanitizers the libraries' copies also carry the fuzzer's coverage hooks, and vector_tests and
# raster_tests ran 4-5 % longer with them.
# -DCORVANTHEL_LIBRARIES_FIRST=OFF links such executables in the usual order.
option(CORVANTHEL_LIBRARIES_FIRST
       "Link test executables and fuzz targets with the project's libraries read first" ON)
function(corvanthel_libraries_first target)
  if(NOT CORVANTHEL_LIBRARIES_FIRST)
    return()
  endif()
  get_property(pending GLOBAL PROPERTY CORVANTHEL_LIBRARIES_FIRST_PENDING)
  if(NOT pending)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL corvanthel_libraries_first_all)
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANTHEL_LIBRARIES_FIRST_PENDING ${target})
endfunction()

# Appends to the global property CORVANTHEL_LINKED the project's static libraries that the items
# `deps` name, each after the libraries it links itself (a library met again while its own are
# walked, through a cycle, is not walked twice).
function(corvanthel_linked_libraries deps)
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(dep ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    get_target_property(type ${dep} TYPE)
    get_target_property(imported ${dep} IMPORTED)
    get_property(entered GLOBAL PROPERTY CORVANTHEL_LINKED_ENTERED)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR imported OR NOT dep MATCHES "^corvanthel_"
       OR dep IN_LIST entered)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY CORVANTHEL_LINKED_ENTERED ${dep})
    get_target_property(own ${dep} INTERFACE_LINK_LIBRARIES)
    if(own)
      corvanthel_linked_libraries("${own}")
    endif()
    set_property(GLOBAL APPEND PROPERTY CORVANTHEL_LINKED ${dep})
  endforeach()
endfunction()

function(corvanthel_libraries_first_all)
  get_property(targets GLOBAL PROPERTY CORVANTHEL_LIBRARIES_FIRST_PENDING)
  get_property(unoptimised GLOBAL PROPERTY CORVANTHEL_UNOPTIMISED_LIBRARIES)
  foreach(target IN LISTS targets)
    set_property(GLOBAL PROPERTY CORVANTHEL_LINKED "")
    set_property(GLOBAL PROPERTY CORVANTHEL_LINKED_ENTERED "")
    get_target_property(deps ${target} LINK_LIBRARIES)
    if(deps)
      corvanthel_linked_libraries("${deps}")
    endif()
    get_property(libs GLOBAL PROPERTY CORVANTHEL_LINKED)
    set(first "")
    set(last "")
    foreach(lib IN LISTS libs)
      if(lib IN_LIST unoptimised)
        list(APPEND last "$<TARGET_FILE:${lib}>")
      else()
        list(APPEND first "$<TARGET_FILE:${lib}>")
      endif()
    endforeach()
    list(APPEND first ${last})
    if(first)
      list(JOIN first " " files)
      set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS
                   "SHELL:-Wl,--whole-archive ${files} -Wl,--no-whole-archive")
    endif()
  endforeach()
endfunction()

#   corvanthel_test_options(<target> [OPTIMIZED] [SANITIZER_OPTIMIZED])
# gives the test executable <target> the test optimisation level (OPTIMIZED: the level of tests
# with heavy oracles; SANITIZER_OPTIMIZED: that level in the sanitizer build only, for tests
# whose unoptimised run under the sanitizers costs more than their compile saves, such as the
# framebuffer comparisons of the GPU tests), and the unoptimised test bodies where they are on;
# in the sanitizer build it links position-dependent.
function(corvanthel_test_options target)
  cmake_parse_arguments(ARG "OPTIMIZED;SANITIZER_OPTIMIZED" "" "" ${ARGN})
  set(level ${CORVANTHEL_TEST_OPTIMIZE})
  if(ARG_OPTIMIZED OR (ARG_SANITIZER_OPTIMIZED AND CORVANTHEL_SANITIZE))
    set(level ${CORVANTHEL_TEST_OPTIMIZE_HEAVY})
  endif()
  if(level)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:${level}>")
  endif()
  # In the sanitizer build linked as a position-dependent executable, as the fuzz targets are:
  # the addresses in the libraries' objects, their instrumentation's tables and globals are fixed
  # at link time instead of relocated at each start. Its 31 test executables linked in 16.9 CPU-s
  # instead of 23.1 and wrote 2.9 GB instead of 3.6 (the interface's 508 -> 395 MB). The g++
  # build's links (mold) took 2.9 CPU-s either way, so they stay position-independent, as do the
  # libraries and the shipped program; the objects are the same.
  if(CORVANTHEL_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  # Read after the libraries where they are optimised more than the executable's own sources.
  if(level AND NOT level STREQUAL CMAKE_CXX_FLAGS_RELEASE)
    corvanthel_libraries_first(${target})
  endif()
  # Named through the include path, so that the command lines of clones in other folders match
  # for the compiler cache.
  if(CORVANTHEL_UNOPTIMIZED_TEST_BODIES AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/include)
    target_compile_options(${target} PRIVATE "SHELL:-include corvanthel_test/test_bodies.hpp")
  elseif(CORVANTHEL_UNOPTIMIZED_TEST_BODIES AND level STREQUAL CORVANTHEL_TEST_OPTIMIZE_HEAVY)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/include)
    set_property(TARGET ${target} PROPERTY CORVANTHEL_PCH_TEST_BODIES ON)
  endif()
endfunction()

#   corvanthel_unity(<target> [TEST])
# batches the sources of <target>, made in the current folder, once the folder's CMakeLists.txt
# has been read; TEST takes the test executables' batch size, and spreads the sources evenly over
# as many batches as that size needs (EVEN): 144 sources make three batches of 48 rather than two
# of 64 and one of 16, which takes less memory at its peak and leaves no short batch to the end
# of the build.
function(corvanthel_unity target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    set(size ${CORVANTHEL_UNITY_TEST_BATCH_SIZE})
    set(even EVEN)
  else()
    set(size ${CORVANTHEL_UNITY_BATCH_SIZE})
    set(even "")
  endif()
  set_property(TARGET ${target} PROPERTY CORVANTHEL_UNITY_BATCHED ON)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corvanthel_unity_batches [[${target}]] ${size} ${even})")
endfunction()

# Sets <out> to ON when the source <src> of the current folder is compiled alone (see above), and
# to OFF when it may join a batch.
function(corvanthel_unity_alone src out)
  set(${out} ON PARENT_SCOPE)
  if(src MATCHES "\\$<" OR NOT src MATCHES "\\.cpp$")
    return()
  endif()
  set(path ${src})
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  foreach(prop GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS
               COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(value ${path} ${prop})
    if(value)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# The batch files are written here rather than by CMake's UNITY_BUILD, which includes each
# source by its absolute path: a batch names its sources relative to its own folder, so that
# clones in different folders (with their build folders inside them) write the same batches and
# share the compiler cache's entries. In a library compiled at -O0 in the sanitizer build
# (SANITIZER_UNOPTIMIZED), the sources that keep the build's level (corvanthel_sanitizer_hot)
# make batches of their own, so that both kinds still batch.
function(corvanthel_unity_batches target size)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(levels ${target} CORVANTHEL_SANITIZER_LEVELS)
  set(even ${ARGV2})
  # The marked sources' batches come first in the archive, so that a template or inline function
  # that both kinds use is linked from an optimised object where the link order leaves it open.
  set(groups OFF)
  if(levels)
    set(groups ON OFF)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(kept "")
  set(index 0)
  foreach(group IN LISTS groups)
    set(group_size ${size})
    set(group_even ${even})
    if(levels AND NOT group)
      set(group_size ${CORVANTHEL_UNITY_UNOPTIMIZED_BATCH_SIZE})
      set(group_even EVEN)
    endif()
    if(group_even STREQUAL "EVEN")
      corvanthel_unity_even(group_size)
    endif()
    set(batch "")
    set(lines "")
    foreach(src IN LISTS srcs)
      corvanthel_unity_alone(${src} alone)
      if(alone)
        if(group STREQUAL "OFF")
          list(APPEND kept ${src})
        endif()
        continue()
      endif()
      set(path ${src})
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      set(hot OFF)
      if(levels)
        get_source_file_property(hot ${path} CORVANTHEL_SANITIZER_HOT)
      endif()
      if((hot AND NOT group) OR (group AND NOT hot))
        continue()
      endif()
      list(APPEND batch ${src})
      file(RELATIVE_PATH rel ${dir} ${path})
      string(APPEND lines "#include \"${rel}\"\n")
      list(LENGTH batch count)
      if(count EQUAL group_size)
        corvanthel_unity_next_batch()
        set(batch "")
        set(lines "")
      endif()
    endforeach()
    list(LENGTH batch count)
    if(count EQUAL 1)
      list(APPEND kept ${batch})
      if(group)
        corvanthel_sanitizer_level(${batch})
      endif()
    elseif(count GREATER 1)
      corvanthel_unity_next_batch()
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# In corvanthel_unity_batches: sets <size_var> to the size that spreads the sources of `group` that
# join batches evenly over as many batches as <size_var> needs. A macro, so that it reads the
# batching's own variables.
macro(corvanthel_unity_even size_var)
  set(total 0)
  foreach(src IN LISTS srcs)
    corvanthel_unity_alone(${src} alone)
    if(alone)
      continue()
    endif()
    set(hot OFF)
    if(levels)
      set(path ${src})
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      get_source_file_property(hot ${path} CORVANTHEL_SANITIZER_HOT)
    endif()
    if((hot AND group) OR (NOT hot AND NOT group))
      math(EXPR total "${total} + 1")
    endif()
  endforeach()
  if(total GREATER 0)
    math(EXPR batches "(${total} + ${${size_var}} - 1) / ${${size_var}}")
    math(EXPR ${size_var} "(${total} + ${batches} - 1) / ${batches}")
  endif()
endmacro()

# In corvanthel_unity_batches: writes `lines` as the batch file numbered `index` of `dir`, keeps
# it among the target's sources (at the build's own level in the `group` of marked sources) and
# moves `index` on. A macro, so that it sets the batching's own variables.
macro(corvanthel_unity_next_batch)
  corvanthel_unity_write(${dir}/batch_${index}.cpp "${lines}")
  list(LENGTH batch batch_sources)
  if(NOT batch_sources LESS CORVANTHEL_HEAVY_BATCH_SOURCES)
    corvanthel_heavy(${target})
  endif()
  list(APPEND kept ${dir}/batch_${index}.cpp)
  if(group)
    corvanthel_sanitizer_level(${dir}/batch_${index}.cpp)
  endif()
  math(EXPR index "${index} + 1")
endmacro()

# Writes <file> only when its text changes, so that a new configuration does not rebuild
# unchanged batches.
function(corvanthel_unity_write file text)
  file(CONFIGURE OUTPUT ${file} CONTENT "// Sources compiled together (cmake/Corvanthel.cmake).\n${text}" @ONLY)
endfunction()

# The build's memory. A few units take several times the memory of the rest: the largest batches
# of the test executables (37 to 64 sources of the engine's, the interface's, the algorithms' and
# io's tests) peak at 1.9 to 2.7 GiB in the g++ build, where no library batch passes 1.1 GiB and
# most stay under 0.7. With as many jobs as processors, a many-core machine then ran out of
# memory whenever several of them compiled at once (fifteen jobs in 23 GiB). The targets that
# hold such batches compile and link in a Ninja pool (corvanthel_heavy) whose depth is sized
# from the machine's memory and processors when the build is configured: at the default number
# of jobs (one a processor), the pool's units at CORVANTHEL_HEAVY_UNIT_MIB each and every other
# job at CORVANTHEL_LIGHT_UNIT_MIB (a light unit's typical peak: they seldom all peak together)
# stay within nine tenths of the memory: 4 heavy jobs of 15 in 23.5 GiB, 3 of 8 in 16 GiB. The other jobs are not
# held back, so a machine with memory to spare builds as fast as before. -DCORVANTHEL_HEAVY_JOBS=<n>
# sets the depth instead. The test `build_memory` checks the generated pool against the machine.
set(CORVANTHEL_HEAVY_BATCH_SOURCES 33 CACHE STRING
    "A target with a batch of at least this many sources compiles in the pool of heavy jobs")
if(CORVANTHEL_SANITIZE)
  # Instrumented code takes more memory: in the sanitizer build the test batches and the
  # unoptimised library batches of 64 peak at up to 3 GiB, and the other units take some 0.9 GiB
  # on average (1.6 GiB at most, io's optimised batches of 32).
  set(corvanthel_heavy_mib 3200)
  set(corvanthel_light_mib 896)
else()
  set(corvanthel_heavy_mib 3072)
  set(corvanthel_light_mib 768)
endif()
# -DCORVANTHEL_HEAVY_UNIT_MIB and -DCORVANTHEL_LIGHT_UNIT_MIB set the two figures instead.
if(NOT CORVANTHEL_HEAVY_UNIT_MIB)
  set(CORVANTHEL_HEAVY_UNIT_MIB ${corvanthel_heavy_mib})
endif()
if(NOT CORVANTHEL_LIGHT_UNIT_MIB)
  set(CORVANTHEL_LIGHT_UNIT_MIB ${corvanthel_light_mib})
endif()
set(CORVANTHEL_HEAVY_JOBS "" CACHE STRING "Depth of the pool of heavy jobs (empty: from the machine's memory)")
cmake_host_system_information(RESULT CORVANTHEL_MACHINE_MIB QUERY TOTAL_PHYSICAL_MEMORY)
cmake_host_system_information(RESULT CORVANTHEL_MACHINE_PROCESSORS QUERY NUMBER_OF_LOGICAL_CORES)
#   corvanthel_heavy_depth(<out> <memory MiB> <processors> <heavy MiB> <light MiB>)
# sets <out> to the largest number of heavy jobs, at least one and at most <processors>, that
# fit nine tenths of <memory MiB> beside light jobs on the other processors.
function(corvanthel_heavy_depth out memory processors heavy light)
  math(EXPR room "${memory} * 9 / 10 - ${processors} * ${light}")
  math(EXPR extra "${heavy} - ${light}")
  if(room LESS extra)
    set(depth 1)
  else()
    math(EXPR depth "${room} / ${extra}")
  endif()
  if(depth GREATER processors)
    set(depth ${processors})
  endif()
  set(${out} ${depth} PARENT_SCOPE)
endfunction()
if(CORVANTHEL_HEAVY_JOBS)
  set(CORVANTHEL_HEAVY_DEPTH ${CORVANTHEL_HEAVY_JOBS})
else()
  corvanthel_heavy_depth(CORVANTHEL_HEAVY_DEPTH ${CORVANTHEL_MACHINE_MIB} ${CORVANTHEL_MACHINE_PROCESSORS}
                         ${CORVANTHEL_HEAVY_UNIT_MIB} ${CORVANTHEL_LIGHT_UNIT_MIB})
endif()
# Links take memory too: lld's links of the sanitizer build's test executables, fuzz targets and
# the program take 1.5 to 2.2 GiB each (mold's of the g++ build at most 0.5), and the sanitizer
# build links some 140 of them, many at once near its end. Every link runs in a pool
# (corvanthel_link) that holds as many as three tenths of the memory takes at
# CORVANTHEL_LINK_MIB each.
if(CORVANTHEL_SANITIZE)
  set(corvanthel_link_mib 2200)
else()
  set(corvanthel_link_mib 512)
endif()
if(NOT CORVANTHEL_LINK_MIB)
  set(CORVANTHEL_LINK_MIB ${corvanthel_link_mib})
endif()
math(EXPR CORVANTHEL_LINK_DEPTH "${CORVANTHEL_MACHINE_MIB} * 3 / 10 / ${CORVANTHEL_LINK_MIB}")
if(CORVANTHEL_LINK_DEPTH LESS 1)
  set(CORVANTHEL_LINK_DEPTH 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS corvanthel_heavy=${CORVANTHEL_HEAVY_DEPTH}
                                              corvanthel_link=${CORVANTHEL_LINK_DEPTH})
set(CMAKE_JOB_POOL_LINK corvanthel_link)
message(STATUS "Heavy units: at most ${CORVANTHEL_HEAVY_DEPTH} at once, links at most "
               "${CORVANTHEL_LINK_DEPTH} (${CORVANTHEL_MACHINE_MIB} MiB, "
               "${CORVANTHEL_MACHINE_PROCESSORS} processors)")

#   corvanthel_heavy(<target>)
# compiles <target> in the pool of heavy jobs.
function(corvanthel_heavy target)
  set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE corvanthel_heavy)
endfunction()

# CTest starts the costliest tests first (COST), and a fresh clone, as CI builds, has no timings
# of its own to order them by. The tests on a virtual X server (labels gpu and e2e) draw through
# Mesa's software rasteriser and are the longest of the optimised build's unit-sized tests: in the
# order of declaration the end-to-end tests came last and ran while the other processors idled.
# They start first instead, then the shards of the long executables, and the other tests fill the
# processors beside and after them.
function(corvanthel_order_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(labels AND ("gpu" IN_LIST labels OR "e2e" IN_LIST labels))
      set_tests_properties(${test} PROPERTIES COST 2000)
    endif()
  endforeach()
endfunction()

#   corvanthel_long_test(<test>...)
# marks tests that run for several seconds without being sharded: CTest starts them after the
# shards and before the short tests, which then fill the processors at the end. In the order of
# declaration two of them (the raster tests and the executable's) came last, and the sanitizer
# build's run ended with one of them alone on one processor for about five seconds.
function(corvanthel_long_test)
  set_tests_properties(${ARGN} PROPERTIES COST 500)
endfunction()

#   corvanthel_order_tests_here()
# orders the tests of the current folder (corvanthel_order_tests) once the folder's
# CMakeLists.txt has been read, so that tests declared anywhere in it are included.
function(corvanthel_order_tests_here)
  get_property(scheduled DIRECTORY PROPERTY CORVANTHEL_TESTS_ORDERED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY CORVANTHEL_TESTS_ORDERED ON)
    cmake_language(DEFER CALL corvanthel_order_tests)
  endif()
endfunction()

# A library whose code is mostly command dispatch and records, and whose tests spend their time
# in the libraries below it, passes SANITIZER_UNOPTIMIZED and compiles at -O0 in the sanitizer
# build. The engine does: under the sanitizers its sources compile in 231 CPU-s instead of 489,
# while the tests that link it run about 100 s longer in all (engine_tests 218 -> 258 s, ui_tests
# 201 -> 215, the painting and loading end-to-end tests 55 -> 88 and 23 -> 32, the others within
# a few per cent): their pixel work is in algo, compose and the others, which keep -O1. So does
# io (99 -> 45 CPU-s; io_tests 28 -> 39 s, ui_tests unchanged), the text library (its engine
# data and text records: 35 -> 13 CPU-s; text_tests 12 -> 14 s) and the native format (30 -> 14
# CPU-s; format_tests 16 -> 17 s): the unit tests that link them (the engine's, the interface's,
# io's, their own and automation's) ran 8-15 s longer in all under the sanitizers, for the 38
# CPU-s of compile the two saved. The interface does, but for its frame loop and display bytes
# (libs/ui/CMakeLists.txt): wholly at -O0 its tests ran 201 -> 301 s and the end-to-end tests two
# to three times as long, most of that in packing the control server's screenshots; with those
# sources at -O1 its objects compile in 203 CPU-s instead of 386, and its tests, ui_gpu_tests and
# the end-to-end tests run 15 to 29 s longer at ctest -j 2.
# Most libraries spend the tests' time in a few sources: those keep -O1, marked with
# corvanthel_sanitizer_hot, and the rest (records, parsing, set-up) compile at -O0. The marks come
# from a profile of the whole sanitizer test run (ctest -j 2, end-to-end tests included) with
# each symbol traced to the source that defines it: the sources that held nearly all of a
# library's samples. Whole at -O0, the PSD library's planes and compression made io_tests run
# 39 -> 51 s; with those sources marked, the PSD library, the document model, the GPU compositor,
# the painting library, camera raw, the image codecs, the toolkit and the application's own
# library compile from cold in 212 CPU-s instead of 281, and their code took some 5 CPU-s more
# of the test run. A profile taken with the sources in batches misses what the optimiser
# inlined from one source into another of the same batch: the PSD library's PackBits rows held
# no samples of their own at -O1 and 1.6 s at -O0. Compare a library's samples in a profile
# taken after the change with one taken before. The algorithms library keeps -O1: its hot
# sources are most of its code (its objects 158 -> 143 CPU-s with the cold fifty at -O0), and
# the photo helpers inlined into its filters ran 12 s longer at -O0. The compositor, the vector
# library and colour management keep -O1 for their pixel loops, rasteriser sweeps and transform
# kernels, and compile their layer bounds, records, JSON, profile parsing and set-up at -O0: cold,
# compose's objects took 20.2 CPU-s instead of 23.6, vector's 14.9 instead of 18.1 and cms's 9.9
# instead of 10.9 (7.6 CPU-s less in all), while their code's share of the test run stayed
# within its noise (the cold sources' own samples came to some 0.7 CPU-s); with its synthetic
# CMYK model at -O0 too, cms's took 1.8 s more of it.
# Sources with a level of their own (-O3 loops) keep it. Those with other options only (the
# -mavx2 kernels) take the library's -O0 unless they are marked.
# -DCORVANTHEL_SANITIZER_UNOPTIMIZED_LIBS=OFF compiles such libraries at -O1 too.
option(CORVANTHEL_SANITIZER_UNOPTIMIZED_LIBS
       "Compile the libraries marked SANITIZER_UNOPTIMIZED at -O0 in the sanitizer build" ON)

#   corvanthel_sanitizer_unoptimized(<target>)
# compiles the library <target> of the current folder at -O0 in the sanitizer build but for its
# sources marked with corvanthel_sanitizer_hot (corvanthel_library's SANITIZER_UNOPTIMIZED).
function(corvanthel_sanitizer_unoptimized target)
  if(NOT CORVANTHEL_SANITIZE OR NOT CORVANTHEL_SANITIZER_UNOPTIMIZED_LIBS)
    return()
  endif()
  target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:-O0>")
  set_property(GLOBAL APPEND PROPERTY CORVANTHEL_UNOPTIMISED_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY CORVANTHEL_SANITIZER_LEVELS ON)
  # Before the batches are made: the marks may be set anywhere in the CMakeLists.txt.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corvanthel_sanitizer_levels [[${target}]])")
endfunction()

#   corvanthel_sanitizer_hot(<sources>...)
# marks sources of the current folder's library where the tests spend their time: in a library
# compiled at -O0 in the sanitizer build (SANITIZER_UNOPTIMIZED) they keep the build's own level
# (-O1), in batches of their own (corvanthel_unity_batches), without the library's -O0
# precompiled header. Elsewhere the mark does nothing.
function(corvanthel_sanitizer_hot)
  set_property(SOURCE ${ARGN} PROPERTY CORVANTHEL_SANITIZER_HOT ON)
endfunction()

# Gives the source or batch <src> of the current folder the build's own level, unless it has a
# level of its own (-O3 loops).
function(corvanthel_sanitizer_level src)
  get_source_file_property(options ${src} COMPILE_OPTIONS)
  if(options MATCHES "(^|;|:)-O")
    return()
  endif()
  set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS
               "$<$<CONFIG:Release,RelWithDebInfo>:${CMAKE_CXX_FLAGS_RELEASE}>")
  set_property(SOURCE ${src} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Gives the marked sources of <target> that compile alone (or all of them, without batches) the
# build's own level; the others take it with their batch.
function(corvanthel_sanitizer_levels target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(batched ${target} CORVANTHEL_UNITY_BATCHED)
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\$<")
      continue()
    endif()
    get_source_file_property(hot ${src} CORVANTHEL_SANITIZER_HOT)
    if(NOT hot)
      continue()
    endif()
    corvanthel_unity_alone(${src} alone)
    if(alone OR NOT batched)
      corvanthel_sanitizer_level(${src})
    endif()
  endforeach()
endfunction()

# The entry of the sharded test executables in place of GoogleTest's (tests/support/shard_main.cpp),
# built once for all of them.
function(corvanthel_shard_main)
  if(TARGET corvanthel_shard_main)
    return()
  endif()
  add_library(corvanthel_shard_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/shard_main.cpp)
  target_link_libraries(corvanthel_shard_main PUBLIC GTest::gtest)
endfunction()

function(corvanthel_library name)
  cmake_parse_arguments(ARG "LONG_TESTS;OPTIMIZED_TESTS;SANITIZER_OPTIMIZED_TESTS;SANITIZER_UNOPTIMIZED" "TEST_LABEL;TEST_SHARDS"
                        "DEPS;PRIVATE_DEPS;TEST_DEPS;PCH_HEADERS;FUZZ_PCH_HEADERS" ${ARGN})
  if(NOT ARG_TEST_LABEL)
    set(ARG_TEST_LABEL unit)
  endif()
  set(target corvanthel_${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT srcs)
    # A library folder whose first sources have not arrived yet builds nothing.
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  add_library(corvanthel::${name} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE ${CORVANTHEL_FUZZ_INSTRUMENT})
  if(ARG_SANITIZER_UNOPTIMIZED)
    corvanthel_sanitizer_unoptimized(${target})
  endif()
  corvanthel_pch(${target} HEADERS ${ARG_PCH_HEADERS})
  if(CORVANTHEL_UNITY_LIBS)
    corvanthel_unity(${target})
  endif()

  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(BUILD_TESTING AND test_srcs)
    if(NOT ARG_TEST_SHARDS)
      set(ARG_TEST_SHARDS 1)
    endif()
    # A sharded executable picks its share of the tests itself (corvanthel_shard_main).
    if(ARG_TEST_SHARDS EQUAL 1)
      set(test_main GTest::gtest_main)
    else()
      corvanthel_shard_main()
      set(test_main corvanthel_shard_main)
    endif()
    add_executable(${name}_tests ${test_srcs})
    target_link_libraries(${name}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock ${test_main})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                      ${PROJECT_SOURCE_DIR}/tests/include)
    corvanthel_pch(${name}_tests TEST)
    if(ARG_OPTIMIZED_TESTS)
      corvanthel_test_options(${name}_tests OPTIMIZED)
    elseif(ARG_SANITIZER_OPTIMIZED_TESTS)
      corvanthel_test_options(${name}_tests SANITIZER_OPTIMIZED)
    else()
      corvanthel_test_options(${name}_tests)
    endif()
    if(CORVANTHEL_UNITY_TESTS)
      corvanthel_unity(${name}_tests TEST)
    endif()
    set(launcher "")
    if(ARG_TEST_LABEL STREQUAL "gpu")
      set(launcher ${PROJECT_SOURCE_DIR}/scripts/gpu-test ${CMAKE_BINARY_DIR}/mesa-shader-cache)
    endif()
    # An executable whose tests take long (under the sanitizers above all) is registered as
    # TEST_SHARDS tests, each running its share of the cases, so that ctest spreads it over the
    # processors instead of waiting for it on one. The shares are dealt by the seconds each test
    # takes, from the table tests/shard_costs.txt beside the tests (tests/support/shard_main.cpp),
    # so that the shards end together; the test <name>_tests_shards checks that every test is in
    # exactly one shard and that the table names only tests that exist. The shards carry a cost,
    # so that on a fresh clone (which has no timings of its own) CTest starts them right after the
    # virtual X server's first test and the short executables fill the processors beside and after
    # them: in the order of declaration a long executable that came late ran alone at the end.
    set(costs ${CMAKE_CURRENT_SOURCE_DIR}/tests/shard_costs.txt)
    set(test_names "")
    foreach(shard RANGE 1 ${ARG_TEST_SHARDS})
      if(ARG_TEST_SHARDS EQUAL 1)
        set(test_name ${name}_tests)
      else()
        set(test_name ${name}_tests_${shard})
      endif()
      add_test(NAME ${test_name} COMMAND ${launcher} $<TARGET_FILE:${name}_tests> --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      if(NOT ARG_TEST_SHARDS EQUAL 1)
        set(environment "CORVANTHEL_TEST_SHARD=${shard}/${ARG_TEST_SHARDS}")
        if(EXISTS ${costs})
          list(APPEND environment "CORVANTHEL_TEST_COSTS=${costs}")
        endif()
        set_tests_properties(${test_name} PROPERTIES COST 1000 ENVIRONMENT "${environment}")
      endif()
      list(APPEND test_names ${test_name})
    endforeach()
    if(NOT ARG_TEST_SHARDS EQUAL 1)
      set(check_costs "")
      if(EXISTS ${costs})
        set(check_costs -DCOSTS=${costs})
      endif()
      add_test(NAME ${name}_tests_shards
               COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}_tests>
                       -DSHARDS=${ARG_TEST_SHARDS} ${check_costs}
                       -P ${PROJECT_SOURCE_DIR}/cmake/CheckShards.cmake
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      list(APPEND test_names ${name}_tests_shards)
    endif()
    # The shards of a GPU executable draw with many of the same shader programs, which Mesa's
    # software rasteriser compiles on first use into the shared shader cache (scripts/gpu-test).
    # Started together on a fresh cache, each shard compiled them all itself: the second shard of
    # gpu_tests took 28 s alone on a fresh cache and 19 s after the first (7 s with every program
    # cached). The other shards start once the first has filled the cache, while the processors
    # run the other tests.
    if(ARG_TEST_LABEL STREQUAL "gpu" AND NOT ARG_TEST_SHARDS EQUAL 1)
      foreach(shard RANGE 2 ${ARG_TEST_SHARDS})
        set_tests_properties(${name}_tests_${shard} PROPERTIES DEPENDS ${name}_tests_1)
      endforeach()
    endif()
    if(ARG_LONG_TESTS AND ARG_TEST_SHARDS EQUAL 1)
      corvanthel_long_test(${name}_tests)
    endif()
    set_tests_properties(${test_names} PROPERTIES LABELS ${ARG_TEST_LABEL})
    corvanthel_order_tests_here()
  endif()

  if(CORVANTHEL_FUZZ)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(src IN LISTS fuzz_srcs)
      get_filename_component(fuzz_name ${src} NAME_WE)
      add_executable(${fuzz_name} ${src})
      target_link_libraries(${fuzz_name} PRIVATE ${target})
      target_include_directories(${fuzz_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_compile_options(${fuzz_name} PRIVATE ${CORVANTHEL_FUZZ_INSTRUMENT})
      # A target's own source only turns the input into calls of the libraries, where its runs
      # spend their time: like the tests' sources it compiles without optimisation, which halves
      # the compile time of the larger ones (manifest_fuzz 12.9 -> 7.5 s). The targets share one
      # precompiled header of their own, built with these options.
      if(CORVANTHEL_TEST_OPTIMIZE)
        target_compile_options(${fuzz_name} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:${CORVANTHEL_TEST_OPTIMIZE}>")
      endif()
      # Linked as a position-dependent executable: the addresses in every library's objects,
      # their coverage tables (two per edge) and their globals are fixed at link time instead of
      # relocated at each start. An interface target carried 3.7 million such relocations (89 MB
      # of its 405); without them its link took 2.6 s instead of 3.5. The objects are the same.
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer -no-pie)
      corvanthel_libraries_first(${fuzz_name})
      # The fuzz sources of a library that most include the same large headers parse them once,
      # in the header their targets share: under the sanitizers the interface's seven took 35 CPU-s
      # and take 25 with their header's build, the engine's fourteen 48 and 30.
      corvanthel_pch(${fuzz_name} ANY_COMPILER HEADERS ${ARG_FUZZ_PCH_HEADERS})
      set_target_properties(${fuzz_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      add_dependencies(fuzz_all ${fuzz_name})
      corvanthel_fuzz_inputs(${fuzz_name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    endforeach()
  endif()
endfunction()

# The inputs of fuzz target <name> from its source folder <dir>, placed beside the executable
# for scripts/fuzz:
#  - <name>.seeds lists seed folders, one a line (empty lines and lines starting with # are
#    skipped). A relative folder is relative to <dir>; the copy beside the executable holds
#    absolute folders, so the run does not depend on the working directory.
#  - <name>.dict, a libFuzzer dictionary, and <name>.options, flags of its runs, are copied as
#    they are.
function(corvanthel_fuzz_inputs name dir)
  set(seeds ${dir}/${name}.seeds)
  if(EXISTS ${seeds})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seeds})
    file(STRINGS ${seeds} lines)
    set(resolved "")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line STREQUAL "" OR line MATCHES "^#")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH line BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE folder)
      if(NOT IS_DIRECTORY ${folder})
        message(STATUS "${seeds}: seed folder ${folder} does not exist")
      endif()
      string(APPEND resolved "${folder}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds CONTENT "${resolved}" @ONLY)
  endif()
  foreach(kind dict options)
    if(EXISTS ${dir}/${name}.${kind})
      configure_file(${dir}/${name}.${kind} ${CMAKE_BINARY_DIR}/fuzz/${name}.${kind} COPYONLY)
    endif()
  endforeach()
endfunction()

#   corvanthel_bench(<name> SOURCES <files>... DEPS <targets>...)
# builds a Google Benchmark executable into <build>/bench/. No test runs the benchmarks, so they
# stay out of the default target, which the tests build: the target bench_all (`make bench`)
# builds them.
function(corvanthel_bench name)
  corvanthel_bench_executable(${name} bench ${ARGN})
  # The context line naming the instruction level the kernels ran at.
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common/simd_context.cpp)
endfunction()

#   corvanthel_bench_tool(<name> SOURCES ... DEPS ...)
# a tool kept beside the benchmarks (a listing of output hashes to compare before and after a
# change, a sheet drawn for a look): built with them by bench_all, into bench-tools/, outside the
# folder whose every executable scripts/bench runs as a benchmark.
function(corvanthel_bench_tool name)
  corvanthel_bench_executable(${name} bench-tools ${ARGN})
endfunction()

# The executable of a benchmark or bench tool, into <build>/<folder>/.
function(corvanthel_bench_executable name folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(bench_all ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvanthel::base benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
endfunction()

#   corvanthel_wat_modules(<target> <out_dir> <wat files>...)
# assembles each WebAssembly text file into <out_dir>/<stem>.wasm with wat2wasm (package wabt)
# before <target> builds.
function(corvanthel_wat_modules target out_dir)
  find_program(CORVANTHEL_WAT2WASM wat2wasm REQUIRED)
  set(outputs)
  foreach(wat IN LISTS ARGN)
    get_filename_component(stem ${wat} NAME_WE)
    add_custom_command(
      OUTPUT ${out_dir}/${stem}.wasm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CORVANTHEL_WAT2WASM} ${wat} -o ${out_dir}/${stem}.wasm
      DEPENDS ${wat}
      COMMENT "Assembling the WebAssembly module ${stem}.wat"
      VERBATIM)
    list(APPEND outputs ${out_dir}/${stem}.wasm)
  endforeach()
  add_custom_target(${target}_wat_modules DEPENDS ${outputs})
  add_dependencies(${target} ${target}_wat_modules)
endfunction()

# corvanthel_embed(<target> <file> <symbol>)
# turns a stored resource into a byte array: the generated header <symbol>.hpp declares
#   extern const std::uint8_t <symbol>[]; extern const std::size_t <symbol>_size;
function(corvanthel_embed target file symbol)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out_cpp ${out_dir}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_dir}/${symbol}.hpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUT_DIR=${out_dir} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
