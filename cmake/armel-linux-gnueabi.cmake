# SPDX-License-Identifier: GPL-2.0-or-later
# The device build with Debian's armel cross toolchain: ARMv5TE (arm926ej-s),
# soft float, static, libraries from the private sysroot of scripts/arm-sysroot.
# Test programs run under qemu-user emulating the same CPU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triple arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

get_filename_component(_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(PELMARINDOVE_ARM_SYSROOT "${_top}/build-arm-sysroot" CACHE PATH "armel libraries unpacked from Debian's packages")

set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Headers and libraries of the sysroot, after the toolchain's own (libc, libstdc++).
include_directories(SYSTEM "${PELMARINDOVE_ARM_SYSROOT}/usr/include")
set(CMAKE_FIND_ROOT_PATH "${PELMARINDOVE_ARM_SYSROOT}" /usr/${triple})
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only static archives: the programs carry everything they need.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .so)
set(PNG_LIBRARY_RELEASE "${PELMARINDOVE_ARM_SYSROOT}/usr/lib/${triple}/libpng16.a")

set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${PELMARINDOVE_ARM_SYSROOT}/usr/lib/${triple}/pkgconfig:${PELMARINDOVE_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PELMARINDOVE_ARM_SYSROOT}")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926)
