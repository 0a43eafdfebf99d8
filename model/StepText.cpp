/*
 * Converts and splits step text. ToInt accepts only an optional sign and decimal digits, then lets
 * from_chars reject values outside int; NumberBeforeColon converts the text before the first
 * colon; SplitCommas keeps empty parts.
 */
#include "model/StepText.h"

#include <charconv>

std::optional<int> ToInt(std::string_view text)
{
    const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = signed_ ? text.substr(1) : text;
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits)
        if (!IsDigit(c))
            return std::nullopt;
    // from_chars refuses a leading '+', so it is dropped; a '-' stays for from_chars to read.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "2147483648" passes the digit check but overflows here, giving none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int> NumberBeforeColon(std::string_view text)
{
    return ToInt(text.substr(0, text.find(':')));
}

std::vector<std::string> SplitCommas(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // "a,,b" gives "a", "", "b"; a trailing comma adds a last empty part.
        parts.emplace_back(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}
