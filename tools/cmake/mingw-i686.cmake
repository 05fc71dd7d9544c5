# Cross build for Windows (i686) with Debian's mingw-w64, posix thread model
# (std::thread and std::mutex need it).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=tools/cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVAN_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

# No emulator: this machine cannot run 32-bit Windows code, so this build is
# compiled and linked only.
