// Sorting of lists that are mostly in order already, with std::sort's result.
//
// The layout passes sort a domain's runs and children again after every change, and the
// lists come in a few ascending stretches: the runs of two regions just merged, each in its
// drawing order, or a column with a few runs drawn late. Merging the stretches costs one
// pass per doubling of their length instead of a full sort.
//
// std::sort leaves equal elements in an order of its own, which the passes' output depends
// on. So the merge is kept only where the result has no two equal elements (then every sort
// gives the same order); where it has, the list is put back and given to std::sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvel::model {

// How many ascending stretches a list may come in and still be merged: past one stretch in
// eight elements, std::sort is as quick.
constexpr std::size_t kElementsPerMergedStretch = 8;

// Sorts `v` by `less` (a strict weak order) into the order std::sort(v.begin(), v.end(),
// less) gives it.
template <class T, class Less>
void SortMostlyOrdered(std::vector<T>& v, Less less) {
    const std::size_t n = v.size();
    if (n < 2) {
        return;
    }
    // Where each strictly ascending stretch begins; an equal pair also starts a new one.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < n; ++i) {
        if (!less(v[i - 1], v[i])) {
            starts.push_back(i);
            if (starts.size() > n / kElementsPerMergedStretch) {
                std::sort(v.begin(), v.end(), less);
                return;
            }
        }
    }
    if (starts.size() == 1) {
        return;  // in order, with no two equal
    }
    const std::vector<T> original = v;
    std::vector<T> other(n);
    // Neighbouring stretches merged pairwise until one is left.
    while (starts.size() > 1) {
        std::vector<std::size_t> next;
        next.reserve(starts.size() / 2 + 1);
        for (std::size_t k = 0; k < starts.size(); k += 2) {
            const std::size_t begin = starts[k];
            const std::size_t middle = k + 1 < starts.size() ? starts[k + 1] : n;
            const std::size_t end = k + 2 < starts.size() ? starts[k + 2] : n;
            std::merge(v.begin() + static_cast<std::ptrdiff_t>(begin),
                       v.begin() + static_cast<std::ptrdiff_t>(middle),
                       v.begin() + static_cast<std::ptrdiff_t>(middle),
                       v.begin() + static_cast<std::ptrdiff_t>(end),
                       other.begin() + static_cast<std::ptrdiff_t>(begin), less);
            next.push_back(begin);
        }
        v.swap(other);
        starts = std::move(next);
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (!less(v[i - 1], v[i])) {
            v = original;
            std::sort(v.begin(), v.end(), less);
            return;
        }
    }
}

}  // namespace orvel::model
