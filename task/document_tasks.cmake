# The document tasks: conversion to PDF, reading a chosen PDF, previews, protection and publishing. They build on the
# task base, the application layer (component gateway, cache folder) and the web-service client.
add_library(doctasks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/convert_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protect_task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_document_task.cpp
)
target_include_directories(doctasks PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(doctasks PUBLIC task appcore service)
