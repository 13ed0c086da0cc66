# Writes OUT: a header defining the constant NAME with the text of IN, in
# which every line `#include "file.glsl"` is replaced by that file's text
# (found next to the file that names it, its own includes resolved the same
# way). A file that cannot be read, or one that includes itself through any
# chain, stops the build with the chain of files that led there.
cmake_minimum_required(VERSION 3.25)

# Sets `out` in the caller to the text of `file` with its includes resolved.
# `stack` lists the files being expanded, outermost first; `trail` the same
# as "file:line" of each include, for the messages.
function(qel_expand_includes file stack trail out)
  if(file IN_LIST stack)
    list(APPEND trail "${file}")
    list(JOIN trail " -> " via)
    message(FATAL_ERROR "#include cycle: ${via}")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    list(JOIN trail " -> " via)
    message(FATAL_ERROR "${via}: #include of a file that does not exist: ${file}")
  endif()
  list(APPEND stack "${file}")
  get_filename_component(dir "${file}" DIRECTORY)
  file(READ "${file}" rest)
  set(done "")
  set(line 1)
  # An include is a line of its own: optional blanks, #include, a quoted name.
  set(directive "\n[ \t]*#[ \t]*include[ \t]*\"([^\"\n]*)\"[^\n]*")
  while(TRUE)
    string(REGEX MATCH "${directive}" match "\n${rest}")
    if(match STREQUAL "")
      break()
    endif()
    set(name "${CMAKE_MATCH_1}")
    # Where the directive's line starts in `rest` (the match begins with the
    # newline before it, or with the one put in front of the text).
    string(FIND "\n${rest}" "${match}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(LENGTH "${match}" length)
    math(EXPR after "${at} + ${length} - 1")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")
    if(name STREQUAL "")
      message(FATAL_ERROR "${file}:${line}: #include names no file")
    endif()
    get_filename_component(included "${name}" ABSOLUTE BASE_DIR "${dir}")
    set(includer "${trail}")
    list(APPEND includer "${file}:${line}")
    qel_expand_includes("${included}" "${stack}" "${includer}" text)
    # The included text stands in place of the directive; the end of the
    # directive's line stays in `rest`.
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(APPEND done "${before}${text}")
  endwhile()
  set(${out} "${done}${rest}" PARENT_SCOPE)
endfunction()

get_filename_component(input "${IN}" ABSOLUTE)
qel_expand_includes("${input}" "" "" content)
string(FIND "${content}" ")qelglsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; edit the .glsl file instead.\n#pragma once\ninline constexpr char ${NAME}[] = R\"qelglsl(${content})qelglsl\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
