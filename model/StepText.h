#pragma once
// Small text readers shared by the step loader and the circuit reader.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A whole number as a compiled step writes one: an optional sign and decimal digits, nothing
/// else, within 32 bits; none when the text does not convert.
std::optional<int> ToInt(std::string_view text);

/// The number written before the first colon of text (all of text when it has none).
std::optional<int> NumberBeforeColon(std::string_view text);

/// Splits text at every comma (an empty text gives one empty part).
std::vector<std::string> SplitCommas(std::string_view text);
