// Read before every source of the Linux stub, which is compiled against
// musl's C headers and GCC's C++ headers. The C++ headers were configured
// for glibc and use two of its names: the version test, and the name of the
// locale handle type. musl has every feature those tests ask about (threads
// in the C library itself, no obsolete isinf/isnan declarations).
#ifndef ZARK_MUSL_CXX_COMPAT_H
#define ZARK_MUSL_CXX_COMPAT_H
#define __GLIBC_PREREQ(major, minor) 1
#include <locale.h>
typedef locale_t __locale_t;
#endif
