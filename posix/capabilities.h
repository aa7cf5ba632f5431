#pragma once
// The frame writer's strings, from the terminal's terminfo description.

#include <string>

#include "core/frame.h"

namespace posix {

class TerminfoCapabilities final : public core::Capabilities {
 public:
  // Takes the strings of the description that terminfo::load loaded.
  void load();
  std::string cursor_address(int row, int col) const override;
  std::string right(int n) const override;
  std::string left(int n) const override;
  std::string down(int n) const override;
  std::string up(int n) const override;
};

}  // namespace posix
