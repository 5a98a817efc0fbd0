// A field that a table's rows must give: it has no default, so a row that
// leaves it out does not compile, and neither does a null given to it.
#pragma once

#include <cstddef>

namespace pelorin {

template <class T>
struct Required {
  T value;
  // consteval: the rows are written out in the source, never made at run time.
  consteval Required(T given) : value(given) {}  // NOLINT: converting, as the tables are written
  // A null is refused by its type, not by comparing an address, which a
  // sanitizing build cannot do in a constant expression.
  Required(std::nullptr_t) = delete;
  constexpr operator T() const { return value; }  // NOLINT: read as the value itself
};

}  // namespace pelorin
