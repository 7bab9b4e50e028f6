// Memory for many small tables of a few fixed sizes that are given back and taken again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <unordered_set>
#include <vector>

#include "util/huge_pages.h"

namespace dgx {

// Tables of one kind (a size class of one slot size) are kept on a free list and handed out
// again, and new ones are cut from large chunks. This spares the general allocator's search
// through millions of freed blocks of every size, and the chunks can be mapped in huge pages,
// which cuts the page faults and TLB misses of tables that are touched all over. Everything
// handed out goes back to the system with the pool.
class TablePool {
public:
    // Tables of more bytes than this are allocated one by one.
    static constexpr std::size_t largest_cut = std::size_t{1} << 20;
    static constexpr std::size_t chunk_size = std::size_t{32} << 20;
    static constexpr std::size_t huge_page = std::size_t{2} << 20;

    explicit TablePool(std::size_t kinds) : _free(kinds, nullptr) {}
    ~TablePool() {
        for (void* table : _large) ::operator delete(table);
        for (void* chunk : _chunks) std::free(chunk);
    }
    TablePool(const TablePool&) = delete;
    TablePool& operator=(const TablePool&) = delete;

    // Room for a table of the kind, of bytes bytes (the same for every table of a kind).
    void* get(std::size_t kind, std::size_t bytes) {
        if (bytes > largest_cut) {
            void* table = ::operator new(bytes);
            _large.insert(table);
            return table;
        }
        if (void* table = _free[kind]) {
            _free[kind] = *static_cast<void**>(table);
            return table;
        }
        bytes = _rounded(bytes);
        if (static_cast<std::size_t>(_end - _cursor) < bytes) _new_chunk();
        void* table = _cursor;
        _cursor += bytes;
        return table;
    }

    // Takes back a table that get(kind, bytes) handed out.
    void put(void* table, std::size_t kind, std::size_t bytes) {
        if (bytes > largest_cut) {
            _large.erase(table);
            ::operator delete(table);
            return;
        }
        *static_cast<void**>(table) = _free[kind];
        _free[kind] = table;
    }

private:
    // Whole 8-byte words, so that every table can hold 8-byte slots and a free one the next
    // one's address.
    static std::size_t _rounded(std::size_t bytes) {
        constexpr std::size_t word = alignof(std::uint64_t) > alignof(void*) ? alignof(std::uint64_t) : alignof(void*);
        return (bytes + word - 1) / word * word;
    }

    void _new_chunk() {
        void* chunk = std::aligned_alloc(huge_page, chunk_size);
        if (chunk == nullptr) throw std::bad_alloc();
        _chunks.push_back(chunk);
        advise_huge_pages(chunk, chunk_size);
        _cursor = static_cast<char*>(chunk);
        _end = _cursor + chunk_size;
    }

    std::vector<void*> _free;
    std::vector<void*> _chunks;
    std::unordered_set<void*> _large;
    char* _cursor = nullptr;
    char* _end = nullptr;
};

}  // namespace dgx
