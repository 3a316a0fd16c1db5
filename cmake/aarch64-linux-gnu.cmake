# Cross-builds for 64-bit ARM devices with Debian's cross compiler (g++-aarch64-linux-gnu).
#
#     cmake --preset release -B build/arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DMURMEL_SYSROOT=DIR
#
# MURMEL_SYSROOT holds Debian's arm64 packages of the dependencies, unpacked (scripts/cross-arm64 makes
# one). The compiler brings its own C and C++ libraries. Programs that the build or the tests run go
# through qemu-user, by the launcher qemu-aarch64-run in the build folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_NM ${triple}-nm CACHE FILEPATH "")

set(MURMEL_SYSROOT "$ENV{MURMEL_SYSROOT}" CACHE PATH "The unpacked arm64 packages")
if(NOT MURMEL_SYSROOT)
  message(FATAL_ERROR "Set MURMEL_SYSROOT to the unpacked arm64 packages")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MURMEL_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${MURMEL_SYSROOT} /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${MURMEL_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${MURMEL_SYSROOT}/usr/lib/${triple}/pkgconfig:${MURMEL_SYSROOT}/usr/share/pkgconfig)

set(libraries ${MURMEL_SYSROOT}/usr/lib/${triple} ${MURMEL_SYSROOT}/lib/${triple}
  ${MURMEL_SYSROOT}/usr/lib/${triple}/openblas-pthread)
list(TRANSFORM libraries PREPEND "-Wl,-rpath-link," OUTPUT_VARIABLE rpath_links)
string(JOIN " " rpath_links ${rpath_links})
set(CMAKE_EXE_LINKER_FLAGS_INIT "${rpath_links}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${rpath_links}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${rpath_links}")

string(JOIN ":" library_path ${libraries})
set(launcher ${CMAKE_BINARY_DIR}/qemu-aarch64-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run.in ${launcher} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${launcher})
