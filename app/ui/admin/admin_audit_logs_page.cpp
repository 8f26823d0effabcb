/*
 * Loads a page of audit entries and rebuilds the list of expandable rows from it. The constructor
 * asks for page 1 and the pager for later ones; both go through run(), which reports a failure and
 * ties the work to scope_. _loadLogs() stores the parsed entries and page numbers, and showLogs()
 * then draws from those fields alone.
 */
#include "app/ui/admin/admin_audit_logs_page.h"

#include <utility>

#include "app/model/json_fields.h"
#include "app/ui/admin/admin_failure.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

std::string valueOrDash(const Json& value) {
    return value.is_null() ? std::string("-") : json_fields::textForm(value);
}

// "{name: Ann, active: true}", entries in the order received.
std::string objectText(const Json& object) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : object.items()) {
        if (!first) {
            text += ", ";
        }
        first = false;
        text += key + ": " + json_fields::textForm(value);
    }
    return text + "}";
}

}  // namespace

// Who, what and where are present for any entry, with dashes for gaps: no type and a null id give
// "- #-". The old and new values follow only when the entry carries them, so the result has three
// to five lines.
std::vector<std::string> expandedLines(const AdminAuditLog& entry) {
    const auto& texts = kit::texts();
    std::vector<std::string> lines{
        texts.userLabel() + ": " + valueOrDash(entry.userId),
        texts.entity() + ": " + entry.auditableType.value_or("-") + " #" +
            valueOrDash(entry.auditableId),
        texts.ipLabel() + ": " + entry.ipAddress.value_or("-"),
    };
    if (entry.oldValues) {
        lines.push_back(texts.oldValue() + ": " + objectText(*entry.oldValues));
    }
    if (entry.newValues) {
        lines.push_back(texts.newValue() + ": " + objectText(*entry.newValues));
    }
    return lines;
}

AdminAuditLogsPage::AdminAuditLogsPage(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(context),
      pager_([this](std::int64_t page) { run(_loadLogs(page)); }) {
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.get_style_context()->add_class("content");
    pack_start(loading_, false, false);
    pack_start(list_, false, false);
    pack_start(pager_, false, false);
    show_all();
    run(_loadLogs(1));
}

// scope_ is the last member and so is destroyed first, before the widgets that a running load
// updates.
void AdminAuditLogsPage::run(core::Task<void> work) {
    scope_.spawn(tellFailure(context_, std::move(work)));
}

core::Task<void> AdminAuditLogsPage::_loadLogs(std::int64_t page) {
    loading_.setLoading(true);
    try {
        const AdminPage answer = co_await api_.fetchAuditLogs(page);
        // Parsed before anything is drawn: if the fetch or the parsing throws, the earlier entries
        // and rows stay.
        logs_ = parseAuditLogsPage(answer);
        currentPage_ = answer.currentPage;
        lastPage_ = answer.lastPage;
    } catch (...) {
        // The bar must stop here too, as the rethrow skips the end of the method.
        loading_.setLoading(false);
        throw;
    }
    showLogs();
    loading_.setLoading(false);
}

void AdminAuditLogsPage::showLogs() {
    clearList(list_);
    for (const AdminAuditLog& entry : logs_) {
        const std::string subtitle =
            entry.auditableType.value_or("-") + " • " + entry.createdAt.value_or("");
        Gtk::ListBoxRow& row = makeExpanderRow(entry.action.value_or(kit::texts().unknownAction()),
                                               subtitle, expandedLines(entry));
        row.show_all();
        list_.append(row);
    }
    pager_.setPages(currentPage_, lastPage_);
}

}  // namespace vorn::ui
