// What the class builder registers for an exposed class T, and how it makes T's holders: the
// casts to and from its bases and the dynamic-id functions of polymorphic classes, the holder
// that a class's held type selects, and T's conversion to Python by value.
#ifndef CORVANE_PYTHON_DETAIL_CLASS_REGISTRATION_HPP
#define CORVANE_PYTHON_DETAIL_CLASS_REGISTRATION_HPP

#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/detail/value_holder.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/inheritance.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/wrapper.hpp>

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace corvane::python::detail {

// --- the class graph ---------------------------------------------------------------------

template <class Source, class Target>
void* upcast(void* p) {
  return static_cast<Target*>(static_cast<Source*>(p));
}

template <class Source, class Target>
void* downcast(void* p) {
  return dynamic_cast<Target*>(static_cast<Source*>(p));
}

template <class T>
std::pair<void*, type_info> dynamic_id(void* p) {
  T* const object = static_cast<T*>(p);
  return {dynamic_cast<void*>(object), type_info(typeid(*object))};
}

template <class T>
void register_dynamic_id() {
  if constexpr (std::is_polymorphic<T>::value) {
    objects::register_dynamic_id_aux(type_id<T>(), &dynamic_id<T>);
  }
}

// T converts to each base; a polymorphic base converts back to T when the object is one.
template <class T, class Base>
void register_base() {
  static_assert(std::is_base_of<Base, T>::value && !std::is_same<Base, T>::value,
                "bases<...> lists base classes of the exposed class");
  objects::add_cast(type_id<T>(), type_id<Base>(), &upcast<T, Base>, false);
  if constexpr (std::is_polymorphic<Base>::value) {
    register_dynamic_id<Base>();
    objects::add_cast(type_id<Base>(), type_id<T>(), &downcast<Base, T>, true);
  }
}

template <class T, class... Bases>
void register_class_graph() {
  register_dynamic_id<T>();
  (register_base<T, Bases>(), ...);
}

// --- holders -------------------------------------------------------------------------------

template <class Pointer>
struct is_unique_ptr : std::false_type {};
template <class U, class D>
struct is_unique_ptr<std::unique_ptr<U, D>> : std::true_type {};

template <class Pointer>
struct is_shared_ptr : std::false_type {};
template <class U>
struct is_shared_ptr<std::shared_ptr<U>> : std::true_type {};

// A new Pointer to a new T(args...), or T{args...} for an aggregate.
template <class Pointer, class T, class... Args>
Pointer make_pointer(Args&&... args) {
  if constexpr (!std::is_constructible<T, Args&&...>::value) {
    return Pointer(new T{std::forward<Args>(args)...});
  } else if constexpr (is_shared_ptr<Pointer>::value) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } else {
    return Pointer(new T(std::forward<Args>(args)...));
  }
}

// A wrapper made from Python learns which instance holds it, to look its overrides up there.
template <class T>
void record_owner(T& object, PyObject* instance) noexcept {
  if constexpr (std::is_base_of<wrapper_base, T>::value) set_wrapper_owner(object, instance);
}

// A wrapper kept through a pointer may outlive the instance that holds it (C++ took a
// std::shared_ptr of its own, through shared_from_this or from a factory): when the holder
// goes, so does the instance, and the object forgets it as its owner before the pointer lets the
// object go, so that its virtuals run their C++ implementations from then on instead of looking
// overrides up on a dead instance. The instance dies with the interpreter lock held, and every
// reader of the owner holds it too.
template <class Pointer, class T>
struct wrapper_pointer_holder final : objects::pointer_holder<Pointer, T> {
  template <class... Args>
  explicit wrapper_pointer_holder(PyObject* self, Args&&... args)
      : objects::pointer_holder<Pointer, T>(self, std::forward<Args>(args)...), instance(self) {}

  ~wrapper_pointer_holder() noexcept override {
    if (T* const object = this->get()) forget_wrapper_owner(*object, instance);
  }

  PyObject* instance;  // borrowed: the instance owns this holder
};

// The holder of an instance that Python made for a T kept through Pointer.
template <class Pointer, class T>
using owning_pointer_holder =
    std::conditional_t<std::is_base_of<wrapper_base, T>::value, wrapper_pointer_holder<Pointer, T>,
                       objects::pointer_holder<Pointer, T>>;

// The holder a class with held type Held keeps its T in: by value when Held is T itself,
// otherwise through the smart pointer Held.
template <class T, class Held>
struct holder_selection {
  static_assert(std::is_same<typename std::pointer_traits<Held>::element_type, T>::value,
                "a class's held type is T itself or a smart pointer to T");
  using type = owning_pointer_holder<Held, T>;

  template <class... Args>
  static type* construct(PyObject* instance, Args&&... args) {
    type* const holder =
        objects::make_holder<type>(instance, make_pointer<Held, T>(std::forward<Args>(args)...));
    record_owner(*holder->pointer, instance);
    return holder;
  }
};

template <class T>
struct holder_selection<T, T> {
  using type = objects::value_holder<T>;

  template <class... Args>
  static type* construct(PyObject* instance, Args&&... args) {
    type* const holder = objects::make_holder<type>(instance, std::forward<Args>(args)...);
    record_owner(holder->held, instance);
    return holder;
  }
};

// --- conversion to Python by value -----------------------------------------------------------

// A copy of the object in a new instance of its class, with the class's kind of holder. A new
// reference, or null with the Python error set.
// The work is done in place, with nothing in the way on success; an exception (a failed
// allocation, the class's copy constructor) is translated as every C++ exception is.
template <class T, class Held>
struct class_value_to_python {
  static PyObject* convert(T const& value) {
    try {
      converter::registration const& converters = converter::registered<T>::converters;
      PyTypeObject* cls = converters.class_object;
      if (cls == nullptr) cls = converters.get_class_object();  // throws: there is none
      handle<> instance(cls->tp_new(cls, objects::no_arguments(), nullptr));
      holder_selection<T, Held>::construct(instance.get(), value);
      return instance.release();
    } catch (...) {
      handle_exception([] { throw; });
      return nullptr;
    }
  }
  static PyTypeObject const* get_pytype() {
    return converter::registered<T>::converters.class_object;
  }
};

}  // namespace corvane::python::detail

#endif
