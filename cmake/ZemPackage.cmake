# `make package` (CPack): the four programs and their documentation.
# - Linux: a .deb that installs the programs into /usr/bin and the documents
#   into /usr/share/doc/zem-helpers, with the run-time dependencies that
#   dpkg-shlibdeps finds in the binaries (dpkg-dev);
# - Apple: a .tar.gz of bin/ (the executables, signed by the install step of
#   zem_program as the build signs them) and share/doc/zem-helpers.
# The programs are stripped as they are installed, before any signing.

install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/docs/protocol.md
    ${PROJECT_SOURCE_DIR}/docs/protocol.schema.json
    ${PROJECT_SOURCE_DIR}/docs/host.md
    ${PROJECT_SOURCE_DIR}/docs/linux.md
    ${PROJECT_SOURCE_DIR}/docs/macos.md
  DESTINATION share/doc/zem-helpers)

set(CPACK_PACKAGE_NAME zem-helpers)
set(CPACK_PACKAGE_VENDOR "ZEM Studio")
set(CPACK_PACKAGE_CONTACT "ZEM Studio developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Helper programs of ZEM Studio: speech recognition, window probe, key sender, input watcher")
set(CPACK_PACKAGE_DESCRIPTION
    "Four command-line programs that ZEM Studio starts as child processes: zem-speech (one live speech recognition session), zem-window-at (the window at a screen point, the front application, activation), zem-keys (a key combination into an application, or the release of held modifiers and buttons) and zem-input-watch (keyboard, mouse and scroll activity per process). Each answers with JSON lines on standard output; docs/protocol.md in the documentation folder has every line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

if(APPLE)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME macos-${CMAKE_OSX_ARCHITECTURES})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What the programs use at run time without linking it: the speech
  # helper's US English model, and a sound server to capture from (else it
  # captures from the ALSA default device).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pocketsphinx-en-us, pulseaudio | pipewire-pulse")
endif()

include(CPack)
