# Writes OUT: a header defining the constant NAME with the exact text of IN.
file(READ "${IN}" content)
string(FIND "${content}" ")qelglsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; edit the .glsl file instead.\n#pragma once\ninline constexpr char ${NAME}[] = R\"qelglsl(${content})qelglsl\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
