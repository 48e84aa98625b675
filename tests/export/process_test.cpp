// Child processes: argument vectors, captured output, the stdin pipe and its drained stderr.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "util/process.h"

namespace kr {
namespace {

TEST(Process, RunCapturesBothOutputsAndTheExitStatus) {
  const ProcessResult r = run_process({"sh", "-c", "printf out; printf err >&2; exit 7"});
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  EXPECT_EQ(r.exit_code, 7);
}

TEST(Process, ArgumentsReachTheChildUntouched) {
  const std::string tricky = "a b; echo $HOME `id` \"q\" 'x'";
  const ProcessResult r = run_process({"printf", "%s", tricky});
  EXPECT_EQ(r.out, tricky);
}

TEST(Process, ExtraEnvironmentIsAddedAndWinsOverOurs) {
  const ProcessResult r = run_process({"sh", "-c", "printf '%s|%s|%s' \"$KR_EXTRA\" \"$HOME\" \"${PATH:+set}\""},
                                      nullptr, {"KR_EXTRA=a=b", "HOME=/elsewhere"});
  EXPECT_EQ(r.out, "a=b|/elsewhere|set");
  PipeProcess p({"sh", "-c", "printf %s \"$KR_EXTRA\" >&2"}, {"KR_EXTRA=piped"});
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(p.error_log(), "piped");
}

TEST(Process, MissingProgramIsAnError) {
  EXPECT_THROW(run_process({"kinoroll-no-such-program"}), std::runtime_error);
  EXPECT_THROW(PipeProcess({"kinoroll-no-such-program"}), std::runtime_error);
  EXPECT_FALSE(find_executable("kinoroll-no-such-program"));
  EXPECT_TRUE(find_executable("sh"));
  EXPECT_EQ(find_executable("/bin/sh"), std::optional<std::string>("/bin/sh"));
}

// Children are started inside our memory until they exec: what the calling thread had
// blocked or caught must not carry over, and threads starting children at once must not
// get in each other's way.
TEST(Process, ChildrenStartCleanFromAnyThread) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  struct sigaction caught {}, before {};
  caught.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGUSR1, &caught, &before), 0);
  const ProcessResult blocked = run_process({"sh", "-c", "kill -TERM $$; echo survived"});
  const ProcessResult handled = run_process({"sh", "-c", "kill -USR1 $$; echo survived"});
  sigaction(SIGUSR1, &before, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(blocked.exit_code, 128 + SIGTERM) << blocked.out;
  EXPECT_EQ(handled.exit_code, 128 + SIGUSR1) << handled.out;

  std::vector<std::thread> threads;
  std::vector<std::string> outs(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &outs] {
      for (int i = 0; i < 10; ++i) outs[t] += run_process({"printf", "%s", std::to_string(t)}).out;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(outs[t], std::string(10, char('0' + t)));
}

TEST(PipeProcess, ChattyStderrNeverBlocksTheChild) {
  // 2 MB on stderr before reading anything: a pipe nobody drains would hang here.
  PipeProcess p({"sh", "-c", "head -c 2000000 /dev/zero | tr '\\0' e >&2; wc -c >&2; exit 3"});
  const std::string data(100000, 'x');
  p.write_all(data.data(), data.size());
  p.close_stdin();
  EXPECT_EQ(p.wait(), 3);
  const std::string log = p.error_log();
  EXPECT_GE(log.size(), 2000000u);
  EXPECT_NE(log.find("100000"), std::string::npos);
}

TEST(PipeProcess, HandedOverBytesArriveIntactWhenKeptAsLongAsThePipeHolds) {
  // Frames handed over by reference; a frame that drops out of the kept set is written
  // over at once with the next frame's bytes, as a reused buffer would be. Were the rule
  // for how long to keep them wrong, the child would read the overwritten bytes.
  const std::string out = (std::filesystem::temp_directory_path() / "kinoroll_hand_over_test.bin").string();
  PipeProcess p({"sh", "-c", "cat > \"$0\"", out});
  const size_t frame = 300000;
  const size_t kept = p.pipe_capacity() / frame + 2;
  std::deque<std::vector<char>> in_pipe;
  std::string expected;
  for (int f = 0; f < 12; ++f) {
    std::vector<char> bytes;
    if (in_pipe.size() == kept) {
      bytes = std::move(in_pipe.front());
      in_pipe.pop_front();
    }
    bytes.assign(frame, static_cast<char>('a' + f));
    p.hand_over_all(bytes.data(), bytes.size());
    expected.append(bytes.begin(), bytes.end());
    in_pipe.push_back(std::move(bytes));
  }
  p.close_stdin();
  ASSERT_EQ(p.wait(), 0) << p.error_log();
  std::ifstream file(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST(PipeProcess, WritingToAChildThatStoppedThrowsInsteadOfKillingUs) {
  PipeProcess p({"sh", "-c", "exit 1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string data(1 << 20, 'x');
  EXPECT_THROW(
      {
        for (int i = 0; i < 8; ++i) p.write_all(data.data(), data.size());
      },
      std::runtime_error);
  EXPECT_EQ(p.wait(), 1);
}

TEST(PipeProcess, KillEndsABlockedWriteAtOnce) {
  PipeProcess p({"sleep", "30"});  // never reads
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.kill();
  });
  const std::string data(16 << 20, 'x');  // far more than any pipe holds
  EXPECT_THROW(p.write_all(data.data(), data.size()), std::runtime_error);
  killer.join();
  EXPECT_EQ(p.wait(), 128 + 9);
}

}  // namespace
}  // namespace kr
