#include "support/file_handle.h"
#include "support/folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/errors.h"
#include "test_util.h"

namespace zark {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using testing::internal;

// The modes with which the system opens its files.
constexpr int output_flags = open_read_write | open_create_file | open_truncate | open_binary;  // 0x8302
constexpr int input_flags = open_read_only_mode | open_binary;
constexpr int output_permission = permission_read | permission_write;  // 0x180

bool descriptor_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Descriptors the process holds: a handle's own number is its business, the
// count tells whether it leaked or closed one.
int open_descriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += descriptor_is_open(fd);
  return count;
}

int64_t size_of(const std::string& native) { return static_cast<int64_t>(fs::file_size(native)); }

TEST(file_handle, reads_and_seeks) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("in"), "0123456789");
  file_handle h;
  EXPECT_FALSE(h.is_open());
  ASSERT_TRUE(h.open(internal(dir.file("in")), input_flags, share_deny_write, output_permission));
  EXPECT_TRUE(h.is_open());

  char buf[16] = {};
  EXPECT_EQ(h.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(h.seek(2, 1), 6);
  EXPECT_EQ(h.read(buf, 16), 4);  // short at the end of the file
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(h.read(buf, 16), 0);
  EXPECT_EQ(h.read(buf, 0), 0);
  EXPECT_EQ(h.seek(-3, 2), 7);
  EXPECT_EQ(h.read(buf, 1), 1);
  EXPECT_EQ(buf[0], '7');
  EXPECT_EQ(h.seek(0, 0), 0);
  EXPECT_EQ(h.seek(-1, 0), -1);
  EXPECT_EQ(h.seek(int64_t{5} << 32, 0), int64_t{5} << 32);  // beyond 4 GiB and past the end
  EXPECT_EQ(h.read(buf, 4), 0);

  h.close();
  EXPECT_FALSE(h.is_open());
  EXPECT_EQ(h.read(buf, 4), -1);
  EXPECT_EQ(h.seek(0, 0), -1);
}

TEST(file_handle, creates_truncates_and_writes) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("out"), "old contents");
  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("out")), output_flags, share_deny_read_write, output_permission));
  EXPECT_EQ(size_of(dir.file("out")), 0);
  EXPECT_EQ(h.write("new", 3), 3);
  h.close();
  EXPECT_EQ(testing::read_whole_file(dir.file("out")), "new");

  ASSERT_TRUE(h.open(internal(dir.file("fresh")), output_flags, share_deny_read_write, output_permission));
  EXPECT_TRUE(fs::is_regular_file(dir.file("fresh")));
  EXPECT_EQ(h.write("x", 0), 0);
  h.close();
  // The file is readable and writable by its owner.
  const auto perms = fs::status(dir.file("fresh")).permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

TEST(file_handle, copies_and_reads_at_offsets_without_moving) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("in"), "0123456789");
  file_handle in, out;
  ASSERT_TRUE(in.open(internal(dir.file("in")), input_flags, share_deny_write, output_permission));
  ASSERT_TRUE(out.open(internal(dir.file("out")), output_flags, share_deny_read_write, output_permission));
  EXPECT_EQ(in.seek(1, 0), 1);
  const int64_t copied = out.copy_from(in, 6, 2, 100);
  char buf[16] = {};
  if (copied == -1) {
    // Windows: no copy inside the system; the caller reads and writes.
    EXPECT_EQ(out.write("..6789", 6), 6);
  } else {
    EXPECT_EQ(copied, 4);                     // short at the end of the source
    EXPECT_EQ(out.copy_from(in, 10, 6, 5), 0);  // nothing left there
    EXPECT_EQ(out.write("..", 2), 2);         // the output's position stayed at 0
    EXPECT_EQ(in.read(buf, 1), 1);            // and the source's at 1
    EXPECT_EQ(buf[0], '1');
  }
  EXPECT_EQ(out.read_at(1, buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), ".6789");
  EXPECT_EQ(out.read_at(6, buf, 4), 0);
  EXPECT_EQ(out.read_at(-1, buf, 4), -1);
  out.close();
  EXPECT_EQ(testing::read_whole_file(dir.file("out")), "..6789");
}

