// A field that a table's rows must give: it has no default, so a row that
// leaves it out does not compile, and neither does a null given to it.
#pragma once

#include <type_traits>

namespace pelorin {

template <class T>
struct Required {
  T value;
  // Only in a constant expression, where the throw is a compile error.
  consteval Required(T given) : value(given) {  // NOLINT: converting, as the tables are written
    if constexpr (std::is_pointer_v<T>)
      if (given == nullptr) throw "a table entry is null";
  }
  constexpr operator T() const { return value; }  // NOLINT: read as the value itself
};

}  // namespace pelorin
