# Sanitizer and fuzzing instrumentation for the whole build, chosen by
# ZEM_SANITIZER and ZEM_BUILD_FUZZ (the asan, tsan and CI presets set them).
# Reports go wherever the *SAN_OPTIONS of the run say (tools/ci-sanitizers.sh
# sends them to a log folder): the programs' own standard error is closed.

set(zem_sanitizer_flags "")
if(ZEM_SANITIZER STREQUAL "address")
  # UBSan stops at its first report like ASan does, so a test cannot pass
  # over undefined behaviour.
  set(zem_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(ZEM_SANITIZER STREQUAL "thread")
  set(zem_sanitizer_flags -fsanitize=thread)
elseif(NOT ZEM_SANITIZER STREQUAL "")
  message(FATAL_ERROR "ZEM_SANITIZER must be address, thread or empty, not '${ZEM_SANITIZER}'")
endif()

if(ZEM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEM_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for the fuzzers' guidance in every library they link; the
  # fuzz targets add libFuzzer's own main.
  list(APPEND zem_sanitizer_flags -fsanitize=fuzzer-no-link)
endif()

if(zem_sanitizer_flags)
  list(APPEND zem_sanitizer_flags -fno-omit-frame-pointer)
  add_compile_options(${zem_sanitizer_flags})
  add_link_options(${zem_sanitizer_flags})
endif()

# Called once every program exists: the programs that end with _exit while
# their threads exist get their ThreadSanitizer defaults (see the file).
function(zem_sanitizer_program_options)
  if(NOT ZEM_SANITIZER STREQUAL "thread")
    return()
  endif()
  foreach(program zem-speech zem-input-watch)
    if(TARGET ${program})
      target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tools/sanitizers/program_tsan_options.cpp)
    endif()
  endforeach()
endfunction()
