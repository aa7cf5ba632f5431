#pragma once
// Records as file bytes, for tests: the file offsets of the record's fields,
// little-endian words inside a byte string, and records of given or random
// content.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "record/record.h"

namespace test {

// File offsets of the record's fields, counted from the start of the file.
namespace at {
inline constexpr std::size_t ov_name = 0;
inline constexpr std::size_t eof = 26;
inline constexpr std::size_t filler1 = 27;
inline constexpr std::size_t sig = 28;
inline constexpr std::size_t ov_flags = 30;
inline constexpr std::size_t filler2 = 31;
inline constexpr std::size_t version = 32;
inline constexpr std::size_t first_rec = 34;
inline constexpr std::size_t first_avail = 36;
inline constexpr std::size_t def_params = 38;
inline constexpr std::size_t list_length = 1374;
inline constexpr std::size_t list_format = 1376;
inline constexpr std::size_t def_list_length = 1526;
inline constexpr std::size_t def_list_format = 1528;
inline constexpr std::size_t merge_length = 1678;
inline constexpr std::size_t def_merge_length = 1830;
inline constexpr std::size_t def_merge_format = 1832;
// Field i (0 to 39) is field number i + 1.
constexpr std::size_t field_name(int i) {
  return 174 + 28 * static_cast<std::size_t>(i);
}
constexpr std::size_t field_length(int i) {
  return field_name(i) + 26;
}
constexpr std::size_t sort_order(int i) {
  return 1294 + 2 * static_cast<std::size_t>(i);
}
constexpr std::size_t field_type(int i) {
  return 1680 + static_cast<std::size_t>(i);
}
constexpr std::size_t auto_ann(int i) {
  return 1982 + 2 * static_cast<std::size_t>(i);
}
constexpr std::size_t spare(int i) {
  return 2062 + 2 * static_cast<std::size_t>(i);
}
}  // namespace at

inline std::string bytes_of(const record::dv_definition& r) {
  return std::string(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
}

// The record held by the first 2142 bytes of `b` (zero bytes where `b` is shorter).
inline record::dv_definition record_of(const std::string& b) {
  record::dv_definition r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, b.data(), b.size() < sizeof r ? b.size() : sizeof r);
  return r;
}

inline std::uint8_t byte_at(const std::string& b, std::size_t off) {
  return static_cast<std::uint8_t>(b.at(off));
}

// The little-endian 16-bit number at `off`.
inline std::int16_t le16_at(const std::string& b, std::size_t off) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(byte_at(b, off) | (byte_at(b, off + 1) << 8)));
}

inline void set_le16_at(std::string& b, std::size_t off, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  b.at(off) = static_cast<char>(u & 0xFF);
  b.at(off + 1) = static_cast<char>(u >> 8);
}

// Writes the bytes of `text` at the start of a text field, then one zero byte
// when there is room; the bytes behind stay as they are.
inline void put_text(char* field, std::size_t size, std::string_view text) {
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
  if (text.size() < size) field[text.size()] = '\0';
}

// The text of a field of `size` bytes, up to its zero byte or its end.
inline std::string text_of(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// `n` bytes from a fixed seed, none of them zero when `nonzero` is set.
inline std::string random_bytes(std::size_t n, std::uint32_t seed, bool nonzero = false) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(nonzero ? 1 : 0, 255);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(dist(gen));
  return out;
}

// A record of random bytes that the load accepts: only its version is set.
inline std::string random_record(std::uint32_t seed) {
  std::string b = random_bytes(record::record_size, seed);
  set_le16_at(b, at::version, record::record_version);
  return b;
}

}  // namespace test
