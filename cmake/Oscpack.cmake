# oscpack (OSC packing and UDP sockets), compiled statically into the plugin
# from the source tree named by QEL_OSCPACK_SOURCE_DIR: Debian's source
# package, fetched by scripts/fetch-oscpack-source.sh (scripts/deps.sh does
# it), so the plugin needs no oscpack library at load time. Code includes its
# headers as "osc/..." and "ip/...".
set(QEL_OSCPACK_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/oscpack-src/oscpack"
    CACHE PATH "oscpack source tree (holds osc/ and ip/)")
if(NOT EXISTS "${QEL_OSCPACK_SOURCE_DIR}/osc/OscOutboundPacketStream.cpp")
  message(FATAL_ERROR "QEL_OSCPACK_SOURCE_DIR must point to an oscpack source tree (got '${QEL_OSCPACK_SOURCE_DIR}'); "
                      "scripts/fetch-oscpack-source.sh fetches Debian's into third_party/oscpack-src/oscpack")
endif()
set(dir "${QEL_OSCPACK_SOURCE_DIR}")
if(WIN32)
  set(platform_sources "${dir}/ip/win32/NetworkingUtils.cpp" "${dir}/ip/win32/UdpSocket.cpp")
else()
  set(platform_sources "${dir}/ip/posix/NetworkingUtils.cpp" "${dir}/ip/posix/UdpSocket.cpp")
endif()
add_library(qel_oscpack STATIC
  "${dir}/osc/OscTypes.cpp" "${dir}/osc/OscOutboundPacketStream.cpp" "${dir}/osc/OscReceivedElements.cpp"
  "${dir}/ip/IpEndpointName.cpp" ${platform_sources})
target_include_directories(qel_oscpack SYSTEM PUBLIC "${dir}")
if(WIN32)
  target_compile_definitions(qel_oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN)
  # Winsock and the multimedia timer are system DLLs.
  target_link_libraries(qel_oscpack PUBLIC ws2_32 winmm)
endif()
add_library(Oscpack::Oscpack ALIAS qel_oscpack)
