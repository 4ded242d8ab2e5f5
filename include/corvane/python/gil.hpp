// The interpreter's global lock. Every toolkit call assumes the calling thread holds it;
// allow_threads lets it go for a stretch of C++ code that touches no Python object, so that
// other Python threads run meanwhile, and gil_scoped_acquire takes it on any thread, one that
// Python never saw included:
//
//   {
//     py::allow_threads unlocked;   // no Python object may be used, created or released here
//     std::thread([&] {
//       py::gil_scoped_acquire locked;  // Python may be called here
//       shape.area();                   // a Python override, say
//     }).join();
//   }                               // the lock is held again
//
// safe_without_gil<T> says whether a T may be taken by value by a function bound with
// release_gil: its copies and its destruction happen while the lock is let go.
#ifndef CORVANE_PYTHON_GIL_HPP
#define CORVANE_PYTHON_GIL_HPP

#include <corvane/python/config.hpp>

#include <string>
#include <type_traits>

namespace corvane::python {

class allow_threads {
 public:
  allow_threads() noexcept : state_(PyEval_SaveThread()) {}
  ~allow_threads() { PyEval_RestoreThread(state_); }
  allow_threads(allow_threads const&) = delete;
  allow_threads& operator=(allow_threads const&) = delete;

 private:
  PyThreadState* state_;
};

// Holds the interpreter lock for the calling thread from construction to destruction. The
// thread may hold it already (then nothing changes), may have let it go (allow_threads,
// release_gil), or may be a thread that C++ started, which gets a Python thread state of its
// own for as long as the outermost gil_scoped_acquire lives. In that last case a Python error
// that is still pending when it ends goes with the thread state: catch error_already_set inside
// the scope. Not for use while the interpreter is being finalized.
class gil_scoped_acquire {
 public:
  gil_scoped_acquire() noexcept : state_(PyGILState_Ensure()) {}
  ~gil_scoped_acquire() { PyGILState_Release(state_); }
  gil_scoped_acquire(gil_scoped_acquire const&) = delete;
  gil_scoped_acquire& operator=(gil_scoped_acquire const&) = delete;

 private:
  PyGILState_STATE state_;
};

// True when copying and destroying a T touch no Python object, so that a function bound with
// release_gil may take a T by value: such a parameter is made from the converted argument and
// destroyed around the call itself, while the lock is let go. Trivially copyable types (numbers,
// enumerations, raw pointers, plain structs) and std::string are; the headers of
// <corvane/python/stl/...> add the standard containers, std::optional, std::pair, std::tuple
// and std::variant of such types, std::filesystem::path, and std::function (whose copies and
// destruction take the lock themselves). A class of your own whose copies touch no Python
// object may say so:
//
//   template <> struct corvane::python::safe_without_gil<Settings> : std::true_type {};
//
// Anything else (a struct with a py::object inside; a std::shared_ptr of an exposed class, which
// a converter of the module's own may have given any deleter) is taken by const reference: a
// reference binds to the converted argument, which is made and destroyed with the lock held.
template <class T, class Enable = void>
struct safe_without_gil : std::is_trivially_copyable<T> {};

template <class C, class Traits, class Allocator>
struct safe_without_gil<std::basic_string<C, Traits, Allocator>> : std::true_type {};

}  // namespace corvane::python

#endif
