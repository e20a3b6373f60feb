# Window-layer tests (offscreen Qt). Included by CMakeLists.txt when toolkit_ui exists.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
find_package(ZLIB REQUIRED)
vemra_add_test(toolkit_ui_test
  SOURCES ui_app_test.cpp layout_test.cpp host_test.cpp render_test.cpp desktop_test.cpp hosting_test.cpp child_window_test.cpp frame_test.cpp
          sysskin_test.cpp host_fixes_test.cpp controls_test.cpp
          panel_test.cpp
          item_locator_test.cpp tileview_test.cpp
          header_test.cpp layout_cost_test.cpp
          dropdown_test.cpp slider_test.cpp calendar_test.cpp
          edit_test.cpp
          activex_test.cpp
          tray_test.cpp
          window_enum_test.cpp
  LIBS toolkit_testkit Qt6::Gui Qt6::Widgets ZLIB::ZLIB)
target_compile_definitions(toolkit_ui_test PRIVATE TOOLKIT_TEST_RES="${CMAKE_CURRENT_SOURCE_DIR}/res"
  VEMRA_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
add_dependencies(toolkit_ui_test render-gdi imgdecoder-gdip log4z)

# An application off the main thread, in a test program of its own: the leak checker's allowance
# for what such an application leaves to process exit applies to it alone.
vemra_add_test(toolkit_app_thread_test SOURCES app_thread_test.cpp LIBS toolkit_testkit Qt6::Gui)
target_compile_definitions(toolkit_app_thread_test PRIVATE TOOLKIT_TEST_RES="${CMAKE_CURRENT_SOURCE_DIR}/res")
add_dependencies(toolkit_app_thread_test render-gdi imgdecoder-gdip log4z)

find_package(benchmark REQUIRED)
add_executable(toolkit_layout_bench layout_bench.cpp)
target_link_libraries(toolkit_layout_bench PRIVATE toolkit_testkit benchmark::benchmark)
set_target_properties(toolkit_layout_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR})

add_executable(toolkit_xproc_helper xproc_helper.cpp)
target_link_libraries(toolkit_xproc_helper PRIVATE toolkit_ui)
set_target_properties(toolkit_xproc_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR})
add_dependencies(toolkit_ui_test toolkit_xproc_helper)
target_compile_definitions(toolkit_ui_test PRIVATE XPROC_HELPER="${VEMRA_TEST_BIN_DIR}/toolkit_xproc_helper")

include(${CMAKE_SOURCE_DIR}/toolkit/tools/named_ids.cmake)
toolkit_named_ids(toolkit_ui_test SYMBOL kTestNamedIds
  LAYOUTS ${CMAKE_CURRENT_SOURCE_DIR}/res/layout/events.xml ${CMAKE_CURRENT_SOURCE_DIR}/res/layout/page_part.xml
          ${CMAKE_CURRENT_SOURCE_DIR}/res/layout/hosting.xml ${CMAKE_CURRENT_SOURCE_DIR}/res/layout/dialog.xml
  PAIRS btn_ok:btn_close)

# A shared library with its own static copy of the toolkit (as the setup library), loaded by a
# runner that has none: the system skins must find their images in that copy.
add_library(toolkit_sysskin_copy SHARED sysskin_copy_lib.cpp)
target_link_libraries(toolkit_sysskin_copy PRIVATE toolkit_ui)
target_link_options(toolkit_sysskin_copy PRIVATE -Wl,--no-undefined
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/sysskin_copy.map)
set_property(TARGET toolkit_sysskin_copy APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sysskin_copy.map)
set_target_properties(toolkit_sysskin_copy PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR})
add_executable(toolkit_sysskin_copy_runner sysskin_copy_runner.cpp)
target_link_libraries(toolkit_sysskin_copy_runner PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(toolkit_sysskin_copy_runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR})
add_dependencies(toolkit_ui_test toolkit_sysskin_copy toolkit_sysskin_copy_runner)
target_compile_definitions(toolkit_ui_test PRIVATE
  SYSSKIN_COPY_RUNNER="$<TARGET_FILE:toolkit_sysskin_copy_runner>"
  SYSSKIN_COPY_LIB="$<TARGET_FILE:toolkit_sysskin_copy>")
