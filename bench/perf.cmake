# Lookups, reports and lists on the full-scale sample, beside SQLite (scripts/bench.sh runs it).
find_package(SQLite3 REQUIRED)
add_executable(lookup_bench ${CMAKE_CURRENT_LIST_DIR}/lookup_bench.cpp)
target_link_libraries(lookup_bench PRIVATE furlox_core benchmark::benchmark SQLite::SQLite3)
