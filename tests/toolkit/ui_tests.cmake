# Window-layer tests (offscreen Qt). Included by CMakeLists.txt when toolkit_ui exists.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
find_package(ZLIB REQUIRED)
vemra_add_test(toolkit_ui_test
  SOURCES ui_app_test.cpp layout_test.cpp host_test.cpp render_test.cpp desktop_test.cpp hosting_test.cpp frame_test.cpp
  LIBS toolkit_testkit Qt6::Gui Qt6::Widgets ZLIB::ZLIB)
target_compile_definitions(toolkit_ui_test PRIVATE TOOLKIT_TEST_RES="${CMAKE_CURRENT_SOURCE_DIR}/res")
add_dependencies(toolkit_ui_test render-gdi imgdecoder-gdip log4z)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(toolkit_layout_bench layout_bench.cpp)
  target_link_libraries(toolkit_layout_bench PRIVATE toolkit_testkit benchmark::benchmark)
  set_target_properties(toolkit_layout_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR})
endif()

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
