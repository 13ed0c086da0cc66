# GLEW, linked statically into the plugin so that it needs no GLEW library at
# load time. On Windows a static build from the source tree named by
# QEL_GLEW_SOURCE_DIR (see .ci/run and cmake/mingw-w64.cmake); on Linux the
# static library of Debian's libglew-dev (built position-independent).
if(WIN32)
  set(QEL_GLEW_SOURCE_DIR "" CACHE PATH "GLEW source tree (holds src/glew.c and include/GL/glew.h)")
  if(NOT EXISTS "${QEL_GLEW_SOURCE_DIR}/src/glew.c")
    message(FATAL_ERROR "QEL_GLEW_SOURCE_DIR must point to a GLEW source tree (got '${QEL_GLEW_SOURCE_DIR}')")
  endif()
  add_library(qel_glew STATIC "${QEL_GLEW_SOURCE_DIR}/src/glew.c")
  target_include_directories(qel_glew SYSTEM PUBLIC "${QEL_GLEW_SOURCE_DIR}/include")
  target_compile_definitions(qel_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
  target_link_libraries(qel_glew PUBLIC opengl32)
  add_library(GLEW::GLEW ALIAS qel_glew)
else()
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  find_path(QEL_GLEW_INCLUDE_DIR GL/glew.h REQUIRED)
  find_library(QEL_GLEW_STATIC_LIBRARY NAMES libGLEW.a REQUIRED
               DOC "GLEW's static library (Debian package libglew-dev)")
  # GLEW looks entry points up with glXGetProcAddressARB: from the
  # vendor-neutral libGL.so.1 (not libGLX.so.0, which not every system that
  # has GL provides under that name).
  find_library(QEL_LIBGL NAMES GL REQUIRED DOC "the vendor-neutral libGL (Debian package libgl-dev)")
  add_library(GLEW::GLEW STATIC IMPORTED)
  set_target_properties(GLEW::GLEW PROPERTIES
    IMPORTED_LOCATION "${QEL_GLEW_STATIC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QEL_GLEW_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
    INTERFACE_LINK_LIBRARIES "${QEL_LIBGL}")
endif()
