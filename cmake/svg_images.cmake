# vemra_svg_images(<target> OUTPUT_DIR <dir> [DIR <folder>] [SOURCES <svg>...] [ZOOM <factor>]
#                  [OUTPUT_VAR <var>])
#
# Renders SVG images to PNG at build time with rsvg-convert (Debian package librsvg2-bin). Every
# <name>.svg of SOURCES and of the folder DIR becomes <OUTPUT_DIR>/<name>.png, drawn at ZOOM times
# the SVG's own size (default 2: the art is drawn in 1x pixels, the PNGs serve scale="200").
# Each PNG is a custom command depending on its SVG; <target> depends on all of them through the
# custom target <target>_svg_images, so they exist before <target> builds. OUTPUT_VAR receives the
# PNG paths (known at configure time) for whoever lists them further, such as a Qt resource file
# in the same folder, whose rcc step then depends on them directly. Adding or removing an SVG in
# DIR configures again.
find_program(VEMRA_RSVG_CONVERT rsvg-convert)

function(vemra_svg_images target)
  cmake_parse_arguments(S "" "OUTPUT_DIR;DIR;ZOOM;OUTPUT_VAR" "SOURCES" ${ARGN})
  if(NOT S_OUTPUT_DIR)
    message(FATAL_ERROR "vemra_svg_images(${target}): OUTPUT_DIR is required")
  endif()
  if(NOT VEMRA_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/install-deps.sh)")
  endif()
  if(NOT S_ZOOM)
    set(S_ZOOM 2)
  endif()
  set(svgs ${S_SOURCES})
  if(S_DIR)
    file(GLOB dir_svgs CONFIGURE_DEPENDS ${S_DIR}/*.svg)
    list(APPEND svgs ${dir_svgs})
  endif()
  list(SORT svgs)
  list(REMOVE_DUPLICATES svgs)
  if(NOT svgs)
    message(FATAL_ERROR "vemra_svg_images(${target}): no SVG to render")
  endif()

  set(pngs)
  foreach(svg IN LISTS svgs)
    get_filename_component(svg ${svg} ABSOLUTE)
    get_filename_component(base ${svg} NAME_WE)
    set(png ${S_OUTPUT_DIR}/${base}.png)
    if(png IN_LIST pngs)
      message(FATAL_ERROR "vemra_svg_images(${target}): two SVGs make ${png}")
    endif()
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${svg})
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}
      COMMAND ${VEMRA_RSVG_CONVERT} --zoom=${S_ZOOM} --format=png --output=${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering ${shown} at ${S_ZOOM}x"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()

  add_custom_target(${target}_svg_images DEPENDS ${pngs})
  add_dependencies(${target} ${target}_svg_images)
  if(S_OUTPUT_VAR)
    set(${S_OUTPUT_VAR} ${pngs} PARENT_SCOPE)
  endif()
endfunction()

# vemra_svg_animations(<target> DIR <folder> OUTPUT_DIR <dir> [DELAY <hundredths>] [OUTPUT_VAR <var>])
#
# Every sub-folder <folder>/<name>/ holds the frames of one animation as SVG (their names sort in
# frame order). Each frame is rendered at 2x with rsvg-convert, and the frames are joined by
# ImageMagick's convert (Debian package imagemagick) into <OUTPUT_DIR>/<name>.gif, looping, DELAY
# hundredths of a second a frame (default 8), each frame on a cleared transparent ground.
# OUTPUT_VAR receives the GIF paths, as vemra_svg_images gives its PNGs.
find_program(VEMRA_IMAGEMAGICK_CONVERT convert)

function(vemra_svg_animations target)
  cmake_parse_arguments(A "" "OUTPUT_DIR;DIR;DELAY;OUTPUT_VAR" "" ${ARGN})
  if(NOT A_DIR OR NOT A_OUTPUT_DIR)
    message(FATAL_ERROR "vemra_svg_animations(${target}): DIR and OUTPUT_DIR are required")
  endif()
  if(NOT VEMRA_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/install-deps.sh)")
  endif()
  if(NOT VEMRA_IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR "convert not found: install imagemagick (scripts/install-deps.sh)")
  endif()
  if(NOT A_DELAY)
    set(A_DELAY 8)
  endif()
  file(GLOB anims LIST_DIRECTORIES true CONFIGURE_DEPENDS ${A_DIR}/*)
  list(SORT anims)
  set(gifs)
  foreach(anim IN LISTS anims)
    if(NOT IS_DIRECTORY ${anim})
      continue()
    endif()
    get_filename_component(name ${anim} NAME)
    file(GLOB frames CONFIGURE_DEPENDS ${anim}/*.svg)
    list(SORT frames)
    if(NOT frames)
      message(FATAL_ERROR "vemra_svg_animations(${target}): ${anim} has no frames")
    endif()
    set(frame_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_frames/${name})
    set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${frame_dir} ${A_OUTPUT_DIR})
    set(pngs)
    foreach(frame IN LISTS frames)
      get_filename_component(base ${frame} NAME_WE)
      list(APPEND commands COMMAND ${VEMRA_RSVG_CONVERT} --zoom=2 --format=png --output=${frame_dir}/${base}.png ${frame})
      list(APPEND pngs ${frame_dir}/${base}.png)
    endforeach()
    set(gif ${A_OUTPUT_DIR}/${name}.gif)
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${anim})
    add_custom_command(OUTPUT ${gif}
      ${commands}
      COMMAND ${VEMRA_IMAGEMAGICK_CONVERT} -delay ${A_DELAY} -loop 0 -dispose Background -background none ${pngs} ${gif}
      DEPENDS ${frames}
      COMMENT "Joining ${shown} into an animated GIF"
      VERBATIM)
    list(APPEND gifs ${gif})
  endforeach()
  if(NOT gifs)
    message(FATAL_ERROR "vemra_svg_animations(${target}): no animation in ${A_DIR}")
  endif()
  add_custom_target(${target}_svg_animations DEPENDS ${gifs})
  add_dependencies(${target} ${target}_svg_animations)
  if(A_OUTPUT_VAR)
    set(${A_OUTPUT_VAR} ${gifs} PARENT_SCOPE)
  endif()
endfunction()
