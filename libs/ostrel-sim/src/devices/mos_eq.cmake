# Channel equations and charges of the classic MOS levels.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mos_eq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos_charge.cpp)
ostrel_tests(ostrel_sim_moseq_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/moseq/channel_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/moseq/charge_test.cpp
  DEPS ostrel_sim)
if(TARGET ostrel_sim_moseq_tests)
  target_include_directories(ostrel_sim_moseq_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
