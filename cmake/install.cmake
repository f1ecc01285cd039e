# `cmake --install` installs the header, the library with its soname links, a
# pkg-config file (zarn.pc) and a CMake package (find_package(Zarn) gives
# Zarn::zarn). The library's dependencies are linked into it privately, so
# neither file names them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZARN_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zarn)

install(TARGETS zarn EXPORT ZarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ZarnTargets NAMESPACE Zarn:: DESTINATION ${ZARN_CMAKE_INSTALL_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZarnConfig.cmake INSTALL_DESTINATION ${ZARN_CMAKE_INSTALL_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZarnConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZarnConfig.cmake ${PROJECT_BINARY_DIR}/ZarnConfigVersion.cmake
  DESTINATION ${ZARN_CMAKE_INSTALL_DIR})

# zarn.pc finds the prefix from its own place (${pcfiledir}), so the prefix
# chosen at install time (cmake --install --prefix, DESTDIR) holds; absolute
# install directories are written as they are.
set(ZARN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${ZARN_PC_DIR})
  set(ZARN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /prefix/${ZARN_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZARN_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(ZARN_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(ZARN_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarn.pc.in ${PROJECT_BINARY_DIR}/zarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarn.pc DESTINATION ${ZARN_PC_DIR})
