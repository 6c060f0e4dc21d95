# Build options shared by every target of the project.

option(OVRA_WERROR "Treat compiler warnings as errors" OFF)
option(OVRA_BUILD_TESTS "Build the test executables" ON)
# Where the tests are not built: the CPU rotation's reference tests alone
# (the release preset, whose -O3 build of the rotation is the one that ships).
option(OVRA_BUILD_ROTATION_TESTS "Build the CPU rotation's reference tests without the other tests" OFF)
option(OVRA_BUILD_BENCH "Build the benchmark programs" OFF)
option(OVRA_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(OVRA_SANITIZE "" CACHE STRING "Sanitizers: '', 'address', 'thread'")

add_compile_options(-Wall -Wextra)
if(OVRA_WERROR)
  add_compile_options(-Werror)
endif()

# __FILE__ carries paths relative to the source root, so that objects built in
# two clones are identical (and ccache can share them).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(OVRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OVRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" OVRA_HAVE_LLD)
if(OVRA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug sections compressed in objects and in what is linked: a sanitizer
# build of every test is several gigabytes without it, and the symbolizer,
# gdb and valgrind read the compressed sections as they are.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-gz" OVRA_HAVE_GZ)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" OVRA_HAVE_LD_GZ)
if(OVRA_HAVE_GZ AND OVRA_HAVE_LD_GZ)
  add_compile_options(-gz)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
