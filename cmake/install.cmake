# What `cmake --install` puts under the prefix, and the Debian package made from it
# (cmake/package.cmake). The layout is fixed relative to the prefix, so that a moved prefix
# keeps working: the command finds its LDAP module at <its folder>/../lib/dsvalcpy/.
#
#   bin/dsvalcpy, bin/dstree
#   lib/dsvalcpy/dsvalcpy-ldap.so      (plain lib/, not the multiarch library folder: the
#                                       command looks for it there, relative to itself)
#   share/man/man1/dsvalcpy.1.gz, dstree.1.gz
#   share/dsvalcpy/dsvalcpy.schema, dsvalcpy.ldif
#   share/doc/dsvalcpy/README.md, sample_tree.json, changelog.gz, copyright
#   share/doc/dsvalcpy/docs/*.md       (beside the README, which links them as docs/)
#   share/lintian/overrides/dsvalcpy   (the package's overrides, each with its reason)
#
# The manual pages and the changelog are installed compressed, as Debian keeps them.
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

# gzip -9n: the best compression, and neither the file's name nor its time in the header,
# so that the same page always gives the same bytes.
find_program(DSVALCPY_GZIP gzip REQUIRED)
set(DSVALCPY_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
set(DSVALCPY_COMPRESSED_FILES)
foreach(source man/dsvalcpy.1 man/dstree.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(copy ${DSVALCPY_COMPRESSED_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${DSVALCPY_GZIP} -9nf ${copy}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND DSVALCPY_COMPRESSED_FILES ${copy}.gz)
endforeach()
add_custom_target(dsvalcpy_compressed_files ALL DEPENDS ${DSVALCPY_COMPRESSED_FILES})

install(FILES ${DSVALCPY_COMPRESSED_DIR}/dsvalcpy.1.gz ${DSVALCPY_COMPRESSED_DIR}/dstree.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/ldap/schema/dsvalcpy.schema
              ${PROJECT_SOURCE_DIR}/ldap/schema/dsvalcpy.ldif
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dsvalcpy COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/sample_tree.json
              ${DSVALCPY_COMPRESSED_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/durability.md
              ${PROJECT_SOURCE_DIR}/docs/ldap.md ${PROJECT_SOURCE_DIR}/docs/test-servers.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT dsvalcpy)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME dsvalcpy COMPONENT dsvalcpy)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
