/*
 * Lists devices page by page and lets an administrator create, edit, attach, detach, reset and
 * delete them. Actions start as coroutines through run(); they call the service and then reload
 * the list, so the rows show the service's answer and are not patched locally. A separate load
 * fetches users for the forms' choices. The forms are local to their coroutines, and form_ points
 * at one just while it is being awaited.
 */
#include "app/ui/admin/admin_devices_page.h"

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <utility>

#include "app/core/text.h"
#include "app/model/admin_drafts.h"
#include "app/ui/admin/admin_bytes.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {


}  // namespace

AdminDevicesPage::AdminDevicesPage(ScreenContext& context)
    : AdminListTabOf(context,
                     // The hint and "New" are the same in every language.
                     {.searchHint = "Search devices",
                      .buttonLabel = "New",
                      .buttonIcon = "list-add-symbolic",
                      .paged = true},
                     [this] { saveDevice(std::nullopt); }) {
    // The two loads are started separately, so the list does not wait for the users and a form may
    // open before users_ is filled.
    run(load(1));
    run(_loadUsers());
}

void AdminDevicesPage::saveDevice(std::optional<AdminDevice> device) {
    run(_saveDevice(std::move(device)));
}

core::Task<AdminListPage<AdminDevice>> AdminDevicesPage::fetchPage(std::int64_t page) {
    // The search text is read at the time of the fetch, so a reload applies what the field holds
    // then.
    const AdminPage answer = co_await api_.fetchDevices(page, searchText());
    co_return AdminListPage<AdminDevice>{parseDevicesPage(answer), answer.currentPage,
                                         answer.lastPage};
}

core::Task<void> AdminDevicesPage::_loadUsers() {
    // Asks for the first page alone, with kUserChoices as its size; users beyond it are not among
    // the choices.
    const AdminPage answer = co_await api_.fetchUsers(1, kUserChoices);
    users_ = parseUsersPage(answer);
}

// The item's texts are the same in every language.
Gtk::ListBoxRow& AdminDevicesPage::drawItem(const AdminDevice& device) {
    AdminItem item;
    item.title = device.deviceUid;
    item.titleIsId = true;
    // An inner list is one line of the item, so the download and upload figures share a line.
    item.lines = {{device.platform.value_or("-")},
                  {core::labelledValue("User", device.userName.value_or("No User"))},
                  {core::labelledValue("Xray", device.xrayEmail.value_or("-"))},
                  {core::labelledValue("Down", fmtBytes(device.downloadBytes)),
                   core::labelledValue("Up", fmtBytes(device.uploadBytes))}};
    if (device.lastSeenAt) {
        item.lines.push_back({core::labelledValue("Last seen", *device.lastSeenAt)});
    }
    item.lines.push_back({core::labelledValue("Is Active", device.active ? "Yes" : "No")});
    // The handlers capture copies, of the whole device or just its id, because the entry passed in
    // by reference may be gone by the time of a press.
    item.actions = {
        &makeActionButton("Edit", "document-edit-symbolic", [this, device] { saveDevice(device); }),
        &makeActionButton(device.userId ? "Detach User" : "Attach User",
                          device.userId ? "list-remove-symbolic" : "contact-new-symbolic",
                          [this, device] { run(_attachDetachDeviceUser(device)); }),
        &makeActionButton("Reset Traffic", "view-refresh-symbolic",
                          [this, id = device.id] { run(_resetTraffic(id)); }),
        &makeActionButton(
            "Delete", "user-trash-symbolic", [this, id = device.id] { run(_deleteDevice(id)); },
            true)};
    return makeItemRow(item);
}

std::vector<AdminFormDialog::Choice> AdminDevicesPage::userChoices() const {
    std::vector<AdminFormDialog::Choice> choices;
    for (const AdminUser& user : users_) {
        choices.push_back({std::to_string(user.id), user.name + " (" + user.email + ")"});
    }
    return choices;
}

core::Task<void> AdminDevicesPage::_resetTraffic(std::int64_t deviceId) {
    co_await api_.resetDeviceTraffic(deviceId);
    co_await reload();
}

core::Task<void> AdminDevicesPage::_deleteDevice(std::int64_t deviceId) {
    co_await api_.deleteDevice(deviceId);
    co_await reload();
}

