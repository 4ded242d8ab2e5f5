// function_n: the copyable type-erased callable used in the library's exported signatures
// (exception translation). Callables of a few pointers are kept inline, so wrapping one
// allocates nothing; larger ones go to the heap.
#ifndef CORVANE_PYTHON_FUNCTION_N_HPP
#define CORVANE_PYTHON_FUNCTION_N_HPP

#include <corvane/python/config.hpp>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace corvane::python {

// Wraps any callable of a matching signature behind a pointer to a static table of four functions,
// picked for the stored type at construction. That table pointer doubles as the empty flag: null
// means the storage holds no callable, and a call then throws bad_function_call. Copy, move and
// destruction all go through the table, so the pointer must change in step with the storage.
class CORVANE_PYTHON_DECL bad_function_call : public std::runtime_error {
 public:
  bad_function_call();
  ~bad_function_call() override;
};

template <class R, class... Args>
class function_n {
 public:
  // Room for a callable of six pointers: the call slot's result binder needs four.
  static constexpr std::size_t inline_capacity = 6 * sizeof(void*);

  function_n() noexcept = default;

  // The constraint keeps this template from taking a non-const function_n lvalue, which it would
  // otherwise match better than the copy constructor does and wrap inside itself.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same<D, function_n>::value>>
  function_n(F&& f) {  // NOLINT: implicit like std::function
    // A null function or member pointer leaves the wrapper empty, so it tests false instead of
    // failing when called.
    if constexpr (std::is_pointer<D>::value || std::is_member_pointer<D>::value) {
      if (f == nullptr) return;
    }
    if constexpr (fits_inline<D>()) {
      ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
      ops_ = &inline_ops<D>::table;
    } else {
      *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
      ops_ = &heap_ops<D>::table;
    }
  }

  function_n(function_n const& other) : ops_(nullptr) {
    if (other.ops_) {
      other.ops_->copy(other.storage_, storage_);
      ops_ = other.ops_;
    }
  }

  function_n(function_n&& other) noexcept : ops_(nullptr) {
    if (other.ops_) {
      other.ops_->move(other.storage_, storage_);
      ops_ = other.ops_;
      // The table's move has already ended the source's ownership; a pointer left here would make
      // its destructor destroy the callable twice.
      other.ops_ = nullptr;
    }
  }

  function_n& operator=(function_n const& other) {
    if (this != &other) {
      // Copying may throw, so it happens before the old callable is touched; the move that follows
      // cannot fail.
      function_n copy(other);
      *this = std::move(copy);
    }
    return *this;
  }

  function_n& operator=(function_n&& other) noexcept {
    if (this != &other) {
      clear();
      if (other.ops_) {
        other.ops_->move(other.storage_, storage_);
        ops_ = other.ops_;
        other.ops_ = nullptr;
      }
    }
    return *this;
  }

  ~function_n() { clear(); }

  bool empty() const noexcept { return ops_ == nullptr; }
  explicit operator bool() const noexcept { return ops_ != nullptr; }

  R operator()(Args... args) const {
    if (ops_ == nullptr) throw bad_function_call();
    // The cast lets a const wrapper run a callable whose operator() is not const; changes to its
    // state persist between calls.
    return ops_->call(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
  }

 private:
  struct ops_table {
    R (*call)(void*, Args&&...);
    void (*copy)(void const* from, void* to);
    void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
    void (*destroy)(void*) noexcept;
  };

  template <class D>
  static constexpr bool fits_inline() {
    // With 8-byte pointers the limit is 48 bytes, so a 56-byte lambda goes to the heap. So does a
    // small type whose move may throw, since the table's move is noexcept.
    return sizeof(D) <= inline_capacity && alignof(D) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible<D>::value;
  }

  template <class D>
  struct inline_ops {
    static R call(void* s, Args&&... args) {
      return (*static_cast<D*>(s))(std::forward<Args>(args)...);
    }
    static void copy(void const* from, void* to) { ::new (to) D(*static_cast<D const*>(from)); }
    static void move(void* from, void* to) noexcept {
      ::new (to) D(std::move(*static_cast<D*>(from)));
      static_cast<D*>(from)->~D();
    }
    static void destroy(void* s) noexcept { static_cast<D*>(s)->~D(); }
    static constexpr ops_table table{&call, &copy, &move, &destroy};
  };

  template <class D>
  struct heap_ops {
    static D*& target(void* s) { return *static_cast<D**>(s); }
    static R call(void* s, Args&&... args) { return (*target(s))(std::forward<Args>(args)...); }
    static void copy(void const* from, void* to) {
      *static_cast<D**>(to) = new D(**static_cast<D* const*>(from));
    }
    // Only the pointer changes hands, so the callable keeps its address.
    static void move(void* from, void* to) noexcept { *static_cast<D**>(to) = target(from); }
    static void destroy(void* s) noexcept { delete target(s); }
    static constexpr ops_table table{&call, &copy, &move, &destroy};
  };

  void clear() noexcept {
    if (ops_) {
      ops_->destroy(storage_);
      ops_ = nullptr;
    }
  }

  alignas(std::max_align_t) unsigned char storage_[inline_capacity];
  ops_table const* ops_ = nullptr;
};

}  // namespace corvane::python

#endif
