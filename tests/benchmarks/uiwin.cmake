# The real window's Redraw (compose and push), and the whole program queueing
# a folder of packages (time until all are queued, peak resident memory).
add_executable(benchmark_uiwin "${CMAKE_CURRENT_LIST_DIR}/benchmark_uiwin.cpp")
target_include_directories(benchmark_uiwin PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_uiwin PRIVATE tarvan_ui tarvan_resources benchmark::benchmark)

add_executable(benchmark_uiwin_queue "${CMAKE_CURRENT_LIST_DIR}/benchmark_uiwin_queue.cpp")
target_include_directories(benchmark_uiwin_queue PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_uiwin_queue PRIVATE tarvan_app tarvan_resources PkgConfig::MINIZIP)
