#pragma once

#include "shell/StatusItem.h"

// A tray icon for tests: whether a tray exists is chosen by the test, and clicks are
// emitted by hand.
class FakeStatusItem : public StatusItem
{
    Q_OBJECT
public:
    explicit FakeStatusItem(bool available)
        : m_available(available)
    {
    }

    bool isAvailable() const override { return m_available; }
    void show() override { shown = true; }
    void setActive(bool active) override
    {
        m_active = active;
        ++imageChanges;
    }
    bool isActive() const override { return m_active; }
    QRect geometry() const override { return m_geometry; }
    void setContextMenu(TrayMenu* m) override { menu = m; }

    void click() { Q_EMIT clicked(); }
    void setGeometry(const QRect& geometry) { m_geometry = geometry; }

    bool shown = false;
    TrayMenu* menu = nullptr;
    int imageChanges = 0;

private:
    bool m_available;
    bool m_active = false;
    QRect m_geometry;
};
