# Builds for arm64 on another Debian machine: Debian's cross compilers (crossbuild-essential-arm64),
# the arm64 libraries installed beside the machine's own (multiarch), and qemu-user to run what the
# build and the tests run of the arm64 code (the framework's LV2 and VST3 helpers, the preset tool,
# the test programs).
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)
set (CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set (CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set (CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set (PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set (CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
