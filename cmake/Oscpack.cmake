# oscpack (OSC packing and UDP sockets): the system library on Linux; on
# Windows a static build from the source tree named by QEL_OSCPACK_SOURCE_DIR
# (scripts/fetch-oscpack-source.sh), linked into the DLL. Code includes its
# headers as "osc/..." and "ip/...".
if(WIN32)
  set(QEL_OSCPACK_SOURCE_DIR "" CACHE PATH "oscpack source tree (holds osc/ and ip/)")
  if(NOT EXISTS "${QEL_OSCPACK_SOURCE_DIR}/osc/OscOutboundPacketStream.cpp")
    message(FATAL_ERROR "QEL_OSCPACK_SOURCE_DIR must point to an oscpack source tree (got '${QEL_OSCPACK_SOURCE_DIR}')")
  endif()
  set(dir "${QEL_OSCPACK_SOURCE_DIR}")
  add_library(qel_oscpack STATIC
    "${dir}/osc/OscTypes.cpp" "${dir}/osc/OscOutboundPacketStream.cpp" "${dir}/osc/OscReceivedElements.cpp"
    "${dir}/ip/IpEndpointName.cpp" "${dir}/ip/win32/NetworkingUtils.cpp" "${dir}/ip/win32/UdpSocket.cpp")
  target_include_directories(qel_oscpack SYSTEM PUBLIC "${dir}")
  target_compile_definitions(qel_oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN)
  # Winsock and the multimedia timer are system DLLs.
  target_link_libraries(qel_oscpack PUBLIC ws2_32 winmm)
  add_library(Oscpack::Oscpack ALIAS qel_oscpack)
else()
  find_path(QEL_OSCPACK_INCLUDE_DIR osc/OscTypes.h PATH_SUFFIXES oscpack REQUIRED)
  find_library(QEL_OSCPACK_LIBRARY oscpack REQUIRED)
  add_library(Oscpack::Oscpack UNKNOWN IMPORTED)
  set_target_properties(Oscpack::Oscpack PROPERTIES
    IMPORTED_LOCATION "${QEL_OSCPACK_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${QEL_OSCPACK_INCLUDE_DIR}")
endif()
