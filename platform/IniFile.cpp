/*
 * Parses station.ini text into one map keyed by lower-cased "section/key", so lookups ignore the
 * case of section and key. Load reads the whole file and hands it to LoadText, and the readers
 * then look values up in that map. ReadInteger also checks the range and logs when it falls back
 * to its default.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/StationLog.h"

namespace {
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

/// The line without a comment begun by ';' or '#' after a blank.
std::string WithoutInlineComment(const std::string& line)
{
    // Starting at 1 leaves a sign in the first column alone; LoadText already skips those lines.
    // For example, "a=1 ;x" becomes "a=1 ".
    for (size_t i = 1; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

std::string Key(const std::string& section, const std::string& key)
{
    return Lower(section) + "/" + Lower(key);
}
}  // namespace

bool tIniFile::Load(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    LoadText(ss.str());
    return true;
}

void tIniFile::LoadText(const std::string& text)
{
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        line = Trim(WithoutInlineComment(line));
        // The line is not empty here: the cut keeps at least its first character, which is neither
        // a blank nor a comment sign.
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // A repeated key overwrites the earlier value. Keys before any header go under an empty
        // section, stored as "/key".
        FValues[Key(section, Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
}

std::string tIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    auto it = FValues.find(Key(section, key));
    return it == FValues.end() ? def : it->second;
}

int tIniFile::ReadInteger(const std::string& section, const std::string& key, int def, int lo, int hi) const
{
    if (!Has(section, key))
        return def;
    const std::string v = ReadString(section, key, "");
    errno = 0;
    char* end = nullptr;
    // An empty value fails the nonempty test below and gives def. Trailing text such as "12abc"
    // leaves end on 'a' and is rejected, and overflow sets errno.
    const long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    if (!v.empty() && errno == 0 && end && *end == '\0' && n >= lo && n <= hi)
        return static_cast<int>(n);
    LogLine("station.ini: [" + section + "] " + key + "=\"" + v + "\" is not a whole number from " +
            std::to_string(lo) + " to " + std::to_string(hi) + "; the default " + std::to_string(def) + " is used");
    return def;
}

bool tIniFile::HasSection(const std::string& section) const
{
    // The prefix is "section/", so lower_bound lands on the section's first key if it has one; for
    // example, "gpib/" finds "gpib/addr".
    const std::string prefix = Key(section, "");
    const auto it = FValues.lower_bound(prefix);
    return it != FValues.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool tIniFile::Has(const std::string& section, const std::string& key) const
{
    return FValues.count(Key(section, key)) != 0;
}
