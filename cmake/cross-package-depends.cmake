# Read by cpack (CPACK_PROJECT_CONFIG_FILE) in a cross build: the Debian package's
# Depends, found by dpkg-shlibdeps for the target's architecture over the target's
# libraries in /usr/<triplet>, where the cross compiler's packages put them. Those
# packages (libc6-arm64-cross, ...) name the libraries' packages on the target with an
# architecture (libc6:arm64) or as themselves (libgcc-s1-arm64-cross); on the target the
# names are plain (libc6, libgcc-s1).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(work ${CPACK_WORDGRIST_BUILD_DIR}/shlibdeps)
file(REMOVE_RECURSE ${work})
# dpkg-shlibdeps wants to be run where a package's sources would be.
file(WRITE ${work}/debian/control "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
          LD_LIBRARY_PATH=/usr/${CPACK_WORDGRIST_CROSS_TRIPLET}/lib
          dpkg-shlibdeps -O ${CPACK_WORDGRIST_BINARY}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found
  ERROR_VARIABLE problems
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT found MATCHES "Depends=.")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CPACK_WORDGRIST_BINARY} "
                      "for ${arch}: ${problems}")
endif()
string(REGEX REPLACE "^.*Depends=" "" depends "${found}")
string(REPLACE ":${arch}" "" depends "${depends}")
string(REPLACE "-${arch}-cross" "" depends "${depends}")
# The cross libstdc++ comes without a symbols file, so dpkg-shlibdeps gives it no version;
# the release the program was linked with is the least it is known to run with.
string(REGEX REPLACE "libstdc\\+\\+6(,|$)" "libstdc++6 (>= ${CPACK_WORDGRIST_CXX_MAJOR})\\1"
       depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