TEST(file_handle, failed_open_leaves_errno_for_the_caller) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("file"), "x");
  ASSERT_TRUE(fs::create_directory(dir.file("dir")));
  const struct {
    std::string path;
    int flags;
    error_code code;
  } cases[] = {
      {internal(dir.file("missing")), input_flags, not_found},
      {"", input_flags, not_found},
      {internal(dir.file("no/such/dir")), output_flags, not_found},
      // A directory cannot be opened as a file, for reading or writing.
      {internal(dir.file("dir")), input_flags, permission_denied},
      {internal(dir.file("dir")), output_flags, permission_denied},
      {internal(dir.file("file/below")), input_flags, not_found},
  };
  for (const auto& c : cases) {
    file_handle h;
    errno = 0;
    EXPECT_FALSE(h.open(c.path, c.flags, share_deny_read_write, output_permission)) << c.path;
    const int err = errno;
    EXPECT_FALSE(h.is_open()) << c.path;
    EXPECT_EQ(error_from_errno(err), c.code) << c.path << " errno " << err;
  }
}

TEST(file_handle, reopening_closes_the_old_descriptor) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("a"), "aaaa");
  testing::write_whole_file(dir.file("b"), "bbbb");
  const int before = open_descriptors();
  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("a")), input_flags, share_deny_write, output_permission));
  EXPECT_EQ(open_descriptors(), before + 1);

  // The old descriptor must not be left open beside the new one.
  ASSERT_TRUE(h.open(internal(dir.file("b")), input_flags, share_deny_write, output_permission));
  EXPECT_EQ(open_descriptors(), before + 1);
  char buf[4];
  ASSERT_EQ(h.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "bbbb");

  // A failing open still closes what the handle held.
  EXPECT_FALSE(h.open(internal(dir.file("missing")), input_flags, share_deny_write, output_permission));
  EXPECT_FALSE(h.is_open());
  EXPECT_EQ(open_descriptors(), before);
}

TEST(file_handle, close_twice_and_destruction) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("a"), "a");
  const int before = open_descriptors();
  {
    file_handle h;
    ASSERT_TRUE(h.open(internal(dir.file("a")), input_flags, share_deny_write, output_permission));
    h.close();
    EXPECT_FALSE(h.is_open());
    EXPECT_EQ(open_descriptors(), before);
    // The number is free again and taken by someone else; a second close
    // must not release it.
    const int other = ::open(dir.file("a").c_str(), O_RDONLY);
    ASSERT_NE(other, -1);
    h.close();
    EXPECT_TRUE(descriptor_is_open(other));
    ::close(other);

    ASSERT_TRUE(h.open(internal(dir.file("a")), input_flags, share_deny_write, output_permission));
    EXPECT_EQ(open_descriptors(), before + 1);
  }
  EXPECT_EQ(open_descriptors(), before) << "the destructor closes the descriptor";
}

TEST(file_handle, set_end_of_file_cuts_and_extends) {
  testing::temp_dir dir;
  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("f")), output_flags, share_deny_read_write, output_permission));
  ASSERT_EQ(h.write("abcdef", 6), 6);
  EXPECT_TRUE(h.set_end_of_file(20));
  EXPECT_EQ(size_of(dir.file("f")), 20);
  EXPECT_EQ(h.seek(0, 1), 20);
  EXPECT_TRUE(h.set_end_of_file(3));
  EXPECT_EQ(size_of(dir.file("f")), 3);
  EXPECT_EQ(h.seek(0, 1), 3);
  EXPECT_FALSE(h.set_end_of_file(-1));
  EXPECT_EQ(size_of(dir.file("f")), 3);
  h.close();
  EXPECT_EQ(testing::read_whole_file(dir.file("f")), "abc");
  EXPECT_FALSE(h.set_end_of_file(0));
}

TEST(file_handle, reserve_proves_room_and_restores_the_length) {
  testing::temp_dir dir;
  file_handle closed;
  EXPECT_TRUE(closed.reserve(0));

  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("f")), output_flags, share_deny_read_write, output_permission));
  // A fresh file: the position stays at 0, where writing begins.
  EXPECT_TRUE(h.reserve(1 << 20));
  EXPECT_EQ(size_of(dir.file("f")), 0);
  EXPECT_EQ(h.seek(0, 1), 0);

  ASSERT_EQ(h.write("0123456789", 10), 10);
  ASSERT_EQ(h.seek(3, 0), 3);
  EXPECT_TRUE(h.reserve(0));  // untouched, position included
  EXPECT_EQ(h.seek(0, 1), 3);
  EXPECT_TRUE(h.reserve(1 << 20));
  EXPECT_EQ(size_of(dir.file("f")), 10);
  EXPECT_EQ(h.seek(0, 1), 10);  // left at the old end
  EXPECT_FALSE(h.reserve(-1));
  EXPECT_EQ(size_of(dir.file("f")), 10);
  h.close();
  EXPECT_EQ(testing::read_whole_file(dir.file("f")), "0123456789");

  // A file open for reading cannot grow.
  ASSERT_TRUE(h.open(internal(dir.file("f")), input_flags, share_deny_write, output_permission));
  EXPECT_FALSE(h.reserve(100));
  EXPECT_EQ(size_of(dir.file("f")), 10);
}


