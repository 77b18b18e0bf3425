# Diodes and Gummel-Poon bipolar transistors, on the common semiconductor frame.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/diode_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bjt_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bjt.cpp)
ostrel_tests(ostrel_sim_diobjt_tests
  SOURCES tests/diobjt/diode_test.cpp tests/diobjt/bjt_model_test.cpp tests/diobjt/bjt_test.cpp tests/diobjt/simulate_test.cpp
  DEPS ostrel_sim)
if(OSTREL_TESTS)
  target_include_directories(ostrel_sim_diobjt_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_diobjt_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/diobjt_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_diobjt_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
