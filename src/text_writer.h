// The one writer of text files, plain or gzip.
//
// Every mode writes through text_writer, so that an open or write failure is
// the same message everywhere. A failed write is not retried: it is kept, and
// close() says so.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Writes all of text to the descriptor, again after an interruption; false on
// any failure (a gone reader gives EPIPE, as SIGPIPE is ignored).
bool write_all(int fd, std::string_view text);

// Buffered writer to a new file, through gzip when asked. Writes go to an
// in-memory buffer that is handed on in blocks of kBlock bytes. Compressed, each
// block is one gzip member of its own, the last (written by close()) holding
// the rest: any run of whole members is a complete gzip file, and the members
// depend on the text alone, never on how it was written.
class text_writer {
 public:
  // Text per gzip member, and per write of a plain file. Chosen on the
  // benchmark kit's medium outputs at level 6, size against the single zlib
  // stream (default level) that was written before:
  //   members of       256 KiB  512 KiB  1 MiB   2 MiB   4 MiB   one
  //   GEN, simple mix  +2.88%   +2.45%   +2.23%  +2.11%  +2.06%  +1.99%
  //   GEN, mixed       +0.78%   +0.37%   +0.16%  +0.04%  -0.01%  -0.06%
  //   PED              +7.19%   +7.02%   +6.93%  +6.89%  +6.87%  +6.81%
  // The time is the same for all (4.6 to 4.9 s for 208 MB of GEN text, one
  // core); past 1 MiB the size gains little and every writer holds more.
  static constexpr size_t kBlock = 1 << 20;
  // libdeflate's level, 1 MiB members, on the same texts: time, and size
  // against zlib's default level (zlib: 12.7 s for the simple GEN text):
  //   level  GEN simple        GEN mixed         PED              -P's GEN
  //   5      2.9 s, +5.54%     2.9 s, +2.75%     1.2 s, +13.81%   1.1 s, +22.22%
  //   6      4.7 s, +2.23%     4.4 s, +0.16%     1.7 s,  +6.93%   1.9 s, +12.88%
  //   7      9.3 s, -1.46%     8.2 s, -2.22%     4.2 s,  +1.34%   4.2 s,  +3.88%
  // 7 costs twice the time of 6 and is barely faster than zlib on -P's
  // one-digit text (4.9 s); 5 loses too much size.
  static constexpr int kLevel = 6;

  text_writer();
  ~text_writer();
  text_writer(const text_writer&) = delete;
  text_writer& operator=(const text_writer&) = delete;

  // Creates or truncates the file. False: error() says "Can't open NAME".
  bool open(const std::string& name, bool compressed);

  void write(std::string_view s) {
    buf_.append(s.data(), s.size());
    if (buf_.size() > kBlock) flush_buffer();
  }
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() > kBlock) flush_buffer();
  }
  // Direct access for hot loops: append, then call maybe_flush().
  std::string& buffer() { return buf_; }
  void maybe_flush() {
    if (buf_.size() > kBlock) flush_buffer();
  }

  // A line being written can be taken back: mark() where it starts, then
  // take_back() drops all written since. That holds only while the buffer has
  // not been handed on since the mark: appends to buffer() never hand it on,
  // while write(), put() and maybe_flush() may, so a writer of lines that it
  // may take back calls those between lines only.
  struct line_mark {
    size_t at;         // buffer size at the mark
    uint64_t flushes;  // buffers handed on before it
  };
  line_mark mark() const { return {buf_.size(), flushes_}; }
  void take_back(line_mark m) {
    assert(m.flushes == flushes_ && m.at <= buf_.size());
    buf_.resize(m.at);
  }

  // Writes out the buffer (compressed: the last member, an empty one when
  // the file got no text), closes the file and lets go of the buffers. False
  // when any write or the close failed: error() says "Can't write NAME".
  bool close();
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  void flush_buffer();
  void write_member(const char* text, size_t n);
  void release();
  // Bytes for the file itself; after a failed write, none is tried again.
  void write_out(const char* s, size_t n) {
    if (!write_failed_ && !write_all(fd_, std::string_view(s, n))) write_failed_ = true;
  }
  struct compressor;
  std::unique_ptr<compressor> gzip_;  // null for plain text, written as it stands
  int fd_ = -1;                       // open from open() to close()
  bool write_failed_ = false;
  std::string name_;
  std::string error_;
  std::string buf_;
  uint64_t flushes_ = 0;
};
