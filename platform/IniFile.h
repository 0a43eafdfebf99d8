#pragma once
// station.ini: plain "[Section]" / "key=value" lines; ';' and '#' start comments.
#include <map>
#include <string>

class tIniFile {
public:
    /// Reads the file; a missing file gives an empty set (every setting at its default).
    bool Load(const std::string& path);
    void LoadText(const std::string& text);
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool Has(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::string> FValues;  ///< "section/key" in lower case
};
