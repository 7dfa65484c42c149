// The state that bridge commands reach, keyed by its type: the bridge stores only how to find
// each object, never what it is.
#pragma once

#include <functional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace gd {

class ManagedState {
 public:
  // Makes a T reachable through `find`, which is asked at every call: state created after the
  // dispatcher (or never) is seen as it stands when a command runs. Register before the first
  // call; lookups may then come from any thread.
  template <class T>
  void manage(std::function<T*()> find) {
    finders_[std::type_index(typeid(T))] = [find = std::move(find)]() -> void* { return find(); };
  }

  // The managed T, or null when none is registered or it does not exist yet.
  template <class T>
  T* get() const {
    auto it = finders_.find(std::type_index(typeid(T)));
    return it == finders_.end() ? nullptr : static_cast<T*>(it->second());
  }

 private:
  std::unordered_map<std::type_index, std::function<void*()>> finders_;
};

}  // namespace gd
