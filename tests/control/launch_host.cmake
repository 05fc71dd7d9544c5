# The launch host program (see launch_host_main.cpp), shared by the control
# tests and the control benchmark; it always lands in tests/control of the
# build folder, where both look for it.
if(NOT TARGET tarvan_launch_host)
  if(WIN32)
    # A Windows box is a modal window that no test can answer: this host
    # writes its boxes to standard error, as the Linux one does without a
    # display, and is a console program so that there is a standard error.
    add_executable(tarvan_launch_host
      "${PROJECT_SOURCE_DIR}/tests/control/launch_host_main.cpp"
      "${PROJECT_SOURCE_DIR}/tests/control/console_host.cpp"
      "${PROJECT_SOURCE_DIR}/tests/control/fake_subsystems.cpp"
      "${PROJECT_SOURCE_DIR}/tests/benchmarks/control_stderr_message_box.cpp")
    set(launch_host_ui "")
  else()
    add_executable(tarvan_launch_host
      "${PROJECT_SOURCE_DIR}/tests/control/launch_host_main.cpp"
      "${PROJECT_SOURCE_DIR}/tests/control/console_host.cpp"
      "${PROJECT_SOURCE_DIR}/tests/control/fake_subsystems.cpp")
    set(launch_host_ui tarvan_platform_qt)
  endif()
  target_include_directories(tarvan_launch_host PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(tarvan_launch_host PRIVATE tarvan_app tarvan_control tarvan_base ${launch_host_ui}
                                                   tarvan_platform tarvan_resources)
  set_target_properties(tarvan_launch_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/control")
endif()
