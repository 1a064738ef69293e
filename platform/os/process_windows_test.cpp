// What only Windows does: a child lives in a job that kills it when the job closes, so the
// children of a process that ends without waiting for them end with it.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/os/process.h"

namespace dbu::os {
namespace {

TEST(ProcessWindowsTest, AChildEndsWithTheProcessThatStartedIt) {
  StartOptions o = {.program = OS_TEST_CHILD, .args = {"os_test_child", "leave"}};
  o.out.kind = Output::Pipe;
  Child runner = Child::Start(o);
  EXPECT_EQ(runner.Wait().code, 0);
  const DWORD left = static_cast<DWORD>(std::stoul(runner.out));
  ASSERT_NE(left, 0u);
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, left);
  if (h == nullptr) return;  // already gone
  // It would sleep a minute; its job closed with the runner.
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  EXPECT_NE(code, STILL_ACTIVE);
  CloseHandle(h);
}

}  // namespace
}  // namespace dbu::os
