// Casts between C++ classes: entering classes and casts into the type table and the two cast
// graphs, the search of a graph steered by shortest-path distances, and the cache that answers
// every question after its first search. The tables themselves are declared with the rest of the
// process state; the cast functions come from extension modules.
#include <corvane/python/inheritance.hpp>

#include "../core/process_state.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvane::python::objects {

namespace {

// --- Growing the tables without failing half-way ------------------------------------------------

// Capacity for `extra` more elements, grown geometrically, so that the insertions that follow
// cannot fail.
template <class Vector>
void make_room(Vector& v, std::size_t extra) {
  if (v.capacity() - v.size() >= extra) return;
  v.reserve(std::max(v.size() + extra, 2 * v.capacity()));
}

// --- The type table -----------------------------------------------------------------------------

std::vector<cast_type_entry>::iterator lower_bound_type(std::vector<cast_type_entry>& table,
                                                        type_info type) {
  return std::lower_bound(table.begin(), table.end(), type,
                          [](cast_type_entry const& e, type_info t) { return e.type < t; });
}

cast_type_entry const* lookup_type(std::vector<cast_type_entry>& table, type_info type) {
  auto const at = lower_bound_type(table, type);
  return at != table.end() && at->type == type ? &*at : nullptr;
}

// The entry of `type`, made with the next vertex number of both graphs when it is new. Needs
// room for one more entry and one more vertex in each graph.
cast_type_entry& enter_type(cast_tables& tables, type_info type) {
  auto const at = lower_bound_type(tables.type_table, type);
  if (at != tables.type_table.end() && at->type == type) return *at;
  std::size_t const vertex = tables.any_cast_graph.vertices.size();
  tables.any_cast_graph.vertices.emplace_back();
  tables.upcast_graph.vertices.emplace_back();
  return *tables.type_table.insert(at, cast_type_entry{type, vertex, nullptr});
}

void make_room_for_types(cast_tables& tables, std::size_t count) {
  make_room(tables.type_table, count);
  make_room(tables.any_cast_graph.vertices, count);
  make_room(tables.upcast_graph.vertices, count);
}

// --- The graphs ---------------------------------------------------------------------------------

void make_room_for_edge(cast_graph& graph, std::size_t source, std::size_t target) {
  make_room(graph.vertices[source].out_edges, 1);
  make_room(graph.vertices[target].in_edges, 1);
}

void add_edge(cast_graph& graph, std::size_t source, std::size_t target, cast_function cast) {
  graph.vertices[source].out_edges.push_back({target, cast});
  graph.vertices[target].in_edges.push_back(source);
  // A new edge can shorten any path, or make one where there was none: every row is stale.
  graph.distances.entries.clear();
}

// Row `target` of the graph's distance matrix, computed by one breadth-first search backwards
// from the target the first time it is asked for.
std::uint64_t const* distances_to(cast_graph& graph, std::size_t target) {
  std::size_t const n = graph.vertices.size();
  std::vector<std::uint64_t>& entries = graph.distances.entries;
  if (entries.size() != n * n) entries.assign(n * n, distance_matrix::unreached);
  std::uint64_t* const row = entries.data() + target * n;
  if (row[target] == 0) return row;

  // Every entry of an uncomputed row is `unreached`: rows become uncomputed only by a fresh
  // layout of the whole matrix.
  row[target] = 0;
  std::vector<std::size_t> frontier{target};
  for (std::size_t next = 0; next < frontier.size(); ++next) {
    std::size_t const u = frontier[next];
    for (std::size_t v : graph.vertices[u].in_edges) {
      if (row[v] != distance_matrix::unreached) continue;
      row[v] = row[u] + 1;
      frontier.push_back(v);
    }
  }
  return row;
}

// --- The search ---------------------------------------------------------------------------------

void* identity_cast(void* p) { return p; }

// A step still to take: apply `cast` to `address` to arrive at `vertex`, `distance` edges from
// the target.
struct search_step {
  std::uint64_t distance;
  void* address;
  std::size_t vertex;
  cast_function cast;
};

// A binary max-heap on the distance, so that the step farthest from the target comes out first.
// Among equal distances the heap's own order decides: the hole left at the root by a removal
// moves down along the larger child, the right one on a tie, to the bottom, and the entry that
// fills it (the last one) then moves up past parents whose distance is smaller, as a new entry
// does. The order is part of the answer where a class has several sub-objects of the target.
class search_queue {
 public:
  bool empty() const noexcept { return heap_.empty(); }

