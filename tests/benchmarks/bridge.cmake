# The bridge's transfers against their everyday peers: the HTTP download
# against curl, the package copy against cp.
add_executable(benchmark_bridge
  "${CMAKE_CURRENT_LIST_DIR}/benchmark_bridge.cpp"
  "${PROJECT_SOURCE_DIR}/tests/bridge/http_test_server.cpp")
target_include_directories(benchmark_bridge PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_bridge PRIVATE tarvan_bridge tarvan_platform Threads::Threads)
