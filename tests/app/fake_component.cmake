# The fake component library of the gateway tests, in three variants, each built as
# "VemraComponent.so" in a folder of its own under the test binaries (never in bin/, which holds
# the real one). A test points the program folder at one of them.
#
# vemra_use_fake_component(<test target>): builds the variants before the test and tells it
# where they are (FAKE_COMPONENT_DIR_FULL, _NO_UTIL, _NO_CONVERT).
set(VEMRA_FAKE_COMPONENT_ROOT ${CMAKE_BINARY_DIR}/tests-bin/fake-component)
foreach(variant full no_util no_convert)
  set(target fake_component_${variant})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_component.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME VemraComponent
    LIBRARY_OUTPUT_DIRECTORY ${VEMRA_FAKE_COMPONENT_ROOT}/${variant})
  if(variant STREQUAL "no_util")
    target_compile_definitions(${target} PRIVATE FAKE_COMPONENT_NO_UTIL)
  elseif(variant STREQUAL "no_convert")
    target_compile_definitions(${target} PRIVATE FAKE_COMPONENT_NO_CONVERT)
  endif()
endforeach()

function(vemra_use_fake_component test_target)
  add_dependencies(${test_target} fake_component_full fake_component_no_util fake_component_no_convert)
  target_compile_definitions(${test_target} PRIVATE
    FAKE_COMPONENT_DIR_FULL="${VEMRA_FAKE_COMPONENT_ROOT}/full"
    FAKE_COMPONENT_DIR_NO_UTIL="${VEMRA_FAKE_COMPONENT_ROOT}/no_util"
    FAKE_COMPONENT_DIR_NO_CONVERT="${VEMRA_FAKE_COMPONENT_ROOT}/no_convert")
  target_include_directories(${test_target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
endfunction()
