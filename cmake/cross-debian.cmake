# Cross-compiling with one of Debian's cross compilers (g++-<triplet>): included by the
# toolchain files beside it, which set WORDGRIST_CROSS_TRIPLET, WORDGRIST_CROSS_PROCESSOR,
# WORDGRIST_CROSS_DEB_ARCH and WORDGRIST_CROSS_QEMU first.
#
# The target's libraries and packages are searched for under /usr/<triplet> only, never
# among the build machine's. The programs the build runs itself (test discovery) and the
# tests run under qemu-user, found as qemu-<processor>-static or qemu-<processor>; the
# test programs and the program they start are linked statically for it, so qemu needs
# no copy of the target's system. WORDGRIST_CROSS_STATIC=OFF links as a native build does
# (the Debian package is built so).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${WORDGRIST_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${WORDGRIST_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WORDGRIST_CROSS_TRIPLET}-g++)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${WORDGRIST_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WORDGRIST_CROSS_EMULATOR NAMES qemu-${WORDGRIST_CROSS_QEMU}-static
                                             qemu-${WORDGRIST_CROSS_QEMU})
if(WORDGRIST_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WORDGRIST_CROSS_EMULATOR})
elseif(WORDGRIST_BUILD_TESTS OR NOT DEFINED WORDGRIST_BUILD_TESTS)
  message(WARNING "no qemu-${WORDGRIST_CROSS_QEMU}-static or qemu-${WORDGRIST_CROSS_QEMU}: "
                  "the tests cannot run (Debian package qemu-user-static), configure with "
                  "-DWORDGRIST_BUILD_TESTS=OFF")
endif()

option(WORDGRIST_CROSS_STATIC "Link the programs statically, to run under qemu-user" ON)
if(WORDGRIST_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()

# dpkg names the build machine's architecture unless told otherwise.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${WORDGRIST_CROSS_DEB_ARCH})
