// Fuzzes the two readers of a Range header: the schemes' and the loopback endpoint's
// (http/scheme_request) and the preview's (engine/preview_protocol). The first eight bytes
// give the resource's size, the rest is the header's value. Whatever range either answers
// must lie inside the resource.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/preview_protocol.h"
#include "http/scheme_request.h"

namespace {

void check_schemes(const std::string& header, std::uint64_t size) {
  const gd::RangeRequest r = gd::parse_range(&header, size);
  switch (r.answer) {
    case gd::RangeAnswer::whole:
      if (r.range.first != 0 || r.range.length != size) std::abort();
      break;
    case gd::RangeAnswer::partial:
      if (r.range.length == 0 || r.range.first >= size || r.range.length > size - r.range.first)
        std::abort();
      break;
    case gd::RangeAnswer::unsatisfiable:
      break;
  }
}

void check_preview(const std::string& header, std::uint64_t size) {
  const auto r = gd::parse_byte_range(header, size);
  if (r && (r->start > r->end || r->end >= size)) std::abort();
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
    check_schemes(header, s);
    check_preview(header, s);
  }
  return 0;
}
