#pragma once
// File names between the screen, the file system and messages.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Names are held as the screen holds them, in the file's code page
// (core/code_page.h: 437 unless the user names another); the functions
// below keep their 437 names from before there was a choice.

// Room for the UTF-8 form of an 80-character name: each character takes at
// most three bytes, then the zero byte.
inline constexpr std::size_t path_capacity = 80 * 3 + 1;

// The UTF-8 form of a code page name (or its form in the terminal's
// single-byte set), each byte as the glyph that the screen shows for it, so
// that the file opened is the one whose name the user sees. False, with `out` empty, when it does
// not fit.
bool cp437_path(const char* name, char* out, std::size_t size);

// The code page form of a UTF-8 name, as the file prompt holds it, into
// `out` with its zero byte. Returns null, or why it cannot be: not UTF-8, a
// character that code page N lacks, longer than `size` - 1 characters.
const char* utf8_to_cp437(std::string_view name, char* out, std::size_t size);

// The code page form of a name as the user types it: in the terminal's
// single-byte character set where there is one (core/charset.h), else in
// UTF-8 as utf8_to_cp437.
const char* name_to_cp437(std::string_view name, char* out, std::size_t size);

// The ways of the system that the program runs on, for what its messages
// show: on POSIX systems (the default) a backslash is a byte like any
// other and the manuals are pages of man(1); on Windows a backslash
// separates folders and the manuals are text files beside the programs.
// Set once at start by the host, before any message.
enum class HostStyle { posix, windows };
void use_host_style(HostStyle style);
HostStyle host_style();

// A name as it may be printed in a message: C0 controls, DEL, C1 controls
// and bytes that are not UTF-8 (or, in a single-byte set, that do not print)
// become escapes (\n, \e, \xHH), and a backslash is doubled where it is no
// separator (HostStyle::posix), so that a name can neither move the cursor
// nor pass for another one.
std::string printable_name(std::string_view name);

// A name as a message that does not otherwise quote it shows it: as
// printable_name, and on Windows in single quotes when it begins or ends in
// a space or ends in a dot, which the eye would not see or Windows would
// drop.
std::string message_name(std::string_view name);

}  // namespace core
