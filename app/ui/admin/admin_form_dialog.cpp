#include "app/ui/admin/admin_form_dialog.h"

#include <gtkmm/label.h>

#include <charconv>
#include <system_error>
#include <utility>

#include "app/core/text.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kFieldWidth = 360;
constexpr int kMaximumContentHeight = 520;

}  // namespace

AdminFormDialog::AdminFormDialog(Gtk::Widget& anyWidgetOfWindow, const std::string& title,
                                 const std::string& acceptLabel)
    : Gtk::Dialog(title, kit::dialogFlags()) {
    kit::makeModalFor(*this, anyWidgetOfWindow);
    get_style_context()->add_class("admin-form");
    // Keeps the buttons off the dialog's edge.
    set_border_width(6);
    column_.set_margin_start(18);
    column_.set_margin_end(18);
    column_.set_margin_top(12);
    column_.set_margin_bottom(12);
    column_.set_size_request(kFieldWidth, -1);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(kMaximumContentHeight);
    scroller_.add(column_);
    get_content_area()->pack_start(scroller_, true, true);
    add_button(kit::texts().cancel(), Gtk::RESPONSE_CANCEL);
    Gtk::Button* accept = add_button(acceptLabel, Gtk::RESPONSE_OK);
    accept->get_style_context()->add_class("suggested-action");
    set_default_response(Gtk::RESPONSE_OK);
}

// An inline row puts the caption beside the input and lets it take the spare width, which pushes
// the input to the far end; otherwise the caption stands above. inputs_ stores plain pointers to
// widgets that the row owns.
void AdminFormDialog::addRow(const std::string& label, Gtk::Widget& input, bool inline_) {
    auto* row = Gtk::manage(
        new Gtk::Box(inline_ ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL, 4));
    auto* caption = Gtk::manage(new Gtk::Label(label));
    caption->set_xalign(0);
    caption->set_mnemonic_widget(input);
    row->pack_start(*caption, inline_, true);
    row->pack_start(input, false, false);
    input.get_accessible()->set_name(label);
    column_.pack_start(*row, false, false);
    inputs_.emplace_back(label, &input);
}

Gtk::Entry& AdminFormDialog::addText(const std::string& label, const std::string& initial,
                                     const std::string& hint) {
    auto* entry = Gtk::manage(new Gtk::Entry());
    entry->set_text(initial);
    entry->set_placeholder_text(hint);
    entry->set_activates_default(true);
    addRow(label, *entry, false);
    return *entry;
}

Gtk::Entry& AdminFormDialog::addNumber(const std::string& label, std::int64_t initial,
                                       std::function<std::string(std::int64_t)> readable) {
    Gtk::Entry& entry = addText(label, std::to_string(initial));
    entry.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
    if (readable) {
        auto* said = Gtk::manage(new Gtk::Label());
        said->set_xalign(0);
        said->get_style_context()->add_class("dim-label");
        said->get_style_context()->add_class("admin-item-lines");
        dynamic_cast<Gtk::Box*>(entry.get_parent())->pack_start(*said, false, false);
        const auto say = [&entry, said, readable = std::move(readable)] {
            const std::string text = core::trimmedText(entry.get_text().raw());
            std::int64_t value = 0;
            const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Nothing is said of what is no number: the draft sends its default then.
            said->set_text(failure == std::errc() && end == text.data() + text.size() && !text.empty()
                               ? readable(value)
                               : std::string());
        };
        entry.signal_changed().connect(say);
        say();
    }
    return entry;
}

Gtk::Switch& AdminFormDialog::addSwitch(const std::string& label, bool initial) {
    auto* toggle = Gtk::manage(new Gtk::Switch());
    toggle->set_active(initial);
    // Keeps the switch at its natural height when the row is taller.
    toggle->set_valign(Gtk::ALIGN_CENTER);
    addRow(label, *toggle, true);
    return *toggle;
}

Gtk::ComboBoxText& AdminFormDialog::addChoice(const std::string& label,
                                              const std::vector<Choice>& choices,
                                              const std::string& activeId) {
    auto* choice = Gtk::manage(new Gtk::ComboBoxText());
    bool found = false;
    for (const Choice& entry : choices) {
        choice->append(entry.id, entry.text);
        found = found || entry.id == activeId;
    }
    // An id that is not among the choices leaves the box without a selection, which chosenId()
    // reports as nullopt.
    if (found) {
        choice->set_active_id(activeId);
    }
    addRow(label, *choice, false);
    return *choice;
}

// The rows were added after construction and are still hidden, so they are shown here. Any answer
// other than the accept button, such as closing the window, counts as a refusal. Hiding keeps the
// inputs alive for the caller to read.
core::Task<bool> AdminFormDialog::run() {
    scroller_.show_all();
    const int response = co_await kit::awaitResponse(*this);
    hide();
    co_return response == Gtk::RESPONSE_OK;
}

// With two inputs under the same label, the one added first is found.
Gtk::Widget* AdminFormDialog::input(const std::string& label) const {
    for (const auto& [name, widget] : inputs_) {
        if (name == label) {
            return widget;
        }
    }
    return nullptr;
}

std::string trimmedText(const Gtk::Entry& entry) {
    return core::trimmedText(entry.get_text().raw());
}

std::optional<std::string> chosenId(const Gtk::ComboBoxText& choice) {
    // GTK has no id to give when nothing is selected, and gtkmm hands that over as empty text, so
    // one test covers both cases.
    std::string id = choice.get_active_id().raw();
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

}  // namespace vorn::ui
