#pragma once
// How stationtool writes texts into its line-per-record output.
#include <string>

/// A text in double quotes, with quote and backslash escaped, newline, tab and carriage return
/// as \n, \t and \r, and any other byte outside printable ASCII as \xNN: a record stays one line
/// and no control character reaches the terminal.
std::string Quoted(const std::string& text);
