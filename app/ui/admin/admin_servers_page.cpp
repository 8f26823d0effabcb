#include "app/ui/admin/admin_servers_page.h"

#include <utility>

#include "app/model/admin_drafts.h"
#include "app/ui/admin/admin_bytes.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

AdminServersPage::AdminServersPage(ScreenContext& context)
    : AdminListTabOf(context,
                     // The label is the same in every language.
                     {.searchHint = {},
                      .buttonLabel = "New Server",
                      .buttonIcon = "list-add-symbolic",
                      .paged = false},
                     [this] { saveServer(std::nullopt); }) {
    run(load(1));
}

void AdminServersPage::saveServer(std::optional<AdminVpnServer> server) {
    run(_saveServer(std::move(server)));
}

core::Task<AdminListPage<AdminVpnServer>> AdminServersPage::fetchPage(std::int64_t) {
    std::vector<AdminVpnServer> servers = co_await api_.fetchServers();
    co_return AdminListPage<AdminVpnServer>{std::move(servers), 1, 1};
}

Gtk::ListBoxRow& AdminServersPage::drawItem(const AdminVpnServer& server) {
    AdminItem item;
    item.title = server.name;
    item.lines = {{server.host + ":" + std::to_string(server.port) + " • " + server.country +
                   " • " + server.serverPaymentType}};
    item.controls = {&makeIconButton("document-edit-symbolic", "Edit",
                                     [this, server] { saveServer(server); }),
                     &makeIconButton(
                         "user-trash-symbolic", "Delete",
                         [this, id = server.id] { run(_deleteServer(id)); }, true)};
    return makeItemRow(item);
}

core::Task<void> AdminServersPage::_deleteServer(std::int64_t serverId) {
    co_await api_.deleteServer(serverId);
    co_await reload();
}

core::Task<void> AdminServersPage::_saveServer(std::optional<AdminVpnServer> server) {
    const auto& texts = kit::texts();
    AdminVpnServer shown;
    if (server) {
        shown = *server;
    } else {
        shown.port = AdminServerDraft::kDefaultPort;
        shown.serverPaymentType = "free";
        shown.isPublic = true;
        shown.trafficLimit = AdminServerDraft::kDefaultTrafficLimit;
        shown.available = true;
    }
    AdminFormDialog form(*this, server ? texts.editServerTitle() : texts.createServerTitle(),
                         texts.save());
    Gtk::Entry& name = form.addText(texts.name(), shown.name);
    Gtk::Entry& host = form.addText(texts.hostLabel(), shown.host);
    Gtk::Entry& port = form.addNumber(texts.portLabel(), shown.port);
    Gtk::Entry& type = form.addText(texts.typeLabel(), shown.type);
    Gtk::Entry& certDomain = form.addText(texts.certDomainLabel(), shown.certDomain);
    Gtk::Entry& fingerprint = form.addText(texts.fingerprintLabel(), shown.fingerprint);
    Gtk::Entry& publicKey = form.addText(texts.publicKeyLabel(), shown.publicKey);
    Gtk::Entry& shortId = form.addText(texts.shortIdLabel(), shown.shortId);
    Gtk::Entry& notes = form.addText(texts.notesLabel(), shown.notes);
    Gtk::Entry& country = form.addText(texts.countryLabel(), shown.country);
    Gtk::Entry& flag = form.addText(texts.flagLabel(), shown.flag);
    // A stored type other than these two shows no choice and goes back unchanged.
    Gtk::ComboBoxText& payment = form.addChoice(
        texts.paymentType(), {{"free", texts.paymentFree()}, {"paid", texts.paymentPaid()}},
        shown.serverPaymentType);
    Gtk::Switch& isPublic = form.addSwitch(texts.publicLabel(), shown.isPublic);
    Gtk::Entry& trafficUsed = form.addNumber(texts.serverTrafficUsed(), shown.trafficUsed, fmtBytes);
    Gtk::Entry& trafficLimit = form.addNumber(texts.serverTrafficLimit(), shown.trafficLimit, fmtBytes);
    // The same in every language.
    Gtk::Switch& available = form.addSwitch("Available", shown.available);
    Gtk::Entry& sni = form.addText(texts.sniLabel(), shown.sni);
    Gtk::Entry& uuid = form.addText(texts.uuidLabel(), shown.uuid.value_or(""));
    Gtk::Entry& pType = form.addText(texts.protocolType(), shown.pType);
    Gtk::Entry& security = form.addText(texts.securityLabel(), shown.security);
    Gtk::Entry& flow = form.addText(texts.flowLabel(), shown.flow);
    Gtk::Entry& encryption = form.addText(texts.encryptionLabel(), shown.encryption);
    Gtk::Entry& sshBin = form.addText(texts.sshBinLabel(), shown.sshBin);
    Gtk::Entry& sshUser = form.addText(texts.sshUserLabel(), shown.sshUser);
    Gtk::Entry& sshKey = form.addText(texts.sshKeyLabel(), shown.sshKey);
    Gtk::Entry& sshConfigPath = form.addText(texts.sshConfigPathLabel(), shown.sshConfigPath);
    Gtk::Entry& xrayBinPath = form.addText(texts.xrayBinPathLabel(), shown.xrayBinPath);
    Gtk::Entry& xrayStatsServer = form.addText(texts.xrayStatsServerLabel(), shown.xrayStatsServer);
    Gtk::Entry& sshTimeout = form.addText(texts.sshTimeoutLabel(), shown.sshTimeout);
    form_ = &form;
    const bool accepted = co_await form.run();
    form_ = nullptr;
    if (!accepted) {
        co_return;
    }
    AdminServerDraft draft;
    draft.name = name.get_text().raw();
    draft.host = host.get_text().raw();
    draft.port = port.get_text().raw();
    draft.type = type.get_text().raw();
    draft.certDomain = certDomain.get_text().raw();
    draft.fingerprint = fingerprint.get_text().raw();
    draft.publicKey = publicKey.get_text().raw();
    draft.shortId = shortId.get_text().raw();
    draft.notes = notes.get_text().raw();
    draft.country = country.get_text().raw();
    draft.flag = flag.get_text().raw();
    draft.serverPaymentType = chosenId(payment).value_or(shown.serverPaymentType);
    draft.isPublic = isPublic.get_active();
    draft.trafficUsed = trafficUsed.get_text().raw();
    draft.trafficLimit = trafficLimit.get_text().raw();
    draft.available = available.get_active();
    draft.sni = sni.get_text().raw();
    draft.uuid = uuid.get_text().raw();
    draft.pType = pType.get_text().raw();
    draft.security = security.get_text().raw();
    draft.flow = flow.get_text().raw();
    draft.encryption = encryption.get_text().raw();
    draft.sshBin = sshBin.get_text().raw();
    draft.sshUser = sshUser.get_text().raw();
    draft.sshKey = sshKey.get_text().raw();
    draft.sshConfigPath = sshConfigPath.get_text().raw();
    draft.xrayBinPath = xrayBinPath.get_text().raw();
    draft.xrayStatsServer = xrayStatsServer.get_text().raw();
    draft.sshTimeout = sshTimeout.get_text().raw();
    if (server) {
        co_await api_.updateServer(server->id, draft.toRequestJson());
    } else {
        co_await api_.createServer(draft.toRequestJson());
    }
    co_await reload();
}

}  // namespace vorn::ui
