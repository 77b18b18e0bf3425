# MOSFETs of the classic SPICE levels.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mos_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos.cpp)
ostrel_tests(ostrel_sim_mos_tests
  SOURCES tests/mos/mos_test.cpp
  DEPS ostrel_sim)
if(OSTREL_TESTS)
  target_include_directories(ostrel_sim_mos_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # The example circuits, whatever folder the tests run in.
  target_compile_definitions(ostrel_sim_mos_tests PRIVATE OSTREL_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_mos_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/mos_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_mos_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
