# The reference tests of the CPU rotation (JpegdRotatePlanes and
# JpegdRotateHandler): every vector code the processor runs against plain
# loops, the instances of a code it does not run skipped with the code's
# name. Included by this folder's CMakeLists.txt, and on its own by
# tests/CMakeLists.txt where only these tests are built (the release preset,
# OVRA_BUILD_ROTATION_TESTS), so that the optimised build of the walks is
# checked as well as the sanitizer build. Allocation faults replace
# operator new in this executable.
ovra_add_test(NAME media_jpeg_rotate_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegd_rotate_handler_test.cpp ${CMAKE_CURRENT_LIST_DIR}/jpegd_rotate_planes_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/alloc_fault.cpp
  LIBS tvl_ovra_media_objs
  ENV TAVEN_SIM_CHIP_TYPE=5 TAVEN_SIM_RUN_MODE=1
  LABELS rotation)
# The measurement behind the half turns' walk, made once per process: each
# test in a process of its own, two first rotations at once under
# ThreadSanitizer as well. Allocation faults replace operator new here too.
ovra_add_test(NAME media_jpeg_rotate_walk_test NO_REGISTER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegd_rotate_walk_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/alloc_fault.cpp
  LIBS tvl_ovra_media_objs
  LABELS tsan)
ovra_register_test(NAME media_jpeg_rotate_walk_first_rotations EXE media_jpeg_rotate_walk_test
  ENV TAVEN_SIM_CHIP_TYPE=5 TAVEN_SIM_RUN_MODE=1
  ARGS --gtest_filter=*TwoFirstRotations*
  LABELS rotation tsan)
ovra_register_test(NAME media_jpeg_rotate_walk_without_memory EXE media_jpeg_rotate_walk_test
  ENV TAVEN_SIM_CHIP_TYPE=5 TAVEN_SIM_RUN_MODE=1
  ARGS --gtest_filter=*WithoutMemory*
  LABELS rotation)
