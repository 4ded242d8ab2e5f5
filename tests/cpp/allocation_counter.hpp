// Counts C++ heap allocations made by the current thread while a counter is alive. The test
// program replaces the global operator new for this; outside a counter's life it only
// forwards to malloc, so no other test is affected.
#ifndef CORVANE_PYTHON_TESTS_ALLOCATION_COUNTER_HPP
#define CORVANE_PYTHON_TESTS_ALLOCATION_COUNTER_HPP

namespace corvane_test {

class allocation_counter {
 public:
  allocation_counter();
  ~allocation_counter();
  allocation_counter(allocation_counter const&) = delete;
  allocation_counter& operator=(allocation_counter const&) = delete;

  // Allocations since construction (or the last reset).
  long count() const;
  void reset();

 private:
  long start_;
  allocation_counter* outer_;
};

}  // namespace corvane_test

#endif
