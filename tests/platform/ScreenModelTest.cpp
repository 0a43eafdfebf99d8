// The screen model's change tracking: the window draws again only where something changed.
#include <gtest/gtest.h>

#include "platform/ScreenModel.h"

TEST(ScreenModel, ChangedAreasNameOnlyWhatChangedWhereItWasAndIs)
{
    tScreenModel m(800, 600);
    auto& panel = m.Add("pnlA", tElementKind::Panel);
    panel.Left = 100;
    panel.Top = 50;
    panel.Width = 300;
    panel.Height = 200;
    auto& label = m.Add("lblA", tElementKind::Label, "pnlA");
    label.Left = 10;
    label.Top = 20;
    label.Width = 50;
    label.Height = 30;
    m.Add("lblHidden", tElementKind::Label).Visible = false;

    const tScreenArea whole{0, 0, 800, 600};
    EXPECT_EQ(m.TakeChangedAreas(), std::vector<tScreenArea>{whole});
    EXPECT_TRUE(m.TakeChangedAreas().empty()) << "nothing changed";

    m["lblA"].Caption = "PART CONNECTED";
    m["lblHidden"].Caption = "not on screen";
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{110, 70, 50, 30}}));

    m["lblA"].Left = 20;  // moved: where it was and where it is
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{110, 70, 50, 30}, {120, 70, 50, 30}}));

    m["pnlA"].Visible = false;  // the panel and what it holds
    EXPECT_EQ(m.TakeChangedAreas(), (std::vector<tScreenArea>{{100, 50, 300, 200}, {120, 70, 50, 30}}));

    m.Add("lblNew", tElementKind::Label);
    EXPECT_EQ(m.TakeChangedAreas(), std::vector<tScreenArea>{whole});
}
