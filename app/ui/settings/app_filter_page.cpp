/*
 * Builds the settings form once, fills it from the stores after a frame and writes it back when OK
 * is pressed. In between, edits live in the widgets, filterMode_ and selectedApps_, and the list
 * rows are rebuilt from selectedApps_ whenever it changes. The constructor starts _loadData(),
 * which copies the stored values into the controls before it reveals the content. _saveSettings()
 * writes the stores in a fixed order and leaves the page only if none of them threw. Locale and
 * VPN notifications refresh the texts and the DNS row without touching the edits.
 */
#include "app/ui/settings/app_filter_page.h"

#include <gtkmm/image.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/core/loop.h"
#include "app/core/text.h"
#include "app/core/waits.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/settings/dns_mode_text.h"

namespace vorn::ui {
namespace {

constexpr int kMargin = 16;

void setMargins(Gtk::Widget& widget, int margin) {
    widget.set_margin_top(margin);
    widget.set_margin_bottom(margin);
    widget.set_margin_start(margin);
    widget.set_margin_end(margin);
}

// A switch with its label and a one-line explanation under it; the label names the switch.
Gtk::Box& switchRow(Gtk::Label& label, Gtk::Label& hint, Gtk::Switch& control) {
    label.set_xalign(0);
    label.set_line_wrap(true);
    label.set_mnemonic_widget(control);
    hint.set_xalign(0);
    hint.set_line_wrap(true);
    hint.get_style_context()->add_class("dim-label");
    // Only the two boxes are created here, and Gtk::manage hands them to the container they are
    // packed into; the labels and the switch belong to the caller.
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->pack_start(label, false, false);
    texts->pack_start(hint, false, false);
    control.set_valign(Gtk::ALIGN_CENTER);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->pack_start(*texts, true, true);
    row->pack_start(control, false, false);
    return *row;
}

}  // namespace

AppFilterPage::AppFilterPage(ScreenContext& context, AppsFilterSettings settings,
                             TrafficBlockSettings trafficBlock,
                             std::optional<DesktopSettings> desktop)
    : kit::Page(context.navigation, kit::kFormWidth),
      settings_(std::move(settings)),
      trafficBlock_(trafficBlock),
      desktop_(std::move(desktop)),
      vpn_(context.state.vpn) {
    showState(State::loading);
    Gtk::Box& column = content();
    column.set_spacing(16);

    blockCard_.get_style_context()->add_class("settings-card");
    blockCard_.pack_start(switchRow(blockTrafficLabel_, blockTrafficHint_, blockTrafficSwitch_),
                          false, false);
    blockCard_.pack_start(
        switchRow(allowLocalNetworkLabel_, allowLocalNetworkHint_, allowLocalNetworkSwitch_), false,
        false);
    // SettingSwitch keeps bare addresses of the switch and the entry, so both must live as long as
    // boundSwitches_ is used. The order of insertion is the order of the writes on save: block
    // traffic, local network, then connect at login.
    boundSwitches_.emplace_back(blockTrafficSwitch_, trafficBlock_.entries().blockTraffic);
    boundSwitches_.emplace_back(allowLocalNetworkSwitch_,
                                trafficBlock_.entries().allowLocalNetwork);
    blockTrafficSwitch_.property_active().signal_changed().connect(
        [this] { showLocalNetworkChoice(); });
    dnsModeHeading_.set_xalign(0);
    dnsModeHint_.set_xalign(0);
    dnsModeHint_.set_line_wrap(true);
    dnsModeHint_.get_style_context()->add_class("dim-label");
    dnsModeRow_.pack_start(dnsModeHeading_, false, false);
    dnsModeRow_.pack_start(dnsModeHint_, false, false);
    // Keeps the show_all() at the end of the constructor from revealing the row before a DNS mode
    // is known. That call then skips the row's children too, so the heading and the hint are shown
    // by hand below.
    dnsModeRow_.set_no_show_all(true);
    dnsModeHeading_.show();
    dnsModeHint_.show();
    blockCard_.pack_start(dnsModeRow_, false, false);
    column.pack_start(blockCard_, false, false);

    if (desktop_) {
        desktopCard_.get_style_context()->add_class("settings-card");
        desktopCard_.pack_start(
            switchRow(startAtLoginLabel_, startAtLoginHint_, startAtLoginSwitch_), false, false);
        desktopCard_.pack_start(
            switchRow(connectAtLoginLabel_, connectAtLoginHint_, connectAtLoginSwitch_), false,
            false);
        // Start at login is not bound like this one: it is read and written through
        // startsAtLogin() and setStartAtLogin(), so _loadData() and _saveSettings() handle it
        // separately.
        boundSwitches_.emplace_back(connectAtLoginSwitch_, desktop_->entries().connectAtLogin);
        startAtLoginSwitch_.property_active().signal_changed().connect(
            [this] { showConnectAtLoginChoice(); });
        column.pack_start(desktopCard_, false, false);
    }

    auto group = allowChoice_.get_group();
    disallowChoice_.set_group(group);
    // With two buttons in the group, a change of choice toggles both, so listening to one is
    // enough to keep filterMode_ in step.
    allowChoice_.signal_toggled().connect([this] {
        filterMode_ = allowChoice_.get_active() ? AppsFilterMode::allow : AppsFilterMode::disallow;
    });
    modeCard_.get_style_context()->add_class("settings-card");
    modeHeading_.set_xalign(0);
    modeHeading_.get_style_context()->add_class("heading");
    modeExplanation_.set_xalign(0);
    modeExplanation_.set_line_wrap(true);
    modeExplanation_.get_style_context()->add_class("dim-label");
    auto* modeTexts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    modeTexts->pack_start(modeHeading_, false, false);
    modeTexts->pack_start(modeExplanation_, false, false);
    modeCard_.pack_start(*modeTexts, false, false);
    modeCard_.pack_start(allowChoice_, false, false);
    modeCard_.pack_start(disallowChoice_, false, false);
    column.pack_start(modeCard_, false, false);

    inputLabel_.set_xalign(0);
    inputLabel_.set_mnemonic_widget(pathInput_);
    // The entry is kept as the text typed: it is stored, shown and compared, and never run,
    // looked up as a path, or put into a command or the engine's configuration.
    pathInput_.set_placeholder_text("/usr/bin/firefox");
    pathInput_.set_hexpand(true);
    pathInput_.signal_activate().connect([this] { _addPath(); });
    addButton_.signal_clicked().connect([this] { _addPath(); });
    inputRow_.pack_start(pathInput_, true, true);
    inputRow_.pack_start(addButton_, false, false);
    auto* inputBlock = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    inputBlock->pack_start(inputLabel_, false, false);
    inputBlock->pack_start(inputRow_, false, false);
    column.pack_start(*inputBlock, false, false);

    appsList_.get_style_context()->add_class("settings-list");
    // The list and the "nothing added" label take turns: showApps() decides which one is visible,
    // and show_all() must not override that.
    appsList_.set_no_show_all(true);
    column.pack_start(appsList_, false, false);
    noApps_.get_style_context()->add_class("dim-label");
    noApps_.set_no_show_all(true);
    noApps_.set_margin_top(8);
    noApps_.set_margin_bottom(8);
    column.pack_start(noApps_, false, false);

    // Stays hidden through show_all(); showSaving() reveals it for the length of a save.
    okSpinner_.set_no_show_all(true);
    okFace_.set_halign(Gtk::ALIGN_CENTER);
    okFace_.pack_start(okSpinner_, false, false);
    okFace_.pack_start(okLabel_, false, false);
    okButton_.add(okFace_);
    okButton_.set_size_request(-1, kOkButtonHeight);
    okButton_.get_style_context()->add_class("suggested-action");
    okButton_.signal_clicked().connect([this] { scope_.spawn(_saveSettings()); });
    okButton_.set_margin_top(8);
    column.pack_start(okButton_, false, false);
    setMargins(column, kMargin);

    // Besides the wording, this first call runs showDnsMode() and showApps(), which settle the
    // visibility of the parts that show_all() leaves alone.
    showTexts();
    localeChanges_ =
        theme::ThemeController::instance().locale().addListener([this] { showTexts(); });
    if (vpn_) {
        vpnChanges_ = vpn_->addListener([this] { showDnsMode(); });
    }
    show_all();
    scope_.spawn(_loadData());
}

// Finds the row by the entry's index, which works because showApps() packs one row per entry in
// the same order. Call it only when the rows are up to date: with a, b, c on screen and b just
// removed from selectedApps_, index 1 means c in the entries but still b's row.
Gtk::Button* AppFilterPage::removeButton(const std::string& entry) {
    const auto& entries = selectedApps_.entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index] != entry) {
            continue;
        }
        const std::vector<Gtk::Widget*> rows = appsList_.get_children();
        auto* row = index < rows.size() ? dynamic_cast<Gtk::Box*>(rows[index]) : nullptr;
        // showApps() packs the label first and the button last, and back() relies on that order.
        return row != nullptr ? dynamic_cast<Gtk::Button*>(row->get_children().back()) : nullptr;
    }
    return nullptr;
}

