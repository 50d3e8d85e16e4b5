#pragma once
// Every refusal of the publisher is one of these: a message that names the
// file or entry at fault, shown to the operator as it is.
#include <stdexcept>
#include <string>

namespace publisher {

class PublishError : public std::runtime_error {
 public:
  explicit PublishError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace publisher
