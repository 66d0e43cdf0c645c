// An error or result code as people read it in messages and records: "0x5",
// "0xE0000001" (upper-case hexadecimal, no leading zeros).
#pragma once

#include <windows.h>

#include <string>

std::string HexCode(DWORD code);
