# The document tasks' tests: they run the real component library from bin/ and the service
# stand-in in-process on a loopback port.
find_package(SQLite3 REQUIRED)
vemra_add_test(document_tasks_test
  SOURCES convert_tasks_test.cpp preview_tasks_test.cpp protect_task_test.cpp publish_test.cpp
  LIBS doctasks vemra_webservice SQLite::SQLite3
  TIMEOUT 900)
target_include_directories(document_tasks_test PRIVATE ${CMAKE_SOURCE_DIR}/webservice)
add_dependencies(document_tasks_test VemraComponent)

# Replays the seeds of publishing's readers (any crash or sanitizer report fails the test).
add_executable(document_tasks_fuzz_replay fuzz/publish_readers_fuzz.cpp ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
target_link_libraries(document_tasks_fuzz_replay PRIVATE doctasks)
set_target_properties(document_tasks_fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEMRA_TEST_BIN_DIR}
  BUILD_RPATH "${VEMRA_BIN_DIR};${VEMRA_TEST_BIN_DIR}")
add_test(NAME document_tasks_fuzz_replay
  COMMAND document_tasks_fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds)