core::Task<void> AppFilterPage::_loadData() {
    // The reads below run without suspending, so the loading state gets a frame to be drawn first.
    co_await core::nextFrame();
    // A store that cannot be read leaves the page loading; the failure goes to the log.
    AppsFilterChoice stored = settings_.load();
    for (SettingSwitch& bound : boundSwitches_) {
        bound.showStored();
    }
    // Setting a switch to the position it already has sends no change notification. When the
    // stored value is off, the handler may therefore never run, and this call is what greys out
    // the local network row.
    showLocalNetworkChoice();
    if (desktop_) {
        startAtLoginSwitch_.set_active(desktop_->startsAtLogin());
        showConnectAtLoginChoice();
    }
    // Assigned directly as well as through the radio buttons, because activating a button that is
    // already active emits no toggled signal.
    filterMode_ = stored.mode;
    selectedApps_ = std::move(stored.apps);
    (filterMode_ == AppsFilterMode::allow ? allowChoice_ : disallowChoice_).set_active(true);
    showApps();
    isLoading_ = false;
    showState(State::content);
}

// Trimming serves only the blank test: two spaces return early and stay in the input, while other
// text goes to add() exactly as typed. The input is cleared whatever add() answers, but the rows
// are rebuilt only when it reports true.
void AppFilterPage::_addPath() {
    if (core::trimmedText(pathInput_.get_text().raw()).empty()) {
        return;
    }
    if (selectedApps_.add(pathInput_.get_text().raw())) {
        showApps();
    }
    pathInput_.set_text("");
}

