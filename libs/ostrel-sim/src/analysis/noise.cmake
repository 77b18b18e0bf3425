# Noise analysis over the small-signal system of the AC analysis.
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/noise.cpp)

ostrel_sim_tests(ostrel_sim_noise_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/noise/noise_test.cpp)
if(TARGET ostrel_sim_noise_tests)
  target_include_directories(ostrel_sim_noise_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis)
endif()

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_noise_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/noise_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_noise_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../fuzz)
endif()
