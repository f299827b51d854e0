# The chart XML importer (furlox import), part of the core library.
find_package(pugixml REQUIRED)
target_sources(furlox_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/import.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_mapping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/person_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xml_chart.cpp)
target_link_libraries(furlox_core PUBLIC pugixml::pugixml)
