# The GLSL embed step's #include: run as `cmake -DSCRIPT=<EmbedTextScript.cmake>
# -DWORK=<scratch folder> -P embed_includes.cmake`. Nested includes in
# folders of their own are resolved in place; a missing file and a cycle stop
# with a message that names the file and the chain of includes that led there.
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(fail what)
  message(SEND_ERROR "${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# Embeds `input` (relative to WORK) into kCase; sets rc, header text and errors.
function(embed input)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DIN=${WORK}/${input} -DOUT=${WORK}/out.h -DNAME=kCase -P "${SCRIPT}"
                  RESULT_VARIABLE code ERROR_VARIABLE errors)
  set(rc "${code}" PARENT_SCOPE)
  string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")
  set(errors "${errors}" PARENT_SCOPE)
  set(text "")
  if(code EQUAL 0)
    file(READ "${WORK}/out.h" text)
  endif()
  set(text "${text}" PARENT_SCOPE)
  file(REMOVE "${WORK}/out.h")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/lib")

# Nested, in another folder, indented, with a trailing comment; the text keeps
# its semicolons and brackets.
file(WRITE "${WORK}/main.glsl" "#version 410 core\n// head\n#include \"lib/a.glsl\"\nvoid main() { x[0] = 1.0; }\n")
file(WRITE "${WORK}/lib/a.glsl" "float a;\n    #include \"b.glsl\"  // b\nfloat c;\n")
file(WRITE "${WORK}/lib/b.glsl" "float b[2];\n")
embed(main.glsl)
set(want "#version 410 core\n// head\nfloat a;\nfloat b[2];\nfloat c;\nvoid main() { x[0] = 1.0; }\n")
if(NOT rc EQUAL 0)
  fail("nested includes: failed: ${errors}")
elseif(NOT text MATCHES "kCase\\[\\] = R\"qelglsl\\(")
  fail("nested includes: no constant in:\n${text}")
else()
  string(FIND "${text}" "R\"qelglsl(${want})qelglsl\"" at)
  if(at EQUAL -1)
    fail("nested includes: expected\n${want}\nin\n${text}")
  endif()
endif()

# The same piece twice (no guard) is no cycle.
file(WRITE "${WORK}/twice.glsl" "#include \"lib/b.glsl\"\n#include \"lib/b.glsl\"\n")
embed(twice.glsl)
if(NOT rc EQUAL 0 OR NOT text MATCHES "float b\\[2\\];\nfloat b\\[2\\];\n\\)qelglsl")
  fail("an include repeated: ${errors}\n${text}")
endif()

# A missing file: the file and line that name it, and what was looked for.
file(WRITE "${WORK}/missing.glsl" "float a;\n\n#include \"lib/nothere.glsl\"\n")
embed(missing.glsl)
if(rc EQUAL 0 OR NOT errors MATCHES "missing\\.glsl:3: #include of a file that does not exist: [^ ]*lib/nothere\\.glsl")
  fail("a missing include: rc ${rc}, message: ${errors}")
endif()

# A cycle through a second file, and a file that includes itself.
file(WRITE "${WORK}/c1.glsl" "#include \"lib/c2.glsl\"\n")
file(WRITE "${WORK}/lib/c2.glsl" "float c2;\n#include \"../c1.glsl\"\n")
embed(c1.glsl)
if(rc EQUAL 0 OR NOT errors MATCHES "#include cycle: [^ ]*c1\\.glsl:1 -> [^ ]*lib/c2\\.glsl:2 -> [^ ]*/c1\\.glsl")
  fail("an include cycle: rc ${rc}, message: ${errors}")
endif()
file(WRITE "${WORK}/self.glsl" "#include \"self.glsl\"\n")
embed(self.glsl)
if(rc EQUAL 0 OR NOT errors MATCHES "#include cycle: [^ ]*self\\.glsl:1 -> [^ ]*self\\.glsl")
  fail("a file that includes itself: rc ${rc}, message: ${errors}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "embed includes: all cases passed")
