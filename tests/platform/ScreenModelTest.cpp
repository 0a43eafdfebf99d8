// The screen model's change tracking: the window draws again only where something changed.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/ScreenModel.h"

TEST(ScreenModel, ChangedAreasNameOnlyWhatChangedWhereItWasAndIs)
{
    // The screen is 800 by 600, and that is the area reported when the whole screen changes.
    tScreenModel m(800, 600);
    auto& panel = m.Add("pnlA", tElementKind::Panel);
    panel.Left = 100;
    panel.Top = 50;
    panel.Width = 300;
    panel.Height = 200;
    // The label is placed inside the panel, so on screen it sits at (100+10, 50+20) = (110, 70).
    auto& label = m.Add("lblA", tElementKind::Label, "pnlA");
    label.Left = 10;
    label.Top = 20;
    label.Width = 50;
    label.Height = 30;
    m.Add("lblHidden", tElementKind::Label).Visible = false;

    const tScreenArea whole{0, 0, 800, 600};
    // The first take after building reports the whole screen once; the next take has nothing new
    // to report.
    EXPECT_EQ(m.TakeChangedAreas(), std::vector<tScreenArea>{whole});
    EXPECT_TRUE(m.TakeChangedAreas().empty()) << "nothing changed";

    m["lblA"].Caption = "PART CONNECTED";
    // A change to an element that is not shown adds no area.
    m["lblHidden"].Caption = "not on screen";
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{110, 70, 50, 30}}));

    m["lblA"].Left = 20;  // moved: where it was and where it is
    // A move 10 to the right reports both the old area at x 110 and the new one at x 120.
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{110, 70, 50, 30}, {120, 70, 50, 30}}));

    m["pnlA"].Visible = false;  // the panel and what it holds
    // Hiding a panel reports its own area and the areas of the elements it holds.
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{100, 50, 300, 200}, {120, 70, 50, 30}}));

    m.Add("lblNew", tElementKind::Label);
    // Adding an element reports the whole screen again.
    EXPECT_EQ(m.TakeChangedAreas(), std::vector<tScreenArea>{whole});
}

namespace {

/// The areas a whole comparison of the model against its last drawn state gives: what the
/// marks set on change must agree with.
class tComparingOracle {
public:
    // The snapshot taken at construction is the drawn state that the first Take compares against.
    explicit tComparingOracle(const tScreenModel& m) { Snapshot(m); }

    std::vector<tScreenArea> Take(const tScreenModel& m)
    {
        std::vector<tScreenArea> areas;
        for (const std::string& name : m.Order()) {
            // at() requires every current name to be in the last snapshot, so this oracle suits
            // only tests that add no elements between takes.
            const tState& before = FDrawn.at(name);
            const tState now{m[name], m.Shown(name), m.AreaOf(name)};
            // Only elements shown before or now count, so a change made while hidden both times
            // gives no area; the old area comes first, and the new one is added only when it
            // differs.
            if ((before.Shown || now.Shown) &&
                (before.Shown != now.Shown || !(before.Element == now.Element) || !(before.Area == now.Area))) {
                areas.push_back(before.Area);
                if (!(now.Area == before.Area))
                    areas.push_back(now.Area);
            }
        }
        // Taking a new snapshot makes the next Take compare against what was just reported as
        // drawn.
        Snapshot(m);
        return areas;
    }

private:
    struct tState {
        tScreenElement Element;
        bool Shown;
        tScreenArea Area;
    };
    void Snapshot(const tScreenModel& m)
    {
        FDrawn.clear();
        for (const std::string& name : m.Order())
            FDrawn.insert_or_assign(name, tState{m[name], m.Shown(name), m.AreaOf(name)});
    }
    std::map<std::string, tState> FDrawn;
};

}  // namespace

TEST(ScreenModel, MarksSetOnChangeGiveTheAreasAWholeComparisonGives)
{
    tScreenModel m(800, 600);
    // Positions are relative to the parent, and an empty parent places the element on the screen
    // itself.
    auto place = [&m](const char* name, tElementKind kind, const char* parent, int left, int top, int w, int h) {
        auto& e = m.Add(name, kind, parent);
        e.Left = left, e.Top = top, e.Width = w, e.Height = h;
    };
    place("pnlOuter", tElementKind::Panel, "", 10, 10, 500, 400);
    place("pnlInner", tElementKind::Panel, "pnlOuter", 20, 30, 200, 100);
    place("lblDeep", tElementKind::Label, "pnlInner", 5, 5, 50, 20);
    place("shpLamp", tElementKind::Lamp, "pnlOuter", 300, 30, 40, 40);
    place("stgGrid", tElementKind::Grid, "", 520, 10, 200, 300);
    m["stgGrid"].Cells = {{"Ch", "V"}, {"1", ""}};
    place("lblHidden", tElementKind::Label, "", 0, 500, 100, 20);
    m["lblHidden"].Visible = false;
    // The first whole-screen report is discarded so that the model and the oracle start from the
    // same drawn state.
    m.TakeChangedAreas();
    tComparingOracle oracle(m);

    // The cases run one after another on the same model, so each starts from the state the
    // previous one left: the inner panel is hidden, then its label changes, then it is shown
    // again.
    const struct {
        const char* What;
        std::function<void(tScreenModel&)> Change;
    } CHANGES[] = {
        {"nothing", [](tScreenModel&) {}},
        {"a read through the changing access only", [](tScreenModel& s) { (void)s["shpLamp"].Color; }},
        {"a lamp's colour", [](tScreenModel& s) { s["shpLamp"].Color = clLime; }},
        {"changed and changed back", [](tScreenModel& s) { s["shpLamp"].Color = clRed, s["shpLamp"].Color = clLime; }},
        {"a grid cell", [](tScreenModel& s) { s["stgGrid"].Cells[1][1] = "4.98"; }},
        {"an outer panel moved: all inside move",
         [](tScreenModel& s) { s["pnlOuter"].Left = 40, s["pnlOuter"].Top = 0; }},
        {"an inner panel hidden: its label goes", [](tScreenModel& s) { s["pnlInner"].Visible = false; }},
        {"a label inside a hidden panel", [](tScreenModel& s) { s["lblDeep"].Caption = "unseen"; }},
        {"the inner panel shown again", [](tScreenModel& s) { s["pnlInner"].Visible = true; }},
        {"a hidden label changed", [](tScreenModel& s) { s["lblHidden"].Caption = "still hidden"; }},
        {"a hidden label shown", [](tScreenModel& s) { s["lblHidden"].Visible = true; }},
        {"a label given another panel", [](tScreenModel& s) { s["lblDeep"].Parent = "pnlOuter"; }},
        {"the old panel moved after", [](tScreenModel& s) { s["pnlInner"].Left = 0; }},
        {"several at once",
         [](tScreenModel& s) {
             // Three elements change in one case, so their areas must come out in the model's
             // element order.
             s["shpLamp"].Caption = "3", s["stgGrid"].RowColors = {clGray, clRed}, s["pnlOuter"].Width = 480;
         }},
    };
    for (const auto& c : CHANGES) {
        c.Change(m);
        // Vector equality requires the model to give the same areas, in the same order and with no
        // duplicates, as the whole comparison.
        EXPECT_EQ(m.TakeChangedAreas(), oracle.Take(m)) << c.What;
    }
}