core::Task<void> AppFilterPage::_saveSettings() {
    if (isSaving_) {
        co_return;
    }
    isSaving_ = true;
    showSaving();
    // The store writes synchronously: let the busy button be drawn first.
    co_await core::nextFrame();
    // The exception is held until the busy state has been cleared. Leaving at once would keep
    // isSaving_ true, and each later press of OK would return at the check above.
    std::exception_ptr failure;
    try {
        // The first write that throws skips the rest: if setStartAtLogin() throws, the bound
        // switches have been written and the application filter has not. Pressing OK again goes
        // through all the writes from the start.
        for (SettingSwitch& bound : boundSwitches_) {
            bound.store();
        }
        if (desktop_) {
            desktop_->setStartAtLogin(startAtLoginSwitch_.get_active());
        }
        settings_.save(AppsFilterChoice{filterMode_, selectedApps_});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Back to the page that opened the settings, unless they are already leaving.
        activateBack();
    }
    // Members are still used from here on, after activateBack(), so going back must not destroy
    // the page before that call returns.
    isSaving_ = false;
    showSaving();
    if (failure) {
        // The page stays open with its edits, ready for another try; the failure is logged.
        std::rethrow_exception(failure);
    }
}

// Changes only whether the row can be used. The switch keeps its position while greyed out, and a
// save still stores it.
void AppFilterPage::showLocalNetworkChoice() {
    // Without the block nothing is held back, so the local network has nothing to pass.
    const bool matters = blockTrafficSwitch_.get_active();
    // The list type is spelled out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce one type.
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{
             &allowLocalNetworkLabel_, &allowLocalNetworkHint_, &allowLocalNetworkSwitch_}) {
        part->set_sensitive(matters);
    }
}

// An empty text stands for each case with nothing to say: no provider, no setup status yet, or a
// mode that dnsModeText() does not know. The whole row is then hidden, so its heading never stands
// alone. The comparison spares the label a reset on VPN notifications that leave the mode as it
// was.
void AppFilterPage::showDnsMode() {
    const std::optional<SetupStatus>* setup = vpn_ ? &vpn_->setupStatus() : nullptr;
    const std::string text =
        setup != nullptr && setup->has_value() ? dnsModeText((*setup)->dnsMode) : std::string();
    if (dnsModeHint_.get_text() != text) {
        dnsModeHint_.set_text(text);
    }
    dnsModeRow_.set_visible(!text.empty());
}

// As with the local network row, the switch keeps its position while greyed out and is still
// stored on save.
void AppFilterPage::showConnectAtLoginChoice() {
    // Connecting at login happens in the run that the login started.
    const bool matters = startAtLoginSwitch_.get_active();
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{
             &connectAtLoginLabel_, &connectAtLoginHint_, &connectAtLoginSwitch_}) {
        part->set_sensitive(matters);
    }
}

