#pragma once

// Liveness: a screen (or any owner) holds a LivenessToken; code that resumes after an await
// checks a Liveness it took earlier before touching the owner ("is the page still shown?").
#include <memory>

namespace vorn::core {

class Liveness {
  public:
    Liveness() = default;
    bool alive() const { return !token_.expired(); }
    explicit operator bool() const { return alive(); }

  private:
    friend class LivenessToken;
    explicit Liveness(std::weak_ptr<const int> token) : token_(std::move(token)) {}

    std::weak_ptr<const int> token_;
};

class LivenessToken {
  public:
    LivenessToken() = default;
    LivenessToken(const LivenessToken&) = delete;
    LivenessToken& operator=(const LivenessToken&) = delete;

    Liveness watch() const { return Liveness(token_); }
    // Ends liveness before the owner itself goes away (a page that is no longer shown).
    void revoke() { token_.reset(); }

  private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace vorn::core
