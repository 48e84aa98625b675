#pragma once
// Work the window has to wait for (ffmpeg copying out a movie's sound, a long sound file
// being decoded) runs on a worker thread while the window keeps painting itself. User
// input waits meanwhile, so the command that started the work cannot be entered twice.
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <future>
#include <utility>

namespace kr {

// Runs `work()` and returns what it returns; an exception it throws is rethrown here.
// The work must not touch the document or the widgets.
template <class Work>
auto run_while_painting(Work&& work) {
  auto done = std::async(std::launch::async, std::forward<Work>(work));
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  return done.get();
}

}  // namespace kr
