# The Linux stub built on musl's static C library instead of glibc's.
#
# A static glibc program is about 670 KB before any code of its own: every
# static link brings glibc's locale and character set conversions, its
# stdio with wide characters and scanf, and its loader for dynamic objects
# and name services. musl's share of the stub is about 60 KB, and musl reads
# no locale data either, so the stub behaves the same: it takes its name
# encoding from the environment's locale name, never from locale files.
#
# The C++ library stays GCC's own static libstdc++ and libgcc_eh; the stub
# uses its containers, strings, operator new and exceptions, which need
# nothing of glibc but the two symbols that src/support/stub_runtime_musl.cc
# supplies. The start files are musl's, with GCC's crtbeginT.o/crtend.o,
# which register the exception tables as in any static program.
#
# zark_musl_stub(TARGET SOURCES...) compiles SOURCES into a library of their
# own for musl, and makes TARGET (whose own sources get the same flags) link
# it with the runtime above. The libraries the stub needs are listed in
# ZARK_STUB_LIBRARIES before the call: they go right after the core, before
# crtend.o, whose end mark of the exception tables must come after every
# object (a library linked after it made every throw crash). A header it needs from the
# system's include folder (which holds glibc's headers and so is not
# searched) is exposed with zark_stub_system_header(NAME...), where NAME is
# a file or folder under that folder.

find_path(ZARK_MUSL_INCLUDE_DIR stdio.h
  PATHS /usr/include/x86_64-linux-musl /usr/lib/musl/include NO_DEFAULT_PATH)
find_path(ZARK_MUSL_LIB_DIR libc.a
  PATHS /usr/lib/x86_64-linux-musl /usr/lib/musl/lib NO_DEFAULT_PATH)
if(NOT ZARK_MUSL_INCLUDE_DIR OR NOT ZARK_MUSL_LIB_DIR)
  message(FATAL_ERROR
    "musl's static C library, with which the Linux stub is linked, was not found. "
    "Install it with: apt-get install musl-dev (tools/setup_deps.sh does), or configure "
    "with -DZARK_STUB_MUSL=OFF for a stub on glibc (about 1 MB, beyond its size budget).")
endif()

function(zark_gcc_file variable name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler has no ${name}, which the Linux stub links")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()

zark_gcc_file(ZARK_GCC_INCLUDE_DIR include)
zark_gcc_file(ZARK_GCC_CRTBEGIN crtbeginT.o)
zark_gcc_file(ZARK_GCC_CRTEND crtend.o)
zark_gcc_file(ZARK_GCC_LIBSTDCXX libstdc++.a)
zark_gcc_file(ZARK_GCC_LIBGCC libgcc.a)
zark_gcc_file(ZARK_GCC_LIBGCC_EH libgcc_eh.a)

# Headers: the C++ library's, musl's, then the compiler's own (stddef.h,
# the intrinsics); none of glibc's. Written as options, with -isystem and
# its folder kept together, because CMake leaves implicit include folders
# out of include_directories.
set(ZARK_STUB_INCLUDE_DIR ${CMAKE_BINARY_DIR}/stub_include)
file(MAKE_DIRECTORY ${ZARK_STUB_INCLUDE_DIR})
set(ZARK_MUSL_COMPILE_OPTIONS -nostdinc
  "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/musl_cxx_compat.h")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "c\\+\\+")
    list(APPEND ZARK_MUSL_COMPILE_OPTIONS "SHELL:-isystem ${dir}")
  endif()
endforeach()
list(APPEND ZARK_MUSL_COMPILE_OPTIONS
  "SHELL:-isystem ${ZARK_MUSL_INCLUDE_DIR}"
  "SHELL:-isystem ${ZARK_GCC_INCLUDE_DIR}"
  "SHELL:-idirafter ${ZARK_STUB_INCLUDE_DIR}")

function(zark_stub_system_header)
  foreach(name IN LISTS ARGN)
    set(found "")
    foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      if(NOT found AND EXISTS ${dir}/${name})
        set(found ${dir}/${name})
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "The Linux stub needs the header ${name}, which is not installed")
    endif()
    file(CREATE_LINK ${found} ${ZARK_STUB_INCLUDE_DIR}/${name} SYMBOLIC)
  endforeach()
endfunction()

function(zark_musl_stub target)
  add_library(zark_stub_core STATIC ${ARGN})
  target_include_directories(zark_stub_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(ZARK_GENERATED_DIR)
    target_include_directories(zark_stub_core PRIVATE ${ZARK_GENERATED_DIR})
    target_sources(zark_stub_core PRIVATE ${ZARK_GENERATED_DIR}/cp932_table.inc)
  endif()
  target_compile_options(zark_stub_core PUBLIC ${ZARK_MUSL_COMPILE_OPTIONS})
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/support/stub_runtime_musl.cc
    ${CMAKE_SOURCE_DIR}/src/support/stub_memcpy_musl.cc)
  # The start files come before the objects, the end files after every
  # library: crtbeginT.o and crtend.o open and close the exception tables.
  target_link_options(${target} PRIVATE -static -nostdlib -nostartfiles
    ${ZARK_MUSL_LIB_DIR}/crt1.o ${ZARK_MUSL_LIB_DIR}/crti.o ${ZARK_GCC_CRTBEGIN})
  target_link_libraries(${target} PRIVATE zark_stub_core ${ZARK_STUB_LIBRARIES} ${ZARK_GCC_LIBSTDCXX}
    -Wl,--start-group ${ZARK_GCC_LIBGCC} ${ZARK_GCC_LIBGCC_EH} ${ZARK_MUSL_LIB_DIR}/libc.a -Wl,--end-group
    ${ZARK_GCC_CRTEND} ${ZARK_MUSL_LIB_DIR}/crtn.o)
endfunction()
