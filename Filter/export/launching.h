// Opening a file with its default application and a web address in the
// user's browser: both through the desktop's opener, xdg-open, started
// directly (no shell) with the file or address as its one argument.
#pragma once

#include <cstdint>

#include "platform/files/file_types.h"

// The opener could not be started, or it said it failed.
constexpr int32_t kOpenerFailed = -10810;

// 0 when the opener took the file; otherwise non-zero.
int32_t LaunchFileInBrowser(FSRef* file);
// 0 when the opener took the address; otherwise non-zero.
int32_t LaunchURLCString(const char* url);
// Opens the maker's home page; the "no browser" alert when that fails.
void SendUserToTWHomePage();
