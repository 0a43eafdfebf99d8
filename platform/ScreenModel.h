#pragma once
// The window as plain data: elements carry the window's own names (pnlTitle, lblPrompt,
// btnRun, the channel lamps ...). The shell writes it, the Qt window draws it, tests read it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Window-system colour values, red in the lowest byte.
constexpr uint32_t clRed = 0x0000FF;
constexpr uint32_t clYellow = 0x00FFFF;
constexpr uint32_t clLime = 0x00FF00;
constexpr uint32_t clGreen = 0x008000;
constexpr uint32_t clBlue = 0xFF0000;
constexpr uint32_t clAqua = 0xFFFF00;
constexpr uint32_t clSilver = 0xC0C0C0;
constexpr uint32_t clGray = 0x808080;
constexpr uint32_t clBlack = 0x000000;
constexpr uint32_t clWhite = 0xFFFFFF;

enum class tElementKind { Panel, Label, Button, Lamp, Grid };

struct tScreenElement {
    std::string Name;
    std::string Parent;  ///< name of the enclosing panel, empty for the window itself
    tElementKind Kind = tElementKind::Panel;
    std::string Caption;
    uint32_t Color = clSilver;  ///< background or fill
    uint32_t FontColor = clBlack;
    bool Visible = true;
    int Left = 0, Top = 0, Width = 0, Height = 0;  ///< relative to the parent
    int FontSize = 12;                             ///< points; labels of the prompt area use large sizes
    bool WordWrap = false;
    std::vector<std::vector<std::string>> Cells;    ///< grid rows of cells, row 0 the headers
    std::vector<int> ColWidths;                     ///< grid column widths, pixels
    std::vector<std::vector<uint32_t>> CellColors;  ///< grid text colour per cell; black where missing
    std::vector<uint32_t> RowColors;                ///< grid background per row; Color where missing
    int RowHeight = 24;                             ///< grid row height, pixels
    int Tag = 0;                                    ///< the window's own mark, as the shell uses it

    bool operator==(const tScreenElement&) const = default;
};

/// A rectangle of the window, in window coordinates.
struct tScreenArea {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const tScreenArea&) const = default;
};

class tScreenModel {
public:
    tScreenModel(int screenWidth = 1024, int screenHeight = 768) : ScreenWidth(screenWidth), ScreenHeight(screenHeight)
    {}

    tScreenElement& Add(const std::string& name, tElementKind kind, const std::string& parent = "");
    void Remove(const std::string& name);
    bool Has(const std::string& name) const { return FElements.count(name) != 0; }
    /// The element of that name; a name that was never added is a programming error (throws).
    tScreenElement& operator[](const std::string& name);
    const tScreenElement& operator[](const std::string& name) const;
    /// Elements in the order they were added (parents before children).
    const std::vector<std::string>& Order() const { return FOrder; }
    /// True when the element and every panel around it are visible.
    bool Shown(const std::string& name) const;

    /// Where the element lies in the window: its place plus those of the panels around it.
    tScreenArea AreaOf(const std::string& name) const;
    /// The areas to draw again since the last call: for every element that changed, or came or
    /// went into view, where it was and where it is. The first call, and any call after an
    /// element was added or removed, gives the whole window. Only the elements handed out for
    /// change since the last call (the non-const operator[]), and those inside them, are
    /// looked at, so a pass where nothing was touched costs nothing.
    std::vector<tScreenArea> TakeChangedAreas();

    int ScreenWidth;
    int ScreenHeight;
    std::string WindowCaption;

private:
    /// An element as it was last drawn.
    struct tDrawn {
        tScreenElement Element;
        bool Shown = false;
        tScreenArea Area;
    };
    struct tSlot {
        tScreenElement Element;
        bool Dirty = true;  ///< handed out for change since the last TakeChangedAreas
        bool HasDrawn = false;
        tDrawn Drawn;             ///< as of the last TakeChangedAreas
        tSlot* Parent = nullptr;  ///< the enclosing panel's slot, as of the last TakeChangedAreas
    };
    /// True when the slot or a panel around it was handed out for change.
    static bool Touched(const tSlot& slot);

    std::map<std::string, tSlot> FElements;
    std::vector<std::string> FOrder;
    std::vector<tSlot*> FOrderSlots;  ///< FOrder's slots, as of the last TakeChangedAreas
    bool FLayoutChanged = true;       ///< an element was added or removed since
    bool FAnyDirty = true;            ///< some element was handed out for change since
};
