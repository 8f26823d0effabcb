#include "app/ui/kit/status_page.h"

#include <handy.h>

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {
namespace {

void collectImages(GtkWidget* widget, gpointer found) {
    if (GTK_IS_IMAGE(widget)) {
        *static_cast<GtkImage**>(found) = GTK_IMAGE(widget);
    } else if (GTK_IS_CONTAINER(widget) && *static_cast<GtkImage**>(found) == nullptr) {
        // The template's own children are internal: only forall reaches them.
        gtk_container_forall(GTK_CONTAINER(widget), &collectImages, found);
    }
}

GtkImage* findImage(GtkWidget* widget) {
    GtkImage* found = nullptr;
    gtk_container_forall(GTK_CONTAINER(widget), &collectImages, &found);
    return found;
}

}  // namespace

StatusPage::StatusPage(const std::string& iconName)
    : page_(Gtk::manage(Glib::wrap(GTK_CONTAINER(hdy_status_page_new())))) {
    hdy_status_page_set_icon_name(HDY_STATUS_PAGE(page_->gobj()), iconName.c_str());
    // The page draws its icon at a fixed 128 pixels and offers no property for the size; the
    // icon is the one image inside its template.
    if (GtkImage* image = findImage(GTK_WIDGET(page_->gobj()))) {
        gtk_image_set_pixel_size(image, kIconSize);
    }
    page_->show();
}

void StatusPage::setTitle(const std::string& title) {
    hdy_status_page_set_title(HDY_STATUS_PAGE(page_->gobj()), title.c_str());
}

void StatusPage::setDescription(const std::string& description) {
    hdy_status_page_set_description(HDY_STATUS_PAGE(page_->gobj()), description.c_str());
}

void StatusPage::setChild(Gtk::Widget& child) {
    child.set_halign(Gtk::ALIGN_CENTER);
    page_->add(child);
    child.show();
}

}  // namespace vorn::ui::kit