// Safe to run at any time after construction of the widgets, as it reads the current language's
// texts and leaves switches, mode and typed input alone.
void AppFilterPage::showTexts() {
    const auto& texts = kit::texts();
    setTitle(texts.linuxSettings());
    blockTrafficLabel_.set_text(texts.blockTrafficWhenVpnDrops());
    blockTrafficHint_.set_text(texts.blockTrafficWhenVpnDropsHint());
    blockTrafficSwitch_.get_accessible()->set_name(texts.blockTrafficWhenVpnDrops());
    dnsModeHeading_.set_text(texts.dnsWhileConnected());
    showDnsMode();
    allowLocalNetworkLabel_.set_text(texts.allowLocalNetwork());
    allowLocalNetworkHint_.set_text(texts.allowLocalNetworkHint());
    allowLocalNetworkSwitch_.get_accessible()->set_name(texts.allowLocalNetwork());
    startAtLoginLabel_.set_text(texts.startAtLogin());
    startAtLoginHint_.set_text(texts.startAtLoginHint());
    startAtLoginSwitch_.get_accessible()->set_name(texts.startAtLogin());
    connectAtLoginLabel_.set_text(texts.connectAtLogin());
    connectAtLoginHint_.set_text(texts.connectAtLoginHint());
    connectAtLoginSwitch_.get_accessible()->set_name(texts.connectAtLogin());
    modeHeading_.set_text(texts.appsFilterHeading());
    modeExplanation_.set_text(texts.appsFilterExplanation());
    allowChoice_.set_label(texts.allowSelectedAppsOnly());
    disallowChoice_.set_label(texts.disallowSelectedApps());
    inputLabel_.set_text(texts.executablePathHint());
    pathInput_.get_accessible()->set_name(texts.executablePathHint());
    addButton_.set_label(texts.add());
    noApps_.set_text(texts.noApplicationsAdded());
    okLabel_.set_text(texts.ok());
    okButton_.get_accessible()->set_name(texts.ok());
    // The remove buttons carry a translated name, so their rows are rebuilt in the new language.
    showApps();
}

// Deletes every row and builds the list anew, so it must not run inside the click handler of a
// row's own button; removeApp() defers it for that reason.
void AppFilterPage::showApps() {
    for (Gtk::Widget* row : appsList_.get_children()) {
        appsList_.remove(*row);
        delete row;
    }
    for (const std::string& entry : selectedApps_.entries()) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        setMargins(*box, 4);
        box->set_margin_start(12);
        auto* text = Gtk::manage(new Gtk::Label(entry));
        text->set_xalign(0);
        // Shortening in the middle keeps both the start of a long path and its file name readable;
        // the tooltip has the full entry.
        text->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        text->set_tooltip_text(entry);
        box->pack_start(*text, true, true);
        auto* remove = Gtk::manage(new Gtk::Button());
        remove->set_image_from_icon_name("user-trash-symbolic");
        remove->set_relief(Gtk::RELIEF_NONE);
        kit::nameIconButton(*remove, kit::texts().remove());
        // All remove buttons share one name, so the description tells assistive tools which entry
        // each belongs to.
        remove->get_accessible()->set_description(entry);
        // The entry is captured by value: the loop variable refers into selectedApps_, which
        // removeApp() changes.
        remove->signal_clicked().connect([this, entry] { removeApp(entry); });
        box->pack_start(*remove, false, false);
        appsList_.pack_start(*box, false, false);
        // The list is skipped by show_all() on the page, so each new row has to be shown here.
        box->show_all();
    }
    appsList_.set_visible(!selectedApps_.entries().empty());
    noApps_.set_visible(selectedApps_.entries().empty());
}

void AppFilterPage::removeApp(const std::string& entry) {
    // The position is taken before the removal, since afterwards the entry can no longer be found.
    const auto& entries = selectedApps_.entries();
    const auto place =
        static_cast<int>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
    selectedApps_.remove(entry);
    // Later: the pressed button belongs to a row that the new list replaces.
    relist_ = core::callSoon([this, place] {
        // The rows come first, because removeButton() matches entries to rows by index.
        showApps();
        // The keyboard stays in the list: on the entry that took the removed one's place, the
        // one before it, or the input once the list is empty.
        const auto& left = selectedApps_.entries();
        // The position is capped at the last remaining entry. From a, b, c, removing b gives place
        // 1 and focuses c; removing c gives place 2, capped to 1, and focuses b.
        if (left.empty()) {
            pathInput_.grab_focus();
        } else if (Gtk::Button* next =
                       removeButton(left[std::min<std::size_t>(place, left.size() - 1)])) {
            next->grab_focus();
        }
    });
}

// Derives the button and spinner from isSaving_ alone, so call it after each change of that flag.
void AppFilterPage::showSaving() {
    okButton_.set_sensitive(!isSaving_);
    okSpinner_.set_visible(isSaving_);
    if (isSaving_) {
        okSpinner_.start();
    } else {
        okSpinner_.stop();
    }
}

}  // namespace vorn::ui
