# A Debian package of what `cmake --install` puts under the prefix: `cpack -G DEB` in the build
# folder. Its library dependencies come from dpkg-shlibdeps; the two private libraries are in
# the package itself.
set(CPACK_PACKAGE_NAME drenavo)
set(CPACK_PACKAGE_VENDOR "Drenavo developers")
set(CPACK_PACKAGE_CONTACT "${DRENAVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front end for a programmable DC electronic load")
set(CPACK_PACKAGE_DESCRIPTION
  "Drenavo takes a programmable DC electronic load on a serial port under\n\
PC control, switches its input on and off, polls it for current, voltage\n\
and power, shows and charts the readings and logs every reading into an\n\
encrypted database. It stops a run by itself when the voltage stays at or\n\
below a set minimum too long. A records window lists, prints and exports\n\
the log.\n\
.\n\
Its programs: Drenavo, the window; drenavo-cli, the same runs without a\n\
display (unattended capacity tests, exports and reports of the log, a\n\
lab's stations and central store); drenavo-web, the lab's web page with\n\
every station live and every run's curve; drenavo-mkdb, which creates an\n\
empty reading log; and drenavo-loadsim, a simulated load on a\n\
pseudo-terminal.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY drenavo)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt platform plugins are loaded at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/conffiles)

include(CPack)
