// type_info: the comparable identity of a C++ type, the key of the converter registry and the
// source of every C++ type name in messages and signatures. Identities compare through the
// C++ run time, so separately built modules agree on them.
#ifndef CORVANE_PYTHON_TYPE_ID_HPP
#define CORVANE_PYTHON_TYPE_ID_HPP

#include <corvane/python/config.hpp>

#include <iosfwd>
#include <type_traits>
#include <typeinfo>

namespace corvane::python {

namespace detail {
// The readable C++ form of a run-time type name, decoded once: the same name always yields
// the same pointer, valid for the life of the process.
CORVANE_PYTHON_DECL char const* readable_type_name(char const* raw_name);
}  // namespace detail

class type_info {
 public:
  type_info(std::type_info const& id = typeid(void)) noexcept : id_(&id) {}  // NOLINT

  // The readable name of the type (int, std::string, ns::widget), one pointer per type.
  char const* name() const { return detail::readable_type_name(id_->name()); }
  // The C++ run time's own name, unchanged.
  char const* raw_name() const noexcept { return id_->name(); }
  // The run time's identity object itself. Its address tells one identity object from
  // another: separately built modules may have several for one type, which compare equal.
  std::type_info const& identity() const noexcept { return *id_; }

  friend bool operator<(type_info a, type_info b) noexcept { return a.id_->before(*b.id_); }
  friend bool operator==(type_info a, type_info b) noexcept { return *a.id_ == *b.id_; }
  friend bool operator!=(type_info a, type_info b) noexcept { return !(a == b); }

 private:
  std::type_info const* id_;
};

static_assert(sizeof(type_info) == sizeof(void*), "type_info is passed as one pointer");

template <class T>
inline type_info type_id() noexcept {
  return type_info(typeid(T));
}

CORVANE_PYTHON_DECL std::ostream& operator<<(std::ostream& os, type_info const& t);

namespace detail {

// A type_info with const, volatile and reference marks, for messages.
struct decorated_type_info {
  enum decoration_bits : unsigned { const_ = 0x1, volatile_ = 0x2, reference = 0x4 };

  decorated_type_info(type_info base = type_info(), unsigned decoration = 0) noexcept
      : decoration(decoration), base_type(base) {}

  unsigned decoration;
  type_info base_type;
};

CORVANE_PYTHON_DECL std::ostream& operator<<(std::ostream& os, decorated_type_info const& t);

template <class T>
inline decorated_type_info decorated_type_id() noexcept {
  using no_ref = std::remove_reference_t<T>;
  unsigned bits = (std::is_const<no_ref>::value ? decorated_type_info::const_ : 0u) |
                  (std::is_volatile<no_ref>::value ? decorated_type_info::volatile_ : 0u) |
                  (std::is_reference<T>::value ? decorated_type_info::reference : 0u);
  return decorated_type_info(type_id<std::remove_cv_t<no_ref>>(), bits);
}

}  // namespace detail
}  // namespace corvane::python

#endif
