# Cross-build for arm64 macOS 13 on Linux, against a macOS SDK folder (its
# sysroot/ below it): clang 14 for C, C++ and Objective-C++, lld 14's
# ld64.lld as the linker, LLVM 14's archiver, strip and install-name tool.
#
#   cmake -S . -B build-macos -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/macos-arm64-cross.cmake \
#     -DZEM_MACOS_SDK=/path/to/macos-sdk -DZEM_MACOS_PREFIX=/path/to/prefix
#
# ZEM_MACOS_SDK (cache or environment) names the SDK folder, else
# ../shared/macos-sdk beside the project. ZEM_MACOS_PREFIX, when given, is the
# only place libraries and packages are looked for (GoogleTest built for
# Darwin, nlohmann-json's headers): nothing of the Linux system's own
# libraries is visible to the build. tests/macos/cross-build.sh builds that
# prefix and the whole project this way.
#
# The executables cannot run here: test discovery waits for ctest (see
# zem_discover_tests in tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_SYSTEM_VERSION 22.0)

# try_compile projects and the builds of dependencies read these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEM_MACOS_SDK ZEM_MACOS_PREFIX)
if(NOT ZEM_MACOS_SDK)
  if(DEFINED ENV{ZEM_MACOS_SDK})
    set(ZEM_MACOS_SDK "$ENV{ZEM_MACOS_SDK}")
  else()
    get_filename_component(ZEM_MACOS_SDK "${CMAKE_CURRENT_LIST_DIR}/../../../shared/macos-sdk" ABSOLUTE)
  endif()
endif()
set(ZEM_MACOS_SDK "${ZEM_MACOS_SDK}" CACHE PATH "Folder of the macOS SDK (its sysroot/ below it)")
if(NOT EXISTS "${ZEM_MACOS_SDK}/sysroot/SDKSettings.json")
  message(FATAL_ERROR "no macOS SDK at ${ZEM_MACOS_SDK} (ZEM_MACOS_SDK names its folder)")
endif()

set(CMAKE_OSX_SYSROOT "${ZEM_MACOS_SDK}/sysroot" CACHE PATH "macOS SDK root")
set(CMAKE_OSX_DEPLOYMENT_TARGET "13.0" CACHE STRING "Oldest macOS the programs run on")
set(CMAKE_OSX_ARCHITECTURES "arm64" CACHE STRING "Architectures of the macOS executables")

find_program(ZEM_CROSS_CLANG NAMES clang-14 REQUIRED)
find_program(ZEM_CROSS_CLANGXX NAMES clang++-14 REQUIRED)
find_program(ZEM_CROSS_LD64 NAMES ld64.lld-14 REQUIRED)
set(CMAKE_C_COMPILER "${ZEM_CROSS_CLANG}")
set(CMAKE_CXX_COMPILER "${ZEM_CROSS_CLANGXX}")
set(CMAKE_OBJCXX_COMPILER "${ZEM_CROSS_CLANGXX}")
foreach(lang C CXX OBJCXX)
  set(CMAKE_${lang}_COMPILER_TARGET arm64-apple-macos13.0)
endforeach()
# Apple's C++ library, as Xcode's clang uses by default. The linker is named
# by path (clang would look for a plain ld64.lld), and its version is given:
# clang knows it only from Apple's ld, and without one it passes the old
# -macosx_version_min, which ld64.lld refuses, instead of -platform_version.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_OBJCXX_FLAGS_INIT "-stdlib=libc++")
set(zem_cross_link "-stdlib=libc++ --ld-path=${ZEM_CROSS_LD64} -mlinker-version=711")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${zem_cross_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${zem_cross_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${zem_cross_link}")

find_program(CMAKE_AR NAMES llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 REQUIRED)
# Installing with --strip calls strip as Apple's takes it (see macos-strip.sh).
find_program(ZEM_CROSS_LLVM_STRIP NAMES llvm-strip-14 REQUIRED)
set(CMAKE_STRIP "${CMAKE_CURRENT_LIST_DIR}/macos-strip.sh" CACHE FILEPATH "strip of the macOS cross-build")
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 REQUIRED)

# Headers, libraries and packages from the SDK and the prefix only; programs
# (the tools above, python3, codesign's stand-in) from this machine.
set(CMAKE_FIND_ROOT_PATH "${CMAKE_OSX_SYSROOT}")
if(ZEM_MACOS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ZEM_MACOS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
