# Helpers that declare the project's targets the same way everywhere.

set(OVRA_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/include)

# The installed package: its name and the namespace of its targets, which the
# build tree's own targets carry too (as aliases), so that add_subdirectory
# users and package users write the same names.
set(OVRA_PACKAGE_NAME OvraHost)
set(OVRA_PACKAGE_NAMESPACE ${OVRA_PACKAGE_NAME}::)
# Where the sim component puts the simulated machine's headers.
set(OVRA_SIM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ovra_sim)

# One of the six deliverable libraries: its public headers (include/ in the
# build tree, the installed include folder in the package), its namespaced
# alias, and its place in the install (component runtime, exported to the
# package). Installed libraries find the libraries beside them ($ORIGIN): the
# platform's when the sim component is installed with them.
function(ovra_deliverable_library name)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(${OVRA_PACKAGE_NAMESPACE}${name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY OVRA_DELIVERABLE_TARGETS ${name})
endfunction()

# A stand-in for one platform library: a shared library with the platform's
# own name, sharing the one simulated machine (libtaven_sim). It is installed
# by the sim component and exported to the package beside the deliverables.
function(ovra_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${OVRA_PLATFORM_INCLUDE}> $<INSTALL_INTERFACE:${OVRA_SIM_INSTALL_INCLUDEDIR}>)
  if(NOT name STREQUAL "taven_sim")
    target_link_libraries(${name} PUBLIC taven_sim)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC "$<BUILD_INTERFACE:${ARG_LIBS}>")
  endif()
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF
    INSTALL_RPATH "$ORIGIN"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform/lib)
  add_library(${OVRA_PACKAGE_NAMESPACE}${name} ALIAS ${name})
  set_property(GLOBAL APPEND PROPERTY OVRA_PLATFORM_TARGETS ${name})
endfunction()

# Stress tests labelled "tsan" also run under ThreadSanitizer; this target
# builds just them (scripts/test.sh builds it in the tsan preset).
if(NOT TARGET ovra_tsan_tests)
  add_custom_target(ovra_tsan_tests)
endif()

# A test executable (GoogleTest) and its first CTest registration.
#   ovra_add_test(NAME n SOURCES ... [LIBS ...] [ENV K=V ...] [LABELS ...]
#                 [NO_REGISTER] [OWN_MAIN])
# Further registrations of the same executable with another environment
# (another simulated chip, another library path) go through ovra_register_test.
function(ovra_add_test)
  cmake_parse_arguments(ARG "NO_REGISTER;OWN_MAIN" "NAME" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} ovra_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Kept for the checks that every program runs and every test file is in one
  # (below).
  set_property(GLOBAL APPEND PROPERTY OVRA_TEST_EXECUTABLES ${ARG_NAME})
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY OVRA_TEST_SOURCES ${source})
  endforeach()
  if(NOT ARG_NO_REGISTER)
    ovra_register_test(NAME ${ARG_NAME} EXE ${ARG_NAME} ENV ${ARG_ENV} LABELS ${ARG_LABELS})
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(ovra_tsan_tests ${ARG_NAME})
  endif()
endfunction()

#   ovra_register_test(NAME ctest-name EXE target [ENV K=V ...] [ARGS ...] [LABELS ...])
# A GoogleTest program that ran no test at all (a --gtest_filter that matches
# no name any more, every test disabled) exits 0 after its summary line
# "[==========] 0 tests from 0 test suites ran."; that line fails the
# registration. A run whose every test skips ran them, and passes.
function(ovra_register_test)
  cmake_parse_arguments(ARG "" "NAME;EXE" "ENV;ARGS;LABELS" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND $<TARGET_FILE:${ARG_EXE}> ${ARG_ARGS})
  set(env "TAVEN_SIM_LOG_LEVEL=none" ${ARG_ENV})
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600
    FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # Kept for the check of the program's filters (below).
  set_property(GLOBAL APPEND PROPERTY OVRA_TEST_PROGRAMS ${ARG_EXE})
  set_property(GLOBAL APPEND PROPERTY OVRA_TEST_RUNS_${ARG_EXE} ${ARG_NAME})
  set_property(GLOBAL PROPERTY OVRA_TEST_RUN_ENV_${ARG_NAME} "${env}")
  set_property(GLOBAL PROPERTY OVRA_TEST_RUN_ARGS_${ARG_NAME} "${ARG_ARGS}")
  set_property(GLOBAL PROPERTY OVRA_TEST_RUN_LABELS_${ARG_NAME} "${ARG_LABELS}")
endfunction()

