# The document tasks' tests: they run the real component library from bin/ and the service
# stand-in in-process on a loopback port.
vemra_add_test(document_tasks_test
  SOURCES convert_tasks_test.cpp preview_tasks_test.cpp protect_task_test.cpp publish_test.cpp
  LIBS doctasks vemra_webservice)
target_include_directories(document_tasks_test PRIVATE ${CMAKE_SOURCE_DIR}/webservice)
if(TARGET VemraComponent)
  add_dependencies(document_tasks_test VemraComponent)
endif()
