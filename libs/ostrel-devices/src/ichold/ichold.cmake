# The initial-condition and nodeset holds of the operating point.
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ichold.cpp)
