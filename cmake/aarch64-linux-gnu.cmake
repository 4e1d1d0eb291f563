# Toolchain file: arm64 with Debian's g++-aarch64-linux-gnu (cross-debian.cmake).
set(WORDGRIST_CROSS_TRIPLET aarch64-linux-gnu)
set(WORDGRIST_CROSS_PROCESSOR aarch64)
set(WORDGRIST_CROSS_DEB_ARCH arm64)
set(WORDGRIST_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
