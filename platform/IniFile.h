#pragma once
// station.ini: plain "[Section]" / "key=value" lines; ';' and '#' start comments, at the
// start of a line or after a blank inside one ("IP2101=127.0.21.1 ; controller").
#include <climits>
#include <map>
#include <string>

class tIniFile {
public:
    /// Reads the file; a missing file gives an empty set (every setting at its default).
    bool Load(const std::string& path);
    void LoadText(const std::string& text);
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    /// The key as a whole number from lo to hi; a missing key gives def, and so does a value
    /// that does not parse or lies outside the range, which is logged with the default used.
    int ReadInteger(const std::string& section, const std::string& key, int def, int lo = INT_MIN,
                    int hi = INT_MAX) const;
    bool Has(const std::string& section, const std::string& key) const;
    /// True when at least one key of the section was read.
    bool HasSection(const std::string& section) const;

private:
    std::map<std::string, std::string> FValues;  ///< "section/key" in lower case
};
