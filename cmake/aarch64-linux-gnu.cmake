# Cross build for the Raspberry Pi (64-bit Raspberry Pi OS is Debian 12 or 13
# for arm64) on an amd64 machine of the same release with arm64 as a foreign
# architecture. Debian's Qt needs no host path: moc and uic are this
# machine's own, the arm64 libraries come from the multiarch folders.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# Tests run under user-mode emulation, plainly: pointing it at the cross
# C library as well mixes two C libraries and hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
