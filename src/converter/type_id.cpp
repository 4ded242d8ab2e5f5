// Readable C++ type names: the run time's encoded names are demangled once per type and kept
// for the life of the process; the stream operators of type_info and decorated_type_info.
#include <corvane/python/type_id.hpp>

#include "../core/process_state.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

namespace corvane::python {

namespace {

void replace_all(std::string& text, char const* from, char const* to) {
  std::size_t const from_size = std::strlen(from);
  std::size_t const to_size = std::strlen(to);
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to_size)) {
    text.replace(at, from_size, to);
  }
}

// The standard library's spelled-out names, as users write them.
std::string tidy(std::string name) {
  replace_all(name, "std::__cxx11::", "std::");
  replace_all(name, "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
              "std::string");
  replace_all(name,
              "std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >",
              "std::wstring");
  replace_all(name, "std::basic_string_view<char, std::char_traits<char> >", "std::string_view");
  return name;
}

std::string demangle(char const* raw) {
  // Names that begin with '*' are local to one module; the rest is the encoded name.
  if (*raw == '*') ++raw;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> decoded(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return tidy(status == 0 && decoded ? std::string(decoded.get()) : std::string(raw));
}

}  // namespace

namespace detail {

char const* readable_type_name(char const* raw_name) {
  // Keyed by the encoded text, because separately built modules have separate name pointers
  // for one type.
  auto& names = state::readable_type_names();
  auto found = names.find(raw_name);
  if (found == names.end()) found = names.emplace(raw_name, demangle(raw_name)).first;
  return found->second.c_str();
}

std::ostream& operator<<(std::ostream& os, decorated_type_info const& t) {
  os << t.base_type;
  if (t.decoration & decorated_type_info::const_) os << " const";
  if (t.decoration & decorated_type_info::volatile_) os << " volatile";
  if (t.decoration & decorated_type_info::reference) os << "&";
  return os;
}

}  // namespace detail

std::ostream& operator<<(std::ostream& os, type_info const& t) { return os << t.name(); }

}  // namespace corvane::python
