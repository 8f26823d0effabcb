/*
 * Turns audit entries into expandable rows for the paged list that the base class runs. The base
 * asks for a page through fetchPage() and for a row through drawItem(), which puts the lines of
 * expandedLines() under the row's title.
 */
#include "app/ui/admin/admin_audit_logs_page.h"

#include <utility>

#include "app/core/text.h"
#include "app/model/json_fields.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// Null becomes a dash here, whereas a null inside the old or new values goes through textForm().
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

// The first three lines appear for any entry, with dashes for what is absent: no type and the id 7
// give "- #7". The old and new values add a line each when present, so the result has three to
// five lines.
std::vector<std::string> expandedLines(const AdminAuditLog& entry) {
    const auto& texts = kit::texts();
    std::vector<std::string> lines{
        core::labelledValue(texts.userLabel(), valueOrDash(entry.userId)),
        core::labelledValue(texts.entity(), entry.auditableType.value_or("-") + " #" +
                                                valueOrDash(entry.auditableId)),
        core::labelledValue(texts.ipLabel(), entry.ipAddress.value_or("-")),
    };
    if (entry.oldValues) {
        lines.push_back(core::labelledValue(texts.oldValue(), objectText(*entry.oldValues)));
    }
    if (entry.newValues) {
        lines.push_back(core::labelledValue(texts.newValue(), objectText(*entry.newValues)));
    }
    return lines;
}

// This tab has no search hint and no button, hence the null action.
AdminAuditLogsPage::AdminAuditLogsPage(ScreenContext& context)
    : AdminListTabOf(context,
                     {.searchHint = {}, .buttonLabel = {}, .buttonIcon = {}, .paged = true},
                     nullptr) {
    run(load(1));
}

core::Task<AdminListPage<AdminAuditLog>> AdminAuditLogsPage::fetchPage(std::int64_t page) {
    const AdminPage answer = co_await api_.fetchAuditLogs(page);
    co_return AdminListPage<AdminAuditLog>{parseAuditLogsPage(answer), answer.currentPage,
                                           answer.lastPage};
}

Gtk::ListBoxRow& AdminAuditLogsPage::drawItem(const AdminAuditLog& entry) {
    // An entry without a creation time keeps the bullet with nothing after it.
    const std::string subtitle =
        entry.auditableType.value_or("-") + " • " + entry.createdAt.value_or("");
    return makeExpanderRow(entry.action.value_or(kit::texts().unknownAction()), subtitle,
                           expandedLines(entry));
}

}  // namespace vorn::ui
