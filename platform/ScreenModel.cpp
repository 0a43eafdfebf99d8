#include "platform/ScreenModel.h"

#include <algorithm>
#include <stdexcept>

tScreenElement& tScreenModel::Add(const std::string& name, tElementKind kind, const std::string& parent)
{
    auto [it, fresh] = FElements.try_emplace(name);
    if (fresh)
        FOrder.push_back(name);
    FLayoutChanged = true;
    it->second = tScreenElement{};
    it->second.Name = name;
    it->second.Kind = kind;
    it->second.Parent = parent;
    return it->second;
}

void tScreenModel::Remove(const std::string& name)
{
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
    return it->second;
}

const tScreenElement& tScreenModel::operator[](const std::string& name) const
{
    auto it = FElements.find(name);
    if (it == FElements.end())
        throw std::out_of_range("no screen element " + name);
    return it->second;
}

bool tScreenModel::Shown(const std::string& name) const
{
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
    for (std::string n = e.Parent; !n.empty();) {
        const tScreenElement& parent = (*this)[n];
        a.Left += parent.Left;
        a.Top += parent.Top;
        n = parent.Parent;
    }
    return a;
}

std::vector<tScreenArea> tScreenModel::TakeChangedAreas()
{
    std::vector<tScreenArea> areas;
    const bool whole = FLayoutChanged;
    if (whole)
        FDrawn.clear();
    for (const std::string& name : FOrder) {
        tDrawn now{(*this)[name], Shown(name), AreaOf(name)};
        auto [it, fresh] = FDrawn.try_emplace(name, now);
        if (fresh)
            continue;
        tDrawn& before = it->second;
        const bool seen = before.Shown || now.Shown;
        if (seen && (before.Shown != now.Shown || !(before.Element == now.Element) || !(before.Area == now.Area))) {
            areas.push_back(before.Area);
            if (!(now.Area == before.Area))
                areas.push_back(now.Area);
        }
        before = std::move(now);
    }
    FLayoutChanged = false;
    return whole ? std::vector<tScreenArea>{{0, 0, ScreenWidth, ScreenHeight}} : areas;
}
