// C++ ranges seen from Python: range(begin, end) makes the function that an exposed class binds
// as "__iter__", and iterator<Container>() the same for a container's own begin() and end().
//
//   py::class_<Bag>("Bag")
//       .def("__iter__", py::range(&Bag::begin, &Bag::end));
//   py::class_<std::vector<int>>("IntVector")
//       .def("__iter__", py::iterator<std::vector<int>>());
//
// Each returns an instance of a class "iterator", one per C++ iterator type and item policy,
// made once: its __iter__ is the shared identity function (iter(it) is it), its __next__ gives
// the next item (by value, unless a call policy says otherwise:
// py::range<py::return_internal_reference<>>(...)) and raises StopIteration at the end. An
// iterator keeps its container alive; changing the container while iterating is as unsafe as it
// is in C++.
#ifndef CORVANE_PYTHON_ITERATOR_HPP
#define CORVANE_PYTHON_ITERATOR_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/class.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/scope.hpp>

#include <string>  // std::begin and std::end
#include <type_traits>
#include <utility>

namespace corvane::python {

namespace objects {

// The one function object that returns its single argument, shared by every iterator class.
CORVANE_PYTHON_DECL api::object const& identity_function();

// Ends a Python iteration from C++: sets StopIteration (value None) and throws
// error_already_set.
[[noreturn]] CORVANE_PYTHON_DECL void stop_iteration_error();

// How __next__ hands an item to Python unless the range says otherwise: as a copy.
using default_iterator_call_policies = return_value_policy<return_by_value>;

// The position and the end of a C++ range that Python iterates.
template <class NextPolicies, class Iterator>
struct iterator_range {
  Iterator start;
  Iterator finish;
};

}  // namespace objects

namespace detail {

template <class NextPolicies, class Iterator>
struct next_item {
  using range_type = objects::iterator_range<NextPolicies, Iterator>;
  decltype(*std::declval<Iterator&>()) operator()(range_type& self) const {
    if (self.start == self.finish) objects::stop_iteration_error();
    return *self.start++;
  }
};

// The class of the range type, made on first demand and kept in its registration. It is bound
// in no scope; it names the module being initialised, when there is one, as its module.
template <class NextPolicies, class Iterator>
void demand_iterator_class() {
  using range_type = objects::iterator_range<NextPolicies, Iterator>;
  if (objects::registered_class_object(type_id<range_type>())) return;
  object module_name;
  {
    scope const where;
    if (PyModule_Check(where.ptr())) module_name = where.attr("__name__");
  }
  scope const nowhere{object()};
  class_<range_type> cls("iterator", no_init);
  cls.def("__iter__", objects::identity_function());
  cls.def("__next__", next_item<NextPolicies, Iterator>(), NextPolicies());
  if (!module_name.is_none()) cls.attr("__module__") = module_name;
}

template <class Signature>
struct first_parameter;
template <class R, class A, class... More>
struct first_parameter<type_list<R, A, More...>> {
  using type = std::remove_cv_t<std::remove_reference_t<A>>;
};

// The class whose objects an accessor reads: that of a member, else the first parameter's.
template <class Accessor, class = void>
struct accessor_target {
  using type = typename first_parameter<signature_of<Accessor>>::type;
};
template <class Accessor>
struct accessor_target<Accessor, std::enable_if_t<std::is_member_pointer<Accessor>::value>> {
  template <class M, class C>
  static C owner(M C::*);
  using type = decltype(owner(std::declval<Accessor>()));
};

// What an accessor gives for `target`: a member function's result, a data member, or a
// function's result.
template <class Accessor, class Target>
decltype(auto) access(Accessor const& accessor, Target& target) {
  if constexpr (std::is_member_function_pointer<Accessor>::value) {
    return (target.*accessor)();
  } else if constexpr (std::is_member_object_pointer<Accessor>::value) {
    return target.*accessor;
  } else {
    return accessor(target);
  }
}

// The function that makes the range of a target object.
template <class Target, class NextPolicies, class Begin, class End>
struct make_range {
  using iterator_type =
      std::decay_t<decltype(access(std::declval<Begin const&>(), std::declval<Target&>()))>;
  using range_type = objects::iterator_range<NextPolicies, iterator_type>;
  range_type operator()(Target& target) const {
    return range_type{access(begin, target), access(end, target)};
  }
  Begin begin;
  End end;
};

template <class Container>
struct container_begin {
  auto operator()(Container& c) const {
    using std::begin;
    return begin(c);
  }
};
template <class Container>
struct container_end {
  auto operator()(Container& c) const {
    using std::end;
    return end(c);
  }
};

}  // namespace detail

// The function that iterates an object of class Target from begin to end, for "__iter__".
// begin and end are member functions, data members or functions of the object; Target is their
// class (given explicitly when they are functions of a base class, say). NextPolicies is the
// call policy by which __next__ hands out the items.
template <class NextPolicies = objects::default_iterator_call_policies, class Target = void,
          class Begin, class End>
object range(Begin begin, End end) {
  using target =
      std::remove_cv_t<std::conditional_t<std::is_void<Target>::value,
                                          typename detail::accessor_target<Begin>::type, Target>>;
  using maker = detail::make_range<target, NextPolicies, Begin, End>;
  detail::demand_iterator_class<NextPolicies, typename maker::iterator_type>();
  // The iterator (the result) keeps the object it iterates (argument 1) alive.
  return make_function(maker{std::move(begin), std::move(end)},
                       with_custodian_and_ward_postcall<0, 1>());
}

// The "__iter__" of a container with begin() and end().
template <class Container, class NextPolicies = objects::default_iterator_call_policies>
class iterator : public object {
 public:
  iterator()
      : object(range<NextPolicies, Container>(detail::container_begin<Container>(),
                                              detail::container_end<Container>())) {}
};

}  // namespace corvane::python

#endif
