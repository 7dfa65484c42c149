// The answer to one call from the page.
#pragma once

#include <string>

namespace gd {

// Answers one bridge call exactly once. Safe to call from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  // Resolves the page's call with a compact JSON text.
  virtual void resolve(std::string json_text) = 0;
  // Rejects the page's call with the plain error text.
  virtual void reject(std::string message) = 0;
};

}  // namespace gd
