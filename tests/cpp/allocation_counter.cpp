// The global operator new of the C++ test program: it counts the allocations of a thread while
// an allocation_counter of that thread is alive, and otherwise only forwards to malloc.
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local long allocations = 0;
thread_local corvane_test::allocation_counter* active = nullptr;
}  // namespace

void* operator new(std::size_t size) {
  if (active != nullptr) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace corvane_test {

allocation_counter::allocation_counter() : start_(allocations), outer_(active) { active = this; }
allocation_counter::~allocation_counter() { active = outer_; }
long allocation_counter::count() const { return allocations - start_; }
void allocation_counter::reset() { start_ = allocations; }

}  // namespace corvane_test
