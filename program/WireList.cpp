/*
 * Parses delimited wire-list text into a netlist plus a list of problems, each tied to a line.
 * ReadWireList builds a fresh tWireListReader for each call. The reader maps cavity names to
 * channels and takes the first non-blank line as the header, which fixes the separator and the
 * columns. Every later row is then handled as a ground, a component or a wire. Wires are merged
 * into nets through tNetJoiner, while components and grounds go into the netlist directly. Sets of
 * seen wire pairs, wire ids, component names and grounded channels reject duplicates. A row with a
 * problem is skipped, and reading goes on.
 */
#include "program/WireList.h"

#include "program/NetJoiner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

namespace {

// Upper-casing is how every comparison here ignores case: cavities, wire ids, component names and
// the To connector.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    // Quotes are stripped along with blanks, so a cell written as "A1" reads A1; a text made only
    // of these characters gives an empty string.
    const size_t first = text.find_first_not_of(" \t\r\"");
    const size_t last = text.find_last_not_of(" \t\r\"");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

/// A header name reduced to letters and digits, upper case: "From Cavity" -> "FROMCAVITY".
std::string HeaderKey(const std::string& name)
{
    std::string key;
    for (const char c : Upper(Trim(name)))
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += c;
    return key;
}

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, separator))
        cells.push_back(Trim(cell));
    // getline yields no cell after a trailing separator, so one is added: "A1,A2," gives three
    // cells, the last one empty, which keeps column positions intact.
    if (!line.empty() && line.back() == separator)
        cells.emplace_back();
    return cells;
}

/// The column of each field the list uses, -1 where the header has none.
struct tColumns {
    int FromCavity = -1, ToConnector = -1, ToCavity = -1, Wire = -1, Component = -1, Value = -1;
};

tColumns ColumnsOf(const std::vector<std::string>& header)
{
    tColumns columns;
    for (int k = 0; k < static_cast<int>(header.size()); ++k) {
        const std::string key = HeaderKey(header[static_cast<size_t>(k)]);
        // When several header cells match the same field, the last one wins; cells that match no
        // field, such as From, are ignored.
        if (key == "FROMCAVITY" || key == "FROMPIN")
            columns.FromCavity = k;
        else if (key == "TO" || key == "TOCONNECTOR")
            columns.ToConnector = k;
        else if (key == "TOCAVITY" || key == "TOPIN")
            columns.ToCavity = k;
        else if (key == "WIRE" || key == "WIREID")
            columns.Wire = k;
        else if (key == "COMPONENT")
            columns.Component = k;
        else if (key == "VALUE")
            columns.Value = k;
    }
    return columns;
}

// A column of -1, or one past the end of a short row, reads as empty, so missing columns show up
// as empty-cavity problems.
std::string Cell(const std::vector<std::string>& cells, int column)
{
    return column >= 0 && column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)] : "";
}

class tWireListReader {
public:
    // Cavities with an empty name get no entry. When two channels share a name, the higher channel
    // wins, because the map is walked in ascending order.
    explicit tWireListReader(const std::map<int, tChannelName>& names) : FNets(static_cast<int>(names.size()))
    {
        for (const auto& [channel, name] : names)
            if (!name.Cavity.empty())
                FChannelOf[Upper(name.Cavity)] = channel;
        FRead.Netlist.Channels = static_cast<int>(names.size());
    }

    tWireListRead Read(const std::string& text)
    {
        std::stringstream in(text);
        std::string line;
        int number = 0;
        bool headerSeen = false;
        // number counts every line, blank ones included, so problem line numbers match the file.
        while (std::getline(in, line)) {
            ++number;
            if (Trim(line).empty())
                continue;
            if (!headerSeen) {
                headerSeen = true;
                // Any ';' in the header makes ';' the separator for the whole file; otherwise ','
                // is used.
                FSeparator = line.find(';') != std::string::npos ? ';' : ',';
                FColumns = ColumnsOf(Split(line, FSeparator));
                // A header without the cavity columns is noted, but reading goes on, and every
                // later row then notes an empty from cavity.
                if (FColumns.FromCavity < 0 || FColumns.ToCavity < 0)
                    Problem(number, "the header names no From Cavity and To Cavity columns");
                continue;
            }
            ReadRow(number, Split(line, FSeparator));
        }
        if (!headerSeen)
            Problem(0, "the wire list is empty");
        FRead.Netlist.Nets = FNets.Nets();
        return FRead;
    }

private:
    void Problem(int line, const std::string& reason) { FRead.Problems.push_back({line, reason}); }

    // Channel 0 stands for no match; callers return quietly on it because the problem has already
    // been noted here.
    int Channel(int line, const std::string& cavity, const char* end)
    {
        const auto it = FChannelOf.find(Upper(cavity));
        if (it != FChannelOf.end())
            return it->second;
        Problem(line, cavity.empty() ? std::string(end) + " cavity is empty"
                                     : std::string(end) + " cavity " + cavity + " is not on the connector");
        return 0;
    }