TEST(file_handle, reserve_beyond_the_room_fails_and_keeps_the_length) {
  testing::temp_dir dir;
  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("f")), output_flags, share_deny_read_write, output_permission));
  ASSERT_EQ(h.write(std::string(100, 'x').data(), 100), 100);
  bool exact = false, beyond = true, far_beyond = true;
  {
    testing::file_size_limit limit(4096);
    ASSERT_TRUE(limit.ok());
    exact = h.reserve(3996);       // ends exactly at the limit
    beyond = h.reserve(3997);      // one byte over
    far_beyond = h.reserve(int64_t{1} << 40);
  }
  EXPECT_TRUE(exact);
  EXPECT_FALSE(beyond);
  EXPECT_FALSE(far_beyond);
  EXPECT_EQ(size_of(dir.file("f")), 100);
  h.close();
  EXPECT_EQ(testing::read_whole_file(dir.file("f")), std::string(100, 'x'));
}

TEST(file_handle, set_times) {
  testing::temp_dir dir;
  const std::string path = internal(dir.file("f"));
  const int32_t times[] = {0, 1, -1, 946684800, -86400 * 365, INT32_MIN, INT32_MAX};
  for (int32_t t : times) {
    file_handle h;
    ASSERT_TRUE(h.open(path, output_flags, share_deny_read_write, output_permission));
    const int32_t access = t / 2;
    const int32_t creation = 12345;
    h.set_times(t, &creation, &access);
    file_status st;
    h.commit_stat(&st);
    EXPECT_EQ(st.modification_time, t);
    EXPECT_EQ(st.access_time, access);

    // Without the pointers only the write time changes.
    const int32_t later = t == INT32_MAX ? t - 7 : t + 7;
    h.set_times(later, nullptr, nullptr);
    h.close();
    ASSERT_EQ(stat_path(path, &st), 0);
    EXPECT_EQ(st.modification_time, later) << t;
    EXPECT_EQ(st.access_time, access) << t;
  }
}

TEST(stat_path, missing_file_and_directory) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("f"), "12345");
  file_status st;
  EXPECT_EQ(stat_path(internal(dir.file("missing")), &st), -1);
  EXPECT_EQ(stat_path(internal(dir.file("f/below")), &st), -1);

  ASSERT_EQ(stat_path(internal(dir.path()), &st), 0);
  EXPECT_TRUE(is_directory(st));
  EXPECT_FALSE(is_regular_file(st));

  ASSERT_EQ(stat_path(internal(dir.file("f")), &st), 0);
  EXPECT_TRUE(is_regular_file(st));
  EXPECT_FALSE(is_directory(st));
  EXPECT_EQ(st.size, 5);

  // The open file's own status agrees.
  file_handle h;
  ASSERT_TRUE(h.open(internal(dir.file("f")), input_flags, share_deny_write, output_permission));
  file_status open_st;
  h.commit_stat(&open_st);
  EXPECT_EQ(open_st.size, 5);
  EXPECT_EQ(open_st.modification_time, st.modification_time);
  EXPECT_TRUE(is_regular_file(open_st));
}

// The type is the mode's type bits alone: the Windows run time leaves the
// permission bits beside them, and a link's bits hold a regular file's.
TEST(file_status, type_predicates) {
  struct type_case {
    uint32_t mode;
    bool directory, regular, link;
  };
  const type_case cases[] = {
      {mode_directory, true, false, false}, {mode_directory | 0x1FF, true, false, false},
      {mode_regular, false, true, false},   {mode_regular | 0x1B6, false, true, false},
      {mode_link, false, false, true},      {0x2000 | 0x1B6, false, false, false},  // a device
      {0x1000, false, false, false},        {0, false, false, false},
  };
  for (const type_case& c : cases) {
    file_status st;
    st.mode = c.mode;
    EXPECT_EQ(is_directory(st), c.directory) << std::hex << c.mode;
    EXPECT_EQ(is_regular_file(st), c.regular) << std::hex << c.mode;
    EXPECT_EQ(is_link(st), c.link) << std::hex << c.mode;
  }
}

