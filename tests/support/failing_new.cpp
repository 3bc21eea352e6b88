/*
 * Replaces the global allocation operators so that a test can make them fail, either after a set
 * number of successes or when heap_fits refuses the size. The forms of new defined here end in the
 * plain one, and the forms of delete in release, so heap_count is given the same
 * malloc_usable_size when a block comes and when it goes.
 */
#include "support/failing_new.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

long new_budget = -1;
long failed_news = 0;

}  // namespace

namespace ko {

void fail_new_after(long successes) {
    new_budget = successes;
    failed_news = 0;
}

long new_failures() { return failed_news; }

}  // namespace ko

void* operator new(std::size_t size) {
    // A budget of 2 lets two calls through; the third finds 0 and throws, as do later ones until
    // fail_new_after sets it again.
    if (new_budget == 0 || !ko::heap_fits(size)) {
        ++failed_news;
        throw std::bad_alloc();
    }
    if (new_budget > 0) --new_budget;
    // malloc(0) may answer null, which would pass for a failure.
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    ko::heap_count(static_cast<long long>(malloc_usable_size(block)));
    return block;
}

namespace {

void release(void* block) {
    if (block) ko::heap_count(-static_cast<long long>(malloc_usable_size(block)));
    std::free(block);
}

}  // namespace

void* operator new[](std::size_t size) { return ::operator new(size); }

// The forms that answer null instead, which the library uses for its temporary buffers.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
