/*
 * Replaces the test binary's global allocation operators with ones built on malloc and free, plus
 * a countdown that makes allocation fail on demand. The array and nothrow forms go through the
 * plain operator new, so one budget covers them all.
 */
#include "support/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

// Negative means no limit; at zero each request fails until the budget is set again.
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
    if (new_budget == 0) {
        ++failed_news;
        throw std::bad_alloc();
    }
    if (new_budget > 0) --new_budget;
    // malloc may answer null for zero bytes, which would look like a full heap, so one byte is
    // asked for.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }

// The forms that answer null instead, which the library uses for its temporary buffers.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the process.
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