    void ReadRow(int line, const std::vector<std::string>& cells)
    {
        const std::string toConnector = Upper(Cell(cells, FColumns.ToConnector));
        const std::string component = Cell(cells, FColumns.Component);
        const std::string wire = Cell(cells, FColumns.Wire);
        const int from = Channel(line, Cell(cells, FColumns.FromCavity), "from");
        // A ground row never reads the To Cavity column, and each from channel may be grounded
        // only once.
        if (toConnector == "GND" || toConnector == "GROUND") {
            if (from == 0)
                return;
            if (!FGrounded.insert(from).second)
                Problem(line, "duplicate ground of " + Cell(cells, FColumns.FromCavity));
            else
                FRead.Netlist.Grounds.push_back({from, 0});
            return;
        }
        const int to = Channel(line, Cell(cells, FColumns.ToCavity), "to");
        // Both lookups have already run, so a row with two unknown cavities notes both problems
        // before it is dropped.
        if (from == 0 || to == 0)
            return;
        if (from == to) {
            Problem(line, "joins cavity " + Cell(cells, FColumns.FromCavity) + " to itself");
            return;
        }
        // Component rows skip the wire duplicate checks, so a component may join the same pair of
        // channels as a wire.
        if (!component.empty()) {
            ReadComponent(line, component, from, to, Cell(cells, FColumns.Value));
            return;
        }
        // The pair is stored with the smaller channel first, so A1 to A2 and A2 to A1 count as the
        // same wire; a wire id, when given, must also be new, ignoring case.
        if (!FWires.insert({std::min(from, to), std::max(from, to)}).second ||
            (!wire.empty() && !FWireIds.insert(Upper(wire)).second)) {
            Problem(line, "duplicate wire " +
                              (wire.empty() ? Cell(cells, FColumns.FromCavity) + " - " + Cell(cells, FColumns.ToCavity)
                                            : wire));
            return;
        }
        // Only accepted wires reach the joiner, which merges their channels into the nets read out
        // at the end of Read.
        FNets.Join(from, to, wire);
    }

    void ReadComponent(int line, const std::string& name, int from, int to, const std::string& valueText)
    {
        // name is never empty here, because ReadRow calls this only for a non-empty Component
        // cell.
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (kind != 'R' && kind != 'D') {
            Problem(line, "component " + name + " is neither a resistor (R...) nor a diode (D...)");
            return;
        }
        double value = 0;
        // Zero and negative values are refused even when they read.
        if (!ReadComponentValue(valueText, value) || value <= 0) {
            Problem(line, "value \"" + valueText + "\" of " + name + " does not read");
            return;
        }
        // The name is claimed only after the kind and value pass, so a rejected row does not block
        // a later row with the same name.
        if (!FComponents.insert(Upper(name)).second) {
            Problem(line, "duplicate component " + name);
            return;
        }
        // For D the value is kept as read, the forward drop in volts; for R it is ohms after the
        // multiplier.
        FRead.Netlist.Components.push_back(
            {kind == 'R' ? tComponent::tKind::Resistor : tComponent::tKind::Diode, name, from, to, value});
    }

    std::map<std::string, int> FChannelOf;
    tNetJoiner FNets;
    tWireListRead FRead;
    char FSeparator = ',';
    tColumns FColumns;
    std::set<std::pair<int, int>> FWires;
    std::set<std::string> FWireIds;
    std::set<std::string> FComponents;
    std::set<int> FGrounded;
};

}  // namespace

// Traced: in "4k7" the k acts as the point, giving "4.7" times 1e3 = 4700. In "2.2k" the k comes
// last after a real point, giving 2.2 × 1e3 = 2200. In "1M" the M comes last with no point, giving
// "1" times 1e6. In "R47" the R opens the number as a point, giving ".47" = 0.47.
bool ReadComponentValue(const std::string& text, double& value)
{
    // Digits with at most one point, or one multiplier letter standing for the point ("4k7")
    // or ending the number ("2.2k").
    const std::string t = Trim(text);
    std::string number;
    double multiplier = 1;
    bool point = false, marked = false;
    for (size_t k = 0; k < t.size(); ++k) {
        const char c = t[k];
        // R and r multiply by 1, so they can only stand for the point or end the number.
        const bool letter = std::string("kKMRr").find(c) != std::string::npos;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            number += c;
        } else if ((c == '.' || letter) && !point && !marked) {
            marked = letter;
            multiplier = c == 'k' || c == 'K' ? 1e3 : c == 'M' ? 1e6 : 1;
            // A letter in last place adds no point; anywhere else it becomes the point.
            point = !letter || k + 1 < t.size();
            number += point ? "." : "";
        } else if (letter && !marked && k + 1 == t.size()) {
            marked = true;
            multiplier = c == 'k' || c == 'K' ? 1e3 : c == 'M' ? 1e6 : 1;
        } else {
            return false;
        }
    }
    // A text made only of a letter or a point leaves no digits to convert.
    if (number.empty() || number == ".")
        return false;
    value = std::stod(number) * multiplier;
    // A result that overflows to infinity is refused.
    return std::isfinite(value);
}

tWireListRead ReadWireList(const std::string& text, const std::map<int, tChannelName>& names)
{
    // Each call builds a fresh reader, so the duplicate sets never carry over from one list to the
    // next.
    return tWireListReader(names).Read(text);
}
