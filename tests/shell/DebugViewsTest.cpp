// The Debug views: the number formats, the channel view's rows, limits, coloured A/D values
// and resistance column (the views alone over a bare station), and the resistance view's
// targets and value line (in the started window, whose controller answers the reading).
#include <gtest/gtest.h>

#include "engine/Resistance.h"
#include "model/StepTypes.h"
#include "shell/tDebugViews.h"
#include "tests/engine/EngineStation.h"
#include "tests/shell/RunRig.h"

namespace {

/// A started station whose current step is one the test makes.
struct tDiagRig {
    // Seeds the database with HarnessBase, starts the window, then replaces function 1's steps
    // with a null step 0 and one fresh step at 1 marked current, so the views read whatever the
    // test sets on Step().
    tDiagRig() : Rig([](TestDb& db) { HarnessBase(db); })
    {
        Rig.Start();
        TfrmTestRun& Form = *Rig.Form;
        Form.ltFuncList.resize(2);
        // Drops any steps the started station already holds for function 1, so index 1 is the new
        // step.
        Form.ltFuncList[1].clear();
        Form.ltFuncList[1].push_back(nullptr);
        Form.ltFuncList[1].push_back(std::make_unique<tStep>(Form.iChlNum, Form.iBrdNum));
        // Functions and steps are indexed from 1 here; slot 0 holds nothing.
        Form.iFuncCount = 1;
        Form.iCurrStep = 1;
    }
    tStep& Step() { return *Rig.Form->ltFuncList[1][1]; }
    std::vector<std::string> Row(const std::string& grid, size_t row) { return Rig.Screen[grid].Cells.at(row); }

    tRunRig Rig;
    TfrmTestRun& Form() { return *Rig.Form; }
};

/// The Debug views alone over a bare 16-channel station, with a current step the test makes.
struct tViewRig {
    // Views is built from St's step context, so St must be declared before Views, as it is.
    tViewRig() : St(61), Views(St.StepContext())
    {
        St.Screen.Add("pnlDebug", tElementKind::Panel);
        St.Screen.Add("pnlRstDebug", tElementKind::Panel);
        // BuildDebug runs only once both debug panels exist on the screen.
        Views.BuildDebug();
        // The same layout as tDiagRig: function 1 with a null step 0 and the test's step at 1.
        St.ltFuncList.resize(2);
        St.ltFuncList[1].push_back(nullptr);
        St.ltFuncList[1].push_back(std::make_unique<tStep>(St.iChlNum, St.iBrdNum));
        St.iFuncCount = 1;
        St.iCurrStep = 1;
    }
    tStep& Step() { return *St.ltFuncList[1][1]; }
    std::vector<std::string> Row(const std::string& grid, size_t row) { return St.Screen[grid].Cells.at(row); }

    tFakeStation St;
    tDebugViews Views;
};

uint16_t VoltWord(double volts)
{
    // Volts times 4096, truncated: 6.0 V gives 24576 and 5.7 V gives 23347.
    return static_cast<uint16_t>(volts * 4096.0);
}

/// Writes a controller image that reads about `ohms` on a K 2490 selection (pga 0): the
/// pull voltage is small for large values, so that the unknown's word stays in range.
void SetControllerOhms(tPE2014& c, double ohms)
{
    // Above 10 kohms the pull word drops to 41, so the unknown word, ohms × pull / 2490 rounded,
    // fits: 123456 ohms gives 2033, and 864 ohms with pull 4096 gives 1421.
    const uint16_t pull = ohms > 10000 ? 41 : 4096;
    const auto unk = static_cast<uint16_t>(ohms * pull / 2490.0 + 0.5);
    c.DataBytes[POWER_POS] = 0;
    // Both words are stored high byte first.
    c.DataBytes[UNKV_POS] = static_cast<uint8_t>(unk >> 8);
    c.DataBytes[UNKV_POS + 1] = static_cast<uint8_t>(unk & 0xFF);
    c.DataBytes[PULLV_POS] = static_cast<uint8_t>(pull >> 8);
    c.DataBytes[PULLV_POS + 1] = static_cast<uint8_t>(pull & 0xFF);
}

}  // namespace

