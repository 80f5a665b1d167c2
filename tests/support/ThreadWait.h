#pragma once
// The bound of a test's wait for what another thread or process brings about (a broker, a server
// thread, a child process, a camera's frames), which testsupport::waitForWork cannot see: a hang guard,
// not a deadline. The wait ends as soon as the thing happens; only a hang takes this long, and a loaded
// machine (a sanitizer build beside other work) makes an answer late, never absent.
//
//   ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return broker.has(topic); }, testsupport::kThreadWaitSeconds));
//
// A wait that expects nothing to happen keeps its own short length: its meaning is that length.
namespace testsupport {

inline constexpr double kThreadWaitSeconds = 120;

}  // namespace testsupport
