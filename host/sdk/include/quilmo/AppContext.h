#pragma once
// The host application context: named components and an event bus.

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "quilmo/Value.h"

namespace quilmo {

// Anything that holds the host workspace: the workspace manager component and
// the host's main window both offer it.
class WorkspaceProvider {
public:
    virtual ~WorkspaceProvider() = default;
    // A fresh copy of the workspace map (name -> value), in the host's order.
    virtual Workspace get_workspace_data() const = 0;
    // Replaces the whole workspace; `source` names who changed it.
    virtual void update_workspace_data(const Workspace& data, const std::string& source) = 0;
};

class WorkspaceManager : public QObject, public WorkspaceProvider {
    Q_OBJECT
public:
    explicit WorkspaceManager(QObject* parent = nullptr);
    Workspace get_workspace_data() const override;
    void update_workspace_data(const Workspace& data, const std::string& source) override;
    // Sets or replaces one variable, keeping the position of an existing name.
    void set_variable(const std::string& name, const Value& value, const std::string& source = "host");
signals:
    void workspaceChanged(const QString& source);
private:
    Workspace data_;
};

class EventBus : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const ValueMap& event_data)>;
    explicit EventBus(QObject* parent = nullptr);
    // Returns a handle for unsubscribe.
    int subscribe(const std::string& event, Callback callback);
    void unsubscribe(int handle);
    // Delivers to every subscriber on the thread that owns the bus (the UI thread);
    // a publish from another thread is queued there.
    void publish(const std::string& event, const ValueMap& event_data);
    std::size_t subscriber_count(const std::string& event) const;
private:
    void deliver(const std::string& event, const ValueMap& event_data);
    struct Entry {
        int handle;
        std::string event;
        Callback callback;
    };
    std::vector<Entry> entries_;
    int next_handle_ = 1;
};

class ThemeManager : public QObject {
    Q_OBJECT
public:
    ThemeManager(EventBus* bus, std::string theme = "dark", QObject* parent = nullptr);
    std::string get_current_theme() const { return theme_; }
    // Changes the theme and publishes "theme_changed" with {"theme_id": theme}.
    void set_theme(const std::string& theme);
private:
    QPointer<EventBus> bus_;
    std::string theme_;
};

class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(QObject* parent = nullptr);
    // A context with a workspace manager, a theme manager and an event bus.
    static AppContext* create_default(const std::string& theme = "dark", QObject* parent = nullptr);

    // The component registered under this name, or nullptr.
    QObject* get_component(const std::string& name) const;
    template <typename T>
    T* get_component_as(const std::string& name) const { return qobject_cast<T*>(get_component(name)); }
    void register_component(const std::string& name, QObject* component);
    void remove_component(const std::string& name);

    // Null once the bus has been deleted.
    EventBus* event_bus() const { return event_bus_; }

private:
    QPointer<EventBus> event_bus_;
    std::map<std::string, QPointer<QObject>> components_;
};

}  // namespace quilmo
