// Every conversion of standard library types, kept out of the umbrella header so that modules
// that do not use them do not parse the standard headers they need. Each family has a header
// of its own, which may be included alone:
//   <corvane/python/stl/vector.hpp>       std::vector, std::array, std::list, std::deque <-> list
//   <corvane/python/stl/map.hpp>          std::map, std::unordered_map <-> dict
//   <corvane/python/stl/set.hpp>          std::set, std::unordered_set <-> set
//   <corvane/python/stl/tuple.hpp>        std::pair, std::tuple <-> tuple
//   <corvane/python/stl/optional.hpp>     std::optional <-> the value, or None
//   <corvane/python/stl/variant.hpp>      std::variant <-> the held alternative; std::monostate
//   <corvane/python/stl/string_view.hpp>  std::string_view parameters: a view of a str or bytes
//   <corvane/python/stl/filesystem.hpp>   std::filesystem::path <- str, bytes, os.PathLike;
//                                         -> pathlib.Path
//   <corvane/python/stl/functional.hpp>   std::function <-> Python callables
// Include them before the bindings that use them.
#ifndef CORVANE_PYTHON_STL_HPP
#define CORVANE_PYTHON_STL_HPP

#include <corvane/python/stl/filesystem.hpp>
#include <corvane/python/stl/functional.hpp>
#include <corvane/python/stl/map.hpp>
#include <corvane/python/stl/optional.hpp>
#include <corvane/python/stl/set.hpp>
#include <corvane/python/stl/string_view.hpp>
#include <corvane/python/stl/tuple.hpp>
#include <corvane/python/stl/variant.hpp>
#include <corvane/python/stl/vector.hpp>

#endif
