#include "platform/ScreenModel.h"

#include <algorithm>
#include <stdexcept>

tScreenElement& tScreenModel::Add(const std::string& name, tElementKind kind, const std::string& parent)
{
    auto [it, fresh] = FElements.try_emplace(name);
    if (fresh)
        FOrder.push_back(name);
    it->second = tScreenElement{};
    it->second.Name = name;
    it->second.Kind = kind;
    it->second.Parent = parent;
    return it->second;
}

void tScreenModel::Remove(const std::string& name)
{
    if (FElements.erase(name))
        FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), name), FOrder.end());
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
