// SPDX-License-Identifier: GPL-3.0-or-later
// Zero-filled scratch memory for the fast engine, asking the kernel for huge
// pages: a run touches megabytes once, and on small pages the first touches
// cost more than the growth itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace aggregation {

// Maps the pages of [data, data + bytes) in one call instead of one fault per
// page at first touch, where the kernel offers it; otherwise does nothing.
inline void prefault(void *data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

template <class T> class PageBuffer {
    static_assert(std::is_trivial_v<T>, "the memory is used as the kernel zero-fills it");

public:
    // With `mapNow` false the pages are left to be mapped as they are first
    // touched (or by prefault()), so that memory follows use.
    // `used`, when smaller, is how many of the `count` values a caller expects
    // to touch: it, not the reservation, decides the page size.
    explicit PageBuffer(size_t count, bool mapNow = true, size_t used = SIZE_MAX)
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
    static constexpr size_t kHugePage = size_t{2} << 20;
    static size_t roundUp(size_t n)
    {
        return (n + kHugePage - 1) & ~(kHugePage - 1);
    }

    void *m_mapping = nullptr;
    T *m_data = nullptr;
    size_t m_bytes;
};

} // namespace aggregation
