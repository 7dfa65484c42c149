// Variables this process sets in its own environment for the helper processes that libraries
// start from it, and keeps from the children it starts itself.
#include "process/own_environment.h"

#include <cstdlib>

namespace gd {
namespace {

// Written only while the process has one thread; read by any thread afterwards.
std::map<std::string, std::optional<std::string>>& values() {
  static std::map<std::string, std::optional<std::string>> inherited;
  return inherited;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
  const char* before = std::getenv(name.c_str());
  // A second call for the same variable keeps the value from before the first.
  values().emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
  ::setenv(name.c_str(), value.c_str(), 1);
}

const std::map<std::string, std::optional<std::string>>& inherited_values() { return values(); }

}  // namespace gd
