// Finding a host name inside a stored text, as a whole name: letter case
// does not matter, and the name must not be part of a longer name, so the
// characters on either side of it must not be host-name characters (letters,
// digits, '-' and '_'). "KVSERVER01" is found in "\\kvserver01\share",
// "http://KVSERVER01:80/" and "KVSERVER01.school.local", but not in
// "KVSERVER010" or "OLD-KVSERVER01". Texts are code page 932; a double-byte
// character is never a host-name character and never part of a match. Needs
// nothing from windows.h.
#pragma once

#include <string>

// True for the single-byte characters that a host name is made of.
bool IsHostNameChar(char c);

// True when `text` holds `name` as a whole host name. `name` is made of
// single-byte characters (a checked server name); an empty name is found
// nowhere.
bool ContainsHostName(const std::string& text, const std::string& name);
