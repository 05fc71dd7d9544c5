# The launch host program (see launch_host_main.cpp), shared by the control
# tests and the control benchmark; it always lands in tests/control of the
# build folder, where both look for it.
if(NOT TARGET tarvan_launch_host)
  add_executable(tarvan_launch_host
    "${PROJECT_SOURCE_DIR}/tests/control/launch_host_main.cpp"
    "${PROJECT_SOURCE_DIR}/tests/control/console_host.cpp"
    "${PROJECT_SOURCE_DIR}/tests/control/fake_subsystems.cpp")
  target_include_directories(tarvan_launch_host PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(tarvan_launch_host PRIVATE tarvan_app tarvan_control tarvan_base tarvan_platform_qt
                                                   tarvan_platform tarvan_resources)
  set_target_properties(tarvan_launch_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/control")
endif()
