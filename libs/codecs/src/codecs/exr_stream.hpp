// In-memory streams for the OpenEXR library: a borrowed byte span to read and a growing buffer
// to write.
#pragma once

#include "corvanthel_codecs/image.hpp"

#include <Iex.h>
#include <ImfIO.h>

#include <cstring>
#include <span>

namespace corvanthel_codecs::exr {

class MemoryIStream final : public Imf::IStream {
 public:
  explicit MemoryIStream(std::span<const std::uint8_t> bytes)
      : Imf::IStream("memory"), bytes_(bytes) {}
  // Not mapped: the library then reads each chunk into a buffer of its own, sized for the
  // largest chunk the header allows. Handed a pointer into the file instead, it reads a chunk
  // whose stated size is shorter than its rows need past the end of the file's bytes.
  bool isMemoryMapped() const override { return false; }
  bool read(char c[], int n) override {
    if (n < 0 || static_cast<std::size_t>(n) > bytes_.size() - pos_)
      throw Iex::InputExc("Unexpected end of file.");
    std::memcpy(c, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return pos_ < bytes_.size();
  }
  char* readMemoryMapped(int n) override {
    if (n < 0 || static_cast<std::size_t>(n) > bytes_.size() - pos_)
      throw Iex::InputExc("Unexpected end of file.");
    // The library only reads through this pointer.
    char* p = const_cast<char*>(reinterpret_cast<const char*>(bytes_.data() + pos_));
    pos_ += static_cast<std::size_t>(n);
    return p;
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos > bytes_.size() ? bytes_.size() : pos; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class MemoryOStream final : public Imf::OStream {
 public:
  MemoryOStream() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    const std::size_t end = pos_ + static_cast<std::size_t>(n);
    if (end > bytes.size()) bytes.resize(end);
    std::memcpy(bytes.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ = end;
  }
  uint64_t tellp() override { return pos_; }
  void seekp(uint64_t pos) override { pos_ = pos; }
  Bytes bytes;

 private:
  std::size_t pos_ = 0;
};

}  // namespace corvanthel_codecs::exr
