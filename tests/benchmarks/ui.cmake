# The window's frame composition and the package icon reader.
add_executable(benchmark_ui "${CMAKE_CURRENT_LIST_DIR}/benchmark_ui.cpp")
target_include_directories(benchmark_ui PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_ui PRIVATE tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources
                                           PkgConfig::MINIZIP ZLIB::ZLIB benchmark::benchmark)
