# What each cross toolchain here shares, included after it names
# TORVANE_CROSS_PREFIX (x86_64-w64-mingw32, s390x-linux-gnu): the compilers'
# name prefix, and the folder /usr/<prefix> where the target's headers,
# libraries and packages are found; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVANE_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
