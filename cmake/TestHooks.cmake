# tcs_add_test_hooks_twin(DLL): DLL_test_hooks is the shared library DLL
# built again from its own sources and settings with its stop points
# (TAVIX_TEST_HOOKS, see common/test_hooks.h), under the same file name in
# the folder test_hooks of the current build folder, and only when a test
# asks for it: only the crash tests copy it beside their programs. Call it
# where DLL is made, once DLL is complete.
function(tcs_add_test_hooks_twin dll)
  set(twin ${dll}_test_hooks)
  get_target_property(sources ${dll} SOURCES)
  get_target_property(source_dir ${dll} SOURCE_DIR)
  set(absolute_sources)
  foreach(source IN LISTS sources)
    if(IS_ABSOLUTE "${source}")
      list(APPEND absolute_sources "${source}")
    else()
      list(APPEND absolute_sources "${source_dir}/${source}")
    endif()
  endforeach()
  add_library(${twin} SHARED EXCLUDE_FROM_ALL ${absolute_sources})
  foreach(property
      INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS
      LINK_LIBRARIES LINK_OPTIONS PREFIX OUTPUT_NAME IMPORT_PREFIX IMPORT_SUFFIX
      C_COMPILER_LAUNCHER C_LINKER_LAUNCHER CXX_COMPILER_LAUNCHER CXX_LINKER_LAUNCHER)
    get_target_property(value ${dll} ${property})
    # An empty value (PREFIX "") is a value too.
    if(NOT value MATCHES "-NOTFOUND$")
      set_property(TARGET ${twin} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(name ${dll} OUTPUT_NAME)
  if(NOT name)
    set_property(TARGET ${twin} PROPERTY OUTPUT_NAME ${dll})
  endif()
  target_compile_definitions(${twin} PRIVATE TAVIX_TEST_HOOKS)
  set_target_properties(${twin} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/test_hooks
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/test_hooks)
endfunction()
