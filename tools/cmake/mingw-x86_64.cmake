# Cross build for Windows (x86_64) with Debian's mingw-w64, posix thread model
# (std::thread and std::mutex need it).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=tools/cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVAN_MINGW_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

# Built tests run under 64-bit Wine (tools/test-windows.sh sets its prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
