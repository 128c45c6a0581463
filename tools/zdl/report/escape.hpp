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

// Text for the terminal: control bytes escaped as \xNN, everything else as it is.
std::string printable(std::string_view text);

// The text of a token as an error message quotes it: in single quotes,
// bytes outside printable ASCII escaped, long text cut short.
std::string quote(std::string_view text);

// A JSON string, quotes included. The plug-in's text is 8-bit: valid UTF-8
// passes as it is, any other byte is taken as Latin-1.
std::string jsonString(std::string_view text);

}  // namespace zdl
