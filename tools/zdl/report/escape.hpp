// Text from a plug-in, a path or the command line, made safe to print: the
// one place zdl escapes bytes and writes hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Part of zdl_host: the loader and the tests use it too.

namespace zdl {

// Appends the two lower-case hexadecimal digits of `byte`.
void appendHexByte(std::string &out, unsigned char byte);

// "0x" and the hexadecimal digits of a number, without leading zeros: "0x37f".
std::string hexNumber(unsigned long long value);

// "0x" and every hexadecimal digit of a pointer's width: "0x00007f3a5c2b1000".
std::string hexAddress(const void *address);

// Text for the terminal: the backslash as \\, control bytes (C1 controls
// too) and bytes that are no part of a UTF-8 character as \xNN, characters
// as they are. Nothing a plug-in or a path holds reaches the terminal raw, and
// a literal "\x0a" (shown "\\x0a") stays apart from a newline ("\x0a").
std::string printable(std::string_view text);

// True when every byte of `text` belongs to a well-formed UTF-8 character.
bool validUtf8(std::string_view text);
// Every byte as two lower-case hexadecimal digits: "4b4558".
std::string hexBytes(std::string_view text);

// Columns `printable(text)` takes on a terminal: East Asian wide characters
// two, combining marks none. `text` is printable's output.
std::size_t displayWidth(std::string_view text);

// The text of a token as an error message quotes it: in single quotes,
// bytes outside printable ASCII escaped, long text cut short.
std::string quote(std::string_view text);

// A JSON string, quotes included, always valid UTF-8: characters pass as
// they are, each byte that is no part of a UTF-8 character becomes U+FFFD.
// Where validUtf8 is false the JSON carries hexBytes beside the string, so
// that a replaced byte stays apart from a real U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace zdl
