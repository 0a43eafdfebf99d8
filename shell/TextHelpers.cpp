/*
 * Converts between numbers and decimal text by hand, with no locale, exponent, '+' sign or spaces.
 */
#include "shell/TextHelpers.h"

std::string MyIntToStr(int32_t value)
{
    return std::to_string(value);
}

bool IsFloat(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i == text.size())
        return false;
    bool digitSeen = false;
    bool pointSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else if (c == '.' && !pointSeen && digitSeen) {
            pointSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen;
}

long double MystrtoFloat(const std::string& text)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    long double value = 0;
    // Example "-12.5": the integer part builds 1 then 12, then 5/10 is added, giving 12.5, which
    // is negated to -12.5.
    for (; i < text.size() && text[i] != '.'; ++i)
        value = value * 10 + (static_cast<unsigned char>(text[i]) - 48);
    long double scale = 10;
    if (i < text.size())
        for (++i; i < text.size(); ++i, scale *= 10)
            value += (static_cast<unsigned char>(text[i]) - 48) / scale;
    return negative ? -value : value;
}
