# What the two mingw-w64 toolchains share; each sets HS_TRIPLE, the processor,
# HS_ARCH and HS_PE_MACHINE, then includes this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${HS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HS_TRIPLE}-windres)
set(HS_OBJCOPY ${HS_TRIPLE}-objcopy)
set(CMAKE_FIND_ROOT_PATH /usr/${HS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
