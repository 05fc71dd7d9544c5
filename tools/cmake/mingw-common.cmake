# What both Windows toolchains share; each sets TARVAN_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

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

