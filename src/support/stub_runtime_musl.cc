// What the Linux stub, linked with musl's C library, needs beside it: two
// symbols of glibc that GCC's libstdc++.a and libgcc_eh.a refer to, and a
// realpath that works without /proc.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

// Read by the C++ library to skip atomic operations while the process has
// one thread; 0 keeps them always, which is right at any thread count.
char __libc_single_threaded = 0;

// Asked by the unwinder for the exception tables of the object holding an
// address, once the tables registered at start-up (crtbeginT.o registers
// the program's own, which hold every frame of a static program) have no
// entry for it. Nothing else is loaded, so there is nothing more to find.
struct dl_find_object;
int _dl_find_object(void*, dl_find_object*) { return -1; }

// musl before 1.2.4 resolves a path by reading /proc/self/fd, which a
// chroot or a container may lack; the stub finds its own file with
// realpath when /proc is missing. This one walks the path a component at a
// time from the root or the working folder: "." is dropped, ".." leaves
// the folder reached so far (which holds no links by then), and a link's
// target takes the place of the link, at most 40 times.
char* realpath(const char* __restrict name, char* __restrict resolved) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (*name == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  std::string rest = name;  // what is left to resolve
  std::string done;         // resolved so far, "" for the root
  if (rest[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return nullptr;
    if (std::strcmp(here, "/") != 0) done = here;
  }
  int links = 0;
  size_t position = 0;
  while (position < rest.size()) {
    if (rest[position] == '/') {
      ++position;
      continue;
    }
    size_t end = rest.find('/', position);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(position, end - position);
    position = end;
    if (part == ".") continue;
    if (part == "..") {
      done.erase(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + part;
    if (next.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        errno = ELOOP;
        return nullptr;
      }
      char target[PATH_MAX];
      const ssize_t n = readlink(next.c_str(), target, sizeof target);
      if (n < 0) return nullptr;
      if (n == 0 || static_cast<size_t>(n) >= sizeof target) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return nullptr;
      }
      rest = std::string(target, static_cast<size_t>(n)) + rest.substr(position);
      position = 0;
      if (target[0] == '/') done.clear();
      continue;
    }
    if (position < rest.size() && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;  // a further component, or a '/', after a file
      return nullptr;
    }
    done = next;
  }
  if (done.empty()) done = "/";
  if (resolved == nullptr) {
    resolved = static_cast<char*>(std::malloc(done.size() + 1));
    if (resolved == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  std::memcpy(resolved, done.c_str(), done.size() + 1);
  return resolved;
}

}  // extern "C"
