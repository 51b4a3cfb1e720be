// std::sort and std::partial_sort as GNU's C++ library does them, step for
// step: an introsort (median-of-three partitions down to 16 elements, then
// insertion) and a heap selection. Neither is stable, so where elements
// compare equal the order they end in depends on how they were sorted; the
// maker's mapping keeps what sorts first, and so the native tool and the web
// page (built on another C++ library) make the same program only if both sort
// alike. Both sort with these.
#pragma once

#include <cstddef>
#include <utility>

namespace maker::sorting {

namespace detail {

template <typename T, typename Less>
void linearInsert(T* last, Less less) {
    T value = std::move(*last);
    for (T* next = last - 1; less(value, *next); --next) {
        *last = std::move(*next);
        last = next;
    }
    *last = std::move(value);
}

template <typename T, typename Less>
void insertionSort(T* first, T* last, Less less) {
    if (first == last) return;
    for (T* i = first + 1; i != last; ++i) {
        if (less(*i, *first)) {
            T value = std::move(*i);
            for (T* to = i; to != first; --to) *to = std::move(*(to - 1));
            *first = std::move(value);
        } else {
            linearInsert(i, less);
        }
    }
}

template <typename T, typename Less>
void moveMedianToFirst(T* result, T* a, T* b, T* c, Less less) {
    using std::swap;
    if (less(*a, *b)) {
        if (less(*b, *c))
            swap(*result, *b);
        else if (less(*a, *c))
            swap(*result, *c);
        else
            swap(*result, *a);
    } else if (less(*a, *c)) {
        swap(*result, *a);
    } else if (less(*b, *c)) {
        swap(*result, *c);
    } else {
        swap(*result, *b);
    }
}

template <typename T, typename Less>
T* partition(T* first, T* last, T* pivot, Less less) {
    using std::swap;
    for (;;) {
        while (less(*first, *pivot)) ++first;
        --last;
        while (less(*pivot, *last)) --last;
        if (!(first < last)) return first;
        swap(*first, *last);
        ++first;
    }
}

template <typename T, typename Less>
void pushHeap(T* first, ptrdiff_t hole, ptrdiff_t top, T value, Less less) {
    for (ptrdiff_t parent = (hole - 1) / 2; hole > top && less(first[parent], value); parent = (hole - 1) / 2) {
        first[hole] = std::move(first[parent]);
        hole = parent;
    }
    first[hole] = std::move(value);
}

template <typename T, typename Less>
void adjustHeap(T* first, ptrdiff_t hole, ptrdiff_t length, T value, Less less) {
    const ptrdiff_t top = hole;
    ptrdiff_t child = hole;
    while (child < (length - 1) / 2) {
        child = 2 * (child + 1);
        if (less(first[child], first[child - 1])) --child;
        first[hole] = std::move(first[child]);
        hole = child;
    }
    if ((length & 1) == 0 && child == (length - 2) / 2) {
        child = 2 * (child + 1);
        first[hole] = std::move(first[child - 1]);
        hole = child - 1;
    }
    pushHeap(first, hole, top, std::move(value), less);
}

template <typename T, typename Less>
void popHeap(T* first, T* last, T* result, Less less) {
    T value = std::move(*result);
    *result = std::move(*first);
    adjustHeap(first, 0, last - first, std::move(value), less);
}

template <typename T, typename Less>
void introsortLoop(T* first, T* last, int depth, Less less);

}   // namespace detail

// As std::partial_sort(first, middle, last, less).
template <typename T, typename Less>
void partialSort(T* first, T* middle, T* last, Less less) {
    const ptrdiff_t length = middle - first;
    if (length >= 2)
        for (ptrdiff_t parent = (length - 2) / 2;; --parent) {
            detail::adjustHeap(first, parent, length, std::move(first[parent]), less);
            if (parent == 0) break;
        }
    for (T* i = middle; i < last; ++i)
        if (less(*i, *first)) detail::popHeap(first, middle, i, less);
    for (T* end = middle; end - first > 1;) {
        --end;
        detail::popHeap(first, end, end, less);
    }
}

// As std::sort(first, last, less).
template <typename T, typename Less>
void sort(T* first, T* last, Less less) {
    constexpr ptrdiff_t threshold = 16;
    if (first == last) return;
    int log = 0;
    for (ptrdiff_t n = last - first; n > 1; n >>= 1) ++log;
    detail::introsortLoop(first, last, 2 * log, less);
    if (last - first > threshold) {
        detail::insertionSort(first, first + threshold, less);
        for (T* i = first + threshold; i != last; ++i) detail::linearInsert(i, less);
    } else {
        detail::insertionSort(first, last, less);
    }
}

template <typename T, typename Less>
void detail::introsortLoop(T* first, T* last, int depth, Less less) {
    constexpr ptrdiff_t threshold = 16;
    while (last - first > threshold) {
        if (depth == 0) {
            partialSort(first, last, last, less);
            return;
        }
        --depth;
        moveMedianToFirst(first, first + 1, first + (last - first) / 2, last - 1, less);
        T* cut = partition(first + 1, last, first, less);
        introsortLoop(cut, last, depth, less);
        last = cut;
    }
}

}   // namespace maker::sorting
