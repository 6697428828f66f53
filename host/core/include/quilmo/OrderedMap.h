#pragma once
// Insertion-ordered map. Order matters throughout the tool (boundary keys in
// display order, workspace variables as the host lists them), so a sorted or
// hashed container must never stand in for it. A map of many keys (a file may
// hold hundreds of thousands) keeps a key index beside its ordered items, so
// that look-ups and inserts stay fast; keys must therefore never be changed
// through an iterator or item().

#include <cstddef>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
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
    void clear() {
        items_.clear();
        index_.clear();
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    iterator find(const K& key) { return items_.begin() + position(key); }
    const_iterator find(const K& key) const { return items_.begin() + position(key); }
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
        append(key, V{});
        return items_.back().second;
    }

    // Replaces the value in place (keeping the key's position) or appends.
    void insert_or_assign(const K& key, V value) {
        auto it = find(key);
        if (it != items_.end()) it->second = std::move(value);
        else append(key, std::move(value));
    }

    bool erase(const K& key) {
        auto it = find(key);
        if (it == items_.end()) return false;
        items_.erase(it);
        rebuild_index();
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
    // Small maps are scanned: faster than an index and without its memory.
    static constexpr std::size_t kIndexFrom = 32;
    using Index = std::conditional_t<std::is_same_v<K, std::string>, std::unordered_map<K, std::size_t>,
                                     std::map<K, std::size_t>>;

    bool indexed() const { return items_.size() >= kIndexFrom; }

    // Position of `key` in items_, or items_.size() when absent.
    std::size_t position(const K& key) const {
        if (indexed()) {
            auto it = index_.find(key);
            return it == index_.end() ? items_.size() : it->second;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first == key) return i;
        return items_.size();
    }

    void append(const K& key, V value) {
        items_.emplace_back(key, std::move(value));
        if (items_.size() == kIndexFrom) rebuild_index();
        else if (indexed()) index_.emplace(key, items_.size() - 1);
    }

    void rebuild_index() {
        index_.clear();
        if (!indexed()) return;
        for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
    }

    static std::string keyText(const K& key) {
        if constexpr (std::is_convertible_v<K, std::string>) return std::string(key);
        else return std::string("<key>");
    }
    container items_;
    Index index_;
};

}  // namespace quilmo
