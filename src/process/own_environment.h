// Variables this process sets in its own environment for the helper processes that libraries
// start from it, and keeps from the children it starts itself.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gd {

// Sets `name` to `value` in this process's environment, where every process a library starts
// from it finds it (WebKit's helper processes take the environment of the moment they start),
// while the children started through `child_environment`, and those started with a launch
// context built from `inherited_values`, get the value the variable had before, or go without
// it when it had none. setenv is not safe beside other threads: call only while the process has
// one thread, before anything reads `inherited_values`.
void set_own_variable(const std::string& name, const std::string& value);

// The variables set with `set_own_variable`, each with the value it had before the first call
// for it (none when it was not set): what this process's own children get.
const std::map<std::string, std::optional<std::string>>& inherited_values();

}  // namespace gd
