#pragma once

// An associative container kept as one vector of (key, value) pairs in ascending
// key order: lookups are binary searches, iteration runs in key order, and
// inserting or erasing moves the pairs behind the position. Suited to small maps
// that are read far more often than they change.
//
// Thread: none of its own; one thread at a time, as with the standard containers.
// Iterators are invalidated by every insertion and erasure.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

template <typename Key, typename Value, typename Compare = std::less<Key>>
class sorted_vector_map {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using container_type = std::vector<value_type>;
    using iterator = typename container_type::iterator;
    using const_iterator = typename container_type::const_iterator;
    using size_type = typename container_type::size_type;

    sorted_vector_map() = default;

    iterator begin() { return fPairs.begin(); }
    iterator end() { return fPairs.end(); }
    const_iterator begin() const { return fPairs.begin(); }
    const_iterator end() const { return fPairs.end(); }

    bool empty() const { return fPairs.empty(); }
    size_type size() const { return fPairs.size(); }
    void clear() { fPairs.clear(); }
    void reserve(size_type n) { fPairs.reserve(n); }

    // The first pair whose key is not less than key.
    iterator lower_bound(const Key& key)
    {
        return std::lower_bound(fPairs.begin(), fPairs.end(), key, KeyLess{fCompare});
    }
    const_iterator lower_bound(const Key& key) const
    {
        return std::lower_bound(fPairs.begin(), fPairs.end(), key, KeyLess{fCompare});
    }

    // The pair of key, or end() when the key is absent.
    iterator find(const Key& key)
    {
        const iterator position = lower_bound(key);
        return isAt(position, key) ? position : fPairs.end();
    }
    const_iterator find(const Key& key) const
    {
        const const_iterator position = lower_bound(key);
        return isAt(position, key) ? position : fPairs.end();
    }

    size_type count(const Key& key) const { return find(key) == end() ? 0 : 1; }

    // Puts the pair in its place when its key is absent and answers (position, true);
    // when the key is present nothing changes and the answer is (that pair, false).
    std::pair<iterator, bool> insert(const value_type& pair)
    {
        const iterator position = lower_bound(pair.first);
        if (isAt(position, pair.first))
            return {position, false};
        return {fPairs.insert(position, pair), true};
    }
    std::pair<iterator, bool> insert(value_type&& pair)
    {
        const iterator position = lower_bound(pair.first);
        if (isAt(position, pair.first))
            return {position, false};
        return {fPairs.insert(position, std::move(pair)), true};
    }

    // The value of key, inserted value-initialised when absent.
    Value& operator[](const Key& key) { return insert(value_type(key, Value())).first->second; }

    iterator erase(const_iterator position) { return fPairs.erase(position); }
    size_type erase(const Key& key)
    {
        const iterator position = find(key);
        if (position == fPairs.end())
            return 0;
        fPairs.erase(position);
        return 1;
    }

private:
    struct KeyLess {
        const Compare& compare;
        bool operator()(const value_type& pair, const Key& key) const { return compare(pair.first, key); }
    };

    bool isAt(const_iterator position, const Key& key) const
    {
        return position != fPairs.end() && !fCompare(key, position->first);
    }

    container_type fPairs;
    Compare fCompare;
};
