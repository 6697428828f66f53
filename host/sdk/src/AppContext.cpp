/*
 * Implements the host context. The workspace manager stores the workspace and signals every change
 * with its source. The event bus keeps callbacks in subscription order and runs them on its own
 * thread. The theme manager announces theme changes on that bus. The context owns the bus and maps
 * names to components held through QPointer, so a deleted component reads as null. create_default
 * wires these together by handing the context's bus to the theme manager.
 */
#include "quilmo/AppContext.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace quilmo {

WorkspaceManager::WorkspaceManager(QObject* parent) : QObject(parent) {}

Workspace WorkspaceManager::get_workspace_data() const { return data_; }

void WorkspaceManager::update_workspace_data(const Workspace& data, const std::string& source) {
    data_ = data;
    // Emits on every call, even when the new data equals the old.
    emit workspaceChanged(QString::fromStdString(source));
}

void WorkspaceManager::set_variable(const std::string& name, const Value& value, const std::string& source) {
    data_.insert_or_assign(name, value);
    emit workspaceChanged(QString::fromStdString(source));
}

EventBus::EventBus(QObject* parent) : QObject(parent) {}

int EventBus::subscribe(const std::string& event, Callback callback) {
    // Handles start at 1 and only increase, so a handle is not reused within one bus.
    const int handle = next_handle_++;
    entries_.push_back({handle, event, std::move(callback)});
    return handle;
}

void EventBus::unsubscribe(int handle) {
    // An unknown handle removes nothing.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [handle](const Entry& e) { return e.handle == handle; }),
                   entries_.end());
}

std::size_t EventBus::subscriber_count(const std::string& event) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [&](const Entry& e) { return e.event == event; }));
}

void EventBus::publish(const std::string& event, const ValueMap& event_data) {
    if (QThread::currentThread() != thread()) {
        // The lambda captures copies of the event and its data, so they outlive the caller.
        // Because the bus is the context object, Qt drops the queued call if the bus is deleted
        // first.
        QMetaObject::invokeMethod(this, [this, event, event_data] { deliver(event, event_data); },
                                  Qt::QueuedConnection);
        return;
    }
    deliver(event, event_data);
}

void EventBus::deliver(const std::string& event, const ValueMap& event_data) {
    // Copy the handles first: a callback may subscribe or unsubscribe.
    std::vector<int> handles;
    for (const auto& e : entries_)
        if (e.event == event) handles.push_back(e.handle);
    // Each handle is looked up again. A callback removed by an earlier callback is skipped, and
    // one added during this delivery is not called for this event.
    for (int h : handles) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [h](const Entry& e) { return e.handle == h; });
        if (it == entries_.end()) continue;
        // The callback is copied so that it stays alive even if the call unsubscribes it and its
        // entry is erased.
        Callback cb = it->callback;
        cb(event_data);
    }
}

ThemeManager::ThemeManager(EventBus* bus, std::string theme, QObject* parent)
    : QObject(parent), bus_(bus), theme_(std::move(theme)) {}

void ThemeManager::set_theme(const std::string& theme) {
    theme_ = theme;
    // The theme is stored even when the bus is gone; only the announcement is skipped.
    if (bus_) bus_->publish("theme_changed", ValueMap{{"theme_id", Value(theme)}});
}

// The bus is a child of the context, so it is deleted with it.
AppContext::AppContext(QObject* parent) : QObject(parent), event_bus_(new EventBus(this)) {}

AppContext* AppContext::create_default(const std::string& theme, QObject* parent) {
    auto* ctx = new AppContext(parent);
    ctx->register_component("workspace_manager", new WorkspaceManager(ctx));
    ctx->register_component("theme_manager", new ThemeManager(ctx->event_bus(), theme, ctx));
    return ctx;
}

QObject* AppContext::get_component(const std::string& name) const {
    auto it = components_.find(name);
    if (it == components_.end()) return nullptr;
    // data() gives null once the registered object has been deleted.
    return it->second.data();
}

void AppContext::register_component(const std::string& name, QObject* component) {
    // Replaces any component already under this name. The map does not take ownership.
    components_[name] = component;
}

// Only forgets the name; the component itself is not deleted.
void AppContext::remove_component(const std::string& name) { components_.erase(name); }

}  // namespace quilmo
