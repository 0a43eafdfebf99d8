/*
 * Renders a tProgramNetlist as text lines and as one HTML page. The order is nets, then each
 * component with the window that tests it, then grounds, then every channel named nowhere as
 * unconnected. The HTML page builds its own net table and component list. It takes the ground and
 * unconnected lines from ConnectionList by their prefix, and every text it inserts goes through
 * Escaped.
 */
#include "program/ProgramDocument.h"

#include "program/NetlistDiff.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace {

std::string Volts(double v)
{
    char text[16];
    // Two decimals: 4.567 gives "4.57"; longer text is cut to fit the 16 bytes.
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string Value(const tComponent& c)
{
    return ValueText(c.Value) + (c.Kind == tComponent::tKind::Resistor ? " ohms" : " V drop");
}

std::string NetName(const tNet& net)
{
    // An unnamed net is named by its lowest channel, as in "NET 3".
    return net.Name.empty() ? "NET " + std::to_string(net.Channels.front()) : net.Name;
}

std::string Escaped(const std::string& text)
{
    // Only <, > and & are replaced; every other character is copied.
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string NetLine(const tNet& net, const std::map<int, tChannelName>& names)
{
    // A learned net is named "NET n" already; a wire list's by its wire ("NET W1").
    const std::string name = NetName(net);
    // rfind at 0 tests the prefix, so "NET 4" stays as it is while "W1" becomes "NET W1".
    std::string line = (name.rfind("NET ", 0) == 0 ? name : "NET " + name) + ":";
    for (size_t k = 0; k < net.Channels.size(); ++k)
        line += (k ? " - " : " ") + ChannelLabel(names, net.Channels[k]);
    return line;
}

std::string ComponentLine(const tComponent& c, const tComponentWindow& w, const std::map<int, tChannelName>& names)
{
    const std::string name = c.Name.empty() ? (c.Kind == tComponent::tKind::Resistor ? "R" : "D") : c.Name;
    return name + " " + Value(c) + ": " + ChannelLabel(names, c.From) + " - " + ChannelLabel(names, c.To) + ", " +
           ChannelLabel(names, w.Channel) + " reads " + Volts(w.Lower) + " to " + Volts(w.Upper) + " V (" +
           std::to_string(w.Percent) + " %)";
}

std::set<int> Connected(const tNetlist& netlist)
{
    std::set<int> used;
    for (const tNet& net : netlist.Nets)
        used.insert(net.Channels.begin(), net.Channels.end());
    for (const tComponent& c : netlist.Components)
        used.insert({c.From, c.To});
    for (const tGround& g : netlist.Grounds)
        used.insert(g.Channel);
    return used;
}

}  // namespace

std::vector<std::string> ConnectionList(const tProgramNetlist& program, const std::map<int, tChannelName>& names)
{
    const tNetlist& n = program.Netlist;
    std::vector<std::string> lines;
    for (const tNet& net : n.Nets)
        lines.push_back(NetLine(net, names));
    // Components and windows pair by index. A component past the last window is left out.
    for (size_t k = 0; k < n.Components.size() && k < program.Windows.size(); ++k)
        lines.push_back(ComponentLine(n.Components[k], program.Windows[k], names));
    for (const tGround& g : n.Grounds)
        lines.push_back("GROUND " + ChannelLabel(names, g.Channel));
    const std::set<int> used = Connected(n);
    // A channel in no net, component or ground, as Connected finds them, is listed unconnected.
    for (int channel = 1; channel <= n.Channels; ++channel)
        if (!used.count(channel))
            lines.push_back("UNCONNECTED " + ChannelLabel(names, channel));
    return lines;
}

std::string ProgramDocumentHtml(const std::string& test, const tProgramNetlist& program,
                                const std::map<int, tChannelName>& names, const std::string& drawingFile)
{
    const tNetlist& n = program.Netlist;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Test " << Escaped(test)
         << "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}"
            "td,th{border:1px solid #999;padding:2px 8px;text-align:left}</style></head><body>\n";
    html << "<h1>Test " << Escaped(test) << "</h1>\n<h2>Connections by net</h2>\n<table>\n"
         << "<tr><th>Net</th><th>Cavity</th><th>Circuit</th><th>Channel</th></tr>\n";
    for (const tNet& net : n.Nets)
        for (int channel : net.Channels) {
            // A channel with no name entry gets empty cavity and circuit cells.
            const auto it = names.find(channel);
            html << "<tr><td>" << Escaped(NetName(net)) << "</td><td>"
                 << Escaped(it != names.end() ? it->second.Cavity : "") << "</td><td>"
                 << Escaped(it != names.end() ? it->second.Circuit : "") << "</td><td>" << channel << "</td></tr>\n";
        }
    html << "</table>\n<h2>Components</h2>\n<ul>\n";
    // Same index pairing as ConnectionList, so the same components are left out.
    for (size_t k = 0; k < n.Components.size() && k < program.Windows.size(); ++k)
        html << "<li>" << Escaped(ComponentLine(n.Components[k], program.Windows[k], names)) << "</li>\n";
    html << "</ul>\n<h2>Grounds and unconnected cavities</h2>\n<ul>\n";
    // Net lines start with NET and component lines with their name, so the prefix test keeps only
    // ground and unconnected lines.
    for (const std::string& line : ConnectionList(program, names))
        if (line.rfind("GROUND ", 0) == 0 || line.rfind("UNCONNECTED ", 0) == 0)
            html << "<li>" << Escaped(line) << "</li>\n";
    html << "</ul>\n<h2>Connector</h2>\n<img src=\"" << Escaped(drawingFile) << "\" alt=\"connector of test "
         << Escaped(test) << "\">\n</body></html>\n";
    return html.str();
}
