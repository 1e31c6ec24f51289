# The DOS build's toolchain: bcc for the 8086 (through bcc-cc, which runs
# its passes on a source of any extension and uses nothing of bcc's own
# C library), as86 for the start-up, ar86 for the libraries and ld86 for
# the .COM files.  Used by platform/dos/CMakeLists.txt for its own build
# tree.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR 8086)

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/bcc-cc)
set(CMAKE_C_COMPILER_ID_RUN TRUE)
set(CMAKE_C_COMPILER_ID BCC)
set(CMAKE_C_COMPILER_FORCED TRUE)
set(CMAKE_C_COMPILER_WORKS TRUE)
set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 90)
set(CMAKE_C_ABI_COMPILED TRUE)
set(CMAKE_C_SIZEOF_DATA_PTR 2)

find_program(BATKIT_AR86 ar86 REQUIRED)
find_program(BATKIT_LD86 ld86 REQUIRED)
find_program(BATKIT_AS86 as86 REQUIRED)
set(CMAKE_AR ${BATKIT_AR86} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "" CACHE FILEPATH "" FORCE)
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> rc <TARGET> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> r <TARGET> <OBJECTS>")
set(CMAKE_C_ARCHIVE_FINISH "")
set(CMAKE_STATIC_LIBRARY_PREFIX lib)
set(CMAKE_STATIC_LIBRARY_SUFFIX .a)

# A .COM file and its link map (bcc-ld).
set(CMAKE_C_LINK_EXECUTABLE
  "${CMAKE_CURRENT_LIST_DIR}/bcc-ld -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
