# SPDX-License-Identifier: GPL-2.0-or-later
# The device release: one static ARMv5TE binary on musl, which starts on the
# device's Linux 2.6 kernel (glibc's static binaries ask for 3.2). Built with
# zig's clang and libc++; the compiler is named by PELMARINDOVE_ZIG in the
# environment (scripts/card installs it from the npm registry, version pinned
# in cmake/zig/package-lock.json).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-cc")
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-c++")
set(CMAKE_AR "${CMAKE_CURRENT_LIST_DIR}/zig-ar")
set(CMAKE_RANLIB "${CMAKE_CURRENT_LIST_DIR}/zig-ranlib")

# ARMv5 has no atomic instructions: the program brings the __sync helpers
# itself (platform/atomic_kuser.cpp, on the kernel's helpers).
set(CMAKE_C_FLAGS_INIT "-DPELMARINDOVE_KUSER_ATOMICS")
set(CMAKE_CXX_FLAGS_INIT "-DPELMARINDOVE_KUSER_ATOMICS")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No library of the host may be found through pkg-config.
set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926)