  void push(search_step step) {
    heap_.push_back(step);
    move_up(heap_.size() - 1, step);
  }

  search_step pop() noexcept {
    search_step const top = heap_.front();
    search_step const last = heap_.back();
    heap_.pop_back();
    std::size_t const n = heap_.size();
    if (n == 0) return top;
    std::size_t hole = 0;
    for (;;) {
      std::size_t const right = 2 * hole + 2;
      std::size_t child;
      if (right < n) {
        child = heap_[right].distance < heap_[right - 1].distance ? right - 1 : right;
      } else if (right - 1 < n) {
        child = right - 1;
      } else {
        break;
      }
      heap_[hole] = heap_[child];
      hole = child;
    }
    move_up(hole, last);
    return top;
  }

 private:
  void move_up(std::size_t hole, search_step step) noexcept {
    while (hole > 0) {
      std::size_t const parent = (hole - 1) / 2;
      if (!(heap_[parent].distance < step.distance)) break;
      heap_[hole] = heap_[parent];
      hole = parent;
    }
    heap_[hole] = step;
  }

  std::vector<search_step> heap_;
};

// The (vertex, address) pairs already expanded, sorted.
class visited_set {
 public:
  // Whether the pair was new.
  bool insert(std::size_t vertex, void* address) {
    key const k{vertex, reinterpret_cast<std::uintptr_t>(address)};
    auto const at = std::lower_bound(pairs_.begin(), pairs_.end(), k);
    if (at != pairs_.end() && *at == k) return false;
    pairs_.insert(at, k);
    return true;
  }

 private:
  using key = std::pair<std::size_t, std::uintptr_t>;
  std::vector<key> pairs_;
};

// `p`, an object of the class at vertex `source`, as the class at vertex `target`, or null.
void* search(cast_graph& graph, void* p, std::size_t source, std::size_t target) {
  std::uint64_t const* const distance = distances_to(graph, target);
  if (distance[source] == distance_matrix::unreached) return nullptr;

  search_queue queue;
  visited_set visited;
  queue.push({distance[source], p, source, &identity_cast});
  while (!queue.empty()) {
    search_step const step = queue.pop();
    void* const address = step.cast(step.address);
    if (address == nullptr) continue;  // not an object of that class: the path ends here
    if (step.vertex == target) return address;
    if (!visited.insert(step.vertex, address)) continue;
    for (cast_edge const& edge : graph.vertices[step.vertex].out_edges) {
      queue.push({distance[edge.target], address, edge.target, edge.cast});
    }
  }
  return nullptr;
}

// --- The cache ----------------------------------------------------------------------------------

struct cast_question {
  type_info source_type;
  type_info target_type;
  std::int64_t offset;
  type_info dynamic_type;
};

bool precedes(cast_cache_entry const& e, cast_question const& q) noexcept {
  if (e.source_type != q.source_type) return e.source_type < q.source_type;
  if (e.target_type != q.target_type) return e.target_type < q.target_type;
  if (e.offset != q.offset) return e.offset < q.offset;
  return e.dynamic_type < q.dynamic_type;
}

bool answers(cast_cache_entry const& e, cast_question const& q) noexcept {
  return e.source_type == q.source_type && e.target_type == q.target_type && e.offset == q.offset &&
         e.dynamic_type == q.dynamic_type;
}

// Byte distances between addresses, in the two's complement of the 64-bit address space.
std::int64_t difference(void* a, void* b) noexcept {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(a) -
                                   reinterpret_cast<std::uintptr_t>(b));
}

void* displaced(void* p, std::int64_t by) noexcept {
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) +
                                 static_cast<std::uintptr_t>(by));
}

