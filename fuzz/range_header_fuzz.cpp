// Fuzzes the reader of Range headers in both its readings: the standard one of the asset
// protocol and the page, and the lenient one of the preview, which never answers 416. The
// first eight bytes give the resource's size, the rest is the header's value. Whatever range
// either reading answers must lie inside the resource.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/byte_range.h"

namespace {

void check(const std::string& header, std::uint64_t size, gd::RangeReading reading) {
  const gd::RangeRequest r = gd::parse_range(&header, size, reading);
  switch (r.answer) {
    case gd::RangeAnswer::whole:
      if (r.first != 0 || r.length != size) std::abort();
      break;
    case gd::RangeAnswer::partial:
      if (r.length == 0 || r.first >= size || r.length > size - r.first) std::abort();
      break;
    case gd::RangeAnswer::unsatisfiable:
      if (reading == gd::RangeReading::lenient) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t resource = 0;
  if (size >= sizeof resource) {
    std::memcpy(&resource, data, sizeof resource);
    data += sizeof resource;
    size -= sizeof resource;
  }
  const std::string header(reinterpret_cast<const char*>(data), size);
  // The size as read, and small sizes where the edges are.
  for (std::uint64_t s : {resource, resource % 4096, std::uint64_t{0}, std::uint64_t{1}}) {
    check(header, s, gd::RangeReading::standard);
    check(header, s, gd::RangeReading::lenient);
  }
  return 0;
}
