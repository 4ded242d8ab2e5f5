// The copy, move and adoption members that every wrapper base defines alike: each passes its
// reference to api::object, which owns it. Used once per base, then undefined.
#ifndef CORVANE_PYTHON_SRC_WRAPPERS_WRAPPER_BASE_RULE_HPP
#define CORVANE_PYTHON_SRC_WRAPPERS_WRAPPER_BASE_RULE_HPP

#define CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(name)   \
  name::name(name const& other) : api::object(other) {} \
  name::name(name&& other) : api::object(other) {}      \
  name& name::operator=(name const& other) {            \
    api::object::operator=(other);                      \
    return *this;                                       \
  }                                                     \
  name& name::operator=(name&& other) {                 \
    api::object::operator=(other);                      \
    return *this;                                       \
  }                                                     \
  name::~name() = default;                              \
  name::name(borrowed_reference p) : api::object(p) {}  \
  name::name(new_reference p) : api::object(p) {}       \
  name::name(new_non_null_reference p) : api::object(p) {}

#endif
