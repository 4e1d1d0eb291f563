// Which family of fingerprint kernels this build has, from what the compiler targets:
// the SSSE3 and AVX2 kernels on x86 (chosen at run time by what the processor reports),
// the NEON kernel on arm64 (every arm64 processor has NEON), none elsewhere, where the
// scans are scalar. The build files ask the compiler the same question through this
// header, so that a kernel is compiled exactly where the code calls it.
#ifndef WORDGRIST_MATCHING_SIMD_TARGET_H_
#define WORDGRIST_MATCHING_SIMD_TARGET_H_

#if defined(__x86_64__) || defined(__i386__)
#define WORDGRIST_SIMD_X86 1
#elif defined(__aarch64__)
#define WORDGRIST_SIMD_NEON 1
#endif

#endif  // WORDGRIST_MATCHING_SIMD_TARGET_H_
