#include "Popover.h"

#include "shell/AppMetrics.h"
#include "shell/PopupPlacement.h"
#include "shell/components/Color.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QKeyEvent>
#include <algorithm>

namespace {
const QUrl contentUrl(QStringLiteral("qrc:/qt/qml/Korvalent/shell/ContentView.qml"));
}

Popover::Popover(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

Popover::~Popover() = default;

void Popover::setContent(Mode mode)
{
    m_mode = mode;
    m_view = std::make_unique<QQuickView>(m_engine, nullptr);
    m_view->setTitle(QStringLiteral("Korvalent VPN"));
    m_view->setColor(colorFromHex(QString::fromLatin1(mainBackgroundHex)));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    setWindowSize(windowSize);
    if (mode == Mode::popup)
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        m_view->setFlags(Qt::Window);
    m_view->setSource(contentUrl);

    connect(m_view.get(), &QWindow::visibleChanged, this, &Popover::shownChanged);
    // A window moved to another screen (or whose screen went away) fits that one; a normal
    // window that the user drags across stays where the user puts it.
    connect(m_view.get(), &QWindow::screenChanged, this, [this](QScreen* screen) {
        watchScreen(screen);
        if (!screen || !isShown())
            return;
        if (m_mode == Mode::window)
            fitTo(screen);
        else
            refit(screen->availableGeometry());
    });
    connect(m_view.get(), &QWindow::activeChanged, this, [this] {
        if (m_mode == Mode::popup && isShown() && !m_view->isActive()) {
            m_outsideClose.start();
            performClose();
        }
    });
    m_view->installEventFilter(this);
    connect(m_view.get(), &QQuickWindow::frameSwapped, this, &Popover::firstFrameSwapped,
            Qt::SingleShotConnection);
}

void Popover::setWindowSize(const QSize& size)
{
    m_view->setMinimumSize(size);
    m_view->setMaximumSize(size);
    m_view->resize(size);
}

QScreen* Popover::screenFor(const QRect& anchor)
{
    QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? QCursor::pos() : anchor.center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

void Popover::watchScreen(QScreen* screen)
{
    if (m_watched == screen)
        return;
    if (m_watched)
        disconnect(m_watched, &QScreen::availableGeometryChanged, this, nullptr);
    m_watched = screen;
    // A change of the screen's whole geometry that matters here changes its available area
    // too, which Qt reports after it.
    if (screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this](const QRect& area) {
            if (isShown())
                refit(area);
        });
    }
}

void Popover::refit(const QRect& area)
{
    // The screen's own area changed: a normal window is brought back inside it.
    if (m_mode == Mode::window) {
        fitToArea(area, m_view->screen() ? m_view->screen()->geometry() : area, true);
        return;
    }
    fitToArea(area, area, false);
    m_view->setPosition(popupPosition(m_anchor, m_cursor, area, m_view->size()));
}

void Popover::fitTo(QScreen* screen)
{
    if (!m_view || !screen)
        return;
    fitToArea(screen->availableGeometry(), screen->geometry(), false);
}

void Popover::fitToArea(const QRect& area, const QRect& screen, bool keepInside)
{
    const QMargins frame = m_mode == Mode::window ? m_view->frameMargins() : QMargins();
    // A normal window's frame takes room on the screen as well; its size is known once the
    // desktop has framed the window, and the window is fitted again then.
    const QSize size = fittedWindowSize(windowSize, area.marginsRemoved(frame).size());
    const bool resized = size != m_view->size();
    if (resized)
        setWindowSize(size);
    if (m_mode != Mode::window)
        return;
    // A normal window that is not shown yet opens on this screen: where the desktop would
    // put it elsewhere, it is centred here. One that had to shrink, or whose screen's area
    // changed under it, is kept wholly on the screen, frame included; otherwise where it lies
    // is the desktop's and the user's.
    QRect outer(m_view->position() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
    if (!m_view->isVisible() && !screen.contains(m_view->geometry().center()))
        outer.moveCenter(area.center());
    else if (!(resized || keepInside) || area.contains(outer))
        return;
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())));
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    m_view->setPosition(outer.topLeft() + QPoint(frame.left(), frame.top()));
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.get() && m_mode == Mode::window && event->type() == QEvent::Expose && m_view->isVisible())
        fitTo(m_view->screen());
    if (watched == m_view.get() && event->type() == QEvent::Close && m_mode == Mode::window)
        Q_EMIT windowClosedByUser();
    // The desktop's Quit keys, Ctrl+Q wherever the desktop names none. Looked for here rather
    // than through a shortcut: a widget application matches shortcuts of widget windows only.
    if (watched == m_view.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Quit)
            || (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier)) {
            Q_EMIT quitRequested();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool Popover::isShown() const
{
    return m_view && m_view->isVisible();
}

void Popover::show(const QRect& anchor)
{
    if (!m_view)
        return;
    // A normal window that is shown stays on its screen; anything else opens on the screen
    // of the anchor or the cursor.
    const bool stays = m_mode == Mode::window && m_view->isVisible();
    QScreen* screen = stays ? m_view->screen() : screenFor(anchor);
    if (screen && !m_view->isVisible())
        m_view->setScreen(screen);
    watchScreen(m_view->screen());
    fitTo(screen);
    m_anchor = anchor;
    m_cursor = QCursor::pos();
    if (m_mode == Mode::popup && screen)
        m_view->setPosition(popupPosition(m_anchor, m_cursor, screen->availableGeometry(), m_view->size()));
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void Popover::performClose()
{
    if (!isShown() || m_closing)
        return;
    m_closing = true;
    const bool granted = !m_delegate || m_delegate->popoverShouldClose(this);
    if (granted)
        m_view->hide();
    m_closing = false;
}

bool Popover::closedByOutsideClickWithin(int ms) const
{
    return m_outsideClose.isValid() && !m_outsideClose.hasExpired(ms);
}

QQuickItem* Popover::rootItem() const
{
    return m_view ? m_view->rootObject() : nullptr;
}
