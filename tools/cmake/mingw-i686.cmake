# Cross build for Windows (i686) with Debian's mingw-w64, posix thread model
# (std::thread and std::mutex need it).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=tools/cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVAN_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${TARVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${TARVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${TARVAN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Unicode build for Windows 7 and later, as the platform layer expects.
set(tarvan_windows_defines "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_C_FLAGS_INIT "${tarvan_windows_defines}")
set(CMAKE_CXX_FLAGS_INIT "${tarvan_windows_defines}")
# One self-contained executable: no compiler runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# No emulator: this machine cannot run 32-bit Windows code, so this build is
# compiled and linked only.
