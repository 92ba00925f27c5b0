# The install package: what an agent folder needs (bin/), what a developer
# links an agent program with (include/, lib/), for MSVC and MinGW alike,
# and the documentation.
#
#   README.txt                      what each file is for, how to install
#   CHANGELOG.md                    what changed, version by version
#   bin/TavixConfigSet.dll, bin/environment.dll, bin/tavixcfg.exe,
#   bin/tavixcfgw.exe (the settings window)
#                                   stripped, each with a GNU debuglink
#   include/TavixConfigSet.h        the library's exports
#   include/TavixConfigSetVersion.h the version (TavixConfigSet.h includes it)
#   include/environment.h           the store's, for programs that use it directly
#   lib/TavixConfigSet.lib          import library for MSVC and clang-cl (MSVC names)
#   lib/libTavixConfigSet.a         import library for MinGW (its decoration
#                                   bound to the same exports)
#   lib/environment.lib, lib/libenvironment.a
#                                   the same two for environment.dll
#   lib/cmake/TavixConfigSet/       find_package(TavixConfigSet)
#   share/doc/TavixConfigSet/       docs/*.md and docs/*.json, their links
#                                   pointing into the package, and the
#                                   pictures of docs/images/
#   examples/                       a small agent program and its CMakeLists.txt
#
# The MinGW import libraries end in ".a", not ".dll.a": ld looks for
# lib<name>.a before <name>.lib with and without -static, while with
# -static it never looks at lib<name>.dll.a and would take the MSVC one.
#
# Component "debug" (not installed by default) holds bin/<binary>.debug for
# each binary: unpacked over the package, each lies beside its binary,
# where a debugger looks for it.
#
# `cmake --build <build> --target package` zips the default tree;
# scripts/package.sh makes that zip and the debug one.

# The import libraries come from src/ (TCS_MSVC_IMPORT_LIB, and the MinGW one
# beside it).
if(NOT TCS_MSVC_IMPORT_LIB)
  message(FATAL_ERROR "Install.cmake needs TCS_MSVC_IMPORT_LIB from src/")
endif()

get_property(_tcs_shipped GLOBAL PROPERTY TCS_SHIPPED_BINARIES)
foreach(_tcs_binary IN LISTS _tcs_shipped)
  install(PROGRAMS ${TCS_SHIPPED_DIR}/${_tcs_binary} DESTINATION bin)
  install(FILES ${TCS_SHIPPED_DIR}/${_tcs_binary}.debug DESTINATION bin
          COMPONENT debug EXCLUDE_FROM_ALL)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/include/TavixConfigSet.h
              ${PROJECT_BINARY_DIR}/generated/TavixConfigSetVersion.h
              ${PROJECT_SOURCE_DIR}/environment/include/environment.h
        DESTINATION include)

# environment.dll's import libraries, from its module definition.
set(_tcs_env_def ${PROJECT_SOURCE_DIR}/environment/environment.def)
set(_tcs_env_msvc ${PROJECT_BINARY_DIR}/package-lib/environment.lib)
set(_tcs_env_mingw ${PROJECT_BINARY_DIR}/package-lib/libenvironment.a)
add_custom_command(OUTPUT ${_tcs_env_msvc} ${_tcs_env_mingw}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package-lib
    COMMAND ${TCS_LLVM_DLLTOOL} -m i386 -d ${_tcs_env_def} -l ${_tcs_env_msvc}
    COMMAND ${CMAKE_DLLTOOL} -m i386 -d ${_tcs_env_def} -D environment.dll -l ${_tcs_env_mingw}
    DEPENDS ${_tcs_env_def}
    VERBATIM)
add_custom_target(tcs_environment_import_libs DEPENDS ${_tcs_env_msvc} ${_tcs_env_mingw})
add_dependencies(tcs_shipped tcs_environment_import_libs TavixConfigSet_msvc_import TavixConfigSet_mingw_import)

install(FILES ${TCS_MSVC_IMPORT_LIB} ${_tcs_env_msvc} ${_tcs_env_mingw} DESTINATION lib)
install(FILES ${PROJECT_BINARY_DIR}/src/libTavixConfigSet.dll.a DESTINATION lib RENAME libTavixConfigSet.a)

include(CMakePackageConfigHelpers)
set(_tcs_config_dir ${PROJECT_BINARY_DIR}/package-config)
configure_file(${PROJECT_SOURCE_DIR}/tools/package/TavixConfigSetConfig.cmake.in
               ${_tcs_config_dir}/TavixConfigSetConfig.cmake @ONLY)
# A 64-bit consumer is told the package does not fit (the version file
# compares pointer sizes).
write_basic_package_version_file(${_tcs_config_dir}/TavixConfigSetConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${_tcs_config_dir}/TavixConfigSetConfig.cmake ${_tcs_config_dir}/TavixConfigSetConfigVersion.cmake
        DESTINATION lib/cmake/TavixConfigSet)

# Every page and schema in docs/, so a new one ships without a change here,
# with links into the sources turned to the package's copies.
file(GLOB _tcs_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.json)
set(_tcs_package_docs)
foreach(_tcs_doc IN LISTS _tcs_docs)
  get_filename_component(_tcs_doc_name ${_tcs_doc} NAME)
  list(APPEND _tcs_package_docs ${PROJECT_BINARY_DIR}/package-docs/${_tcs_doc_name})
endforeach()
add_custom_command(OUTPUT ${_tcs_package_docs}
    COMMAND ${CMAKE_COMMAND} -DOUT=${PROJECT_BINARY_DIR}/package-docs "-DDOCS=${_tcs_docs}"
            -P ${PROJECT_SOURCE_DIR}/tools/package/package-docs.cmake
    DEPENDS ${_tcs_docs} ${PROJECT_SOURCE_DIR}/tools/package/package-docs.cmake
    VERBATIM)
add_custom_target(tcs_package_docs ALL DEPENDS ${_tcs_package_docs})
add_dependencies(tcs_shipped tcs_package_docs)
install(FILES ${_tcs_package_docs} DESTINATION share/doc/TavixConfigSet)
# The pictures the documents show.
file(GLOB _tcs_doc_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/images/*.png)
install(FILES ${_tcs_doc_images} DESTINATION share/doc/TavixConfigSet/images)

install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/agent.cpp
        DESTINATION examples)

configure_file(${PROJECT_SOURCE_DIR}/tools/package/README.txt.in ${_tcs_config_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${_tcs_config_dir}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TavixConfigSet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME TavixConfigSet-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