// Removes the unreachable answers, which a new cast may make reachable, unless the cache has not
// grown since they were last removed (then there are none).
void prune_unreachable(cast_tables& tables) {
  std::vector<cast_cache_entry>& cache = tables.cast_result_cache;
  if (cache.size() <= tables.length_after_pruning) return;
  std::erase_if(cache, [](cast_cache_entry const& e) { return e.result == unreachable_offset; });
  tables.length_after_pruning = cache.size();
}

// Both types' entries, or false when one of them is unknown.
bool lookup_types(cast_tables& tables, type_info source, type_info target,
                  cast_type_entry const*& source_entry, cast_type_entry const*& target_entry) {
  source_entry = lookup_type(tables.type_table, source);
  if (source_entry == nullptr) return false;
  target_entry = lookup_type(tables.type_table, target);
  return target_entry != nullptr;
}

// --- The hints ----------------------------------------------------------------------------------

std::size_t first_hint_slot(std::type_info const* source, std::type_info const* target,
                            bool polymorphic, std::size_t mask) noexcept {
  // Identity objects are aligned: the lowest bits say nothing; the multiplication spreads the
  // rest over the bits that index.
  auto const a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(source));
  auto const b = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(target));
  std::uint64_t const mixed =
      ((a >> 3) ^ (b << 7) ^ (polymorphic ? 1u : 0u)) * UINT64_C(0x9E3779B97F4A7C15);
  return static_cast<std::size_t>(mixed >> 32) & mask;
}

bool same_pair(cast_hint const& h, std::type_info const* source, std::type_info const* target,
               bool polymorphic) noexcept {
  return h.source == source && h.target == target && h.polymorphic == polymorphic;
}

// The hint for the pair, or null.
cast_hint const* find_hint(cast_tables const& tables, std::type_info const* source,
                           std::type_info const* target, bool polymorphic) noexcept {
  std::vector<cast_hint> const& hints = tables.hints;
  if (hints.empty()) return nullptr;
  std::size_t const mask = hints.size() - 1;
  for (std::size_t i = first_hint_slot(source, target, polymorphic, mask);; i = (i + 1) & mask) {
    cast_hint const& h = hints[i];
    if (same_pair(h, source, target, polymorphic)) return &h;
    if (h.source == nullptr) return nullptr;
  }
}

// Puts the hint in the slot of its pair or the first free one; whether that one was free.
bool place_hint(std::vector<cast_hint>& hints, cast_hint const& hint) noexcept {
  std::size_t const mask = hints.size() - 1;
  std::size_t i = first_hint_slot(hint.source, hint.target, hint.polymorphic, mask);
  while (hints[i].source != nullptr &&
         !same_pair(hints[i], hint.source, hint.target, hint.polymorphic)) {
    i = (i + 1) & mask;
  }
  bool const was_free = hints[i].source == nullptr;
  hints[i] = hint;
  return was_free;
}

// Remembers the answer for its pair, in place of the pair's earlier one. A hint is only a
// shortcut: without memory for more, the tables answer the next time too.
void remember(cast_tables& tables, cast_hint const& hint) noexcept {
  std::vector<cast_hint>& hints = tables.hints;
  if (2 * (tables.hints_used + 1) > hints.size()) {
    try {
      std::vector<cast_hint> larger(hints.empty() ? 64 : 2 * hints.size(), cast_hint{});
      for (cast_hint const& h : hints) {
        if (h.source != nullptr) place_hint(larger, h);
      }
      hints.swap(larger);
    } catch (std::bad_alloc const&) {
      return;
    }
  }
  if (place_hint(hints, hint)) ++tables.hints_used;
}

// A registration can change any answer: every hint goes.
void forget_hints(cast_tables& tables) noexcept {
  std::fill(tables.hints.begin(), tables.hints.end(), cast_hint{});
  tables.hints_used = 0;
}

