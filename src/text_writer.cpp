// The text writer: plain text from its buffer straight to the file, gzip as
// a series of members, each a block of text compressed whole by libdeflate.
#include "text_writer.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The compressor and the block its members are made in, allocated at open.
// Each member's header has no name and modification time 0, the same bytes on
// every run.
struct text_writer::compressor {
  struct free_compressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, free_compressor> deflate;
  std::unique_ptr<char[]> out;
  size_t out_size = 0;
  compressor() : deflate(libdeflate_alloc_compressor(kLevel)) {
    if (!deflate) throw std::bad_alloc();
    out_size = libdeflate_gzip_compress_bound(deflate.get(), kBlock);
    out.reset(new char[out_size]);
  }
};

text_writer::text_writer() = default;
text_writer::~text_writer() {
  try {
    if (fd_ >= 0) close();
  } catch (...) {  // already unwinding from a failed allocation
  }
}

bool text_writer::open(const std::string& name, bool compressed) {
  if (fd_ >= 0) close();
  name_ = name;
  error_.clear();
  buf_.clear();
  write_failed_ = false;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = "Can't open " + name + "\n";
    return false;
  }
  try {
    gzip_ = compressed ? std::make_unique<compressor>() : nullptr;
    buf_.reserve(kBlock + (kBlock >> 2));
  } catch (...) {
    ::close(fd);
    release();
    throw;
  }
  fd_ = fd;
  return true;
}

void text_writer::write_member(const char* text, size_t n) {
  if (write_failed_) return;  // nothing more reaches the file
  const size_t size = libdeflate_gzip_compress(gzip_->deflate.get(), text, n, gzip_->out.get(),
                                               gzip_->out_size);
  if (size == 0) {  // more than the bound for a block: never, but not a silent loss
    write_failed_ = true;
    return;
  }
  write_out(gzip_->out.get(), size);
}

void text_writer::flush_buffer() {
  if (fd_ < 0 || buf_.empty()) return;
  ++flushes_;
  if (!gzip_) {
    write_out(buf_.data(), buf_.size());
    buf_.clear();
    return;
  }
  // Whole blocks, and at least a block stays for close(): the file always
  // ends with the member that close() writes.
  size_t done = 0;
  for (; buf_.size() - done > kBlock; done += kBlock) write_member(buf_.data() + done, kBlock);
  buf_.erase(0, done);
}

void text_writer::release() {
  gzip_.reset();
  std::string().swap(buf_);
}

bool text_writer::close() {
  if (fd_ < 0) return error_.empty();
  if (buf_.size() > kBlock || !gzip_) flush_buffer();
  if (gzip_) write_member(buf_.data(), buf_.size());  // at most a block
  bool ok = !write_failed_;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  release();
  if (!ok) error_ = "Can't write " + name_ + "\n";
  return ok;
}