// The device is the copy taken when its row was drawn, and its user id settles the direction: set
// means detach at once, unset means ask for a user first.
core::Task<void> AdminDevicesPage::_attachDetachDeviceUser(AdminDevice device) {
    if (device.userId) {
        co_await api_.detachUserFromDevice(device.id);
    } else {
        const auto& texts = kit::texts();
        AdminFormDialog form(*this, texts.attachUser(), texts.attach());
        Gtk::ComboBoxText& user = form.addChoice(texts.userLabel(), userChoices(), "");
        form_ = &form;
        const bool accepted = co_await form.run();
        form_ = nullptr;
        // Read while the form still exists, since the combo box belongs to it. Cancelling, or
        // accepting with no user chosen, ends here without a request or a reload.
        const std::optional<std::string> userId = chosenId(user);
        if (!accepted || !userId) {
            co_return;
        }
        // The identifiers offered were written by std::to_string in userChoices(), so they parse
        // back to the same number.
        co_await api_.attachUserToDevice(device.id, std::stoll(*userId));
    }
    co_await reload();
}

// Serves both creating and editing: without a device the form starts from a blank one that is
// switched on, and the same fields are built either way.
core::Task<void> AdminDevicesPage::_saveDevice(std::optional<AdminDevice> device) {
    const auto& texts = kit::texts();
    AdminDevice shown;
    shown.active = true;
    if (device) {
        shown = *device;
    }
    AdminFormDialog form(*this, device ? texts.editDeviceTitle() : texts.createDeviceTitle(),
                         texts.save());
    Gtk::Entry& deviceUid = form.addText(texts.deviceUidLabel(), shown.deviceUid);
    // The entry with the empty identifier stands for no user and comes first; it is also the
    // preselected one when the device has no user.
    std::vector<AdminFormDialog::Choice> users{{"", texts.noUser()}};
    for (AdminFormDialog::Choice& choice : userChoices()) {
        users.push_back(std::move(choice));
    }
    // The device's own user may be beyond the loaded users, or they may not have arrived yet;
    // it stays a choice, so saving does not detach the device unasked.
    const std::string ownUserId = shown.userId ? std::to_string(*shown.userId) : std::string();
    // For example, a device of user 57 when 57 is not among the loaded users gets one more choice
    // with the id "57", labelled with the user's name or, lacking one, with "57" itself.
    if (!ownUserId.empty() && std::none_of(users.begin(), users.end(), [&](const auto& choice) {
            return choice.id == ownUserId;
        })) {
        const bool named = shown.userName && !shown.userName->empty();
        users.push_back({ownUserId, named ? *shown.userName : ownUserId});
    }
    Gtk::ComboBoxText& user = form.addChoice(texts.userLabel(), users, ownUserId);
    // A device without a platform, new or existing, opens with "android" filled in, and saving
    // sends that unless it is changed.
    Gtk::Entry& platform = form.addText(texts.platformLabel(), shown.platform.value_or("android"));
    Gtk::Entry& xrayClientUuid =
        form.addText(texts.xrayClientUuidLabel(), shown.xrayClientUuid.value_or(""));
    Gtk::Entry& xrayEmail = form.addText(texts.xrayEmailLabel(), shown.xrayEmail.value_or(""));
    Gtk::Entry& downloadBytes = form.addNumber(texts.downloadBytesLabel(), shown.downloadBytes, fmtBytes);
    Gtk::Entry& uploadBytes = form.addNumber(texts.uploadBytesLabel(), shown.uploadBytes, fmtBytes);
    Gtk::Entry& lastSeenAt = form.addText(texts.lastSeenAtLabel(), shown.lastSeenAt.value_or(""));
    Gtk::Switch& active = form.addSwitch(texts.activeLabel(), shown.active);
    form_ = &form;
    const bool accepted = co_await form.run();
    form_ = nullptr;
    if (!accepted) {
        co_return;
    }
    // The fields are references into the form, which therefore has to live until the draft is
    // filled. The byte amounts are passed on as the text in the fields, with no parsing here.
    AdminDeviceDraft draft;
    draft.deviceUid = deviceUid.get_text().raw();
    // With no identifier chosen the draft's user id stays unset.
    if (auto id = chosenId(user)) {
        draft.userId = std::stoll(*id);
    }
    draft.platform = platform.get_text().raw();
    draft.xrayClientUuid = xrayClientUuid.get_text().raw();
    draft.xrayEmail = xrayEmail.get_text().raw();
    draft.downloadBytes = downloadBytes.get_text().raw();
    draft.uploadBytes = uploadBytes.get_text().raw();
    draft.lastSeenAt = lastSeenAt.get_text().raw();
    draft.active = active.get_active();
    // The choice rests on the argument and not on shown, which exists in both cases.
    if (device) {
        co_await api_.updateDevice(device->id, draft.toRequestJson());
    } else {
        co_await api_.createDevice(draft.toRequestJson());
    }
    // Comes after the awaited request, so the list is fetched with the change in it; a request
    // that throws skips the reload.
    co_await reload();
}

}  // namespace vorn::ui
