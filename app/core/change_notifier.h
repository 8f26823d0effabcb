#pragma once

// The base of state objects: screens subscribe and rebuild when the state notifies.
#include <functional>
#include <utility>

#include "app/core/signal.h"

namespace vorn::core {

class ChangeNotifier {
  public:
    [[nodiscard]] Subscription addListener(std::function<void()> listener) {
        return changed_.subscribe(std::move(listener));
    }

  protected:
    ChangeNotifier() = default;
    ~ChangeNotifier() = default;
    void notifyListeners() { changed_.emit(); }

  private:
    Signal<> changed_;
};

}  // namespace vorn::core
