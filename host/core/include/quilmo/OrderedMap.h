#pragma once
// Insertion-ordered map. Order matters throughout the tool (boundary keys in
// display order, workspace variables as the host lists them), so a sorted or
// hashed container must never stand in for it.

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quilmo/Errors.h"

namespace quilmo {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using container = std::vector<value_type>;
    using iterator = typename container::iterator;
    using const_iterator = typename container::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& kv : init) insert_or_assign(kv.first, kv.second);
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    iterator find(const K& key) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) return it;
        return items_.end();
    }
    const_iterator find(const K& key) const {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) return it;
        return items_.end();
    }
    bool contains(const K& key) const { return find(key) != items_.end(); }

    // Throws KeyError for a missing key; never inserts.
    V& at(const K& key) {
        auto it = find(key);
        if (it == items_.end()) throw KeyError(keyText(key));
        return it->second;
    }
    const V& at(const K& key) const {
        auto it = find(key);
        if (it == items_.end()) throw KeyError(keyText(key));
        return it->second;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key) {
        auto it = find(key);
        if (it != items_.end()) return it->second;
        items_.emplace_back(key, V{});
        return items_.back().second;
    }

    // Replaces the value in place (keeping the key's position) or appends.
    void insert_or_assign(const K& key, V value) {
        auto it = find(key);
        if (it != items_.end()) it->second = std::move(value);
        else items_.emplace_back(key, std::move(value));
    }

    bool erase(const K& key) {
        auto it = find(key);
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }

    // Position access in insertion order.
    value_type& item(std::size_t index) { return items_.at(index); }
    const value_type& item(std::size_t index) const { return items_.at(index); }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& kv : items_) out.push_back(kv.first);
        return out;
    }

    bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

private:
    static std::string keyText(const K& key) {
        if constexpr (std::is_convertible_v<K, std::string>) return std::string(key);
        else return std::string("<key>");
    }
    container items_;
};

}  // namespace quilmo
