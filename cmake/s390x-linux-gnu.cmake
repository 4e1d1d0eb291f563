# Toolchain file: s390x, big-endian, with Debian's g++-s390x-linux-gnu (cross-debian.cmake).
set(WORDGRIST_CROSS_TRIPLET s390x-linux-gnu)
set(WORDGRIST_CROSS_PROCESSOR s390x)
set(WORDGRIST_CROSS_DEB_ARCH s390x)
set(WORDGRIST_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
