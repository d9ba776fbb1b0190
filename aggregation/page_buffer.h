// SPDX-License-Identifier: GPL-3.0-or-later
// Zero-filled scratch memory for the fast engine, asking the kernel for huge
// pages: a run touches megabytes once, and on small pages the first touches
// cost more than the growth itself. In WebAssembly, where memory is never
// mapped lazily, a buffer holds only what has been asked for so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#ifndef __wasm__
#include <sys/mman.h>
#endif

namespace aggregation {

// Maps the pages of [data, data + bytes) in one call instead of one fault per
// page at first touch, where the kernel offers it; otherwise does nothing.
inline void prefault(void *data, size_t bytes)
{
#if !defined(__wasm__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// In WebAssembly, whose memory has no pages to map as touched, a reservation
// would be zero-filled and kept whole: there a buffer made with `mapNow`
// false holds nothing until mapRange() asks for values, and then grows to
// hold them, zeroed, moving when the heap cannot extend it where it is;
// callers take data() again after mapRange().
template <class T> class PageBuffer {
    static_assert(std::is_trivial_v<T>, "the memory is used as the kernel zero-fills it");

public:
    // With `mapNow` false the pages are left to be mapped as they are first
    // touched (or by mapRange()), so that memory follows use.
    // `used`, when smaller, is how many of the `count` values a caller expects
    // to touch: it, not the reservation, decides the page size.
    explicit PageBuffer(size_t count, bool mapNow = true, size_t used = SIZE_MAX)
#ifndef __wasm__
        : m_bytes(roundUp(count * sizeof(T)))
    {
        // Over-allocate so that the used range can start on a huge-page boundary.
        // Memory mapped as used is reserved for a worst case that may be far
        // larger than what a run touches: not counted against the commit limit.
        const int lazily = mapNow ? 0 : MAP_NORESERVE;
        m_mapping = ::mmap(nullptr, m_bytes + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | lazily, -1, 0);
        if (m_mapping == MAP_FAILED)
            throw std::bad_alloc();
        const auto base = reinterpret_cast<std::uintptr_t>(m_mapping);
        m_data = reinterpret_cast<T *>(roundUp(base));
#ifdef MADV_HUGEPAGE
        // Small buffers stay on small pages: zeroing a whole huge page for a
        // few touched bytes costs more than it saves.
        if (std::min(count, used) * sizeof(T) >= kHugePage / 2)
            ::madvise(m_data, m_bytes, MADV_HUGEPAGE);
#endif
        if (mapNow)
            prefault(m_data, count * sizeof(T));
    }
    ~PageBuffer()
    {
        ::munmap(m_mapping, m_bytes + kHugePage);
    }
    // Maps the values [from, to) in one go rather than a fault a page.
    void mapRange(size_t from, size_t to)
    {
        prefault(m_data + from, (to - from) * sizeof(T));
    }
#else
    {
        (void)used;
        if (mapNow)
            mapRange(0, count);
    }
    ~PageBuffer()
    {
        std::free(m_data);
    }
    void mapRange(size_t, size_t to)
    {
        if (to <= m_held)
            return;
        void *grown = std::realloc(m_data, to * sizeof(T));
        if (!grown)
            std::abort(); // the page says the run needed more memory
        m_data = static_cast<T *>(grown);
        std::memset(m_data + m_held, 0, (to - m_held) * sizeof(T));
        m_held = to;
    }
#endif
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;

    T *data()
    {
        return m_data;
    }
    const T *data() const
    {
        return m_data;
    }
    T &operator[](size_t i)
    {
        return m_data[i];
    }
    const T &operator[](size_t i) const
    {
        return m_data[i];
    }

private:
    T *m_data = nullptr;
#ifndef __wasm__
    static constexpr size_t kHugePage = size_t{2} << 20;
    static size_t roundUp(size_t n)
    {
        return (n + kHugePage - 1) & ~(kHugePage - 1);
    }

    void *m_mapping = nullptr;
    size_t m_bytes;
#else
    size_t m_held = 0;
#endif
};

} // namespace aggregation
