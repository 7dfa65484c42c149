// Variables the application sets in its own environment for WebKit's helper processes: its own
// children get the values from before, as a real child lists them.
#include "process/own_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "process/proc.h"
#include "support/test_support.h"

namespace {

TEST(OwnVariable, ChildrenGetTheValuesFromBefore) {
  const gdtest::EnvGuard had("GD_TEST_OWN_HAD", "the user's: a=b"),
      lacked("GD_TEST_OWN_LACKED", std::nullopt), set("GD_TEST_OWN_SET", "the user's");
  gd::set_own_variable("GD_TEST_OWN_HAD", "own");
  gd::set_own_variable("GD_TEST_OWN_HAD", "own, again");
  gd::set_own_variable("GD_TEST_OWN_LACKED", "own");
  gd::set_own_variable("GD_TEST_OWN_SET", "own");
  EXPECT_STREQ(std::getenv("GD_TEST_OWN_HAD"), "own, again");
  EXPECT_STREQ(std::getenv("GD_TEST_OWN_LACKED"), "own");

  gd::Command command = gd::new_command("env");
  command.set_env("GD_TEST_OWN_SET", "the command's");
  const auto listed = gd::run_capture(command);
  ASSERT_TRUE(listed);
  std::vector<std::string> own;
  std::istringstream lines(*listed);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("GD_TEST_OWN_", 0) == 0) own.push_back(line);
  std::sort(own.begin(), own.end());
  // The value from before, none where there was none, and a command's own value over both.
  EXPECT_EQ(own, (std::vector<std::string>{"GD_TEST_OWN_HAD=the user's: a=b",
                                           "GD_TEST_OWN_SET=the command's"}));
}

}  // namespace
