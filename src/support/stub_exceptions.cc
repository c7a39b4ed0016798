// The stub's own versions of the run time's helpers that throw for the
// standard containers. The run time's versions build their messages with a
// copy of the whole string library and a printf of its own; these throw
// what the programs handle, or end the program as an uncaught exception
// would.

#include <cstdlib>
#include <new>

namespace std {

// Out of memory, or a size no allocation could satisfy: both are reported
// as out of memory by the code that catches std::bad_alloc.
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }

// Misuse of a container (an index past the end, a null string): a fault of
// the program, which nothing catches.
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std
