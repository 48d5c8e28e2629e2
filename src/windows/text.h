// Text between the program (UTF-8 strings) and the Windows API (UTF-16).
#pragma once
#include <windows.h>

#include <string>

std::wstring widePath(const std::string& utf8);
std::string narrowText(const std::wstring& wide);
// The system's text for an error code, one line without its full stop:
// "Access is denied (error 5)".
std::string windowsErrorText(DWORD error);