// Files and folders are made with the bits asked for, less the mask, by
// the creating call: a private one is never more open, even for a moment
// (the mode is read at once, before anything could change it).
TEST(folder_handle, makes_files_and_folders_with_the_bits_asked_for) {
  testing::temp_dir dir;
  folder_handle base;
  ASSERT_TRUE(base.open(internal(dir.path())));
  const mode_t old_mask = umask(022);
  const struct {
    const char* name;
    uint32_t asked;
    mode_t mask;
    uint32_t made;
  } cases[] = {{"private", 0600, 022, 0600}, {"usual", 0666, 022, 0644}, {"unmasked", 0640, 0, 0640},
               {"none", 0000, 0, 0000},      {"masked", 0666, 077, 0600}};
  for (const auto& c : cases) {
    umask(c.mask);
    file_handle file;
    ASSERT_TRUE(base.create_file(system_name(c.name), file, c.asked)) << c.name;
    struct stat st;
    ASSERT_EQ(stat(dir.file(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.made) << c.name;
    folder_handle folder;
    const std::string folder_name = std::string(c.name) + ".d";
    ASSERT_TRUE(folder.open_child(base, system_name(folder_name), true, c.asked | 0700)) << c.name;
    ASSERT_EQ(stat(dir.file(folder_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, (c.asked | 0700) & ~c.mask) << c.name;
  }
  umask(old_mask);
}

// Below a chosen folder no link is entered or written through, whatever
// holds the name.
TEST(folder_handle, enters_and_makes_no_link) {
  testing::temp_dir dir;
  ASSERT_TRUE(fs::create_directories(dir.file("real/inner")));
  testing::write_whole_file(dir.file("file"), "x");
  fs::create_directory_symlink(dir.file("real"), dir.file("link"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  folder_handle base;
  ASSERT_TRUE(base.open(internal(dir.path())));

  constexpr int opens = 0, in_the_way = -1;  // in_the_way: ELOOP or ENOTDIR
  const struct {
    const char* relative;
    int error;
  } cases[] = {
      {"real\\inner", opens}, {"", opens},          {".\\real", opens},  {"made\\new", opens},
      {"link", in_the_way},   {"link\\inner", in_the_way}, {"file", in_the_way}, {"real\\..\\real", EINVAL},
  };
  for (const auto& c : cases) {
    folder_handle below;
    errno = 0;
    EXPECT_EQ(below.open_beneath(base, c.relative, true), c.error == opens) << c.relative;
    EXPECT_EQ(below.is_open(), c.error == opens) << c.relative;
    const int err = errno;
    if (c.error == in_the_way) {
      EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << c.relative << " errno " << err;
    } else if (c.error != opens) {
      EXPECT_EQ(err, c.error) << c.relative;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir.file("made/new")));

  // A new file is made only where nothing has the name, a dangling link
  // included; it is moved over a link, never through it.
  file_handle file;
  for (const char* taken : {"file", "link", "dangling"}) {
    errno = 0;
    EXPECT_FALSE(base.create_file(system_name(taken), file)) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
    EXPECT_FALSE(file.is_open());
  }
  ASSERT_TRUE(base.create_file(system_name("new"), file));
  EXPECT_EQ(file.write("abc", 3), 3);
  file.close();
  file_status st;
  ASSERT_TRUE(base.status(system_name("dangling"), &st));
  EXPECT_TRUE(is_link(st));
  ASSERT_TRUE(base.rename(system_name("new"), system_name("dangling")));
  ASSERT_TRUE(base.status(system_name("dangling"), &st));
  EXPECT_TRUE(is_regular_file(st));
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
  EXPECT_EQ(testing::read_whole_file(dir.file("dangling")), "abc");

  EXPECT_TRUE(base.remove(system_name("dangling")));
  errno = 0;
  EXPECT_FALSE(base.status(system_name("dangling"), &st));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(base.remove(system_name("dangling")));
}

// An interrupt that comes after a file is made and before it is named to
// remove_on_interrupt waits for the name: the file never stays behind.
TEST(folder_handle, interrupt_while_a_file_is_made_waits_for_its_name) {
  testing::temp_dir dir;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    install_interrupt_handlers();
    folder_handle base;
    file_handle file;
    if (!base.open(internal(dir.path()))) _exit(3);
    hold_interrupts();
    raise(SIGTERM);
    // Still running: made and named while the interrupt waits.
    if (!base.create_file(system_name("partial"), file)) _exit(4);
    base.remove_on_interrupt(system_name("partial"));
    if (!base.create_file(system_name("reached"), file)) _exit(5);
    release_interrupts();
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::exists(dir.file("reached")));
  EXPECT_FALSE(fs::exists(dir.file("partial")));
}

}  // namespace
}  // namespace zark
