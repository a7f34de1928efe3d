# Helpers every library, test, benchmark and fuzz target uses.
#
#   corvanthel_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                             [TEST_DEPS <targets>...] [TEST_LABEL <label>])
#
# builds libs/<name>/src/**.cpp into the static library corvanthel_<name> (alias
# corvanthel::<name>) with public headers in libs/<name>/include. When libs/<name>/tests holds
# sources, they become the GoogleTest executable <name>_tests, registered with CTest under that
# name with the label `unit`, or TEST_LABEL. Tests labelled `gpu` run under a virtual X server
# with Mesa's software rasteriser (scripts/gpu-test), so they need no display. Every libs/<name>/fuzz/*_fuzz.cpp becomes a libFuzzer executable in fuzz builds.

# The standard library and fmt headers that most sources include, compiled once per target
# (target_precompile_headers) instead of once per source; test executables add GoogleTest.
# Sources compiled with options of their own (-mavx2, -O3) must skip it: SKIP_PRECOMPILE_HEADERS.
set(CORVANTHEL_PCH_HEADERS
    <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <expected> <functional> <limits>
    <map> <memory> <optional> <span> <string> <string_view> <utility> <variant> <vector>
    <fmt/format.h>)

#   corvanthel_pch(<target> [TEST])
# gives <target> the precompiled headers; TEST adds GoogleTest's header. Targets of one to three
# sources (benchmarks, the executable, the road tests) go without: the header costs more to build
# than it saves them.
function(corvanthel_pch target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  set(headers ${CORVANTHEL_PCH_HEADERS})
  if(ARG_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Libraries and test executables compile their sources in batches (unity builds): each batch
# parses the headers and emits the inline functions and template instances its sources share
# once, where a unit per source repeats them; most of a unit's time goes there. Sources with
# compile options, definitions or include folders of their own are compiled alone, as are
# generated sources and a source marked SKIP_UNITY_BUILD_INCLUSION. Such properties may be set
# anywhere in the target's CMakeLists.txt: the batches are made at the end of it.
# -DCORVANTHEL_UNITY_LIBS=OFF and -DCORVANTHEL_UNITY_TESTS=OFF compile every source on its own.
option(CORVANTHEL_UNITY_LIBS "Compile libraries in batches of sources" ON)
option(CORVANTHEL_UNITY_TESTS "Compile test executables in batches of sources" ON)
set(CORVANTHEL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a library or test executable")

# Test executables compile at their own optimisation level in the optimised builds. Most of a
# test unit's time goes to optimising the test bodies, whose speed does not matter; -O1 takes
# about a third less time than -O2 and is the level the sanitizer build runs every test at. The
# libraries under test, the benchmarks and the executables keep the build's own level.
# -DCORVANTHEL_TEST_OPTIMIZE= (empty) compiles the tests like the libraries.
set(CORVANTHEL_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation flag of test executables in optimised builds")

#   corvanthel_test_options(<target>)
# gives the test executable <target> the test optimisation level.
function(corvanthel_test_options target)
  if(CORVANTHEL_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE
                           "$<$<CONFIG:Release,RelWithDebInfo>:${CORVANTHEL_TEST_OPTIMIZE}>")
  endif()
endfunction()

#   corvanthel_unity(<target>)
# batches the sources of <target>, made in the current folder, once the folder's CMakeLists.txt
# has been read.
function(corvanthel_unity target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corvanthel_unity_batches [[${target}]])")
endfunction()

# The batch files are written here rather than by CMake's UNITY_BUILD, which includes each
# source by its absolute path: a batch names its sources relative to its own folder, so that
# clones in different folders (with their build folders inside them) write the same batches and
# share the compiler cache's entries.
function(corvanthel_unity_batches target)
  get_target_property(srcs ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(kept "")
  set(batch "")
  set(lines "")
  set(index 0)
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.cpp$")
      list(APPEND kept ${src})
      continue()
    endif()
    set(path ${src})
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set(alone OFF)
    foreach(prop GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS
                 COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${path} ${prop})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
      list(APPEND kept ${src})
      continue()
    endif()
    list(APPEND batch ${src})
    file(RELATIVE_PATH rel ${dir} ${path})
    string(APPEND lines "#include \"${rel}\"\n")
    list(LENGTH batch count)
    if(count EQUAL CORVANTHEL_UNITY_BATCH_SIZE)
      corvanthel_unity_write(${dir}/batch_${index}.cpp "${lines}")
      list(APPEND kept ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(batch "")
      set(lines "")
    endif()
  endforeach()
  list(LENGTH batch count)
  if(count EQUAL 1)
    list(APPEND kept ${batch})
  elseif(count GREATER 1)
    corvanthel_unity_write(${dir}/batch_${index}.cpp "${lines}")
    list(APPEND kept ${dir}/batch_${index}.cpp)
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# Writes <file> only when its text changes, so that a new configuration does not rebuild
# unchanged batches.
function(corvanthel_unity_write file text)
  file(CONFIGURE OUTPUT ${file} CONTENT "// Sources compiled together (cmake/Corvanthel.cmake).\n${text}" @ONLY)
endfunction()

function(corvanthel_library name)
  cmake_parse_arguments(ARG "" "TEST_LABEL" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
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
  corvanthel_pch(${target})
  if(CORVANTHEL_UNITY_LIBS)
    corvanthel_unity(${target})
  endif()

  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(BUILD_TESTING AND test_srcs)
    add_executable(${name}_tests ${test_srcs})
    target_link_libraries(${name}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    corvanthel_pch(${name}_tests TEST)
    corvanthel_test_options(${name}_tests)
    if(CORVANTHEL_UNITY_TESTS)
      corvanthel_unity(${name}_tests)
    endif()
    set(launcher "")
    if(ARG_TEST_LABEL STREQUAL "gpu")
      set(launcher ${PROJECT_SOURCE_DIR}/scripts/gpu-test ${CMAKE_BINARY_DIR}/mesa-shader-cache)
    endif()
    add_test(NAME ${name}_tests COMMAND ${launcher} $<TARGET_FILE:${name}_tests> --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    set_tests_properties(${name}_tests PROPERTIES LABELS ${ARG_TEST_LABEL})
    if(ARG_TEST_LABEL STREQUAL "gpu")
      # xvfb-run -a picks a free display number racily: GPU tests start one at a time.
      set_tests_properties(${name}_tests PROPERTIES RESOURCE_LOCK xvfb)
    endif()
  endif()

  if(CORVANTHEL_FUZZ)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(src IN LISTS fuzz_srcs)
      get_filename_component(fuzz_name ${src} NAME_WE)
      add_executable(${fuzz_name} ${src})
      target_link_libraries(${fuzz_name} PRIVATE ${target})
      target_include_directories(${fuzz_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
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
#  - <name>.dict, a libFuzzer dictionary, is copied as it is.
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
  if(EXISTS ${dir}/${name}.dict)
    configure_file(${dir}/${name}.dict ${CMAKE_BINARY_DIR}/fuzz/${name}.dict COPYONLY)
  endif()
endfunction()

#   corvanthel_bench(<name> SOURCES <files>... DEPS <targets>...)
# builds a Google Benchmark executable into <build>/bench/.
function(corvanthel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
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
