#pragma once
// Ending the editor from outside the window: SIGTERM (a desktop log-out, a service
// manager, `kill`), SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed)
// take the same road as the menu's quit.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kr {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers. `on_signal` runs later on the thread that owns this object,
  // from its event loop, never inside the handler itself; a signal that arrives before
  // the loop runs waits for it. One object at a time.
  explicit QuitSignals(std::function<void()> on_signal, QObject* parent = nullptr);
  // Puts the previous handlers back.
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The signals that end the editor.
  static const int SIGNALS[3];

 private:
  void drain();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kr
