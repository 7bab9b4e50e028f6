// Block pools for objects that live until the process ends: a cursor moves through large
// blocks, and blocks set aside with free space serve later requests by best fit.
#pragma once

#include <cstddef>
#include <map>

namespace dgx {

template <typename T>
class MemoryBlock {
public:
    explicit MemoryBlock(std::size_t size)
        : _begin(size ? new T[size] : nullptr), _cursor(_begin), _end(_begin + size) {}
    virtual ~MemoryBlock() { delete[] _begin; }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    std::size_t free_space() const { return _begin ? static_cast<std::size_t>(_end - _cursor) : 0; }

    T* _begin;
    T* _cursor;
    T* _end;
};

template <typename T, template <typename> class Block>
class MemoryPool {
public:
    virtual Block<T>* create_new_block() = 0;
    virtual ~MemoryPool() = default;
    virtual void clear() = 0;
    virtual T* get_memory(std::size_t size) = 0;
};

template <typename T>
class RandomSizedMemoryPool : public MemoryPool<T, MemoryBlock> {
public:
    explicit RandomSizedMemoryPool(std::size_t block_size) : _block_size(block_size), _current(nullptr) {}
    RandomSizedMemoryPool(const RandomSizedMemoryPool&) = delete;
    RandomSizedMemoryPool& operator=(const RandomSizedMemoryPool&) = delete;
    // Pools are moved only while they hold no block (the store builds a vector of them).
    RandomSizedMemoryPool(RandomSizedMemoryPool&& other) noexcept
        : _block_size(other._block_size), _current(other._current), _mem_blocks(std::move(other._mem_blocks)) {
        other._current = nullptr;
        other._mem_blocks.clear();
    }

    MemoryBlock<T>* create_new_block() override { return new MemoryBlock<T>(_block_size); }

    ~RandomSizedMemoryPool() override {
        clear();
        delete _current;
    }

    void clear() override {
        for (auto& entry : _mem_blocks) delete entry.second;
        _mem_blocks.clear();
    }

    T* get_memory(std::size_t size) override {
        if (size > _block_size) return nullptr;
        if (_current == nullptr) {
            _current = create_new_block();
        } else if (_current->free_space() < size) {
            // Find the successor first, file the old block, then take the successor out, so that
            // a failed allocation leaves the pool as it was.
            auto reuse = _mem_blocks.end();
            MemoryBlock<T>* successor;
            if (!_mem_blocks.empty() && _mem_blocks.rbegin()->first >= size) {
                reuse = _mem_blocks.lower_bound(size);
                successor = reuse->second;
            } else {
                successor = create_new_block();
            }
            try {
                _mem_blocks.emplace(_current->free_space(), _current);
            } catch (...) {
                if (reuse == _mem_blocks.end()) delete successor;
                throw;
            }
            if (reuse != _mem_blocks.end()) _mem_blocks.erase(reuse);
            _current = successor;
        }
        if (_current->_begin == nullptr && size != 0) return nullptr;
        if (_current->free_space() < size) return nullptr;
        T* result = _current->_cursor;
        _current->_cursor += size;
        return result;
    }

    std::size_t block_size() const { return _block_size; }
    // What get_memory() still hands out of the block it cuts from, without another block.
    std::size_t free_in_block() const { return _current ? _current->free_space() : 0; }

protected:
    std::size_t _block_size;
    MemoryBlock<T>* _current;
    std::multimap<std::size_t, MemoryBlock<T>*> _mem_blocks;
};

class VoidPool : public RandomSizedMemoryPool<char> {
public:
    using RandomSizedMemoryPool<char>::RandomSizedMemoryPool;
    virtual void* get_raw_memory(std::size_t size) { return get_memory(size); }
};

}  // namespace dgx
