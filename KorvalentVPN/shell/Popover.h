#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickView;
class QScreen;
class Popover;

// Answers whether the popover may close; every close request passes it.
class PopoverDelegate
{
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverShouldClose(Popover* popover) = 0;
};

// The window that hosts the interface (ContentView at 370 x 800 on the dark background).
// It is 370 x 800 wherever that fits the available area of the screen it opens on (the one
// that holds the tray icon or the cursor); on a smaller screen it is scaled down uniformly
// to fit, and the interface inside with it, so that all of it stays in reach.
// As a popup it is frameless, placed by the tray icon or the cursor, and closes when a click
// lands outside it (it loses activation). As a normal window (no tray) it has the desktop's
// frame and stays until the user closes it. Closing hides it; its view tree lives on.
// While shown, it fits its screen again whenever that screen's available area changes (a
// resolution or panel change) or it moves to another screen: scaled as when opened there, a
// popup placed by its anchor again, a normal window moved back inside the area where it no
// longer lies wholly within it. Main thread only.
class Popover : public QObject
{
    Q_OBJECT
public:
    enum class Mode { popup, window };

    explicit Popover(QQmlEngine* engine, QObject* parent = nullptr);
    ~Popover() override;

    void setDelegate(PopoverDelegate* delegate) { m_delegate = delegate; }
    // Builds the view tree from ContentView; the mode decides the window's kind.
    void setContent(Mode mode);
    Mode mode() const { return m_mode; }

    bool isShown() const;
    // Shows the window, fitted to the screen of `anchor` (or of the cursor when it is empty):
    // a popup next to `anchor` (or at the cursor), a normal window where the desktop puts it.
    // Raises a window that is shown already.
    void show(const QRect& anchor = {});
    // Sizes the window for `screen`'s available area (less the frame of a normal window).
    void fitTo(QScreen* screen);
    // A close request: passes the delegate, then hides.
    void performClose();
    // True when an outside click closed the popup within the last `ms` milliseconds: a click
    // on the tray icon first takes the activation away, and that click must not reopen it.
    bool closedByOutsideClickWithin(int ms) const;

    QQuickView* view() const { return m_view.get(); }
    QQuickItem* rootItem() const;

Q_SIGNALS:
    void shownChanged(bool shown);
    // The user closed the normal window with its frame's close button.
    void windowClosedByUser();
    // The first frame of the interface has been rendered.
    void firstFrameSwapped();
    // The user pressed the desktop's Quit keys (Ctrl+Q) in the window.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowSize(const QSize& size);
    static QScreen* screenFor(const QRect& anchor);
    // Sizes the window for `area`, the available area of the screen whose whole geometry is
    // `screen` (less the frame of a normal window). A normal window that had to shrink, or any
    // where `keepInside`, is moved inside the area where it does not lie wholly within it.
    void fitToArea(const QRect& area, const QRect& screen, bool keepInside);
    // The shown window's screen now has `area` available: sized and placed again (a normal
    // window kept inside it).
    void refit(const QRect& area);
    // Follows the available area of the screen the window is on.
    void watchScreen(QScreen* screen);

    QQmlEngine* m_engine;
    std::unique_ptr<QQuickView> m_view;
    Mode m_mode = Mode::popup;
    PopoverDelegate* m_delegate = nullptr;
    QElapsedTimer m_outsideClose;
    bool m_closing = false;
    // What the popup was last placed by, to place it again on the same terms.
    QRect m_anchor;
    QPoint m_cursor;
    QPointer<QScreen> m_watched;
};
