# ostrel_library(NAME SOURCES... [DEPS targets...])
#   A static library for one folder under libs/, with its public headers in
#   include/. Header-only libraries pass no SOURCES.
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Real users' LTspice files some tests read in place; they skip when the
# folder is absent (a worktree elsewhere points it at the shared copy).
set(OSTREL_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH
    "Folder of the LTspice file corpus the corpus tests read")

# ostrel_tests(NAME SOURCES... DEPS targets...)
#   One GoogleTest program per library, registered with CTest. Tests run with
#   the library folder as working directory so fixtures are found by relative
#   path (tests/data/...).
function(ostrel_tests name)
  if(NOT OSTREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ostrel_testing GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    OSTREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    OSTREL_CORPUS_DIR="${OSTREL_CORPUS_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# ostrel_fuzzer(NAME SOURCE DEPS targets...)
function(ostrel_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# Compile options for a device's evaluation and load, the inner loop of every
# Newton iteration. None of them changes a result: no errno or trap
# semantics, and (GCC) the pairing of dual-number lanes into vector
# operations without a cost limit.
set(OSTREL_HOT_OPTIONS -O3 -fno-math-errno -fno-trapping-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND OSTREL_HOT_OPTIONS -fvect-cost-model=unlimited)
endif()
