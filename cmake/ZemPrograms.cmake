# zem_program(<target> [ONE_SHOT] FRAMEWORKS <framework>...)
#
# Installs the program into bin. ONE_SHOT (a program that answers once and
# ends) links the C++ runtime in, except on Apple. On Apple it also:
# - links the frameworks that the program's deliverable names, and loads
#   nothing else of the platform beyond the system libraries;
# - gives the desktop backend its running applications through AppKit when
#   AppKit is among the frameworks, and none otherwise (a program that does
#   not link AppKit asks for no applications);
# - signs the executable after every build with the hardened runtime and
#   signing/entitlements.plist, as ZEM_CODESIGN_IDENTITY ("-": ad hoc);
# - signs the installed copy the same way, so that `cmake --install` (also
#   with --strip) leaves signed executables.
# Elsewhere FRAMEWORKS is ignored.

if(APPLE)
  set(ZEM_CODESIGN_IDENTITY "-" CACHE STRING
      "Identity that signs the executables (a Developer ID name or hash; \"-\" signs ad hoc)")
  find_program(ZEM_CODESIGN codesign REQUIRED)
endif()

function(zem_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ZEM "ONE_SHOT" "" "FRAMEWORKS")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  if(NOT APPLE)
    if(ZEM_ONE_SHOT)
      # A program that answers once and ends: loading and relocating the
      # shared C++ runtime took about a fifth of a whole run; linked in,
      # only what is used is loaded.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    return()
  endif()
  foreach(framework ${ZEM_FRAMEWORKS})
    target_link_libraries(${target} PRIVATE "-framework ${framework}")
  endforeach()
  # Exactly these frameworks are loaded: a call into one that a named
  # framework re-exports (CoreFoundation through Foundation) binds through
  # the named one instead of adding a load command of its own.
  target_link_options(${target} PRIVATE LINKER:-no_implicit_dylibs)
  if("AppKit" IN_LIST ZEM_FRAMEWORKS)
    set_target_properties(${target} PROPERTIES ZEM_APPKIT TRUE)
  endif()
  set(sign ${ZEM_CODESIGN} --force --sign ${ZEM_CODESIGN_IDENTITY} --options runtime
      --entitlements ${PROJECT_SOURCE_DIR}/signing/entitlements.plist)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${sign} $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
  string(REPLACE ";" "\" \"" sign_words "${sign}")
  install(CODE "execute_process(COMMAND \"${sign_words}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
