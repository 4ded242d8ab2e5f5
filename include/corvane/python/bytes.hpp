// py::bytes and py::bytearray, the wrappers of Python's binary strings: built from C++ bytes,
// read in place (data(), size(), a std::string_view over a bytes' own memory) or copied out
// into a std::string.
//
//   py::bytes b("\x01\x02", 2);
//   std::string_view raw = b.view();      // valid while b lives
//   py::str text = py::bytes("abc").decode();
//   py::bytearray a("xy");
//   a.append('z');
//   a.resize(1);                          // bytearray(b"x")
#ifndef CORVANE_PYTHON_BYTES_HPP
#define CORVANE_PYTHON_BYTES_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/str.hpp>
#include <corvane/python/wrappers.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::python {

class bytes;
class bytearray;

namespace detail {

// The members read the object in place when it is a bytes (or bytearray) or a subclass of one,
// and raise TypeError for anything else a wrapper adopted.
class CORVANE_PYTHON_DECL bytes_base : public api::object {
 public:
  bytes_base(bytes_base const& other);
  bytes_base(bytes_base&& other);
  bytes_base& operator=(bytes_base const& other);
  bytes_base& operator=(bytes_base&& other);
  ~bytes_base();

  // The bytes themselves, followed by a zero byte that is not part of them.
  char const* data() const;
  std::size_t size() const;
  // The bytes in place, valid while this object lives.
  std::string_view view() const;
  // bytes.decode(encoding, errors): text.
  python::str decode(char const* encoding = "utf-8", char const* errors = "strict") const;

 protected:
  explicit bytes_base(borrowed_reference p);
  explicit bytes_base(new_reference p);
  explicit bytes_base(new_non_null_reference p);
  bytes_base();                                    // b""
  bytes_base(char const* data, std::size_t size);  // a copy of the bytes
  explicit bytes_base(api::object const& other);   // bytes(other)
};

class CORVANE_PYTHON_DECL bytearray_base : public api::object {
 public:
  bytearray_base(bytearray_base const& other);
  bytearray_base(bytearray_base&& other);
  bytearray_base& operator=(bytearray_base const& other);
  bytearray_base& operator=(bytearray_base&& other);
  ~bytearray_base();

  // The bytes in place: they move when the bytearray changes size.
  char* data() const;
  std::size_t size() const;
  // Grows (with zero bytes) or shrinks to `size` bytes; BufferError while a view exports them.
  void resize(std::size_t size) const;
  // bytearray.append(byte) and bytearray.extend(data), as Python calls them.
  void append(unsigned char byte) const;
  void extend(api::object const& data) const;
  void extend(std::string_view data) const;
  python::str decode(char const* encoding = "utf-8", char const* errors = "strict") const;

 protected:
  explicit bytearray_base(borrowed_reference p);
  explicit bytearray_base(new_reference p);
  explicit bytearray_base(new_non_null_reference p);
  bytearray_base();  // bytearray()
  bytearray_base(char const* data, std::size_t size);
  explicit bytearray_base(api::object const& other);  // bytearray(other)
};

}  // namespace detail

class bytes : public detail::typed_wrapper<detail::bytes_base> {
  using base = detail::typed_wrapper<detail::bytes_base>;

 public:
  bytes() {}
  bytes(char const* s)
      : base(detail::construct_base, s, std::char_traits<char>::length(s)) {}  // NOLINT
  bytes(char const* data, std::size_t size) : base(detail::construct_base, data, size) {}
  bytes(std::string const& s) : base(detail::construct_base, s.data(), s.size()) {}  // NOLINT
  bytes(std::string_view s) : base(detail::construct_base, s.data(), s.size()) {}    // NOLINT
  // bytes(o): of any object bytes() takes (a buffer, an iterable of ints, ...).
  explicit bytes(api::object const& other) : base(detail::construct_base, other) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;

  // A copy of the bytes.
  explicit operator std::string() const { return std::string(data(), size()); }
};

class bytearray : public detail::typed_wrapper<detail::bytearray_base> {
  using base = detail::typed_wrapper<detail::bytearray_base>;

 public:
  bytearray() {}
  bytearray(char const* s)  // NOLINT
      : base(detail::construct_base, s, std::char_traits<char>::length(s)) {}
  bytearray(char const* data, std::size_t size) : base(detail::construct_base, data, size) {}
  bytearray(std::string const& s)  // NOLINT
      : base(detail::construct_base, s.data(), s.size()) {}
  bytearray(std::string_view s)  // NOLINT
      : base(detail::construct_base, s.data(), s.size()) {}
  explicit bytearray(api::object const& other) : base(detail::construct_base, other) {}

  using base::base;

  explicit operator std::string() const { return std::string(data(), size()); }
};

namespace detail {
template <>
struct wrapper_type<bytes> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyBytes_Type; }
};
template <>
struct wrapper_type<bytearray> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyByteArray_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
