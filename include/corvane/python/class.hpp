// The class builder: class_<T, Options...> exposes the C++ class T as a Python class in the
// current scope.
//
//   py::class_<Circle, py::bases<Shape>, std::shared_ptr<Circle>>("Circle", "doc",
//                                                             py::init<double>(py::arg("r")))
//       .def("scale", &Circle::scale, py::arg("by") = 2.0)
//       .def_readwrite("r", &Circle::r)
//       .add_property("diameter", &Circle::diameter, &Circle::set_diameter, "Twice r.")
//       .def(py::self + py::self);
//
// Options, in any order: py::bases<B...> (exposed base classes), the held type (T itself, the
// default, keeps the object inside the instance; std::unique_ptr<T>, std::shared_ptr<T> or
// another smart pointer to T keeps it through that pointer) and py::noncopyable (T is never
// copied into a new instance).
#ifndef CORVANE_PYTHON_CLASS_HPP
#define CORVANE_PYTHON_CLASS_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/class_base.hpp>
#include <corvane/python/converter.hpp>
#include <corvane/python/def.hpp>
#include <corvane/python/detail/class_registration.hpp>
#include <corvane/python/detail/member_access.hpp>
#include <corvane/python/init.hpp>
#include <corvane/python/operators.hpp>
#include <corvane/python/wrapper.hpp>

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::python {

// The exposed base classes of a class.
template <class... B>
struct bases {};

// Instances of the class are never made by copying a C++ object: functions cannot return it by
// value, and only its own constructors make instances.
struct noncopyable {};

namespace detail {

template <class T>
struct is_bases : std::false_type {};
template <class... B>
struct is_bases<bases<B...>> : std::true_type {};

template <class T>
struct is_held_type_option
    : std::integral_constant<bool, !is_bases<T>::value && !std::is_same<T, noncopyable>::value> {};

template <class Default, class... Options>
struct first_held_type {
  using type = Default;
};
template <class Default, class O, class... Options>
struct first_held_type<Default, O, Options...> {
  using type = std::conditional_t<is_held_type_option<O>::value, O,
                                  typename first_held_type<Default, Options...>::type>;
};

template <class... Options>
struct first_bases {
  using type = bases<>;
};
template <class O, class... Options>
struct first_bases<O, Options...> {
  using type = std::conditional_t<is_bases<O>::value, O, typename first_bases<Options...>::type>;
};

// The C++ class a class_<T> exposes: T itself, or for a wrapper class (one that derives from
// wrapper<U>, for Python overrides of U's virtuals) the class U it wraps.
template <class T>
struct exposed_class {
  template <class U>
  static U wrapped(wrapper<U> const*);
  static T wrapped(...);
  using type = decltype(wrapped(static_cast<T*>(nullptr)));
};
template <class T>
using exposed_type = typename exposed_class<T>::type;

template <class T, class... Options>
struct class_options {
  static_assert((std::size_t(0) + ... + is_bases<Options>::value) <= 1,
                "class_ takes at most one bases<...>");
  static_assert((std::size_t(0) + ... + is_held_type_option<Options>::value) <= 1,
                "class_ takes at most one held type");
  using bases_type = typename first_bases<Options...>::type;
  using held_type = typename first_held_type<T, Options...>::type;
  static constexpr bool noncopyable =
      (false || ... || std::is_same<Options, python::noncopyable>::value);
  // A wrapper class's instances are never copies: a copy would not be a Python subclass.
  static constexpr bool copyable = !noncopyable && std::is_copy_constructible<T>::value &&
                                   std::is_same<exposed_type<T>, T>::value;
};

template <class T, class Bases>
struct class_types;
template <class T, class... B>
struct class_types<T, bases<B...>> {
  using exposed = exposed_type<T>;
  static constexpr std::size_t count = 1 + sizeof...(B);
  // Made once: the class builder reads them while it builds the class. The class stands for
  // the exposed class.
  static type_info const* get() {
    static type_info const types[] = {type_id<exposed>(), type_id<B>()...};
    return types;
  }
  static void register_graph() {
    detail::register_class_graph<exposed, B...>();
    if constexpr (!std::is_same<exposed, T>::value) {
      // A wrapper converts to the class it wraps and back, and shares its Python class.
      detail::register_class_graph<T, exposed>();
      objects::copy_class_object(type_id<exposed>(), type_id<T>());
    }
  }
};

// A pure virtual function bound for a wrapper class: Python code that calls it without
// overriding it gets the pure virtual error.
template <class F>
struct pure_virtual_spec {
  F function;
};

template <class T, class Sig>
struct pure_virtual_caller;
template <class T, class R, class Self, class... A>
struct pure_virtual_caller<T, type_list<R, Self, A...>> {
  [[noreturn]] R operator()(T&, A...) const { pure_virtual_called(); }
};

// The class of a pointer to member (data or function).
template <class M>
struct member_class;
template <class M, class C>
struct member_class<M C::*> {
  using type = C;
};

// A member function of a base class B of the exposed class E, bound as a method of E: the
// instance is converted as an E, and the upcast to B is done here, at compile time. So B need
// not be exposed, and no cast is looked up on the call.
template <class E, class F, class Sig = signature_of<F>>
struct derived_method;
template <class E, class F, class R, class Self, class... A>
struct derived_method<E, F, type_list<R, Self, A...>> {
  using self_type =
      std::conditional_t<std::is_const<std::remove_reference_t<Self>>::value, E const&, E&>;
  R operator()(self_type self, A... args) const {
    return (static_cast<Self>(self).*f)(std::forward<A>(args)...);
  }
  F f;
};

// Installs what a factory constructor returned in the instance `self`.
template <class T, class Selection, class R>
void install_made(PyObject* self, R&& made) {
  using result = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (std::is_same<result, T>::value) {
    Selection::construct(self, std::forward<R>(made));
  } else {
    using element = typename std::pointer_traits<result>::element_type;
    static_assert(std::is_same<std::remove_cv_t<element>, T>::value,
                  "a factory constructor returns T, std::unique_ptr<T> or std::shared_ptr<T>");
    if (!made) {
      PyErr_SetString(PyExc_TypeError, "the factory of __init__ returned a null pointer");
      throw_error_already_set();
    }
    auto* const holder =
        objects::make_holder<owning_pointer_holder<result, element>>(self, std::forward<R>(made));
    record_owner(*holder->pointer, self);
  }
}

template <class T, class Selection, class F, class Sig>
struct factory_constructor;
template <class T, class Selection, class F, class R, class... A>
struct factory_constructor<T, Selection, F, type_list<R, A...>> {
  void operator()(init_self<T> self, A... args) {
    install_made<T, Selection>(self.instance, factory(std::forward<A>(args)...));
  }
  F factory;
};

template <class T, class Selection, class... A>
struct constructor {
  void operator()(init_self<T> self, A... args) const {
    Selection::construct(self.instance, std::forward<A>(args)...);
  }
};

// The C++ type of an operand: T for self, X for other<X>.
template <class T, class O>
struct operand_type;
template <class T, class X>
struct operand_type<T, other<X>> {
  using type = X;
};
template <class T>
struct operand_type<T, self_ns::self_t> {
  using type = T;
};

template <class T, class = void>
struct has_getinitargs : std::false_type {};
template <class T>
struct has_getinitargs<T, std::void_t<decltype(&T::getinitargs)>> : std::true_type {};
template <class T, class = void>
struct has_getstate : std::false_type {};
template <class T>
struct has_getstate<T, std::void_t<decltype(&T::getstate)>> : std::true_type {};
template <class T, class = void>
struct has_setstate : std::false_type {};
template <class T>
struct has_setstate<T, std::void_t<decltype(&T::setstate)>> : std::true_type {};

// A pickle suite says that its getstate includes the instance's __dict__ with a member
// `getstate_manages_dict`: a bool constant or a function returning one.
template <class T, class = void>
struct manages_dict {
  static bool get() { return false; }
};
template <class T>
struct manages_dict<T, std::void_t<decltype(T::getstate_manages_dict)>> {
  static bool get() {
    if constexpr (std::is_invocable<decltype(T::getstate_manages_dict)>::value) {
      return T::getstate_manages_dict();
    } else {
      return T::getstate_manages_dict;
    }
  }
};

}  // namespace detail

// A pure virtual function of a class with a wrapper: class_<Wrap>::def(name, pure_virtual(&T::f)).
template <class F>
detail::pure_virtual_spec<F> pure_virtual(F f) {
  return {f};
}

template <class T, class... Options>
class class_ : public objects::class_base {
  using options = detail::class_options<T, Options...>;
  using types = detail::class_types<T, typename options::bases_type>;
  struct building {};

 public:
  using wrapped_type = T;
  using held_type = typename options::held_type;
  using holder_selection = detail::holder_selection<T, held_type>;
  using holder_type = typename holder_selection::type;

  // A class with the default constructor when T has one, and with none otherwise.
  explicit class_(char const* name, char const* doc = nullptr) : class_(name, doc, building{}) {
    if constexpr (std::is_default_constructible<T>::value) {
      def(init<>());
    } else {
      def_no_init();
    }
  }
  class_(char const* name, no_init_t) : class_(name, nullptr, no_init) {}
  class_(char const* name, char const* doc, no_init_t) : class_(name, doc, building{}) {
    def_no_init();
  }
  template <class Init, class = std::enable_if_t<!std::is_convertible<Init, char const*>::value &&
                                                 !std::is_same<Init, no_init_t>::value>>
  class_(char const* name, Init const& init) : class_(name, nullptr, init) {}
  template <class Init, class = std::enable_if_t<!std::is_same<Init, no_init_t>::value &&
                                                 !std::is_same<Init, building>::value>>
  class_(char const* name, char const* doc, Init const& init) : class_(name, doc, building{}) {
    def(init);
  }

  // A method, a function whose first parameter is the instance (T&, T const&, T*, a
  // std::shared_ptr<T>), or a function object made elsewhere; keywords and a docstring follow.
  // The keywords name the parameters after the instance (or every one, the instance too); a
  // function that staticmethod makes static has no instance, so they name all its parameters.
  template <class F, class... Extras>
  class_& def(char const* name, F f, Extras const&... extras) {
    detail::binding_extras<Extras...> const bound(extras...);
    if constexpr (api::is_object_like<std::decay_t<F>>::value) {
      static_assert(detail::binding_extras<Extras...>::keyword_count == 0,
                    "a function object made elsewhere has its keywords already: give them to "
                    "make_function");
      objects::add_to_namespace(*this, name, object(f), bound.doc);
    } else {
      object const fn = detail::function_with<T>(method_of(std::move(f)), bound, *this, name);
      // A member function takes the instance: its name cannot be made a static method.
      if constexpr (std::is_member_function_pointer<F>::value) objects::mark_instance_function(fn);
      objects::add_to_namespace(*this, name, fn, bound.doc);
    }
    if (std::strcmp(name, "__eq__") == 0) hide_identity_hash();
    return *this;
  }

  // A virtual function with its default implementation: `f` for objects that C++ made (they
  // dispatch to their own override), `default_f` (a method of the wrapper class, or a function
  // of it) for instances that Python made, which dispatch to Python overrides through it.
  template <class F, class Default, class... Extras,
            class = std::enable_if_t<!detail::is_binding_extra<Default>::value>>
  class_& def(char const* name, F f, Default default_f, Extras const&... extras) {
    def(name, std::move(f), extras...);
    return def(name, std::move(default_f), extras...);
  }

  template <class F, class... Extras>
  class_& def(char const* name, detail::pure_virtual_spec<F> spec, Extras const&... extras) {
    def(name, std::move(spec.function), extras...);
    return def(name, detail::pure_virtual_caller<T, detail::signature_of<F>>(), extras...);
  }

  // A constructor: __init__ overloads are tried newest first.
  template <class... A>
  class_& def(detail::constructor_spec<A...> const& spec) {
    detail::constructor<T, holder_selection, A...> construct;
    auto const keywords = spec.keyword_range();
    detail::check_default_values(keywords.first, keywords.second, *this, "__init__");
    object fn = spec.keyword_count == 0 ? objects::function_object(detail::make_caller(construct))
                                        : objects::function_object(detail::make_caller(construct),
                                                                   spec.keyword_range());
    objects::add_to_namespace(*this, "__init__", fn, spec.doc);
    return *this;
  }

  template <class F>
  class_& def(detail::factory_spec<F> const& spec) {
    using constructor =
        detail::factory_constructor<T, holder_selection, F, detail::signature_of<F>>;
    objects::add_to_namespace(
        *this, "__init__",
        objects::function_object(detail::make_caller(constructor{spec.factory})));
    return *this;
  }

  // An operator written with self (operators.hpp).
  template <class Op, detail::operator_kind Kind, class L, class R>
  class_& def(detail::operator_spec<Op, Kind, L, R>) {
    using kind = detail::operator_kind;
    if constexpr (Kind == kind::unary) {
      return def(Op::method, [](T const& x) { return Op::apply(x); });
    } else if constexpr (Kind == kind::reflected) {
      using left = operand_type<L>;
      return def(Op::reflected_method,
                 [](T const& right, left const& l) { return Op::apply(l, right); });
    } else if constexpr (Kind == kind::in_place) {
      using right = operand_type<R>;
      return def(Op::method, [](detail::back_reference<T&> left, right const& r) {
        Op::apply(left.get(), r);
        return object(python::detail::borrowed_ref(left.source()));
      });
    } else {
      using right = operand_type<R>;
      return def(Op::method, [](T const& l, right const& r) { return Op::apply(l, r); });
    }
  }

  // A data member read and written through an attribute of the instance. A member of an
  // exposed class, or the object a std::unique_ptr member owns, is read as a reference into
  // the instance, which it keeps alive; a std::shared_ptr member as an instance sharing its
  // object; any other as a result of its type is (a copy).
  template <class C, class M>
  class_& def_readwrite(char const* name, M C::*member, char const* doc = nullptr) {
    static_assert(std::is_base_of<C, T>::value, "a data member of the class or of a base");
    static_assert(!detail::is_unique_ptr<std::remove_cv_t<M>>::value,
                  "a std::unique_ptr member cannot take over an object Python holds: bind it "
                  "with def_readonly, or make it a std::shared_ptr");
    using writer = detail::member_writer<member_self<C>, C, M>;
    objects::class_base::add_property(
        name, member_getter(member),
        detail::member_accessor_function(writer{member},
                                         &detail::member_set_entry<member_self<C>, C, M>),
        doc);
    return *this;
  }

  template <class C, class M>
  class_& def_readonly(char const* name, M C::*member, char const* doc = nullptr) {
    static_assert(std::is_base_of<C, T>::value, "a data member of the class or of a base");
    objects::class_base::add_property(name, member_getter(member), doc);
    return *this;
  }

  // A property whose getter and setter are methods, functions of the instance or function
  // objects.
  // A call policy among the extras applies to the getter.
  template <class Get, class... Extras,
            class = std::enable_if_t<(detail::is_binding_extra<Extras>::value && ...)>>
  class_& add_property(char const* name, Get fget, Extras const&... extras) {
    detail::binding_extras<Extras...> const bound(extras...);
    objects::class_base::add_property(name, function_of(std::move(fget), bound), bound.doc);
    return *this;
  }
  template <class Get, class Set, class... Extras,
            class = std::enable_if_t<!detail::is_binding_extra<Set>::value &&
                                     (detail::is_binding_extra<Extras>::value && ...)>>
  class_& add_property(char const* name, Get fget, Set fset, Extras const&... extras) {
    detail::binding_extras<Extras...> const bound(extras...);
    objects::class_base::add_property(name, function_of(std::move(fget), bound),
                                      function_of(std::move(fset)), bound.doc);
    return *this;
  }

  // A class-level property: the getter takes nothing, the setter the new value.
  template <class Get>
  class_& add_static_property(char const* name, Get fget) {
    objects::class_base::add_static_property(name, function_of(std::move(fget)));
    return *this;
  }
  template <class Get, class Set>
  class_& add_static_property(char const* name, Get fget, Set fset) {
    objects::class_base::add_static_property(name, function_of(std::move(fget)),
                                             function_of(std::move(fset)));
    return *this;
  }

  // Makes the method `name`, bound with def before, a static method.
  class_& staticmethod(char const* name) {
    make_method_static(name);
    return *this;
  }

  // Pickling by a suite: a struct with static getinitargs(T const&) (the arguments for the
  // constructor, as a tuple), getstate(T const&) and setstate(T&, object), any of them; a
  // getstate that includes the instance's __dict__ says so with getstate_manages_dict.
  template <class Suite>
  class_& def_pickle(Suite const&) {
    if constexpr (detail::has_getinitargs<Suite>::value)
      def("__getinitargs__", &Suite::getinitargs);
    if constexpr (detail::has_getstate<Suite>::value) def("__getstate__", &Suite::getstate);
    if constexpr (detail::has_setstate<Suite>::value) def("__setstate__", &Suite::setstate);
    enable_pickling_(detail::manages_dict<Suite>::get());
    return *this;
  }

  // The buffer protocol: `describe(self)` (self a T&) gives the py::buffer_info of the C++
  // memory an instance exports, so that memoryview(obj) and numpy.asarray(obj) view it without
  // a copy, writable unless the info says read-only; each view keeps the instance alive.
  // Python subclasses made afterwards inherit it. Needs <corvane/python/buffer.hpp>.
  template <class F>
  class_& def_buffer(F describe) {
    using function = std::decay_t<F>;
    static_assert(
        std::is_convertible<std::invoke_result_t<function&, exposed&>, buffer_info>::value,
        "def_buffer takes a function of the instance (T&) returning py::buffer_info");
    install_buffer(&describe_buffer<function>, new function(std::move(describe)),
                   [](void const* f) { delete static_cast<function const*>(f); });
    return *this;
  }

  // Pickling of instances whose constructor takes no arguments and whose state is their
  // __dict__: the interpreter's own __getstate__ gives that dictionary, so it manages it.
  class_& enable_pickling() {
    enable_pickling_(true);
    return *this;
  }

 private:
  // What comes before the constructors: the class itself, its registration, its casts, its
  // conversion to Python by value and the room for its holder.
  class_(char const* name, char const* doc, building)
      : class_base(name, types::count, types::get(), doc) {
    types::register_graph();
    if constexpr (options::copyable) {
      to_python_converter<T, detail::class_value_to_python<T, held_type>>();
    }
    // An abstract class is only ever held by pointer, in instances made by C++.
    if constexpr (!std::is_abstract<T>::value) {
      set_instance_size(objects::holder_instance_size<holder_type>());
    }
  }

  // The memory of `instance` as def_buffer's function describes it (buffer_info, complete only
  // where buffer.hpp is included, is named through a parameter).
  template <class F, class Info = buffer_info>
  static Info describe_buffer(PyObject* instance, void const* function) {
    converter::registration const& converters = converter::registered<exposed>::converters;
    void* const self = converter::get_lvalue_from_python(instance, converters);
    if (self == nullptr) converter::throw_no_reference_from_python(instance, converters);
    return (*const_cast<F*>(static_cast<F const*>(function)))(*static_cast<exposed*>(self));
  }

  template <class O>
  using operand_type = typename detail::operand_type<T, O>::type;

  using exposed = detail::exposed_type<T>;

  // The instance a member of C is read from or written to: the exposed class when C is that
  // class or one of its bases (instances made by C++ hold no wrapper), otherwise T (a member
  // of the wrapper class itself).
  template <class C>
  using member_self = std::conditional_t<std::is_base_of<C, exposed>::value, exposed, T>;

  // What a callable becomes as a method: a member function of a base of the exposed class
  // takes the instance as the exposed class (derived_method); anything else stays as it is.
  template <class F>
  static auto method_of(F f) {
    if constexpr (std::is_member_function_pointer<F>::value) {
      using owner = typename detail::member_class<F>::type;
      if constexpr (!std::is_same<owner, exposed>::value &&
                    std::is_convertible<exposed*, owner*>::value) {
        return detail::derived_method<exposed, F>{f};
      } else {
        return f;
      }
    } else {
      return f;
    }
  }

  // Python's rule for a class that defines __eq__: without a __hash__ of its own, equal
  // objects would hash apart, so its instances are unhashable (__hash__ is None) until one is
  // bound, before or after.
  void hide_identity_hash() {
    object const hash_name(python::detail::new_ref(PyUnicode_InternFromString("__hash__")));
    int const own =
        PyDict_Contains(reinterpret_cast<PyTypeObject*>(ptr())->tp_dict, hash_name.ptr());
    if (own < 0) throw_error_already_set();
    if (own == 0) setattr("__hash__", object());
  }

  template <class F>
  static object function_of(F f) {
    return function_of(std::move(f), detail::binding_extras<>());
  }
  template <class F, class... Extras>
  static object function_of(F f, detail::binding_extras<Extras...> const& extras) {
    if constexpr (api::is_object_like<std::decay_t<F>>::value) {
      return object(f);
    } else {
      return detail::function_with<T>(method_of(std::move(f)), extras);
    }
  }

  template <class C, class M>
  static object member_getter(M C::*member) {
    using self_type = member_self<C>;
    using value_type = std::remove_cv_t<M>;
    if constexpr (converter::is_registry_converted<value_type>::value) {
      return make_function([member](self_type& self) -> M& { return self.*member; },
                           return_internal_reference<>());
    } else if constexpr (detail::is_unique_ptr<value_type>::value) {
      return make_function([member](self_type& self) { return (self.*member).get(); },
                           return_internal_reference<>());
    } else {
      using reader = detail::member_reader<self_type, C, M>;
      return detail::member_accessor_function(reader{member},
                                              &detail::member_get_entry<self_type, C, M>);
    }
  }
};

}  // namespace corvane::python

#endif
