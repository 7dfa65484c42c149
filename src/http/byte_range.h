// The one reader of Range headers ("bytes=a-b", "bytes=a-", "bytes=-n"), with the two readings
// the application's doors need.
#pragma once

#include <cstdint>
#include <string>

namespace gd {

// How a door reads a Range header that is not a plain single range.
enum class RangeReading {
  // The asset protocol and the page: a malformed header or a list of ranges is ignored (the
  // whole resource), and a range that starts at or past the end is unsatisfiable (416).
  standard,
  // The preview: the first range of a list counts, a bound that is not a number counts as
  // absent, and a range it cannot serve gets the whole file; the preview never answers 416.
  lenient,
};

enum class RangeAnswer { whole, partial, unsatisfiable };

struct RangeRequest {
  RangeAnswer answer = RangeAnswer::whole;
  std::uint64_t first = 0;   // the first byte served
  std::uint64_t length = 0;  // bytes served (the whole size for `whole`)
};

// The range a header (nothing when absent) asks of a resource of `size` bytes. A header that is
// not plain visible ASCII text is ignored.
RangeRequest parse_range(const std::string* header, std::uint64_t size,
                         RangeReading reading = RangeReading::standard);

}  // namespace gd
