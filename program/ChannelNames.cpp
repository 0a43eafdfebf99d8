/*
 * Reads the cavity and circuit names of a part's channels from the station database, and turns one
 * channel's names into the label a person reads.
 */
#include "program/ChannelNames.h"

#include "program/StationProgramDb.h"

std::map<int, tChannelName> ChannelNamesOf(const std::string& stationDir, const std::string& part)
{
    const std::unique_ptr<tSqliteDatabase> db = OpenStationDatabase(stationDir, false);
    const tPartRow row = FindPart(*db, part);
    std::map<int, tChannelName> names;
    // Every channel gets an entry before any row is read, so one without rows still has empty
    // names; Pins of 0 or below gives an empty map.
    for (int channel = 1; channel <= row.Pins; ++channel)
        names[channel] = {};
    tSqliteStatement cavities =
        db->Prepare("SELECT i_Cavity_s_Channel, s_Cavity_u_Name FROM tCavity WHERE i_Connector_ID = ?");
    cavities.Bind(1, static_cast<int64_t>(row.ConnectorId));
    // count guards operator[], which would add an entry for a channel outside 1..Pins; a later row
    // for the same channel overwrites an earlier one.
    while (cavities.Step())
        if (names.count(cavities.Int(0)))
            names[cavities.Int(0)].Cavity = cavities.Text(1);
    tSqliteStatement circuits =
        db->Prepare("SELECT i_Circuit_U_Channel, s_Circuit_U_ID FROM tCircuit WHERE i_part_ID = ?");
    circuits.Bind(1, static_cast<int64_t>(row.PartId));
    while (circuits.Step())
        if (names.count(circuits.Int(0)))
            names[circuits.Int(0)].Circuit = circuits.Text(1);
    return names;
}

std::string ChannelLabel(const std::map<int, tChannelName>& names, int channel)
{
    const auto it = names.find(channel);
    std::string label;
    if (it != names.end()) {
        label = it->second.Cavity;
        if (!it->second.Circuit.empty())
            label += (label.empty() ? "" : " ") + it->second.Circuit;
    }
    // Cavity "A8" and circuit "SIGA3" give "A8 SIGA3", a circuit alone gives just the circuit, and
    // no names or no entry give "CH 8".
    return label.empty() ? "CH " + std::to_string(channel) : label;
}
