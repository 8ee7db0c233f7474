#pragma once

#include "StatusItem.h"

#include <QSystemTrayIcon>

// StatusItem over QSystemTrayIcon. The image follows the panel as far as it can be guessed:
// a dark mark on light panels and a light one on dark panels, each with a halo of the other
// colour, so that it stays readable when the guess is wrong.
class SystemTrayStatusItem : public StatusItem
{
    Q_OBJECT
public:
    explicit SystemTrayStatusItem(QObject* parent = nullptr);

    bool isAvailable() const override;
    void show() override;
    void setActive(bool active) override;
    bool isActive() const override { return m_active; }
    QRect geometry() const override;
    void setContextMenu(QMenu* menu) override;

    // The tray image's resource path for a state and a panel colour.
    static QString imagePath(bool active, bool darkPanel);

private:
    bool m_active = false;
    QSystemTrayIcon m_icon;
};
