# The build's signing key: an Ed25519 key pair made once per build tree (never in bin/, never
# committed), with which the build signs the libraries the program verifies before it loads them.
#   <build>/signing/build-signer.key  private key (0600)
#   bin/build-signer.pem              public key; bin/Config.ini [Security] SignerKeys names it
# vemra_sign_file(<target>) writes the detached signature "<file>.sig" beside the target's file
# each time it is linked.
find_program(VEMRA_OPENSSL openssl REQUIRED)

set(VEMRA_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
set(VEMRA_SIGNING_KEY ${VEMRA_SIGNING_DIR}/build-signer.key)
set(VEMRA_SIGNING_PEM ${VEMRA_BIN_DIR}/build-signer.pem)

# Made only when missing: a kept key keeps every signature made with it valid.
add_custom_command(OUTPUT ${VEMRA_SIGNING_KEY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEMRA_SIGNING_DIR}
  COMMAND sh -c "umask 077 && '${VEMRA_OPENSSL}' genpkey -algorithm ed25519 -out '${VEMRA_SIGNING_KEY}.new' && mv '${VEMRA_SIGNING_KEY}.new' '${VEMRA_SIGNING_KEY}'"
  COMMENT "Making the build's signing key"
  VERBATIM)
add_custom_command(OUTPUT ${VEMRA_SIGNING_PEM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEMRA_BIN_DIR}
  COMMAND ${VEMRA_OPENSSL} pkey -in ${VEMRA_SIGNING_KEY} -pubout -out ${VEMRA_SIGNING_PEM}
  DEPENDS ${VEMRA_SIGNING_KEY}
  VERBATIM)
# bin/Config.ini names the public key under [Security] SignerKeys; every other line stays. Checked
# at every build (the file is rewritten only when the line is missing).
add_custom_target(vemra_build_signer ALL
  COMMAND ${CMAKE_COMMAND} -DINI=${VEMRA_BIN_DIR}/Config.ini -DKEY=build-signer.pem
    -P ${CMAKE_SOURCE_DIR}/cmake/signer_config.cmake
  DEPENDS ${VEMRA_SIGNING_KEY} ${VEMRA_SIGNING_PEM}
  VERBATIM)

function(vemra_sign_file target)
  add_dependencies(${target} vemra_build_signer)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VEMRA_OPENSSL} pkeyutl -sign -rawin -inkey ${VEMRA_SIGNING_KEY} -in $<TARGET_FILE:${target}>
      -out $<TARGET_FILE:${target}>.sig
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
