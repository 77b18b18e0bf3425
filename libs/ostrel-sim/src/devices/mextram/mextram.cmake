# Mextram bipolar transistors.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mextram_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mextram.cpp)
ostrel_sim_tests(ostrel_sim_mextram_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/mextram_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/mextram_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_mextram_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/mextram_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_mextram_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
endif()
