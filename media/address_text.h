#pragma once
// Addresses as text the user sees or the program keeps: the password of an
// address ("ftp://user:password@server/file") is never shown, logged or
// stored. Everything that shows, logs or stores an address passes it
// through WithoutPassword first; only the open itself uses the address as
// the user gave it. No Qt, no network library.

#include <string>

namespace AddressText {

// The text with the password of every address in it left out: the user
// name stays ("ftp://user@server/file"), the rest is unchanged. An address
// is a scheme, ':' and one or more '/'; its user part is what comes before
// the last '@' of the server part (up to the next '/' or the line's end: a
// raw '?' or '#' of a malformed password does not end it), and its
// password is what follows the first ':' there. Text
// without an address (a local path) comes back as it is.
std::string WithoutPassword(const std::string& text);

// Whether the text holds an address with a password.
bool HasPassword(const std::string& text);

}  // namespace AddressText
