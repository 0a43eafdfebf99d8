#pragma once
// The files the station makes in its folder (results, log, inspection text): none of them is
// ever opened through a symbolic link, a replaced file is written beside its place under a
// fresh name and renamed over it, and each gets its mode from here, whatever the umask.
#include <cstdio>
#include <string>
#include <sys/types.h>

/// The mode of every file the station makes: the owner writes, everyone reads.
constexpr mode_t STATION_FILE_MODE = 0644;

/// Replaces the file at path with text: written to a new file in the same folder (made with
/// O_EXCL, so it neither follows a planted link nor opens a file that is there), forced to the
/// disk, renamed over path, and the folder synced. False (with the reason in why) when any
/// of it fails; the file at path is then as it was.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& why);

/// Opens path for appending, making it with STATION_FILE_MODE when missing; refuses a symbolic
/// link (nullptr, with the reason in why).
std::FILE* OpenForAppend(const std::string& path, std::string& why);

/// True when path is a symbolic link itself (whatever it points at).
bool IsSymbolicLink(const std::string& path);

/// True when both paths name one existing file, however they are spelled (links, "..",
/// relative and absolute).
bool SameFile(const std::string& a, const std::string& b);
