# Cross toolchain for AArch64 Linux: the distribution's aarch64-linux-gnu
# compilers (through ccache when it is installed), its target libraries under
# /usr/aarch64-linux-gnu, and qemu-aarch64 to run what is built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(OVRA_CCACHE ccache)
if(OVRA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${OVRA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${OVRA_CCACHE})
endif()

# The target's root: its libraries and headers, searched only there.
set(OVRA_AARCH64_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${OVRA_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${OVRA_AARCH64_ROOT})
