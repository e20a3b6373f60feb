# cmake -DSCRIPT=<cmake/signer_config.cmake> -DWORK=<folder> -P signer_config_test.cmake
# The build's Config.ini step: [Security] SignerKeys names the build's key, every other line stays.
set(cases
  "missing file|<none>|[Security]\nSignerKeys=build-signer.pem\n"
  "other sections only|[Config]\nwua=abc\n|[Config]\nwua=abc\n[Security]\nSignerKeys=build-signer.pem\n"
  "keys already named, values with semicolons|[Config]\nwua=a<sc>b\n[Security]\nSignerKeys=x.pem<sc>y.pem\nOther=1\n[Service]\napi_base=http://x\n|[Config]\nwua=a<sc>b\n[Security]\nSignerKeys=x.pem<sc>y.pem<sc>build-signer.pem\nOther=1\n[Service]\napi_base=http://x\n"
  "already there, any letter case|[security]\nsignerkeys=build-signer.pem\n|[security]\nsignerkeys=build-signer.pem\n"
  "section without the key, no final newline|[Security]\nA=1|[Security]\nA=1\nSignerKeys=build-signer.pem\n"
  "empty value|[Security]\nSignerKeys=\n[Next]\n|[Security]\nSignerKeys=build-signer.pem\n[Next]\n"
)
set(failed 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 input)
  list(GET parts 2 expected)
  # Semicolons are written <sc> in the table (a list would split at them).
  string(REPLACE "\\n" "\n" input "${input}")
  string(REPLACE "\\n" "\n" expected "${expected}")
  string(REPLACE "<sc>" ";" input "${input}")
  string(REPLACE "<sc>" ";" expected "${expected}")
  set(ini "${WORK}/Config.ini")
  file(REMOVE "${ini}")
  if(NOT input STREQUAL "<none>")
    file(WRITE "${ini}" "${input}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DINI=${ini} -DKEY=build-signer.pem -P ${SCRIPT} RESULT_VARIABLE rc)
  file(READ "${ini}" got)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL expected)
    message(SEND_ERROR "${name}: got\n${got}\nexpected\n${expected}")
    set(failed 1)
  endif()
  # A second run changes nothing.
  execute_process(COMMAND ${CMAKE_COMMAND} -DINI=${ini} -DKEY=build-signer.pem -P ${SCRIPT})
  file(READ "${ini}" again)
  if(NOT again STREQUAL got)
    message(SEND_ERROR "${name}: a second run changed the file")
  endif()
endforeach()