// Precision counts significant digits and Digits the decimals shown in fixed form: 820.8 rounds to
// 821 and prints as 821.0. A rounded value with more integer digits than Precision turns into
// exponent form with Precision - 1 decimals, so 999.6 becomes 1000, which prints as 1.00E+03.
TEST(DiagnosticFormats, SignificantDigitsThenFixedDecimalsOrExponent)
{
    const struct {
        double Value;
        int Precision;
        int Digits;
        const char* Text;
    } cases[] = {
        {820.8, 3, 1, "821.0"},        {864, 3, 1, "864.0"},       {907.2, 3, 1, "907.0"},
        {250000, 3, 1, "2.50E+05"},    {999.6, 3, 1, "1.00E+03"},  {1.5, 3, 1, "1.5"},
        {6.0, 5, 2, "6.00"},           {11.234567, 5, 2, "11.23"}, {0, 5, 2, "0.00"},
        {99999.5, 5, 2, "1.0000E+05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSignificant(c.Value, c.Precision, c.Digits), c.Text) << c.Value;
}

// The passlock band is iRst ± iPer %: 864 ± 5 % runs from 820.8 to 907.2, shown as 821.0 and
// 907.0, and the CD column is half the width of the others.
TEST(ResistanceView, PasslockTargetsWithTheirBandAndCd)
{
    tDiagRig d;
    d.Step().iType = STEP_FOURWIRE_UNBIASED;
    d.Step().iRst = 864;
    d.Step().iPer = 5;
    d.Form().DebugViews.BuildResistDebug();
    EXPECT_EQ(d.Row("stgRstDebug", 0), (std::vector<std::string>{"Lower Limit", "Pass Val", "Upper Limit", "CD"}));
    EXPECT_EQ(d.Row("stgRstDebug", 1), (std::vector<std::string>{"821.0", "864.0", "907.0", "2"}));
    EXPECT_EQ(d.Rig.Screen["stgRstDebug"].ColWidths, (std::vector<int>{291, 291, 291, 145}));
    EXPECT_EQ(d.Rig.Screen["pnlRstType"].Caption, "PASSLOCK TEST");
}

// With iRst -2 the targets come from sCnd, one row each in written order after the header. 2200 ±
// 10 % gives 1980 to 2420, in exponent form since four digits exceed three significant, and the CD
// column shrinks to width 1 and stays blank.
TEST(ResistanceView, SirTargetsInTenthsAndListsAsWritten)
{
    tDiagRig d;
    d.Step().iType = STEP_FOURWIRE_TENTHS;
    d.Step().iRst = -2;
    d.Step().sCnd = "100,2200";
    d.Step().iPer = 10;
    d.Form().DebugViews.BuildResistDebug();
    ASSERT_EQ(d.Rig.Screen["stgRstDebug"].Cells.size(), 3u);
    EXPECT_EQ(d.Row("stgRstDebug", 0)[3], "");
    EXPECT_EQ(d.Row("stgRstDebug", 2), (std::vector<std::string>{"1.98E+03", "2.20E+03", "2.42E+03", ""}));
    EXPECT_EQ(d.Rig.Screen["stgRstDebug"].ColWidths, (std::vector<int>{339, 339, 339, 1}));
    EXPECT_EQ(d.Rig.Screen["pnlRstType"].Caption, "SIR TEST");
}

TEST(ResistanceView, ValueLineKiloOhmsCdAndTheMatchingRow)
{
    tDiagRig d;
    tStep& step = d.Step();
    step.iType = STEP_FOURWIRE_UNBIASED;
    step.iRst = -2;
    step.sCnd = "548,864";
    step.iPer = 5;
    d.Form().DebugViews.BuildResistDebug();
    auto& value = d.Rig.Screen["pnlRstValue"];
    auto& grid = d.Rig.Screen["stgRstDebug"];

    // 123456 ohms is shown in kilo-ohms as 123 and lies within 5 % of neither 548 nor 864, so row
    // 1 turns red.
    SetControllerOhms(*d.Form().PE2014, 123456);
    d.Form().DebugViews.ChangeResistDebug();
    EXPECT_EQ(value.Caption, "Measured Data : 123 Kohms");
    EXPECT_EQ(grid.RowColors.at(1), clRed) << "no target matches";

    // The words read back as 1421 × 2490 / 4096 ≈ 863.8 ohms, within 5 % of 864, so the second
    // target's row turns lime and the first's does not.
    SetControllerOhms(*d.Form().PE2014, 864);
    d.Form().DebugViews.ChangeResistDebug();
    EXPECT_EQ(value.Caption.substr(0, 20), "Measured Data : 863.") << value.Caption;
    EXPECT_EQ(value.Caption.substr(value.Caption.size() - 10), " ohms CD 2");
    EXPECT_EQ(grid.RowColors.at(2), clLime);
    EXPECT_NE(grid.RowColors.at(1), clLime);

    const std::string still = value.Caption;
    SetControllerOhms(*d.Form().PE2014, 870);  // moves less than iPer / 200 of the reading
    d.Form().DebugViews.ChangeResistDebug();
    EXPECT_EQ(value.Caption, still);
    // 900 ohms moves about 36 from the shown 863.8, beyond 2.5 % of the reading (about 21.6), so
    // the caption is rewritten; 870 moved only about 6.
    SetControllerOhms(*d.Form().PE2014, 900);
    d.Form().DebugViews.ChangeResistDebug();
    EXPECT_NE(value.Caption, still);
}

TEST(ChannelView, RowsLimitsColouredValuesAndTheBiasResistanceColumn)
{
    tViewRig d;
    tFakeStation& f = d.St;
    tStep& step = d.Step();
    f.ltChlinTree = std::string(16, '0');
    f.ltChlInTreeFailOn = std::string(16, '0');
    // Channels 2, 3, 5, 6 and 10 are in the tree and 4 only through the fail-on list, which gives
    // six rows after the header in channel order.
    for (int n : {2, 3, 5, 6, 10})
        f.ltChlinTree[static_cast<size_t>(n - 1)] = '1';
    f.ltChlInTreeFailOn[3] = '1';  // channel 4 through the fail-on list
    d.Views.ChangeDebug();
    auto& grid = d.St.Screen["stgDebug"];
    ASSERT_EQ(grid.Cells.size(), 7u);
    EXPECT_EQ(d.Row("stgDebug", 0)[3], "Circuit Description");
    EXPECT_EQ(d.Row("stgDebug", 3)[0], "4");
    EXPECT_EQ(d.Row("stgDebug", 6)[0], "10") << "board 2's channels below board 1's";

    tPE2013& b1 = *f.GetMem(1);
    // Limits are stored as words: 5.7 V and 6.3 V read back as 5.70 and 6.30 in columns 4 and 5 of
    // channel 2's row.
    b1.SetNewLimits(2, VoltWord(5.7), VoltWord(6.3));
    step.sOrig = "[2,3]";
    d.Views.DebugLimits(1);
    EXPECT_EQ(d.Row("stgDebug", 1)[4], "5.70");
    EXPECT_EQ(d.Row("stgDebug", 1)[5], "6.30");
    EXPECT_EQ(d.St.Screen["pnlOriginal"].Caption, "[2,3]");
    d.Views.ChangeDebug();
    EXPECT_EQ(d.Row("stgDebug", 1)[4], "5.70") << "rebuilt rows show the limits the boards hold";

    // Channel 2 a bias-number-1 channel at 6 V, 3 at full feed, 5 without current, 6 the feed.
    step.bSig = false;
    const struct {
        int Channel;
        uint8_t Bias;
        bool Feed;
        double Volts;
        uint8_t Flag;
        const char* Value;
        const char* Resist;
    } cases[] = {
        {2, N5, false, 6.0, 2, "Pass - 6.00", "2.50E+05"}, {3, N4, false, 11.97, 1, "Fail - 11.97", "0.0"},
        {5, N3, false, 0.2, 0, "Fail - 0.20", "----"},     {6, P2, true, 12.0, 2, "Pass - 12.00", "Feed"},
        {4, P3, false, 3.0, 2, "Pass - 3.00", "----"},
    };
    for (const auto& c : cases) {
        // Each case gives the step a bias entry at its channel's index and sets board 1's A/D word
        // and flag for that channel; flags 0 and 1 show as Fail, 2 as Pass.
        tBias& e = step.ltbiasList[static_cast<size_t>(c.Channel)].emplace();
        e.Channel = static_cast<uint8_t>(c.Channel);
        e.BiasNumber = c.Bias;
        e.bFeed = c.Feed;
        b1.SetADWord(static_cast<uint8_t>(c.Channel), VoltWord(c.Volts));
        b1.SetFlag(static_cast<uint8_t>(c.Channel), c.Flag);
    }
    // Only board 1 is read, and bSig false makes the caption name a bias check.
    d.Views.DebugValues(1);
    EXPECT_EQ(d.St.Screen["pnlDebugType"].Caption, "Currently Checking Bias Conditions");
    const auto& vals = d.St.Screen["stgVals"];
    for (const auto& c : cases) {
        // Rows follow channel order 2, 3, 4, 5, 6, so each case's channel maps to its row.
        const size_t row = c.Channel == 2 ? 1 : c.Channel == 3 ? 2 : c.Channel == 4 ? 3 : c.Channel == 5 ? 4 : 5;
        EXPECT_EQ(d.Row("stgVals", row)[0], c.Value) << c.Channel;
        EXPECT_EQ(vals.CellColors.at(row).at(0), c.Flag <= 1 ? clRed : clLime) << c.Channel;
        EXPECT_EQ(d.Row("stgRst", row)[0], c.Resist) << c.Channel;
    }
    EXPECT_EQ(d.Row("stgVals", 6)[0], "") << "board 2 was not read";

    // A signature step fills the column with "----" once, then leaves it.
    step.bSig = true;
    d.Views.DebugValues(1);
    EXPECT_EQ(d.St.Screen["pnlDebugType"].Caption, "Currently Checking Signature");
    EXPECT_EQ(d.Row("stgRst", 1)[0], "----");
    // A hand-set marker shows that the next signature pass does not rewrite the column.
    d.St.Screen["stgRst"].Cells[2][0] = "X";
    d.Views.DebugValues(1);
    EXPECT_EQ(d.Row("stgRst", 2)[0], "X");
}

TEST(ChannelView, AFunctionWithoutChannelsShowsHeadersOnly)
{
    tViewRig d;
    d.St.ltChlinTree = std::string(16, '0');
    d.St.ltChlInTreeFailOn = std::string(16, '0');
    // With no channel in either list, the three grids keep only their header rows.
    d.Views.ChangeDebug();
    EXPECT_EQ(d.St.Screen["stgDebug"].Cells.size(), 1u);
    EXPECT_EQ(d.St.Screen["stgVals"].Cells.size(), 1u);
    EXPECT_EQ(d.Row("stgVals", 0)[0], "A/D Val");
    EXPECT_EQ(d.Row("stgRst", 0)[0], "Resistance");
}
