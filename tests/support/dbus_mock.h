#pragma once

// A D-Bus service played by python-dbusmock on the test's session bus (tests run under
// dbus-run-session, so the bus is private): one of dbusmock's own templates
// ("notification_daemon") or a template file of ours (tests/support/dbusmock/*.py). What was
// called is read back through the mock's GetCalls.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

using VariantPtr = std::shared_ptr<GVariant>;

class DbusMock {
  public:
    // Starts the mock and waits (up to 10 s) until `busName` has an owner. `parameters` is the
    // template's JSON parameter object.
    DbusMock(const std::string& templateName, std::string busName, std::string objectPath,
             const std::string& parameters = "{}");
    // Ends the mock (the process this object started) and waits for it.
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    bool ok() const { return ok_; }
    // Ends the mock now: its bus name goes.
    void stop();
    // The arguments (a tuple) of every call of `method` so far, oldest first.
    std::vector<VariantPtr> calls(const std::string& method) const;

    // A template file of ours, by its name without ".py".
    static std::string ourTemplate(const std::string& name);

  private:
    std::string busName_;
    std::string objectPath_;
    GPid pid_ = 0;
    bool ok_ = false;
};

// Whether `name` has an owner on the session bus.
bool nameHasOwner(const std::string& name);

// Calls a method on the session bus and waits for the answer while the thread-default main
// context runs (the callee may be this very process); nullptr on failure or after 10 s.
VariantPtr callAndWait(const std::string& busName, const std::string& path,
                       const std::string& interface, const std::string& method,
                       GVariant* parameters);

}  // namespace test_support
