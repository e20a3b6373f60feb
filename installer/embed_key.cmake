# Writes OUT, a header holding the PEM file KEY as kBuildSignerKey (rewritten only when it changes).
file(READ ${KEY} pem)
set(text "// generated from the build's public signing key: the packages this build makes are signed by it.
#pragma once
inline constexpr char kBuildSignerKey[] = R\"pem(${pem})pem\";
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
