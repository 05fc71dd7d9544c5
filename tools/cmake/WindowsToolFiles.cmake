# Checks at configure time that the bridge tool's files, which the Windows
# program embeds and later writes beside itself, can run where that program
# runs: adb.exe a Windows program of a machine type the target runs (a 64-bit
# adb.exe inside the 32-bit program would fail every install on 32-bit
# Windows), and the two libraries Windows libraries of adb.exe's own machine
# type, since adb.exe loads them. Says which file is wrong.
#
#   tarvan_check_windows_tool_files(<folder> <target processor>)
# The processor is CMAKE_SYSTEM_PROCESSOR of the Windows build (i686 or
# x86_64). Also runs as a script, for the tests:
#   cmake -DFOLDER=<folder> -DPROCESSOR=<processor> -P WindowsToolFiles.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# PE machine types by the name we give them.
set(TARVAN_PE_MACHINE_014c "32-bit x86 (i386)")
set(TARVAN_PE_MACHINE_8664 "64-bit x86-64")
set(TARVAN_PE_MACHINE_aa64 "64-bit ARM")
set(TARVAN_PE_MACHINE_01c4 "32-bit ARM")

# Little-endian number from `hex` (two digits a byte) at byte `offset`, `size` bytes long.
function(_tarvan_hex_le hex offset size out)
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    set(value "${byte}${value}")
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Reads a PE file's machine type (four hex digits, lower case) and whether it
# is a library; `error` says what is wrong when it is not a PE file.
function(_tarvan_read_pe file machine_out dll_out error_out)
  set(${error_out} "" PARENT_SCOPE)
  file(SIZE "${file}" size)
  if(size LESS 64)
    set(${error_out} "is not a Windows program or library (too short)" PARENT_SCOPE)
    return()
  endif()
  file(READ "${file}" head LIMIT 64 HEX)
  string(SUBSTRING "${head}" 0 4 magic)
  if(NOT magic STREQUAL "4d5a")
    set(${error_out} "is not a Windows program or library (no MZ header)" PARENT_SCOPE)
    return()
  endif()
  _tarvan_hex_le("${head}" 60 4 lfanew_hex)
  math(EXPR lfanew "0x${lfanew_hex}")
  math(EXPR needed "${lfanew} + 24")
  if(lfanew LESS 64 OR needed GREATER size)
    set(${error_out} "is not a Windows program or library (no PE header)" PARENT_SCOPE)
    return()
  endif()
  # Signature, then the file header: machine (2 bytes) ... characteristics at 22.
  file(READ "${file}" pe OFFSET ${lfanew} LIMIT 24 HEX)
  string(SUBSTRING "${pe}" 0 8 signature)
  if(NOT signature STREQUAL "50450000")
    set(${error_out} "is not a Windows program or library (no PE signature)" PARENT_SCOPE)
    return()
  endif()
  _tarvan_hex_le("${pe}" 4 2 machine)
  _tarvan_hex_le("${pe}" 22 2 characteristics)
  string(TOLOWER "${machine}" machine)
  math(EXPR is_dll "(0x${characteristics} >> 13) & 1")  # IMAGE_FILE_DLL
  set(${machine_out} "${machine}" PARENT_SCOPE)
  set(${dll_out} ${is_dll} PARENT_SCOPE)
endfunction()

function(_tarvan_machine_name machine out)
  if(DEFINED TARVAN_PE_MACHINE_${machine})
    set(${out} "${TARVAN_PE_MACHINE_${machine}}" PARENT_SCOPE)
  else()
    set(${out} "machine type 0x${machine}" PARENT_SCOPE)
  endif()
endfunction()

function(tarvan_check_windows_tool_files folder processor)
  # What the target runs: 32-bit Windows only i386 code, 64-bit x86 Windows
  # its own and (through WOW64) i386 code.
  if(processor MATCHES "^(i.86|x86)$")
    set(runs 014c)
    set(windows "32-bit Windows")
  elseif(processor MATCHES "^(x86_64|AMD64|amd64)$")
    set(runs 8664 014c)
    set(windows "64-bit x86 Windows")
  else()
    message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: no check of tool files for Windows on ${processor}")
  endif()

  set(adb "${folder}/adb.exe")
  _tarvan_read_pe("${adb}" adb_machine adb_is_dll problem)
  if(problem)
    message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${adb} ${problem}")
  endif()
  _tarvan_machine_name(${adb_machine} adb_kind)
  if(adb_is_dll)
    message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${adb} is a library, not a program")
  endif()
  if(NOT adb_machine IN_LIST runs)
    message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${adb} is a ${adb_kind} program, which ${windows} cannot "
                        "run: this Tarvan.exe is built for ${windows} and would fail every install there")
  endif()
  foreach(name AdbWinApi.dll AdbWinUsbApi.dll)
    set(library "${folder}/${name}")
    _tarvan_read_pe("${library}" machine is_dll problem)
    if(problem)
      message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${library} ${problem}")
    endif()
    if(NOT is_dll)
      message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${library} is a program, not a library")
    endif()
    if(NOT machine STREQUAL adb_machine)
      _tarvan_machine_name(${machine} kind)
      message(FATAL_ERROR "TARVAN_WINDOWS_TOOLS: ${library} is a ${kind} library, but ${adb} is a ${adb_kind} "
                          "program, which cannot load it")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tarvan_check_windows_tool_files("${FOLDER}" "${PROCESSOR}")
endif()
