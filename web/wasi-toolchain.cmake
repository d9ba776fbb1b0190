# SPDX-License-Identifier: GPL-3.0-or-later
# The page's compiler: Debian's clang 19 for wasm32-wasi, with wasi-libc and
# libc++ 19 for wasm32 (scripts/install-deps.sh --web installs them). Their
# headers and libraries live under /usr/include/wasm32-wasi and
# /usr/lib/wasm32-wasi, which clang finds with /usr as the sysroot.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_AR llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE FILEPATH "")
set(CMAKE_CXX_COMPILER_WORKS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
