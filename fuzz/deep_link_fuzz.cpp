// Fuzzes the readers of links handed to the application from outside: the URL parser and its
// form decoding, the account link reader, and the reader of a second launch's link list.
// A URL the parser accepts must read back the same from its own serialized text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "core/url.h"
#include "service/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto url = gd::parse_url(text)) {
    const std::string once = url->serialize();
    auto again = gd::parse_url(once);
    if (!again || again->serialize() != once) std::abort();
    for (const auto& [name, value] : gd::parse_form(url->query.value_or(""))) {
      if (!gd::is_valid_utf8(name) || !gd::is_valid_utf8(value)) std::abort();
    }
  }

  if (auto link = gd::parse_auth_deep_link(text)) {
    if (link->email && link->email->empty()) std::abort();
  }

  (void)gd::percent_decode(text);

  if (auto urls = gd::deep_link_event_urls(text)) {
    for (const auto& url : *urls)
      if (!gd::parse_url(url)) std::abort();
  }
  return 0;
}
