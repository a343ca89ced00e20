# What `cmake --install` puts under the prefix, and the Debian package made from it
# (cmake/package.cmake). The layout is fixed relative to the prefix, so that a moved prefix
# keeps working: the command finds its LDAP module at <its folder>/../lib/dsvalcpy/.
#
#   bin/dsvalcpy, bin/dstree
#   lib/dsvalcpy/dsvalcpy-ldap.so      (plain lib/, not the multiarch library folder: the
#                                       command looks for it there, relative to itself)
#   share/man/man1/dsvalcpy.1, dstree.1
#   share/dsvalcpy/dsvalcpy.schema, dsvalcpy.ldif
#   share/doc/dsvalcpy/README.md, sample_tree.json
include_guard(GLOBAL)
include(GNUInstallDirs)

set(DSVALCPY_INSTALL_MODULE_DIR lib/dsvalcpy)

foreach(target dsvalcpy dstree)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dsvalcpy)
  endif()
endforeach()
if(TARGET dsvalcpy_ldap_module)
  install(TARGETS dsvalcpy_ldap_module LIBRARY DESTINATION ${DSVALCPY_INSTALL_MODULE_DIR}
          COMPONENT dsvalcpy)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/man/dsvalcpy.1 ${PROJECT_SOURCE_DIR}/man/dstree.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/ldap/schema/dsvalcpy.schema
              ${PROJECT_SOURCE_DIR}/ldap/schema/dsvalcpy.ldif
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dsvalcpy COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/sample_tree.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dsvalcpy)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