// find_static_type (polymorphic false) and find_dynamic_type (true). The pair's hint answers
// when its question was this one; otherwise the cache does, whose answer the hint then
// remembers. A static cast asks the cache first: it answers only questions about known types,
// and types are never forgotten, so the type table is read on a miss. A dynamic cast needs the
// source's dynamic-id function for the object's dynamic type, from the hint or else from the
// source's entry, which is asked for only when both types are known.
void* convert(void* p, type_info source, type_info target, bool polymorphic) {
  // A null pointer is no object, and its answer must not stand for the class's real objects.
  if (p == nullptr) return nullptr;
  cast_tables& tables = state::cast_tables();
  cast_hint const* const hint =
      find_hint(tables, &source.identity(), &target.identity(), polymorphic);
  cast_type_entry const* source_entry = nullptr;
  cast_type_entry const* target_entry = nullptr;
  dynamic_id_function dynamic_id = nullptr;
  if (hint != nullptr) {
    dynamic_id = hint->dynamic_id;
  } else if (polymorphic) {
    if (!lookup_types(tables, source, target, source_entry, target_entry)) return nullptr;
    dynamic_id = source_entry->dynamic_id;
  }
  void* most_derived = p;
  type_info dynamic_type = source;
  if (dynamic_id != nullptr) {
    std::pair<void*, type_info> const identity = dynamic_id(p);
    most_derived = identity.first;
    dynamic_type = identity.second;
  }
  cast_question const question{source, target, difference(p, most_derived), dynamic_type};
  if (hint != nullptr && hint->dynamic_type == &dynamic_type.identity() &&
      hint->offset == question.offset) {
    return hint->result == unreachable_offset ? nullptr : displaced(p, hint->result);
  }
  cast_hint next{&source.identity(),
                 &target.identity(),
                 polymorphic,
                 dynamic_id,
                 &dynamic_type.identity(),
                 question.offset,
                 0};

  std::vector<cast_cache_entry>& cache = tables.cast_result_cache;
  auto const at = std::lower_bound(cache.begin(), cache.end(), question, precedes);
  if (at != cache.end() && answers(*at, question)) {
    next.result = at->result;
    remember(tables, next);
    return at->result == unreachable_offset ? nullptr : displaced(p, at->result);
  }

  if (source_entry == nullptr &&
      !lookup_types(tables, source, target, source_entry, target_entry)) {
    return nullptr;
  }
  std::size_t const source_vertex = source_entry->vertex;
  std::size_t const target_vertex = target_entry->vertex;
  std::size_t const position = static_cast<std::size_t>(at - cache.begin());
  cast_graph& graph =
      polymorphic && dynamic_type != source ? tables.any_cast_graph : tables.upcast_graph;
  void* const answer = search(graph, p, source_vertex, target_vertex);
  cast_cache_entry const entry{question.source_type, question.target_type, question.offset,
                               question.dynamic_type,
                               answer == nullptr ? unreachable_offset : difference(answer, p)};
  cache.insert(cache.begin() + static_cast<std::ptrdiff_t>(position), entry);
  next.result = entry.result;
  remember(tables, next);
  return answer;
}

}  // namespace

void add_cast(type_info source, type_info target, cast_function cast, bool downcast) {
  cast_tables& tables = state::cast_tables();
  forget_hints(tables);
  prune_unreachable(tables);

  make_room_for_types(tables, 2);
  std::size_t const source_vertex = enter_type(tables, source).vertex;
  std::size_t const target_vertex = enter_type(tables, target).vertex;

  make_room_for_edge(tables.any_cast_graph, source_vertex, target_vertex);
  if (!downcast) make_room_for_edge(tables.upcast_graph, source_vertex, target_vertex);
  if (!downcast) add_edge(tables.upcast_graph, source_vertex, target_vertex, cast);
  add_edge(tables.any_cast_graph, source_vertex, target_vertex, cast);
}

void register_dynamic_id_aux(type_info static_type, dynamic_id_function dynamic_id) {
  cast_tables& tables = state::cast_tables();
  forget_hints(tables);
  make_room_for_types(tables, 1);
  enter_type(tables, static_type).dynamic_id = dynamic_id;
}

void* find_static_type(void* p, type_info source, type_info target) {
  return convert(p, source, target, false);
}

void* find_dynamic_type(void* p, type_info source, type_info target) {
  return convert(p, source, target, true);
}

}  // namespace corvane::python::objects
