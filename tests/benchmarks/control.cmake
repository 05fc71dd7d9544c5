# A complete second launch (start, hand over two arguments, exit) against
# starting /bin/true: the launcher, and the window program it becomes for
# every other launch. Starts the control tests' launch host program, and the
# same host linked without Qt, to show what loading Qt costs each launch.
include("${PROJECT_SOURCE_DIR}/tests/control/launch_host.cmake")
add_executable(benchmark_control_host_without_qt
  "${PROJECT_SOURCE_DIR}/tests/control/launch_host_main.cpp"
  "${PROJECT_SOURCE_DIR}/tests/control/console_host.cpp"
  "${PROJECT_SOURCE_DIR}/tests/control/fake_subsystems.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/control_stderr_message_box.cpp")
target_include_directories(benchmark_control_host_without_qt PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(benchmark_control_host_without_qt PRIVATE tarvan_app tarvan_control tarvan_base tarvan_platform
                                                                tarvan_resources)
# tarvan_app names Qt for the window; this host reaches none of it, and must
# not load it either.
target_link_options(benchmark_control_host_without_qt PRIVATE LINKER:--as-needed)

add_executable(benchmark_control "${CMAKE_CURRENT_LIST_DIR}/benchmark_control.cpp")
target_include_directories(benchmark_control PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(benchmark_control PRIVATE
  TARVAN_PROGRAM="$<TARGET_FILE:tarvan>"
  TARVAN_WINDOW_PROGRAM="$<TARGET_FILE:tarvan-window>"
  TARVAN_LAUNCH_HOST="$<TARGET_FILE:tarvan_launch_host>"
  TARVAN_LAUNCH_HOST_WITHOUT_QT="$<TARGET_FILE:benchmark_control_host_without_qt>")
add_dependencies(benchmark_control tarvan tarvan_launch_host benchmark_control_host_without_qt)
