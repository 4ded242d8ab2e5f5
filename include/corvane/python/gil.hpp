// The interpreter's global lock. Every toolkit call assumes the calling thread holds it;
// allow_threads lets it go for a stretch of C++ code that touches no Python object, so that
// other Python threads run meanwhile.
//
//   {
//     py::allow_threads unlocked;   // no Python object may be used, created or released here
//     long_computation();
//   }                               // the lock is held again
#ifndef CORVANE_PYTHON_GIL_HPP
#define CORVANE_PYTHON_GIL_HPP

#include <corvane/python/config.hpp>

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

}  // namespace corvane::python

#endif
