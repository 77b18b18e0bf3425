# The initial-condition and nodeset holds of the operating point.
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ichold.cpp)
