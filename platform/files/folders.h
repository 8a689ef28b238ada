// Where the Preferences and Temporary Items folders are on this system.
#pragma once

#include <cstdint>
#include <string>

// $XDG_CONFIG_HOME/Gimbalux (an unset, empty or relative XDG_CONFIG_HOME
// means $HOME/.config), created with mode 0700 when missing. The file names
// inside are the framework's own, each led by the product name.
int16_t PreferencesFolderPath(std::string* path);

// A private folder (mode 0700) made once per process under $TMPDIR (or /tmp),
// and made again should it vanish. Fixed file names in a shared /tmp could
// be planted by another user; in here they cannot.
int16_t TemporaryItemsFolderPath(std::string* path);

// True for a file directly in the Preferences folder or this process's
// temporary items folder. Files there are the framework's own: they are
// opened without following links and only when they are regular files.
bool InPrivateFolder(const char* path);
