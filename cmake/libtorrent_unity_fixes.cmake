# Included by scripts/build-windows-deps.sh into libtorrent's own project: the
# sources that cannot share a unity batch (same names in anonymous namespaces)
# are compiled on their own.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _skelvan_lt_unity_exclusions)
function(_skelvan_lt_unity_exclusions)
  # Files with namespace-wide using directives (aux::announce_entry then
  # clashes with the public one), the ed25519 files (same static helpers) and
  # the files that include sys/stat.h (mingw's "#define stat _stat64" breaks
  # peer_connection::statistics() in the same batch), and puff.cpp (its
  # "#define local static" breaks later members named local).
  set(alone
    copy_file.cpp create_torrent.cpp drive_info.cpp file.cpp mmap.cpp path.cpp truncate.cpp
    udp_socket.cpp udp_tracker_connection.cpp upnp.cpp utf8.cpp utp_socket_manager.cpp utp_stream.cpp
    version.cpp web_connection_base.cpp web_peer_connection.cpp write_resume_data.cpp xml_parse.cpp
    smart_ban.cpp puff.cpp kademlia/traversal_algorithm.cpp
    ed25519/add_scalar.cpp ed25519/fe.cpp ed25519/ge.cpp ed25519/key_exchange.cpp ed25519/keypair.cpp
    ed25519/sc.cpp ed25519/sign.cpp ed25519/verify.cpp ed25519/sha512.cpp ed25519/hasher512.cpp)
  list(TRANSFORM alone PREPEND ${CMAKE_SOURCE_DIR}/src/)
  if(alone)
    set_source_files_properties(${alone} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