# A JSON array of the strings given.
function(_ovra_json_strings out)
  set(items)
  foreach(item IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " items)
  set(${out} "[${items}]" PARENT_SCOPE)
endfunction()

# Run once every folder has registered its tests (deferred to the end of the
# top folder). Two things would leave tests out of the run without a word,
# and fail the configure instead: a test program (ovra_add_test NO_REGISTER)
# that no ovra_register_test registers, and, where the tests are built, a
# tests/**/*_test.cpp that is a source of no test program.
#
# A GoogleTest program whose every registration carries a filter
# (--gtest_filter or GTEST_FILTER) runs only the tests its filters select
# together: a test that none of them selects would build and never run. For
# each such program a test filter_cover_<program> lists the program's tests
# under each registration's environment and arguments, without the filter and
# with it, the program applying the filter itself, and fails naming every
# test that no registration selects (scripts/gtest-filter-cover.py). It
# carries the labels that all of the program's registrations carry, so that
# a label's run that holds all of them checks them too (the rotation tests
# of the release build). A program with a registration without a filter runs
# every test there, and needs no check.
function(_ovra_check_registrations)
  get_property(programs GLOBAL PROPERTY OVRA_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  get_property(executables GLOBAL PROPERTY OVRA_TEST_EXECUTABLES)
  foreach(executable IN LISTS executables)
    if(NOT executable IN_LIST programs)
      message(SEND_ERROR "Test program ${executable} is built but never registered: "
        "its tests would not run (ovra_register_test)")
    endif()
  endforeach()
  if(OVRA_BUILD_TESTS)
    get_property(sources GLOBAL PROPERTY OVRA_TEST_SOURCES)
    file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
    foreach(file IN LISTS test_files)
      if(NOT file IN_LIST sources)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
        message(SEND_ERROR "Test file ${shown} is a source of no test program: its tests would not run")
      endif()
    endforeach()
  endif()
  foreach(program IN LISTS programs)
    get_property(runs GLOBAL PROPERTY OVRA_TEST_RUNS_${program})
    set(filtered 0)
    set(whole 0)
    set(entries)
    set(labels)
    set(first 1)
    foreach(run IN LISTS runs)
      get_property(env GLOBAL PROPERTY OVRA_TEST_RUN_ENV_${run})
      get_property(args GLOBAL PROPERTY OVRA_TEST_RUN_ARGS_${run})
      get_property(run_labels GLOBAL PROPERTY OVRA_TEST_RUN_LABELS_${run})
      if(args MATCHES "(^|;)--gtest_filter=" OR env MATCHES "(^|;)GTEST_FILTER=")
        set(filtered 1)
      else()
        set(whole 1)
      endif()
      if(first)
        set(labels ${run_labels})
        set(first 0)
      else()
        set(shared)
        foreach(label IN LISTS labels)
          if(label IN_LIST run_labels)
            list(APPEND shared ${label})
          endif()
        endforeach()
        set(labels ${shared})
      endif()
      _ovra_json_strings(env_json ${env})
      _ovra_json_strings(args_json ${args})
      list(APPEND entries "    {\"name\": \"${run}\", \"env\": ${env_json}, \"args\": ${args_json}}")
    endforeach()
    if(NOT filtered OR whole)
      continue()
    endif()
    list(JOIN entries ",\n" entries)
    set(manifest ${CMAKE_BINARY_DIR}/filter-cover/${program}.json)
    file(CONFIGURE OUTPUT ${manifest} CONTENT "{\"registrations\": [\n${entries}\n]}\n" @ONLY)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME filter_cover_${program}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gtest-filter-cover.py
        ${program} $<TARGET_FILE:${program}> ${manifest})
    set_tests_properties(filter_cover_${program} PROPERTIES TIMEOUT 120)
    if(labels)
      set_tests_properties(filter_cover_${program} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _ovra_check_registrations)

# Adds every folder below the current one that has a CMakeLists.txt, at any
# depth and through folders without one, so that a new folder needs no edit
# anywhere. Each folder is added once: a folder whose CMakeLists.txt calls this
# function adds its own sub-folders first; whatever it leaves out is added by
# the nearest ancestor that calls it.
function(ovra_add_subfolders)
  _ovra_add_subfolders_below(${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(_ovra_add_subfolders_below dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    if(EXISTS ${child}/CMakeLists.txt)
      get_property(added GLOBAL PROPERTY OVRA_ADDED_SUBFOLDERS)
      if(NOT child IN_LIST added)
        set_property(GLOBAL APPEND PROPERTY OVRA_ADDED_SUBFOLDERS ${child})
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${child})
        add_subdirectory(${child} ${CMAKE_CURRENT_BINARY_DIR}/${rel})
      endif()
    endif()
    _ovra_add_subfolders_below(${child})
  endforeach()
endfunction()

# The exported symbols of a library are part of its contract: a CTest test
# compares its dynamic symbols, demangled, with a checked-in list, and a
# target rewrites the list after an intended change of the exports.
#   ovra_symbols_test(NAME test-name LIBRARY target LIST file UPDATE_TARGET name)
function(ovra_symbols_test)
  cmake_parse_arguments(ARG "" "NAME;LIBRARY;LIST;UPDATE_TARGET" "" ${ARGN})
  set(script ${CMAKE_SOURCE_DIR}/tests/support/check_symbols.sh)
  add_test(NAME ${ARG_NAME}
    COMMAND bash ${script} ${CMAKE_NM} $<TARGET_FILE:${ARG_LIBRARY}> ${ARG_LIST} ${ARG_UPDATE_TARGET})
  add_custom_target(${ARG_UPDATE_TARGET}
    COMMAND bash ${script} ${CMAKE_NM} $<TARGET_FILE:${ARG_LIBRARY}> ${ARG_LIST} ${ARG_UPDATE_TARGET} --update
    DEPENDS ${ARG_LIBRARY}
    VERBATIM)
endfunction()
