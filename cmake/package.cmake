# The Debian package (`cpack -G DEB`, run by scripts/package): the files that
# cmake/install.cmake installs, under /usr. Depends is computed by dpkg-shlibdeps from the
# libraries the installed executables and the LDAP module link, never typed here.
include_guard(GLOBAL)

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_NAME dsvalcpy)
set(CPACK_PACKAGE_VENDOR "dsvalcpy developers")
set(CPACK_PACKAGE_CONTACT "dsvalcpy developers <dsvalcpy@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "makes one directory object's attribute values equal to another's")
# The extended description's lines stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "dsvalcpy copies the values of one attribute from a source directory object\n\
to a destination object of the same base class, in an embedded SQLite store\n\
or on an LDAP server. dstree creates, loads and dumps the embedded store.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack hands dpkg-shlibdeps every ELF file of the package, the dlopen'ed LDAP module too,
# so libldap's package is among the dependencies although the command does not link it.

include(CPack)
