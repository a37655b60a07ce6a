# Where things land, in the build tree and under an install prefix.
#
# Build tree: the program, its tools, its two shared libraries and the database it logs into
# all sit in bin/, because the program finds its database beside itself; tests run from there.
#
# Install prefix: executables in bin/, the two shared libraries in a private folder of their
# own (they are no public API), found through the executables' RUNPATH relative to $ORIGIN so
# that the whole prefix can be moved. No database is installed: an installed program makes
# its log where the user can write it, and a package must never overwrite a user's log.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# lib/<multiarch triplet>/drenavo where the platform has one, as Debian places private libraries.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(DRENAVO_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/drenavo)
else()
  set(DRENAVO_PRIVATE_LIBDIR lib/drenavo)
endif()
file(RELATIVE_PATH _bin_to_lib /${CMAKE_INSTALL_BINDIR} /${DRENAVO_PRIVATE_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
unset(_bin_to_lib)

# A package's folders are world-readable whatever the packager's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Relocations read-only after start-up, as distributions link their programs.
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Whoever builds the package for others puts their name and address here; the package and its
# change log carry it.
set(DRENAVO_MAINTAINER "Drenavo developers <drenavo@example.org>" CACHE STRING
  "Maintainer of the Debian package: name <address>")
