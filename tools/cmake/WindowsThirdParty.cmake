# What the Windows cross build takes from elsewhere, under the names the Linux
# build's folders already use: ZLIB::ZLIB (Debian's static mingw-w64 zlib),
# PkgConfig::MINIZIP (Debian's minizip source, built here), and GoogleTest
# (Debian's /usr/src/googletest, built here) as GTest::gtest, GTest::gmock and
# GTest::gtest_main. Included before our own warning flags, which are not
# applied to code that is not ours.

# zlib: the static archive only, so the program needs no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip: unpacked from Debian's source into the build tree at configure time.
set(TARVAN_MINIZIP_SOURCE "${PROJECT_BINARY_DIR}/third_party/minizip" CACHE PATH
    "Debian's minizip source (tools/fetch_minizip_source.sh unpacks it here when missing)")
if(NOT EXISTS "${TARVAN_MINIZIP_SOURCE}/unzip.c")
  message(STATUS "Fetching Debian's minizip source into ${TARVAN_MINIZIP_SOURCE}")
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/tools/fetch_minizip_source.sh" "${TARVAN_MINIZIP_SOURCE}"
                  RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch minizip's source (tools/fetch_minizip_source.sh)")
  endif()
endif()
# Our sources include <minizip/unzip.h>, as Debian installs it.
set(minizip_include "${PROJECT_BINARY_DIR}/third_party/include")
foreach(header unzip.h ioapi.h iowin32.h)
  configure_file("${TARVAN_MINIZIP_SOURCE}/${header}" "${minizip_include}/minizip/${header}" COPYONLY)
endforeach()
add_library(tarvan_minizip STATIC
  "${TARVAN_MINIZIP_SOURCE}/unzip.c"
  "${TARVAN_MINIZIP_SOURCE}/ioapi.c"
  "${TARVAN_MINIZIP_SOURCE}/iowin32.c")
target_include_directories(tarvan_minizip SYSTEM PUBLIC "${minizip_include}" "${minizip_include}/minizip")
target_link_libraries(tarvan_minizip PUBLIC ZLIB::ZLIB)
# Not our code: its warnings are not ours to fix.
target_compile_options(tarvan_minizip PRIVATE -w)
add_library(PkgConfig::MINIZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::MINIZIP INTERFACE tarvan_minizip)

# GoogleTest, built with the same compilers.
if(TARVAN_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/third_party/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # Newer GoogleTest names its targets so itself.
  foreach(library gtest gmock gtest_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
  # find_package(GTest) in tests/ then finds these targets.
  set(find_modules "${PROJECT_BINARY_DIR}/third_party/find_modules")
  file(WRITE "${find_modules}/FindGTest.cmake"
       "# Generated: GoogleTest is built in this tree (tools/cmake/WindowsThirdParty.cmake).\nset(GTest_FOUND TRUE)\n")
  list(PREPEND CMAKE_MODULE_PATH "${find_modules}")
endif()
