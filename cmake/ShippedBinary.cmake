# The binaries of the install package: how they are built and what they are
# shipped as.
#
#   tcs_win32_thread_model(TARGET...)  build with the win32-thread-model
#                                      twin of the compiler (the two DLLs)
#   tcs_shipped_binary(TARGET)         debug information, the PE subsystem
#                                      version of the oldest Windows we run
#                                      on, and a stripped copy with a GNU
#                                      debuglink to its separate debug file
#
# The stripped copies and their debug files are made in
# ${TCS_SHIPPED_DIR} (target tcs_shipped); cmake/Install.cmake installs
# them. The build tree's own binaries keep their debug information: the
# tests run those.

# The oldest Windows the binaries run on is Windows Vista (NT 6.0): the
# newest functions they import (CreateMutexExA, the SRW locks) came with it.
# The loader compares the subsystem version with its own before it binds a
# single import, so an older Windows refuses the binary as a whole instead
# of failing on a missing entry point.
set(TCS_MIN_WINDOWS_MAJOR 6)
set(TCS_MIN_WINDOWS_MINOR 0)

set(TCS_SHIPPED_DIR ${PROJECT_BINARY_DIR}/shipped)
add_custom_target(tcs_shipped ALL)

# Debian's MinGW-w64 comes in two thread models. With the posix one, a
# static libstdc++ brings winpthreads into any binary that has a
# function-local static or the exception runtime: its thread suspension,
# affinity, vectored exception handler and TLS machinery then ride along in
# every agent process that loads the DLL. The win32 model's libstdc++ rests
# on a few kernel32 calls instead. It has no std::thread or std::mutex,
# which the DLLs do not use (they use the Win32 primitives); tests, tools
# and benchmarks keep the posix model and its std::thread.
#
# One CMake project has one C++ compiler, so the swap is made per target by
# a launcher: the command line stays the one CMake made, only the driver
# that runs it changes.
if(TCS_WIN32_THREAD_MODEL_CXX_COMPILER)
  find_program(TCS_WIN32_CXX NAMES ${TCS_WIN32_THREAD_MODEL_CXX_COMPILER} REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  find_program(TCS_WIN32_C NAMES ${TCS_WIN32_THREAD_MODEL_C_COMPILER} REQUIRED NO_CMAKE_FIND_ROOT_PATH)
endif()

function(tcs_win32_thread_model)
  if(NOT TCS_WIN32_CXX)
    # A toolchain without a twin: the compiler is used as it is, and the
    # install tests' import check tells whether that is good enough.
    return()
  endif()
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/win32-thread-model.sh)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      C_COMPILER_LAUNCHER "${launcher};${TCS_WIN32_C}"
      C_LINKER_LAUNCHER "${launcher};${TCS_WIN32_C}"
      CXX_COMPILER_LAUNCHER "${launcher};${TCS_WIN32_CXX}"
      CXX_LINKER_LAUNCHER "${launcher};${TCS_WIN32_CXX}")
  endforeach()
endfunction()

function(tcs_shipped_binary target)
  # Optimised code with its debug information: the information goes to the
  # debug archive, not to the venues' PCs.
  target_compile_options(${target} PRIVATE -g)
  target_link_options(${target} PRIVATE
    -Wl,--major-subsystem-version,${TCS_MIN_WINDOWS_MAJOR}
    -Wl,--minor-subsystem-version,${TCS_MIN_WINDOWS_MINOR}
    -Wl,--major-os-version,${TCS_MIN_WINDOWS_MAJOR}
    -Wl,--minor-os-version,${TCS_MIN_WINDOWS_MINOR})

  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    string(APPEND name ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    string(APPEND name ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  set(stripped ${TCS_SHIPPED_DIR}/${name})
  set(debug ${TCS_SHIPPED_DIR}/${name}.debug)
  # The debuglink holds the debug file's name and checksum; a debugger looks
  # for that name beside the binary. The debug file is written first, in
  # the folder of the stripped copy, because objcopy reads it to checksum.
  add_custom_command(OUTPUT ${stripped} ${debug}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TCS_SHIPPED_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CMAKE_COMMAND} -E chdir ${TCS_SHIPPED_DIR}
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${name}.debug $<TARGET_FILE:${target}> ${name}
    DEPENDS ${target} $<TARGET_FILE:${target}>
    COMMENT "Stripping ${name}, its debug information to ${name}.debug"
    VERBATIM)
  add_custom_target(${target}.shipped DEPENDS ${stripped} ${debug})
  add_dependencies(tcs_shipped ${target}.shipped)
  set_property(GLOBAL APPEND PROPERTY TCS_SHIPPED_BINARIES ${name})
endfunction()
