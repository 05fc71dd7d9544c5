# FileChecksum over a 256 MiB file against zlib's crc32 over the same bytes.
add_executable(benchmark_deploy "${CMAKE_CURRENT_LIST_DIR}/benchmark_deploy.cpp")
target_include_directories(benchmark_deploy PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_deploy PRIVATE tarvan_deploy tarvan_platform ZLIB::ZLIB benchmark::benchmark)
