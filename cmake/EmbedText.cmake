# qel_embed_glsl(<target> <dir>...): every <Name>.glsl file under the given
# folders becomes the header glsl/<Name>.h defining `inline constexpr char
# <Name>[]` with the file's bytes, each line `#include "other.glsl"` replaced
# by that file's text (a path relative to the including file). The file stem
# is the constant's name. An included file must lie under the same folders:
# every header depends on all their .glsl files, so an edit to a shared piece
# reaches every file that includes it (a header whose text did not change is
# left untouched).
set(QEL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedTextScript.cmake")

function(qel_embed_glsl target)
  set(out_dir "${CMAKE_BINARY_DIR}/generated")
  set(headers)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.glsl")
    list(APPEND sources ${files})
  endforeach()
  foreach(file IN LISTS sources)
    get_filename_component(name "${file}" NAME_WE)
    set(header "${out_dir}/glsl/${name}.h")
    add_custom_command(
      OUTPUT "${header}"
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${header} -DNAME=${name} -P "${QEL_EMBED_SCRIPT}"
      DEPENDS ${sources} "${QEL_EMBED_SCRIPT}"
      COMMENT "Embedding ${name}"
      VERBATIM)
    list(APPEND headers "${header}")
  endforeach()
  add_custom_target(${target}_glsl DEPENDS ${headers})
  add_dependencies(${target} ${target}_glsl)
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
