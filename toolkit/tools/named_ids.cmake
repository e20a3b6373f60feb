# toolkit_named_ids(<target> SYMBOL <name> LAYOUTS <files...> [PAIRS a:b ...]): generates the
# named-id table of the layouts (main window first) and adds it to <target>. The table is
# "<name>" with "<name>_count" entries, for SApplication::InitXmlNamedID(<name>, <name>_count, TRUE).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(toolkit_named_ids target)
  cmake_parse_arguments(N "" "SYMBOL" "LAYOUTS;PAIRS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${N_SYMBOL}.cpp)
  set(pair_args)
  foreach(p IN LISTS N_PAIRS)
    list(APPEND pair_args --pair ${p})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/toolkit/tools/gen_named_ids.py
            --out ${out} --symbol ${N_SYMBOL} ${pair_args} ${N_LAYOUTS}
    DEPENDS ${N_LAYOUTS} ${CMAKE_SOURCE_DIR}/toolkit/tools/gen_named_ids.py
    COMMENT "Named-id table ${N_SYMBOL}")
  target_sources(${target} PRIVATE ${out})
endfunction()
