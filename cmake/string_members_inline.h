// Read before every source of the Windows programs. The C++ library
// declares std::string's members as instantiated in its own archive, whose
// MinGW build keeps them all in one section: a program that uses a few of
// them carried all of them (22 KB of the stub). Without the declaration
// the members are compiled with the code that uses them, and the linker
// keeps those used.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
// -1: no extern template for std::string alone, the library's other
// templates as before.
#define _GLIBCXX_EXTERN_TEMPLATE -1
