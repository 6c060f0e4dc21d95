# Install rules, the CMake package and the pkg-config files.
#
#   cmake --install build/<preset> --prefix <dir> [--component <name>]
#
# Components:
#   runtime  the six deliverable libraries, into lib/
#   dev      the public headers (include/), the CMake package
#            (lib/cmake/OvraHost) and one pkg-config file per library
#            (lib/pkgconfig)
#   sim      the platform stand-ins and the simulated machine, into lib/, and
#            their headers, into include/ovra_sim/, so that an application can
#            be built and tested without the device; deployed against the real
#            platform, the application leaves this component out.
# Tests, benchmarks, fuzzers and samples are not installed.
include(CMakePackageConfigHelpers)

set(ovra_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${OVRA_PACKAGE_NAME})
set(ovra_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
get_property(ovra_deliverables GLOBAL PROPERTY OVRA_DELIVERABLE_TARGETS)
get_property(ovra_platform GLOBAL PROPERTY OVRA_PLATFORM_TARGETS)

# runtime and dev: the libraries, their headers and their exported targets.
install(TARGETS ${ovra_deliverables} EXPORT ${OVRA_PACKAGE_NAME}Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
file(GLOB ovra_public_headers ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${ovra_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT ${OVRA_PACKAGE_NAME}Targets NAMESPACE ${OVRA_PACKAGE_NAMESPACE}
  DESTINATION ${ovra_cmake_dir} COMPONENT dev)

# sim: the stand-ins that the libraries link, the complete builds of the
# libraries they open at run time (found beside them), and the headers of the
# platform interfaces and of the simulated machine's control API; the
# stand-ins' own shared internals stay out.
install(TARGETS ${ovra_platform} EXPORT ${OVRA_PACKAGE_NAME}SimTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim)
set(ovra_run_time_bound mpi_ovra_adapter_full tprobe_impl_full xcommd_full xcomm_full hvd_eventclient_test)
set_target_properties(${ovra_run_time_bound} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${ovra_run_time_bound} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim)
install(DIRECTORY ${OVRA_PLATFORM_INCLUDE}/ DESTINATION ${OVRA_SIM_INSTALL_INCLUDEDIR} COMPONENT sim
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal.h" EXCLUDE PATTERN "*_internal.h" EXCLUDE)
install(EXPORT ${OVRA_PACKAGE_NAME}SimTargets NAMESPACE ${OVRA_PACKAGE_NAMESPACE}
  DESTINATION ${ovra_cmake_dir} COMPONENT sim)

# The package's configuration and version files.
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/PackageConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/${OVRA_PACKAGE_NAME}Config.cmake
  INSTALL_DESTINATION ${ovra_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/${OVRA_PACKAGE_NAME}ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/${OVRA_PACKAGE_NAME}Config.cmake
  ${CMAKE_BINARY_DIR}/package/${OVRA_PACKAGE_NAME}ConfigVersion.cmake
  DESTINATION ${ovra_cmake_dir} COMPONENT dev)

# pkg-config files: the prefix is found from the file's own place, so that the
# installed tree can be moved.
file(RELATIVE_PATH ovra_pc_to_prefix /${ovra_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" ovra_pc_to_prefix "${ovra_pc_to_prefix}")
# One module: its name, description, include folder below the prefix,
# libraries and install component.
function(ovra_pkgconfig_module ovra_pc_name ovra_pc_description ovra_pc_includedir ovra_pc_libs component)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/library.pc.in
    ${CMAKE_BINARY_DIR}/package/${ovra_pc_name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${ovra_pc_name}.pc DESTINATION ${ovra_pkgconfig_dir}
    COMPONENT ${component})
endfunction()
#   name | description
set(ovra_pkgconfig_table
  "tvl_ovra_media|Media library: the ko_mpi_* C API and the graph kernels"
  "tvl_ovra|Descriptor media API: tvlovra*, tvlvdec*, tvlvenc*"
  "host_tcore_scheduler|Host build of the control-CPU task scheduler"
  "tprobe_core|Profiling API forwarder"
  "tprobe_client|Profiling client API (stub)"
  "tvl_cblas|Basic linear algebra API (stub)")
foreach(row IN LISTS ovra_pkgconfig_table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 description)
  ovra_pkgconfig_module(${name} "${description}" ${CMAKE_INSTALL_INCLUDEDIR} -l${name} dev)
endforeach()
# The simulated machine as one pkg-config module (sim component): its control
# API and every stand-in library.
list(TRANSFORM ovra_platform PREPEND -l OUTPUT_VARIABLE ovra_sim_libs)
list(JOIN ovra_sim_libs " " ovra_sim_libs)
ovra_pkgconfig_module(ovra_sim "Simulated machine and platform stand-ins" ${OVRA_SIM_INSTALL_INCLUDEDIR}
  "${ovra_sim_libs}" sim)
