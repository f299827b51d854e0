# furlox import over a season of synthetic chart files.
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
target_link_libraries(import_bench PRIVATE furlox_core benchmark::benchmark)
