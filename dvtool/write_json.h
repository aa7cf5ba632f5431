#pragma once
// The JSON form of show --json written back into a record, by the rules of
// dvtool(1): the raw bytes first, each at its place; then every meaningful
// key over them, a text by the pages' rule (its characters and one zero
// byte, the bytes behind kept); then a format's text, coded, when it was
// changed and its raw bytes do not give it already.
//
// Only what changes is checked, as dvgen checks only what is typed: a value
// equal to the record's passes, however far out of its page's range.

#include <string>
#include <vector>

#include "dvtool/record_map.h"
#include "record/record.h"

namespace dvtool {

struct Written {
  record::dv_definition r;
  std::vector<std::string> warnings;  // escapes of a coded text that store nothing
};

// The record that `target`, a whole JSON form of the record's shape, makes
// of `r`. Each value that differs from r's must be one that its page takes,
// or with `raw` any that fits its type; one that no page edits needs `raw`.
// Every changed value must come out as given: a raw rest that runs into its
// text, or a changed read-only view, is refused. Failure (status 2) naming
// the value's JSON Pointer and what it takes.
Written write_json(const record::dv_definition& r, const json& target, bool raw);

// How deep a patch may nest objects and arrays: the record's JSON nests
// three deep, and deeper input is refused while it is parsed, before any
// value of it is built.
inline constexpr int patch_depth_limit = 8;

// The JSON value of a patch's text. Failure (status 2) for text that is no
// JSON, nests deeper than patch_depth_limit, or holds a number beyond
// every number type.
json parse_patch(const std::string& text);

// `form` with an RFC 7396 merge patch applied. Failure (status 2) for a
// patch that would change the form's shape: a key that the form lacks, a
// null, an array not given whole with every key of its elements, an object
// given as something else, or a patch that is no object.
json merged(const json& form, const json& patch);

// The key whose JSON Pointer this is, or nullptr.
const Key* find_key(const std::string& pointer);

// VALUE of PATH=VALUE as the JSON value of key `k`: a number for a number
// (when it reads as one), true or false for a view's `complete`, and the
// text itself for every other key.
json assigned_value(const Key& k, const std::string& value);

// Whether a value of key `k` can be changed at all: all but the read-only
// views `complete` and `hex` of a format.
bool settable(const Key& k);

}  // namespace dvtool
