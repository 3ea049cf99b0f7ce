// The quit signals: one request however it is delivered, and a second,
// later request ends the program at once.
#include "app/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// `timeout` sends its signal to the program and again to its process group:
// the copy arrives once the handler has run, and must not kill.
TEST(QuitSignals, ACopyOfTheSameRequestIsOneRequest) {
  EXPECT_EXIT(
      {
        quit_signals::install();
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool taken = quit_signals::takePending();
        const bool again = quit_signals::takePending();
        _exit(taken && !again ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

TEST(QuitSignals, ASecondRequestWhileTheFirstIsUnansweredEndsTheProgram) {
  EXPECT_EXIT(
      {
        quit_signals::install();
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        _exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

// Once the main loop has answered, a later signal is a new request.
TEST(QuitSignals, AnAnsweredRequestLeavesTheNextOneARequest) {
  EXPECT_EXIT(
      {
        quit_signals::install();
        kill(getpid(), SIGTERM);
        const bool first = quit_signals::takePending();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        kill(getpid(), SIGTERM);
        _exit(first && quit_signals::takePending() ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
