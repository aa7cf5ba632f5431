#pragma once
// Every byte of the record under exactly one JSON key, the keys named by
// their JSON Pointers (RFC 6901). This table is the one place that names
// them: show --json, diff and check all read the record through it.
//
// A byte is held by a meaningful key (a number, a text) or by a raw one (a
// run of bytes in hex, under /raw). A text holds its characters and the
// zero byte after them; the bytes behind that zero byte are its raw rest.
// A format field's 150 bytes are raw; its text, complete and hex are views
// of them and of its length word, and hold no byte of their own.

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "record/record.h"

namespace dvtool {

using json = nlohmann::ordered_json;

enum class Kind {
  number,           // a 16-bit number (size 2) or an unsigned byte (size 1)
  text,             // a char field up to its first zero byte
  text_rest,        // the bytes after a text's first zero byte, to the field's end
  bytes,            // a run of bytes of fixed place and size
  format_text,      // a format field's ASCII form (a view)
  format_complete,  // whether that form is whole (a view)
  format_hex,       // the coded bytes that its length word covers (a view)
};

struct Key {
  std::string pointer;
  Kind kind;
  std::size_t offset;         // the field's first byte in the record
  std::size_t size;           // the field's size in bytes
  std::size_t length_at = 0;  // the views: the format's length word
  // A value that a page edits: the page and the range it takes; page 0 for
  // the others.
  int page = 0;
  int min = 0;
  int max = 0;
  // A text that the pages edit, which should keep its zero byte.
  bool zero_ended = false;
};

// Every key, in the order of show --json.
const std::vector<Key>& record_keys();

// The key's value in `r`.
json key_value(const Key& k, const record::dv_definition& r);

// The record as one JSON object.
json record_json(const record::dv_definition& r);

// The JSON Pointer of a path of member names and indexes.
std::string pointer(std::initializer_list<std::string> tokens);

// What a pointer's index names, counted from 1 as dvgen's pages and show
// count: " (field 3)" for /field_data/2/..., " (page 5)" for /spare/0;
// nothing for a pointer without such an index. JSON Pointer counts from 0.
std::string counted(const std::string& pointer);

}  // namespace dvtool
