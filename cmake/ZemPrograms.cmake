# zem_program(<target> [ONE_SHOT] FRAMEWORKS <framework>...)
#
# Installs the program into bin and adds it to the target `programs` (what
# `make install` builds). ONE_SHOT (a program that answers once and
# ends) links the C++ runtime in, except on Apple. On Apple it also:
# - links the frameworks that the program's deliverable names, each once
#   (also when a library of the program links one of them too), and loads
#   nothing else of the platform beyond the system libraries;
# - gives the desktop backend its running applications through AppKit when
#   AppKit is among the frameworks, and none otherwise (a program that does
#   not link AppKit asks for no applications);
# - signs the executable after every build with the hardened runtime and
#   signing/entitlements.plist, as ZEM_CODESIGN_IDENTITY ("-": ad hoc; any
#   other identity also gets a secure timestamp, which notarization needs),
#   under the program's own identifier (zem_signing_identifier);
# - signs the installed copy the same way, so that `cmake --install` (also
#   with --strip) leaves signed executables.
# Elsewhere FRAMEWORKS is ignored.
#
# zem_signing_identifier(<variable> <program>)
#
# Sets <variable> to the identifier the program's signature carries:
# studio.zem.<name>-helper for zem-<name> (zem-keys: studio.zem.keys-helper).
# A single-file tool has no bundle to take one from, and without one codesign
# would name it after its file; zem-speech's is also the bundle identifier of
# the property list it carries.
#
# zem_frameworks(<variable> <framework>...)
#
# Sets <variable> to the link targets of those Apple frameworks, one target
# per framework for the whole build: a library and the program that both
# link a framework through it name it once on the program's link line.

if(APPLE)
  set(ZEM_CODESIGN_IDENTITY "-" CACHE STRING
      "Identity that signs the executables (a Developer ID name or hash; \"-\" signs ad hoc)")
  find_program(ZEM_CODESIGN codesign REQUIRED)
  # Whether the linker binds calls into a re-exported framework through the
  # named one (see zem_program). A linker that does not know the option
  # links without it.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-no_implicit_dylibs" ZEM_LINKER_NO_IMPLICIT_DYLIBS)
endif()

function(zem_frameworks variable)
  set(targets)
  foreach(framework ${ARGN})
    set(target zem_framework_${framework})
    if(NOT TARGET ${target})
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE "-framework ${framework}")
    endif()
    list(APPEND targets ${target})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

function(zem_signing_identifier variable program)
  string(REGEX REPLACE "^zem-" "" name "${program}")
  set(${variable} studio.zem.${name}-helper PARENT_SCOPE)
endfunction()

function(zem_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ZEM "ONE_SHOT" "" "FRAMEWORKS")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  if(NOT TARGET programs)
    add_custom_target(programs)
  endif()
  add_dependencies(programs ${target})
  if(NOT APPLE)
    if(ZEM_ONE_SHOT)
      # A program that answers once and ends: loading and relocating the
      # shared C++ runtime took about a fifth of a whole run; linked in,
      # only what is used is loaded.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    return()
  endif()
  zem_frameworks(frameworks ${ZEM_FRAMEWORKS})
  target_link_libraries(${target} PRIVATE ${frameworks})
  # Exactly these frameworks are loaded: a call into one that a named
  # framework re-exports (CoreFoundation through Foundation) binds through
  # the named one instead of adding a load command of its own. Without the
  # option such a call adds that framework's load command, which loads
  # nothing more at run time (the named framework loads it anyway).
  if(ZEM_LINKER_NO_IMPLICIT_DYLIBS)
    target_link_options(${target} PRIVATE LINKER:-no_implicit_dylibs)
  endif()
  if("AppKit" IN_LIST ZEM_FRAMEWORKS)
    set_target_properties(${target} PROPERTIES ZEM_APPKIT TRUE)
  endif()
  zem_signing_identifier(identifier ${target})
  set(sign ${ZEM_CODESIGN} --force --sign ${ZEM_CODESIGN_IDENTITY} --identifier ${identifier} --options runtime)
  if(NOT ZEM_CODESIGN_IDENTITY STREQUAL "-")
    list(APPEND sign --timestamp)
  endif()
  list(APPEND sign --entitlements ${PROJECT_SOURCE_DIR}/signing/entitlements.plist)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${sign} $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
  string(REPLACE ";" "\" \"" sign_words "${sign}")
  install(CODE "execute_process(COMMAND \"${sign_words}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
