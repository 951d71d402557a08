// Changes a file at the moment the tool goes back to its start, for tests of
// an input that changes between two passes. Preloaded into the tool only
// (LD_PRELOAD). With TREVLIN_REWRITE=FILE, the first time the tool moves a
// descriptor of FILE to offset 0, TREVLIN_CHANGE says what happens to FILE:
//   write       the bytes of FILE.new replace FILE's, keeping its inode, as
//               `cat FILE.new > FILE` does (the default)
//   write_times the same, then FILE's access and modification times are put
//               back to what they were
//   append      the bytes of FILE.new are added at its end
//   chmod       its group write permission is turned over
//   link        a hard link FILE.link is made
//   touch       its access and modification times become 2000-01-01
// With TREVLIN_CHANGE_AT=read the change waits for the first read from that
// descriptor after it, and comes once that read is done: a change while the
// later pass reads.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int done = 0;
static int armed_fd = -1;  // the change waits for a read from it

static void copy_new(const char* path, int flags) {
  char from[4096];
  snprintf(from, sizeof from, "%s.new", path);
  int in = open(from, O_RDONLY);
  int out = open(path, O_WRONLY | flags);
  char buf[65536];
  ssize_t n;
  while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, (size_t)n) != n) break;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
}

// A file time as stat gives it and utimensat takes it.
typedef __typeof__(((struct stat*)0)->st_mtim) file_time;

static void change(const char* path) {
  const char* how = getenv("TREVLIN_CHANGE");
  struct stat before;
  if (stat(path, &before) != 0) return;
  if (!how || strcmp(how, "write") == 0) {
    copy_new(path, O_TRUNC);
  } else if (strcmp(how, "write_times") == 0) {
    copy_new(path, O_TRUNC);
    const file_time times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path, times, 0);
  } else if (strcmp(how, "append") == 0) {
    copy_new(path, O_APPEND);
  } else if (strcmp(how, "chmod") == 0) {
    chmod(path, (before.st_mode & 07777) ^ S_IWGRP);
  } else if (strcmp(how, "link") == 0) {
    char to[4096];
    snprintf(to, sizeof to, "%s.link", path);
    link(path, to);
  } else if (strcmp(how, "touch") == 0) {
    const file_time times[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, path, times, 0);
  }
}

static void on_seek(int fd, off_t offset, int whence) {
  const char* path = getenv("TREVLIN_REWRITE");
  struct stat open_file, named;
  if (done || armed_fd >= 0 || !path || offset != 0 || whence != SEEK_SET ||
      fstat(fd, &open_file) != 0 || stat(path, &named) != 0 || open_file.st_dev != named.st_dev ||
      open_file.st_ino != named.st_ino)
    return;
  const char* at = getenv("TREVLIN_CHANGE_AT");
  if (at && strcmp(at, "read") == 0) {
    armed_fd = fd;
    return;
  }
  done = 1;
  change(path);
}

typedef off_t (*lseek_fn)(int, off_t, int);
typedef ssize_t (*read_fn)(int, void*, size_t);

// The C library's own function (a data pointer, copied into a function pointer).
static lseek_fn real_lseek(const char* name) {
  void* sym = dlsym(RTLD_NEXT, name);
  lseek_fn f;
  memcpy(&f, &sym, sizeof f);
  return f;
}

off_t lseek(int fd, off_t offset, int whence) {
  static lseek_fn real;
  if (!real) real = real_lseek("lseek");
  on_seek(fd, offset, whence);
  return real(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
  static lseek_fn real;
  if (!real) real = real_lseek("lseek64");
  on_seek(fd, offset, whence);
  return real(fd, offset, whence);
}

ssize_t read(int fd, void* buf, size_t n) {
  static read_fn real;
  if (!real) {
    void* sym = dlsym(RTLD_NEXT, "read");
    memcpy(&real, &sym, sizeof real);
  }
  ssize_t r = real(fd, buf, n);
  if (!done && fd == armed_fd) {
    done = 1;
    change(getenv("TREVLIN_REWRITE"));
  }
  return r;
}
