/*
 * Keeps the window's elements by name together with the order they were added, and works out what
 * must be drawn again. The non-const operator[] marks a slot dirty. TakeChangedAreas walks the
 * slots in add order and compares each touched slot with its last drawn copy. It returns the
 * slot's old and new areas. Add and Remove set the layout flag, so the next take rebuilds the
 * parent links and the order cache and reports the whole window.
 */
#include "platform/ScreenModel.h"

#include <algorithm>
#include <stdexcept>

tScreenElement& tScreenModel::Add(const std::string& name, tElementKind kind, const std::string& parent)
{
    // try_emplace keeps an existing slot, so adding a name again resets that element in place. It
    // keeps its first place in FOrder and gets no second entry.
    auto [it, fresh] = FElements.try_emplace(name);
    if (fresh)
        FOrder.push_back(name);
    FLayoutChanged = true;
    tScreenElement& e = it->second.Element;
    // The element is reset to its defaults, so a re-add does not keep the old caption, colours or
    // cells.
    e = tScreenElement{};
    e.Name = name;
    e.Kind = kind;
    e.Parent = parent;
    return e;
}

void tScreenModel::Remove(const std::string& name)
{
    // Removing a name that is not there changes nothing and leaves the layout flag alone.
    if (FElements.erase(name)) {
        FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), name), FOrder.end());
        FLayoutChanged = true;
    }
}

tScreenElement& tScreenModel::operator[](const std::string& name)
{
    auto it = FElements.find(name);
    if (it == FElements.end())
        throw std::out_of_range("no screen element " + name);
    // Whoever takes an element to change marks it for the next TakeChangedAreas.
    it->second.Dirty = true;
    FAnyDirty = true;
    return it->second.Element;
}

const tScreenElement& tScreenModel::operator[](const std::string& name) const
{
    auto it = FElements.find(name);
    if (it == FElements.end())
        throw std::out_of_range("no screen element " + name);
    return it->second.Element;
}

bool tScreenModel::Shown(const std::string& name) const
{
    // Walks up the Parent names until it reaches the empty one; a parent name that was never added
    // throws out_of_range from the const operator[].
    for (std::string n = name; !n.empty();) {
        const tScreenElement& e = (*this)[n];
        if (!e.Visible)
            return false;
        n = e.Parent;
    }
    return true;
}

tScreenArea tScreenModel::AreaOf(const std::string& name) const
{
    const tScreenElement& e = (*this)[name];
    tScreenArea a{e.Left, e.Top, e.Width, e.Height};
    // Only Left and Top add up, and the size stays the element's own. For example, a label at 10,5
    // inside a panel at 100,200 lies at 110,205.
    for (std::string n = e.Parent; !n.empty();) {
        const tScreenElement& parent = (*this)[n];
        a.Left += parent.Left;
        a.Top += parent.Top;
        n = parent.Parent;
    }
    return a;
}

bool tScreenModel::Touched(const tSlot& slot)
{
    // Follows the Parent links set during the last TakeChangedAreas, so a change to a panel counts
    // for every element inside it.
    for (const tSlot* s = &slot; s != nullptr; s = s->Parent)
        if (s->Dirty)
            return true;
    return false;
}

std::vector<tScreenArea> tScreenModel::TakeChangedAreas()
{
    const bool whole = FLayoutChanged;
    // When nothing was added, removed or handed out, it returns at once without visiting any slot.
    if (!whole && !FAnyDirty)
        return {};
    // The const reference reaches the const Shown and AreaOf, which read elements without marking
    // them dirty again.
    const tScreenModel& self = *this;
    // A touched element may have been given another panel; after an add or remove every link
    // is made afresh (the old panel may be gone).
    for (auto& [name, slot] : FElements) {
        if (whole) {
            slot.Dirty = true;
            slot.HasDrawn = false;
        }
        if (slot.Dirty) {
            const auto parent = FElements.find(slot.Element.Parent);
            slot.Parent = parent != FElements.end() ? &parent->second : nullptr;
        }
    }
    // FOrderSlots holds pointers into the map, so it is rebuilt after every add or remove. This
    // keeps index k pairing FOrder[k] with its live slot.
    if (whole) {
        FOrderSlots.clear();
        for (const std::string& name : FOrder)
            FOrderSlots.push_back(&FElements.find(name)->second);
    }
    std::vector<tScreenArea> areas;
    for (size_t k = 0; k < FOrderSlots.size(); ++k) {
        tSlot& slot = *FOrderSlots[k];
        if (!Touched(slot))
            continue;  // neither it nor a panel around it changed since it was last drawn
        const std::string& name = FOrder[k];
        const bool shown = self.Shown(name);
        const tScreenArea area = self.AreaOf(name);
        // An element with no drawn copy, either new or after a layout change, only records its
        // state; the whole-window area already covers it.
        if (!slot.HasDrawn) {
            slot.Drawn = {slot.Element, shown, area};
            slot.HasDrawn = true;
            continue;
        }
        tDrawn& before = slot.Drawn;
        const bool changed = !(before.Element == slot.Element);
        // Nothing is reported for an element that was hidden before and is hidden now. Otherwise a
        // change in visibility, content or place reports the old area, plus the new one when it
        // moved or resized.
        if ((before.Shown || shown) && (before.Shown != shown || changed || !(before.Area == area))) {
            areas.push_back(before.Area);
            if (!(area == before.Area))
                areas.push_back(area);
        }
        if (changed)
            before.Element = slot.Element;  // copied only when it differs
        before.Shown = shown;
        before.Area = area;
    }
    // Dirty flags are cleared only after the loop, because Touched reads the flags of the panels
    // around later slots.
    for (auto& [name, slot] : FElements)
        slot.Dirty = false;
    FAnyDirty = false;
    FLayoutChanged = false;
    // After a layout change the separate areas give way to one area covering the whole window; the
    // drawn copies were still brought up to date above.
    return whole ? std::vector<tScreenArea>{{0, 0, ScreenWidth, ScreenHeight}} : areas;
}
