#pragma once

#include <cstdint>

// The number of elements a keyboard or feedback monitor page shows: the suite setting held to the
// range its settings dialog offers. A hand-edited file may hold 0, which would divide by zero when the
// pages are counted, or a number so large that a page would build that many widgets and requests.
inline uint32_t shownElements(uint32_t configured) {
    const uint32_t lowest = 1;
    const uint32_t highest = 256;
    return configured < lowest ? lowest : (configured > highest ? highest : configured);
}

// The number of elements of the page of n from first on: a full page, or what is left up to max; none
// when first lies beyond max. Counted in 64 bits, so first + n - 1 does not wrap near the top.
inline uint32_t elementsFrom(uint32_t first, uint32_t max, uint32_t n) {
    if (static_cast<uint64_t>(first) + n - 1 <= max) {
        return n;
    }
    return first > max ? 0 : max - first + 1;
}
